/*
 * Keeps the ordered list of preload places, draws the tab bar over them and saves them as XML undo
 * states. A place's position in places_ is its index, and triggers refer to it by index plus one,
 * so code that reorders places also resets the clip indexes and, unless told not to, runs the
 * trigger numbers through a map from old to new index. Views and the active place hold weak
 * pointers, while the selection holds raw ones and must be emptied before places are destroyed.
 * Undo goes through get_state and set_state, which share one record between places with equal
 * settings.
 */
#include "preload/ktv_preloadscanvas.h"

#include <imgui.h>
#include <wx/numdlg.h>
#include <wx/translation.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/ktv_frame_clock.h"
#include "core/ktv_log.h"
#include "imgui/ktv_imgui_window_registry.h"
#include "preload/ktv_preloadbank.h"
#include "widgets/ktv_widgetregistry.h"

namespace {

// The function-local static is built on first use, so a source can be registered before this
// file's other statics would be ready.
std::function<std::vector<ktv_preload_trigger_link*>()>& trigger_source() {
  static std::function<std::vector<ktv_preload_trigger_link*>()> source;
  return source;
}

// Returns a string by value: a c_str() taken from the result lasts until the end of the full
// expression, long enough for an ImGui call but not for keeping.
std::string tr(const char* text) { return wxGetTranslation(text).utf8_string(); }

}  // namespace

void preloadscanvas_set_trigger_source(std::function<std::vector<ktv_preload_trigger_link*>()> source) {
  trigger_source() = std::move(source);
}

// With no source registered the list is empty, so renumbering finds nothing to change. The
// pointers are borrowed, and callers skip null ones.
std::vector<ktv_preload_trigger_link*> live_trigger_items() {
  return trigger_source() ? trigger_source()() : std::vector<ktv_preload_trigger_link*>();
}

// Numbers are 1-based and the map is 0-based. With new_index_of {2, 0, 1}, number 1 reads entry 0
// and becomes 3, and number 2 becomes 1. A number outside 1 to the map's size names no place and
// comes back unchanged.
int32_t preload_number_after_move(int32_t number, const std::vector<int32_t>& new_index_of) {
  if (number < 1 || number > static_cast<int32_t>(new_index_of.size())) return number;
  return new_index_of[static_cast<size_t>(number - 1)] + 1;
}

// Returns old indexes in their new order, keeping the relative order within both halves. For
// {false, true, false, true} the result is {1, 3, 0, 2}: old place 1 comes first and old place 0
// third.
std::vector<int32_t> preload_compaction_order(const std::vector<bool>& has_media) {
  std::vector<int32_t> order;
  order.reserve(has_media.size());
  for (size_t i = 0; i < has_media.size(); ++i)
    if (has_media[i]) order.push_back(static_cast<int32_t>(i));
  for (size_t i = 0; i < has_media.size(); ++i)
    if (!has_media[i]) order.push_back(static_cast<int32_t>(i));
  return order;
}

// ---- copy and paste record ----

void t_preload_copy_paste::choose_all(bool on) {
  for (t_preload_property_group& g : groups)
    for (t_preload_property_entry& e : g.entries) e.chosen = on;
}

// With no entries at all both flags end up true, so "all" and "none" do not exclude each other.
void t_preload_copy_paste::update_chosen_summary() {
  bool all = true, none = true;
  for (const t_preload_property_group& g : groups) {
    for (const t_preload_property_entry& e : g.entries) {
      all = all && e.chosen;
      none = none && !e.chosen;
    }
  }
  all_chosen = all;
  none_chosen = none;
}

