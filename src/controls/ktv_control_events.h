#pragma once
// What every control does alike: telling its parent what happened and writing its XML element
// around the widget part. GUI thread.

#include "widgets/ktv_widget.h"

#include <functional>

class TiXmlElement;
class TiXmlNode;

// The parent's on_child_event {parent_index, value, 0, kind}; nothing without a parent.
void tell_parent(const ktv_widget& w, float value, t_widget_event_kind kind);
// Appends the element name with the attributes the writer gives and the widget part.
void save_widget_element(ktv_widget& w, TiXmlNode* parent, const char* name,
                         const std::function<void(TiXmlElement&)>& write_attributes);
// The widget part ("InnerWidget") of a control's element, when it has one.
void load_inner_widget(ktv_widget& w, const TiXmlElement* element, uint32_t load_tag);
