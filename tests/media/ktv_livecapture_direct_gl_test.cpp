// Live pictures that arrive without the capture graph, on in-process libraries: an NDI source's
// UYVY and BGRA pictures and a Spout sender's texture read back upright through the shaders the
// media name, a UYVY picture at half its width shows the mean of its pixel pairs; a Datapath card's
// four buffers upload in turn, a picture the GUI thread has not taken goes back to the card unseen,
// and the signal type decides set-up, placeholder and re-initialisation.

#include "clips/ktv_clip.h"
#include "core/ktv_globals.h"
#include "media/live/ktv_livecapture.h"
#include "support/ktv_effects_gl_fixture.h"
#include "audio/audio_fixture.h"

#include "live_fakes.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr int kW = 64, kH = 48;

struct t_rgb {
  int r, g, b;
};
constexpr t_rgb kRed{255, 0, 0}, kBlue{0, 0, 255};

bool near(const uint8_t* p, t_rgb c, int tolerance = 24) {
  return std::abs(p[0] - c.r) <= tolerance && std::abs(p[1] - c.g) <= tolerance && std::abs(p[2] - c.b) <= tolerance;
}

// A picture whose top half is red and bottom half blue, top row first.
std::vector<uint8_t> bgra_picture() {
  std::vector<uint8_t> bytes(static_cast<size_t>(kW) * kH * 4);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      uint8_t* p = &bytes[(static_cast<size_t>(y) * kW + x) * 4];
      const t_rgb c = y < kH / 2 ? kRed : kBlue;
      p[0] = static_cast<uint8_t>(c.b), p[1] = static_cast<uint8_t>(c.g), p[2] = static_cast<uint8_t>(c.r), p[3] = 255;
    }
  return bytes;
}

// The same picture as UYVY, BT.601 studio range.
std::vector<uint8_t> uyvy_picture() {
  std::vector<uint8_t> bytes(static_cast<size_t>(kW) * kH * 2);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; x += 2) {
      uint8_t* p = &bytes[(static_cast<size_t>(y) * kW + x) * 2];
      const bool red = y < kH / 2;
      const uint8_t luma = red ? 81 : 41, cb = red ? 90 : 240, cr = red ? 240 : 110;
      p[0] = cb, p[1] = luma, p[2] = cr, p[3] = luma;
    }
  return bytes;
}

std::vector<uint8_t> read_texture(GLuint texture, int w, int h, GLenum format = GL_RGB) {
  std::vector<uint8_t> bytes(static_cast<size_t>(w) * h * (format == GL_RGB ? 3 : 4));
  glBindTexture(GL_TEXTURE_2D, texture);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, format, GL_UNSIGNED_BYTE, bytes.data());
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glBindTexture(GL_TEXTURE_2D, 0);
  return bytes;
}

