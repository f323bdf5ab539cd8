#pragma once
// The one registry of every live widget (g_widgetregistry). It gives each widget its id, holds the
// one strong reference that makes it reachable through ktv_wptr, finds widgets by id, by registry
// name and by the id they carried in a saved document, runs the per-frame update and draw passes,
// destroys widgets queued for deletion, delivers pointer events, and keeps the four widget pointers
// of the pointer and clipboard machinery.
//
// The main canvas creates it at its first GL initialisation and destroys it at its GL shut-down.
// GUI thread only; it has no lock of its own (the widgets' reference blocks carry theirs).
//
// Passes stay safe when widgets vanish: the update and draw passes walk weak-pointer snapshots, so
// a widget destroyed by another widget's update or draw is skipped; the pointer broadcast checks
// that a widget is still registered when the set of widgets changed during the broadcast.

#include <string>
#include <typeinfo>

#include "widgets/ktv_widget.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

class ktv_widgetregistry {
 public:
  // A strong reference: the widget and its reference block.
  struct entry {
    ktv_widget* target = nullptr;
    ktv_ptrbase* block = nullptr;
  };

  ktv_widgetregistry();
  ~ktv_widgetregistry();
  ktv_widgetregistry(const ktv_widgetregistry&) = delete;
  ktv_widgetregistry& operator=(const ktv_widgetregistry&) = delete;

  // Called by the widget base constructor (last step) and destructor.
  uint32_t register_widget(ktv_widget* widget);
  void unregister_widget(ktv_widget* widget);

  // By id: get_entry throws "access non-existing widget"; get_widget answers empty instead (a plain
  // look-up, no exception).
  const entry& get_entry(uint32_t id) const;
  ktv_wptr<ktv_widget> get_widget(uint32_t id) const;
  bool is_registered(const ktv_widget* widget) const;
  size_t size() const { return live_count_; }

  // Widgets recorded while documents load, found again by (saved id, load tag). Every load takes its
  // own tag from new_load_tag, so two documents, even loaded in the same frame, never share a key.
  uint32_t new_load_tag();
  void map_loaded_widget(const ktv_wptr<ktv_widget>& widget, uint32_t saved_id, uint32_t load_tag);
  ktv_wptr<ktv_widget> find_loaded_widget(uint32_t saved_id, uint32_t load_tag) const;
  static uint64_t loaded_id_key(uint32_t saved_id, uint32_t load_tag);

  // Registry names (case-sensitive); a later widget with the same name replaces the earlier.
  void set_widget_name(const ktv_wptr<ktv_widget>& widget, const std::string& name);
  ktv_wptr<ktv_widget> find_by_name(const std::string& name) const;

  // The update set (each widget once) and the draw list (top-level widgets in drawing order).
  void add_update_widget(const ktv_wptr<ktv_widget>& widget);
  void remove_update_widget(const ktv_widget* widget);
  bool is_update_widget(const ktv_widget* widget) const;
  void add_drawn_widget(const ktv_wptr<ktv_widget>& widget);  // moves it to the end (drawn on top)
  void remove_drawn_widget(const ktv_widget* widget);
  const std::vector<ktv_wptr<ktv_widget>>& drawn_widgets() const { return draw_list_; }

  // Deferred deletion: queued widgets are destroyed at the start of the next update pass.
  void delete_later(const ktv_wptr<ktv_widget>& widget);
  void delete_pending();
  size_t pending_deletions() const { return delete_queue_.size(); }

  // Once per frame: delete_pending, every update, then the draw list. An exception of one widget
  // ends only that widget's part of the pass.
  void update_widgets();
  // The two halves of update_widgets: delete_pending and every update (the show's part of a frame),
  // then the draw list (the operator's window).
  void run_updates();
  void run_draws();

  // Code 0 or 6 first sends every other widget code 5, then the target gets the event.
  void send_pointer_event(const ktv_wptr<ktv_widget>& target, t_pointer_event event);

  ktv_wptr<ktv_widget> get_active_widget() const { return active_widget; }
  void set_active_widget(const ktv_wptr<ktv_widget>& widget) { active_widget = widget; }

  // Destroys the widgets of the draw list (last first) and the queued ones.
  void clear();

  // The pointer and clipboard machinery reads and writes these directly.
  ktv_wptr<ktv_widget> active_widget;     // holds the pointer since a press
  ktv_wptr<ktv_widget> focus_widget;      // last pressed or dragged; stays after the release
  ktv_wptr<ktv_widget> clipboard_widget;  // whose value was copied
  ktv_wptr<ktv_widget> hover_widget;      // under the pointer during one dispatch

 private:
  // Calls step on every widget of pass_ that still exists, each inside its own catch-all; the
  // update pass also fetches the widgets' routes ahead.
  void run_pass(void (ktv_widget::*step)(), bool updates);

  // By id; a released id's entry is empty until the id is given again. An array and a hash map,
  // not trees: every cell of a cue grid is a widget, 400,000 of them in a grid at its bound.
  std::vector<entry> entries_;
  size_t live_count_ = 0;
  std::unordered_map<const ktv_widget*, uint32_t> ids_;
  std::vector<ktv_widget*> pointer_targets_;  // every registered widget in id order
  bool pointer_targets_stale_ = true;
  std::vector<uint32_t> free_ids_;  // reused last-released first
  // Orders weak pointers by target address and finds them by a plain pointer.
  struct by_target {
    using is_transparent = void;
    static const ktv_widget* key(const ktv_wptr<ktv_widget>& w) { return w.raw(); }
    static const ktv_widget* key(const ktv_widget* w) { return w; }
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
      return std::less<const ktv_widget*>()(key(a), key(b));
    }
  };
  std::set<ktv_wptr<ktv_widget>, by_target> update_set_;
  // The update set's targets in the set's order, rebuilt only after the set changed, so a frame
  // copies one flat array instead of walking the tree.
  std::vector<ktv_widget*> update_order_;
  bool update_order_stale_ = true;
  std::vector<ktv_wptr<ktv_widget>> draw_list_;
  std::map<uint64_t, ktv_wptr<ktv_widget>> loaded_widgets_;
  size_t loaded_widgets_pruned_size_ = 0;
  uint32_t last_load_tag_ = 0;
  std::vector<ktv_wptr<ktv_widget>> delete_queue_;
  std::map<std::string, ktv_wptr<ktv_widget>, std::less<>> names_;
  // Snapshot of one pass, reused every frame; a widget destroyed during the pass is nulled here.
  std::vector<ktv_widget*> pass_;
  bool in_pass_ = false;
  bool pass_updates_ = false;  // the pass under way is the update pass
};

// The registry, from the main canvas's first GL initialisation to its shut-down; null outside.
extern ktv_widgetregistry* g_widgetregistry;

// The readable class name of a type, for fault messages.
std::string demangled_type_name(const std::type_info& type);

// The active widget without taking a weak reference; null when there is none.
ktv_widget* get_active_widget_raw();
