#pragma once
// A route makes the value of one widget, its source, drive the value of another, its target: every
// frame the source's update passes the source's value on to the target, clamped to 0..1. Routes are
// widgets themselves, owned by the registry's strong reference and destroyed through delete_later;
// the route lists of the two widgets only point to them.
//
// The function of a route is the pass-through 1.0 * x; expressions, curves and the route window
// come with the route editor. The expression text is kept and saved as it was loaded.
//
// A route is saved as a "Route" element inside the "InnerWidget" element of its source, or of its
// target when the source has a registry name: "Function" (the expression), "from_id" and "to_id"
// (the reference texts of source and target: a registry name, or the registry id as six digits).

#include "widgets/ktv_widget.h"

class ktv_route : public virtual ktv_widget {
 public:
  ktv_route(const ktv_wptr<ktv_widget>& source, const ktv_wptr<ktv_widget>& target);
  // A loaded route: the target is found by its saved id and the load's tag at the first evaluation.
  ktv_route(const ktv_wptr<ktv_widget>& source, uint32_t saved_target_id, uint32_t saved_load_tag);
  ~ktv_route() override;

  t_widget_type get_type() const override { return WIDGET_TYPE_ROUTE; }
  void draw() override {}

  // One evaluation, from the source's update.
  void evaluate();
  // Removal: the named end (or both) forgets the route, which is queued for deletion.
  void detach_from_source();
  void detach_from_target();
  void detach();

  // Appends the "Route" element to the parent.
  void save_xml(TiXmlNode* parent) override;
  // Makes the route of a "Route" element found in the "InnerWidget" element of widget w, loaded
  // with the load tag: a numeric "from_id" means the route was saved with its source w, and its
  // target is found by its saved "to_id" under the tag (or by its registry name) at the first
  // evaluation; otherwise "from_id" is the registry name of the source and w is the target. An
  // element whose other end cannot be found is skipped. Answers the route, or null.
  static ktv_route* load_xml_route(const TiXmlElement& element, ktv_widget& w, uint32_t load_tag);

  ktv_wptr<ktv_widget> source;
  ktv_wptr<ktv_widget> target;  // empty for a loaded route until its target is found
  uint32_t saved_target_id = 0;
  uint32_t saved_load_tag = 0;
  std::string expression = "1.0 * x";
  double x = 0, millis = 0, delta = 0, previous_x = 0;
  bool hold = false;  // while set, evaluation does not write the target

 private:
  void init();
};