// Draws one checkbox and one submenu per group, then a line that switches all groups. Returns true
// only in the frame in which "Copy Partial" is clicked; the choice itself is left in the entries'
// chosen flags.
bool t_preload_copy_paste::imgui_copy_partial_menu() {
  bool clicked = false;
  const char* on = "\xef\x88\x85";   // U+F205
  const char* off = "\xef\x88\x84";  // U+F204
  for (t_preload_property_group& g : groups) {
    // Taken anew each frame from the entries, so the group's box follows changes made in the
    // submenu. An empty group counts as fully chosen.
    bool every = std::all_of(g.entries.begin(), g.entries.end(), [](const auto& e) { return e.chosen; });
    // Checkbox returns true on the click and has already flipped the value, so the entries take
    // the new state. The "##" prefix hides the label but still gives the box its id.
    if (ImGui::Checkbox(("##" + g.name).c_str(), &every))
      for (t_preload_property_entry& e : g.entries) e.chosen = every;
    ImGui::SameLine();
    if (ImGui::BeginMenu(g.name.c_str())) {
      for (t_preload_property_entry& e : g.entries) ImGui::Checkbox(e.name.c_str(), &e.chosen);
      const bool first = !g.entries.empty() && g.entries.front().chosen;
      // Inverts each entry separately, so a mixed group stays mixed. The icon follows the first
      // entry alone.
      if (ImGui::MenuItem(first ? on : off, nullptr, false, true))
        for (t_preload_property_entry& e : g.entries) e.chosen = !e.chosen;
      ImGui::Separator();
      if (ImGui::MenuItem(tr("Copy Partial").c_str())) clicked = true;
      ImGui::EndMenu();
    }
  }
  const bool first = !groups.empty() && !groups.front().entries.empty() && groups.front().entries.front().chosen;
  // Unlike the submenu's switch this does not invert entries: a fully chosen group is emptied and
  // any other group is filled. With one full and one half-chosen group, the first ends empty and
  // the second full. The flag keeps the menu open after the click.
  if (ImGui::Selectable(first ? on : off, false, ImGuiSelectableFlags_DontClosePopups)) {
    for (t_preload_property_group& g : groups) {
      const bool every = std::all_of(g.entries.begin(), g.entries.end(), [](const auto& e) { return e.chosen; });
      for (t_preload_property_entry& e : g.entries) e.chosen = !every;
    }
  }
  return clicked;
}

// ---- canvas ----

ktv_preloadscanvas::ktv_preloadscanvas(ktv_preloadbank* bank) : bank_(bank) {}

// The selection holds raw pointers into places_, so it is emptied before the places go.
ktv_preloadscanvas::~ktv_preloadscanvas() {
  selection_.clear();
  delete_all_places();
}

// An index out of range gives an empty pointer, not an exception; set_state relies on this to
// detect places that do not exist.
ktv_wptr<ktv_preloadclip> ktv_preloadscanvas::get_preload_clip(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= places_.size()) return {};
  return places_[static_cast<size_t>(index)]->clip();
}

// The new place's index is the size before the push, which keeps index and position equal. Places
// are held by unique_ptr, so their addresses survive the vector growing.
ktv_preloadspacebase& ktv_preloadscanvas::add_place() {
  places_.push_back(std::make_unique<ktv_preloadspacebase>(*this, static_cast<unsigned>(places_.size())));
  return *places_.back();
}

// Grows the list to n places and never shrinks it. However many places are added, one undo step is
// stored: going from 8 to 10 gives a single step. A call that adds nothing, with no addition
// pending, just refreshes the tabs.
void ktv_preloadscanvas::ensure_place_count(unsigned n) {
  bool added = false;
  while (places_.size() < n) {
    add_place();
    added = true;
  }
  if (added) places_added_pending_ = true;
  if (!added && !places_added_pending_) {
    tabs.refresh();
    return;
  }
  places_added_pending_ = false;
  store_undo_step(UNDO_MODE_NORMAL);
  tabs.refresh();
}

void ktv_preloadscanvas::add_preload_places() {
  const long n = wxGetNumberFromUser(wxGetTranslation("Add preload places"), wxGetTranslation("Preload places"),
                                     wxGetTranslation("Preload places"), 5, 0, 500, nullptr);
  // The dialog returns -1 when cancelled, so this covers both cancel and an entered 0.
  if (n <= 0) return;
  ensure_place_count(static_cast<unsigned>(places_.size() + static_cast<size_t>(n)));
}

// The order matters: the active place is deactivated while it still exists, the raw selection
// pointers are dropped before their places, and the tabs are told last, when their weak pointers
// have already expired.
void ktv_preloadscanvas::delete_all_places() {
  if (active_place_) deactivate_active_place();
  selection_.clear();
  active_place_.reset();
  while (!places_.empty()) places_.pop_back();
  tabs.forget_deleted_places();
  invalidate_bank_names();
}

