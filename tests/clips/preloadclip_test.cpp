// Preload clips on a real track manager with small generated clips: the trigger controls by button
// and IO value, the end of a "Once" copy, fixture placement, occupied layers, the fade-in rule, the
// free-layer test on the placement's own track, OSC "play"/"stop", drops, and the settings that go
// into the preload file and the canvas's copy and paste.

#include "compositing/ktv_preloadclip.h"
#include "compositing/ktv_track.h"
#include "compositing/trackmanager_test_support.h"
#include "clips/preload_track_fixture.h"
#include "core/ktv_configuration.h"
#include "core/ktv_frame_clock.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using ktv::test::osc_command;
using ktv::test::sized_media;

// A media of 10 frames of 100 ms (one pass from key in to key out takes a second).
class second_media : public sized_media {
 public:
  second_media() : sized_media(8, 8) { open_media(8, 8, 10, 100, false); }
  std::string get_display_name() override { return "second.png"; }
};

class preloadclip_test : public ktv::test::preload_track_fixture {
 protected:
  ktv_preloadclip& preload(unsigned index = 0, bool with_media = true) {
    return make_preload(index, with_media ? &media_ : nullptr);
  }
  // How many layers each track shows.
  std::vector<int> shown() {
    std::vector<int> out;
    for (int t = 0; t < manager_->get_track_count(); ++t) {
      int n = 0;
      for (const ktv_wptr<ktv_layer>& l : track(t).layer_slots) n += l ? 1 : 0;
      out.push_back(n);
    }
    return out;
  }
  void send(ktv_widget& button, float value) { button.setValue(value); }

  second_media media_;
};

TEST_F(preloadclip_test, placement_lists_and_registry_names) {
  ktv_preloadclip& p = preload(2);
  EXPECT_EQ(ktv_preloadclip::track_list().size(), 3u);  // "Active Track", two tracks
  EXPECT_EQ(ktv_preloadclip::layer_list().size(), 5u);  // "First Free", four layers
  EXPECT_EQ(p.trigger_button.get_registry_name(), "/ktv/preload/3/Trigger");
  EXPECT_EQ(p.get_layer().raw(), p.get_layer_template().raw());
  EXPECT_TRUE(p.find_child("Flipflop"));
}

// One row: the control, the IO values (or mouse releases, as -1) it gets, whether the preload
// plays first, and the layers made and whether the preload plays afterwards.
struct trigger_case {
  const char* name;
  const char* control;
  std::vector<float> values;
  bool playing_first;
  int layers;
  bool playing;
};

TEST_F(preloadclip_test, trigger_controls_by_button_and_io_value) {
  const trigger_case cases[] = {
      {"Add: 1 alone adds nothing", "Add", {1}, false, 0, false},
      {"Add: the 0 after it adds one", "Add", {1, 0}, false, 1, false},
      {"Add: three releases, three layers", "Add", {-1, -1, -1}, false, 3, false},
      {"Add while playing keeps the current layer", "Add", {0}, true, 2, true},
      {"Trigger: 1 starts", "Trigger", {1}, false, 1, true},
      {"Trigger: 1 then 0 stops", "Trigger", {1, 0}, false, 0, false},
      {"Trigger: 1 twice starts once", "Trigger", {1, 1}, false, 1, true},
      {"Trigger pressed while playing does nothing", "Trigger", {1}, true, 1, true},
      {"Flipflop: 1 does nothing", "Flipflop", {1}, false, 0, false},
      {"Flipflop: each 0 toggles", "Flipflop", {0, 0, 0}, false, 1, true},
      {"Flipflop stops a playing preload", "Flipflop", {0}, true, 0, false},
      {"Once at rest starts", "Once", {0}, false, 1, true},
      {"Once while playing does nothing", "Once", {0}, true, 1, true},
  };
  for (const trigger_case& c : cases) {
    make(2);
    ktv_preloadclip& p = preload();
    if (c.playing_first) ASSERT_TRUE(p.press_trigger()) << c.name;
    ktv_widget& control = *p.find_child(c.control).raw();
    for (float v : c.values) {
      if (v < 0) {
        p.on_child_event({static_cast<float>(control.parent_index), 0, 0, t_widget_event_kind::POINTER_RELEASE});
      } else {
        send(control, v);
      }
    }
    EXPECT_EQ(shown()[0], c.layers) << c.name;
    EXPECT_EQ(p.is_playing(), c.playing) << c.name;
    if (p.is_playing()) EXPECT_EQ(p.get_layer()->get_preload().raw(), &p) << c.name;
  }
}

