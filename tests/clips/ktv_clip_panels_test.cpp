// The clip's editing panels drawn in a window without renderer: the shader filter and where it is
// kept, the media information's shortened name, and the Audio tab handing an IO change of the
// routing to the media.

#include "clips/clip_audio_test_support.h"
#include "core/ktv_configuration.h"
#include "support/ktv_imgui_headless.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace clip_audio_test;
using names = std::vector<std::string>;

class clip_panels : public clip_audio_routing {
 protected:
  void SetUp() override {
    clip_audio_routing::SetUp();
    ktv::test::create_headless_imgui(800, 600);
  }
  void TearDown() override {
    ImGui::DestroyContext();
    clip_audio_routing::TearDown();
  }
  template <class F>
  void draw(F&& body, float width = 600) {
    ktv::test::headless_window_frame(ImVec2(width, 400), [&] {
      body();
      return false;
    });
  }
};

TEST(clip_panel_texts, the_filter_keeps_names_containing_it_in_any_case_and_long_names_lose_their_middle) {
  const names all = {"Blur", "ColourWheel", "motionblur_x", "ZoomBLUR"};
  struct filter_row {
    const char* filter;
    names kept;
  };
  for (const filter_row& r : std::vector<filter_row>{{"", all},
                                                     {"BLUR", {"Blur", "motionblur_x", "ZoomBLUR"}},
                                                     {"wheel", {"ColourWheel"}},
                                                     {"none such", {}}}) {
    EXPECT_EQ(clip_filter_shader_names(all, r.filter), r.kept) << r.filter;
  }
  struct shorten_row {
    const char* text;
    size_t keep;
    const char* shown;
  };
  for (const shorten_row& r : std::vector<shorten_row>{{"abcdefghij", 3, "abc...hij"},
                                                       {"abcdef", 3, "abcdef"},
                                                       {"\xc3\xa4\xc3\xb6xyz\xc3\xbc\xc3\x9f", 2,
                                                        "\xc3\xa4\xc3\xb6...\xc3\xbc\xc3\x9f"}}) {
    EXPECT_EQ(clip_shorten_middle(r.text, r.keep), r.shown) << r.text;
  }
}

TEST_F(clip_panels, the_filter_text_is_kept_under_shader_filter_and_emptied_while_off) {
  ktv_clip& c = clip(2, 2);
  c.set_shader_filter(true, "BLUR");
  EXPECT_EQ(config().get_string("/windows/misc/clip/shaders", "shader_filter", "?"), "BLUR");
  // Another clip starts from the stored text.
  ktv_clip& other = clip(2, 2);
  other.read_shader_filter();
  EXPECT_EQ(other.shader_filter_text, "BLUR");
  // The flag is off there: drawn, the text is emptied, but the stored one stays.
  draw([&] { other.imgui_draw_shaders_tab("b"); });
  EXPECT_EQ(other.shader_filter_text, "");
  EXPECT_EQ(config().get_string("/windows/misc/clip/shaders", "shader_filter", "?"), "BLUR");
  // Off through the setter: emptied, not stored.
  c.set_shader_filter(false, "motion");
  EXPECT_EQ(c.shader_filter_text, "");
  EXPECT_EQ(config().get_string("/windows/misc/clip/shaders", "shader_filter", "?"), "BLUR");
}

TEST_F(clip_panels, a_long_media_name_is_shown_shortened_in_the_middle) {
  ktv_clip& c = clip(2, 2);
  const std::string path = "/shows/" + std::string(200, 'a') + "/the_end.mov";
  media_of(c).set_file_name(path);
  draw([&] { c.imgui_draw_media_info("m"); }, 300);
  const std::string& line = c.media_info_name_line;
  EXPECT_EQ(line.rfind("Name: /shows/", 0), 0u) << line;
  EXPECT_NE(line.find("..."), std::string::npos) << line;
  EXPECT_NE(line.find("the_end.mov"), std::string::npos) << line;
  EXPECT_LT(line.size(), path.size());
  media_of(c).set_file_name("/shows/short.mov");
  draw([&] { c.imgui_draw_media_info("m"); }, 300);
  EXPECT_EQ(c.media_info_name_line.find("..."), std::string::npos) << "fits: whole";
}

TEST_F(clip_panels, the_audio_tab_hands_an_io_change_of_the_routing_to_the_media) {
  ktv_clip& c = clip(3, 2);
  const int handed = media_of(c).mappings;
  c.get_output_channel_widget(2)->set_value_from_io({0, 0, IO_VALUE_SET, IO_SOURCE_OSC});
  EXPECT_EQ(media_of(c).mappings, handed) << "not at once";
  draw([&] { c.imgui_draw_tabs("a"); });  // the Media tab is the open one
  draw([&] { c.imgui_draw_audio_tab("a"); });
  EXPECT_EQ(media_of(c).last_mapping, (routing{0, 1, 0}));
  const int after = media_of(c).mappings;
  draw([&] { c.imgui_draw_audio_tab("a"); });
  EXPECT_EQ(media_of(c).mappings, after) << "nothing new: nothing handed";

  ktv_clip& silent = clip(3, 0);
  draw([&] { silent.imgui_draw_audio_tab("s"); });
  EXPECT_TRUE(silent.audio_channels.inputs.empty());
  EXPECT_EQ(silent.audio_channels.get_routing(), (routing{-1, -1, -1}));
}

TEST_F(clip_panels, copy_to_key_out_sets_the_key_and_jumps_just_before_it) {
  ktv_clip& c = clip(2, 2);  // 100 frames of 40 ms: 4 s
  ktv_clip& minute = clip(2, -1);
  auto long_media = std::make_unique<sounding_media>(2);
  long_media->open_media(16, 16, 1500, 40, false);  // 60 s
  minute.set_media(long_media.get());
  medias_.push_back(std::move(long_media));
  struct row {
    const char* what;
    ktv_clip* clip;
    double at;           // play position, a fraction
    double position;     // afterwards
  };
  for (const row& r : std::vector<row>{{"60 s clip at 40 s: 35 s", &minute, 40.0 / 60, 35.0 / 60},
                                       {"4 s clip at 3 s: half its length before it", &c, 0.75, 0.25}}) {
    r.clip->set_position_value(r.at);
    r.clip->copy_position_to_key(true);
    EXPECT_NEAR(r.clip->get_keyout(), r.at, 1e-6) << r.what;
    EXPECT_NEAR(r.clip->get_position(), r.position, 1e-4) << r.what;
  }
  minute.set_position_value(0.25);
  minute.copy_position_to_key(false);
  EXPECT_NEAR(minute.get_keyin(), 0.25, 1e-6);
  // The row draws with and without a media.
  ktv_clip& empty = clip(2, -1);
  draw([&] {
    minute.imgui_draw_transport("t");
    empty.imgui_draw_transport("e");
  });
}

}  // namespace
