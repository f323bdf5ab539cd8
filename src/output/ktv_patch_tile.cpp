// The patch as a tile of the set panel: the upright preview with the controls row over it (title,
// play, stop, pause; minimize and delete unless minimized), the large number button that toggles the
// size and is the tile's drag source and drop target, and the tile's context menu. Also the patch's
// own pointer handling in the widget tree and its drag image. GUI thread, inside the set's window.

#include "output/ktv_patch.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <wx/intl.h>

#include <algorithm>

#include "compositing/ktv_compositing_services.h"
#include "core/ktv_utf8_buffer.h"
#include "dialogs/ktv_messagebox.h"
#include "gl/ktv_glfont.h"
#include "gl/ktv_glstate.h"
#include "imgui/ktv_imgui.h"
#include "output/ktv_set.h"
#include "widgets/ktv_widgetregistry.h"

namespace {

// Tile sides before the main window's scale factor is applied.
constexpr float kMinimizedSide = 150;
constexpr float kMaximizedSide = 200;
constexpr float kSizeSpeed = 0.5f;  // size state per drawn frame
const ImVec4 kClear(0, 0, 0, 0);

// ImGui takes UTF-8, hence the conversion from wxString.
std::string translated(const char* text) { return wxGetTranslation(text).utf8_string(); }

// The 32-bit texture name is widened to pointer size first, so the cast to ImTextureID does not
// change its width.
ImTextureID texture_id(GLuint texture) { return reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(texture)); }

}  // namespace

// Acts on the release: a widget under the pointer that takes the drop ends the handling with the
// tile's size unchanged; otherwise the release counts as a click on the tile.
void ktv_patch::on_mouse(const t_pointer_event& event) {
  ktv_widget::on_mouse(event);
  if (event.code != POINTER_RELEASE) return;
  if (g_widgetregistry && g_widgetregistry->hover_widget && drop_widget(g_widgetregistry->hover_widget, 0)) return;
  // The threshold is 0.75. The state moves through 0, 0.5 and 1, so it is passed at full size,
  // before toggle_size starts the shrinking.
  if (size_state > 1 - kSizeSpeed / 2) check_load_index();
  toggle_size();
}

void ktv_patch::draw_drag_image() {
  // ImGui puts v = 0 at the top while the texture's first row is the bottom one, so v runs from 1
  // to 0 to show the picture upright. The size has a 4:3 shape.
  ImGui::Image(texture_id(preview_texture), ImVec2(85.33f, 64), ImVec2(0, 1), ImVec2(1, 0));
  ImGui::TextUnformatted(title.c_str());
}

void ktv_patch::start_drag() {
  // BeginTooltip is valid only between ImGui's NewFrame and EndFrame; a drag started outside a
  // frame draws nothing.
  if (!ImGui::GetCurrentContext() || !ImGui::GetCurrentContext()->WithinFrameScope) return;
  ImGui::BeginTooltip();
  draw_drag_image();
  ImGui::EndTooltip();
}

void ktv_patch::check_load_index() {
  // An empty list, also the result without a set, means there is nothing to warn about. ShowModal
  // returns when the box is closed, so the caller's next step waits for the operator.
  const std::string others = g_set ? g_set->list_same_load_index(*this, load_index) : std::string();
  if (others.empty()) return;
  const wxString text = wxGetTranslation("Warning, IO load index already taken") + ":\n\n" +
                        wxString::FromUTF8(others) + "\n" + wxGetTranslation("Only first match will be loaded");
  ktv_messagebox box(nullptr, text, wxGetTranslation("Warning"), wxOK);
  box.ShowModal();
}

// Draws in layers: the preview fills the tile, then come the controls row, the number button over
// the whole area and the settings. The controls and settings are child windows, so they take the
// pointer where they cover the number button. The helpers set changed and leave it alone
// otherwise, so one edit anywhere makes the result true.
bool ktv_patch::draw_tile(bool is_active) {
  const float k = main_window_scale_factor();
  // The rectangle follows the size state before this frame's step: a change takes two frames.
  const float state = size_state;
  // With direction +1 from state 0 at scale 1, the frames are drawn 150, 175 and 200 wide; the
  // third step reaches 1.5, is clamped to 1 and stops the movement. With direction 0 nothing
  // changes.
  size_state += kSizeSpeed * size_direction;
  if (size_state < 0 || size_state > 1) {
    size_direction = 0;
    size_state = std::clamp(size_state, 0.0f, 1.0f);
  }
  const float side = (kMinimizedSide + (kMaximizedSide - kMinimizedSide) * state) * k;
  const ImVec2 tile(side, side);
  bool changed = false;
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  // Tiles flow left to right and wrap.
  if (ImGui::GetContentRegionAvail().x < tile.x) ImGui::NewLine();
  // Must come before BeginChild, so that the panel scrolls and not the tile; 0.5 centres the
  // tile's position. The request is used up by one frame.
  if (scroll_request) {
    ImGui::SetScrollHereY(0.5f);
    scroll_request = false;
  }
  // The widget id keeps the child windows of different tiles apart, and with them the fixed names
  // used inside.
  const std::string name = "patch" + std::to_string(id);
  const bool shown =
      ImGui::BeginChild(name.c_str(), tile, true,
                        ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoScrollbar |
                            ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoCollapse);
  // The tile itself has no padding; its menu has the usual one.
  ImGui::PopStyleVar();
  if (shown) {
    ImGui::SetCursorPos(ImVec2(0, 0));
    ImGui::Image(texture_id(preview_texture), tile, ImVec2(0, 1), ImVec2(1, 0));
    draw_controls(tile, is_active, changed);
    draw_number_button(tile, changed);
    // size_state has already taken this frame's step, so a growing tile shows its settings from
    // the frame still drawn at the middle size.
    if (size_state >= 1) draw_settings(changed);
    draw_context_menu();
  }
  // EndChild is due even when BeginChild returned false.
  ImGui::EndChild();
  return changed;
}