// Each kind from the widget that really sends it: a button's pointer press and release and its IO
// values, and the choice of a layer's combo by IO or by a row's press and release. A receiver acts
// on what the sender means (a press, a click, a selection) and on nothing else it says.
TEST_F(preloadclip_test, receivers_act_on_what_their_senders_mean) {
  const auto pointer = [](ktv_widget& w, int32_t code) { w.on_mouse({0, 0, code, 0}); };
  struct row {
    const char* name;
    std::function<void(ktv_preloadclip&)> act;
    int layers;
    bool playing;
  };
  const row rows[] = {
      {"Add: a press adds nothing", [&](ktv_preloadclip& p) { pointer(p.add_button, POINTER_PRESS); }, 0, false},
      {"Add: a release clicks", [&](ktv_preloadclip& p) { pointer(p.add_button, POINTER_RELEASE); }, 1, false},
      {"Add: 1 from IO presses, adds nothing", [&](ktv_preloadclip& p) { p.add_button.setValue(1); }, 0, false},
      {"Add: 0 from IO clicks", [&](ktv_preloadclip& p) { p.add_button.setValue(0); }, 1, false},
      {"Trigger: a press starts", [&](ktv_preloadclip& p) { pointer(p.trigger_button, POINTER_PRESS); }, 1, true},
      {"Trigger: the release stops",
       [&](ktv_preloadclip& p) {
         pointer(p.trigger_button, POINTER_PRESS);
         pointer(p.trigger_button, POINTER_RELEASE);
       },
       0, false},
      {"Trigger: a double click neither starts nor stops",
       [&](ktv_preloadclip& p) { pointer(p.trigger_button, POINTER_DOUBLE_CLICK); }, 0, false},
      {"Flipflop: a press does nothing", [&](ktv_preloadclip& p) { pointer(p.flipflop_button, POINTER_PRESS); }, 0,
       false},
      {"Flipflop: a release starts", [&](ktv_preloadclip& p) { pointer(p.flipflop_button, POINTER_RELEASE); }, 1, true},
      {"Once: a press does nothing", [&](ktv_preloadclip& p) { pointer(p.once_button, POINTER_PRESS); }, 0, false},
      {"Once: a release starts", [&](ktv_preloadclip& p) { pointer(p.once_button, POINTER_RELEASE); }, 1, true},
  };
  for (const row& r : rows) {
    make(2);
    ktv_preloadclip& p = preload();
    r.act(p);
    EXPECT_EQ(shown()[0], r.layers) << r.name;
    EXPECT_EQ(p.is_playing(), r.playing) << r.name;
  }

  // The layer's mode combo: the layer rebuilds its track's blending for a selection only.
  struct combo_row {
    const char* name;
    std::function<void(ktv_combo&)> act;
    bool rebuilds;
  };
  const combo_row combo_rows[] = {
      {"chosen by IO",
       [](ktv_combo& c) {
         c.set_value_from_io({0.5f, 1, IO_VALUE_SET, IO_SOURCE_OSC});
       },
       true},
      {"a row pressed", [&](ktv_combo& c) { pointer(*c.row(1), POINTER_PRESS); }, false},
      {"a row released", [&](ktv_combo& c) { pointer(*c.row(1), POINTER_RELEASE); }, true},
      {"a row double clicked", [&](ktv_combo& c) { pointer(*c.row(1), POINTER_DOUBLE_CLICK); }, false},
  };
  for (const combo_row& r : combo_rows) {
    make(2);
    ktv_preloadclip& p = preload();
    p.add_button.setValue(0);
    const ktv_wptr<ktv_layer> layer = track(0).layer_slots.at(0);
    ASSERT_TRUE(layer && layer->get_clip()) << r.name;
    ktv_combo& combo = layer->mode_combo;
    ASSERT_TRUE(combo.elements && combo.elements->size() > 2) << r.name;
    combo.set_visible_rows(3);
    ASSERT_NE(combo.row(1), nullptr) << r.name;
    track(0).blend_rebuild = false;
    r.act(combo);
    EXPECT_EQ(track(0).blend_rebuild, r.rebuilds) << r.name;
  }
}

