#pragma once
// Pivots of objects that the operator selects in groups (mapping elements, their mesh pivots, their
// UV pivots). Each kind T keeps a typed selection of its own, ordered by address, and publishes it
// into the shared pivot selection, so that dragging one selected object moves all of them. The
// editors select by rubber band, keys and menus through the static operations here.
//
// Destroying any object of a kind empties that kind's typed selection, so the typed selections
// never hold a destroyed object; the pivot selection keeps the other pivots until the next publish.
//
// T derives from ktv_selectablepivot<T>. Items are passed as pointers to T; an item that is not held
// by the registry throws "No strong pointer yet". GUI thread only.

#include "controls/ktv_pivot.h"
#include "widgets/ktv_widget_input.h"

#include <set>
#include <vector>

template <class T>
class ktv_selectablepivot : public ktv_pivot {
 public:
  using t_typed_selection = std::set<ktv_wptr<T>>;

  ktv_selectablepivot() : ktv_pivot(false) {}
  ~ktv_selectablepivot() override { typed_selection().clear(); }

  using ktv_pivot::clear_selection;
  using ktv_pivot::is_selected;
  using ktv_pivot::set_selected;

  // A new item: unless it is selected already, exclusive without Control empties the selection.
  static void select(T* item, bool exclusive) {
    if (!item) return;
    ktv_wptr<T> entry(item);
    if (!typed_selection().count(entry) && exclusive && !widget_control_down()) typed_selection().clear();
    typed_selection().insert(entry);
    refresh_pivot_selection();
  }
  static void deselect(T* item) {
    typed_selection().erase(ktv_wptr<T>(item));
    refresh_pivot_selection();
  }
  static void set_item_selected(T* item, bool on) {
    if (on)
      select(item, true);
    else
      deselect(item);
  }
  static bool is_selected(T* item) { return typed_selection().count(ktv_wptr<T>(item)) != 0; }
  static std::vector<ktv_wptr<T>> get_selected() { return {typed_selection().begin(), typed_selection().end()}; }
  static t_typed_selection get_selection_set() { return typed_selection(); }

  // Without Control the items replace the selection, with Control they join it.
  static void set_selected(const std::vector<ktv_wptr<T>>& items) {
    if (!widget_control_down()) typed_selection().clear();
    publish(t_typed_selection(typed_selection()));
    for (const auto& item : items)
      if (item) typed_selection().insert(item);
    publish(t_typed_selection(typed_selection()));
  }
  static void clear_selection(bool clear) {
    if (clear && !widget_control_down()) typed_selection().clear();
    publish(t_typed_selection(typed_selection()));
  }
  // The pivot selection becomes exactly the pivots of the given items.
  static void publish(const t_typed_selection& items) {
    g_pivot_selection.clear();
    for (const auto& item : items) g_pivot_selection.insert(static_cast<ktv_pivot*>(item.get()));
  }
  static void refresh_pivot_selection() {
    const std::vector<ktv_wptr<T>> taken = get_selected();
    if (!widget_control_down()) {
      typed_selection().clear();
      publish(t_typed_selection(typed_selection()));
    }
    typed_selection().insert(taken.begin(), taken.end());
    publish(t_typed_selection(typed_selection()));
  }

 private:
  static t_typed_selection& typed_selection() {
    static t_typed_selection selection;
    return selection;
  }
};
