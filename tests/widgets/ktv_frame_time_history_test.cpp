// The frame time history and the frame rate it measures.

#include "widgets/ktv_frame_time_history.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

TEST(frame_time_history, keeps_two_seconds_of_frames_and_measures_their_rate) {
  ktv_frame_time_history h;
  const int rate = 30;
  for (int i = 0; i < 100; ++i) h.append(5000 + i * 1000.0 / rate, 2 * rate);
  EXPECT_EQ(h.size(), 60u);
  EXPECT_NEAR(h.rate(), 30, 1e-3);

  // A higher frame rate lets it grow; a lower one shrinks it at once.
  for (int i = 100; i < 300; ++i) h.append(5000 + i * 1000.0 / 60, 120);
  EXPECT_EQ(h.size(), 120u);
  EXPECT_NEAR(h.rate(), 60, 1e-2);
  h.append(20000, 60);
  EXPECT_EQ(h.size(), 60u);

  h.clear();
  EXPECT_EQ(h.rate(), 0);
  h.append(100, 60);
  EXPECT_EQ(h.rate(), 0) << "one frame has no rate";
  h.append(100, 60);
  h.append(100, 60);
  EXPECT_EQ(h.rate(), 0) << "frames all at one time have none either";
}

TEST(frame_time_history, the_timer_thread_may_clear_it_while_frames_are_recorded) {
  ktv_frame_time_history h;
  std::atomic<bool> done{false};
  std::thread timer([&] {
    while (!done) h.clear();
  });
  for (int i = 0; i < 20000; ++i) {
    h.append(i, 60);
    EXPECT_LE(h.size(), 60u);
    (void)h.rate();
  }
  done = true;
  timer.join();
}

}  // namespace
