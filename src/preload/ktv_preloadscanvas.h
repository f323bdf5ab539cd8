#pragma once
// The preload canvas: the bank's places in index order (the clip of place i has the preload index
// i, preload number i + 1), the active place, the selection, the cached preload names, the
// clipboard of preload properties and an undo history of every place's properties as XML
// documents ("preloadscanvas_state" > "preloads" > "preload" with "index"; a place whose settings
// are those of an earlier place, widget ids aside, names it with "same_as" instead of repeating
// them, so the states of a large bank of empty places stay small). It draws the bank's
// tab bar with the "+" button and its name popup.
//
// Compacting and swapping places renumber the preloads; every trigger cue item standing in the
// playlist grid keeps pointing at the place it named, and each renumbering is one undo step
// together with the playlist's. Numbers 0 and numbers past the places are left as they are.
//
// A member of the preload bank. GUI thread only.

#include <tinyxml.h>
#include <wx/arrstr.h>

#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "core/ktv_undoable.h"
#include "preload/ktv_preloadspacebase.h"
#include "preload/ktv_preloadtabscontainer.h"
#include "widgets/ktv_widget.h"

class ktv_preloadbank;

// A trigger cue item as the canvas sees it: the preload number it starts (index + 1).
class ktv_preload_trigger_link {
 public:
  virtual ~ktv_preload_trigger_link() = default;
  virtual int32_t get_preload_number() const = 0;
  virtual void set_preload_number(int32_t number) = 0;
};
// The trigger items that stand in the playlist grid; without a source there are none.
void preloadscanvas_set_trigger_source(std::function<std::vector<ktv_preload_trigger_link*>()> source);
std::vector<ktv_preload_trigger_link*> live_trigger_items();

// The new preload number of a trigger after places moved (new_index_of[old index] = new index):
// the number of the same place; 0 and numbers past the places stay.
int32_t preload_number_after_move(int32_t number, const std::vector<int32_t>& new_index_of);
// The order compaction gives: places with media first, each part in its previous order (old indices).
std::vector<int32_t> preload_compaction_order(const std::vector<bool>& has_media);

// The clipboard of preload properties.
struct t_preload_copy_paste {
  TiXmlElement element{"temp_xml_for_preload_proprtis_copy_paste"};
  std::vector<t_preload_property_group> groups;
  bool all_chosen = false;
  bool none_chosen = true;
  void choose_all(bool on);
  void update_chosen_summary();
  // The "Copy Partial" menu body; true when its "Copy Partial" item was clicked.
  bool imgui_copy_partial_menu();
};

class ktv_preloadscanvas : public ktv_widget, public ktv_undoable<TiXmlDocument> {
 public:
  explicit ktv_preloadscanvas(ktv_preloadbank* bank = nullptr);
  ~ktv_preloadscanvas() override;

  t_widget_type get_type() const override { return WIDGET_TYPE_PRELOADSCANVAS; }
  void undo() override { ktv_undoable<TiXmlDocument>::undo(); }
  void redo() override { ktv_undoable<TiXmlDocument>::redo(); }
  TiXmlDocument get_state() override;
  // Checks every "preload" index first: a state naming a place that does not exist is refused whole.
  void set_state(TiXmlDocument state) override;

  // The tab bar with its tabs, the "+" button and the active place's settings window.
  void draw_in_window();

  // ---- places ----
  size_t place_count() const { return places_.size(); }
  ktv_preloadspacebase* place(size_t i) const { return i < places_.size() ? places_[i].get() : nullptr; }
  ktv_wptr<ktv_preloadclip> get_preload_clip(int index) const;
  ktv_preloadspacebase& add_place();
  void ensure_place_count(unsigned n);
  // Asks how many places to add (0 .. 500).
  void add_preload_places();
  void delete_all_places();
  void clear_all_preloads();
  void compact_places();
  void swap_preloads(ktv_preloadclip* a, ktv_preloadclip* b, bool update_triggers);

  // ---- active place, selection, names, views ----
  ktv_wptr<ktv_preloadspacebase> set_active_preload(int index);
  void deactivate_active_place();
  void set_active_place(const ktv_wptr<ktv_preloadspacebase>& place) { active_place_ = place; }
  ktv_wptr<ktv_preloadspacebase> get_active_place() const { return active_place_; }
  void clear_selection() { selection_.clear(); }
  void toggle_selected(const ktv_wptr<ktv_preloadspacebase>& place);
  bool is_selected(const ktv_preloadspacebase* place) const;
  std::vector<ktv_wptr<ktv_preloadspacebase>> selected_places() const;
  size_t selection_size() const { return selection_.size(); }
  wxArrayString get_bank_names();
  void invalidate_bank_names() { bank_names_.Clear(); }
  ktv_preloadlistview& get_current_view() { return tabs.current_view(); }
  void set_current_view(ktv_preloadlistview& view);
  bool add_place_to_view(ktv_preloadlistview& view, const ktv_wptr<ktv_preloadspacebase>& place) {
    return view.add_place(place);
  }
  void store_undo_step(int32_t kind);
  // Deactivates the active place through the bank (or directly without one).
  void deactivate_active();
  ktv_preloadbank* bank() const { return bank_; }
  // The context popup "Create Preload" of a user tab's content (opened when open_now is set): lists
  // a chosen place in it.
  void imgui_create_preload_menu(ktv_preloadlistview& view, bool open_now);
  // A new place at the end of the bank, listed in the view.
  void create_preload_in_view(ktv_preloadlistview& view);
  // Files dropped on the current ImGui window go to the bank (which finds the place under the pointer).
  void register_drop_window();
  // A drop area of the view for dragged preloads and file browser items on the last ImGui item.
  void imgui_view_drop_target(ktv_preloadlistview& view);

  t_preload_copy_paste copy_paste;
  // The end a Shift click selects a range from.
  ktv_wptr<ktv_preloadspacebase> selection_anchor;
  ktv_preloadtabscontainer tabs{*this};

 private:
  // The trigger numbers for a move, and the undo step of canvas and playlist together.
  void renumber_triggers(const std::vector<int32_t>& new_index_of, bool record_undo);
  void imgui_draw_tab_bar();

  ktv_preloadbank* bank_;
  std::vector<std::unique_ptr<ktv_preloadspacebase>> places_;
  std::set<ktv_preloadspacebase*> selection_;  // entries are live places: deletion clears it
  ktv_wptr<ktv_preloadspacebase> active_place_;
  wxArrayString bank_names_;
  bool add_dropped_to_new_tab_ = false;
  bool places_added_pending_ = false;
  std::string new_tab_name_;
};
