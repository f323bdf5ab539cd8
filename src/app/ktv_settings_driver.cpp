/*
 * Connects the controls of a settings dialog to stored configuration values and runs the dialog
 * modally. The bind functions, called before `run`, append a pair of closures to one list: one
 * fills the control from the configuration, the other writes it back and reports whether the
 * setting changed. `run` executes the fills in the order of registration, shows the dialog and, on
 * OK alone, executes the writes in the same order. Labels of changed settings that need a restart
 * are gathered along the way. The closures hold plain pointers to the controls, so these must
 * still exist while `run` works.
 */
#include "app/ktv_settings_driver.h"

#include "app/ktv_dialog_placement.h"
#include "core/ktv_configuration.h"
#include "dialogs/ktv_wxspinctrl.h"
#include "widgets/ktv_kept_entries.h"

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/listbox.h>
#include <wx/dialog.h>
#include <wx/radiobox.h>
#include <wx/radiobut.h>
#include <wx/richtext/richtextctrl.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <memory>

namespace {

// These `read` and `write` overloads let `bind_value` reach the matching typed getter or setter
// through its type T alone. A new value type needs an overload of both.
bool read(ktv_configuration& c, const char* s, const char* k, bool def) { return c.get_bool(s, k, def); }
int read(ktv_configuration& c, const char* s, const char* k, int def) { return c.get_int(s, k, def); }
std::string read(ktv_configuration& c, const char* s, const char* k, const std::string& def) {
  return c.get_string(s, k, def);
}
void write(ktv_configuration& c, const char* s, const char* k, bool v) { c.set_bool(s, k, v); }
void write(ktv_configuration& c, const char* s, const char* k, int v) { c.set_int(s, k, v); }
void write(ktv_configuration& c, const char* s, const char* k, const std::string& v) { c.set_string(s, k, v); }

// How each kind of control shows and gives a value.
void show(wxCheckBox* c, bool v) { c->SetValue(v); }
bool shown(wxCheckBox* c) { return c->GetValue(); }
void show(wxSpinCtrl* c, int v) { c->SetValue(v); }
int shown(wxSpinCtrl* c) { return c->GetValue(); }
void show(ktv_wxspinctrl* c, int v) { c->SetValue(v); }
int shown(ktv_wxspinctrl* c) { return c->GetValue(); }
void show(wxSlider* c, int v) { c->SetValue(v); }
int shown(wxSlider* c) { return c->GetValue(); }
// A stored index outside the box is clamped: with 3 entries a stored 7 selects entry 2. An empty
// box is skipped, because the clamp would then have an upper bound of -1.
void show(wxRadioBox* c, int v) {
  if (c->GetCount() > 0) c->SetSelection(std::clamp(v, 0, static_cast<int>(c->GetCount()) - 1));
}
int shown(wxRadioBox* c) { return c->GetSelection(); }
// `ChangeValue` sets the text without sending a text event, so filling does not set off the
// dialog's handlers for typed input.
void show(wxTextCtrl* c, const std::string& v) { c->ChangeValue(wxString::FromUTF8(v)); }
std::string shown(wxTextCtrl* c) { return c->GetValue().utf8_string(); }
void show(wxRichTextCtrl* c, const std::string& v) { c->ChangeValue(wxString::FromUTF8(v)); }
std::string shown(wxRichTextCtrl* c) { return c->GetValue().utf8_string(); }
// Selects the first entry equal to `v`, ignoring case. Without a match the selection stays as it
// was, and `bind_keeping` relies on checking for that afterwards.
void show(wxChoice* c, const std::string& v) {
  const wxString wanted = wxString::FromUTF8(v);
  for (unsigned i = 0; i < c->GetCount(); ++i) {
    if (c->GetString(i).IsSameAs(wanted, false)) {
      c->SetSelection(static_cast<int>(i));
      return;
    }
  }
}
void show(wxComboBox* c, const std::string& v) { c->ChangeValue(wxString::FromUTF8(v)); }
std::string shown(wxComboBox* c) { return c->GetValue().utf8_string(); }
// No selection reads as an empty string, so it can be compared with a later choice like any other
// value.
std::string shown(wxChoice* c) {
  return c->GetSelection() == wxNOT_FOUND ? std::string() : c->GetStringSelection().utf8_string();
}

// Controls whose label is their own (a number field's or a list's stands beside it).
wxWindow* own_label(wxCheckBox* c) { return c; }
wxWindow* own_label(wxRadioBox* c) { return c; }
// Fallback for the other control types: overload resolution prefers the two plain functions above
// when they fit. A null result means that `run` finds no label to search for "(r)".
template <class Control>
wxWindow* own_label(Control*) {
  return nullptr;
}

}  // namespace

