#pragma once
// The stability and performance dialog: message boxes, power management, frame rate, event-queue
// flood protection, vertical sync and memory-mapped cache reading, plus two actions that act at
// once: setting the settings password and opening the crash report folder. It builds its controls
// and runs its buttons; the main window's settings command fills and reads the controls. GUI thread.

#include <wx/dialog.h>

class wxButton;
class wxCheckBox;
class wxNotebook;
class wxPanel;
class wxSlider;
class wxStaticText;

class ktv_dialogperfstab : public wxDialog {
 public:
  ktv_dialogperfstab(wxWindow* parent, wxWindowID id, const wxString& title,
                     const wxPoint& position = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                     long style = wxDEFAULT_DIALOG_STYLE);

  void OnSetPassword(wxCommandEvent& event);
  void OnOpenMinidumpFolder(wxCommandEvent& event);

  static constexpr int kSetPasswordId = 6999;
  static constexpr int kMinidumpId = 7000;
  static constexpr int kFramerateId = 7001;
  static constexpr int kVsyncId = 7002;

  wxNotebook* notebook = nullptr;
  wxPanel* stability_page = nullptr;
  wxCheckBox* error_boxes = nullptr;
  wxButton* set_password = nullptr;
  wxButton* minidump_folder_button = nullptr;
  wxCheckBox* power = nullptr;
  // Cues may start programs / shut the computer down (both off on a new installation).
  wxCheckBox* cue_commands = nullptr;
  wxCheckBox* cue_shutdown = nullptr;
  wxPanel* performance_page = nullptr;
  wxStaticText* framerate_label = nullptr;
  wxSlider* framerate = nullptr;
  wxCheckBox* flood = nullptr;
  wxStaticText* vsync_label = nullptr;
  wxCheckBox* vsync = nullptr;
  wxStaticText* ssd_label = nullptr;
  wxCheckBox* ssd = nullptr;
  wxButton* ok = nullptr;
  wxButton* cancel = nullptr;

 private:
  wxDECLARE_EVENT_TABLE();
};