void ktv_preloadscanvas::clear_all_preloads() {
  // A layer template not made yet holds the defaults already.
  for (const auto& p : places_) p->preloadclip.clear(p->preloadclip.layer_template_made());
  invalidate_bank_names();
}

// Gives trigger items the numbers that follow their places to new positions. The places must
// already stand in their new order, because the undo step stored here records them as they are
// now.
void ktv_preloadscanvas::renumber_triggers(const std::vector<int32_t>& new_index_of, bool record_undo) {
  // One group: undoing the move restores the places, the items' numbers and the playlist together.
  // It is opened before the first item records its new number.
  ktv_undo_group_scope scope;
  // Every item is read before any is changed, so an exchange of two numbers happens at once.
  std::vector<std::pair<ktv_preload_trigger_link*, int32_t>> changes;
  for (ktv_preload_trigger_link* item : live_trigger_items()) {
    if (!item) continue;
    const int32_t before = item->get_preload_number();
    const int32_t after = preload_number_after_move(before, new_index_of);
    if (after != before) changes.emplace_back(item, after);
  }
  for (auto& [item, number] : changes) item->set_preload_number(number);
  // Without record_undo, a step is stored only if some item changed its number. With it, a step is
  // stored even when no trigger refers to a moved place, as the move itself must be undoable.
  if (!record_undo && changes.empty()) return;
  ktv_undoable<TiXmlDocument>::store_undo_step(UNDO_MODE_NORMAL);
  // The playlist hook is optional; both the bank and the function may be absent.
  if (bank_ && bank_->links.store_playlist_undo_step) bank_->links.store_playlist_undo_step();
}

// Moves the places with media to the front, closing the gaps, and lets the triggers follow.
void ktv_preloadscanvas::compact_places() {
  std::vector<bool> has_media;
  for (const auto& p : places_) {
    // Checked before any pointer is moved out of places_, so the exception leaves the list whole.
    if (!p) throw std::runtime_error("Null pointer");
    has_media.push_back(p->has_media());
  }
  const std::vector<int32_t> order = preload_compaction_order(has_media);
  std::vector<int32_t> new_index_of(places_.size());
  bool moved = false;
  std::vector<std::unique_ptr<ktv_preloadspacebase>> reordered;
  reordered.reserve(places_.size());
  for (size_t i = 0; i < order.size(); ++i) {
    // order maps new to old and new_index_of is its inverse. With order {1, 3, 0, 2} the inverse
    // is {2, 0, 3, 1}, so a trigger on number 2 reads entry 1 and becomes number 1.
    new_index_of[static_cast<size_t>(order[i])] = static_cast<int32_t>(i);
    moved = moved || order[i] != static_cast<int32_t>(i);
    reordered.push_back(std::move(places_[static_cast<size_t>(order[i])]));
    reordered.back()->preloadclip.set_index(static_cast<unsigned>(i));
  }
  // Needed even if nothing changed position, since the loop has emptied the pointers in places_.
  // Only after this may the function return early.
  places_ = std::move(reordered);
  if (!moved) return;
  invalidate_bank_names();
  tabs.refresh();
  renumber_triggers(new_index_of, true);
}

// Exchanges two places by the indexes their clips report. With update_triggers the trigger items
// follow their places; without it they keep their numbers and so refer to whichever place now
// stands there.
void ktv_preloadscanvas::swap_preloads(ktv_preloadclip* a, ktv_preloadclip* b, bool update_triggers) {
  if (!a || !b) throw std::runtime_error("Null pointer");
  const size_t ia = a->get_index(), ib = b->get_index();
  if (ia >= places_.size() || ib >= places_.size()) throw std::runtime_error("Null pointer");
  if (ia == ib) return;
  std::swap(places_[ia], places_[ib]);
  // The clips carry their own index, so both must be set again to match the swapped positions.
  places_[ia]->preloadclip.set_index(static_cast<unsigned>(ia));
  places_[ib]->preloadclip.set_index(static_cast<unsigned>(ib));
  invalidate_bank_names();
  tabs.refresh();
  // Starts as the identity map and has two entries exchanged. Swapping indexes 2 and 5 turns
  // trigger number 3 into 6 and 6 into 3, and leaves the rest alone.
  std::vector<int32_t> new_index_of(places_.size());
  for (size_t i = 0; i < new_index_of.size(); ++i) new_index_of[i] = static_cast<int32_t>(i);
  std::swap(new_index_of[ia], new_index_of[ib]);
  if (update_triggers) {
    renumber_triggers(new_index_of, true);
  } else {
    ktv_undo_group_scope scope;
    store_undo_step(UNDO_MODE_NORMAL);
  }
}

