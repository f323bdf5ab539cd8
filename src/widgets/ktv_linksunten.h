#pragma once
// The status panel at the bottom left of the main window, as the other widgets use it: it shows the
// name of the widget under the pointer.

#include "widgets/ktv_widget.h"

#include <string>

class ktv_linksunten : public ktv_widget {
 public:
  t_widget_type get_type() const override { return WIDGET_TYPE_LINKSUNTEN; }
  virtual void set_status_text(const std::string& text) = 0;
};

// The status panel from the main canvas's GL initialisation to its shut-down; null outside.
extern ktv_linksunten* g_status_panel;
