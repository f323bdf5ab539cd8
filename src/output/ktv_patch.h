#pragma once
// A patch of the set (a snapshot of tracks), as the widget framework reaches it.

#include "widgets/ktv_widget.h"

class ktv_patch : public ktv_widget {
 public:
  t_widget_type get_type() const override { return WIDGET_TYPE_PATCH; }
};