TEST_F(preloadclip_test, once_ends_when_the_copy_reaches_its_key_out) {
  ktv_preloadclip& p = preload();
  p.set_keyin(0.5f);  // half the media: 500 ms from key in to key out
  p.once_button.setValue(0);
  ASSERT_TRUE(p.is_playing());
  ktv_clip& copy = *p.get_current_layer()->get_clip().raw();
  EXPECT_NE(&copy, &p);
  EXPECT_FLOAT_EQ(copy.get_position(), 0.5f);
  double now = 1000;
  for (int i = 0; i < 4 && p.is_playing(); ++i) {
    frame_clock_set(now += 100);
    copy.update_position();
    copy.update_time_info();
    copy.update();
  }
  EXPECT_TRUE(p.is_playing()) << "stopped before one pass";
  for (int i = 0; i < 4 && p.is_playing(); ++i) {
    frame_clock_set(now += 100);
    copy.update_position();
    copy.update_time_info();
    copy.update();
  }
  EXPECT_FALSE(p.is_playing());
  EXPECT_EQ(shown()[0], 0);
}

// A cue triggers the preload while its "Once" copy plays (the trigger's layer becomes the current
// one): the copy's end removes the copy's own layer, and the cue's layer plays on.
TEST_F(preloadclip_test, the_end_of_a_once_copy_removes_its_own_layer_after_a_trigger_took_over) {
  ktv_preloadclip& p = preload();
  p.once_button.setValue(0);
  const ktv_wptr<ktv_layer> once = p.get_current_layer();
  ASSERT_TRUE(once);
  ktv_clip& copy = *once->get_clip().raw();
  const ktv_wptr<ktv_layer> cue = p.trigger(0, 0);
  ASSERT_TRUE(cue);
  ASSERT_EQ(shown()[0], 2);
  double now = 1000;
  for (int i = 0; i < 12 && once; ++i) {
    frame_clock_set(now += 100);
    copy.update_position();
    copy.update();
    while (track(0).deletion_queue_size() > 0) track(0).flush_deleted_layers();
  }
  EXPECT_FALSE(once) << "the copy's layer is gone after one pass";
  EXPECT_TRUE(cue) << "the cue's layer plays on";
  EXPECT_EQ(p.get_current_layer().raw(), cue.raw());
  EXPECT_EQ(shown()[0], 1);
}

TEST_F(preloadclip_test, placement_and_layers_on_stage) {
  // A named layer that is occupied is replaced; a full target track places nothing although the
  // active track has room; layer 1 shows at once, higher layers fade in.
  ktv_preloadclip& p = preload();
  p.set_track_position(2);
  p.set_layer_position(2);
  const ktv_wptr<ktv_layer> first = p.trigger(0, 0);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->get_track().raw(), &track(1));
  EXPECT_EQ(track(1).find_layer(first), 1);
  EXPECT_FLOAT_EQ(first->get_opacity(), 0) << "layer 2 fades in";
  const ktv_wptr<ktv_layer> second = p.trigger(0, 0);
  ASSERT_TRUE(second);
  EXPECT_EQ(track(1).find_layer(second), 1);
  EXPECT_EQ(shown(), (std::vector<int>{0, 1}));

  const ktv_wptr<ktv_layer> bottom = p.trigger(2, 1);
  ASSERT_TRUE(bottom);
  EXPECT_FLOAT_EQ(bottom->get_opacity(), 1) << "layer 1 shows at once";

  p.set_layer_position(0);
  for (int i = 0; i < 4; ++i) p.trigger(2, 0);
  EXPECT_EQ(shown()[1], 4);
  manager_->select_track(0);
  EXPECT_FALSE(p.trigger(2, 0)) << "the named track is full";
  EXPECT_FALSE(p.is_playing());
  EXPECT_EQ(shown(), (std::vector<int>{0, 4}));
  EXPECT_TRUE(p.trigger(1, 0)) << "the active track has room";
  for (int i = 0; i < 3; ++i) p.trigger(1, 0);
  EXPECT_EQ(shown(), (std::vector<int>{4, 4}));
  track(1).remove_layer_at(3);
  manager_->select_track(0);
  EXPECT_TRUE(p.trigger(2, 0)) << "the active track is full, the named one has room";
  EXPECT_EQ(shown(), (std::vector<int>{4, 4}));

  ktv_preloadclip& empty = preload(1, false);
  EXPECT_FALSE(empty.trigger(1, 0)) << "no media, nothing placed";
}

