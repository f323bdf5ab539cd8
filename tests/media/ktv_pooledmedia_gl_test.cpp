// Pooled media: the shared unpack buffer's size, one texture per user and draw, and the dummy media.

#include "media/ktv_pooledmedia.h"

#include "clips/ktv_clip.h"
#include "controls/ktv_skin.h"
#include "core/ktv_folders.h"
#include "media/ktv_cached_pic.h"
#include "media/ktv_cachedmediaframe.h"
#include "media/ktv_media_cache_fixture.h"
#include "media/ktv_texture_readback.h"
#include "media/ktv_texturepool.h"
#include "media/live/ktv_livecapture.h"

#include <GL/glew.h>

#include <filesystem>
#include <utility>

namespace {

// The least that makes a pooled media concrete. openVerifyInit() reads nothing, so a test sets
// size, frame count and frame time itself through open_media().
class plain_pooled : public ktv_pooledmedia {
 public:
  t_media_type get_type() const override { return MEDIA_TYPE_LIVE; }
  bool openVerifyInit(const std::string&) override { return true; }
};

// A clip that can live on the stack: it holds a strong reference to itself from construction to
// destruction, so references that others take and drop in between are never the last.
class user_clip : public ktv_clip {
 public:
  user_clip() { add_strong(); }
  ~user_clip() override { release_strong(); }
};

// Each byte is 7 more than the one before, modulo 256: seed 3 gives 3, 10, 17, 24. Neighbouring
// bytes and rows differ, so swapped channels or a shifted row would not compare equal.
std::vector<uint8_t> bgra_frame(int w, int h, uint8_t seed) {
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(seed + i * 7);
  return px;
}

using ktv::test::texture_bgra;

using pooled_test = ktv::test::media_cache_gl_test;

TEST_F(pooled_test, shared_buffer_grows_only_for_larger_media) {
  struct t_step {
    int w, h;
    // 16 bytes per pixel, four BGRA frames: 33,177,600 for 1920 x 1080. The smaller second step
    // must leave that number as it is.
    uint64_t expected;
  };
  const t_step steps[] = {
      {1920, 1080, 1920ull * 1080 * 16}, {1280, 720, 1920ull * 1080 * 16}, {3840, 2160, 3840ull * 2160 * 16}};
  // Keeps every media open through the loop, since the buffer goes with the last one and would
  // otherwise start anew at each step.
  std::vector<std::unique_ptr<plain_pooled>> media;
  for (const t_step& s : steps) {
    media.push_back(std::make_unique<plain_pooled>());
    ASSERT_TRUE(media.back()->open_media(s.w, s.h, 1, 40.0f, false));
    EXPECT_EQ(ktv_pooledmedia::shared_buffer_bytes(), s.expected) << s.w;
  }
  media.clear();
  EXPECT_EQ(ktv_pooledmedia::shared_buffer_bytes(), 0u) << "the last pooled media takes the buffer with it";
}

TEST_F(pooled_test, every_user_gets_its_own_texture_of_the_frame) {
  constexpr int kW = 10, kH = 6;  // not a multiple of 4
  plain_pooled media;
  ASSERT_TRUE(media.open_media(kW, kH, 3, 40.0f, false));
  const auto px = bgra_frame(kW, kH, 3);
  // Only frame 1 gets data. Frames 0 and 2 stay empty for the checks below.
  media.get_frame(1)->set_data(px.data(), static_cast<uint32_t>(px.size()), ktv_frame_format::bgra);
  user_clip a, b;
  for (int round = 0; round < 40; ++round) {  // enough draws to wrap the ring
    // The argument works both ways: it carries the frame number in and the texture name out.
    unsigned int ta = 1, tb = 1;
    media.loadFrameIntoTexture(ta, &a, 0);
    media.loadFrameIntoTexture(tb, &b, 0);
    ASSERT_NE(ta, g_tex_black);
    ASSERT_NE(tb, g_tex_black);
    EXPECT_NE(ta, tb);
    EXPECT_EQ(texture_bgra(ta, kW, kH), px);
    EXPECT_EQ(texture_bgra(tb, kW, kH), px);
    unsigned int kept = 2;
    media.loadFrameIntoTexture(kept, &a, 0);
    EXPECT_EQ(kept, ta) << "a frame without data leaves the texture the user had";
    // Ends the round as a finished draw would: the temporary textures go back to the pool, so the
    // next round can borrow them again.
    g_globalmediacache->release_pooled_textures_of(t_pool_owner::frame_temporary);
  }
  // 960 bytes, room for four frames of 240 bytes: the 80 draws with data reused the buffer and did
  // not enlarge it.
  EXPECT_EQ(ktv_pooledmedia::shared_buffer_capacity(), static_cast<uint64_t>(kW) * kH * 16);
  EXPECT_LE(ktv_pooledmedia::regions_in_flight(), 80u);
  unsigned int none = 0;
  user_clip c;
  media.loadFrameIntoTexture(none, &c, 0);
  EXPECT_EQ(none, g_tex_black) << "a new user of an empty frame";
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(pooled_test, dummy_media_show_nothing_or_for_ndi_names_the_ndi_placeholder) {
  ktv_dummymedia gone, first, second;
  // "NDI" counts in either case and anywhere in the name; gone.mov is the one without it.
  const std::pair<ktv_dummymedia*, std::string> opened[] = {
      {&gone, "gone.mov"}, {&first, "NDI cam"}, {&second, "studio (ndi) 2"}};
  for (const auto& [dummy, name] : opened) {
    ASSERT_TRUE(dummy->openVerifyInit(name));
    EXPECT_EQ(dummy->width(), 1);
    EXPECT_EQ(dummy->height(), 1);
    EXPECT_EQ(dummy->frame_count(), 1u);
    EXPECT_EQ(dummy->get_type(), MEDIA_TYPE_DUMMY);
  }
  unsigned int texture = 0;
  gone.loadFrameIntoTexture(texture, {}, 0);
  EXPECT_EQ(texture, g_tex_transparent_white);

  // The skin is read from the working folder. Programs started in the tests' shared folder take a
  // "skin" folder there for their data folder, so the picture goes into a folder of this test's own.
  namespace fs = std::filesystem;
  const fs::path folder = ktv::test::fresh_folder("ndi-skin");
  fs::create_directories(folder / "skin/media/ndi");
  fs::copy_file(fs::path(KTV_BIN_DIR) / "skin/media/ndi/ndi_256x256_delayed.png",
                folder / "skin/media/ndi/ndi_256x256_delayed.png");
  const fs::path before = fs::current_path();
  fs::current_path(folder);
  // Goes back to the old working folder however the test ends, also by the skip or a failed ASSERT
  // below, so later tests are not left in this one's folder.
  struct t_back {
    fs::path to;
    ~t_back() { fs::current_path(to); }
  } back{before};
  if (fs::path(app_relative_path("skin")) != folder / "skin") {
    GTEST_SKIP() << "this process fixed its working folder before the test";
  }
  set_media_skin_source(&ktv_skin::get_image);  // as the program's start-up does
  const t_skin_image picture = livecapture_ndi_placeholder_image(1);
  ASSERT_NE(picture.media, nullptr) << "the skin ships the NDI placeholder";
  // The picture loads in the background. Without the wait, the draws below could come before its
  // size is known.
  static_cast<ktv_cached_pic*>(picture.media)->wait_loaded();
  EXPECT_EQ(livecapture_ndi_placeholder_image(7).media, nullptr);

  // A value no draw here should return, so the 0 that follows is known to be written by the call.
  texture = 99;
  first.loadFrameIntoTexture(texture, {}, 0);
  EXPECT_EQ(texture, 0u) << "the first draw only takes the placeholder's size";
  EXPECT_EQ(first.width(), 256);
  EXPECT_EQ(first.height(), 256);
  EXPECT_EQ(first.frame_count(), 1u);
  const unsigned int shown = livecapture_ndi_placeholder_image(1).texture;
  EXPECT_NE(shown, 0u);
  EXPECT_NE(shown, g_tex_transparent_white);
  // `second` draws here for the first time and gets the texture at once, because it exists by now;
  // both dummies share the one texture.
  for (ktv_dummymedia* dummy : {&first, &second}) {
    dummy->loadFrameIntoTexture(texture, {}, 0);
    EXPECT_EQ(texture, shown);
  }
  EXPECT_EQ(cache().getTexSizeCached(GL_TEXTURE_2D, shown), std::make_pair(256, 256));
  // `texture` still holds the placeholder's name on the way in and must be replaced: the NDI
  // picture does not spread to other dummies.
  gone.loadFrameIntoTexture(texture, {}, 0);
  EXPECT_EQ(texture, g_tex_transparent_white);
}

}  // namespace
