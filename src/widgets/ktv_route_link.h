#pragma once
// A route as the widget base sees it: the link from a source widget to a target widget that the
// source's update evaluates, that either end can drop, and that is saved inside an end's
// "InnerWidget" element. The route itself (its functions, curve and window) is a control
// (controls/ktv_route.h); it installs how routes are made and loaded through
// widget_set_route_factory. Without a factory no route is made and saved routes are skipped.
//
// GUI thread only.

#include "widgets/ktv_widget.h"

#include <string>

class TiXmlElement;

class ktv_route_link : public virtual ktv_widget {
 public:
  // One evaluation, from the source's update.
  virtual void evaluate() = 0;
  // Removal: the named end forgets the route, which is queued for deletion.
  virtual void detach_from_source() = 0;
  virtual void detach_from_target() = 0;

  // Asks the processor for the fields evaluate reads first; changes nothing.
  [[gnu::always_inline]] void prefetch_evaluation_state() const {
    __builtin_prefetch(&source);
    __builtin_prefetch(&x);
    __builtin_prefetch(&mode);
    __builtin_prefetch(&hold);
  }

  ktv_wptr<ktv_widget> source;
  ktv_wptr<ktv_widget> target;  // empty for a loaded route until its target is found
  double x = 0;                 // the source's value at the last evaluation
  std::string mode;             // expression or curve (the translated mode text)
  bool hold = false;            // while set, evaluation does not write the target
};

// How routes are made: a new route from the source to the target (the caller enters it in both
// ends' lists); and the route of a "Route" element found in the "InnerWidget" element of w, loaded
// with the load tag and entered in its ends' lists (null when its other end cannot be found).
struct t_route_factory {
  ktv_route_link* (*make)(ktv_widget& source, const ktv_wptr<ktv_widget>& target) = nullptr;
  ktv_route_link* (*load)(const TiXmlElement& element, ktv_widget& w, uint32_t load_tag) = nullptr;
};
void widget_set_route_factory(t_route_factory factory);
const t_route_factory& widget_route_factory();
