// Effect packs as files: which pack files load under which name, what is read from an archive made
// by zip (stages by extension, the first of two, line ends, encodings, pictures, limits), and the
// sizes effects render at for each kind of owner.

#include "effect_pack_maker.h"

#include "clips/ktv_clip.h"
#include "compositing/ktv_preloadclip.h"
#include "effects/ktv_effectmanager.h"
#include "effects/ktv_fxpack.h"
#include "output/ktv_render.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

namespace {

using ktv::test::make_pack;

// The extension has to match in exact case, so blur.ZIP and blur.FxPack give no name while
// blur.zip would. The folder plays no part: effects/sub/blur.zip is called blur too, so two files
// can share a name. A leading underscore switches a pack off, and the name keeps its own case.
TEST(effect_pack_files, names_extensions_and_inactive_packs) {
  struct row {
    const char* path;
    std::optional<std::string> name;
  };
  const std::vector<row> rows = {
      {"/x/effects/blur.fxpack", "blur"},
      {"/x/effects/sub/blur.zip", "blur"},
      {"/x/effects/blur.ZIP", std::nullopt},
      {"/x/effects/blur.FxPack", std::nullopt},
      {"/x/effects/_blur.fxpack", std::nullopt},
      {"/x/effects/blur.kqf", std::nullopt},
      {"/x/effects/blur", std::nullopt},
      {"/x/effects/sys_FFMpegBGRA.fxpack", "sys_FFMpegBGRA"},
      {"/x/effects/0-No-Effect.fxpack", "0-No-Effect"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.path);
    EXPECT_EQ(effect_name_of_pack_file(r.path), r.name);
  }
}

TEST(effect_pack_files, stages_by_extension_the_first_of_two_and_line_ends) {
  const std::string folder = ktv::test::fresh_folder("packs");
  struct row {
    const char* what;
    ktv::test::t_pack_entries entries;
    // Index 0 is .kqv, 1 .kqf, 2 .kqtc, 3 .kqte and 4 .kqg; the "every stage" row lists its
    // entries in another order, so the extension alone has to place them. A missing last line end
    // is added: "g" is read as "g\n", while "f\n" stays as it is.
    std::array<std::string, kShaderStageCount> sources;  // "" = no stage
  };
  // The UTF-16 row gives the length 6 because its text holds zero bytes, where a string made from
  // a plain literal would end. That literal is split after \xFE because the next letter, a, is
  // also a hex digit and would be read as part of the escape.
  const std::vector<row> rows = {
      {"fragment only", {{"effects/a.kqf", "f\n"}}, {"", "f\n", "", "", ""}},
      {"every stage",
       {{"effects/a.kqg", "g"},
        {"effects/a.kqv", "v"},
        {"effects/a.kqtc", "tc"},
        {"effects/a.kqte", "te"},
        {"effects/a.kqf", "f"}},
       {"v\n", "f\n", "tc\n", "te\n", "g\n"}},
      {"the first of two fragment files",
       {{"effects/b.kqf", "first"}, {"effects/a.kqf", "second"}},
       {"", "first\n", "", "", ""}},
      {"Windows line ends", {{"effects/a.kqf", "line 1\r\nline 2\r\n"}}, {"", "line 1\nline 2\n", "", "", ""}},
      {"UTF-8 with a byte-order mark",
       {{"effects/a.kqf", "\xEF\xBB\xBF// \xC3\xA9t\xC3\xA9\nx"}},
       {"", "// \xC3\xA9t\xC3\xA9\nx\n", "", "", ""}},
      {"UTF-16 with a byte-order mark",
       {{"effects/a.kqf", std::string("\xFF\xFE"
                                      "a\0b\0",
                                      6)}},
       {"", "ab\n", "", "", ""}},
      {"extension case and other folders",
       {{"effects/a.KQF", "no"}, {"effects/sub/a.kqf", "no"}, {"a.kqf", "no"}, {"textures/a.kqv", "no"}},
       {"", "", "", "", ""}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    const std::string archive = folder + "/p.fxpack";
    // Every row writes the same p.fxpack. This works because make_pack() removes the old file
    // first; zip would otherwise add to it and keep the entries of the row before.
    ASSERT_TRUE(make_pack(archive, r.entries));
    t_effect_pack_contents contents;
    // An archive in which no entry counts as a stage, as in the last row, still reads
    // successfully; false is kept for files that cannot be read as an archive.
    ASSERT_TRUE(read_effect_pack(archive, contents));
    for (int stage = 0; stage < kShaderStageCount; ++stage) {
      EXPECT_EQ(contents.sources[stage], r.sources[stage]) << "stage " << stage;
      EXPECT_EQ(contents.present[stage], !r.sources[stage].empty()) << "stage " << stage;
    }
  }
}

TEST(effect_pack_files, pictures_are_the_direct_entries_of_textures) {
  const std::string archive = ktv::test::fresh_folder("packs") + "/blur.zip";
  // Only noise.png should come back: deep.png lies one folder further down and README has no
  // extension. The bytes "PNG1" are no real picture, so reading has to hand them on without
  // decoding them.
  ASSERT_TRUE(make_pack(archive, {{"textures/noise.png", "PNG1"},
                                  {"textures/sub/deep.png", "deep"},
                                  {"textures/README", "no extension"},
                                  {"effects/blur.kqf", ktv::test::kPlainFragment}}));
  t_effect_pack_contents contents;
  ASSERT_TRUE(read_effect_pack(archive, contents));
  ASSERT_EQ(contents.pictures.size(), 1u);
  EXPECT_EQ(contents.pictures[0].first, "noise.png");
  EXPECT_EQ(contents.pictures[0].second, "PNG1");
}

TEST(effect_pack_files, files_that_are_no_archive) {
  const std::string folder = ktv::test::fresh_folder("packs");
  ktv::test::write_file(folder + "/text.fxpack", "not a zip file at all");
  t_effect_pack_contents contents;
  EXPECT_FALSE(read_effect_pack(folder + "/text.fxpack", contents));
  EXPECT_FALSE(read_effect_pack(folder + "/missing.fxpack", contents));
}

// Owners of each kind the render size tells apart.
struct plain_clip : ktv_clip {};
// The two preloads of the size test differ in full_ alone, so a difference in their sizes comes
// from is_full_size().
struct plain_preload : ktv_preloadclip {
  explicit plain_preload(bool full) : full_(full) {}
  ktv_wptr<ktv_layer> get_layer() override { return {}; }
  ktv_wptr<ktv_layer> get_layer_template() override { return {}; }
  bool is_full_size() const override { return full_; }
  bool full_;
};
struct plain_render : ktv_render {
  ktv_wptr<ktv_widget> get_final_effect_param_widget(int) override { return {}; }
  ktv_wptr<ktv_widget> get_final_effect_color_widget(int) override { return {}; }
  void bind_output_texture(bool) override {}
};
// A widget that is neither clip, preload nor output render, for the case that gets the size 0 by
// 0.
struct plain_slider_owner : ktv_widget {
  t_widget_type get_type() const override { return WIDGET_TYPE_SLIDER; }
};

TEST(effect_render_size, by_owner_kind) {
  plain_clip clip;
  plain_preload preload(false), full_preload(true);
  plain_render render;
  plain_slider_owner other;
  struct row {
    const char* what;
    const ktv_widget* owner;
    double w, h;
    std::pair<int, int> size;
  };
  // A preload is halved until its width is at most 512, not scaled to 512: 1920x1080 goes to
  // 960x540 and then 480x270, while 1024x576 stops after one step at 512x288. A size of 0 by 0 is
  // replaced by the render size before that reduction, hence 480x270 again.
  const std::vector<row> rows = {
      {"clip at the given size, truncated", &clip, 640.7, 360.2, {640, 360}},
      {"clip with no size: the render size", &clip, 0, 0, {1920, 1080}},
      {"preload reduced by halving to 512 wide", &preload, 1920, 1080, {480, 270}},
      {"preload of 1024 halves once", &preload, 1024, 576, {512, 288}},
      {"preload of 512 stays", &preload, 512, 288, {512, 288}},
      {"preload with no size: render size reduced", &preload, 0, 0, {480, 270}},
      {"full-size preload", &full_preload, 1920, 1080, {1920, 1080}},
      {"the output render always at the render size", &render, 320, 200, {1920, 1080}},
      {"any other owner", &other, 320, 200, {0, 0}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(fx_render_size(r.owner, r.w, r.h, 1920, 1080), r.size);
  }
  // A missing owner is an error of the caller and throws, unlike an owner of an unknown kind,
  // which gets 0 by 0.
  EXPECT_THROW(fx_render_size(nullptr, 1, 1, 1920, 1080), std::runtime_error);
}

}  // namespace
