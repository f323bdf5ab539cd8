// SWF media on a real GL context: the settings that keep SWF files closed or open, the video that
// ffmpeg's SWF muxer stores played in its colours, the placeholder of a file without video, which
// movies follow the clip's frame and which run by real time, and the pointer.

#include "audio/audio_fixture.h"
#include "clips/ktv_clip.h"
#include "media/ktv_media_cache_fixture.h"
#include "media/ktv_swf_media.h"
#include "support/ktv_log_capture.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <thread>

namespace {

using namespace std::chrono_literals;

// A clip whose clock stands at the play time the test sets (10 frames per second, the movies' rate).
class still_clip : public ktv_clip {
 public:
  still_clip() { add_strong(); }
  ~still_clip() override {
    end_sync();
    release_strong();
  }
  void sync_times(double& time_ms, double& seek_ms, double& frame) override {
    time_ms = time_ms_;
    seek_ms = -1;
    frame = std::floor(time_ms_ / 100.0);
  }
  double get_audio_gain(int64_t) override { return 1.0; }
  void play_to(double ms) { time_ms_ = ms; }
  uint32_t frame() const { return static_cast<uint32_t>(time_ms_ / 100.0); }

 private:
  std::atomic<double> time_ms_{0};
};

constexpr std::array<int, 3> kBlue{0x33, 0x66, 0xcc}, kGreen{0x33, 0xcc, 0x66};

// The colour of a planar 4:2:0 stream texture at its centre (BT.601, limited range).
std::array<int, 3> centre_colour(GLuint texture, int w, int h) {
  const int rows = ((h + 16) >> 4) * 6;
  std::vector<uint8_t> bytes(static_cast<size_t>(w) * rows * 4);
  glBindTexture(GL_TEXTURE_2D, texture);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, bytes.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  const size_t c = static_cast<size_t>(w) * (h - h % 16 + 16);
  const size_t chroma_at = static_cast<size_t>(h / 4) * (w / 2) + w / 4;
  const double y = 1.164 * (bytes[static_cast<size_t>(h / 2) * w + w / 2] - 16);
  const double u = bytes[c + c / 4 + chroma_at] - 128.0, v = bytes[c + chroma_at] - 128.0;
  const auto clamp = [](double x) { return static_cast<int>(std::lround(std::clamp(x, 0.0, 255.0))); };
  return {clamp(y + 1.596 * v), clamp(y - 0.813 * v - 0.391 * u), clamp(y + 2.018 * u)};
}

class swf_media_test : public ktv::test::media_cache_gl_test {
 protected:
  void SetUp() override {
    g_starting_up = false;
    audio_test::use_alsa(audio_test::alsa_setup::no_device);
    media_cache_gl_test::SetUp();
    folder_ = ktv::test::fresh_folder("swf-media");
  }
  void TearDown() override {
    media_cache_gl_test::TearDown();  // the cache waits for every pipeline to end
    EXPECT_EQ(t_decoder::live_count(), 0);
  }

  // A video of ffmpeg's SWF muxer: frames of one colour at 10 frames per second.
  std::string movie(const std::string& name, int frames, const std::string& colour = "0x3366cc", int side = 16) {
    const std::string path = folder_ + "/" + name;
    EXPECT_TRUE(ktv::test::run_ffmpeg(
        {"-f", "lavfi", "-i",
         "color=c=" + colour + ":size=" + std::to_string(side) + "x" + std::to_string(side) + ":rate=10", "-frames:v",
         std::to_string(frames), "-c:v", "flv1", "-f", "swf", path}));
    return path;
  }
  // Blue frames, then as many green ones (10 per second).
  std::string blue_then_green(const std::string& name, int frames_each) {
    const std::string path = folder_ + "/" + name, seconds = std::to_string(frames_each / 10.0);
    EXPECT_TRUE(ktv::test::run_ffmpeg({"-f", "lavfi", "-i",
                                       "color=c=0x3366cc:size=32x32:rate=10:duration=" + seconds +
                                           "[a];color=c=0x33cc66:size=32x32:rate=10:duration=" + seconds +
                                           "[b];[a][b]concat=n=2:v=1:a=0",
                                       "-c:v", "flv1", "-f", "swf", path}));
    return path;
  }
  ktv_cached_swf* open(const std::string& path, int handler = 1) {
    config().set_int("/media/swf/", "handler", handler);
    return dynamic_cast<ktv_cached_swf*>(cache().open(path));
  }