TEST_F(preloadclip_test, io_placement_numbers) {
  ktv_preloadclip& p = preload();
  const std::pair<float, int> rows[] = {{3, 3}, {0, 0}, {99, 0}, {2.7f, 2}};
  for (const auto& [raw, entry] : rows) {
    p.layernumber_input.last_io_value.raw_value = raw;
    p.on_child_event({static_cast<float>(PRELOAD_CHILD_LAYERNUMBER), raw, 0, t_widget_event_kind::VALUE_CHANGED});
    EXPECT_EQ(p.get_layer_position(), entry) << raw;
  }
}

TEST_F(preloadclip_test, fixture_mode_places_by_index_and_starts_by_intensity) {
  config()->set_bool("/io/", "translate_active_to_fixture_mode", true);
  ktv_preloadclip& p = preload(5);  // four layers per track: track 2, layer 2
  EXPECT_EQ(p.get_track_position(), 2);
  EXPECT_EQ(p.get_layer_position(), 2);
  p.tracknumber_input.last_io_value.raw_value = 1;
  p.on_child_event({static_cast<float>(PRELOAD_CHILD_TRACKNUMBER), 1, 0, t_widget_event_kind::VALUE_CHANGED});
  EXPECT_EQ(p.get_track_position(), 2) << "the index rule wins";

  p.get_layer_template()->opacity_slider.setValue(0.5f);
  ASSERT_TRUE(p.is_playing());
  const ktv_wptr<ktv_layer> layer = p.get_current_layer();
  EXPECT_EQ(track(1).find_layer(layer), 1);
  EXPECT_FLOAT_EQ(layer->get_opacity(), 0.5f) << "no fade in fixture mode";
  layer->opacity_slider.setValue(0);  // the placed layer's intensity stops it too
  EXPECT_FALSE(p.is_playing());
  EXPECT_FLOAT_EQ(p.get_layer_opacity(), 0);

  p.set_layer_opacity(0.8f);
  EXPECT_FALSE(p.is_playing()) << "set_layer_opacity raises no trigger";
  p.clear();
  EXPECT_FLOAT_EQ(p.get_layer_opacity(), 0.8f) << "clearing keeps the intensity";
  EXPECT_EQ(p.get_layer_position(), 2);
  config()->set_bool("/io/", "translate_active_to_fixture_mode", false);
}

