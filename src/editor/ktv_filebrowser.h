#pragma once
// The media file browser, as the main window layout reaches it: one of the panels docked in the
// right column.

#include "widgets/ktv_widget.h"

class ktv_filebrowser : public ktv_widget {
 public:
  t_widget_type get_type() const override { return WIDGET_TYPE_FILEBROWSER; }
};

// From the main canvas's GL initialisation to its shut-down; null outside.
extern ktv_filebrowser* g_filebrowser;
