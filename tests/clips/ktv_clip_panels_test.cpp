// The clip's editing panels drawn in a window without renderer: the shader filter and where it is
// kept, the media information's shortened name, the Audio tab handing an IO change of the routing
// to the media, the panel controls, and the texts that follow the media kind.

#include "clips/clip_audio_test_support.h"
#include "core/ktv_configuration.h"
#include "support/ktv_imgui_headless.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <string>
#include <vector>

namespace {

using namespace clip_audio_test;

// A media of a chosen kind; pictures, PDF and SWF reload on request.
class kind_media : public sounding_media {
 public:
  explicit kind_media(t_media_type kind) : sounding_media(0), kind_(kind) {}
  t_media_type get_type() const override { return kind_; }
  bool is_flag_45() override {
    return kind_ == MEDIA_TYPE_PICTURE || kind_ == MEDIA_TYPE_PDF || kind_ == MEDIA_TYPE_SWF;
  }

 private:
  t_media_type kind_;
};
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
  ktv_clip& clip_of_kind(t_media_type kind, const std::string& path) {
    ktv_clip& c = clip(2, -1);
    auto m = std::make_unique<kind_media>(kind);
    m->set_file_name(path);
    c.set_media(m.get());
    medias_.push_back(std::move(m));
    return c;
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
  for (const filter_row& r : std::vector<filter_row>{
           {"", all}, {"BLUR", {"Blur", "motionblur_x", "ZoomBLUR"}}, {"wheel", {"ColourWheel"}}, {"none such", {}}}) {
    EXPECT_EQ(clip_filter_shader_names(all, r.filter), r.kept) << r.filter;
  }
  struct shorten_row {
    const char* text;
    size_t keep;
    const char* shown;
  };
  for (const shorten_row& r :
       std::vector<shorten_row>{{"abcdefghij", 3, "abc...hij"},
                                {"abcdef", 3, "abcdef"},
                                {"\xc3\xa4\xc3\xb6xyz\xc3\xbc\xc3\x9f", 2, "\xc3\xa4\xc3\xb6...\xc3\xbc\xc3\x9f"}}) {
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
  other.create_panel_widgets();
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

// The media information of a media that cannot show its source says why and where its file was
// looked for; a placeholder's stand-in size and length (1x1, one frame) are not shown as the file's.
TEST_F(clip_panels, a_missing_media_says_why_and_where_its_file_was_looked_for) {
  const auto info_of = [&](ktv_clip& c) {
    std::string text;
    draw([&] {
      ImGui::LogToBuffer();
      c.imgui_draw_media_info("i");
      text = GImGui->LogBuffer.c_str();
      ImGui::LogFinish();
    });
    return text;
  };
  const struct {
    t_media_type kind;
    const char* name;
    const char* reason;
    std::vector<std::string> shown, not_shown;
  } rows[] = {
      {MEDIA_TYPE_DUMMY,
       "/shows/../media/gone.mp4",
       "the file does not exist",
       {"Name: /shows/../media/gone.mp4", "Missing: the file does not exist", "Looked for: /media/gone.mp4"},
       {"Size", "Length", "fps"}},
      {MEDIA_TYPE_DUMMY,
       "Stage Cam",
       "the live device is not connected",
       {"Name: Stage Cam", "Missing: the live device is not connected"},
       {"Looked for", "Size", "Length"}},
      // A video whose file went after it was opened keeps what it knew of the file.
      {MEDIA_TYPE_FFMPEG,
       "/shows/went.mov",
       "the file does not exist",
       {"Missing: the file does not exist", "Looked for: /shows/went.mov", "Size: 16x16", "Length: 100/25.00fps"},
       {}},
      {MEDIA_TYPE_FFMPEG, "/shows/here.mov", "", {"Name: /shows/here.mov", "Size: 16x16"}, {"Missing", "Looked for"}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    ktv_clip& c = clip_of_kind(r.kind, r.name);
    if (r.kind == MEDIA_TYPE_DUMMY) c.get_media()->open_media_with_rate(1ull | (1ull << 32), 1, 1.0f / 60.0f, true);
    c.get_media()->set_unavailable_reason(r.reason);
    const std::string text = info_of(c);
    for (const std::string& line : r.shown) EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
    for (const std::string& part : r.not_shown)
      EXPECT_EQ(text.find(part), std::string::npos) << part << " in\n" << text;
  }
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
    double at;        // play position, a fraction
    double position;  // afterwards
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

TEST_F(clip_panels, the_help_text_title_and_rich_text_combo_follow_the_media_kind) {
  struct row {
    t_media_type kind;
    const char* help;
    const char* richtext;
    bool reload;  // the Media tab offers "Reload media"
  };
  for (const row& r : std::vector<row>{
           {MEDIA_TYPE_FFMPEG, "", "New Richtext", false},
           {MEDIA_TYPE_PICTURE, "", "New Richtext", true},
           {MEDIA_TYPE_SWF, "Flash media. Doubleclick media to open interaction window", "New Richtext", true},
           {MEDIA_TYPE_LIVE, "Live capture media. Doubleclick media to open settings", "New Richtext", false},
           {MEDIA_TYPE_TEXT, "Text media. Doubleclick media to change text", "New Richtext", false},
           {MEDIA_TYPE_RICHTEXT, "Rich Text", "Edit Richtext", false}}) {
    ktv_clip& c = clip_of_kind(r.kind, "/shows/media/intro.kind");
    c.create_panel_widgets();
    c.update_media_combos();
    EXPECT_EQ(c.get_name(), "Clip: '+' creates a Layer");
    EXPECT_EQ(c.help_text, r.help) << r.kind;
    EXPECT_EQ(c.title_button.get_text(), "intro.kind") << "the display name";
    EXPECT_EQ(c.richtext_combo->get_text(), r.richtext) << r.kind;
    // "Reload media" is the tab's last item when it is there.
    ImGuiID last = 0, reload = 0;
    draw([&] {
      c.imgui_draw_media_tab("m");
      last = ImGui::GetItemID();
      reload = ImGui::GetID("Reload media##reloadm");
    });
    EXPECT_EQ(last == reload, r.reload) << r.kind;
  }
  ktv_clip& rich = clip_of_kind(MEDIA_TYPE_RICHTEXT, "/shows/a.rtf");
  rich.create_panel_widgets();
  rich.set_media(nullptr);
  EXPECT_EQ(rich.richtext_combo->get_text(), "New Richtext") << "the rich text went";
  rich.set_position_text(0.25f);
  EXPECT_EQ(rich.title_button.get_text(), "0.250");
  rich.set_frame_text(42);
  EXPECT_EQ(rich.title_button.get_text(), "0042");
}

TEST_F(clip_panels, the_panel_controls_come_once_and_report_under_their_indices) {
  ktv_clip& c = clip(3, 2);
  EXPECT_FALSE(c.has_panel_widgets());
  EXPECT_TRUE(c.effect_slot_combos.empty());
  c.on_child_event(
      {static_cast<float>(CLIP_CHILD_PANEL), 0, 0, t_widget_event_kind::POINTER_MOVE});  // the panel asks for them
  ASSERT_TRUE(c.has_panel_widgets());
  ktv_combo* first = c.effect_slot_combos.at(0).raw();
  c.create_panel_widgets();
  EXPECT_EQ(c.effect_slot_combos.at(0).raw(), first) << "made once";
  ASSERT_EQ(c.effect_slot_combos.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(c.effect_slot_combos[i]->parent_index, 10 + i);
    EXPECT_EQ(c.effect_slot_buttons[i]->parent_index, 10 + i);
    EXPECT_EQ(c.effect_slot_buttons[i]->get_text(), std::to_string(i + 1));
  }
  EXPECT_EQ(c.live_media_combo->parent_index, 24);
  EXPECT_EQ(c.text_media_combo->parent_index, 25);
  EXPECT_EQ(c.richtext_combo->parent_index, 26);
  EXPECT_EQ(c.open_button->get_text(), "Open ...");
  EXPECT_EQ(c.reload_button->get_text(), "Reload media");
  // "Index Channel" runs over the audio outputs; a change hands the routing to the media again.
  ktv_intcontrol& index = *c.index_channel;
  EXPECT_EQ(index.parent_index, CLIP_CHILD_INDEX_CHANNEL);
  const int handed = media_of(c).mappings;
  index.set_value(3);
  EXPECT_EQ(index.get_value(), 3);
  EXPECT_EQ(media_of(c).mappings, handed + 1);
  index.set_value(9);
  EXPECT_EQ(index.get_value(), 3) << "three outputs";
}

TEST_F(clip_panels, a_media_combo_choice_the_cache_cannot_open_empties_the_clip_except_from_the_text_combo) {
  // Without a media cache nothing opens: the live and rich text combos empty the clip, the text
  // combo keeps its media.
  struct row {
    int child;
    bool keeps_media;
  };
  for (const row& r : std::vector<row>{
           {CLIP_CHILD_LIVE_COMBO, false}, {CLIP_CHILD_TEXT_COMBO, true}, {CLIP_CHILD_RICHTEXT_COMBO, false}}) {
    ktv_clip& c = clip_of_kind(MEDIA_TYPE_FFMPEG, "/shows/v.mov");
    c.create_panel_widgets();
    c.on_child_event({static_cast<float>(r.child), 0, 0, t_widget_event_kind::COMBO_SELECTED});
    EXPECT_EQ(c.get_media() != nullptr, r.keeps_media) << r.child;
  }
}

}  // namespace
