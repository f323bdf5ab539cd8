// The first-run tutorial of the Playlist tab.

#include "compositing/ktv_preloadclip.h"
#include "core/ktv_configuration.h"
#include "core/ktv_log.h"
#include "editor/ktv_editor.h"
#include "editor/ktv_filebrowser.h"
#include "editor/ktv_intro_tutorial.h"
#include "imgui/ktv_imgui_layout_widgets.h"
#include "platform/process_launch.h"
#include "playlist/ktv_playlist.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <wx/intl.h>

#include <sstream>

namespace {

constexpr const char* kSection = "/windows/misc/preload";
constexpr const char* kKey = "do_intro_tutorial";
// Steps below this value have a page to draw; from here on draw_intro_tutorial returns at once.
constexpr int kFinished = 5;
// Being above kFinished, it hides the tutorial just the same. "Not now" sets only this step, which
// lasts as long as the program runs, so the question returns at the next start; "No, thanks" also
// stores the choice.
constexpr int kDeclined = 999;

std::string tr(const char* text) { return wxGetTranslation(text).utf8_string(); }

// WasActive tells of the previous frame, so the answer does not depend on whether the window has
// already been drawn in this one. A name ImGui has not met yet gives false.
bool window_visible(const std::string& name) {
  const ImGuiWindow* window = ImGui::FindWindowByName(name.c_str());
  return window && window->WasActive && !window->Hidden;
}

void store_off() {
  ktv_singleton_ref<ktv_configuration> config;
  config->set_bool(kSection, kKey, false);
}

}  // namespace

bool intro_tutorial_address_allowed(const std::string& address) {
  for (const char* scheme : {"http://", "https://"}) {
    const std::string s = scheme;
    if (address.size() > s.size() && address.compare(0, s.size(), s) == 0) {
      // Nothing the opener could read as an option or a second argument.
      return address.find_first_of(" \t\r\n\"'") == std::string::npos;
    }
  }
  return false;
}

// The setting is one string of addresses separated by white space. Words that fail the check are
// dropped without a message, and an unset value gives an empty list, for which the last page names
// the README instead.
std::vector<std::string> intro_tutorial_addresses() {
  std::string stored;
  {
    ktv_singleton_ref<ktv_configuration> config;
    stored = config->get_string(kSection, "intro_tutorial_help_addresses", "");
  }
  std::vector<std::string> addresses;
  std::istringstream words(stored);
  for (std::string word; words >> word;) {
    if (intro_tutorial_address_allowed(word)) addresses.push_back(word);
  }
  return addresses;
}

// The address is checked here again because callers may pass one that did not come from the
// filtered list. True means that the opener was started, not that a page was shown.
bool intro_tutorial_open_address(const std::string& address) {
  if (!intro_tutorial_address_allowed(address)) return false;
  if (!ktv::platform::start_detached({"xdg-open", address})) {
    KTV_ERROR("The address " + address + " could not be opened: xdg-open did not start");
    return false;
  }
  return true;
}

// One counter for the whole process, handed out by reference so that callers can read and set it.
// It is not stored and begins at 0 with each start.
int& ktv_editor::intro_tutorial_step() {
  static int step = 0;
  return step;
}