void ktv_patch::draw_controls(const ImVec2& tile, bool is_active, bool& changed) {
  const float frame = ImGui::GetFrameHeight();
  ImGui::SetCursorPos(ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
  ImGui::PushStyleColor(ImGuiCol_Border, kClear);
  if (ImGui::BeginChild("render_controls", ImVec2(tile.x, frame), false,
                        ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse)) {
    const ImGuiStyle& style = ImGui::GetStyle();
    // The active patch's tile gets tab colours on its buttons. The three pushes are matched by the
    // pop under the same condition below.
    if (is_active) {
      ImGui::PushStyleColor(ImGuiCol_Button, style.Colors[ImGuiCol_Tab]);
      ImGui::PushStyleColor(ImGuiCol_ButtonHovered, style.Colors[ImGuiCol_TabHovered]);
      ImGui::PushStyleColor(ImGuiCol_ButtonActive, style.Colors[ImGuiCol_TabActive]);
    }
    const bool minimized = size_state <= 0;
    const float buttons = minimized ? 3.0f : 5.0f;
    // The title takes what the buttons leave: with a 200 wide row, a frame height of 20 and scale
    // 1 that is 200 - 5 * 20 = 100. At least 1 is kept because ImGui gives zero and negative
    // widths a meaning of their own.
    draw_title(std::max(1.0f, ImGui::GetContentRegionAvail().x - buttons * frame * main_window_scale_factor()),
               changed);
    const ImVec2 square(frame, frame);
    const std::string suffix = std::to_string(id);
    ImGui::SameLine();
    // Play, stop and pause act on the return value of the draw call.
    if (play_button.imgui_draw("playbutton" + suffix, square)) play();
    ImGui::SameLine();
    if (stop_button.imgui_draw("stopbutton" + suffix, square)) stop();
    ImGui::SameLine();
    if (pause_button.imgui_draw("pausebutton" + suffix, square)) toggle_pause();
    // The text buttons report their click to the patch (child events 4 and 3).
    if (!minimized) {
      ImGui::SameLine();
      minimize_button.imgui_draw("minimizebutton" + suffix, square);
      ImGui::SameLine();
      delete_button.imgui_draw("deletebutton" + suffix, square);
    }
    if (is_active) ImGui::PopStyleColor(3);
  }
  ImGui::EndChild();
  ImGui::PopStyleColor();
  ImGui::PopStyleVar();
}

// Switches between a button showing the title and a text field. A click removes the suffix for
// editing; leaving the field, by Enter or otherwise, puts it back and reports a change.
void ktv_patch::draw_title(float width, bool& changed) {
  if (title_shown_as_button) {
    if (ImGui::Button((title + "##patch_title_button").c_str(), ImVec2(width, 0))) {
      begin_title_edit();
      title_shown_as_button = false;
      title_field_was_active_ = false;
    }
    return;
  }
  // The field shows the title in every frame; only Enter takes the typed text.
  ktv::copy_utf8_bounded(title_buffer_, sizeof title_buffer_, title);
  // Focus is requested until the field has been seen active, then no more, so that it can lose the
  // focus again.
  if (!title_field_was_active_) ImGui::SetKeyboardFocusHere();
  ImGui::SetNextItemWidth(width);
  // While the field is active ImGui edits its own copy, so refilling the buffer each frame does
  // not undo typing. Leaving without Enter keeps the previous title.
  if (ImGui::InputText("##patch_title", title_buffer_, sizeof title_buffer_,
                       ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_AutoSelectAll))
    title = title_buffer_;
  title_field_was_active_ = ImGui::IsItemActive();
  if (ImGui::IsItemDeactivated()) {
    // The prefix goes first: "12" becomes "#12" and, with load index 5, then "#12/5". With the
    // suffix already on, "12/5" would no longer count as numeric.
    prefix_numeric_title(title);
    refresh_title_suffix();
    title_shown_as_button = true;
    changed = true;
  }
}

void ktv_patch::draw_number_button(const ImVec2& tile, bool& changed) {
  ImGui::SetCursorPos(ImVec2(0, 0));
  ImGui::PushStyleColor(ImGuiCol_Button, kClear);
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, kClear);
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, kClear);
  ImGui::PushStyleColor(ImGuiCol_Border, kClear);
  const float medium = glfont_size_medium();
  // Scales the window font to the extra-large size: 72.9 over a medium size of 18 gives 72 / 18 =
  // 4. Without a medium size the scale stays 1.
  ImGui::SetWindowFontScale(medium > 0 ? static_cast<float>(static_cast<int>(glfont_size_xlarge())) / medium : 1.0f);
  bool clicked = false;
  {
    // The inner block ends the font scope before the window's scale is reset.
    ktv_imgui_font_scope large;
    const std::string label = std::to_string(get_number() + 1) + "##patch_number";
    // A maximized tile's button covers the upper 70 percent, 140 of 200, so the number is centred
    // above the settings.
    clicked = ImGui::Button(label.c_str(), ImVec2(tile.x, is_maximized() ? tile.y * 0.7f : tile.y));
  }
  ImGui::SetWindowFontScale(1.0f);
  ImGui::PopStyleColor(4);
  if (clicked) {
    toggle_size();
    check_load_index();
  }
  // The tile's drag source (the preview goes with the pointer) and its drop target.
  if (imgui_drag_drop([this] { draw_drag_image(); }, 0, false)) changed = true;
}

