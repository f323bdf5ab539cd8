#include "preload/ktv_preloadlistview.h"

#include <imgui.h>

#include <algorithm>
#include <charconv>
#include <cstring>

#include "preload/ktv_preloadscanvas.h"

ktv_preloadlistview::ktv_preloadlistview(ktv_preloadscanvas& canvas, const wxString& t, bool user_tab)
    : title(t), is_user_tab(user_tab), canvas_(&canvas) {}

bool ktv_preloadlistview::contains(const ktv_preloadspacebase* place) const {
  return std::any_of(places.begin(), places.end(), [&](const auto& p) { return p.raw() == place; });
}

bool ktv_preloadlistview::add_place(const ktv_wptr<ktv_preloadspacebase>& place) {
  if (!place || contains(place.raw())) return false;
  places.push_back(place);
  return true;
}

void ktv_preloadlistview::forget_deleted_places() {
  std::erase_if(places, [](const ktv_wptr<ktv_preloadspacebase>& p) { return p.empty(); });
}

void ktv_preloadlistview::save_filters(TiXmlElement& parent) const {
  for (const TiXmlElement& f : filters_) parent.InsertEndChild(f);
}

void ktv_preloadlistview::load_filters(const TiXmlElement& element) {
  for (const TiXmlElement* f = element.FirstChildElement("filter"); f; f = f->NextSiblingElement("filter"))
    filters_.push_back(*f);
}

void ktv_preloadlistview::save_xml(TiXmlElement& parent) const {
  TiXmlElement tab("tab");
  tab.SetAttribute("title", title.utf8_string());
  std::string indexes;
  for (const ktv_wptr<ktv_preloadspacebase>& p : places)
    if (p) indexes += std::to_string(p->get_index()) + ",";
  if (!indexes.empty()) tab.SetAttribute("indexes", indexes);
  save_filters(tab);
  parent.InsertEndChild(tab);
}

void ktv_preloadlistview::load_xml(const TiXmlElement& element) {
  if (const char* text = element.Attribute("indexes")) {
    const std::string_view all(text);
    size_t start = 0;
    while (start <= all.size()) {
      size_t end = all.find(',', start);
      if (end == std::string_view::npos) end = all.size();
      const std::string_view piece = all.substr(start, end - start);
      int n = -1;
      const auto [stop, error] = std::from_chars(piece.data(), piece.data() + piece.size(), n);
      if (!piece.empty() && error == std::errc() && stop == piece.data() + piece.size() && n >= 0 &&
          static_cast<size_t>(n) < canvas_->place_count())
        add_place(canvas_->place(static_cast<size_t>(n))->self());
      start = end + 1;
    }
  }
  load_filters(element);
}

void ktv_preloadlistview::imgui_draw() {
  forget_deleted_places();
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  ImGui::BeginChild("preload_view_content", avail, false);
  canvas_->register_drop_window();
  const float edge = 40.0f + 160.0f * std::clamp(zoom, 0.0f, 1.0f);
  for (const ktv_wptr<ktv_preloadspacebase>& p : places) {
    if (!p) continue;
    ktv_preloadspacebase* place = p.raw();
    ImGui::PushID(place);
    if (place->draw_tile(edge) && !place->is_active()) {
      // A click alone selects; Ctrl adds to the selection.
      if (ImGui::GetIO().KeyCtrl) canvas_->toggle_selected(p);
    }
    if (place->is_active()) canvas_->set_active_place(p);
    ImGui::PopID();
  }
  if (is_user_tab) canvas_->imgui_create_preload_menu(*this);
  ImGui::EndChild();
  // The view's area takes dragged preloads and file browser items.
  canvas_->imgui_view_drop_target(*this);
}