  // Draws the clip's frames as the compositing does (the clip first prepares the media, then the media
  // fills the texture for the clip's frame) until the texture shows the colour; with `playing` the
  // clip and the frame clock run by real time. False when the colour did not come in 10 s (generous for
  // a sanitizer build).
  bool draws(ktv_cached_swf& media, still_clip& clip, const std::array<int, 3>& colour, bool playing) {
    static const auto start = std::chrono::steady_clock::now();
    const auto end = std::chrono::steady_clock::now() + 10s;
    std::array<int, 3> seen{};
    while (std::chrono::steady_clock::now() < end) {
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      frame_clock_set(ms);
      cache().update();
      if (playing) clip.play_to(ms);
      media.prepare_frame(clip.frame());
      unsigned int texture = clip.frame();
      media.loadFrameIntoTexture(texture, &clip, 0);
      if (texture && texture != g_tex_black && media.is_user_ready(&clip)) {
        seen = centre_colour(texture, 32, 32);
        if (std::abs(seen[0] - colour[0]) <= 12 && std::abs(seen[1] - colour[1]) <= 12 &&
            std::abs(seen[2] - colour[2]) <= 12)
          return true;
      }
      std::this_thread::sleep_for(5ms);
    }
    ADD_FAILURE() << "last colour " << seen[0] << " " << seen[1] << " " << seen[2];
    return false;
  }

  std::string folder_;
};

TEST_F(swf_media_test, closed_by_default_and_the_embedded_video_plays_with_handler_1) {
  const std::string path = movie("blue.swf", 5, "0x3366cc", 32);
  {
    ktv::test::log_capture log;
    EXPECT_EQ(open(path, 0), nullptr) << "handler 0 keeps SWF files closed";
    config().set_bool("/media/swf/", "open", false);
    EXPECT_EQ(open(path), nullptr) << "\"open\" false refuses every SWF file";
    config().set_bool("/media/swf/", "open", true);
    ASSERT_EQ(log.errors().size(), 2u);
    EXPECT_NE(log.errors()[0].find("\"handler\" is 0"), std::string::npos) << log.errors()[0];
    EXPECT_NE(log.errors()[1].find("\"open\" is off"), std::string::npos) << log.errors()[1];
  }

  ktv_cached_swf* media = open(path);
  ASSERT_NE(media, nullptr);
  EXPECT_EQ(media->get_type(), MEDIA_TYPE_SWF);
  EXPECT_TRUE(media->is_ready());
  EXPECT_FALSE(media->shows_placeholder());
  EXPECT_EQ(media->width(), 32);
  EXPECT_EQ(media->frame_count(), 5u);
  EXPECT_GT(media->movie_info().version, 0);

  still_clip clip;
  media->request_frames(true, &clip);
  EXPECT_TRUE(draws(*media, clip, kBlue, false));
  media->request_frames(false, &clip);

  // The cache makes SWF media anew on request.
  ktv_cached_media* again = cache().reopen(path);
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again, media);
  EXPECT_TRUE(dynamic_cast<ktv_cached_swf*>(again)->is_ready());
}

TEST_F(swf_media_test, a_file_without_video_opens_as_a_still_placeholder_and_bad_files_are_refused) {
  // A movie of our own: the header, one frame's end tag, no video.
  const std::string bare = folder_ + "/bare.swf";
  {
    const uint8_t bytes[] = {'F',  'W',  'S',  8,    25,   0,    0,    0,           // signature, version, length
                             0x80, 0x00, 0x00, 0x28, 0x00, 0x00, 0x00, 0x14, 0x00,  // 64 x 32 pixels
                             0x00, 0x0c, 0x03, 0x00,                                // 12 fps, 3 frames
                             0x40, 0x00, 0x00, 0x00};                               // show frame, end
    std::ofstream(bare, std::ios::binary).write(reinterpret_cast<const char*>(bytes), sizeof bytes);
  }
  ktv::test::log_capture log;
  ktv_cached_swf* media = open(bare);
  ASSERT_NE(media, nullptr);
  EXPECT_TRUE(media->shows_placeholder());
  EXPECT_EQ(media->width(), 64);
  EXPECT_EQ(media->height(), 32);
  EXPECT_EQ(media->frame_count(), 3u);
  EXPECT_TRUE(log.contains("bare.swf: no video stream to play")) << "the operator is told";
  still_clip clip;
  media->request_frames(true, &clip);
  unsigned int texture = 1;
  media->loadFrameIntoTexture(texture, &clip, 0);
  EXPECT_EQ(texture, g_tex_checker);
  EXPECT_EQ(media->get_shader_name(), "0-No-Effect");
  media->request_frames(false, &clip);

  const std::string cut = folder_ + "/cut.swf";
  std::ofstream(cut, std::ios::binary) << "CWS\x0a";
  EXPECT_EQ(open(cut), nullptr);
  EXPECT_EQ(log.errors().back(),
            "Cannot open " + cut + "\n\nflash error: can't get info (the file is too short for an SWF header)");
}

