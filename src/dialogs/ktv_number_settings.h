#pragma once
// What the "Number Settings" dialog of a number field is asked and answers.

#include <cstdint>
#include <string>

struct t_number_settings_request {
  int32_t min = 0, max = 100, value = 0;
  int32_t display_format = 0;  // 0 milliseconds, 1 standard time, 2 timecode
  bool time_value = false;     // the time text is edited instead of the number
  bool pool_allowed = false;   // the type choice and the pool text are offered
  std::string time_text;       // shown when time_value
  std::string expression;      // a pool expression to show, or empty
};

struct t_number_settings_answer {
  bool confirmed = false;
  bool pool_type = false;  // "Number from random pool" was chosen
  std::string text;        // the pool text, the time text, or the number as "%d"
  int32_t display_format = 0;
};
