// A patch's preview texture on a real GL context: stored pictures of any depth reach the texture as
// 256 x 256, and a first write reads the texture back with the stored channel order; the keys of
// the IO programming map show the previews of the patches and clips their lines point at.

#include <tinyxml.h>

#include "gl/ktv_glstate.h"  // GLEW before any other GL header
#include "clips/ktv_clip.h"
#include "io/io_test_support.h"
#include "media/ktv_media_cache_fixture.h"
#include "output/ktv_patch.h"
#include "output/ktv_patch_preview.h"
#include "output/ktv_set_impl.h"
#include "output/patch_test_pictures.h"
#include "support/ktv_log_capture.h"
#include "widgets/ktv_widgetregistry.h"
#include "widgets/ktv_widgetresolver.h"
#include "support/ktv_observer_scope.h"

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

TEST_F(patch_preview_gl, a_mapping_key_shows_the_previews_of_the_patch_and_the_clip_its_lines_point_at) {
  // The resolver outlives the set and the clip, whatever the test's outcome.
  struct resolver_scope {
    ktv_widgetresolver* resolver = widget_resolver_acquire();
    ~resolver_scope() { widget_resolver_release(); }
  } scope;
  ASSERT_TRUE(scope.resolver);
  {
    ktv_set_impl set;  // "/ktv/set"
    ktv::test::observer_scope observe_set(g_set, set);
    const std::string folder = ktv::test::fresh_folder("preview-keys");
    const std::string preview = *patch_preview_encode(std::vector<uint8_t>(kPatchPreviewBytes, 0));
    std::string patches;
    for (const char* title : {"A", "B"})
      patches += std::string("<LumerantaPatch_V2_0 title=\"") + title + "\"><Track><PreviewPic data=\"" + preview +
                 "\"/></Track></LumerantaPatch_V2_0>";
    ktv::test::write_file(folder + "/two.kqs", "<LumerantaSet_V2_0><Environment><Tracks/><Render/></Environment>" +
                                                   patches + "</LumerantaSet_V2_0>");
    ASSERT_TRUE(set.open_path(folder + "/two.kqs"));
    ASSERT_EQ(set.get_patch_count(), 2);
    ktv_clip clip;
    clip.set_registry_name("/ktv/clip_of_a_preload");
    const GLuint clip_texture = clip.get_preview_texture();
    ASSERT_NE(clip_texture, 0u);

    ktv::test::test_device device;
    TiXmlElement lines("copycontainer");
    TiXmlDocument doc;
    // Key 1/1: patch 2 of the set (the line's delta) and the clip; key 1/2: a slider, no preview.
    doc.Parse(
        "<x><iomapline keyA=\"1\" keyB=\"1\" type=\"3\" delta=\"1\" receiver=\"/ktv/set\"/>"
        "<iomapline keyA=\"1\" keyB=\"1\" type=\"1\" receiver=\"/ktv/clip_of_a_preload\"/>"
        "<iomapline keyA=\"1\" keyB=\"2\" type=\"1\" receiver=\"/ktv/clip_of_a_preload/Speed\"/></x>");
    for (const TiXmlElement* c = doc.RootElement()->FirstChildElement(); c; c = c->NextSiblingElement())
      lines.InsertEndChild(*c);
    iobase_set_mappings_xml(&device, lines);
    iobase_rebuild_mappings(&device);

    std::vector<t_iopreview_item> items;
    device.collect_preview_textures(items, nullptr, 1, 1);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].texture, set.get_patch(1)->get_patch_preview_texture());
    EXPECT_EQ(items[1].texture, clip_texture);
    EXPECT_TRUE(device.collect_preview_textures(items, nullptr, 1, 2).empty()) << "a slider has no preview";
    EXPECT_TRUE(device.collect_preview_textures(items, nullptr, 9, 9).empty()) << "a key without lines";
  }
}

}  // namespace
