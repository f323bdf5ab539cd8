// The layer outside GL: its "Layer" element written and read back, the version fixes, defaults,
// fades, the motor-fader addresses and the copy back to its preload clip.

#include "compositing/ktv_layer.h"

#include <tinyxml.h>

#include <functional>
#include <memory>

#include "clips/ktv_clip.h"
#include "compositing/ktv_preloadclip.h"
#include "compositing/compositing_test_support.h"
#include "controls/control_test_support.h"
#include "core/ktv_frame_clock.h"
#include "support/ktv_log_capture.h"
#include "widgets/ktv_widget_input.h"
#include "widgets/ktv_widgetregistry.h"

namespace {

using ktv::test::sized_media;

// Checks the layer without GL: its XML form, its defaults from the settings, fades, OSC "load"
// commands, motor-fader messages and the copy to a preload clip. The fixture puts its own layer
// manager, key states and frame clock in place of the global ones, and TearDown() resets them.
// Clips made by make_clip() belong to the test, while their media stay with the fixture and so
// outlive them. Settings, hooks and the loaded document's version are global too, so they are set
// before the step that reads them.
class layer_test : public ktv::test::control_test {
 protected:
  void SetUp() override {
    control_test::SetUp();
    ktv::test::use_shipped_mode_tables();
    // The global is a bare pointer to a fixture member, so TearDown() clears it before the member
    // goes.
    g_layermanager = &layers_;
    set_widget_control_source([] { return false; });
    set_widget_shift_source([] { return false; });
    // A fixed start at 1000 lets the fade test work out end times exactly.
    frame_clock_set(1000);
  }
  void TearDown() override {
    g_layermanager = nullptr;
    set_widget_control_source({});
    set_widget_shift_source({});
    // Version 0 gets no version fix, so a later load is not changed by what this test set.
    compositing_set_loaded_document_version(0);
    frame_clock_set(0);
    control_test::TearDown();
  }
  // A clip playing a media of w x h.
  std::unique_ptr<ktv_clip> make_clip(int w, int h) {
    // The clip receives a bare pointer below. Ownership stays in this list, which lives until the
    // fixture ends, after the clips local to a test.
    media_.push_back(std::make_unique<sized_media>(w, h));
    // The name comes from the width alone, so two clips of the same size have the same file name,
    // as the saved and the loaded clip of the round trip do.
    media_.back()->set_file_name("/show/pictures/" + std::to_string(w) + ".png");
    auto clip = std::make_unique<ktv_clip>();
    clip->set_media(media_.back().get());
    return clip;
  }

