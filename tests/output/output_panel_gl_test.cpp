// The output render's panel side: its element "RenderOutput" (round trip, a missing or unknown final
// effect), the transform sliders' field order and Reset, the running-time button, the IO names
// under "/ktv/render", and the window drawn in a GUI frame with its pushes popped.

#include "output/output_render_fixture.h"

#include "controls/ktv_slider.h"
#include "core/ktv_frame_clock.h"
#include "output/ktv_output_faders.h"
#include "output/ktv_output_panel.h"
#include "support/ktv_imgui_headless.h"
#include "support/ktv_log_capture.h"

#include <FreeImage.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>
#include <tinyxml.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace output_render_test;
using ktv::test::rgba;

// Lists two effects; "wave" has one parameter, a slider per owner. Its picture is the input.
struct listing_effect : ktv_final_effect_hook {
  GLuint render(GLuint input, const std::string&, ktv_widget&, int, int) override { return input; }
  // The one slider is made on the first request for index 0 of "wave" and handed out again on
  // later ones, whichever owner asks. Until then `param` is null, so a test must have asked for
  // the widget before it touches `effect_.param` directly.
  ktv_wptr<ktv_widget> get_param_widget(const std::string& effect, ktv_widget&, int index) override {
    if (effect != "wave" || index != 0) return {};
    if (!param) param = std::make_unique<ktv_slider>();
    return ktv_wptr<ktv_widget>(param.get());
  }
  ktv_wptr<ktv_widget> get_color_widget(const std::string&, ktv_widget&, int) override { return {}; }
  void release_owner(ktv_widget&) override {}
  const std::vector<std::string>& effect_names() const override { return names; }
  int get_param_count(const std::string& effect) override { return effect == "wave" ? 1 : 0; }
  // Goes through get_param_widget, so saving also makes the slider when nothing has asked for it
  // yet. An effect without parameters gets an empty pointer and writes nothing.
  void save_params(const std::string& effect, ktv_widget& owner, TiXmlElement& element) override {
    if (const ktv_wptr<ktv_widget> w = get_param_widget(effect, owner, 0)) w->save_xml(&element);
  }
  void load_param(const std::string& effect, int index, ktv_widget& owner, const TiXmlElement& element,
                  uint32_t tag) override {
    if (const ktv_wptr<ktv_widget> w = get_param_widget(effect, owner, index)) w->load_xml(&element, tag);
  }
  std::vector<std::string> names{"0-No-Effect", "wave"};
  std::unique_ptr<ktv_slider> param;
};

// Turns an element with its attributes and children into text, so that two saved elements can be
// compared as strings.
std::string printed(const TiXmlElement& e) {
  TiXmlPrinter printer;
  e.Accept(&printer);
  return printer.CStr();
}

class output_panel : public output_render {
 protected:
  void SetUp() override {
    output_render::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so it has to be checked
    // again here before going on.
    if (HasFatalFailure()) return;
    set_final_effect_hook(&effect_);
  }
  void TearDown() override {
    // The slider is a widget owned by the fixture, which outlives TearDown. It is destroyed here
    // because the base TearDown deletes the widget registry.
    effect_.param.reset();
    output_render::TearDown();
  }
  // The render's element as the parent it was saved into holds it.
  TiXmlElement saved() {
    TiXmlElement holder("Render");
    render().save_xml(&holder);
    EXPECT_TRUE(holder.FirstChildElement("RenderOutput"));
    return holder.FirstChildElement("RenderOutput") ? *holder.FirstChildElement("RenderOutput") : TiXmlElement("none");
  }
  listing_effect effect_;
};

