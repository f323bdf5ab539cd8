#pragma once
// Display filters of a preload list view. A filter tests one property of a place's preload (media
// type, play length, picture width or height, a trigger cue item in the playlist grid naming it, or
// its tags); the view shows a place only when every filter of its list lets it pass.
//
// result = raw, inverted by "Less than" for the three threshold kinds (Length, Width, Height) and by
// "Exclude"; an inactive filter lets everything pass. The condition is kept with the filter whatever
// its kind, so switching the kind back restores it, but it acts only where its combo is shown.
//
// Tag patterns: the tag text is split at every "," (an empty piece between two commas counts, a
// trailing one does not); each piece, as written, is an extended regular expression searched in the
// preload's lower-cased tags. A piece that does not compile never matches.
//
// Owned by a list view (shared: copies of a view share its filter objects). GUI thread only.

#include <tinyxml.h>
#include <wx/string.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/ktv_ptr.h"

class ktv_preloadspacebase;
class ktv_preloadfilterlist;
class wxRegEx;

enum t_preload_filter_by : int32_t {
  PRELOAD_FILTER_TYPE = 0,
  PRELOAD_FILTER_LENGTH = 1,
  PRELOAD_FILTER_WIDTH = 2,
  PRELOAD_FILTER_HEIGHT = 3,
  PRELOAD_FILTER_IN_PLAYLIST = 4,
  PRELOAD_FILTER_TAG = 5,
};

// The labels of the choices, shared by every filter (they exist while a filter exists).
extern std::vector<std::string> g_filter_mode_labels;       // "Include", "Exclude"
extern std::vector<std::string> g_filter_by_labels;         // "Type" ... "Tag"
extern std::vector<std::string> g_filter_condition_labels;  // "Less than", "More than"
// The media type names by type id, 0 .. 11.
const std::vector<std::string>& preload_media_type_names();

class ktv_preloadfilter {
 public:
  explicit ktv_preloadfilter(ktv_preloadfilterlist* owner);
  ~ktv_preloadfilter();
  ktv_preloadfilter(const ktv_preloadfilter&) = delete;
  ktv_preloadfilter& operator=(const ktv_preloadfilter&) = delete;

  // True when inactive or without test, else the test's result. An empty place raises "Null pointer".
  bool passes(const ktv_wptr<ktv_preloadspacebase>& place) const;
  void select_test();
  void compile_tag_patterns();
  // The filter's row; true when anything changed or its delete button was clicked.
  bool imgui_draw_row(int index);
  void save_xml(TiXmlElement& parent) const;
  // Reads the attributes present, then chooses the test.
  void load_xml(const TiXmlElement& element);

  bool active = true;
  int var_length = 0;   // ms
  int var_width = 0;    // pixels
  int var_height = 0;   // pixels
  int val_type = 0;     // media type id
  int val_if_cond = 1;  // 0 "Less than", 1 "More than"
  int filter_mode = 0;  // 0 "Include", 1 "Exclude"
  int filter_by = PRELOAD_FILTER_LENGTH;
  wxString tag_text;
  // One per piece of tag_text; a piece that did not compile is held invalid.
  std::vector<std::shared_ptr<wxRegEx>> tag_patterns;
  std::function<bool(ktv_preloadspacebase&)> test_function;
  std::function<bool(const std::string& id, float width)> editor_function;
  ktv_preloadfilterlist* owner_list;

 private:
  bool raw_tag_test(ktv_preloadspacebase& place) const;
  // Whether "Less than" inverts the test of this kind.
  bool has_condition() const;
};

class ktv_preloadfilterlist {
 public:
  std::shared_ptr<ktv_preloadfilter> add_filter();
  // True when every filter passes (an empty list passes everything).
  bool passes(const ktv_wptr<ktv_preloadspacebase>& place) const;
  // Carries out a pending removal, then the tree node with every row; true when a row changed.
  bool imgui_draw();
  void mark_for_removal(int index) { pending_removal = index; }
  void clear() { filters.clear(); }
  void save_xml(TiXmlElement& parent) const;
  // From the first child "filter" on, every element to the last sibling becomes a filter.
  void load_xml(const TiXmlElement& parent);
  // The pending removal, when it names a filter (the drawing does it first).
  void apply_pending_removal();

  std::vector<std::shared_ptr<ktv_preloadfilter>> filters;
  int pending_removal = -33;
};