// Makes one place active and clears the selection. An index out of range, such as -1, leaves no
// place active and returns an empty pointer.
ktv_wptr<ktv_preloadspacebase> ktv_preloadscanvas::set_active_preload(int index) {
  for (const auto& p : places_) {
    if (!p) throw std::runtime_error("Null pointer");
    if (p->is_active()) p->deactivate();
  }
  if (active_place_) active_place_->set_preview_layer(false);
  selection_.clear();
  active_place_.reset();
  if (index >= 0 && static_cast<size_t>(index) < places_.size()) {
    places_[static_cast<size_t>(index)]->activate();
    active_place_ = places_[static_cast<size_t>(index)]->self();
  }
  return active_place_;
}

// Throws when nothing is active, so callers test active_place_ first. The member is reset before
// deactivate() runs, so the canvas already reports no active place during that call; the local
// copy keeps hold of the place.
void ktv_preloadscanvas::deactivate_active_place() {
  if (!active_place_) throw std::runtime_error("Null pointer");
  ktv_wptr<ktv_preloadspacebase> place = active_place_;
  active_place_.reset();
  place->deactivate();
}

void ktv_preloadscanvas::deactivate_active() {
  if (bank_)
    bank_->deactivate_active();
  else if (active_place_)
    deactivate_active_place();
}

void ktv_preloadscanvas::toggle_selected(const ktv_wptr<ktv_preloadspacebase>& place) {
  if (!place) return;
  ktv_preloadspacebase* p = place.raw();
  // erase returns 0 when the place was not selected, and only then is it inserted.
  if (!selection_.erase(p)) selection_.insert(p);
}

// The cast only matches the set's key type; the place is not modified.
bool ktv_preloadscanvas::is_selected(const ktv_preloadspacebase* place) const {
  return selection_.count(const_cast<ktv_preloadspacebase*>(place)) > 0;
}

// Turns the raw pointers into weak ones, which callers can keep. Each pointer is dereferenced
// here, so the selection must not hold a place that has been destroyed.
std::vector<ktv_wptr<ktv_preloadspacebase>> ktv_preloadscanvas::selected_places() const {
  std::vector<ktv_wptr<ktv_preloadspacebase>> out;
  for (ktv_preloadspacebase* p : selection_) out.push_back(p->self());
  return out;
}

wxArrayString ktv_preloadscanvas::get_bank_names() {
  // The names are built only while the cached list is empty, so a change to names or order shows
  // up after the cache is invalidated.
  if (bank_names_.IsEmpty()) {
    for (const auto& p : places_) {
      if (!p) throw std::runtime_error("Null pointer");
      wxString name;
      // A place without a name is listed by its 1-based number, so index 4 appears as "5".
      if (!p->preloadclip.get_name(name)) name = wxString::Format("%d", p->get_index() + 1);
      bank_names_.Add(name);
    }
  }
  return bank_names_;
}

void ktv_preloadscanvas::set_current_view(ktv_preloadlistview& view) {
  // Compared before the switch: only a real change of view deactivates the active place, and
  // choosing the current view again leaves it alone.
  if (&view != &tabs.current_view() && active_place_) deactivate_active();
  tabs.set_current_view(view);
}

void ktv_preloadscanvas::store_undo_step(int32_t kind) {
  ktv_undo_group_scope scope;
  ktv_undoable<TiXmlDocument>::store_undo_step(kind);
}

// ---- undo states ----

