// Cut, copy and paste of the main window: no menu items; the canvas's Ctrl+X, Ctrl+C and Ctrl+V and
// the GUI's key handling call them.

#include "app/ktv_frame.h"

#include "imgui/ktv_imgui_window_registry.h"
#include "widgets/ktv_widget.h"
#include "widgets/ktv_widgetregistry.h"

namespace {

enum class t_clipboard_command { cut, copy, paste };

// A hit in a GUI window wins and leaves the registry untouched; the focus widget is asked only
// when there is none.
void run_clipboard_command(t_clipboard_command command) {
  ktv_wptr<ktv_widget> target = imgui_window_registry_widget_under_mouse();
  if (!target && g_widgetregistry) {
    target = g_widgetregistry->focus_widget;
    // A paste leaves clipboard_widget alone, so it keeps naming the focus widget of the last cut
    // or copy that came this way.
    if (target && command != t_clipboard_command::paste) g_widgetregistry->clipboard_widget = target;
  }
  if (!target) return;
  switch (command) {
    case t_clipboard_command::cut:
      target->cut();
      break;
    case t_clipboard_command::copy:
      target->copy();
      break;
    case t_clipboard_command::paste:
      target->paste();
      break;
  }
}

}  // namespace

void ktvFrame::OnCut(wxCommandEvent&) { run_clipboard_command(t_clipboard_command::cut); }
void ktvFrame::OnCopy(wxCommandEvent&) { run_clipboard_command(t_clipboard_command::copy); }
void ktvFrame::OnPaste(wxCommandEvent&) { run_clipboard_command(t_clipboard_command::paste); }

// Compares with capitals only, so 'c' does nothing. The event is an empty one, made to fit the
// handlers, which ignore it.
void ktvFrame::clipboard_key(int key_code) {
  wxCommandEvent command;
  if (key_code == 'C') OnCopy(command);
  if (key_code == 'V') OnPaste(command);
  if (key_code == 'X') OnCut(command);
}
