#pragma once
// The dialogs the controls ask the operator with: the text entry of an editable label, the yes/no
// question of the program's message box and the "Number Settings" dialog of a number field. The
// file selector goes through the core's dialog provider. The default shows the toolkit's dialogs;
// tests install answers of their own.
//
// GUI thread.

#include <optional>
#include <string>
#include <utility>

#include "dialogs/ktv_number_settings.h"

// Two real numbers entered together ("Enter new value pair").
struct t_value_pair_request {
  std::string title;
  std::string first_label, second_label;
  std::string first_value, second_value;
};

class ktv_control_dialogs {
 public:
  virtual ~ktv_control_dialogs() = default;
  // The entered text, or nothing when cancelled.
  virtual std::optional<std::string> enter_text(const std::string& message, const std::string& caption,
                                                const std::string& value) = 0;
  // The program's message box with Yes and No, Yes the default (and the answer while message boxes
  // are off). True for Yes.
  virtual bool ask_yes_no(const std::string& message, const std::string& caption) = 0;
  virtual t_number_settings_answer number_settings(const t_number_settings_request& request) = 0;
  // The two entered texts, or nothing when cancelled.
  virtual std::optional<std::pair<std::string, std::string>> enter_value_pair(const t_value_pair_request& request) {
    return std::nullopt;
  }
};

// Installs the dialogs (not owned) or, with null, goes back to the toolkit's.
void set_control_dialogs(ktv_control_dialogs* dialogs);
ktv_control_dialogs& control_dialogs();
