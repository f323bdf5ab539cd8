/*
 * Draws the operator's window once per GUI frame: the canvas with the picture, the top bar laid
 * over it, and the tabbed footer below. Pointer input and the reset icon change one program-wide
 * view, which output_picture_rect turns into the picture's place. The canvas is drawn before the
 * top bar, so a reset asked for in the bar takes effect in the next frame. Kept settings are read
 * in the constructor and written back in the destructor.
 */
#include "output/ktv_output_panel.h"

#include "audio/ktv_audiomanager.h"
#include "core/ktv_configuration.h"
#include "core/ktv_frame_clock.h"
#include "gl/ktv_glstate.h"
#include "imgui/ktv_imgui_layout_report.h"
#include "imgui/ktv_imgui_picture_widgets.h"
#include "effects/ktv_final_effect.h"
#include "output/ktv_output_render.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <wx/intl.h>

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <ctime>
#include <iterator>
#include <vector>

namespace {

constexpr const char* kResetGlyph = "\xef\x83\xa2";  // U+F0E2 of the icon font

std::string translated(const char* text) { return wxGetTranslation(text).utf8_string(); }

// The footer's tabs; ktv_output_panel::draw_footer draws the open one.
const char* const kFooterTabs[] = {"Transforms", "Effects", "Audio"};
// The least width of a transform slider (pixels at scale 1): its value stays readable.
constexpr float kLeastSliderWidth = 40;

// True between ImGui's NewFrame and EndFrame, and false without a context, so that draw_window can
// be called at a time when no GUI is drawn.
bool gui_frame_running() {
  const ImGuiContext* context = ImGui::GetCurrentContext();
  return context && context->WithinFrameScope;
}

// Goes through uintptr_t to widen the 32-bit texture name to the size of a pointer before the
// cast.
ImTextureID texture_id(GLuint texture) { return reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(texture)); }

}  // namespace

// Cuts to whole seconds first: 3725999 ms gives 3725 s, which is 1 h, 2 min and 5 s, so
// "01:02:05". Only minutes and seconds wrap at 60.
std::string format_running_time(int64_t ms) {
  const int64_t s = std::max<int64_t>(ms, 0) / 1000;
  char text[32];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
  return text;
}

std::string format_current_time() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%H:%M:%S", &local);
  return text;
}

t_output_view& output_view() {
  static t_output_view view;
  return view;
}

// The more limiting side decides the scale. For 1920 x 1080 in 800 x 600 the aspect 1.78 exceeds
// 1.33, so the width rules: factor 2.4, size 800 x 450, and with zoom 1 and no pan the corner lies
// at (0, 75). An output or canvas without area gives the all-zero rectangle, which also avoids
// dividing by zero.
t_output_picture_rect output_picture_rect(int W, int H, float cw, float ch, const t_output_view& view) {
  t_output_picture_rect r;
  if (W <= 0 || H <= 0 || cw <= 0 || ch <= 0) return r;
  const float aspect = static_cast<float>(W) / static_cast<float>(H);
  const float factor = aspect > cw / ch ? static_cast<float>(W) / cw : static_cast<float>(H) / ch;
  r.w = static_cast<float>(W) / factor * view.zoom;
  r.h = static_cast<float>(H) / factor * view.zoom;
  r.x = cw / 2 + view.pan_x - r.w / 2;
  r.y = ch / 2 + view.pan_y - r.h / 2;
  return r;
}

// ---- the panel ----

ktv_output_panel::ktv_output_panel(ktv_output_render& render) : render_(render) {
  const ktv_wptr<ktv_widget> parent(&render);
  render.add_child("Reset", &reset_button);
  reset_button.set_text(wxString::FromUTF8(kResetGlyph));
  reset_button.set_parent(parent, 5);
  render.add_child("Runtime", &runtime);
  runtime.set_parent(parent, 3);
  view_toggle.set_text(wxGetTranslation("Normal"));
  view_toggle.set_parent(parent, 2);
  // The final effect is previewed from the start; this choice is not among the settings kept by
  // the destructor.
  preview_choice.setValue(1);
  // The name has to be set before the restore, because the stored height is kept under it.
  divider.name = "render_window_divider";
  imgui_divider_restore(divider);
  ktv_singleton_ref<ktv_configuration> config;
  active_tab = config->get_int("/render/", "store_active_tab", 0);
}

ktv_output_panel::~ktv_output_panel() {
  imgui_divider_store(divider);
  ktv_singleton_ref<ktv_configuration> config;
  config->set_int("/render/", "store_active_tab", active_tab);
}