TEST_F(swf_media_test, short_movies_run_by_real_time_and_longer_ones_follow_the_clip) {
  struct row {
    int frames, limit;
    bool follows;
    uint32_t at_250ms, at_750ms;  // the movie frame while the clip stays at frame 3
  };
  const row rows[] = {
      {5, 10, false, 2, 2},                                              // 750 ms loop round the 500 ms movie to 250 ms
      {200, 10, true, 3, 3}, {1, 10, false, 0, 0}, {1, 0, false, 0, 0},  // a single frame is never sought
      {5, 2, true, 3, 3},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::to_string(r.frames) + " frames, limit " + std::to_string(r.limit));
    EXPECT_EQ(swf_follows_clip_frame(static_cast<uint32_t>(r.frames), r.limit), r.follows);
    config().set_int("/media/swf/", "ASlimit", r.limit);
    ktv_cached_swf* media = open(movie("m" + std::to_string(r.frames) + ".swf", r.frames));
    ASSERT_NE(media, nullptr);
    ASSERT_FALSE(media->shows_placeholder());
    EXPECT_EQ(media->frame_count(), static_cast<uint32_t>(r.frames));
    frame_clock_set(1000);
    media->prepare_frame(3);
    frame_clock_set(1250);
    media->prepare_frame(3);
    EXPECT_EQ(media->movie_frame(), r.at_250ms);
    frame_clock_set(1750);
    media->prepare_frame(3);
    EXPECT_EQ(media->movie_frame(), r.at_750ms);
    cache().release(media->get_filename());
    cache().update();
  }
}

// A movie that follows its clip shows the clip's frame as the clip plays on; a short one runs on by
// itself, whatever the clip does, and loops.
TEST_F(swf_media_test, the_movie_moves_on_with_its_clip_or_by_real_time) {
  for (const int frames_each : {20, 3}) {
    SCOPED_TRACE(std::to_string(2 * frames_each) + " frames");
    ktv_cached_swf* media = open(blue_then_green("bg" + std::to_string(frames_each) + ".swf", frames_each));
    ASSERT_NE(media, nullptr);
    ASSERT_FALSE(media->shows_placeholder());
    EXPECT_EQ(media->frame_count(), static_cast<uint32_t>(2 * frames_each));
    still_clip clip;
    media->request_frames(true, &clip);
    const bool follows = frames_each == 20;
    EXPECT_TRUE(draws(*media, clip, kBlue, follows));
    EXPECT_TRUE(draws(*media, clip, kGreen, follows));
    if (!follows) EXPECT_TRUE(draws(*media, clip, kBlue, false)) << "the movie loops";
    media->request_frames(false, &clip);
    cache().release(media->get_filename());
    cache().update();
  }
}

TEST_F(swf_media_test, pointer_input) {
  ktv_cached_swf closed;
  EXPECT_EQ(closed.pointer_input(0.5, 0.5, 1), 1) << "a movie not ready answers the state";
  ktv_cached_swf* media = open(movie("p.swf", 2, "0x3366cc", 32));
  ASSERT_NE(media, nullptr);
  struct row {
    double x, y;
    int state, answer, px, py;
    bool buttons;
  };
  const row rows[] = {
      {0.5, 0.25, 0, 0, 16, 24, true},
      {0.0, 1.0, 1, 0, 0, 0, false},
      {1.0, 0.0, 2, 0, 32, 32, false},
      {0.25, 0.5, 3, 3, 32, 32, false},  // state 3 passes nothing on: the last pointer stays
  };
  for (const row& r : rows) {
    EXPECT_EQ(media->pointer_input(r.x, r.y, r.state), r.answer) << r.state;
    EXPECT_EQ(media->last_pointer().x, r.px) << r.state;
    EXPECT_EQ(media->last_pointer().y, r.py) << r.state;
    EXPECT_EQ(media->last_pointer().buttons, r.buttons) << r.state;
  }
}

}  // namespace