TEST_F(preloadclip_test, osc_play_and_stop_and_drops) {
  ktv_preloadclip& p = preload();
  EXPECT_TRUE(osc_command(p, "/ktv/preload/1", "stop"));
  EXPECT_TRUE(osc_command(p, "/ktv/preload/1", "play"));
  EXPECT_TRUE(osc_command(p, "/ktv/preload/1", "play"));
  EXPECT_EQ(shown()[0], 1);
  EXPECT_TRUE(osc_command(p, "/ktv/preload/1", "stop"));
  EXPECT_FALSE(p.is_playing());
  // A controller's id comes first and is passed over.
  EXPECT_TRUE(ktv::test::osc_command_with_id(p, "desk", "/ktv/preload/1", "play"));
  EXPECT_TRUE(p.is_playing());
  EXPECT_TRUE(ktv::test::osc_command_with_id(p, "desk", "/ktv/preload/1", "stop"));
  EXPECT_FALSE(p.is_playing());

  EXPECT_FALSE(p.drop_widget({}, 0));
  EXPECT_FALSE(p.drop_widget(ktv_wptr<ktv_widget>(&p), 0));
  ktv_layer target;
  EXPECT_TRUE(p.drop_widget(ktv_wptr<ktv_widget>(&target), 0));
  EXPECT_TRUE(p.is_playing()) << "a drop on a layer triggers by the preload's placement";
  EXPECT_EQ(shown()[0], 1);
  ktv_preloadclip& q = preload(1, false);
  EXPECT_TRUE(p.drop_widget(ktv_wptr<ktv_widget>(&q), 0));
  EXPECT_EQ(q.get_drop_source().raw(), &p);
  EXPECT_TRUE(q.apply_drop_choice(0, true));
  EXPECT_EQ(q.get_media(), &media_) << "Copy";
  EXPECT_FALSE(q.get_drop_source());
  EXPECT_THROW(q.apply_drop_choice(0, true), std::runtime_error);
}

TEST_F(preloadclip_test, drop_dialog_choices_and_bank_seams) {
  std::vector<std::string> calls;
  t_preload_bank_hooks hooks;
  hooks.find_free_place = [&] { calls.push_back("free"); };
  hooks.swap_preloads = [&](ktv_preloadclip& t, ktv_preloadclip& s, bool update) {
    calls.push_back("swap " + std::to_string(t.get_index()) + " " + std::to_string(s.get_index()) +
                    (update ? " update" : ""));
  };
  hooks.import_patch_clips = [&](const TiXmlElement& e, unsigned index) {
    calls.push_back("import " + std::to_string(index));
    return std::string(e.Value()) == "LumerantaPatch_V2_0";
  };
  preloadclip_set_bank_hooks(hooks);
  ktv_preloadclip& source = preload(0);
  ktv_preloadclip& target = preload(1, false);
  source.set_name(wxString("Intro"));
  source.drop_widget(ktv_wptr<ktv_widget>(&target), 0);
  EXPECT_TRUE(target.apply_drop_choice(2, true));
  source.drop_widget(ktv_wptr<ktv_widget>(&target), 0);
  EXPECT_TRUE(target.apply_drop_choice(1, false));  // Move
  wxString name;
  EXPECT_TRUE(target.get_name(name));
  EXPECT_EQ(name, "Intro");
  EXPECT_FALSE(source.get_media());
  EXPECT_FALSE(source.get_name(name)) << "the source of a move is empty";
  EXPECT_TRUE(target.import_patch(TiXmlElement("LumerantaPatch_V2_0")));
  EXPECT_FALSE(target.import_patch(TiXmlElement("Other")));
  EXPECT_EQ(calls, (std::vector<std::string>{"swap 1 0 update", "free", "import 1", "import 1"}));
  preloadclip_set_bank_hooks({});
}

// A media that must not be shared: each copy asked of it is a media of its own.
class unshared_media : public second_media {
 public:
  bool is_flag_28() override { return true; }
  ktv_cached_media* show_create_dialog() override {
    copies.push_back(std::make_unique<second_media>());
    return copies.back().get();
  }
  std::vector<std::unique_ptr<second_media>> copies;
};

