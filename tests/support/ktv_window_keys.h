#pragma once
// What end-to-end tests type into the real program's windows on their own display: keys (xdotool
// key names, as one sequence), text, and waiting for a window by its whole title to show (then
// focused) or to go.

#include "support/ktv_program_runner.h"

#include <chrono>
#include <string>

namespace ktv::test {

inline void keys(const std::string& keys) { run_xdotool("key --clearmodifiers --delay 120 " + keys); }
inline void type(const std::string& text) { run_xdotool("type --delay 60 '" + text + "'"); }

// The window with the title (anchored), focused for the keys that follow; 0 when it never shows.
inline unsigned long focus(const program_runner& ktv, const std::string& title) {
  const unsigned long id = ktv.wait_for_window("^" + title + "$");
  if (id) run_xdotool("windowfocus --sync " + std::to_string(id));
  return id;
}

inline bool gone(const program_runner& ktv, const std::string& title) {
  return wait_until([&] { return ktv.window_id("^" + title + "$") == 0; }, std::chrono::seconds(20));
}

}  // namespace ktv::test