TEST_F(output_panel, render_output_saves_loads_and_saves_the_same) {
  render().faders().set_count(2);
  render().scale.setValue(0.1f);
  render().rotation.setValue(0.25f);
  render().translation_x.setValue(0.7f);
  render().final_effect_name = "wave";
  // The final effect's name has to be set first: without a final effect the render hands out no
  // parameter widget.
  render().get_final_effect_param_widget(0)->setValue(0.3f);
  // With the link off, moving fader 1 to 0.6 leaves fader 0 at 1.0. The two different values are
  // what the check after loading relies on.
  g_transform_link_enabled = false;
  render().faders().fader(1).setValue(0.6f);
  g_transform_link_enabled = true;
  const TiXmlElement first = saved();
  std::vector<std::string> order;
  for (const TiXmlElement* c = first.FirstChildElement(); c; c = c->NextSiblingElement()) order.push_back(c->Value());
  // The children's order is part of the check, with one audio slider for each of the two faders.
  EXPECT_EQ(order, (std::vector<std::string>{"slider_opacity", "slider_scale", "slider_scaleratio", "slider_rotation",
                                             "slider_translationX", "slider_translationY", "FinalFX", "slider_audio_0",
                                             "slider_audio_1", "InnerWidget"}));

  // Everything elsewhere, then the element loaded back.
  render().reset_transforms();
  render().final_effect_name = kNoFinalEffect;
  render().get_final_effect_param_widget(0);  // none without a final effect
  // Set on the slider itself, because the render gives no widget while no final effect is chosen.
  // The slider exists since the first request above.
  effect_.param->setValue(0.9f);
  render().faders().fader(0).setValue(0.1f);
  // The link is on again during this load, yet the faders must come back as 1.0 and 0.6, each from
  // its own element.
  render().load_xml(&first, 5);
  EXPECT_FLOAT_EQ(render().scale.getValue(), 0.1f);
  EXPECT_FLOAT_EQ(render().rotation.getValue(), 0.25f);
  EXPECT_EQ(render().final_effect_name, "wave");
  EXPECT_EQ(render().effect.get_text(), "wave");
  EXPECT_FLOAT_EQ(effect_.param->getValue(), 0.3f);
  EXPECT_FLOAT_EQ(render().faders().fader(0).getValue(), 1.0f) << "each fader alone, not moved by the other";
  EXPECT_FLOAT_EQ(render().faders().fader(1).getValue(), 0.6f);
  // Comparing the whole text also covers the values without a check of their own, such as the
  // scale ratio and the translations.
  EXPECT_EQ(printed(saved()), printed(first));
}

TEST_F(output_panel, a_missing_or_unknown_final_effect_keeps_the_current_one_with_a_notice) {
  struct row {
    const char* what;
    const char* name;  // nullptr: no "FinalFX" at all
    const char* notice;
  };
  const std::vector<row> rows = {
      {"no FinalFX", nullptr, "name no final effect"},
      {"an effect that is not installed", "not_installed", "\"not_installed\" of the output settings is not installed"},
      {"an empty name", "", "is not installed"},
  };
  add_track({200, 100, 40, 255});
  for (const row& r : rows) {
    render().final_effect_name = "wave";
    // The current parameter is 0.3 while the element built below carries 0.8, so a value of 0.3
    // after the load shows that the element's parameter was not applied.
    render().get_final_effect_param_widget(0)->setValue(0.3f);
    // Saved while the opacity is still at its default 1.0. It is then moved to 0.5, so reading 1.0
    // after the load proves that the other settings were taken from the element.
    TiXmlElement e = saved();
    e.RemoveChild(e.FirstChildElement("FinalFX"));
    if (r.name) {
      TiXmlElement fx("FinalFX");
      fx.SetAttribute("name", r.name);
      TiXmlElement param("Slider");
      param.SetAttribute("value", "0.8");
      // InsertEndChild stores a copy, so the local elements may end with this block. For the same
      // reason `param` must be complete before it is inserted, and `fx` before it goes into `e`.
      fx.InsertEndChild(param);
      e.InsertEndChild(fx);
    }
    render().opacity.setValue(0.5f);
    ktv::test::log_capture log;
    render().load_xml(&e, 9);
    EXPECT_EQ(render().final_effect_name, "wave") << r.what;
    EXPECT_FLOAT_EQ(effect_.param->getValue(), 0.3f) << r.what << ": the parameters stay";
    EXPECT_FLOAT_EQ(render().opacity.getValue(), 1.0f) << r.what << ": the rest loads";
    EXPECT_TRUE(log.contains(r.notice)) << r.what;
    EXPECT_TRUE(log.errors().empty()) << r.what;
    EXPECT_EQ(at(frame(), 0.5, 0.5), (rgba{200, 100, 40, 255})) << r.what << ": the output goes on";
  }
}

