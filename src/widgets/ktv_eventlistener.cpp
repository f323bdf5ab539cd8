/*
 * Keeps the set of live listeners, which the constructor and destructor of the base class enter
 * and leave, and turns the widgets a preload listener collected into addresses.
 */
#include "widgets/ktv_eventlistener.h"

#include "widgets/ktv_widget.h"
#include "widgets/ktv_widgetregistry.h"
#include "widgets/ktv_widgetresolver.h"

namespace {
// Built on first use, so a listener constructed during static initialisation already finds the
// set.
std::set<ktv_eventlistener*>& listeners() {
  static std::set<ktv_eventlistener*> set;
  return set;
}
}  // namespace

const std::set<ktv_eventlistener*>& g_eventlisteners() { return listeners(); }

ktv_eventlistener::ktv_eventlistener(std::string event_name) : name(std::move(event_name)) { listeners().insert(this); }

ktv_eventlistener::~ktv_eventlistener() { listeners().erase(this); }

ktv_eventlistener_preload::ktv_eventlistener_preload() : ktv_eventlistener_t(WIDGET_EVENT_VALUE_SET) {}

std::vector<std::string> ktv_eventlistener_preload::get_changed_preload_addresses() const {
  std::vector<std::string> addresses;
  if (!g_widgetregistry) return addresses;
  ktv_widgetresolver_ref resolver;
  for (const ktv_wptr<ktv_widget>& collected_widget : collected) {
    if (!collected_widget) continue;  // gone since it was collected
    // Looked up again by id: a widget the registry gives nothing for is left out, even if the
    // collected pointer still holds.
    const ktv_wptr<ktv_widget> widget = g_widgetregistry->get_widget(collected_widget->id);
    if (!widget) continue;
    std::string address = resolver->get_address(widget);
    if (address.find("preload") != std::string::npos) addresses.push_back(std::move(address));
  }
  return addresses;
}