namespace {

// Removes the ids at every depth, but only from "InnerWidget" elements; an id attribute on any
// other element still counts as a difference.
void strip_widget_ids(TiXmlElement& element) {
  if (element.ValueStr() == "InnerWidget") element.RemoveAttribute("id");
  for (TiXmlElement* c = element.FirstChildElement(); c; c = c->NextSiblingElement()) strip_widget_ids(*c);
}

// The properties of a place as text without the widget ids, which differ from place to place: two
// places with the same key hold the same settings (a route names its ends, so places with routes
// differ).
std::string properties_key(const TiXmlElement& properties) {
  // Works on a copy, because the record being saved must keep its ids.
  TiXmlElement copy(properties);
  strip_widget_ids(copy);
  TiXmlPrinter printer;
  // Stream printing leaves out indentation and line breaks, which keeps the keys short.
  printer.SetStreamPrinting();
  copy.Accept(&printer);
  return printer.Str();
}

// The "Layer" part of a fresh layer template, made once for each of the two fixture modes.
struct fresh_layer_parts {
  std::optional<TiXmlElement> parts[2];
  std::string keys[2];
  // Made from the first clip that asks in each mode and reused for later ones. The reference stays
  // valid as long as this struct does.
  const TiXmlElement& part(ktv_preloadclip& clip, const std::vector<t_preload_property_group>& groups) {
    const int m = clip.is_fixture_mode() ? 1 : 0;
    if (!parts[m]) {
      parts[m] = clip.fresh_layer_properties(groups);
      keys[m] = properties_key(*parts[m]);
    }
    return *parts[m];
  }
  const std::string& key(ktv_preloadclip& clip, const std::vector<t_preload_property_group>& groups) {
    // Called for its side effect: it makes sure the key of this mode has been filled in.
    part(clip, groups);
    return keys[clip.is_fixture_mode() ? 1 : 0];
  }
};

}  // namespace

TiXmlDocument ktv_preloadscanvas::get_state() {
  if (copy_paste.groups.empty() && !places_.empty())
    places_.front()->preloadclip.list_property_groups(copy_paste.groups);
  // Ticks every entry, including those left unticked in the partial copy menu, and they stay
  // ticked afterwards.
  copy_paste.choose_all(true);
  TiXmlDocument document("preloadscanvas_state");
  TiXmlElement preloads("preloads");
  // Places whose properties are the same (the empty places of a large bank) share one record: a
  // later one names the earlier place ("same_as"), so a state grows with what the places hold.
  std::map<std::string, int> first_with;
  // A place whose layer template was not made yet has the settings of a fresh one.
  fresh_layer_parts fresh_parts;
  for (size_t i = 0; i < places_.size(); ++i) {
    TiXmlElement preload("preload");
    ktv_preloadclip& clip = places_[i]->preloadclip;
    clip.save_properties(preload, copy_paste.groups,
                         clip.layer_template_made() ? nullptr : &fresh_parts.part(clip, copy_paste.groups));
    // The key is taken before "index" is set, as otherwise no two records would match. try_emplace
    // keeps the first place with a given key. If places 1 and 2 are alike, place 1 writes the full
    // record and place 2 only same_as="1" with its own index, so same_as points to a full record
    // and never to another reference.
    const auto [known, fresh] = first_with.try_emplace(properties_key(preload), static_cast<int>(i));
    if (!fresh) {
      preload = TiXmlElement("preload");
      preload.SetAttribute("same_as", known->second);
    }
    preload.SetAttribute("index", static_cast<int>(i));
    preloads.InsertEndChild(preload);
  }
  document.InsertEndChild(preloads);
  return document;
}

