// The clip's controls and its element: slider reactions, pause and play, the effect bank and slot
// tokens, the media library without a media server, copying another clip's settings and the "Clip"
// element read back.

#include "clips/ktv_clip.h"
#include "compositing/compositing_test_support.h"
#include "clip_test_support.h"
#include "controls/control_test_support.h"
#include "core/ktv_frame_clock.h"
#include "media/ktv_cached_media.h"
#include "protocols/ktv_citp_mediaserver.h"
#include "support/ktv_log_capture.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <memory>
#include <regex>
#include <string>

namespace {

// Stands in for a video of a chosen length: 16x16, with the given frame count and frame time. It
// decodes nothing and leaves the texture argument untouched, so these tests depend on length and
// timing alone.
class frames_media : public ktv_cached_media {
 public:
  frames_media(uint32_t frames, float frame_ms) { open_media(16, 16, frames, frame_ms, false); }
  t_media_type get_type() const override { return MEDIA_TYPE_FFMPEG; }
  bool openVerifyInit(const std::string&) override { return true; }
  void loadFrameIntoTexture(unsigned int&, user_ptr, uint32_t) override {}
};

class clip_controls : public ktv::test::clip_control_test {
 protected:
  void SetUp() override {
    clip_control_test::SetUp();
    // Every test starts at show time 1000 ms, set after the base fixture's own setup.
    frame_clock_set(1000);
  }
  // Saves the clip below a throwaway parent and prints it, so two clips can be compared as plain
  // text. The ids are blanked because they would differ even between clips with equal settings.
  static std::string element_text(ktv_clip& clip) {
    TiXmlElement holder("holder");
    clip.save_xml(&holder);
    TiXmlPrinter printer;
    holder.Accept(&printer);
    // Registry ids differ between clips.
    return std::regex_replace(std::string(printer.CStr()), std::regex("id=\"[0-9]+\""), "id=\"\"");
  }
};

TEST_F(clip_controls, key_and_position_sliders_move_the_play_position) {
  struct row {
    const char* name;
    uint32_t frames;  // at 40 ms a frame
    float keyin, keyout;
    int child;
    float position_value;  // for the Position slider
    // The key out rows land a little before the key. 1500 frames of 40 ms are 60 s, and 5 s before
    // 0.8 is 0.8 - 5/60, about 0.717. 150 frames are 6 s, where 5 s would be nearly the whole
    // clip, so half the length (3 s) is taken and 0.8 - 0.5 leaves 0.3.
    double expected;
  };
  const row rows[] = {
      {"key in moves the position", 1500, 0.25f, 1, CLIP_CHILD_KEYIN, 0, 0.25},
      {"key out on 60 s: 5 s before it", 1500, 0, 0.8f, CLIP_CHILD_KEYOUT, 0, 0.8 - 5.0 / 60},
      {"key out on 6 s: half the length before it", 150, 0, 0.8f, CLIP_CHILD_KEYOUT, 0, 0.8 - 3.0 / 6},
      {"position above key out plays from key out", 1500, 0.1f, 0.9f, CLIP_CHILD_POSITION, 0.95f, 0.9},
      {"position below key in plays from key in", 1500, 0.1f, 0.9f, CLIP_CHILD_POSITION, 0.05f, 0.1},
      {"position inside the keys is taken", 1500, 0.1f, 0.9f, CLIP_CHILD_POSITION, 0.5f, 0.5},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    frames_media media(r.frames, 40);
    ktv_clip clip;
    clip.set_media(&media, true);
    clip.set_keyin(r.keyin);
    clip.set_keyout(r.keyout);
    // Only the Position rows put a value on the slider. In the key rows the new position has to
    // come from the key named by the child index.
    if (r.child == CLIP_CHILD_POSITION) clip.position_slider.setValue(r.position_value);
    clip.on_slider_changed(r.child);
    EXPECT_NEAR(clip.get_position(), r.expected, 1e-4);
    // Detached while media and clip, both locals of this row, are still alive.
    clip.set_media(nullptr);
  }
}

TEST_F(clip_controls, pause_remembers_the_mode_and_speed_zero_shows_paused) {
  frames_media media(100, 40);
  ktv_clip clip;
  clip.set_media(&media, true);
  clip.set_playmode_name("bounce");
  clip.press_pause();
  clip.press_pause();  // the second pause sees "stop" and keeps "bounce"
  EXPECT_EQ(clip.get_playmode_name(), "stop");
  EXPECT_FALSE(clip.play_button.toggled);
  // Play has to bring back the mode that the first pause remembered. Had the second pause stored
  // the current mode, "stop" would come back here.
  clip.press_play();
  EXPECT_EQ(clip.get_playmode_name(), "bounce");
  EXPECT_TRUE(clip.play_button.toggled);

  // The event carries 0 in both rounds, so the button has to follow the speed the clip holds: 0
  // shows paused, 0.5 shows playing.
  for (auto [speed, playing] : {std::pair{0.0f, false}, std::pair{0.5f, true}}) {
    clip.set_speed(speed);
    clip.on_io_receiver_event(CLIP_CHILD_SPEED, {CLIP_CHILD_SPEED, 0, 0, t_widget_event_kind::VALUE_CHANGED});
    EXPECT_EQ(clip.play_button.toggled, playing) << speed;
  }
  clip.set_media(nullptr);
}

TEST_F(clip_controls, effect_bank_selects_slots_before_and_after_the_combos_exist) {
  for (bool with_combos : {false, true}) {
    SCOPED_TRACE(with_combos ? "with combos" : "before the panel controls");
    ktv_clip clip;
    std::vector<std::unique_ptr<ktv_combo>> combos;
    // The bank must work in both states: with no slot combos yet, and with one combo per slot.
    if (with_combos) {
      for (int i = 0; i < ktv_clip::kEffectSlotCount; ++i) {
        combos.push_back(std::make_unique<ktv_combo>());
        clip.effect_slot_combos.emplace_back(combos.back().get());
      }
    }
    struct row {
      float value;
      int selected;
      size_t effects;  // entries left in the effect list
    };
    // The bank counts from 1. Value 2 selects index 1; 9 is beyond the four slots and ends at the
    // last index, 3; -4 ends at index 0 and also replaces the effect list with a single
    // "0-No-Effect". The first two rows leave the three effects alone.
    const row rows[] = {{2, 1, 3}, {9, 3, 3}, {-4, 0, 1}};
    for (const row& r : rows) {
      // Refilled for each row, so that the size checked below comes from this row's event alone.
      clip.effect_list = {"a", "b", "c"};
      clip.on_io_receiver_event(CLIP_CHILD_EFFECTBANK,
                                {CLIP_CHILD_EFFECTBANK, r.value, 0, t_widget_event_kind::VALUE_CHANGED});
      EXPECT_EQ(clip.selected_effect_slot, r.selected) << r.value;
      EXPECT_EQ(clip.effect_list.size(), r.effects) << r.value;
    }
    EXPECT_EQ(clip.effect_list, std::vector<std::string>{"0-No-Effect"});
    // The clip's entries refer to combos owned by the local vector. That vector is declared after
    // the clip and so destroyed before it, hence the entries are dropped first.
    clip.effect_slot_combos.clear();
  }
}

TEST_F(clip_controls, slot_tokens_name_slots_of_the_effect_list) {
  ktv_clip clip;
  clip.effect_list = {"a", "b", "c"};
  clip.set_selected_effect_slot(2);
  // Number tokens count from 1, so "2" is index 1, and "active" in either case is the selected
  // index 2. A token is valid only within the effect list: "4" gives -33 because the list has
  // three entries, although the panel has four slots. Zero, negative, empty and non-numeric tokens
  // give -33 too.
  const std::pair<const char*, int> rows[] = {{"2", 1},   {"3", 2},   {"active", 2}, {"ACTIVE", 2}, {"4", -33},
                                              {"0", -33}, {"x", -33}, {"", -33},     {"-1", -33},   {"5", -33}};
  for (auto [token, slot] : rows) EXPECT_EQ(clip.find_effect_slot_index(token), slot) << token;
  // Addressing a slot makes the panel's controls: the token names slot 2's combo.
  const ktv_wptr<ktv_widget> second = clip.find_effect_slot("2");
  ASSERT_EQ(clip.effect_slot_combos.size(), 4u);
  EXPECT_EQ(second.raw(), clip.effect_slot_combos[1].raw());
}

TEST_F(clip_controls, library_selection_without_a_media_server_keeps_the_media) {
  frames_media media(100, 40);
  ktv_clip clip;
  clip.set_media(&media, true);
  ktv::test::log_capture log;
  // Folder 2 and file 7 are placed in the inputs as if they had arrived over IO; the event then
  // reports the change of the file input.
  clip.folder_input.last_io_value.raw_value = 2;
  clip.file_input.last_io_value.raw_value = 7;
  clip.on_io_receiver_event(CLIP_CHILD_FILE, {CLIP_CHILD_FILE, 7, 0, t_widget_event_kind::VALUE_CHANGED});
  EXPECT_TRUE(log.contains("IO009:No CITP Media Server open"));
  EXPECT_EQ(clip.get_media(), &media);

  // An open media server without that element empties the clip.
  citp_mediaserver_set([](int, int) { return std::string(); });
  // Both start nonzero, so the zero sum checked below shows that folder and file were both reset.
  clip.library_folder = clip.library_file = 5;
  clip.select_library_media();
  EXPECT_EQ(clip.get_media(), nullptr);
  EXPECT_EQ(clip.library_folder + clip.library_file, 0);
  // The server is set outside the clip and would outlive this test, so it is taken away again.
  citp_mediaserver_set({});
}

TEST_F(clip_controls, copying_follows_the_source_play_state) {
  struct row {
    const char* name;
    const char* source_mode;
    float source_speed;
    double source_stored_speed;
    const char* mode;
    double speed;
  };
  const row rows[] = {
      {"a source in stop keeps the copy's own", "stop", 2, 2, "bounce", -1},
      {"a finished oneshot gives the speed before it stopped", "oneshot", 0, 3, "oneshot", 3},
      {"otherwise speed and mode are copied", "jitter", 2, 1, "jitter", 2},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    ktv_clip source, copy;
    source.set_playmode_name(r.source_mode);
    source.set_speed(r.source_speed);
    TiXmlElement stored("holder");
    // The stored speed is set by loading, so the source saves itself at that speed and reads the
    // element back. The live speed and the keys follow afterwards, because the load would
    // overwrite them. In the oneshot row this ends with live speed 0 and stored speed 3, and the
    // copy must get 3.
    source.set_speed(static_cast<float>(r.source_stored_speed));
    source.save_xml(&stored);
    source.load_xml(stored.FirstChildElement("Clip"), 0);  // the stored speed is the loaded one
    source.set_speed(r.source_speed);
    source.set_keyin(0.2f);
    source.set_keyout(0.7f);
    source.audiofade_slider->set_scaled_value(1.5, false);
    source.effect_list = {"a", "b"};
    // The copy gets a mode and speed that no source row uses, so a kept value can be told from a
    // copied one.
    copy.set_playmode_name("bounce");
    copy.set_speed(-1);
    copy.copy_settings_from(source, true);
    EXPECT_EQ(copy.get_playmode_name(), r.mode);
    EXPECT_NEAR(copy.get_speed(), r.speed, 1e-5);
    EXPECT_FLOAT_EQ(copy.get_keyin(), 0.2f);
    EXPECT_FLOAT_EQ(copy.get_keyout(), 0.7f);
    EXPECT_NEAR(copy.audiofade_slider->get_scaled_value(), 1.5, 1e-5);
    EXPECT_EQ(copy.effect_list, source.effect_list);
    // The stored speed is taken over in every row, even from a source in stop, where the copy's
    // own speed stays -1.
    EXPECT_NEAR(copy.get_stored_speed(), r.source_stored_speed, 1e-5);
  }
}

TEST_F(clip_controls, clip_element_reads_back_what_it_wrote) {
  ktv_clip clip;  // no media cache here: the element has no "movie"
  clip.set_keyin(0.2f);
  clip.set_keyout(0.6f);
  clip.set_speed(2);
  clip.set_playmode_name("bounce");
  clip.position_slider.setValue(0.5f);  // saved in the middle of its range
  clip.audiofade_slider->set_scaled_value(1.25, false);
  clip.cascading_choice.setValue(0);
  clip.pivot_scale = 2;
  clip.pivot_x = -0.5;
  clip.bbox = {-5, -5, 5, 5};  // where a loaded clip's rectangle is put
  // Neither entry is a usable effect, yet both have to survive the round trip by name: a leading
  // "0-No-Effect" holds its place, and an unknown name is not dropped.
  clip.effect_list = {"0-No-Effect", "missing effect"};
  const std::string first = element_text(clip);
  EXPECT_EQ(first.find("movie="), std::string::npos);

  TiXmlDocument document;
  document.Parse(first.c_str());
  const TiXmlElement* element = document.RootElement()->FirstChildElement("Clip");
  ASSERT_NE(element, nullptr);
  // The items in the order they are written.
  std::vector<std::string> children;
  for (const TiXmlElement* c = element->FirstChildElement(); c; c = c->NextSiblingElement())
    children.push_back(c->Value());
  EXPECT_EQ(children, (std::vector<std::string>{"slider_begin", "slider_end", "slider_pos", "slider_speed",
                                                "slider_mode", "fxbatch", "InnerWidget"}));

  ktv_clip loaded;
  loaded.load_xml(element, 0);
  EXPECT_FLOAT_EQ(loaded.get_keyin(), 0.2f);
  EXPECT_FLOAT_EQ(loaded.get_keyout(), 0.6f);
  EXPECT_NEAR(loaded.get_speed(), 2, 1e-5);
  EXPECT_NEAR(loaded.get_stored_speed(), 2, 1e-5);
  EXPECT_EQ(loaded.get_playmode_name(), "bounce");
  EXPECT_EQ(loaded.effect_list, clip.effect_list);
  EXPECT_DOUBLE_EQ(loaded.pivot_scale, 2);
  EXPECT_DOUBLE_EQ(loaded.get_position(), 0.2f) << "a loaded clip starts at its key in";
  // Writing the loaded clip again must give the same text, which also covers the settings without
  // a check of their own above, such as the audio fade, the cascading choice and pivot_x. The
  // position slider was saved at 0.5, while the loaded clip stands at 0.2.
  EXPECT_EQ(element_text(loaded), first);
}

TEST_F(clip_controls, an_effect_chain_is_read_up_to_its_bound) {
  std::string text = "<Clip><fxbatch>";
  for (int i = 0; i < 300; ++i) text += "<fx name=\"fx" + std::to_string(i) + "\"/>";
  text += "</fxbatch></Clip>";
  TiXmlDocument document;
  document.Parse(text.c_str());
  // The capture has to exist before the load, since that is when the message is logged.
  ktv::test::log_capture log;
  ktv_clip clip;
  clip.load_xml(document.RootElement(), 0);
  // Of the 300 entries fx0 to fx299 the first 256 are kept in order, so the last one is fx255 and
  // 44 are dropped. The assert stops the test before back() could be called on an empty list.
  ASSERT_EQ(clip.effect_list.size(), 256u);
  EXPECT_EQ(clip.effect_list.back(), "fx255");
  EXPECT_TRUE(log.contains("only the first 256 effects"));
}

}  // namespace
