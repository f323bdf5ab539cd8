#pragma once
// Event listeners see every value change of every widget: ktv_widget::setValue announces each call
// (also when the value stays the same) to every live listener, in address order, with the event
// name WIDGET_EVENT_VALUE_SET and the widget.
//
// GUI thread only. The listener set is not locked: listeners are created and destroyed on the GUI
// thread, and on_condition must not create or destroy listeners, since setValue walks the set.

#include "core/ktv_ptr.h"

#include <set>
#include <string>
#include <vector>

class ktv_widget;

class ktv_eventlistener {
 public:
  // Enters the program-wide listener set.
  explicit ktv_eventlistener(std::string event_name);
  virtual ~ktv_eventlistener();
  ktv_eventlistener(const ktv_eventlistener&) = delete;
  ktv_eventlistener& operator=(const ktv_eventlistener&) = delete;

  virtual void on_condition(const std::string& event_name, const ktv_wptr<ktv_widget>& sender) = 0;

  const std::string name;  // the event name it listens for
};

// Collects each sender of its event name once.
template <class T>
class ktv_eventlistener_t : public ktv_eventlistener {
 public:
  using ktv_eventlistener::ktv_eventlistener;
  void on_condition(const std::string& event_name, const T& sender) override {
    if (event_name != name) return;
    // A sender destroyed since it was collected leaves an empty entry that no longer sorts by its
    // old address; drop those so the set stays ordered.
    std::erase_if(collected, [](const T& w) { return w.empty(); });
    collected.insert(sender);
  }
  std::set<T> collected;
};

// Collects every widget whose value is set while it lives (the event name of setValue); the preload
// place records with it which preload widgets a take changed. Held by its user in a shared pointer.
class ktv_eventlistener_preload : public ktv_eventlistener_t<ktv_wptr<ktv_widget>> {
 public:
  ktv_eventlistener_preload();
  // The addresses (UTF-8) of the collected widgets that still exist and whose address contains
  // "preload", in the order of the collection. The collection is not changed.
  std::vector<std::string> get_changed_preload_addresses() const;
};

// The live listeners, ordered by address.
const std::set<ktv_eventlistener*>& g_eventlisteners();
