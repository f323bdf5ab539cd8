#pragma once
// One tab of the preload bank: a list of places drawn as a flow of tiles in list order. The first
// tab (the main view) lists every place; user tabs list the places the operator put in them. A
// view's display filters are kept as the "filter" elements it was given and written back whole, so
// a preload file keeps them through a load and a save.
//
// Owned by the tabs container. GUI thread only.

#include <tinyxml.h>
#include <wx/string.h>

#include <string>
#include <vector>

#include "core/ktv_ptr.h"

class ktv_preloadscanvas;
class ktv_preloadspacebase;

class ktv_preloadlistview {
 public:
  ktv_preloadlistview(ktv_preloadscanvas& canvas, const wxString& title, bool is_user_tab);

  // The tab's content: its places as tiles (the main view lists every place).
  void imgui_draw();
  // "tab" with "title" (UTF-8), "indexes" ("2,5," when the tab lists places) and its "filter"s.
  void save_xml(TiXmlElement& parent) const;
  // Lists the places of "indexes" that exist (other pieces are ignored) and takes the filters.
  void load_xml(const TiXmlElement& element);
  void save_filters(TiXmlElement& parent) const;
  void load_filters(const TiXmlElement& element);
  void clear_filters() { filters_.clear(); }

  bool contains(const ktv_preloadspacebase* place) const;
  // Appends the place unless listed; true when appended.
  bool add_place(const ktv_wptr<ktv_preloadspacebase>& place);
  // Drops places that no longer exist.
  void forget_deleted_places();

  wxString title;
  bool is_user_tab;
  float zoom = 0.5f;
  std::vector<ktv_wptr<ktv_preloadspacebase>> places;

 private:
  ktv_preloadscanvas* canvas_;
  std::vector<TiXmlElement> filters_;
};
