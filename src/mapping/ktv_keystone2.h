#pragma once
// The projection-mapping surface set, as the widget framework reaches it: its elements and their
// pivots by address elements.

#include <GL/glew.h>

#include <string>
#include <vector>

#include "widgets/ktv_widget.h"
#include "widgets/ktv_widgetresolver.h"

class ktv_keystone2 : public ktv_widget {
 public:
  t_widget_type get_type() const override { return WIDGET_TYPE_KEYSTONE2; }
  // An element by kind and id ("element" and a number or "active"); empty when there is none.
  virtual ktv_wptr<ktv_widget> find_element(const std::string& kind, const std::string& id) = 0;
  // A pivot of an element by its position elements ("col", "1", "row", "1"); empty when none.
  virtual ktv_wptr<ktv_widget> find_pivot(const ktv_wptr<ktv_widget>& element, t_address_elements position) = 0;

  // The elements after "keystone": none names the surface set, one its child; a kind and an id an
  // element; then a name the element's child, or "pivot" with four position elements a pivot and a
  // further name the pivot's child.
  ktv_wptr<ktv_widget> resolve_path(t_address_elements elements);
};

// The projection mapping of one output frame into the target texture, through a framebuffer of its
// own. The caller has the picture to map (the mixed output) bound to GL_TEXTURE_2D of unit 0, the
// viewport set to the target's size and an orthographic 0..1 projection. The surface set has no
// mapping elements yet: the picture is copied over the whole target, as the single plain element
// of a new surface shows it.
void keystone_render_output(GLuint target);
