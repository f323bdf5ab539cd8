// ktv_bench_autostep_timing: how late an Auto Step loop plays against its delay, measured on a
// frame loop paced by the real clock at 60 frames per second, against the frame period measured in
// the same run. Two Auto Step items (row 0 forward by 1, row 1 back by 1, each 55 ms) play each
// other for 100 cycles; every interval between two plays is the delay plus the lateness. The jump
// fires on the first frame past the delay and plays at the playlist's next update, so the lateness
// should stay within about two frame periods. Prints the mean, least and worst lateness and their ratio to
// the mean frame period.

#include "bench_sandbox.h"
#include "core/ktv_configuration.h"
#include "core/ktv_frame_clock.h"
#include "playlist/items/ktv_playlistitem_advance.h"
#include "playlist/ktv_playlist.h"
#include "widgets/ktv_widgetregistry.h"

#include <wx/init.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

constexpr int kDelayMs = 55;  // not a whole number of frame periods
constexpr int kCycles = 100;
constexpr double kFramePeriodMs = 1000.0 / 60.0;

}  // namespace

int main() {
  bench_sandbox();
  wxInitializer wx;
  ktv_singleton_ref<ktv_configuration> config;
  config->set_int("/windows/misc/playlistgrid", "cols", 1);
  config->set_int("/windows/misc/playlistgrid", "cues", 2);
  g_widgetregistry = new ktv_widgetregistry;
  {
    ktv_playlist playlist;
    ktv_playlistcontainer& grid = *playlist.active_grid();
    ktv_playlistitem_advance* steps[2];
    for (int row = 0; row < 2; ++row) {
      steps[row] = dynamic_cast<ktv_playlistitem_advance*>(grid.create_item({0, row}, PLAYLISTITEM_ADVANCE).raw());
      steps[row]->delay_ms = kDelayMs;
      steps[row]->jump_direction = row == 0 ? "Go forward" : "Go back";
    }
    const auto begin = std::chrono::steady_clock::now();
    const auto clock_ms = [&] {
      return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count() + 1000.0;
    };
    frame_clock_set(clock_ms());
    grid.set_current_cue(0, false);
    grid.play_func(false);

    std::vector<double> frame_times, play_times{static_cast<double>(steps[0]->start_time)};
    int64_t last_start[2] = {steps[0]->start_time, steps[1]->start_time};
    auto next = std::chrono::steady_clock::now();
    while (static_cast<int>(play_times.size()) <= 2 * kCycles) {
      next += std::chrono::microseconds(static_cast<int64_t>(kFramePeriodMs * 1000));
      std::this_thread::sleep_until(next);
      const double now = clock_ms();
      frame_times.push_back(now);
      frame_clock_set(now);
      g_frame_counter.fetch_add(1);
      g_widgetregistry->update_widgets();
      for (int row = 0; row < 2; ++row) {
        if (steps[row]->start_time != last_start[row] && steps[row]->start_time > 0) {
          play_times.push_back(static_cast<double>(steps[row]->start_time));
        }
        last_start[row] = steps[row]->start_time;
      }
    }
    double period_sum = 0;
    for (size_t i = 1; i < frame_times.size(); ++i) period_sum += frame_times[i] - frame_times[i - 1];
    const double period = period_sum / static_cast<double>(frame_times.size() - 1);
    double late_sum = 0, late_max = 0, late_min = 1e9;
    for (size_t i = 1; i < play_times.size(); ++i) {
      const double late = play_times[i] - play_times[i - 1] - kDelayMs;
      late_sum += late;
      late_max = std::max(late_max, late);
      late_min = std::min(late_min, late);
    }
    const double late_mean = late_sum / static_cast<double>(play_times.size() - 1);
    std::printf("Auto Step %d ms, %zu steps over %zu frames\n", kDelayMs, play_times.size() - 1, frame_times.size());
    std::printf("frame period (measured)   %8.3f ms\n", period);
    std::printf("lateness mean             %8.3f ms  = %.2f frame periods\n", late_mean, late_mean / period);
    std::printf("lateness least            %8.3f ms  = %.2f frame periods\n", late_min, late_min / period);
    std::printf("lateness worst            %8.3f ms  = %.2f frame periods\n", late_max, late_max / period);
  }
  g_widgetregistry->delete_pending();
  delete g_widgetregistry;
  g_widgetregistry = nullptr;
  return 0;
}