ktv_settings_driver::ktv_settings_driver(std::string position_name) : position_name_(std::move(position_name)) {}

// `first` is shared because the two closures are separate objects and both need the value. It is
// read back from the control instead of taken from the configuration, since a control may show
// something else than what is stored: a radio box with 3 entries shows a stored 7 as 2, and
// pressing OK without touching it compares 2 with 2 and leaves the 7 in place.
template <class T, class Control>
void ktv_settings_driver::bind_value(const char* section, const char* key, T def, Control* control) {
  // What the control showed right after filling: the operator changed the setting only when the
  // control gives something else on OK.
  auto first = std::make_shared<T>();
  bindings_.push_back({[=](ktv_configuration& c) {
                         show(control, read(c, section, key, def));
                         *first = shown(control);
                       },
                       [=](ktv_configuration& c) {
                         const T now = shown(control);
                         if (now == *first) return false;
                         write(c, section, key, now);
                         return true;
                       },
                       own_label(control)});
}

void ktv_settings_driver::bind(const char* s, const char* k, bool def, wxCheckBox* c) { bind_value(s, k, def, c); }
void ktv_settings_driver::bind(const char* s, const char* k, int def, wxSpinCtrl* c) { bind_value(s, k, def, c); }
void ktv_settings_driver::bind(const char* s, const char* k, int def, ktv_wxspinctrl* c) { bind_value(s, k, def, c); }
void ktv_settings_driver::bind(const char* s, const char* k, int def, wxSlider* c) { bind_value(s, k, def, c); }
void ktv_settings_driver::bind(const char* s, const char* k, int def, wxRadioBox* c) { bind_value(s, k, def, c); }
void ktv_settings_driver::bind(const char* s, const char* k, const std::string& def, wxTextCtrl* c) {
  bind_value(s, k, def, c);
}
void ktv_settings_driver::bind(const char* s, const char* k, const std::string& def, wxRichTextCtrl* c) {
  bind_value(s, k, def, c);
}
void ktv_settings_driver::bind(const char* s, const char* k, const std::string& def, wxChoice* c) {
  bind_value(s, k, def, c);
}

void ktv_settings_driver::bind(const char* s, const char* k, const std::string& def, wxComboBox* c) {
  bind_value(s, k, def, c);
}

// Unlike the plain `wxChoice` binding, this one adds a stored value that the list lacks as an
// entry of its own and selects it. Values go through `entry_setting`, not the visible text, both
// for the comparison and for saving.
void ktv_settings_driver::bind_keeping(const char* section, const char* key, const std::string& def,
                                       wxChoice* control) {
  auto first = std::make_shared<std::string>();
  const auto setting = [control] {
    const int at = control->GetSelection();
    return at == wxNOT_FOUND ? std::string() : entry_setting(control, static_cast<unsigned>(at));
  };
  bindings_.push_back({[=](ktv_configuration& c) {
                         const std::string stored = c.get_string(section, key, def);
                         show(control, stored);
                         // `show` may have left an earlier selection standing, so the selected
                         // text is checked against the stored one, ignoring case as `show` does.
                         // An empty stored value adds no entry.
                         if (!stored.empty() &&
                             !wxString::FromUTF8(stored).IsSameAs(control->GetStringSelection(), false)) {
                           control->SetSelection(append_kept_entry(control, stored));
                         }
                         *first = setting();
                       },
                       [=](ktv_configuration& c) {
                         const std::string now = setting();
                         if (now == *first) return false;
                         c.set_string(section, key, now);
                         return true;
                       }});
}

