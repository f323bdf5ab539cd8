// The file browser's window: shortcuts, the path field, the detail slider with reload and home, the
// parent row and the list with its background popup; keys while the window has the focus.

#include "editor/ktv_filebrowser.h"

#include "controls/ktv_control_dialogs.h"
#include "core/ktv_globals.h"
#include "core/ktv_host.h"
#include "editor/ktv_filebrowser_model.h"
#include "editor/ktv_filebrowseritem.h"
#include "imgui/ktv_imgui_window_registry.h"
#include "platform/user_folders.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <wx/app.h>
#include <wx/intl.h>
#include <wx/menu.h>
#include <wx/utils.h>

#include <cmath>
#include <cstring>

namespace {

const ImVec4 kBackground(0.15f, 0.15f, 0.15f, 1.0f);
// The entries of the window's own context menu.
constexpr int kMenuPaste = 5999;
constexpr int kMenuCreateDirectory = 6000;

// Blanks cannot be typed into the path field.
int no_blanks(ImGuiInputTextCallbackData* data) { return data->EventChar == ' ' || data->EventChar == '\t'; }

bool ends_with(const std::string& s, const char* suffix) {
  const size_t n = std::strlen(suffix);
  return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

}  // namespace

void ktv_filebrowser::draw() {
  // Only a GUI window: no canvas rectangle is drawn or picked (the pointer over the window names no
  // widget in the status line).
  if (ImGui::GetCurrentContext() == nullptr) return;
  ImGui::PushStyleColor(ImGuiCol_WindowBg, kBackground);
  // Until the right column docks it, the window floats over that column, placed once the canvas
  // has its size.
  if (!sizer && !placed_) {
    const ImVec2 at = ImGui::GetMainViewport()->WorkPos;
    const float w = static_cast<float>(g_canvas_width), h = static_cast<float>(g_canvas_height);
    if (w <= 0 || h <= 0) {
      ImGui::PopStyleColor();
      return;
    }
    ImGui::SetNextWindowPos(ImVec2(at.x + w * 0.72f, at.y + h * 0.08f), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(w * 0.27f, h * 0.8f), ImGuiCond_Always);
    placed_ = true;
    front_frames_ = 3;
  }
  // A floating browser takes no focus when it appears (the keys stay with the canvas) and comes in
  // front of the docked panels that appear in its first frames.
  const ImGuiWindowFlags floating = sizer ? 0 : ImGuiWindowFlags_NoFocusOnAppearing;
  const bool shown = begin_window(ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | floating);
  if (!sizer && front_frames_ > 0) {
    --front_frames_;
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
  }
  // The window names the browser for the main window's clipboard keys (kept current: the registry
  // forgets windows that were not drawn for a while).
  imgui_window_registry_add_current(ktv_wptr<ktv_widget>(this));
  if (shown) draw_body();
  end_window();
  ImGui::PopStyleColor();
}

void ktv_filebrowser::draw_body() {
  // A copy: a click may list another folder while the rows are drawn.
  const std::vector<ktv_wptr<ktv_filebrowseritem>> shortcuts = shortcuts_;
  for (size_t i = 0; i < shortcuts.size(); ++i) {
    if (!shortcuts[i]) continue;
    bool held = false;
    if (shortcuts[i]->draw_row(static_cast<int>(i), held)) {
      const std::string path = shortcuts[i]->get_path();
      if (!ktv::platform::file_exists(path)) set_path(path);
    }
  }
  ImGui::Dummy(ImVec2(0, ImGui::GetStyle().ItemSpacing.y));
  if (std::strncmp(path_field_, current_folder_.c_str(), sizeof path_field_) != 0 && !ImGui::IsAnyItemActive()) {
    std::strncpy(path_field_, current_folder_.c_str(), sizeof path_field_ - 1);
  }
  ImGui::SetNextItemWidth(-1);
  if (ImGui::InputText("##Filebrowser_Directory", path_field_, sizeof path_field_,
                       ImGuiInputTextFlags_CallbackCharFilter, no_blanks)) {
    set_path(path_field_);
  }
  // The interface zoom slider's raw value, 0 to 1 for the detail 0 to 3, and beside it the slider's
  // reset button, a square of the slider's height.
  float raw = detail_slider_.getValue();
  const float side = ImGui::GetFrameHeight();
  const float buttons = 60 + side + ImGui::GetStyle().ItemSpacing.x;
  ImGui::SetNextItemWidth(std::max(10.0f, ImGui::GetContentRegionAvail().x - buttons));
  if (ImGui::SliderFloat("##detail_slider", &raw, 0, 1, "")) detail_slider_.setValue(raw);
  ImGui::SameLine();
  detail_slider_.imgui_draw_reset_button(side);
  ImGui::SameLine();
  if (ImGui::Button("\xef\x83\xa2")) refresh();  // U+F0E2
  ImGui::SameLine();
  if (ImGui::Button("\xef\x80\x95")) set_path(wxGetHomeDir().utf8_string());  // U+F015
  draw_rows();
  const ImGuiIO& io = ImGui::GetIO();
  const bool hovered = ImGui::IsWindowHovered(ImGuiHoveredFlags_RootAndChildWindows);
  // Ctrl with the wheel sets the detail (the list does not scroll meanwhile, see draw_rows).
  if (hovered && io.KeyCtrl && io.MouseWheel != 0) {
    // The GUI's wheel already follows "reverse_mousewheel".
    set_detail_value(detail_value() + (io.MouseWheel > 0 ? 0.1 : -0.1));
  }
  // A right click on the window's own area (not on a row, the list or a field): the menu with Paste
  // and Create Directory, shown once the frame is done.
  if (ImGui::IsWindowHovered() && !ImGui::IsAnyItemHovered() && ImGui::IsMouseReleased(ImGuiMouseButton_Right) &&
      !ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopupId) && wxTheApp) {
    wxTheApp->CallAfter([] {
      if (g_filebrowser) g_filebrowser->show_context_menu();
    });
  }
  // A key that a field took is not the browser's too: Return that commits a rename ends the field in
  // this frame, which the field was active in until then.
  const bool field_took_keys = ImGui::IsAnyItemActive() || GImGui->ActiveIdPreviousFrame != 0;
  if (ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) && !field_took_keys) {
    // The GUI's key names reach the pressed keys through the backend's key map. Escape hands the
    // keys back to the main canvas.
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) {
      ImGui::SetWindowFocus(nullptr);
      return;
    }
    const struct {
      ImGuiKey key;
      int code;
    } keys[] = {{ImGuiKey_Backspace, 8}, {ImGuiKey_Enter, 13}, {ImGuiKey_Space, 32}, {ImGuiKey_A, 'a'},
                {ImGuiKey_C, 'c'},       {ImGuiKey_V, 'v'},    {ImGuiKey_X, 'x'}};
    for (const auto& k : keys) {
      // While the GUI does not take the keyboard, Ctrl+C, Ctrl+V and Ctrl+X come through the main
      // window's clipboard commands instead (copy, paste and cut of this widget).
      const bool clipboard_key = k.code == 'c' || k.code == 'v' || k.code == 'x';
      if (clipboard_key && !io.WantCaptureKeyboard) continue;
      if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(k.key), false)) on_key_code(k.code, io.KeyCtrl);
    }
  }
}

