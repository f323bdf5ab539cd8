// A patch's preview texture on a real GL context: stored pictures of any depth reach the texture as
// 256 x 256, and a first write reads the texture back with the stored channel order.

#include <tinyxml.h>

#include "gl/ktv_glstate.h"  // GLEW before any other GL header
#include "media/ktv_media_cache_fixture.h"
#include "output/ktv_patch.h"
#include "output/ktv_patch_preview.h"
#include "output/patch_test_pictures.h"
#include "support/ktv_log_capture.h"
#include "widgets/ktv_widgetregistry.h"

namespace {

using ktv::test::picture_text;

class patch_preview_gl : public ktv::test::media_cache_gl_test {
 protected:
  void SetUp() override {
    media_cache_gl_test::SetUp();
    g_widgetregistry = new ktv_widgetregistry;
  }
  void TearDown() override {
    g_widgetregistry->delete_pending();
    delete g_widgetregistry;
    g_widgetregistry = nullptr;
    media_cache_gl_test::TearDown();
  }
};

TEST_F(patch_preview_gl, stored_pictures_of_any_depth_fill_the_texture_and_a_write_reads_it_back) {
  struct row {
    const char* name;
    std::string text;
    std::vector<int> bytes;  // as the texture holds them (R, G, B)
  };
  const row rows[] = {
      {"8-bit grey", picture_text(FIF_PNG, FIT_BITMAP, 20, 10, 8, {90}), {90, 90, 90}},
      {"32-bit", picture_text(FIF_PNG, FIT_BITMAP, 512, 512, 32, {10, 20, 30, 128}), {10, 20, 30}},
  };
  for (const row& r : rows) {
    ktv_patch patch;
    ASSERT_NE(patch.preview_texture, 0u);
    TiXmlElement element("LumerantaPatch_V2_0");
    TiXmlElement track("Track");
    TiXmlElement pic("PreviewPic");
    pic.SetAttribute("data", r.text);
    track.InsertEndChild(pic);
    element.InsertEndChild(track);
    ktv::test::log_capture log;
    EXPECT_TRUE(patch.load_from_element(element)) << r.name;
    EXPECT_FALSE(log.contains("LS003")) << r.name;
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << r.name;
    const std::optional<std::vector<uint8_t>> back = patch_preview_read_texture(patch.preview_texture);
    ASSERT_TRUE(back) << r.name;
    for (const size_t at : {size_t{0}, kPatchPreviewBytes / 2 + 30, kPatchPreviewBytes - 3})
      for (int c = 0; c < 3; ++c) EXPECT_NEAR((*back)[at + c], r.bytes[c], 2) << r.name << " byte " << at + c;
  }

  // A new patch's picture is read from its texture at the first write and restores it when read.
  ktv_patch painted;
  std::vector<uint8_t> rgb(kPatchPreviewBytes);
  for (size_t i = 0; i < rgb.size(); i += 3) {
    rgb[i] = 220;
    rgb[i + 1] = 30;
    rgb[i + 2] = 40;
  }
  ASSERT_TRUE(patch_preview_upload(painted.preview_texture, rgb));
  painted.add_track_element(TiXmlElement("Track"));
  TiXmlDocument doc;
  doc.InsertEndChild(TiXmlElement("LumerantaSet_V2_0"));
  ASSERT_TRUE(painted.save_to_document(doc));
  ktv_patch read;
  ASSERT_TRUE(read.load_from_element(*doc.RootElement()->FirstChildElement("LumerantaPatch_V2_0")));
  const std::optional<std::vector<uint8_t>> back = patch_preview_read_texture(read.preview_texture);
  ASSERT_TRUE(back);
  EXPECT_NEAR((*back)[3000], 220, 4);
  EXPECT_NEAR((*back)[3001], 30, 4);
  EXPECT_NEAR((*back)[3002], 40, 4);
}

}  // namespace
