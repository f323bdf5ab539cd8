/*
 * Builds, evaluates, draws and stores the display filters of a view. The chosen kind is turned
 * into two closures, one that tests a place and one that draws the matching editor; both read the
 * filter's fields at call time, so a new threshold acts at once while a new kind needs select_test
 * again. The list joins its filters with a logical "and". Deleting a row is deferred: the row only
 * records its index, and the list erases the filter when it is next drawn.
 */
#include "preload/ktv_preloadfilter.h"

#include <imgui.h>
#include <wx/log.h>
#include <wx/regex.h>
#include <wx/tokenzr.h>
#include <wx/translation.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "core/ktv_system.h"
#include "core/ktv_configuration.h"
#include "core/ktv_utf8_buffer.h"
#include "imgui/ktv_imgui_time_entry.h"
#include "preload/ktv_preloadscanvas.h"
#include "preload/ktv_preloadspacebase.h"

std::vector<std::string> g_filter_mode_labels;
std::vector<std::string> g_filter_by_labels;
std::vector<std::string> g_filter_condition_labels;

namespace {

// Number of living filters. The first one made fills the shared label lists and the last one
// destroyed empties them, so the labels keep the language that was current when the first filter
// was made.
int g_filter_count = 0;
// The tag field's capacity; longer tag texts from a file are cut to it.
constexpr size_t kTagTextBytes = 2048;
constexpr size_t kMaxFilters = 256;

std::string tr(const char* text) { return wxGetTranslation(text).utf8_string(); }

// True only when a different entry is picked. A value outside the list, which a file can bring in,
// shows an empty preview and stays as it is until the operator chooses.
bool combo(const char* label, int& value, const std::vector<std::string>& items) {
  const char* preview = value >= 0 && static_cast<size_t>(value) < items.size() ? items[value].c_str() : "";
  bool changed = false;
  if (ImGui::BeginCombo(label, preview)) {
    for (size_t i = 0; i < items.size(); ++i) {
      const bool selected = static_cast<int>(i) == value;
      if (ImGui::Selectable(items[i].c_str(), selected) && !selected) {
        value = static_cast<int>(i);
        changed = true;
      }
    }
    ImGui::EndCombo();
  }
  return changed;
}

}  // namespace

// The position in this list is the media type id that val_type holds, that is saved, and that is
// compared with the type of a place, so the order must not change.
const std::vector<std::string>& preload_media_type_names() {
  static const std::vector<std::string> names = {"picseries",   "cacheable", "pic",         "swf",
                                                 "livecapture", "ffmpeg",    "textmedia",   "richtextmedia",
                                                 "hap_media",   "pdf",       "dummy_media", "mediatype_unknown"};
  return names;
}

// ---- filter ----

ktv_preloadfilter::ktv_preloadfilter(ktv_preloadfilterlist* owner) : owner_list(owner) {
  if (g_filter_count++ == 0) {
    g_filter_mode_labels = {tr("Include"), tr("Exclude")};
    g_filter_by_labels = {tr("Type"), tr("Length"), tr("Width"), tr("Height"), tr("In playlist"), tr("Tag")};
    g_filter_condition_labels = {tr("Less than"), tr("More than")};
  }
  select_test();
}

ktv_preloadfilter::~ktv_preloadfilter() {
  if (--g_filter_count == 0) {
    g_filter_mode_labels.clear();
    g_filter_by_labels.clear();
    g_filter_condition_labels.clear();
  }
}

bool ktv_preloadfilter::has_condition() const {
  return filter_by == PRELOAD_FILTER_LENGTH || filter_by == PRELOAD_FILTER_WIDTH || filter_by == PRELOAD_FILTER_HEIGHT;
}

// Example: Length, 5000 ms, "Less than", "Exclude". A clip of 3000 ms gives raw false, "Less than"
// turns it to true and "Exclude" back to false, so the clip is hidden. The raw test is a strict
// "greater", so a clip of exactly 5000 ms counts as "Less than".
bool ktv_preloadfilter::passes(const ktv_wptr<ktv_preloadspacebase>& place) const {
  // Tested before the pointer, so an inactive filter lets even an empty place pass without
  // raising.
  if (!active || !test_function) return true;
  if (!place) throw std::runtime_error("Null pointer");
  bool result = test_function(*place.raw());
  if (has_condition() && val_if_cond == 0) result = !result;
  if (filter_mode == 1) result = !result;
  return result;
}

bool ktv_preloadfilter::raw_tag_test(ktv_preloadspacebase& place) const {
  // Without patterns the raw result is false: an "Include" filter then hides every place and an
  // "Exclude" filter hides none.
  if (tag_patterns.empty()) return false;
  const wxString tags = wxString::FromUTF8(place.preloadclip.get_tags()).Lower();
  for (const std::shared_ptr<wxRegEx>& pattern : tag_patterns)
    if (pattern && pattern->IsValid() && pattern->Matches(tags)) return true;
  return false;
}