void ktv_filebrowser::draw_rows() {
  const std::vector<ktv_wptr<ktv_filebrowseritem>> rows = rows_;
  size_t start = 0;
  if (rows.size() > entries_.size()) {
    start = 1;
    if (rows[0] && !rows[0]->get_path().empty()) {
      bool held = false;
      rows[0]->draw_row(0, held);
      if (held && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
        go_up();
        return;
      }
    }
  }
  ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(ImGui::GetStyle().WindowPadding.x, 0));
  // While Ctrl is held the wheel sets the detail instead of scrolling the list.
  if (ImGui::BeginChild("file_browser_list", ImVec2(0, 0), true,
                        ImGui::GetIO().KeyCtrl ? ImGuiWindowFlags_NoScrollWithMouse : 0)) {
    follow_scroll_position();
    bool relisted = false;
    for (size_t i = start; i < rows.size() && !relisted; ++i) {
      ktv_filebrowseritem* row = rows[i] ? rows[i].raw() : nullptr;
      if (!row || row->get_path().empty()) continue;
      ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, static_cast<int>(i) == current_index ? 1.0f : 0.0f);
      bool held = false;
      const bool clicked = row->draw_row(static_cast<int>(i), held);
      ImGui::PopStyleVar();
      if (clicked) {
        const ImGuiIO& io = ImGui::GetIO();
        if (!is_selected(row->get_path()) || io.KeyCtrl || io.KeyShift)
          select(row->get_path(), io.KeyCtrl, io.KeyShift);
        current_index = static_cast<int>(i);
      }
      if (held) {
        if (!is_selected(row->get_path()) && ImGui::IsMouseDragging(ImGuiMouseButton_Left, 1)) select(row->get_path());
        if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
          const std::string target = row->get_path();
          if (ktv::platform::folder_exists(target)) {
            set_path(target);
            relisted = true;
          } else if (ends_with(target, ".ktv")) {
            if (ktv_host* host = ktv_get_host()) host->host_load_show(target);
          }
        }
      }
    }
    const ImVec2 free = ImGui::GetContentRegionAvail();
    if (!relisted && free.x > 0 && free.y > 0) {
      ImGui::InvisibleButton("##preloads_canvas", free);
      draw_background_popup();
    }
  }
  ImGui::EndChild();
  ImGui::PopStyleVar();
  ImGui::PopStyleColor();
}