TEST_F(preloadclip_test, a_media_that_must_not_be_shared_is_duplicated_for_copies_and_layers) {
  unshared_media own;
  ktv_preloadclip& source = preload(0, false);
  source.set_media(&own, true);
  ktv_preloadclip& dest = preload(1, false);
  source.copy_to(ktv_wptr<ktv_preloadclip>(&dest));
  ASSERT_EQ(own.copies.size(), 1u);
  EXPECT_EQ(dest.get_media(), own.copies[0].get());
  EXPECT_EQ(source.get_media(), &own);

  // Each placement on a layer shows a duplicate of its own; the preload keeps its media.
  const ktv_wptr<ktv_layer> first = source.trigger(0, 0);
  const ktv_wptr<ktv_layer> second = source.trigger(0, 0);
  ASSERT_TRUE(first && second);
  ASSERT_EQ(own.copies.size(), 3u);
  EXPECT_EQ(first->get_clip()->get_media(), own.copies[1].get());
  EXPECT_EQ(second->get_clip()->get_media(), own.copies[2].get());
  EXPECT_EQ(source.get_media(), &own);
  // A media that may be shared is shown as it is.
  ktv_preloadclip& plain = preload(2);
  const ktv_wptr<ktv_layer> shared = plain.trigger(0, 0);
  ASSERT_TRUE(shared);
  EXPECT_EQ(shared->get_clip()->get_media(), &media_);
  manager_.reset();
  for (int i = 0; i < 3; ++i) g_widgetregistry->delete_pending();
  preloads_.clear();
  g_widgetregistry->delete_pending();
}

TEST_F(preloadclip_test, copy_to_with_and_without_shift) {
  bool shift = false;
  set_widget_shift_source([&] { return shift; });
  for (bool held : {false, true}) {
    shift = false;
    ktv_preloadclip& source = preload(0);
    ktv_preloadclip& dest = preload(1, false);
    source.set_layer_position(3);
    source.get_layer_template()->scale_slider.setValue(0.4f);
    dest.set_layer_position(1);
    shift = held;
    source.copy_to(ktv_wptr<ktv_preloadclip>(&dest));
    shift = false;
    EXPECT_EQ(dest.get_media(), &media_) << held;
    EXPECT_EQ(dest.get_layer_position(), held ? 1 : 3) << held;
    EXPECT_FLOAT_EQ(dest.get_layer_template()->scale_slider.getValue(), held ? 0.2f : 0.4f) << held;
  }
  EXPECT_THROW(preload().copy_to({}), std::runtime_error);
  set_widget_shift_source([] { return false; });
}

std::string printed(const TiXmlElement& e) {
  std::string out;
  out << e;
  return out;
}

