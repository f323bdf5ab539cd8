#pragma once
// The end-to-end runs on preload place 1 with the test build of the program (ktv_clips_driver
// with --preload-report or --lavfi-capture): a show of one empty place, the driver's reports of the
// place, and the place's window opened by a double click.

#include "support/ktv_driver_report.h"
#include "support/ktv_frame_watch.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_test_env.h"

#include <string>
#include <vector>

namespace ktv::test {

// The driver's last report of place 1 begins with line ("driver preload <open> <media>").
inline bool preload_reports(const program_runner& ktv, const std::string& line) {
  const std::string& text = ktv.stderr_text();
  const size_t at = text.rfind("driver preload ");
  return at != std::string::npos && text.compare(at, line.size(), line) == 0;
}

// home/show.xml: a show whose preload bank has one empty place.
inline std::string write_empty_preload_show(const std::string& home) {
  const std::string preloads = home + "/empty.ktvpreload";
  write_file(preloads, "<lumeranta_preload_file version=\"5006\"><tabs><first_tab/></tabs></lumeranta_preload_file>");
  const std::string show = home + "/show.xml";
  write_file(show, "<ktv_showfile><showfilemembers preloadfile=\"" + preloads + "\"/></ktv_showfile>");
  return show;
}

// Double-clicks place 1 on the Preload tab and waits for its window and the driver's point of key
// on its Media tab ("live_combo", "richtext_combo"); false when they do not come.
inline bool open_place_and_find(program_runner& ktv, frame_steps& steps, const std::string& key,
                                std::vector<double>& point) {
  using namespace std::chrono_literals;
  if (!wait_until([&] { return preload_reports(ktv, "driver preload 0 -"); }, 20s)) return false;
  steps.double_click_at(60, 110);
  return wait_until(
      [&] {
        return preload_reports(ktv, "driver preload 1 -") &&
               (point = last_driver_report(ktv.stderr_text(), key)).size() == 2;
      },
      20s);
}

}  // namespace ktv::test
