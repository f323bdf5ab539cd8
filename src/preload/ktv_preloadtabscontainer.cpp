/*
 * Holds the tabs of the preload bank and draws them: the main view, filled from the canvas's
 * places, and the user tabs kept in a deque. current_view_ points at the main view or into that
 * deque, so code that removes or reloads tabs has to set it again. Changes to the places only
 * raise places_changed_, and sync_main_view() rebuilds the main list before the next drawing.
 * Renaming, closing or filling a tab ends in store_undo_step(); undo states are the XML of
 * get_state() and set_state(), which share save_tabs() and load_tabs() with the preload file.
 */
#include "preload/ktv_preloadtabscontainer.h"

#include <imgui.h>
#include <wx/translation.h>

#include <set>

#include "core/ktv_configuration.h"
#include "core/ktv_utf8_buffer.h"
#include "preload/ktv_preloadscanvas.h"

namespace {

// A view takes this zoom once, when it is created; nothing here reads the setting again for an
// existing view.
float configured_zoom() {
  ktv_singleton_ref<ktv_configuration> config;
  return static_cast<float>(config->get_double("/windows/misc/preload", "slider_ui_preloadbank", 0.5));
}

}  // namespace

ktv_preloadtabscontainer::ktv_preloadtabscontainer(ktv_preloadscanvas& canvas)
    : main_view_(canvas, "Preloads", false), current_view_(&main_view_), canvas_(canvas) {
  main_view_.zoom = configured_zoom();
  store_undo_step(UNDO_MODE_NORMAL);
}

ktv_preloadtabscontainer::~ktv_preloadtabscontainer() = default;

void ktv_preloadtabscontainer::store_undo_step(int32_t kind) {
  ktv_undo_group_scope scope;
  ktv_undoable<TiXmlDocument>::store_undo_step(kind);
}

// Returns at once while the flag is down, so calling it before every drawing costs nothing; the
// list follows the canvas's own order of places.
void ktv_preloadtabscontainer::sync_main_view() {
  if (!places_changed_) return;
  places_changed_ = false;
  main_view_.places.clear();
  for (size_t i = 0; i < canvas_.place_count(); ++i) main_view_.places.push_back(canvas_.place(i)->self());
}

void ktv_preloadtabscontainer::forget_deleted_places() {
  main_view_.forget_deleted_places();
  for (ktv_preloadlistview& v : tab_views_) v.forget_deleted_places();
  places_changed_ = true;
}

// Only user tabs are compared, so a user tab may carry the main view's title; upper and lower case
// count as different.
ktv_preloadlistview* ktv_preloadtabscontainer::add_tab(const wxString& title) {
  for (const ktv_preloadlistview& v : tab_views_)
    if (v.title == title) return nullptr;
  return append_tab(title);
}

// Makes no title check of its own; add_tab() and load_tabs() do theirs first. The pointer stays
// good while further tabs are appended, but not after an erase or clear.
ktv_preloadlistview* ktv_preloadtabscontainer::append_tab(const wxString& title) {
  tab_views_.emplace_back(canvas_, title, true);
  tab_views_.back().zoom = configured_zoom();
  return &tab_views_.back();
}

// Erasing from a deque can shift views to other positions, so the current view's position is noted
// first and the pointer is rebuilt afterwards. With tabs A, B, C and C current (position 2),
// removing A (position 0) gives position 1, where C now stands. Removing the current tab itself
// falls back to the main view.
void ktv_preloadtabscontainer::remove_tab(size_t i) {
  if (i >= tab_views_.size()) return;
  if (current_view_ == &tab_views_[i]) current_view_ = &main_view_;
  ktv_preloadlistview* current = current_view_;
  // Views behind the removed one move; keep the current one by identity of its title position.
  const bool current_is_user = current != &main_view_;
  size_t current_pos = 0;
  if (current_is_user)
    for (size_t k = 0; k < tab_views_.size(); ++k)
      if (&tab_views_[k] == current) current_pos = k;
  tab_views_.erase(tab_views_.begin() + static_cast<std::ptrdiff_t>(i));
  if (current_is_user) current_view_ = &tab_views_[current_pos > i ? current_pos - 1 : current_pos];
}

void ktv_preloadtabscontainer::add_selection_to_view(ktv_preloadlistview& view) {
  const std::vector<ktv_wptr<ktv_preloadspacebase>> selected = canvas_.selected_places();
  bool added = false;
  // add_place() stands left of the ||, so it runs for every selected place even after one was
  // added.
  for (const ktv_wptr<ktv_preloadspacebase>& p : selected) added = view.add_place(p) || added;
  canvas_.clear_selection();
  if (added) store_undo_step(UNDO_MODE_NORMAL);
}