// The document is taken by value and must outlive the steps, which point into its elements.
void ktv_preloadscanvas::set_state(TiXmlDocument state) {
  const TiXmlElement* preloads = state.FirstChildElement("preloads");
  if (!preloads) return;
  // Checked before anything is applied: an undo either restores every place or none.
  struct t_step {
    ktv_preloadclip* clip;
    const TiXmlElement* properties;
    bool shared;
  };
  std::vector<t_step> steps;
  std::map<int, const TiXmlElement*> records;
  for (const TiXmlElement* e = preloads->FirstChildElement("preload"); e; e = e->NextSiblingElement("preload")) {
    int index = 0;
    if (e->QueryIntAttribute("index", &index) != TIXML_SUCCESS) continue;
    // A shared record is the one of the earlier place it names.
    const TiXmlElement* properties = e;
    int same_as = 0;
    if (e->QueryIntAttribute("same_as", &same_as) == TIXML_SUCCESS) {
      const auto record = records.find(same_as);
      // Only full records read so far are known, so a reference to a later or absent one is
      // skipped and that place keeps its settings.
      if (record == records.end()) continue;
      properties = record->second;
    } else {
      records.emplace(index, e);
    }
    const ktv_wptr<ktv_preloadclip> clip = get_preload_clip(index);
    if (!clip) {
      KTV_ERROR("The preload state names place " + std::to_string(index + 1) +
                ", which does not exist; nothing restored");
      // Nothing has been loaded yet at this point, since the loop only collects steps.
      return;
    }
    // The last field is true when the properties come from another place's record, which decides
    // the load tag below.
    steps.push_back({clip.raw(), properties, properties != e});
  }
  const uint32_t tag = static_cast<uint32_t>(frame_clock_millis32());
  // A place read from another place's record maps that record's widget ids to its own widgets
  // under a tag of its own. A layer template not made yet is left so when the record holds the
  // settings of a fresh one.
  if (copy_paste.groups.empty() && !places_.empty())
    places_.front()->preloadclip.list_property_groups(copy_paste.groups);
  fresh_layer_parts fresh_parts;
  // Keyed by the element's address, so a "Layer" shared by many places is turned into text once,
  // however many places refer to it.
  std::map<const TiXmlElement*, std::string> layer_keys;
  for (const t_step& step : steps) {
    // A template that exists already is loaded in any case. One not made yet is loaded only if the
    // record has a "Layer" that differs from a fresh one of the clip's current fixture mode.
    bool with_layer = true;
    if (!step.clip->layer_template_made()) {
      const TiXmlElement* layer = step.properties->FirstChildElement("Layer");
      if (!layer) {
        with_layer = false;
      } else {
        auto [known, first_seen] = layer_keys.try_emplace(layer);
        if (first_seen) known->second = properties_key(*layer);
        with_layer = known->second != fresh_parts.key(*step.clip, copy_paste.groups);
      }
    }
    step.clip->load_properties(*step.properties,
                               step.shared && g_widgetregistry ? g_widgetregistry->new_load_tag() : tag, with_layer);
  }
  invalidate_bank_names();
}

// ---- drawing ----

void ktv_preloadscanvas::draw_in_window() {
  imgui_draw_tab_bar();
  if (active_place_) active_place_->draw_active_panel();
}

// Asking for one place more than exist guarantees an addition, so back() is the new place.
void ktv_preloadscanvas::create_preload_in_view(ktv_preloadlistview& view) {
  ensure_place_count(static_cast<unsigned>(places_.size() + 1));
  add_place_to_view(view, places_.back()->self());
}