class live_direct_gl : public ktv::test::effects_gl_test {
 protected:
  void TearDown() override {
    clip_.reset();
    effects_gl_test::TearDown();
    ktv::platform::ndi_library_set(nullptr);
    ktv::platform::spout_library_set_factory({});
    ktv::platform::library_loader_set(nullptr);
  }
  // The picture through the media's shader (bottom row first, RGB).
  std::vector<uint8_t> draw(ktv_livecapture& live) {
    if (!clip_) clip_ = std::make_unique<ktv_clip>();
    const std::optional<GLuint> made = manager_->renderWithFx(&live, 0, live.get_shader_name(), clip_.get(), {kW, kH});
    if (!made) return {};
    return read_texture(*made, kW, kH);
  }
  // Draws until the top of the picture (its last row read back) is red and the bottom blue.
  bool draw_until_upright(ktv_livecapture& live) {
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while (std::chrono::steady_clock::now() < deadline) {
      const std::vector<uint8_t> rgb = draw(live);
      if (!rgb.empty() && near(&rgb[(static_cast<size_t>(kH - 2) * kW + kW / 2) * 3], kRed) &&
          near(&rgb[(static_cast<size_t>(1) * kW + kW / 2) * 3], kBlue))
        return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  std::unique_ptr<ktv_clip> clip_;
  ktv::test::fake_ndi ndi_;  // outlives the media cache, which shuts discovery down
};

TEST_F(live_direct_gl, ndi_uyvy_and_bgra_pictures_read_back_upright_through_their_shaders) {
  struct t_case {
    uint32_t fourcc;
    std::vector<uint8_t> bytes;
    const char* shader;
  } cases[] = {{ktv::platform::kNdiFourccUYVY, uyvy_picture(), "sys_UYVY2BGRA_flip"},
               {ktv::platform::kNdiFourccBGRA, bgra_picture(), "sys_BGRAFlipY"}};
  ktv::platform::ndi_library_set(&ndi_);
  config().set_bool("/media/live/", "ndi_try_receive", true);
  ndi_.set_sources({"CAM 1"});
  g_starting_up = false;
  const auto listed = [] { return livecapture_get_ndi_source_names().size() == 1; };
  for (int i = 0; i < 800 && !listed(); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(listed());
  for (t_case& c : cases) {
    ndi_.set_picture(kW, kH, c.fourcc, 30000, 1001, c.bytes);
    ktv_livecapture live;
    ASSERT_TRUE(live.openVerifyInit("NDI:CAM 1")) << live.error_text();
    EXPECT_TRUE(draw_until_upright(live)) << c.shader;
    EXPECT_EQ(live.get_shader_name(), c.shader);
    EXPECT_EQ(live.width(), kW);
    EXPECT_EQ(live.height(), kH);
    EXPECT_NEAR(live.frame_ms(), 1000.0f * 1001 / 30000, 0.001f);
  }

  // Grey columns one pixel wide, dark and light in turn, as UYVY: a pass of half the width shows the
  // mean of each pair, as the full-width picture sampled between its columns does, not one column.
  std::vector<uint8_t> stripes(static_cast<size_t>(kW) * kH * 2);
  for (size_t i = 0; i < stripes.size(); i += 4)
    stripes[i] = 128, stripes[i + 1] = 40, stripes[i + 2] = 128, stripes[i + 3] = 200;
  ndi_.set_picture(kW, kH, ktv::platform::kNdiFourccUYVY, 30000, 1001, stripes);
  ktv_livecapture live;
  ASSERT_TRUE(live.openVerifyInit("NDI:CAM 1")) << live.error_text();
  const auto pass = [&](int w) -> std::vector<uint8_t> {
    const std::optional<GLuint> made =
        manager_->renderWithFx(&live, 0, live.get_shader_name(), clip_.get(), {static_cast<double>(w), kH});
    return made ? read_texture(*made, w, kH) : std::vector<uint8_t>{};
  };
  std::vector<uint8_t> full;
  const auto striped = [&] { return full.size() > kW * 3 && full[kW / 2 * 3 + 3] > full[kW / 2 * 3] + 100; };
  const auto deadline = std::chrono::steady_clock::now() + 15s;
  while (std::chrono::steady_clock::now() < deadline && !striped()) {
    full = pass(kW);
    if (!striped()) std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(striped()) << "a light column beside a dark one";
  EXPECT_EQ(live.get_shader_name(), "sys_UYVY2BGRA_flip");
  const std::vector<uint8_t> half = pass(kW / 2);
  ASSERT_EQ(half.size(), full.size() / 2);
  int largest = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW / 2; ++x)
      for (int c = 0; c < 3; ++c) {
        const int mean = (full[(y * kW + 2 * x) * 3 + c] + full[(y * kW + 2 * x + 1) * 3 + c] + 1) / 2;
        largest = std::max(largest, std::abs(half[(y * kW / 2 + x) * 3 + c] - mean));
      }
  EXPECT_LE(largest, 2);
}

TEST_F(live_direct_gl, ndi_sound_reaches_the_clip_feed_at_its_own_tempo_and_pitch) {
  audio_test::use_alsa(audio_test::alsa_setup::no_device);
  ktv_audiomanager* audio = ktv_audiomanager::acquire();
  ASSERT_EQ(audio->open_null_output(48000, 2, 0.1, t_null_output_pacing::manual), 0);
  {
    audio_test::recorder recorded(audio);
    config().set_bool("/media/live/", "ndi_receive_audio", true);
    config().set_bool("/audiomanager/clips/", "use_audio_time_scale", true);
    config().set_bool("/audiomanager/clips/", "silent_if_no_layer", false);  // the test's clip is on no layer
    clip_ = std::make_unique<ktv_clip>();
    clip_->refresh_audio_gain();
    ktv::platform::ndi_library_set(&ndi_);
    config().set_bool("/media/live/", "ndi_try_receive", true);
    ndi_.set_sources({"CAM 1"});
    ndi_.set_tone(48000, 2, 1000.0);
    ndi_.set_picture(kW, kH, ktv::platform::kNdiFourccBGRA, 25, 1, bgra_picture());
    g_starting_up = false;
    for (int i = 0; i < 800 && livecapture_get_ndi_source_names().empty(); ++i) std::this_thread::sleep_for(10ms);
    ktv_livecapture live;
    ASSERT_TRUE(live.openVerifyInit("NDI:CAM 1")) << live.error_text();
    ASSERT_TRUE(draw_until_upright(live));
    EXPECT_TRUE(live.has_audio());
    // A second of drawing at about 50 frames per second, the output mixing behind it.
    // Each draw pulls the sound of the time since the draw before, at most one block of the clip
    // feed (a longer pause, as a loaded machine makes, drops the oldest sound): the pulls of the
    // second never hold more than the time from the first draw's start to the last one's end.
    using steady = std::chrono::steady_clock;
    const auto seconds = [](steady::duration d) { return std::chrono::duration<double>(d).count(); };
    const auto first_start = steady::now();
    draw(live);
    const auto first_end = steady::now();
    const int64_t before = ndi_.samples_pulled;
    auto last_end = first_end;
    while (steady::now() < first_end + 1s) {
      draw(live);
      last_end = steady::now();
      audio->run_null_output_blocks(2);
      std::this_thread::sleep_for(20ms);
    }
    const int64_t pulled = ndi_.samples_pulled - before;
    const double longest = seconds(last_end - first_start);
    EXPECT_GT(pulled, 0) << "the draws pull the sound";
    EXPECT_LE(static_cast<double>(pulled), 48000.0 * longest * 1.2) << "the pull follows the time that passed";
    audio->run_null_output_blocks(40);
    // The sounding samples (the mixer fills the output with silence where the feed ran dry between
    // two draws) and their rising zero crossings.
    const std::vector<int16_t> left = recorded.channel(0);
    const auto loud = [&](size_t i) { return std::abs(left[i]) >= 200; };
    int64_t sounding = 0, crossings = 0;
    for (size_t i = 4; i + 4 < left.size(); ++i) {
      bool near_loud = false;
      for (size_t j = i - 4; j <= i + 4; ++j) near_loud = near_loud || loud(j);
      sounding += near_loud;
      crossings += near_loud && left[i - 1] < 0 && left[i] >= 0;
    }
    ASSERT_GT(sounding, 1000);
    EXPECT_NEAR(static_cast<double>(crossings) * 48000.0 / static_cast<double>(sounding), 1000.0, 30.0);
    // Played at its own tempo: about as many samples come out as went in since the recording began
    // (time-scale 0 would halve them).
    const double pulled_in_all = static_cast<double>(ndi_.samples_pulled);
    EXPECT_NEAR(static_cast<double>(sounding), pulled_in_all, 0.2 * pulled_in_all);
  }
  ktv_audiomanager::release();
}

TEST_F(live_direct_gl, a_spout_senders_texture_reads_back_upright_and_a_failed_receive_draws_black) {
  ktv::test::fake_spout::t_state state;
  state.senders = {"Synth"};
  state.width = kW;
  state.height = kH;
  const std::vector<uint8_t> bgra = bgra_picture();
  state.rgba.resize(bgra.size());
  for (size_t i = 0; i < bgra.size(); i += 4)
    state.rgba[i] = bgra[i + 2], state.rgba[i + 1] = bgra[i + 1], state.rgba[i + 2] = bgra[i], state.rgba[i + 3] = 255;
  ktv::platform::spout_library_set_factory([&] { return std::make_unique<ktv::test::fake_spout>(state); });
  ktv_livecapture live;
  ASSERT_TRUE(live.openVerifyInit("Spout:Synth")) << live.error_text();
  EXPECT_TRUE(draw_until_upright(live));
  state.receive_fails = true;
  unsigned int texture = 1;
  live.loadFrameIntoTexture(texture, {}, 0);
  EXPECT_EQ(texture, g_tex_black);
}

class datapath_gl : public live_direct_gl {
 protected:
  void SetUp() override {
    live_direct_gl::SetUp();
    if (HasFatalFailure()) return;
    config().set_bool("/media/live/", "try_visionrgb_dma", true);
    ktv::platform::library_loader_set(&card_);
    live_ = std::make_unique<ktv_livecapture>();
    ASSERT_TRUE(live_->openVerifyInit("DGC Vision 1")) << live_->error_text();
  }
  void TearDown() override {
    live_.reset();
    live_direct_gl::TearDown();
  }
  GLuint draw_texture() {
    unsigned int texture = 12345;
    live_->loadFrameIntoTexture(texture, {}, 0);
    return texture;
  }
  // The card writes a solid colour (BGRA bytes b, g, r) into buffer i, then reports it (its thread).
  void card_writes(int i, uint8_t b, uint8_t g, uint8_t r) {
    std::vector<uint8_t> bytes(static_cast<size_t>(card_.width) * card_.height * 4);
    for (size_t p = 0; p < bytes.size(); p += 4) bytes[p] = b, bytes[p + 1] = g, bytes[p + 2] = r, bytes[p + 3] = 255;
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, card_.gl_buffers[i]);
    glBufferData(GL_PIXEL_UNPACK_BUFFER, static_cast<GLsizeiptr>(bytes.size()), bytes.data(), GL_STREAM_DRAW);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glFinish();
    std::thread([&] { card_.deliver(i); }).join();
  }
  // The blue, green and red bytes of the middle of a texture.
  std::vector<int> colour_of(GLuint texture) {
    const std::vector<uint8_t> bgra =
        read_texture(texture, static_cast<int>(card_.width), static_cast<int>(card_.height), GL_BGRA);
    const size_t at = (static_cast<size_t>(card_.height / 2) * card_.width + card_.width / 2) * 4;
    return {bgra[at], bgra[at + 1], bgra[at + 2]};
  }
  ktv::test::fake_rgbeasy card_;
  std::unique_ptr<ktv_livecapture> live_;
};

TEST_F(datapath_gl, the_signal_type_decides_between_placeholder_waiting_and_set_up) {
  card_.signal_type = 5;  // neither "no signal" nor a usable one: still pending, nothing uploaded yet
  EXPECT_EQ(draw_texture(), 0u);
  EXPECT_EQ(draw_texture(), 0u);
  EXPECT_EQ(live_->get_info_text({}), "");
  card_.signal_type = 0;
  const GLuint placeholder = draw_texture();
  EXPECT_NE(placeholder, 0u);
  EXPECT_EQ(live_->width(), 256);
  card_.signal_type = 2;
  draw_texture();
  EXPECT_EQ(live_->get_info_text({}), "DirectGMA");
  EXPECT_EQ(live_->get_shader_name(), "sys_BGRAFlipY");
  EXPECT_EQ(live_->width(), 64);
  EXPECT_EQ(live_->height(), 32);
  EXPECT_NEAR(live_->frame_ms(), 1000.0f / 60.0f, 0.01f);
  EXPECT_EQ(card_.chained, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_TRUE(card_.capturing);
}

TEST_F(datapath_gl, buffers_upload_in_turn_and_a_picture_not_taken_goes_back_unseen) {
  card_.signal_type = 2;
  draw_texture();
  ASSERT_EQ(live_->get_info_text({}), "DirectGMA");
  card_.chained.clear();
  card_writes(0, 10, 20, 30);
  const GLuint first = draw_texture();
  EXPECT_EQ(colour_of(first), (std::vector<int>{10, 20, 30}));
  EXPECT_EQ(card_.chained, (std::vector<int>{0}));
  // Nothing new: the last picture stays.
  EXPECT_EQ(draw_texture(), first);

  // Two pictures between two draws: the first goes back to the card without an upload.
  card_writes(1, 40, 50, 60);
  card_writes(2, 70, 80, 90);
  EXPECT_EQ(card_.chained, (std::vector<int>{0, 1}));
  const GLuint third = draw_texture();
  EXPECT_NE(third, first);
  EXPECT_EQ(colour_of(third), (std::vector<int>{70, 80, 90}));
  EXPECT_EQ(card_.chained, (std::vector<int>{0, 1, 2}));

  // Speed 0 stops the uploads; the last picture stays on screen.
  double speed = 0.0;
  live_->limit_speed({}, speed);
  card_writes(3, 1, 2, 3);
  EXPECT_EQ(draw_texture(), third);
  speed = 1.0;
  live_->limit_speed({}, speed);
  EXPECT_EQ(colour_of(draw_texture()), (std::vector<int>{1, 2, 3}));

  // A lost signal: the next draw with a usable one sets the path up again at the new size.
  card_.width = 32;
  card_.height = 16;
  card_.lose_signal();
  draw_texture();
  EXPECT_EQ(live_->width(), 32);
  card_writes(0, 5, 6, 7);
  EXPECT_EQ(colour_of(draw_texture()), (std::vector<int>{5, 6, 7}));
}

}  // namespace