TEST_F(output_panel, transform_fields_tab_in_panel_order_and_reset_restores_the_defaults) {
  // Tab goes through the number fields in the panel's order, Shift+Tab back.
  const std::vector<ktv_slider_ext*> list = render().transform_list();
  // Fatal on a mismatch, because the checks below index the list and two six-element arrays
  // together.
  ASSERT_EQ(list.size(), 6u);
  EXPECT_EQ(list.front(), &render().opacity);
  EXPECT_EQ(list.back(), &render().rotation);
  // Checks the five neighbouring pairs in both directions. Where Tab leads from the last field, or
  // Shift+Tab from the first, is not covered.
  for (size_t i = 1; i < list.size(); ++i) {
    EXPECT_EQ(list[i - 1]->spin.tab_field, &list[i]->spin) << i;
    EXPECT_EQ(list[i]->spin.shift_tab_field, &list[i - 1]->spin) << i;
  }

  // Reset: a release of the "Reset" child, by IO or by the panel, resets; a press does not.
  struct row {
    const char* what;
    void (*act)(ktv_output_render&);
    bool resets;
  };
  const std::vector<row> rows = {
      {"IO press (value 1)", [](ktv_output_render& r) { r.find_child("Reset")->setValue(1); }, false},
      {"IO release (value 0)", [](ktv_output_render& r) { r.find_child("Reset")->setValue(0); }, true},
      {"the panel's click",
       [](ktv_output_render& r) {
         r.on_child_event({5, 0, 0, t_widget_event_kind::BUTTON_CLICKED});
       },
       true},
      {"another child's release",
       [](ktv_output_render& r) {
         r.on_child_event({6, 0, 0, t_widget_event_kind::POINTER_RELEASE});
       },
       false},
  };
  // Each value differs from the default at the same position, so every slider shows whether a
  // reset took place. Both arrays follow the order of transform_list().
  const float moved[6] = {0.3f, 0.9f, 0.1f, 0.6f, 0.2f, 0.8f};
  const float defaults[6] = {1.0f, 0.5f, 0.5f, 0.2f, 0.5f, 0.0f};
  for (const row& r : rows) {
    // Moved again for each row, since the row before may have reset the sliders.
    for (size_t i = 0; i < list.size(); ++i) list[i]->setValue(moved[i]);
    r.act(render());
    for (size_t i = 0; i < list.size(); ++i) {
      EXPECT_FLOAT_EQ(list[i]->getValue(), r.resets ? defaults[i] : moved[i]) << r.what << ", " << list[i]->get_label();
      EXPECT_FLOAT_EQ(list[i]->get_default_value(), defaults[i]) << list[i]->get_label();
    }
  }
}