void ktv_preloadfilter::compile_tag_patterns() {
  tag_patterns.clear();
  // A piece that does not compile is kept, invalid; the operator sees it match nothing, not a
  // message per keystroke.
  wxLogNull quiet;
  // Blanks around a comma belong to the pieces: "a, b" gives "a" and " b".
  wxStringTokenizer pieces(tag_text, ",");
  while (pieces.HasMoreTokens()) tag_patterns.push_back(std::make_shared<wxRegEx>(pieces.GetNextToken()));
}

// Must run after each change of filter_by, or the old test and editor stay in use. The closures
// capture this, so they are valid only for the object that made them; this is why a filter cannot
// be copied.
void ktv_preloadfilter::select_test() {
  const auto condition_combo = [this] { return combo("##filter condition", val_if_cond, g_filter_condition_labels); };
  const auto size_editor = [this, condition_combo](const char* stem, const char* format, int* value) {
    return [=](const std::string& id, float width) {
      bool changed = condition_combo();
      ImGui::SameLine();
      ImGui::SetNextItemWidth(width * 0.5f);
      // The drag writes the value directly, so the view follows it at once, but the change is
      // reported only when the edit ends: one report for a whole drag instead of one per frame.
      ImGui::DragInt((stem + id).c_str(), value, 10.0f, 0, 0, format);
      changed = ImGui::IsItemDeactivatedAfterEdit() || changed;
      return changed;
    };
  };
  switch (filter_by) {
    case PRELOAD_FILTER_LENGTH:
      test_function = [this](ktv_preloadspacebase& p) { return p.get_length_ms() > static_cast<float>(var_length); };
      editor_function = [this, condition_combo](const std::string&, float) {
        bool changed = condition_combo();
        ImGui::SameLine();
        const int fps = engine_framerate();
        changed = imgui_frame_time_input("ms", var_length, 86400000, fps) || changed;
        return changed;
      };
      break;
    case PRELOAD_FILTER_WIDTH:
      test_function = [this](ktv_preloadspacebase& p) {
        return p.get_media_size().first > static_cast<float>(var_width);
      };
      editor_function = size_editor("##w", "w:%d", &var_width);
      break;
    case PRELOAD_FILTER_HEIGHT:
      test_function = [this](ktv_preloadspacebase& p) {
        return p.get_media_size().second > static_cast<float>(var_height);
      };
      editor_function = size_editor("##h", "h:%d", &var_height);
      break;
    case PRELOAD_FILTER_IN_PLAYLIST:
      test_function = [](ktv_preloadspacebase& p) {
        // Cue items count preloads from 1 and places count from 0, so the place with index 0 is
        // looked for as number 1.
        const int32_t number = p.get_index() + 1;
        for (const ktv_preload_trigger_link* item : live_trigger_items())
          if (item && item->get_preload_number() == number) return true;
        return false;
      };
      editor_function = [](const std::string&, float) { return false; };
      break;
    case PRELOAD_FILTER_TAG:
      test_function = [this](ktv_preloadspacebase& p) { return raw_tag_test(p); };
      editor_function = [this](const std::string&, float) {
        char buffer[kTagTextBytes];
        ktv::copy_utf8_bounded(buffer, sizeof buffer, tag_text.utf8_string());
        if (!ImGui::InputText("##tags", buffer, sizeof buffer)) return false;
        tag_text = wxString::FromUTF8(buffer);
        compile_tag_patterns();
        return true;
      };
      break;
    default:  // Type, and any kind this program does not know
      // filter_by itself is not corrected: a file's unknown number, say 9, is tested as Type and
      // saved again as 9.
      test_function = [this](ktv_preloadspacebase& p) { return static_cast<int>(p.get_media_type()) == val_type; };
      editor_function = [this](const std::string& id, float) {
        return combo((tr("Type") + "##" + id).c_str(), val_type, preload_media_type_names());
      };
      break;
  }
  // Done for each kind, so load_xml gets patterns that fit the tag text it has just read, and a
  // later switch to "Tag" finds them ready.
  compile_tag_patterns();
}

bool ktv_preloadfilter::imgui_draw_row(int index) {
  const std::string id = std::to_string(index);
  const ImGuiStyle& style = ImGui::GetStyle();
  ImVec4 background(0.25f, 0.25f, 0.25f, filter_mode == 1 ? 0.5f : 1.0f);
  ImGui::PushStyleColor(ImGuiCol_ChildBg, background);
  bool changed = false;
  const float height = ImGui::GetFrameHeight() + 2 * style.ItemSpacing.y;
  if (ImGui::BeginChild(id.c_str(), ImVec2(0, height), false)) {
    // The checkbox that changes active is drawn after EndDisabled. That keeps it usable for an
    // inactive filter and makes both tests of active see the same value, so the begin and end
    // calls stay paired.
    if (!active) ImGui::BeginDisabled();
    ImGui::SetCursorPos(style.ItemSpacing);
    const float width = (ImGui::GetContentRegionAvail().x - 50) / 5;
    ImGui::PushItemWidth(width);
    changed = combo("##Filter mode", filter_mode, g_filter_mode_labels) || changed;
    ImGui::SameLine();
    if (combo("##Filter by", filter_by, g_filter_by_labels)) {
      // Exchanges the closures before the editor is drawn below, so the row shows the new kind's
      // editor in the same frame.
      select_test();
      changed = true;
    }
    ImGui::SameLine();
    if (editor_function) changed = editor_function(id, width) || changed;
    ImGui::PopItemWidth();
    if (!active) ImGui::EndDisabled();
    const float buttons = ImGui::GetFrameHeight() * 2 + style.ItemSpacing.x * 2;
    // Puts the checkbox and the delete button at the right edge, or directly after the editor when
    // the row is too narrow for that.
    ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - buttons));
    changed = ImGui::Checkbox("##active_this_filter", &active) || changed;
    ImGui::SameLine();
    if (ImGui::Button("\xef\x80\x8d")) {  // U+F00D
      // The list is looping over its filters at this moment; erasing here would shift the rows
      // still to be drawn.
      if (owner_list) owner_list->mark_for_removal(index);
      changed = true;
    }
  }
  // ImGui wants EndChild even when BeginChild returned false.
  ImGui::EndChild();
  ImGui::PopStyleColor();
  return changed;
}

