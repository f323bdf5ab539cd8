// Stream textures on a real GL context: the hand-over from a producer thread through the mapped
// pixel-unpack buffers, dropped pictures, the texture sizes, and the ring of recent frames.

#include "media/ktv_streamtexture.h"
#include "support/ktv_gl_fixture.h"

#include <GL/glew.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using streamtexture = ktv::test::ktv_gl_test;

std::vector<uint32_t> read_texture(GLuint texture, int w, int h) {
  std::vector<uint32_t> pixels(static_cast<size_t>(w) * h);
  glBindTexture(GL_TEXTURE_2D, texture);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels.data());
  return pixels;
}

// One picture whose every pixel is the value.
bool write_picture(ktv_streamtexture& st, uint32_t value) {
  void* p = st.get_write_buffer();
  if (!p) return false;
  std::vector<uint32_t> picture(st.get_buffer_size() / 4, value);
  std::memcpy(p, picture.data(), st.get_buffer_size());
  return true;
}

TEST_F(streamtexture, black_until_the_first_picture_then_the_picture) {
  ktv_ringstreamtexture st;
  st.init(8, 4, ktv_streamtexture::kFlagFourBytes);
  const GLuint black = ktv_streamtexture_get_services().black_texture();
  EXPECT_EQ(static_cast<unsigned int>(st), black);
  std::vector<uint32_t> picture(8 * 4);
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = 0xFF000000u | static_cast<uint32_t>(i * 0x010203);
  std::thread producer([&] { EXPECT_TRUE(st.upload(picture.data(), 0, 7, false)); });
  producer.join();
  const GLuint texture = st;
  EXPECT_NE(texture, black);
  EXPECT_EQ(read_texture(texture, 8, 4), picture);
  EXPECT_EQ(st.get_uploaded_count(), 1);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(streamtexture, a_second_picture_before_the_next_query_is_dropped) {
  ktv_ringstreamtexture st;
  st.init(4, 4, ktv_streamtexture::kFlagFourBytes);
  std::vector<uint32_t> first(16, 0xFF112233u), second(16, 0xFF445566u);
  EXPECT_TRUE(st.upload(first.data(), 0, 1, false));
  EXPECT_EQ(st.get_write_buffer(), nullptr);
  EXPECT_FALSE(st.upload(second.data(), 0, 2, false));
  EXPECT_EQ(st.get_discarded_count(), 1);
  EXPECT_EQ(read_texture(st.get_texture_for_frame(1, 0), 4, 4), first);
  // Packed pictures need the frame unpacker, which the built-in services do not have.
  EXPECT_FALSE(st.upload(second.data(), 8, 3, true));
  // A producer that hands over more than one picture's bytes is cut to the buffer.
  std::vector<uint32_t> oversized(64, 0xFF778899u);
  EXPECT_TRUE(st.upload(oversized.data(), oversized.size() * 4, 4, false));
  EXPECT_EQ(read_texture(st.get_texture_for_frame(4, 0), 4, 4), std::vector<uint32_t>(16, 0xFF778899u));
}

TEST_F(streamtexture, a_commit_for_a_dropped_picture_only_counts) {
  ktv_ringstreamtexture st;
  st.init(4, 4, ktv_streamtexture::kFlagFourBytes);
  ASSERT_TRUE(write_picture(st, 0xFFABCDEFu));
  st.commit(1);
  ASSERT_EQ(st.get_write_buffer(), nullptr);  // the next picture is dropped ...
  st.get_texture_for_frame(1, 0);             // ... the GUI thread flips and maps a fresh buffer ...
  st.commit(2);                               // ... and the producer commits the dropped picture.
  // The fresh buffer was never written: it stays mapped for the next picture, and the picture
  // shown is still the committed one.
  EXPECT_NE(st.get_write_buffer(), nullptr);
  EXPECT_EQ(read_texture(st.get_texture_for_frame(2, 0), 4, 4), std::vector<uint32_t>(16, 0xFFABCDEFu));
  EXPECT_EQ(st.get_uploaded_count(), 2);
}

TEST_F(streamtexture, rows_follow_the_picture_layout) {
  ktv_ringstreamtexture planar, packed;
  planar.init(1920, 1080, ktv_streamtexture::kFlagFourBytes | ktv_streamtexture::kFlagPlanar420);
  packed.init(1920, 1080, ktv_streamtexture::kFlagFourBytes);
  EXPECT_EQ(planar.get_rows(), 408);
  EXPECT_EQ(planar.get_buffer_size(), 1920 * 408 * 4);
  EXPECT_TRUE(planar.is_planar_420());
  EXPECT_EQ(packed.get_rows(), 1080);
  EXPECT_EQ(packed.get_buffer_size(), 1920 * 1080 * 4);
  ktv_ringstreamtexture none;
  EXPECT_EQ(static_cast<unsigned int>(none), 0u);  // no init yet
}

// The pool hands textures out filtered and other users take them as they come back. A planar
// picture's texture is read unfiltered while the stream holds it (the decode reads texel centres)
// and must come back filtered, from every way out: eviction from the ring, a new init, the end.
TEST_F(streamtexture, planar_textures_read_unfiltered_and_go_back_to_the_pool_filtered) {
  struct recording_services : ktv_streamtexture_services {
    ktv_streamtexture_services& real = ktv_streamtexture_get_services();
    std::vector<GLint> returned_filters;
    GLuint get_pooled_texture(int w, int h, t_pool_owner tag, t_pool_kind kind, GLenum format) override {
      return real.get_pooled_texture(w, h, tag, kind, format);
    }
    void release_pooled_texture(GLuint& texture) override {
      GLint filter = 0;
      glBindTexture(GL_TEXTURE_2D, texture);
      glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
      returned_filters.push_back(filter);
      real.release_pooled_texture(texture);
    }
    void clear_pooled_texture(GLuint texture) override { real.clear_pooled_texture(texture); }
    void copy_texture(GLuint s, GLuint d, int x, int y, int w, int h) override { real.copy_texture(s, d, x, y, w, h); }
    GLuint black_texture() override { return real.black_texture(); }
    GLuint transparent_texture() override { return real.transparent_texture(); }
    bool decompress(const void* data, size_t size, void* out, size_t room) override {
      return real.decompress(data, size, out, room);
    }
  } services;
  ktv_streamtexture_set_services(&services);
  const auto filter_of = [](GLuint texture) {
    GLint filter = 0;
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
    return filter;
  };
  {
    ktv_ringstreamtexture st;
    st.init(16, 16, ktv_streamtexture::kFlagFourBytes | ktv_streamtexture::kFlagPlanar420);
    for (int32_t frame = 1; frame <= 4; ++frame) {  // depth 1: the ring keeps two and evicts the rest
      ASSERT_TRUE(write_picture(st, 0xFF000000u | static_cast<uint32_t>(frame)));
      st.commit(frame);
      EXPECT_EQ(filter_of(st.get_texture_for_frame(frame, 1)), GL_NEAREST) << frame;
    }
    st.init(16, 16, ktv_streamtexture::kFlagFourBytes);  // the ring and the stream's own texture go back
    ASSERT_TRUE(write_picture(st, 0xFF0000FFu));
    st.commit(5);
    EXPECT_EQ(filter_of(st.get_texture_for_frame(5, 0)), GL_LINEAR) << "a plain picture is read filtered";
  }
  ktv_streamtexture_set_services(nullptr);
  ASSERT_GE(services.returned_filters.size(), 4u);
  for (GLint filter : services.returned_filters) EXPECT_EQ(filter, GL_LINEAR);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(streamtexture, producer_thread_hands_over_whole_pictures_under_their_own_numbers) {
  ktv_ringstreamtexture st;
  st.init(64, 32, ktv_streamtexture::kFlagFourBytes);
  constexpr int kPictures = 300;
  std::atomic<bool> done{false}, stuck{false};
  std::thread producer([&] {
    // Every picture waits for a buffer, so each flip of the GUI side takes exactly one.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int i = 1; i <= kPictures && !stuck; ++i) {
      while (!write_picture(st, 0xFF000000u | static_cast<uint32_t>(i))) {
        if (std::chrono::steady_clock::now() > give_up) stuck = true;
        if (stuck) break;
        std::this_thread::yield();
      }
      st.commit(i);
    }
    done = true;
  });
  int checked = 0;
  std::string wrong;  // the first wrong picture; the loop ends there and lets the producer finish
  while (!done && wrong.empty()) {
    // The GUI side only queries. The ring changes only here, so what it holds after a query is what
    // the query left.
    const std::vector<int32_t> before = st.get_ring_frames();
    const int32_t frame = before.empty() ? 0 : before.back();
    const GLuint texture = st.get_texture_for_frame(frame, 3);
    const std::vector<int32_t> after = st.get_ring_frames();
    if (before.empty() || std::find(after.begin(), after.end(), frame) == after.end()) continue;
    const std::vector<uint32_t> pixels = read_texture(texture, 64, 32);
    // Never a torn picture, and each picture in the texture of its own frame.
    const uint32_t expected = 0xFF000000u | static_cast<uint32_t>(frame);
    if (std::count(pixels.begin(), pixels.end(), expected) != static_cast<long>(pixels.size())) {
      wrong = "frame " + std::to_string(frame) + " holds " + std::to_string(pixels[0] & 0xFFFFFF);
    }
    ++checked;
  }
  if (!wrong.empty()) stuck = true;  // the producer stops waiting for buffers
  producer.join();
  ASSERT_EQ(wrong, "");
  ASSERT_FALSE(stuck);
  st.get_texture_for_frame(0, 3);  // uploads the last picture
  const std::vector<int32_t> frames = st.get_ring_frames();
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.back(), kPictures);
  EXPECT_EQ(read_texture(st.get_texture_for_frame(kPictures, 3), 64, 32),
            std::vector<uint32_t>(64 * 32, 0xFF000000u | kPictures));
  EXPECT_GT(checked, 0);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A ring stream texture whose producer commits its next picture right after the GUI side's flip,
// before the upload of the flipped buffer picks its ring texture.
class late_commit_texture : public ktv_ringstreamtexture {
 public:
  std::function<void()> after_flip;
  GLuint get_upload_texture() override {
    if (auto f = std::exchange(after_flip, nullptr)) f();
    return ktv_ringstreamtexture::get_upload_texture();
  }
};

TEST_F(streamtexture, a_commit_between_the_flip_and_the_upload_keeps_each_picture_under_its_frame) {
  late_commit_texture st;
  st.init(4, 2, ktv_streamtexture::kFlagFourBytes);
  const std::vector<uint32_t> a(8, 0xFF0000AAu), b(8, 0xFF0000BBu);
  std::thread([&] {
    ASSERT_TRUE(write_picture(st, a[0]));
    st.commit(10);
  }).join();
  st.after_flip = [&] {
    std::thread([&] {
      ASSERT_TRUE(write_picture(st, b[0]));  // the buffer this flip mapped
      st.commit(11);
    }).join();
  };
  st.get_texture_for_frame(10, 3);  // flips, the producer commits 11, then frame 10 is uploaded
  EXPECT_EQ(st.get_ring_frames(), (std::vector<int32_t>{10}));
  st.get_texture_for_frame(11, 3);
  EXPECT_EQ(st.get_ring_frames(), (std::vector<int32_t>{10, 11}));
  EXPECT_EQ(read_texture(st.get_texture_for_frame(10, 3), 4, 2), a);
  EXPECT_EQ(read_texture(st.get_texture_for_frame(11, 3), 4, 2), b);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(streamtexture, ring_keeps_recent_frames_and_evicts_the_far_end) {
  auto stream = [](ktv_ringstreamtexture& st, const std::vector<int>& frames) {
    for (int f : frames) {
      EXPECT_TRUE(write_picture(st, 0xFF000000u | static_cast<uint32_t>(f)));
      st.commit(f);
      st.get_texture_for_frame(f, 3);
    }
  };
  ktv_ringstreamtexture forward;
  forward.init(4, 2, ktv_streamtexture::kFlagFourBytes);
  stream(forward, {10, 11, 12, 13, 14});
  EXPECT_EQ(forward.get_ring_depth(), 4u);
  EXPECT_EQ(forward.get_ring_frames(), (std::vector<int32_t>{10, 11, 12, 13, 14}));
  stream(forward, {15});
  EXPECT_EQ(forward.get_ring_frames(), (std::vector<int32_t>{11, 12, 13, 14, 15}));
  // Each frame kept its own picture.
  EXPECT_EQ(read_texture(forward.get_texture_for_frame(12, 3), 4, 2), std::vector<uint32_t>(8, 0xFF00000Cu));
  // A frame that has left the ring: the texture handed out last.
  const GLuint last = forward.get_texture_for_frame(13, 3);
  EXPECT_EQ(forward.get_texture_for_frame(10, 3), last);
  // Another size: the ring starts afresh.
  forward.init(8, 2, ktv_streamtexture::kFlagFourBytes);
  EXPECT_TRUE(forward.get_ring_frames().empty());
  stream(forward, {16});
  EXPECT_EQ(read_texture(forward.get_texture_for_frame(16, 3), 8, 2), std::vector<uint32_t>(16, 0xFF000010u));

  ktv_ringstreamtexture backward;
  backward.init(4, 2, ktv_streamtexture::kFlagFourBytes);
  stream(backward, {14, 13, 12, 11, 10, 9});
  EXPECT_EQ(backward.get_ring_frames(), (std::vector<int32_t>{9, 10, 11, 12, 13}));
  // A negative depth counts by its size.
  backward.get_texture_for_frame(9, -6);
  EXPECT_EQ(backward.get_ring_depth(), 7u);
  // Before its first picture a deep ring hands out the transparent texture.
  ktv_ringstreamtexture fresh;
  fresh.init(4, 2, ktv_streamtexture::kFlagFourBytes);
  EXPECT_EQ(fresh.get_texture_for_frame(0, 2), ktv_streamtexture_get_services().transparent_texture());
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