// All early returns stand before the first PushStyleColor, so that the seven pushes and the pop of
// seven at the end stay balanced. The setting is read only while the browser window is visible and
// the tutorial is not over.
void ktv_editor::draw_intro_tutorial() {
  int& step = intro_tutorial_step();
  if (step >= kFinished || !ImGui::GetCurrentContext()) return;
  if (!window_visible(filebrowser_window_name())) return;
  {
    ktv_singleton_ref<ktv_configuration> config;
    if (!config->get_bool(kSection, kKey, true)) return;
  }
  const ImU32 mark = IM_COL32(50, 255, 0, 200);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(1, 1, 1, 1));
  ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(1, 1, 1, 1));
  ImGui::PushStyleColor(ImGuiCol_BorderShadow, ImVec4(1, 1, 1, 1));
  ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0.6f, 0, 1));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0, 0.8f, 0, 1));
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0, 0.9f, 0, 1));
  ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0, 0, 0, 1));
  {
    // First shown near the bottom middle of the region of the window current now.
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    ImGui::SetNextWindowPos(ImVec2(origin.x + avail.x / 2, origin.y + avail.y), ImGuiCond_FirstUseEver);
  }
  ImGui::Begin("tutorialwindow", nullptr,
               ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoScrollbar |
                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoFocusOnAppearing);
  // ImGui does not show what follows ## in a label but uses it for the button's identity, so two
  // buttons that both read "Ok" remain distinct.
  const auto wide_button = [](const std::string& label) {
    return ImGui::Button(label.c_str(), ImVec2(ImGui::GetContentRegionAvail().x, 0));
  };
  // This list is drawn over all windows, which lets the circles and the arrow lie on the browser
  // and the playlist, outside the tutorial's own window.
  ImDrawList* overlay = ImGui::GetForegroundDrawList();
  switch (step) {
    case 0:
      ImGui::TextUnformatted(tr("Do you want to make a tiny tutorial?").c_str());
      ImGui::TextUnformatted(tr("It has 2 steps.").c_str());
      ImGui::TextUnformatted("");
      if (ImGui::Button((tr("Yes sure!") + "##1").c_str())) step = 1;
      ImGui::SameLine();
      if (ImGui::Button((tr("No, thanks.") + "##2").c_str())) {
        store_off();
        step = kDeclined;
      }
      ImGui::SameLine();
      if (ImGui::Button((tr("Not now, but ask me again!") + "##3").c_str())) step = kDeclined;
      break;
    case 1: {
      const ImGuiWindow* browser = ImGui::FindWindowByName(filebrowser_window_name().c_str());
      const t_bbox cell = playlist_ ? playlist_->get_cell_screen_rect({0, 0}) : t_bbox();
      // The marks need both places on screen; without them the page still shows its text. With a
      // browser 400 pixels high and a cell of 50, the radii are 120 and 30.
      if (browser && cell.height() > 0) {
        const ImVec2 a(browser->Pos.x + browser->Size.x / 2, browser->Pos.y + browser->Size.y / 2);
        const float ra = 0.3f * browser->Size.y;
        const ImVec2 b((cell.x1 + cell.x2) / 2, (cell.y1 + cell.y2) / 2);
        const float rb = 0.6f * cell.height();
        overlay->AddCircle(a, ra, mark, 0, 5);
        overlay->AddCircle(b, rb, mark, 0, 5);
        // The line runs from the left edge of the browser's circle to the right edge of the
        // cell's. The arrowhead has its tip there and its base 14 pixels to the right, so it
        // points left at the cell.
        const ImVec2 end(b.x + rb, b.y);
        imgui_draw_connection(overlay, ImVec2(a.x - ra, a.y), end, mark);
        overlay->AddTriangleFilled(end, ImVec2(end.x + 14, end.y - 7), ImVec2(end.x + 14, end.y + 7), mark);
      }
      ImGui::TextUnformatted(tr("Step 1:").c_str());
      ImGui::TextUnformatted(tr("Drag a file from the file manager to the first playlist item").c_str());
      // Media in the first clip only changes the label to "Yay!"; the button leads on to step 2
      // either way.
      const ktv_wptr<ktv_preloadclip> first = get_preload_clip(0);
      if (wide_button(tr(first && first->get_media() ? "Yay!" : "Ok") + "##4")) step = 2;
      break;
    }
    case 2: {
      const t_bbox play = playlist_ ? playlist_->get_play_button_screen_rect(0) : t_bbox();
      if (play.height() > 0) {
        overlay->AddCircle(ImVec2((play.x1 + play.x2) / 2, (play.y1 + play.y2) / 2), 2 * play.height(), mark, 0, 5);
      }
      ImGui::TextUnformatted(tr("Step 2:").c_str());
      ImGui::TextUnformatted(tr("Now press 'Play'").c_str());
      if (wide_button(tr("Ok") + "##5")) step = 3;
      break;
    }
    case 3:
      ImGui::TextUnformatted(tr("Thats it!").c_str());
      ImGui::SameLine();
      ImGui::TextUnformatted("  \xef\x80\x8c");
      ImGui::TextUnformatted("");
      if (wide_button(tr("Great! I like it!") + " \xef\x80\x84##6")) step = 4;
      break;
    default: {
      const std::vector<std::string> addresses = intro_tutorial_addresses();
      // Numbering goes on after the ##6 of the page before. With two addresses they get 7 and 8,
      // and the closing button gets 9.
      int id = 7;
      if (addresses.empty()) {
        // No web address is set: the manual that ships with the program is named, not linked.
        ImGui::TextUnformatted(tr("Find more help in the README.md beside the program.").c_str());
      } else {
        ImGui::TextUnformatted(tr("Find more help, information and resources at:").c_str());
      }
      for (const std::string& address : addresses) {
        if (wide_button(address + "##" + std::to_string(id++))) intro_tutorial_open_address(address);
      }
      if (wide_button(tr("Ok") + "##" + std::to_string(id))) {
        step = kFinished;
        store_off();
      }
      break;
    }
  }
  ImGui::End();
  ImGui::PopStyleColor(7);
}