TEST_F(preloadclip_test, description_and_properties_round_trip) {
  ktv_preloadclip& p = preload(0);
  p.set_track_position(2);
  p.set_layer_position(3);
  p.set_tags("intro, logo");
  p.set_keyout(0.75f);
  p.get_layer_template()->rotation_slider.setValue(0.3f);
  p.effect_list = {"blur"};

  TiXmlElement saved("clipdescription");
  saved.SetAttribute("place", 0);
  p.save_description(saved);
  const char* order[] = {"place", "track_placement_index", "layer_placement_index", "comment", "Tags"};
  const TiXmlAttribute* a = saved.FirstAttribute();
  for (const char* name : order) {
    ASSERT_TRUE(a) << name;
    EXPECT_STREQ(a->Name(), name);
    a = a->Next();
  }
  EXPECT_STREQ(saved.Attribute("comment"), "second.png") << "no name: the media's display name";
  ASSERT_TRUE(saved.FirstChildElement("Clip"));
  ASSERT_TRUE(saved.FirstChildElement("Layer"));
  EXPECT_STREQ(saved.FirstChildElement("Layer")->Attribute("media_sizex"), "8") << "the template follows its media";

  // The test's media has no file to open again, and a loaded clip takes its node's size: from the
  // first load on, a save reads back as itself.
  p.load_xml(&saved, 1);
  TiXmlElement again("clipdescription");
  again.SetAttribute("place", 0);
  p.save_description(again);
  p.load_xml(&again, 1);
  TiXmlElement third("clipdescription");
  third.SetAttribute("place", 0);
  p.save_description(third);
  EXPECT_EQ(printed(third), printed(again));
  ktv_preloadclip& q = preload(1, false);
  q.load_xml(&saved, 1);
  EXPECT_EQ(q.get_layer_position(), 3);
  EXPECT_EQ(q.get_tags(), "intro, logo");
  EXPECT_FLOAT_EQ(q.get_layer_template()->rotation_slider.getValue(), 0.3f);

  // Properties: everything chosen round-trips; only "position_layer" changes only the layer entry.
  std::vector<t_preload_property_group> groups;
  p.list_property_groups(groups);
  ASSERT_EQ(groups.size(), 5u);
  EXPECT_EQ(groups[4].entries[0].name, "position_layer");
  TiXmlElement props("Properties");
  p.save_properties(props, groups);
  // Saved, changed, loaded and saved again: equal.
  p.effect_list.clear();
  p.get_layer_template()->rotation_slider.setValue(0);
  p.set_layer_position(0);
  p.set_keyout(1);
  p.load_properties(props, 2);
  TiXmlElement props_again("Properties");
  p.save_properties(props_again, groups);
  EXPECT_EQ(printed(props_again), printed(props));
  ktv_preloadclip& r = preload(2);
  r.load_properties(props, 2);
  EXPECT_FLOAT_EQ(r.get_keyout(), 0.75f);
  EXPECT_EQ(r.effect_list, p.effect_list);
  EXPECT_FLOAT_EQ(r.get_layer_template()->rotation_slider.getValue(), 0.3f);
  // The record holds the audio routing and the preload's own name with its media (an undo of the
  // canvas gives both back).
  const TiXmlElement* audio = props.FirstChildElement("Audio");
  ASSERT_TRUE(audio);
  EXPECT_TRUE(audio->FirstChildElement("Channels"));
  ASSERT_TRUE(props.FirstChildElement("Media") && props.FirstChildElement("Media")->FirstChildElement("Effects"));
  EXPECT_TRUE(props.FirstChildElement("Media")->FirstChildElement("Effects")->FirstChildElement("fxbatch"))
      << "the effect list with its parameters, as the clip element holds it";
  p.set_name(wxString("Opening"));
  TiXmlElement named("Properties");
  p.save_properties(named, groups);
  ktv_preloadclip& t = preload(4);
  t.load_properties(named, 5);
  wxString own_name;
  ASSERT_TRUE(t.get_name(own_name));
  EXPECT_EQ(own_name, "Opening");

  for (auto& g : groups)
    for (auto& e : g.entries) e.chosen = e.name == "position_layer";
  TiXmlElement partial("Properties");
  p.set_layer_position(4);
  p.save_properties(partial, groups);
  ktv_preloadclip& s = preload(3, false);
  s.set_track_position(1);
  s.load_properties(partial, 3);
  EXPECT_EQ(s.get_layer_position(), 4);
  EXPECT_EQ(s.get_track_position(), 1);

  // A "Media" without "movie" removes the media and takes the name from "comment".
  TiXmlElement no_movie("Properties");
  TiXmlElement media_part("Media"), media("Media");
  media.SetAttribute("comment", "Blank");
  media_part.InsertEndChild(media);
  no_movie.InsertEndChild(media_part);
  r.load_properties(no_movie, 4);
  wxString name;
  EXPECT_FALSE(r.get_media());
  EXPECT_TRUE(r.get_name(name));
  EXPECT_EQ(name, "Blank");
}

}  // namespace

namespace {

TEST_F(preloadclip_test, edit_preview_shows_the_preload_itself_at_its_fade_level) {
  bool preview = true;
  t_preload_bank_hooks hooks;
  hooks.have_preview_layer = [&] { return preview; };
  preloadclip_set_bank_hooks(hooks);
  ktv_preloadclip& p = preload();
  p.audiofade_slider->setValue(0.8f);
  const double plain_gain = p.get_audio_gain(0);
  p.set_preview_layer(true);
  ASSERT_TRUE(p.is_playing());
  EXPECT_TRUE(p.is_preview_placed());
  EXPECT_EQ(p.get_current_layer()->get_clip().raw(), &p);
  EXPECT_NEAR(p.get_audio_gain(0), 1.6, 1e-6) << "AudioFade scaled to 0..2";
  p.set_preview_layer(false);
  EXPECT_FALSE(p.is_playing());
  EXPECT_FALSE(p.is_preview_placed());
  EXPECT_EQ(shown()[0], 0);
  EXPECT_DOUBLE_EQ(p.get_audio_gain(0), plain_gain);
  preloadclip_set_bank_hooks({});
}

}  // namespace
