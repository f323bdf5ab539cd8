#pragma once
// Where settings dialogs open, and the toolkit's side of the core's dialog provider (file dialogs
// and the screen list). GUI thread.

#include "core/ktv_dialog_provider.h"

#include <wx/gdicmn.h>

#include <string>

// While Ctrl is held: the main window's top-left corner; otherwise "posx", "posy" (default 50) of
// "/dialog" + name + "/". Either way moved onto a screen when it lies off every screen.
wxPoint get_dialog_position(const std::string& name);
// Stores a dialog's position under "/dialog" + name + "/" (when it ended with OK).
void store_dialog_position(const std::string& name, const wxPoint& position);

// The screens the toolkit knows, the primary first.
std::vector<t_screen_area> toolkit_screen_areas();

// Shows the toolkit's file dialogs with the main frame as parent.
class ktv_wx_dialog_provider : public ktv_dialog_provider {
 public:
  t_file_dialog_answer show_file_dialog(const t_file_dialog_request& request) override;
  std::vector<t_screen_area> screen_areas() override { return toolkit_screen_areas(); }
  int show_single_choice(const t_single_choice_request& request) override;
};