TEST_F(output_panel, io_names_and_the_running_time) {
  for (const char* name :
       {"Opacity", "Scale", "ScaleXY", "TranslationX", "TranslationY", "Rotation", "Reset", "Runtime", "effect"}) {
    const std::vector<std::string> address{name};
    EXPECT_TRUE(render().resolve_address(address, 3)) << name;
  }
  render().final_effect_name = "wave";
  const std::vector<std::string> param{"effect", "7", "param", "1"};
  // Looked up before `effect_.param` is read, since the lookup itself may be what makes the
  // slider. The address counts parameters from 1: "1" reaches index 0, the only one the effect
  // has.
  ktv_widget* reached = render().resolve_address(param, 7).raw();
  EXPECT_EQ(reached, effect_.param.get()) << "any effect number";

  // The effect list's choice becomes the final effect.
  render().final_effect_name = kNoFinalEffect;
  // The 1 picks the second entry of the effect names, "wave".
  render().effect.set_value_from_io({0, 1, 0, 0});
  EXPECT_EQ(render().final_effect_name, "wave");

  // "preview" answers with a picture of the output; a number is the opacity.
  add_track({200, 100, 40, 255});
  // A frame has to be rendered first, so that there is an output picture to preview.
  frame();
  // Builds an OSC message in a local buffer and parses it straight back, so handle_command runs
  // without a socket. The parsed message points into `buffer` and is valid only inside this call;
  // arguments that do not fit in 256 bytes make oscpack throw.
  const auto send = [&](const std::function<void(osc::OutboundPacketStream&)>& arguments, const std::string& id) {
    char buffer[256];
    osc::OutboundPacketStream stream(buffer, sizeof buffer);
    stream << osc::BeginMessage("/ktv/render");
    arguments(stream);
    stream << osc::EndMessage;
    const osc::ReceivedMessage m(
        osc::ReceivedPacket(stream.Data(), static_cast<osc::osc_bundle_element_size_t>(stream.Size())));
    return render().handle_command(m, id);
  };
  // Without the OSC device nothing is sent; the preview it would send is the output's picture.
  EXPECT_TRUE(send(
      [](osc::OutboundPacketStream& s) {
        s << "ask7"
          << "preview";
      },
      "ask7"));
  render().render_preview(128, 128);
  const auto [jpeg, jpeg_size] = render().encode_preview_jpeg();
  ASSERT_NE(jpeg, nullptr);
  // FreeImage reads the caller's bytes in place and takes a non-const pointer, hence the cast. The
  // JPEG bytes must stay valid until the memory stream is closed, which is why close_reply_image
  // comes after that.
  FIMEMORY* memory = FreeImage_OpenMemory(const_cast<BYTE*>(jpeg), static_cast<DWORD>(jpeg_size));
  FIBITMAP* picture = FreeImage_LoadFromMemory(FIF_JPEG, memory);
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(FreeImage_GetWidth(picture), 128u);
  EXPECT_EQ(FreeImage_GetHeight(picture), 128u);
  RGBQUAD centre{};
  FreeImage_GetPixelColor(picture, 64, 64, &centre);
  // JPEG is lossy, so the track's colour is matched within 3 steps rather than exactly.
  EXPECT_NEAR(centre.rgbRed, 200, 3);
  EXPECT_NEAR(centre.rgbGreen, 100, 3);
  FreeImage_Unload(picture);
  FreeImage_CloseMemory(memory);
  render().close_reply_image();
  EXPECT_TRUE(send([](osc::OutboundPacketStream& s) { s << 0.25f; }, ""));
  EXPECT_FLOAT_EQ(render().get_opacity(), 0.25f);

  // The running time counts from its last restart; an IO press of "Runtime" restarts it.
  frame_clock_set(1000);
  render().reset_running_time();
  // 25 hours and 61 seconds after the restart, which gives 25:01:01: the hours do not wrap at 24.
  // The clock is set by hand, so the result is exact.
  frame_clock_set(1000 + 25 * 3600000.0 + 61000);
  EXPECT_EQ(format_running_time(render().panel().running_time_ms()), "25:01:01");
  render().find_child("Runtime")->setValue(1);
  EXPECT_EQ(render().panel().running_time_ms(), 0);
  // A negative time is shown as zero.
  EXPECT_EQ(format_running_time(-5), "00:00:00");
}