// open_now is needed just in the frame that opens the popup, but the function has to run in later
// frames too for the popup to stay drawn.
void ktv_preloadscanvas::imgui_create_preload_menu(ktv_preloadlistview& view, bool open_now) {
  if (open_now) ImGui::OpenPopup("Create Preload");
  if (!ImGui::BeginPopup("Create Preload", ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar |
                                               ImGuiWindowFlags_NoSavedSettings))
    return;
  ImGui::TextUnformatted(tr("Select preload to add:").c_str());
  ImGui::SameLine();
  bool chosen = false;
  if (ImGui::BeginCombo("##select preload name", "", ImGuiComboFlags_NoPreview)) {
    // A copy of the names, so the loop does not depend on the cache staying unchanged while a
    // place is added.
    const wxArrayString names = get_bank_names();
    for (size_t i = 0; i < names.size(); ++i) {
      // The index after "##" is not displayed but keeps the ids distinct when two places have the
      // same name.
      if (!ImGui::Selectable((names[i].utf8_string() + "##" + std::to_string(i)).c_str())) continue;
      if (ktv_preloadspacebase* p = place(i)) add_place_to_view(view, p->self());
      chosen = true;
    }
    ImGui::EndCombo();
  }
  // Called after EndCombo, when the outer popup is the current one again; inside the combo it
  // would close just the combo's own list.
  if (chosen) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

// Registers the ImGui window being drawn under the bank, so it has to be called between that
// window's Begin and End.
void ktv_preloadscanvas::register_drop_window() {
  if (bank_) imgui_window_registry_add_current(ktv_wptr<ktv_widget>(bank_));
}

// Applies to the item drawn just before the call. For a dragged place or preload button only the
// type is used: what goes into the view is the canvas selection. A file browser item is handed to
// the bank instead.
void ktv_preloadscanvas::imgui_view_drop_target(ktv_preloadlistview& view) {
  if (!ImGui::BeginDragDropTarget()) return;
  if (const ImGuiPayload* payload = ImGui::AcceptDragDropPayload("ktv_widget")) {
    const ktv_wptr<ktv_widget> dragged = widget_from_drag_payload(payload->Data, payload->DataSize);
    if (dragged) {
      const t_widget_type type = dragged->get_type();
      if (type == WIDGET_TYPE_PRELOADCLIP || type == WIDGET_TYPE_PRELOADBUTTON) {
        tabs.add_selection_to_view(view);
      } else if (type == WIDGET_TYPE_FILEBROWSERITEM && bank_) {
        dragged->drop_widget(ktv_wptr<ktv_widget>(bank_), 0);
      }
    }
  }
  ImGui::EndDragDropTarget();
}

void ktv_preloadscanvas::imgui_draw_tab_bar() {
  for (const auto& p : places_) {
    if (!p) throw std::runtime_error("Null pointer");
    // Cleared before the tabs draw, so no rectangle from an earlier frame lingers for a place that
    // is not drawn now.
    p->screen_rect = {0, 0, 0, 0};
  }
  // When BeginTabBar returns false, EndTabBar must not be called, hence the early return.
  if (!ImGui::BeginTabBar("preloads_container", ImGuiTabBarFlags_AutoSelectNewTabs | ImGuiTabBarFlags_NoTooltip))
    return;
  tabs.imgui_draw_tabs();
  bool open_popup = false;
  if (ImGui::TabItemButton("\xef\x81\xa7", ImGuiTabItemFlags_NoTooltip)) open_popup = true;  // U+F067
  if (ImGui::BeginDragDropTarget()) {
    if (const ImGuiPayload* payload = ImGui::AcceptDragDropPayload("ktv_widget")) {
      const ktv_wptr<ktv_widget> dragged = widget_from_drag_payload(payload->Data, payload->DataSize);
      if (dragged &&
          (dragged->get_type() == WIDGET_TYPE_PRELOADCLIP || dragged->get_type() == WIDGET_TYPE_PRELOADBUTTON)) {
        open_popup = true;
        // Remembered in a member because the name is typed over many later frames, long after the
        // drop has ended.
        add_dropped_to_new_tab_ = true;
      } else if (dragged && dragged->get_type() == WIDGET_TYPE_FILEBROWSERITEM && bank_) {
        dragged->drop_widget(ktv_wptr<ktv_widget>(bank_), 0);
      }
    }
    ImGui::EndDragDropTarget();
  }
  // A click and a drop both lead here, at the same id level as the BeginPopup below, so that the
  // two calls mean the same popup.
  if (open_popup) ImGui::OpenPopup("add_tab_enter_name_popup");
  if (ImGui::BeginPopup("add_tab_enter_name_popup")) {
    char buffer[2048] = {};
    // The buffer is rebuilt from the member each frame. Copying at most 2047 bytes into the zeroed
    // array leaves the final terminator in place.
    std::strncpy(buffer, new_tab_name_.c_str(), sizeof(buffer) - 1);
    ImGui::TextUnformatted(tr("Enter tab name").c_str());
    // Only in the popup's first frame; asking every frame would keep pulling the focus back to the
    // field.
    if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
    const bool enter = ImGui::InputText("##Enter_tab_name", buffer, sizeof(buffer),
                                        ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_AutoSelectAll);
    new_tab_name_ = buffer;
    if (enter) {
      if (!new_tab_name_.empty()) {
        if (ktv_preloadlistview* view = tabs.add_tab(wxString::FromUTF8(new_tab_name_))) {
          if (add_dropped_to_new_tab_) {
            add_dropped_to_new_tab_ = false;
            tabs.add_selection_to_view(*view);
          }
          // Stored after the dropped places were added, so the tab and its contents form one step.
          // No step is stored when add_tab returns null.
          tabs.store_undo_step(UNDO_MODE_NORMAL);
        }
      }
      // Runs on Enter whatever the outcome, so an empty name closes the popup without making a
      // tab.
      new_tab_name_.clear();
      ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
  }
  ImGui::EndTabBar();
}
