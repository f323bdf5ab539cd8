#pragma once
// For the test builds of the program that lay a page of widgets over the main window: the show
// editor's work area and the file browser stop drawing, so their windows neither cover the page nor
// take its pointer. They stay alive and are destroyed as usual at the canvas's shut-down.

#include "editor/ktv_editor.h"
#include "editor/ktv_filebrowser.h"
#include "widgets/ktv_widgetregistry.h"

namespace ktv::test {

inline void hide_show_editor() {
  if (!g_widgetregistry) return;
  if (g_editor) g_widgetregistry->remove_drawn_widget(g_editor);
  if (g_filebrowser) g_widgetregistry->remove_drawn_widget(g_filebrowser);
}

}  // namespace ktv::test