void ktv_preloadtabscontainer::save_tabs(TiXmlElement& element) const {
  TiXmlElement first("first_tab");
  main_view_.filters.save_xml(first);
  element.InsertEndChild(first);
  for (const ktv_preloadlistview& v : tab_views_) v.save_xml(element);
}

void ktv_preloadtabscontainer::load_tabs(const TiXmlElement& tabs) {
  if (const TiXmlElement* first = tabs.FirstChildElement("first_tab")) {
    main_view_.filters.clear();
    main_view_.filters.load_xml(*first);
  }
  // Has to come before the clear, which destroys the view the pointer may still refer to.
  current_view_ = &main_view_;
  tab_views_.clear();
  // A title already taken is left out; the titles seen are kept in a set, so a file of many tabs
  // loads in time proportional to it.
  std::set<std::string> titles;
  for (const TiXmlElement* e = tabs.FirstChildElement("tab"); e; e = e->NextSiblingElement()) {
    const char* title = e->Attribute("title");
    if (!title) continue;
    // Titles are UTF-8; text that is not becomes its Latin-1 reading rather than nothing.
    wxString t = wxString::FromUTF8(title);
    if (t.empty() && *title) t = wxString(title, wxConvISO8859_1);
    if (!titles.insert(t.utf8_string()).second) continue;
    append_tab(t)->load_xml(*e);
  }
}

TiXmlDocument ktv_preloadtabscontainer::get_state() {
  TiXmlDocument document("preloadtabs_state");
  TiXmlElement tabs("tabs");
  save_tabs(tabs);
  document.InsertEndChild(tabs);
  return document;
}

void ktv_preloadtabscontainer::set_state(TiXmlDocument state) {
  if (const TiXmlElement* tabs = state.FirstChildElement("tabs")) load_tabs(*tabs);
}

bool ktv_preloadtabscontainer::imgui_draw_tabs() {
  sync_main_view();
  bool any = false;
  const auto clear_on_click = [&] {
    if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) canvas_.clear_selection();
  };
  const bool main_open = ImGui::BeginTabItem(wxGetTranslation(main_view_.title).utf8_string().c_str());
  clear_on_click();
  if (main_open) {
    any = true;
    canvas_.set_current_view(main_view_);
    main_view_.imgui_draw();
    ImGui::EndTabItem();
  }
  // A closed tab is only noted here and removed after the loop, because erasing inside it would
  // shift the views the loop has still to visit.
  long remove = -1;
  for (size_t i = 0; i < tab_views_.size(); ++i) {
    ktv_preloadlistview& view = tab_views_[i];
    bool open = true;
    const std::string label = view.title.utf8_string() + "##user_tab_" + std::to_string(i);
    const bool selected = ImGui::BeginTabItem(label.c_str(), &open);
    clear_on_click();
    canvas_.imgui_view_drop_target(view);
    // Each tab has a popup of its own (the tab's position names it), so that the title shown and
    // renamed is the one of the tab that was clicked.
    ImGui::PushID(static_cast<int>(i));
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByPopup) &&
        ImGui::IsMouseReleased(ImGuiMouseButton_Right))
      ImGui::OpenPopup("rename_tab");
    if (ImGui::BeginPopup("rename_tab")) {
      ImGui::TextUnformatted(wxGetTranslation("Rename tab:").utf8_string().c_str());
      // The field's text lives from the popup's opening to its end (one popup is open at a time).
      static char buffer[2048];
      // The title is copied in only in the popup's first frame; later frames keep what the user
      // has typed.
      if (ImGui::IsWindowAppearing()) {
        ktv::copy_utf8_bounded(buffer, sizeof buffer, view.title.utf8_string());
        ImGui::SetKeyboardFocusHere();
      }
      if (ImGui::InputText("##Rename_tab", buffer, sizeof(buffer),
                           ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_AutoSelectAll)) {
        // FromUTF8() gives an empty string for text that is not UTF-8 too, so both that and an
        // empty field leave the title unchanged.
        const wxString text = wxString::FromUTF8(buffer);
        if (!text.empty()) {
          view.title = text;
          store_undo_step(UNDO_MODE_NORMAL);
        }
        ImGui::CloseCurrentPopup();
      }
      ImGui::EndPopup();
    }
    ImGui::PopID();
    if (selected) {
      any = true;
      canvas_.set_current_view(view);
      view.imgui_draw();
      ImGui::EndTabItem();
    }
    if (!open) remove = static_cast<long>(i);
  }
  if (remove >= 0) {
    remove_tab(static_cast<size_t>(remove));
    store_undo_step(UNDO_MODE_NORMAL);
  }
  return any;
}
