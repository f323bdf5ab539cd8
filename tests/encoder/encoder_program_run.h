#pragma once
// KTV_ENCODER's window driven as an operator drives it, for the end-to-end tests: the Run button
// found on a grab of the window, and files converted through the file dialog (Ctrl+O) and Run.

#include "support/ktv_program_runner.h"
#include "support/ktv_screen_grab.h"

#include <wx/image.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace ktv::test {

inline constexpr const char* kEncoderTitle = "Video Batch Encoder";

// The middle of the Run button: left of the window's middle, in the rows near the bottom where the
// column through the button differs from a column left of the buttons.
inline bool find_run_button(const main_window& window, int& x, int& y) {
  const wxImage image = window.grab();
  if (!image.IsOk()) return false;
  x = window.width / 2 - 20;
  // Left of both buttons, and clear of the status bar's first text.
  const int plain = std::max(2, window.width / 2 - 170);
  int y1 = -1, y2 = -1;
  for (int row = window.height - 1; row > window.height - 140 && row > 0; --row) {
    const int d = std::abs(image.GetRed(x, row) - image.GetRed(plain, row)) +
                  std::abs(image.GetGreen(x, row) - image.GetGreen(plain, row)) +
                  std::abs(image.GetBlue(x, row) - image.GetBlue(plain, row));
    if (d > 12) {
      if (y2 < 0) y2 = row;
      y1 = row;
    } else if (y2 >= 0 && y2 - row > 12) {
      break;
    }
  }
  if (y1 < 0) return false;
  y = (y1 + y2) / 2;
  return true;
}

// Starts the encoder (its settings written already), adds each file through Ctrl+O and the file
// dialog, presses Run and waits until each file's cache folder (in caches, the same order) holds its
// video information file; then ends the program. Empty when all went so, else what did not.
inline std::string convert_with_the_encoder(program_runner& encoder, const std::vector<std::string>& files,
                                            const std::vector<std::string>& caches) {
  using namespace std::chrono_literals;
  if (!encoder.start_with_window(kEncoderTitle, 30s)) return "the encoder's window did not show";
  main_window window;
  window.id = encoder.wait_for_window(kEncoderTitle);
  if (!window.id || !window_geometry(window.id, window.x, window.y, window.width, window.height)) {
    return "the encoder's window has no place";
  }
  for (const std::string& file : files) {
    run_xdotool("windowfocus --sync " + std::to_string(window.id));
    run_xdotool("key --delay 150 ctrl+o");
    // An open dialog has no name field: its location field is opened first (Ctrl+L), so that none of
    // the typed path goes to the file list while the field is still opening (slow frames).
    unsigned long dialog = 0;
    if (!wait_until([&] { return (dialog = encoder.window_id("Any Video File")) != 0; }, 20s)) return "no file dialog";
    run_xdotool("windowfocus --sync " + std::to_string(dialog));
    run_xdotool("key --delay 40 ctrl+l");
    if (!enter_path_in_file_dialog(encoder, "Any Video File", file)) return "the file dialog took no path";
    if (!wait_until([&] { return encoder.window_id("Any Video File") == 0; }, 20s)) return "the file dialog stays";
  }
  int x = 0, y = 0;
  if (!wait_until([&] { return find_run_button(window, x, y); }, 10s)) return "no Run button";
  run_xdotool("mousemove " + window.at(x, y) + " click 1");
  const bool done = wait_until(
      [&] {
        for (const std::string& cache : caches) {
          if (!std::filesystem::exists(cache + "ktvvideoinfo.ktvvideoinfo")) return false;
        }
        return true;
      },
      180s);
  const bool ended = encoder.terminate(20s).has_value();
  if (!done) return "the conversion did not end: " + encoder.stderr_text();
  return ended ? std::string() : "the encoder did not end";
}

}  // namespace ktv::test
