#pragma once
// The sequence item tests' world: the playlist fixture with the program's own Clip Fade, recording
// items standing in for other kinds (DMX items here, so the trace says which rows played), a
// stepped frame clock, a timer clock the test sets, and the time zone and locale fixed (Central
// European time with its daylight saving rules, C.UTF-8).

#include "core/ktv_frame_clock.h"
#include "io/ktv_timewarp.h"
#include "playlist_test_support.h"
#include "support/ktv_local_time.h"

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <string>

namespace ktv::test {

inline constexpr int32_t kRecorder = PLAYLISTITEM_SEND_DMX;

class sequence_test : public playlist_test {
 protected:
  static void SetUpTestSuite() {
    const char* tz = std::getenv("TZ");
    saved_tz_ = tz ? tz : "";
    had_tz_ = tz != nullptr;
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
    if (!std::setlocale(LC_ALL, "C.UTF-8")) std::setlocale(LC_ALL, "C");
  }
  static void TearDownTestSuite() {
    if (had_tz_) {
      setenv("TZ", saved_tz_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
    std::setlocale(LC_ALL, "C");
  }
  void SetUp() override {
    playlist_test::SetUp();
    config()->set_bool("/stability/", "open_error_message_boxes", false);
    playlistitem_register_class(PLAYLISTITEM_FADE, {});  // the program's own Clip Fade
    playlistitem_register_class(kRecorder, [](ktv_playlistcontainer* g, t_cue_position p) -> ktv_playlistitem* {
      return new recording_item(g, p, kRecorder);
    });
    frame_ms_ = 10000;
    frame_clock_set(static_cast<double>(frame_ms_));
    now_ms_ = local_ms(2026, 6, 15, 12, 0, 0);
    speed_ = 1.0;
    timewarp_set_source({[this] { return now_ms_; }, [this] { return speed_; }});
  }
  void TearDown() override {
    timewarp_set_source({});
    playlistitem_register_class(kRecorder, {});
    frame_clock_set(0);
    playlist_test::TearDown();
  }

  // One frame at the given frame clock: every widget's update (conditions, animations, the
  // playlist's deferred requests).
  void frame_at(int64_t ms) {
    frame_ms_ = ms;
    frame_clock_set(static_cast<double>(ms));
    g_frame_counter.fetch_add(1);
    g_widgetregistry->update_widgets();
  }
  // Frames every step ms up to and including the given clock.
  void run_until(int64_t ms, int64_t step = 10) {
    while (frame_ms_ + step <= ms) frame_at(frame_ms_ + step);
    if (frame_ms_ < ms) frame_at(ms);
  }
  // A recorder in every row of the column, so that the trace names the rows played.
  static void fill_recorders(ktv_playlistcontainer& grid, int column) {
    for (int r = 0; r < grid.get_row_count(); ++r) grid.create_item({column, r}, kRecorder);
  }
  template <class T>
  static T* make(ktv_playlistcontainer& grid, int32_t type, int column, int row) {
    return dynamic_cast<T*>(grid.create_item({column, row}, type).raw());
  }
  // Plays the row as the transport does.
  static void play_row(ktv_playlistcontainer& grid, int row) {
    grid.set_current_cue(row, false);
    grid.play_func(false);
  }
  // A local date and time of the fixed zone as milliseconds since 1970.
  static int64_t local_ms(int y, int mo, int d, int h, int mi, int s, int isdst = -1) {
    return local_time_ms(y, mo, d, h, mi, s, isdst);
  }

  int64_t frame_ms_ = 0;
  int64_t now_ms_ = 0;
  double speed_ = 1.0;

 private:
  static inline std::string saved_tz_;
  static inline bool had_tz_ = false;
};

}  // namespace ktv::test
