#pragma once
// The sequence every settings command of the main window runs between the settings and its dialog
// (the settings password is the menu guard's, asked once before the command runs):
//
//   hold the configuration store; fill each control from its key, in the order the keys were
//   bound (a missing key is stored with its default); place the dialog at its remembered position;
//   show it modally; only on OK store the position, write back every key whose control the
//   operator changed, and run the apply step.
//
// A setting that is read only at start-up is marked "(r)" in its label; the ones of them that OK
// changed are listed (restart_settings) for the caller to say so and to offer the restart. A check
// box or radio control carries the mark in its own label; a setting labelled beside its control
// (a number field, a list) is marked with restart_needed.
//
// A control shows a stored value outside its range at the nearest bound; OK leaves such a setting
// as it was unless the operator changed the control, so opening and confirming a dialog never
// rewrites what was not touched. GUI thread.

#include <wx/string.h>

#include <functional>
#include <string>
#include <vector>

class ktv_configuration;
class ktv_wxspinctrl;
class wxCheckBox;
class wxChoice;
class wxComboBox;
class wxListBox;
class wxDialog;
class wxRadioBox;
class wxRadioButton;
class wxRichTextCtrl;
class wxSlider;
class wxSpinCtrl;
class wxTextCtrl;
class wxWindow;

class ktv_settings_driver {
 public:
  // position_name: the dialog's place is "/dialog" + name + "/" "posx", "posy"; empty: not placed.
  explicit ktv_settings_driver(std::string position_name);

  void bind(const char* section, const char* key, bool def, wxCheckBox* control);
  // True when the first button is chosen, false for the second.
  void bind(const char* section, const char* key, bool def, wxRadioButton* when_true, wxRadioButton* when_false);
  void bind(const char* section, const char* key, int def, wxSpinCtrl* control);
  void bind(const char* section, const char* key, int def, ktv_wxspinctrl* control);
  void bind(const char* section, const char* key, int def, wxSlider* control);
  // The selection, counted from 0.
  void bind(const char* section, const char* key, int def, wxRadioBox* control);
  void bind(const char* section, const char* key, const std::string& def, wxTextCtrl* control);
  void bind(const char* section, const char* key, const std::string& def, wxRichTextCtrl* control);
  // The entry whose text equals the stored one, ignoring case (none: the choice keeps its
  // selection); written as the chosen entry's text, empty when none is chosen.
  void bind(const char* section, const char* key, const std::string& def, wxChoice* control);
  // The text in the combo box's edit field (typed or picked).
  void bind(const char* section, const char* key, const std::string& def, wxComboBox* control);
  // As the choice above, but a stored entry the list lacks now (an unplugged device) is shown as a
  // kept entry, selected, and stays stored on OK unless the operator picks another.
  void bind_keeping(const char* section, const char* key, const std::string& def, wxChoice* control);
  // A list of texts: the entries of the multiple-choice list box that the stored list names
  // (exact), stored names the list lacks shown as kept entries; written as the selected entries'
  // settings in list order. A list never stored is read as empty and not stored.
  void bind_keeping(const char* section, const char* key, wxListBox* control);
  // A key read and written in its own way (fill in its place, write on OK in its place).
  void bind_step(std::function<void(ktv_configuration&)> fill, std::function<void(ktv_configuration&)> write);
  // A real number shown as whole hundredths on the slider (cut towards zero), written back as the
  // slider's position times 0.01.
  void bind_hundredths(const char* section, const char* key, double def, wxSlider* control);
  // A number shown as the stored value plus offset (a position counted from 1 for one stored from
  // 0), written back as the shown value minus offset.
  void bind_offset(const char* section, const char* key, int def, int offset, wxSpinCtrl* control);
  // A step of the filling that is no key (enabling controls to match), run in its place.
  void then(std::function<void()> step);
  // The setting bound last takes effect only after a restart; label names it as the dialog does.
  void restart_needed(std::string label);

  // After run ended with OK: the labels of the settings needing a restart that it changed, in the
  // order they were bound; empty otherwise.
  const std::vector<std::string>& restart_settings() const { return restart_settings_; }

  // Runs the sequence on the dialog; apply runs after the writes on OK. The dialog's answer.
  int run(wxDialog& dialog, const std::function<void()>& apply = {});

 private:
  struct binding {
    std::function<void(ktv_configuration&)> fill;
    // Writes only a changed control and answers whether it did; empty for steps.
    std::function<bool(ktv_configuration&)> write;
    wxWindow* labelled = nullptr;  // a control whose own label may carry "(r)"
    std::string restart_label;     // set when the setting needs a restart
  };
  template <class T, class Control>
  void bind_value(const char* section, const char* key, T def, Control* control);

  std::string position_name_;
  std::vector<binding> bindings_;
  std::vector<std::string> restart_settings_;
};

// What the marks of a settings label ("(r)", "(p)", "(m)", "(s)", "(e)") mean, one line each; empty
// when it carries none. The settings dialogs show it when the pointer rests on such a control.
std::string settings_mark_explanation(const std::string& label);

class ktv_IOdialog;
// The IO dialog's settings keys, with their defaults, in their order.
void bind_io_settings(ktv_settings_driver& driver, ktv_IOdialog& dialog);
