/*
 * Passes events up to the parent widget and wraps the widget part of a control in the control's
 * own XML element.
 */
#include "controls/ktv_control_events.h"

#include <tinyxml.h>

void tell_parent(const ktv_widget& w, float value, t_widget_event_kind kind) {
  if (!w.parent) return;
  t_widget_event event;
  event.index = static_cast<float>(w.parent_index);
  event.value = value;
  event.kind = kind;
  w.parent->on_child_event(event);
}

void save_widget_element(ktv_widget& w, TiXmlNode* parent, const char* name,
                         const std::function<void(TiXmlElement&)>& write_attributes) {
  if (!parent) return;
  TiXmlElement element(name);
  write_attributes(element);
  // The qualified call matters: a virtual one would enter the control's own save_xml, which calls
  // this function again without end.
  w.ktv_widget::save_xml(&element);
  parent->InsertEndChild(element);
}

void load_inner_widget(ktv_widget& w, const TiXmlElement* element, uint32_t load_tag) {
  if (!element) return;
  if (const TiXmlElement* inner = element->FirstChildElement("InnerWidget")) w.ktv_widget::load_xml(inner, load_tag);
}