void ktv_filebrowser::follow_scroll_position() {
  const float range = ImGui::GetScrollMaxY();
  if (list_follows_panel_) {
    const float p = get_scroll_position();
    ImGui::SetScrollY(p * range);
    // The new folder's rows may take a frame to give the list its height.
    const bool gliding = scrollbar.get_animation().type != ANIMATION_IDLE;
    if (!gliding && (range > 0 || p == 0)) list_follows_panel_ = false;
    return;
  }
  const float p = range > 0 ? ImGui::GetScrollY() / range : 0.0f;
  if (std::fabs(p - get_scroll_position()) > 1e-6f) scrollbar.setValue(1.0f - p);
}

void ktv_filebrowser::show_context_menu() {
  wxMenu menu;
  menu.Append(kMenuPaste, wxGetTranslation("Paste"))->Enable(!clipboard_.empty());
  menu.Append(kMenuCreateDirectory, wxGetTranslation("Create Directory"));
  wxEvtHandler handler;
  handler.Bind(wxEVT_MENU, [this](wxCommandEvent& event) {
    if (event.GetId() == kMenuPaste) {
      paste(current_folder_);
    } else if (event.GetId() == kMenuCreateDirectory) {
      const std::optional<std::string> name = control_dialogs().enter_text(
          wxGetTranslation("Create Directory").utf8_string(), wxGetTranslation("Create Directory").utf8_string(), "");
      if (name) create_directory(*name);
    }
  });
  show_popup_menu_at_mouse(&handler, &menu);
}

void ktv_filebrowser::draw_background_popup() {
  if (!ImGui::BeginPopupContextItem("filebrowser bg popup")) return;
  ImGui::Separator();
  if (ImGui::MenuItem(wxGetTranslation("Paste").utf8_string().c_str(), nullptr, false, !clipboard_.empty())) {
    paste(current_folder_);
  }
  ImGui::Separator();
  ImGui::TextUnformatted(wxGetTranslation("Create Directory").utf8_string().c_str());
  ImGui::SetNextItemWidth(120);
  ImGui::InputText("##input text", new_folder_name_, sizeof new_folder_name_);
  ImGui::SameLine();
  if (ImGui::Button("\xef\x81\xbb \xef\x81\xa7")) {  // U+F07B, U+F067
    create_directory(new_folder_name_);
    ImGui::CloseCurrentPopup();
  }
  ImGui::Separator();
  ImGui::EndPopup();
}
