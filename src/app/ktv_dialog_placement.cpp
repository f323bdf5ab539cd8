/*
 * Keeps dialogs at remembered places and answers requests for file and list dialogs with the
 * wxWidgets ones. Positions are read and written per dialog name in the configuration, and
 * get_dialog_position passes them through a check against the current screens. The provider
 * methods translate a plain request into a toolkit dialog and its result back into plain values,
 * converting text from and to UTF-8 on the way.
 */
#include "app/ktv_dialog_placement.h"

#include "app/ktv_app.h"
#include "app/ktv_frame.h"
#include "app/ktv_system_services.h"
#include "core/ktv_configuration.h"

#include <wx/display.h>
#include <wx/choicdlg.h>
#include <wx/filedlg.h>
#include <wx/filefn.h>
#include <wx/msgdlg.h>

std::vector<t_screen_area> toolkit_screen_areas() {
  std::vector<t_screen_area> areas;
  const unsigned count = wxDisplay::GetCount();
  for (unsigned i = 0; i < count; ++i) {
    const wxDisplay display(i);
    const wxRect r = display.GetGeometry();
    const t_screen_area area{r.x, r.y, r.width, r.height};
    if (display.IsPrimary()) {
      // The primary screen goes to the front whatever its toolkit index; the others keep their
      // order. If the second of three is primary, the result is 2, 1, 3.
      areas.insert(areas.begin(), area);
    } else {
      areas.push_back(area);
    }
  }
  return areas;
}

wxPoint get_dialog_position(const std::string& name) {
  wxPoint point;
  ktvFrame* frame = get_main_frame();
  // Holding Ctrl while opening a dialog ignores the stored place and uses the main window's
  // corner, which helps to fetch back a dialog that is out of reach.
  if (is_control_down() && frame) {
    point = frame->GetPosition();
  } else {
    ktv_singleton_ref<ktv_configuration> config;
    // The section must be built exactly as in store_dialog_position: "About" gives "/dialogAbout/"
    // in both.
    const std::string section = "/dialog" + name + "/";
    point = {config->get_int(section, "posx", 50), config->get_int(section, "posy", 50)};
  }
  // Applied to both sources, as a stored place may belong to a screen that is no longer connected.
  keep_dialog_on_screen(point.x, point.y, toolkit_screen_areas());
  return point;
}

void store_dialog_position(const std::string& name, const wxPoint& position) {
  ktv_singleton_ref<ktv_configuration> config;
  const std::string section = "/dialog" + name + "/";
  config->set_int(section, "posx", position.x);
  config->set_int(section, "posy", position.y);
}

t_file_dialog_answer ktv_wx_dialog_provider::show_file_dialog(const t_file_dialog_request& request) {
  long style = request.open ? wxFD_OPEN : wxFD_SAVE;
  if (!request.open && request.overwrite_prompt) style |= wxFD_OVERWRITE_PROMPT;
  wxFileDialog dialog(get_main_frame(), wxString::FromUTF8(request.message), wxString::FromUTF8(request.folder),
                      wxString::FromUTF8(request.file), wxString::FromUTF8(request.wildcard), style,
                      wxPoint(request.x, request.y), wxDefaultSize, wxString::FromUTF8(request.window_name));
  t_file_dialog_answer answer;
  for (;;) {
    // Cancelling leaves confirmed unset. After an earlier No, paths still holds the refused name,
    // so callers must go by confirmed and not by paths.
    if (dialog.ShowModal() != wxID_OK) return answer;
    wxArrayString paths;
    dialog.GetPaths(paths);
    if (paths.empty()) paths.push_back(dialog.GetPath());
    answer.paths.clear();
    for (const wxString& p : paths) {
      if (!p.empty()) answer.paths.push_back(p.utf8_string());
    }
    if (request.open || answer.paths.empty()) break;
    // A name typed without the document's extension gets it. The dialog asked about the name as
    // typed, so a file of the completed name is asked about here (No: the dialog again).
    const std::string typed = answer.paths.front();
    const std::string extension = save_dialog_extension(request.wildcard, dialog.GetFilterIndex());
    const std::string named = save_name_with_extension(typed, extension);
    answer.paths.front() = named;
    // An unchanged name was already covered by the dialog's own overwrite prompt. If "evening" was
    // completed to "evening.ktv", that prompt looked at "evening" only, so an existing
    // "evening.ktv" is asked about below.
    if (named == typed || !request.overwrite_prompt || !wxFileExists(wxString::FromUTF8(named))) break;
    const wxString question =
        wxString::Format(_("The file %s already exists. Do you want to replace it?"), wxString::FromUTF8(named));
    if (wxMessageBox(question, _("Confirm"), wxYES_NO | wxICON_QUESTION, &dialog) == wxYES) break;
    // The dialog reopens with the completed name, so accepting it again brings the toolkit's own
    // prompt.
    dialog.SetPath(wxString::FromUTF8(named));
  }
  answer.confirmed = !answer.paths.empty();
  const wxPoint where = dialog.GetPosition();
  answer.x = where.x;
  answer.y = where.y;
  return answer;
}

int ktv_wx_dialog_provider::show_single_choice(const t_single_choice_request& request) {
  wxArrayString choices;
  for (const std::string& choice : request.choices) choices.push_back(wxString::FromUTF8(choice));
  // The first choice is preselected, and a cancelled dialog returns -1.
  return wxGetSingleChoiceIndex(wxString::FromUTF8(request.message), wxString::FromUTF8(request.caption), choices,
                                nullptr, wxDefaultCoord, wxDefaultCoord, true, request.width, request.height, 0);
}