// The list form of the same idea, for a setting that holds several names. Here names are matched
// with case, so one that differs only in case gets its own entry.
void ktv_settings_driver::bind_keeping(const char* section, const char* key, wxListBox* control) {
  auto first = std::make_shared<std::vector<std::string>>();
  // Collects the selected entries in list order, not in stored order. As `first` comes from here
  // too, a setting stored as B, A in a list showing A, B does not count as changed; once the
  // operator does change the selection, it is saved in list order.
  const auto setting = [control] {
    std::vector<std::string> chosen;
    for (unsigned i = 0; i < control->GetCount(); ++i) {
      if (control->IsSelected(static_cast<int>(i))) chosen.push_back(entry_setting(control, i));
    }
    return chosen;
  };
  bindings_.push_back({[=](ktv_configuration& c) {
                         const std::vector<std::string> stored = c.get_string_array(section, key);
                         // `run` may fill the same dialog again, and selecting entries one by one
                         // would otherwise add to the earlier selection.
                         control->DeselectAll();
                         for (const std::string& name : stored) {
                           const int at = control->FindString(wxString::FromUTF8(name), true);
                           control->SetSelection(at != wxNOT_FOUND ? at : append_kept_entry(control, name));
                         }
                         *first = setting();
                       },
                       [=](ktv_configuration& c) {
                         const std::vector<std::string> now = setting();
                         if (now == *first) return false;
                         c.set_string_array(section, key, now);
                         return true;
                       }});
}

// For settings that fit no single control. The write step runs on every OK, changed or not, and
// its result is always false, so such a step never adds a restart label, not even one given by
// `restart_needed`.
void ktv_settings_driver::bind_step(std::function<void(ktv_configuration&)> fill,
                                    std::function<void(ktv_configuration&)> write) {
  bindings_.push_back({std::move(fill), [write = std::move(write)](ktv_configuration& c) {
                         write(c);
                         return false;
                       }});
}

// One bool shown by two radio buttons. Only `when_true` is read back, so both must belong to the
// same group. Its label is also the one searched for "(r)".
void ktv_settings_driver::bind(const char* section, const char* key, bool def, wxRadioButton* when_true,
                               wxRadioButton* when_false) {
  auto first = std::make_shared<bool>();
  bindings_.push_back({[=](ktv_configuration& c) {
                         const bool v = c.get_bool(section, key, def);
                         (v ? when_true : when_false)->SetValue(true);
                         *first = when_true->GetValue();
                       },
                       [=](ktv_configuration& c) {
                         if (when_true->GetValue() == *first) return false;
                         c.set_bool(section, key, when_true->GetValue());
                         return true;
                       },
                       when_true});
}

// The slider works in whole hundredths: a stored 0.5 is shown as 50, and moving it to 75 stores
// 0.75. Changes are detected in slider units, so an untouched slider does not rewrite the stored
// double.
void ktv_settings_driver::bind_hundredths(const char* section, const char* key, double def, wxSlider* control) {
  auto first = std::make_shared<int>();
  bindings_.push_back({[=](ktv_configuration& c) {
                         control->SetValue(static_cast<int>(c.get_double(section, key, def) * 100));
                         *first = control->GetValue();
                       },
                       [=](ktv_configuration& c) {
                         if (control->GetValue() == *first) return false;
                         c.set_double(section, key, control->GetValue() * 0.01);
                         return true;
                       }});
}

