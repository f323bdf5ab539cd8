#pragma once
// The settings the program remembers for one live capture device ("Live Devices"): its opening
// state and the capture size and frame rate to ask it for. The media settings dialog fills it from
// a row of its device list and stores it. The state choice shows the state words translated and is
// set and read by the stored words, so a translation never changes what is stored. GUI thread.

#include <wx/dialog.h>

#include <string>

class wxButton;
class wxChoice;
class wxFlexGridSizer;
class wxSpinCtrl;
class wxStaticText;

class ktv_dialog_livedevice_settings : public wxDialog {
 public:
  ktv_dialog_livedevice_settings(wxWindow* parent, wxWindowID id, const wxString& title,
                                 const wxPoint& position = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                                 long style = wxDEFAULT_DIALOG_STYLE);

  // "fail" is the program's verdict, never the operator's: picking it selects "unknown". The
  // program's own camera device always stays "known" (with a notice).
  virtual void OnStateChoice(wxCommandEvent& event);

  // The device's name; an NDI or Spout source has no size or rate of its own to ask for, so those
  // rows are hidden.
  void set_device(const std::string& name);
  // Selects the stored word ("known", "unknown", "fail"); another word selects "unknown".
  void set_state(const std::string& word);
  // The stored word of the selection.
  std::string state() const;
  // The texts of the list's size cells; one that is no number in range leaves its field at 0.
  void set_sizes(const std::string& width, const std::string& height, const std::string& rate);

  wxStaticText* device = nullptr;
  wxChoice* state_choice = nullptr;
  wxStaticText* width_label = nullptr;
  wxSpinCtrl* width = nullptr;
  wxStaticText* height_label = nullptr;
  wxSpinCtrl* height = nullptr;
  wxStaticText* fps_label = nullptr;
  wxSpinCtrl* fps = nullptr;
  wxButton* ok = nullptr;
  wxButton* cancel = nullptr;
  wxFlexGridSizer* grid = nullptr;

 private:
  wxDECLARE_EVENT_TABLE();
};