// Both running-time methods use the frame clock, so the difference stays meaningful. Until the
// first restart the time counts from the zero of that clock.
void ktv_output_panel::reset_running_time() { running_time_start_ms = frame_clock_millis(); }

int64_t ktv_output_panel::running_time_ms() const { return frame_clock_millis() - running_time_start_ms; }

void ktv_output_panel::on_runtime_event(t_widget_event_kind kind) {
  if (kind == t_widget_event_kind::POINTER_DOUBLE_CLICK ||
      ((button_event_is_press(kind) || button_event_is_click(kind)) && runtime.get_hover_frames() == 0))
    reset_running_time();
}

void ktv_output_panel::draw_window() {
  if (!gui_frame_running()) return;
  if (render_.begin_window(ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse)) imgui_draw_panel();
  // Called whether or not begin_window answered true, as ImGui wants for each begun window.
  render_.end_window();
}

void ktv_output_panel::imgui_draw_panel() {
  // These four values must be pushed before the measuring below, which uses the frame padding and
  // item spacing, and they must match the count given to PopStyleVar.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 8));
  const float frame = ImGui::GetFrameHeightWithSpacing();
  // The footer keeps room for its tab bar and three rows of sliders.
  const float footer = 5 * frame;
  // Can turn negative in a low window; the divider's upper limit is therefore held at 40 or more.
  // With a font height of 13 a row takes 13 + 8 = 21 and the footer 105.
  const float room = ImGui::GetContentRegionAvail().y - footer;
  const float base = 240 * main_window_scale_factor();
  if (imgui_divider(divider, ImVec2(40, std::max(40.0f, room)), "render_canvas_container", base, true, false,
                    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse)) {
    draw_canvas();
    draw_top_bar();
  }
  ImGui::EndChild();
  draw_footer();
  ImGui::PopStyleVar(4);
}

void ktv_output_panel::draw_canvas() {
  t_output_view& view = output_view();
  const ImVec2 size = ImGui::GetContentRegionAvail();
  const ImVec2 origin = ImGui::GetCursorPos();
  // Takes the mouse for the whole canvas, so dragging also works beside the picture. The size is
  // held at 1 or more because ImGui does not accept an invisible button of size zero.
  ImGui::InvisibleButton(
      "##render_canvas", ImVec2(std::max(size.x, 1.0f), std::max(size.y, 1.0f)),
      ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight | ImGuiButtonFlags_MouseButtonMiddle);
  const ImGuiIO& io = ImGui::GetIO();
  if (ImGui::IsItemHovered()) {
    // A wheel step of 1 changes the zoom by 0.01 and a middle drag of 50 pixels by 0.1. The clamp
    // follows both, so the zoom stays within 0.5 to 5.
    view.zoom += io.MouseWheel / 100;
    // Drags follow the pointer frame by frame.
    if (ImGui::IsMouseDragging(ImGuiMouseButton_Middle)) view.zoom += io.MouseDelta.y / 500;
    view.zoom = std::clamp(view.zoom, 0.5f, 5.0f);
    if (ImGui::IsMouseDragging(ImGuiMouseButton_Right, 1)) {
      view.pan_x += io.MouseDelta.x;
      view.pan_y += io.MouseDelta.y;
    }
  }
  if (ImGui::IsItemActive()) {
    if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) view.reset_request = true;
    if (ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
      // This is the whole way since the press, not the step of this frame, and so it is added to
      // the anchor instead of the pan. At the press it is zero and the anchor takes the pan: from
      // a pan of 30, a drag of 12 gives 42. The drag goes on outside the canvas while the button
      // stays active.
      const ImVec2 drag = ImGui::GetMouseDragDelta(ImGuiMouseButton_Left, 0);
      if (drag.x == 0 && drag.y == 0) {
        view.anchor_x = view.pan_x;
        view.anchor_y = view.pan_y;
      }
      view.pan_x = view.anchor_x + drag.x;
      view.pan_y = view.anchor_y + drag.y;
    }
  }
  // The fresh view also clears the request itself and the anchors. Coming after the drag handling,
  // it wins over a pan set in the same frame.
  if (view.reset_request) view = t_output_view{};

  int W = 1, H = 1;
  output_render_size(W, H);
  // The 20 leave a margin of 10 on each side, which is added back when the cursor is placed.
  const t_output_picture_rect r = output_picture_rect(W, H, size.x - 20, size.y - 20, view);
  if (r.w < 1 || r.h < 1) return;
  ImGui::SetCursorPos(ImVec2(origin.x + 10 + r.x, origin.y + 10 + r.y));
  const GLuint texture = keystone_view() ? render_.get_output_texture(false) : render_.get_canvas_texture();
  t_imgui_image_quad quad;
  // Texture rows run from the bottom: the picture stands upright.
  quad.uv[0] = {0, 1};
  quad.uv[1] = {1, 1};
  quad.uv[2] = {1, 0};
  quad.uv[3] = {0, 0};
  imgui_image_button(texture_id(texture), ImVec2(r.w, r.h), quad, 0);
}

