#pragma once
// The tabs of the preload bank: the main view "Preloads" with every place, then the user tabs in
// creation order, each with its title and its own places. Keeps an undo history of the tabs as XML
// documents ("preloadtabs_state" > "tabs") and writes and reads the same "tabs" element in the
// preload file. Titles are UTF-8 in the XML and in the tab labels.
//
// A member of the preload canvas, never in the widget tree. GUI thread only.

#include <deque>

#include "core/ktv_undoable.h"
#include "preload/ktv_preloadlistview.h"
#include "widgets/ktv_widget.h"

class ktv_preloadscanvas;

class ktv_preloadtabscontainer : public ktv_widget, public ktv_undoable<TiXmlDocument> {
 public:
  explicit ktv_preloadtabscontainer(ktv_preloadscanvas& canvas);
  ~ktv_preloadtabscontainer() override;

  t_widget_type get_type() const override { return WIDGET_TYPE_PRELOADTABSCONTAINER; }
  void undo() override { ktv_undoable<TiXmlDocument>::undo(); }
  void redo() override { ktv_undoable<TiXmlDocument>::redo(); }
  TiXmlDocument get_state() override;
  void set_state(TiXmlDocument state) override;

  // The tab items inside the canvas's tab bar; true when one of them is selected.
  bool imgui_draw_tabs();
  // A user tab with that title; none when a user tab already has it.
  ktv_preloadlistview* add_tab(const wxString& title);
  void add_selection_to_view(ktv_preloadlistview& view);
  void refresh() { places_changed_ = true; }
  // Rebuilds the main view's list when places were added or moved since (before each drawing).
  void sync_main_view();
  void store_undo_step(int32_t kind);
  void save_tabs(TiXmlElement& element) const;
  void load_tabs(const TiXmlElement& tabs);
  // Every view forgets places that were deleted (the canvas calls it when it deletes places).
  void forget_deleted_places();

  ktv_preloadlistview& main_view() { return main_view_; }
  ktv_preloadlistview& current_view() { return *current_view_; }
  void set_current_view(ktv_preloadlistview& view) { current_view_ = &view; }
  size_t tab_count() const { return tab_views_.size(); }
  ktv_preloadlistview& tab(size_t i) { return tab_views_[i]; }
  void remove_tab(size_t i);

 private:
  ktv_preloadlistview* append_tab(const wxString& title);

  ktv_preloadlistview main_view_;
  ktv_preloadlistview* current_view_;
  ktv_preloadscanvas& canvas_;
  std::deque<ktv_preloadlistview> tab_views_;  // a deque keeps views in place as it grows
  bool places_changed_ = false;
};
