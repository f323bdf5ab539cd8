#pragma once
// One tab of the preload bank: a list of places shown as tiles ("Icons", always in place-index
// order) or as a sortable table ("List"), under a toolbar with the mode choice, the "Preview" switch,
// the icon zoom and the "Filter" button, and the view's display filters. The first tab (the main
// view) lists every place; user tabs list the places the operator put in them. Clicks and the
// rubber band drive the canvas's multi-selection.
//
// Sorting: the table's sort columns in order, each comparing whole-number keys (place index, length
// in ms, area in pixels, media type id; the name by UTF-16 code units). The up arrow puts the
// smallest key first. Unless "Index" is a sort column, places without media go after those with
// media in either direction. The sorted order is the view's list order from then on.
//
// Places listed for clearing ("Clear Preload", main view) or removal ("Remove Preload from
// Selection", user tabs) are acted on at the start of the next drawing, never while the places are
// being drawn.
//
// Owned by the tabs container. GUI thread only.

#include <tinyxml.h>
#include <wx/string.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/ktv_ptr.h"
#include "preload/ktv_preloadfilter.h"

class ktv_preloadscanvas;
class ktv_preloadspacebase;

enum t_preload_view_mode : int32_t { PRELOAD_VIEW_ICONS = 0, PRELOAD_VIEW_LIST = 1 };

// The List mode's columns by user id.
enum t_preload_list_column : int32_t {
  PRELOAD_COLUMN_INDEX = 0,
  PRELOAD_COLUMN_NAME = 1,
  PRELOAD_COLUMN_ACTION = 2,
  PRELOAD_COLUMN_LENGTH = 3,
  PRELOAD_COLUMN_SIZE = 4,
  PRELOAD_COLUMN_TYPE = 5,
};

struct t_preload_sort_column {
  int32_t column = PRELOAD_COLUMN_INDEX;
  bool ascending = true;
};

// What a place is sorted by, taken once per sort.
struct t_preload_sort_key {
  int32_t index = 0;
  std::u16string name;
  int64_t length_ms = 0;  // whole milliseconds
  int64_t area = 0;       // whole pixels
  int32_t type = 0;
  bool has_media = false;
};
// The name is converted only when asked for (it is the costly key).
t_preload_sort_key preload_place_sort_key(ktv_preloadspacebase& place, bool with_name = true);
// Whether a goes before b (a strict weak ordering).
bool preload_place_sort_compare(const t_preload_sort_key& a, const t_preload_sort_key& b,
                                const std::vector<t_preload_sort_column>& columns);
// The positions of the keys in sorted order.
std::vector<uint32_t> preload_sort_order(const std::vector<t_preload_sort_key>& keys,
                                         const std::vector<t_preload_sort_column>& columns);
void preload_sort_places(std::vector<ktv_wptr<ktv_preloadspacebase>>& places,
                         const std::vector<t_preload_sort_column>& columns);
bool preload_place_index_less(const ktv_wptr<ktv_preloadspacebase>& a, const ktv_wptr<ktv_preloadspacebase>& b);

class ktv_preloadlistview {
 public:
  ktv_preloadlistview(ktv_preloadscanvas& canvas, const wxString& title, bool is_user_tab);
  ktv_preloadlistview(const ktv_preloadlistview&) = default;
  ktv_preloadlistview& operator=(const ktv_preloadlistview&) = default;
  // Keeps the "Preview" switch in the configuration.
  ~ktv_preloadlistview();

  // The toolbar, the filters and the places, once per frame while the view's tab is selected.
  void imgui_draw();
  // "tab" with "title" (UTF-8), "indexes" ("2,5," when the tab lists places) and its "filter"s.
  void save_xml(TiXmlElement& parent) const;
  // Lists the places of "indexes" that exist (other pieces are ignored), takes the filters and
  // clears the canvas selection.
  void load_xml(const TiXmlElement& element);

  // The canvas selection is to be cleared (main view) or removed from the list (user tab) at the
  // next drawing.
  void take_selection_for_removal();
  // A click on a place: Ctrl toggles it, Shift selects the range from the anchor in list order,
  // otherwise the place alone.
  void on_place_clicked(const ktv_wptr<ktv_preloadspacebase>& place);
  // The place's position in the list; -33 when it is not listed.
  int position_of(const ktv_preloadspacebase* place) const;

  bool contains(const ktv_preloadspacebase* place) const { return position_of(place) >= 0; }
  // Appends the place unless listed; true when appended.
  bool add_place(const ktv_wptr<ktv_preloadspacebase>& place);
  // Drops places that no longer exist.
  void forget_deleted_places();
  // What the removal set asks for (the drawing does it first).
  void apply_pending_removal();

  wxString title;
  float zoom = 0;  // tile edge = zoom x 144 pixels
  std::vector<ktv_wptr<ktv_preloadspacebase>> places;
  bool is_user_tab;
  bool sort_pending = false;
  bool have_preview_layer = true;
  ktv_preloadfilterlist filters;
  t_preload_view_mode view_mode = PRELOAD_VIEW_ICONS;
  std::vector<ktv_wptr<ktv_preloadspacebase>> places_to_remove;

 private:
  void imgui_draw_toolbar();
  void imgui_draw_icons();
  void imgui_draw_list();
  void imgui_selection_rectangle();

  ktv_preloadscanvas* canvas_;
};