void ktv_output_panel::draw_top_bar() {
  // Moves back to the canvas's corner, so that the bar lies over the picture instead of below it.
  ImGui::SetCursorPos(ImVec2(0, 0));
  const float width = 75 * main_window_scale_factor();
  if (ImGui::BeginChild("canvas_top_bar", ImVec2(0, ImGui::GetFrameHeight()), false,
                        ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoBackground)) {
    current_time.set_text(wxString::FromUTF8(format_current_time()));
    // Disabled so that the clock shows as a button but cannot be pressed; the flag must be popped
    // before the running time, which can.
    ImGui::PushItemFlag(ImGuiItemFlags_Disabled, true);
    current_time.imgui_draw("current_time", ImVec2(width, 0));
    ImGui::PopItemFlag();
    ImGui::SameLine();
    runtime.set_text(wxString::FromUTF8(format_running_time(running_time_ms())));
    runtime.imgui_draw("current_running_time", ImVec2(width, 0));
    ImGui::SameLine();
    // The caption changes only when the switch answers true; keystone_view reads the value it has
    // by then.
    if (view_toggle.imgui_draw("show_corrected", ImVec2(width, 0)))
      view_toggle.set_text(wxGetTranslation(keystone_view() ? "Keystone" : "Normal"));
    ImGui::SameLine();
    if (ImGui::Button((std::string(kResetGlyph) + "##view_reset").c_str(), ImVec2(0.3f * width, 0)))
      output_view().reset_request = true;
  }
  ImGui::EndChild();
}

void ktv_output_panel::draw_footer() {
  if (ImGui::GetContentRegionAvail().x <= 18) return;
  if (!ImGui::BeginTabBar("render_footer_tabs")) return;
  const int count = static_cast<int>(std::size(kFooterTabs));
  const bool select_stored = !stored_tab_selected_;
  if (select_stored) {
    stored_tab_selected_ = true;
    // A stored tab that does not exist selects none and is kept until the operator opens another.
    if (active_tab < 0 || active_tab >= count) keep_stored_tab_ = true;
  }
  // A copy is needed because the loop overwrites active_tab. With tab 2 stored and tab 0 reported
  // open first, comparing with active_tab would no longer find tab 2 to select.
  const int stored = active_tab;  // the open tab below takes its place
  for (int i = 0; i < count; ++i) {
    const ImGuiTabItemFlags flags = select_stored && i == stored ? ImGuiTabItemFlags_SetSelected : 0;
    if (!ImGui::BeginTabItem(translated(kFooterTabs[i]).c_str(), nullptr, flags)) continue;
    // With 7 stored, the tab ImGui opens by itself, say 0, is remembered and active_tab stays 7.
    // Once the operator opens tab 2, the keeping ends and 2 is stored; from then on a return to
    // tab 0 is stored too.
    if (keep_stored_tab_ && first_open_tab_ < 0) first_open_tab_ = i;
    if (keep_stored_tab_ && i != first_open_tab_) keep_stored_tab_ = false;
    if (!keep_stored_tab_) active_tab = i;
    switch (i) {
      case 0:
        imgui_transforms_tab();
        break;
      case 1:
        imgui_effects_tab();
        break;
      default:
        imgui_audio_tab();
        break;
    }
    ImGui::EndTabItem();
  }
  ImGui::EndTabBar();
}