void ktv_preloadfilter::save_xml(TiXmlElement& parent) const {
  TiXmlElement e("filter");
  e.SetAttribute("var_length", var_length);
  e.SetAttribute("var_width", var_width);
  e.SetAttribute("var_height", var_height);
  e.SetAttribute("val_type", val_type);
  e.SetAttribute("val_if_cond", val_if_cond);
  e.SetAttribute("filter_by", filter_by);
  e.SetAttribute("filter_mode", filter_mode);
  e.SetAttribute("active", active ? 1 : 0);
  e.SetAttribute("tag_text", tag_text.utf8_string());
  parent.InsertEndChild(e);
}

// An attribute that is missing or not a number leaves its field as it was, so a fresh filter keeps
// its defaults.
void ktv_preloadfilter::load_xml(const TiXmlElement& element) {
  element.QueryIntAttribute("var_length", &var_length);
  element.QueryIntAttribute("var_width", &var_width);
  element.QueryIntAttribute("var_height", &var_height);
  element.QueryIntAttribute("val_type", &val_type);
  element.QueryIntAttribute("val_if_cond", &val_if_cond);
  element.QueryIntAttribute("filter_by", &filter_by);
  element.QueryIntAttribute("filter_mode", &filter_mode);
  int on = 0;
  // Only 1 switches the filter on; any other whole number switches it off.
  if (element.QueryIntAttribute("active", &on) == TIXML_SUCCESS) active = on == 1;
  if (const char* text = element.Attribute("tag_text"))
    tag_text = wxString::FromUTF8(ktv::utf8_prefix(text, kTagTextBytes - 1));
  select_test();
}

// ---- list ----

std::shared_ptr<ktv_preloadfilter> ktv_preloadfilterlist::add_filter() {
  filters.push_back(std::make_shared<ktv_preloadfilter>(this));
  return filters.back();
}

bool ktv_preloadfilterlist::passes(const ktv_wptr<ktv_preloadspacebase>& place) const {
  for (const std::shared_ptr<ktv_preloadfilter>& f : filters)
    if (f && !f->passes(place)) return false;
  return true;
}

// The value -33 means that nothing is marked.
void ktv_preloadfilterlist::apply_pending_removal() {
  if (pending_removal == -33) return;
  if (pending_removal < 0 || static_cast<size_t>(pending_removal) >= filters.size()) return;
  filters.erase(filters.begin() + pending_removal);
  pending_removal = -33;
}

bool ktv_preloadfilterlist::imgui_draw() {
  // Comes before the loop, so that the rows are numbered by the positions the filters have after
  // the removal.
  apply_pending_removal();
  if (filters.empty()) return false;
  bool changed = false;
  ImGui::SetNextItemOpen(true, ImGuiCond_Once);
  // ImGui takes the identity of the node from the part after "###", so it stays open or closed
  // whatever the translated text is.
  const std::string label = "\xef\x82\xb0 " + tr("##preload_display_filters") + "###25";  // U+F0B0
  if (ImGui::TreeNode(label.c_str())) {
    for (size_t i = 0; i < filters.size(); ++i) {
      // Views copied from this one share the filters: the row's delete button marks this list.
      filters[i]->owner_list = this;
      changed = filters[i]->imgui_draw_row(static_cast<int>(i)) || changed;
    }
    ImGui::TreePop();
  }
  return changed;
}

void ktv_preloadfilterlist::save_xml(TiXmlElement& parent) const {
  for (const std::shared_ptr<ktv_preloadfilter>& f : filters)
    if (f) f->save_xml(parent);
}

// Adds to the filters already in the list, and those count towards the limit as well.
void ktv_preloadfilterlist::load_xml(const TiXmlElement& parent) {
  // A view is given at most kMaxFilters filters; a file that holds more keeps the first ones.
  for (const TiXmlElement* e = parent.FirstChildElement("filter"); e && filters.size() < kMaxFilters;
       e = e->NextSiblingElement())
    add_filter()->load_xml(*e);
}