TEST_F(output_panel, the_window_and_its_tabs_draw_with_their_pushes_popped_and_keep_the_stored_tab) {
  using draw_fn = void (ktv_output_panel::*)();
  // The tabs are also drawn alone, outside the window. The window is drawn three times in all,
  // because ImGui needs a further frame before a tab selection shows.
  const std::vector<std::pair<const char*, draw_fn>> parts = {
      {"window", &ktv_output_panel::imgui_draw_panel},       {"Transforms", &ktv_output_panel::imgui_transforms_tab},
      {"Effects", &ktv_output_panel::imgui_effects_tab},     {"Audio", &ktv_output_panel::imgui_audio_tab},
      {"window again", &ktv_output_panel::imgui_draw_panel}, {"window once more", &ktv_output_panel::imgui_draw_panel}};
  struct row {
    int stored;  // "/render/" "store_active_tab" at the start
    int shown;   // the footer tab open after the first frames
    int kept;    // written back at the end
  };
  // A stored 7 matches no tab: the first one opens, but the number is kept and written back
  // unchanged.
  for (const row r : {row{2, 2, 2}, row{7, 0, 7}}) {
    config().set_int("/render/", "store_active_tab", r.stored);
    ktv::test::create_headless_imgui(800, 600);  // a run of its own: no tab bar yet
    render_.reset();
    render().faders().set_count(2);
    render().final_effect_name = "wave";
    ktv_output_panel& panel = render().panel();
    int open = -1;
    for (const auto& [what, draw] : parts) {
      ImGuiContext& g = *ImGui::GetCurrentContext();
      // `draw` and `what` are structured bindings, which C++17 lambdas cannot capture by
      // reference, so they are copied by name.
      ktv::test::headless_window_frame(ImVec2(600, 500), [&, draw = draw, what = what] {
        // The stack sizes before the call. Equal sizes afterwards mean that everything the part
        // pushed was popped again.
        const int styles = g.StyleVarStack.Size, colours = g.ColorStack.Size, ids = g.CurrentWindow->IDStack.Size;
        (panel.*draw)();
        EXPECT_EQ(g.StyleVarStack.Size, styles) << what;
        EXPECT_EQ(g.ColorStack.Size, colours) << what;
        EXPECT_EQ(g.CurrentWindow->IDStack.Size, ids) << what;
        // VisibleTabId is 0 until the bar has shown a tab, and `open` then keeps its earlier
        // value. The position within the bar is what the stored number is compared with.
        if (ImGuiTabBar* bar = g.TabBars.GetSize() > 0 ? g.TabBars.GetByIndex(0) : nullptr; bar && bar->VisibleTabId)
          open = bar->Tabs.index_from_ptr(ImGui::TabBarFindTabByID(bar, bar->VisibleTabId));
        return true;
      });
      // The stored tab opens the first time the bar shows; from then on the open tab is remembered
      // and a changed number selects no other.
      if (std::string(what) == "window again") {
        EXPECT_EQ(open, r.shown) << r.stored;
        EXPECT_EQ(panel.active_tab, r.kept) << r.stored;
        // Overwrites the remembered number while tab 2 is open. The last window frame must leave
        // tab 2 open and put 2 back, which the check after the loop sees.
        if (r.stored == 2) panel.active_tab = 0;
      }
    }
    EXPECT_EQ(panel.active_tab, r.kept) << r.stored;
    // Destroying the render is what writes the tab number to the configuration, so it has to come
    // before the read below.
    render_.reset();
    EXPECT_EQ(config().get_int("/render/", "store_active_tab", -1), r.kept) << r.stored;
    ImGui::DestroyContext();
  }
}

TEST_F(output_panel, the_effects_tab_shows_the_choices_and_the_final_effects_parameter_but_no_inner_name) {
  ktv::test::create_headless_imgui(800, 600);
  render().final_effect_name = "wave";
  render().effect.set_selection_by_text("wave");
  std::string shown;
  ktv::test::headless_window_frame(ImVec2(600, 300), [&] {
    ImGui::LogToBuffer();
    render().panel().imgui_effects_tab();
    // Copied before LogFinish, which clears the buffer. The copy also outlives the context, so it
    // can be searched after DestroyContext.
    shown = ImGui::GetCurrentContext()->LogBuffer.c_str();
    ImGui::LogFinish();
    return true;
  });
  ImGui::DestroyContext();
  EXPECT_NE(shown.find("Preview Final Effect"), std::string::npos) << shown;
  EXPECT_NE(shown.find("wave"), std::string::npos) << "the combo shows the final effect: " << shown;
  EXPECT_EQ(shown.find("fxchoice"), std::string::npos) << "the combo's id is not shown: " << shown;
}

}  // namespace