void ktv_output_panel::imgui_transforms_tab() {
  if (ImGui::BeginChild("RenderWidgetsTabItem")) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const std::vector<ktv_slider_ext*> list = render_.transform_list();
    // Three columns: two of three sliders each with their labels right of them, the reset button.
    // Each column is as wide as a slider of its least width and its widest label need; what the
    // window has beyond that is shared out evenly.
    const float least_slider = kLeastSliderWidth * main_window_scale_factor();
    const float padding = 2 * style.ItemSpacing.x;  // a column's own spacing
    float needs[3] = {least_slider + padding, least_slider + padding, least_slider + padding};
    // The bound of 6 keeps i / 3 at 0 or 1, the two slider columns; the third keeps the bare
    // minimum for the reset button.
    for (size_t i = 0; i < list.size() && i < 6; ++i) {
      const float label = ImGui::CalcTextSize(list[i]->get_label().c_str(), nullptr, true).x + style.ItemInnerSpacing.x;
      needs[i / 3] = std::max(needs[i / 3], least_slider + label + padding);
    }
    const float has = ImGui::GetWindowWidth();
    const float needed = needs[0] + needs[1] + needs[2] + 2 * style.WindowPadding.x;
    // Needs of 110, 110 and 56 in a window of 336, without window padding, leave 60, so each
    // column gains 20. The third width is not set, as it takes the remaining 76. A window too
    // narrow gives 0, never a negative share.
    const float spare = std::max(0.0f, has - needed) / 3;
    ImGui::Columns(3, "transforms_columns", false);
    ImGui::SetColumnWidth(0, needs[0] + spare);
    ImGui::SetColumnWidth(1, needs[1] + spare);
    for (size_t i = 0; i < list.size(); ++i) {
      if (i == 3) ImGui::NextColumn();
      const float label = ImGui::CalcTextSize(list[i]->get_label().c_str(), nullptr, true).x + style.ItemInnerSpacing.x;
      // The slider gets what its label leaves of the column, but keeps its least width even if the
      // label is then cut off.
      ImGui::PushItemWidth(std::max(ImGui::GetContentRegionAvail().x - label, least_slider));
      list[i]->imgui_draw("slider", ImVec2(-1, -1));
      ImGui::PopItemWidth();
    }
    ImGui::NextColumn();
    reset_button.imgui_draw("button_reset", ImVec2(ImGui::CalcItemWidth(), 0));
    ImGui::Columns(1);
    imgui_layout_note("Output", needed, has);
  }
  ImGui::EndChild();
}

void ktv_output_panel::imgui_effects_tab() {
  if (ImGui::BeginChild("RenderWidgetsTabItem")) {
    ImGui::Columns(2, "effects_columns");
    preview_choice.imgui_draw(translated("Preview Final Effect"), ImVec2(-1, -1));
    render_.refresh_effect_list();
    render_.effect.imgui_draw("##fxchoice", ImVec2(-1, -1));  // the id only: the combo shows the effect
    ImGui::NextColumn();
    ktv_final_effect_hook* hook = final_effect_hook();
    // The parameters are left out while the effect list is open, while no effect is chosen, and
    // without a hook to ask.
    if (hook && !render_.effect.open && render_.final_effect_name != kNoFinalEffect) {
      const int n = hook->get_param_count(render_.final_effect_name);
      ImGui::PushItemWidth(-FLT_MIN);
      for (int i = 0; i < n; ++i) {
        const ktv_wptr<ktv_widget> w = hook->get_param_widget(render_.final_effect_name, render_, i);
        if (!w) continue;
        // The widgets share one label, so the index is what tells their ImGui ids apart.
        ImGui::PushID(i);
        w->imgui_draw("effect_widget", ImVec2(-1, 0));
        ImGui::PopID();
      }
      ImGui::PopItemWidth();
    }
    ImGui::Columns(1);
  }
  ImGui::EndChild();
}

void ktv_output_panel::imgui_audio_tab() {
  if (ImGui::BeginChild("RenderWidgetsTabItem", ImVec2(0, 0), false, ImGuiWindowFlags_HorizontalScrollbar)) {
    // Without an audio manager the count stays 0: the slider then spans 0 to 0 and no fader is
    // drawn.
    int channels = 0;
    std::string device;
    if (g_audiomanager) {
      channels = static_cast<int>(g_audiomanager->get_channel_levels().size());
      device = g_audiomanager->get_device_name(0);
    }
    ImGui::TextUnformatted(device.c_str());
    ImGui::SameLine();
    ImGui::SetNextItemWidth(120 * main_window_scale_factor());
    ImGui::SliderInt(translated("Audio channels").c_str(), &faders.visible_count, 0, channels, "%d");
    // ImGui lets a typed value leave the slider's range, so a negative one is raised to 0. One
    // above the channel count stays, because drawing and upkeep both take the smallest of it, the
    // channels and the faders.
    faders.visible_count = std::max(0, faders.visible_count);
    faders.imgui_draw(channels);
    ImGui::NewLine();
  }
  ImGui::EndChild();
}