void ktv_patch::draw_settings(bool& changed) {
  const ImGuiStyle& style = ImGui::GetStyle();
  constexpr float kPadding = 10;
  // Room for four rows and the padding: with a frame height of 20 and spacing of 4 that is 4 * 24
  // + 20 = 116, so the panel starts at 84 in a tile 200 high.
  const float rows = 4 * (ImGui::GetFrameHeight() + style.ItemSpacing.y) + 2 * kPadding;
  const float window_height = ImGui::GetWindowHeight();
  ImGui::SetCursorPos(ImVec2(0, std::max(0.0f, window_height - rows)));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(kPadding, kPadding));
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0.25f, 0.25f, 0.25f, 0.8f));
  // A child without a border ignores the window padding unless AlwaysUseWindowPadding is given.
  // The size (0, 0) fills the rest of the tile.
  if (ImGui::BeginChild("render_patchname", ImVec2(0, 0), false,
                        ImGuiWindowFlags_AlwaysUseWindowPadding | ImGuiWindowFlags_NoScrollbar)) {
    const float field = ImGui::GetContentRegionAvail().x * 0.55f;
    int index = load_index;
    ImGui::SetNextItemWidth(field);
    if (ImGui::InputInt((translated("IO load index") + "##intctrl_load_patch_indexed").c_str(), &index)) {
      set_load_index(index);
      changed = true;
    }
    const std::vector<std::string>& modes = compositing_mode_tables().wipe.names;
    // Read once, so that BeginDisabled and EndDisabled stay paired; a click on the checkbox below
    // affects the combo from the next frame.
    const bool keep = keep_running > 0.5f;
    if (keep) ImGui::BeginDisabled();
    ImGui::SetNextItemWidth(field);
    if (ImGui::BeginCombo("##wipemode", fade_in_mode.c_str(), ImGuiComboFlags_HeightSmall)) {
      for (const std::string& mode : modes) {
        if (ImGui::Selectable(mode.c_str(), mode == fade_in_mode)) {
          fade_in_mode = mode;
          changed = true;
        }
      }
      ImGui::EndCombo();
    }
    if (keep) ImGui::EndDisabled();
    int time = fade_in_time;
    ImGui::SetNextItemWidth(field);
    if (ImGui::InputInt((translated("Fade-in ms") + "##intctrl_fade_in_time").c_str(), &time, 100, 1000)) {
      // Typed values are limited too: 45000 becomes 30000 and -5 becomes 0.
      fade_in_time = std::clamp(time, 0, 30000);
      changed = true;
    }
    bool running = keep;
    if (ImGui::Checkbox(translated("Keep running clips").c_str(), &running)) {
      keep_running = running ? 1.0f : 0.0f;
      changed = true;
    }
  }
  ImGui::EndChild();
  ImGui::PopStyleColor();
  ImGui::PopStyleVar();
}

void ktv_patch::draw_context_menu() {
  // ChildWindows lets a right click on the controls row or the settings open the menu as well.
  if (ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows) && ImGui::IsMouseReleased(ImGuiMouseButton_Right))
    ImGui::OpenPopup("patch_contxt");
  if (!ImGui::BeginPopup("patch_contxt")) return;
  // This frame goes on using the patch after the call, for EndPopup here and the end of draw_tile,
  // so delete_patch must not destroy it at once.
  if (ImGui::Selectable(translated("Delete").c_str()) && g_set) g_set->delete_patch(ktv_wptr<ktv_patch>(this));
  ImGui::EndPopup();
}