// Shows a number shifted from the stored one: with offset 1 a stored 0 appears as 1, and entering
// 4 stores 3.
void ktv_settings_driver::bind_offset(const char* section, const char* key, int def, int offset, wxSpinCtrl* control) {
  auto first = std::make_shared<int>();
  bindings_.push_back({[=](ktv_configuration& c) {
                         control->SetValue(c.get_int(section, key, def) + offset);
                         *first = control->GetValue();
                       },
                       [=](ktv_configuration& c) {
                         if (control->GetValue() == *first) return false;
                         c.set_int(section, key, control->GetValue() - offset);
                         return true;
                       }});
}

// Runs `step` during filling, after the bindings registered before it and ahead of later ones, so
// it can depend on the controls already filled. The empty write function makes `run` skip it on
// OK.
void ktv_settings_driver::then(std::function<void()> step) {
  bindings_.push_back({[step = std::move(step)](ktv_configuration&) { step(); }, {}});
}

// Applies to the binding added last, so it has to follow its bind call directly. The label given
// here takes precedence over the control's own; without any binding the call does nothing.
void ktv_settings_driver::restart_needed(std::string label) {
  if (!bindings_.empty()) bindings_.back().restart_label = std::move(label);
}

// Gives one line for each mark found, in table order: a label ending in "(s)(r)" explains (r)
// first. A label without marks gives an empty text, which `explain_marks` takes as no hint.
std::string settings_mark_explanation(const std::string& label) {
  static constexpr std::pair<const char*, const char*> marks[] = {
      {"(r)", "(r): takes effect after KTV is started again"},
      {"(p)", "(p): has an impact on performance"},
      {"(m)", "(m): needs a lot of memory"},
      {"(s)", "(s): may be a security risk (opens network ports and the like)"},
      {"(e)", "(e): at its end of life, to be removed: not for new productions"},
  };
  std::string text;
  for (const auto& [mark, meaning] : marks) {
    if (label.find(mark) == std::string::npos) continue;
    if (!text.empty()) text += "\n";
    text += wxGetTranslation(meaning).utf8_string();
  }
  return text;
}

namespace {
// Every control of the dialog whose label carries a mark, and has no hint of its own, says on hover
// what its marks mean.
void explain_marks(wxWindow& window) {
  for (wxWindow* child : window.GetChildren()) {
    if (!child) continue;
    const std::string hint = settings_mark_explanation(child->GetLabel().utf8_string());
    if (!hint.empty() && child->GetToolTipText().empty()) child->SetToolTip(wxString::FromUTF8(hint));
    explain_marks(*child);
  }
}
}  // namespace

// Returns the dialog's answer. Any answer but OK leaves before the position, the settings or
// `apply` are touched. The restart list is cleared at the start, so after a cancelled run it is
// empty.
int ktv_settings_driver::run(wxDialog& dialog, const std::function<void()>& apply) {
  explain_marks(dialog);
  restart_settings_.clear();
  ktv_singleton_ref<ktv_configuration> config;
  for (const binding& b : bindings_) b.fill(*config);
  if (!position_name_.empty()) dialog.Move(get_dialog_position(position_name_));
  const int answer = dialog.ShowModal();
  if (answer != wxID_OK) return answer;
  if (!position_name_.empty()) store_dialog_position(position_name_, dialog.GetPosition());
  for (binding& b : bindings_) {
    // The write happens inside this condition; only a binding that reports a change goes on to the
    // restart label.
    if (!b.write || !b.write(*config)) continue;
    std::string label = b.restart_label;
    if (label.empty() && b.labelled) {
      const std::string own = b.labelled->GetLabel().utf8_string();
      if (own.find("(r)") != std::string::npos) label = own;
    }
    if (!label.empty()) restart_settings_.push_back(std::move(label));
  }
  // Comes after all writes, so `apply` sees the complete new configuration. It is called on OK
  // even when no setting changed.
  if (apply) apply();
  return answer;
}
