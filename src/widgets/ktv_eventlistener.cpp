#include "widgets/ktv_eventlistener.h"

namespace {
std::set<ktv_eventlistener*>& listeners() {
  static std::set<ktv_eventlistener*> set;
  return set;
}
}  // namespace

const std::set<ktv_eventlistener*>& g_eventlisteners() { return listeners(); }

ktv_eventlistener::ktv_eventlistener(std::string event_name) : name(std::move(event_name)) { listeners().insert(this); }

ktv_eventlistener::~ktv_eventlistener() { listeners().erase(this); }