  ktv::test::counted_layermanager layers_;
  std::vector<std::unique_ptr<sized_media>> media_;
};

// Direct children only, in document order and with repeats, so that a comparison checks the order
// as well as the names.
std::vector<std::string> child_names(const TiXmlElement& e) {
  std::vector<std::string> names;
  for (const TiXmlElement* c = e.FirstChildElement(); c; c = c->NextSiblingElement()) names.push_back(c->Value());
  return names;
}

std::vector<std::string> attribute_names(const TiXmlElement& e) {
  std::vector<std::string> names;
  for (const TiXmlAttribute* a = e.FirstAttribute(); a; a = a->Next()) names.push_back(a->Name());
  return names;
}

TEST_F(layer_test, element_round_trip_keeps_order_and_every_setting) {
  // The values below are chosen away from the defaults, such as 0.4 for a scale that starts at
  // 0.2; a setting lost on the way would otherwise look as if it had been loaded.
  auto clip = make_clip(100, 50);
  ktv_layer saved;
  saved.set_clip(ktv_wptr<ktv_clip>(clip.get()));
  saved.opacity_slider.setValue(0.3f);
  saved.scale_slider.setValue(0.4f);
  saved.scale_xy_slider.setValue(0.6f);
  saved.rotation_slider.setValue(0.7f);
  saved.translation_x_slider.setValue(0.25f);
  saved.translation_y_slider.setValue(0.8f);
  saved.mode_combo.set_selection(3);
  saved.scale_mode_combo.set_selection(3);
  saved.repeat_combo.set_selection(2);
  // This choice is what is_transform_set_member() reports after the load.
  saved.chain_choice.setValue(1);
  saved.position_in_stack = 2;
  saved.pixel_x.set_value(-5);
  saved.pixel_y.set_value(6);
  saved.pixel_width.set_value(70);
  saved.pixel_height.set_value(80);

  TiXmlElement track("Track");
  saved.save_xml(&track);
  // Saving the layer also writes its clip, as a sibling in front of it. The check is fatal because
  // the next line dereferences the "Layer" child.
  ASSERT_EQ(child_names(track), (std::vector<std::string>{"Clip", "Layer"}));
  const TiXmlElement& element = *track.FirstChildElement("Layer");
  EXPECT_EQ(
      attribute_names(element),
      (std::vector<std::string>{"clipid", "positioninstack", "transformsetmember", "enumerate_scalemode",
                                "enumerate_repeatmode", "media_posx", "media_posy", "media_sizex", "media_sizey"}));
  EXPECT_EQ(child_names(element),
            (std::vector<std::string>{"slider_opacity", "slider_scale", "slider_scaleratio", "slider_rotation",
                                      "slider_translationX", "slider_translationY", "listbox_mode", "InnerWidget"}));
  EXPECT_EQ(std::string(element.Attribute("clipid")), widget_id_text(clip->id));
  EXPECT_EQ(std::string(element.Attribute("clipid")).size(), 6u);

  // A load reads the clip first, then the layer finds it by its saved id.
  const uint32_t tag = g_widgetregistry->new_load_tag();
  auto loaded_clip = make_clip(100, 50);
  loaded_clip->load_xml(track.FirstChildElement("Clip"), tag);
  ktv_layer loaded;
  // The saved clip is still alive with the same id, so this also checks that the lookup returns
  // the clip of this load and not the old one.
  ASSERT_EQ(g_widgetregistry->find_loaded_widget(clip->id, tag).raw(), static_cast<ktv_widget*>(loaded_clip.get()));
  loaded.load_xml(&element, tag);
  EXPECT_EQ(loaded.get_clip().raw(), loaded_clip.get());
  // Finding the clip also has to count the layer as showing it, just as set_clip() does.
  EXPECT_EQ(loaded_clip->get_layer_count_showing(), 1);
  // Goes by index, as both layers hold their sliders in the same order.
  for (size_t i = 0; i < saved.sliders.size(); ++i)
    EXPECT_FLOAT_EQ(loaded.sliders[i]->getValue(), saved.sliders[i]->getValue()) << saved.sliders[i]->get_name();
  EXPECT_EQ(loaded.get_render_mode(), 3);
  EXPECT_EQ(loaded.get_scale_mode(), 3);
  EXPECT_EQ(loaded.get_repeat_mode(), 2);
  EXPECT_TRUE(loaded.is_transform_set_member());
  EXPECT_EQ(loaded.position_in_stack, 2);
  EXPECT_EQ(loaded.get_pixel_rect(), (t_pixel_rect{-5, 6, 70, 80}));
}

TEST_F(layer_test, element_without_position_or_known_clip_or_rectangle) {
  auto clip = make_clip(64, 32);
  TiXmlElement element("Layer");
  // No clip was loaded under this id with the new tag, so the lookup finds nothing.
  element.SetAttribute("clipid", "999999");
  element.SetAttribute("media_sizex", "0");
  element.SetAttribute("media_sizey", "0");
  ktv_layer layer;
  layer.set_clip(ktv_wptr<ktv_clip>(clip.get()));
  // A value that is neither 0 nor the media's 64, so the final width has to come from the load.
  layer.pixel_width.set_value(10);
  layer.load_xml(&element, g_widgetregistry->new_load_tag());
  EXPECT_EQ(layer.position_in_stack, KTV_MARKER_ACTIVE);
  EXPECT_EQ(layer.get_clip().raw(), clip.get()) << "an unknown clip id leaves the clip as it was";
  EXPECT_EQ(layer.get_pixel_rect(), (t_pixel_rect{0, 0, 64, 32})) << "a rectangle of 0 x 0 becomes the media's";
}

// Version 0 gets neither fix although it is below both limits. From 1 to 2600 both apply, from
// 2601 to 3000 only the second, and from 3001 none; the cases sit on both sides of each limit.
TEST_F(layer_test, version_fixes_by_the_loaded_documents_version) {
  struct version_case {
    int version;
    bool rescaled, relaid;
  };
  const version_case cases[] = {{0, false, false},   {1, true, true},     {2600, true, true},
                                {2601, false, true}, {3000, false, true}, {3001, false, false}};
  auto clip = make_clip(64, 32);
  ktv_layer saved;
  saved.set_clip(ktv_wptr<ktv_clip>(clip.get()));
  // One saved element serves all the cases; the version set before load_xml() is what makes the
  // results differ.
  saved.translation_x_slider.set_scaled_value(0.3, true);
  saved.translation_y_slider.set_scaled_value(-0.2, true);
  TiXmlElement track("Track");
  saved.save_xml(&track);
  // Render size 480 x 270: power-of-two sides 512 x 512.
  for (const version_case& c : cases) {
    compositing_set_loaded_document_version(c.version);
    // A new capture for each case, so that a warning from an earlier load is not found again.
    ktv::test::log_capture log;
    ktv_layer layer;
    layer.load_xml(track.FirstChildElement("Layer"), g_widgetregistry->new_load_tag());
    EXPECT_EQ(log.contains("V001 Version Warning"), c.rescaled) << c.version;
    EXPECT_EQ(log.contains("V002 Version Warning"), c.relaid) << c.version;
    // The first fix multiplies by the power-of-two side over the render side: 0.3 x 512 / 480 =
    // 0.32 across and -0.2 x 512 / 270 = -0.379 down. The second fix leaves the translation alone,
    // as version 2601 shows.
    EXPECT_NEAR(layer.translation_x_slider.get_scaled_value(), c.rescaled ? 0.3 * 512 / 480 : 0.3, 1e-5) << c.version;
    EXPECT_NEAR(layer.translation_y_slider.get_scaled_value(), c.rescaled ? -0.2 * 512 / 270 : -0.2, 1e-5) << c.version;
  }
}

TEST_F(layer_test, defaults_come_from_the_settings) {
  // Written before the layer is made, because its constructor takes the defaults from the
  // settings.
  config()->set_double("/windows/misc/", "layer_default_fadein_value", 0.75);
  config()->set_string("/windows/misc/", "layer_blitmode", "Multiply");
  ktv_layer layer;
  EXPECT_FLOAT_EQ(layer.get_opacity(), 0.75f);
  EXPECT_EQ(layer.mode_combo.get_text(), "Multiply");
  EXPECT_EQ(layer.get_scale_mode(), layer.default_scale_mode());
  EXPECT_EQ(layer.scale_mode_combo.get_text(), "Aspect");
  // A scale of 1 is the slider at 0.2, since get_scale() is five times the slider.
  EXPECT_FLOAT_EQ(layer.get_scale(), 1.0f);
  EXPECT_FLOAT_EQ(layer.get_scale_xy(), 0.5f);
  EXPECT_FLOAT_EQ(layer.get_rotation_degrees(), 0.0f);
  // The presets of "layer_default_layerpos" follow the four fitting modes.
  ASSERT_EQ(ktv_layer::scale_mode_names().size(), 7u);
  EXPECT_EQ(ktv_layer::scale_mode_names()[6], "0, 0, 3840, 1080 / 2x FHD");
  EXPECT_EQ(layer.get_setting_child_names(),
            (std::vector<std::string>{"Scale", "ScaleXY", "Opacity", "Rotation", "TranslationX", "TranslationY", "Mode",
                                      "AspectMode", "Tiling", "PX", "PY", "SX", "SY"}));
  // Both getters keep a floor of 1e-7 with the slider at 0, so neither hands out a zero scale.
  layer.scale_slider.setValue(0);
  layer.scale_xy_slider.setValue(0);
  EXPECT_FLOAT_EQ(layer.get_scale(), 1e-7f);
  EXPECT_FLOAT_EQ(layer.get_scale_xy(), 1e-7f);
}

TEST_F(layer_test, fade_in_ramps_only_above_100_ms) {
  // 100 is the last length without a ramp. The marker in place of a length does ramp, and has to
  // be finished after 500 ms.
  const std::pair<int, bool> cases[] = {{100, false}, {101, true}, {KTV_MARKER_ACTIVE, true}};
  for (const auto& [ms, fades] : cases) {
    ktv_layer layer;
    layer.opacity_slider.setValue(0.8f);
    layer.fade_in(ms);
    // A ramp starts from 0 at once, while without one the opacity stays as it was.
    EXPECT_FLOAT_EQ(layer.get_opacity(), fades ? 0.0f : 0.8f) << ms;
    if (!fades) continue;
    frame_clock_set(1000 + (ms == KTV_MARKER_ACTIVE ? 500 : ms));
    EXPECT_NEAR(layer.opacity_slider.get_animation().evaluate(), 0.8, 1e-6) << ms;
    // The next layer's fade starts from the clock again, so it has to be back at 1000.
    frame_clock_set(1000);
  }
}

TEST_F(layer_test, motorfader_addresses_name_the_active_track_and_layer) {
  // Track 2 becomes "active" but the two-digit track 12 is kept, while the layer number is
  // replaced after both. A preload address has no layer number to replace.
  const std::pair<const char*, const char*> cases[] = {
      {"/ktv/track/2/layer/3/Opacity", "/ktv/track/active/layer/active/Opacity"},
      {"/ktv/track/12/layer/3/Scale", "/ktv/track/12/layer/active/Scale"},
      {"/ktv/preload/4/layer/Rotation", "/ktv/preload/active/layer/Rotation"},
  };
  for (const auto& [address, sent] : cases) EXPECT_EQ(ktv_layer::motorfader_address(address), sent);
}

TEST_F(layer_test, load_replaces_the_clip_from_a_preload_place_or_leaves_the_layer_empty) {
  auto copy = make_clip(32, 32);
  std::vector<std::string> copied_from;
  t_live_editor_hooks hooks;
  // Offers a copy to whoever asks; the layer still has to end up empty after each "load" case. The
  // hook refers to a local variable, so it is taken out again before the test returns.
  hooks.add_copy = [&](ktv_preloadclip&) { return ktv_wptr<ktv_clip>(copy.get()); };
  compositing_set_live_editor_hooks(hooks);
  struct load_case {
    const char* name;
    std::function<bool(ktv_layer&)> send;
    bool emptied;
  };
  // The last case differs in one capital letter: commands are matched by case, so "Load" must
  // leave the clip in place. Its lambda returns true whatever the call gives, which leaves the
  // state of the layer as the thing checked.
  const load_case cases[] = {
      {"load alone", [](ktv_layer& l) { return ktv::test::osc_command(l, "/ktv/layer", "load"); }, true},
      {"load of a place without an editor",
       [](ktv_layer& l) { return ktv::test::osc_command(l, "/ktv/layer", "load", 2); }, true},
      {"load of a file without a media cache",
       [](ktv_layer& l) { return ktv::test::osc_command(l, "/ktv/layer", "load", "/show/a.png"); }, true},
      {"Load is no command", [](ktv_layer& l) { return ktv::test::osc_command(l, "/ktv/layer", "Load") || true; },
       false},
  };
  for (const load_case& c : cases) {
    auto clip = make_clip(64, 32);
    ktv_layer layer;
    layer.set_clip(ktv_wptr<ktv_clip>(clip.get()));
    EXPECT_TRUE(c.send(layer)) << c.name;
    EXPECT_EQ(!layer.get_clip(), c.emptied) << c.name;
    // Counted while the layer is still alive, so a 0 comes from letting go of the clip and not
    // from the layer's destruction.
    EXPECT_EQ(clip->get_layer_count_showing(), c.emptied ? 0 : 1) << c.name;
  }
  compositing_set_live_editor_hooks({});
}

TEST_F(layer_test, motor_faders_get_every_slider_under_the_active_address) {
  std::vector<std::pair<std::string, double>> sent;
  // The sink writes into a local list, so it has to be removed before the test returns.
  compositing_set_motorfader_sink([&](const std::string& name, double v) { sent.emplace_back(name, v); });
  ktv_layer layer;
  layer.set_registry_name("/ktv/track/2/layer/3");
  layer.opacity_slider.setValue(0.25f);
  // Setting the preload, even to none, is what sends the sliders. The setting is read at each
  // call, so the same layer sends nothing now and six values after the switch.
  layer.set_preload({});
  EXPECT_TRUE(sent.empty()) << "\"send_to_motorfader\" is off by default";
  config()->set_bool("/io/midi/", "send_to_motorfader", true);
  layer.set_preload({});
  ASSERT_EQ(sent.size(), 6u);
  // 0.25 has an exact float form, so it can be compared as a double without a tolerance.
  EXPECT_EQ(sent[0], (std::pair<std::string, double>{"/ktv/track/active/layer/active/Opacity", 0.25}));
  EXPECT_EQ(sent[5].first, "/ktv/track/active/layer/active/Rotation");
  compositing_set_motorfader_sink({});
}

// A preload clip whose template is its own layer.
struct template_preload : ktv_preloadclip {
  // Both getters lead to the same member, so whichever one the layer copies through, the result
  // can be read from "own".
  ktv_wptr<ktv_layer> get_layer() override { return get_layer_template(); }
  ktv_wptr<ktv_layer> get_layer_template() override { return ktv_wptr<ktv_layer>(&own); }
  ktv_layer own;
};

TEST_F(layer_test, settings_flow_back_to_the_preload_by_the_settings) {
  struct link_case {
    bool affect, keep_opacity;
    bool copied_on_destruction;
  };
  // The second flag matters only if the first is on: it then holds back the opacity and lets the
  // other settings through.
  const link_case cases[] = {{true, true, true}, {true, false, true}, {false, true, false}};
  for (const link_case& c : cases) {
    config()->set_bool("/windows/misc/", "layer_affect_preload", c.affect);
    config()->set_bool("/windows/misc/", "layer_affect_preload_no_opacity", c.keep_opacity);
    // Declared outside the inner block, because it has to be alive when the layer there is
    // destroyed and writes to it.
    template_preload preload;
    // Differs from the layer's 0.4, so the result tells whether the opacity was copied.
    preload.own.opacity_slider.setValue(0.9f);
    {
      ktv_layer layer;
      layer.set_preload(ktv_wptr<ktv_preloadclip>(&preload));
      layer.scale_slider.setValue(0.35f);
      layer.opacity_slider.setValue(0.4f);
    }
    // Read after the inner layer is gone. 0.35 is its own scale, and 0.2 the untouched default of
    // the template.
    EXPECT_FLOAT_EQ(preload.own.scale_slider.getValue(), c.copied_on_destruction ? 0.35f : 0.2f) << c.affect;
    EXPECT_FLOAT_EQ(preload.own.get_opacity(), c.copied_on_destruction && !c.keep_opacity ? 0.4f : 0.9f);
    // The copy button copies whatever the setting.
    ktv_layer layer;
    layer.set_preload(ktv_wptr<ktv_preloadclip>(&preload));
    layer.rotation_slider.setValue(0.1f);
    // Also has to work in the third case, where the copy on destruction is off.
    layer.copy_to_preload(true);
    EXPECT_FLOAT_EQ(preload.own.rotation_slider.getValue(), 0.1f);
    // Cuts the link before the layer is destroyed, so its destruction has no preload to write to.
    layer.set_preload({});
  }
}

}  // namespace
