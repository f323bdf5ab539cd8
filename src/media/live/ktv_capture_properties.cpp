/*
 * Builds a modal dialog from the controls the capture layer reports and blocks until the user
 * closes it. The controls are read once, before any widget exists; later changes flow from the
 * widget handlers through the shared apply lambda to set_control, and the result lands in the
 * status text. The widgets are children of the dialog, which destroys them when the function
 * returns.
 */
#include "media/live/ktv_capture_properties.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/stattext.h>

#include <cstring>

using ktv::platform::video_control;

bool show_capture_properties(wxWindow* parent, const t_capture_device& device) {
  std::vector<video_control> controls;
  int error = 0;
  // A failed query and an empty list end the same way; the error number is not passed on.
  if (!capture_layer().controls(device, controls, error) || controls.empty()) return false;

  wxDialog dialog(parent, wxID_ANY, wxGetTranslation("Properties"), wxDefaultPosition, wxDefaultSize,
                  wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(new wxStaticText(&dialog, wxID_ANY, wxString::FromUTF8(device.name)), 0, wxALL, 10);
  auto* grid = new wxFlexGridSizer(2, 6, 10);
  grid->AddGrowableCol(1, 1);
  auto* status = new wxStaticText(&dialog, wxID_ANY, "");
  // Every change goes to the device at once; a refusal is shown below the controls.
  const auto apply = [&device, status](uint32_t id, int32_t value) {
    int failure = 0;
    // A successful change sets an empty label, which clears the refusal left by an earlier one.
    // device is captured by reference, which holds because the handlers run inside ShowModal,
    // before this function returns.
    status->SetLabel(capture_layer().set_control(device, id, value, failure)
                         ? wxString()
                         : wxGetTranslation("The device refused the value: ") +
                               wxString::FromUTF8(std::strerror(failure)));
  };
  for (const video_control& c : controls) {
    const uint32_t id = c.id;
    // Each control kind must set field, since it is used without a test after the switch; a new
    // kind needs its own case.
    wxWindow* field = nullptr;
    switch (c.type) {
      case video_control::kind::integer: {
        auto* slider = new wxSlider(&dialog, wxID_ANY, c.value, c.minimum, c.maximum, wxDefaultPosition,
                                    wxSize(240, -1), wxSL_HORIZONTAL | wxSL_LABELS);
        slider->Bind(wxEVT_SLIDER, [apply, id, slider](wxCommandEvent&) { apply(id, slider->GetValue()); });
        field = slider;
        break;
      }
      case video_control::kind::boolean: {
        auto* box = new wxCheckBox(&dialog, wxID_ANY, "");
        box->SetValue(c.value != 0);
        box->Bind(wxEVT_CHECKBOX, [apply, id, box](wxCommandEvent&) { apply(id, box->GetValue() ? 1 : 0); });
        field = box;
        break;
      }
      case video_control::kind::menu: {
        auto* choice = new wxChoice(&dialog, wxID_ANY);
        // Menu values need not be consecutive, so values maps a list position to the device's
        // value: with entries 1 and 3, choosing position 1 sends 3.
        std::vector<int32_t> values;
        for (const auto& [value, label] : c.menu) {
          choice->Append(wxString::FromUTF8(label));
          values.push_back(value);
          // The size minus one is the position of the entry just appended. If no entry matches the
          // current value, nothing is selected.
          if (value == c.value) choice->SetSelection(static_cast<int>(values.size()) - 1);
        }
        // values is captured by copy because the local vector is gone once this case ends. The
        // range test drops the -1 that stands for no selection.
        choice->Bind(wxEVT_CHOICE, [apply, id, choice, values](wxCommandEvent&) {
          const int i = choice->GetSelection();
          if (i >= 0 && static_cast<size_t>(i) < values.size()) apply(id, values[static_cast<size_t>(i)]);
        });
        field = choice;
        break;
      }
      case video_control::kind::button: {
        auto* button = new wxButton(&dialog, wxID_ANY, wxString::FromUTF8(c.name));
        // A button has no state to send; the 1 only triggers the action.
        button->Bind(wxEVT_BUTTON, [apply, id](wxCommandEvent&) { apply(id, 1); });
        field = button;
        break;
      }
    }
    // Read-only controls still get a row with their value, but cannot be changed.
    field->Enable(!c.read_only);
    grid->Add(new wxStaticText(&dialog, wxID_ANY, wxString::FromUTF8(c.name)), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(field, 1, wxEXPAND);
  }
  top->Add(grid, 1, wxEXPAND | wxLEFT | wxRIGHT, 10);
  top->Add(status, 0, wxALL, 10);
  top->Add(new wxButton(&dialog, wxID_OK), 0, wxALIGN_CENTER | wxBOTTOM, 10);
  dialog.SetSizerAndFit(top);
  dialog.CentreOnParent();
  dialog.ShowModal();
  // True means the dialog was shown, however it was closed; changes have already reached the
  // device, so there is nothing to confirm or undo.
  return true;
}
