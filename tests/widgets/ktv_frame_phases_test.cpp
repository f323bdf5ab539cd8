// The frame's phase times: each phase's milliseconds from its name to the next, per drawn frame.

#include "widgets/ktv_frame_phases.h"
#include "widgets/ktv_linksunten.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;
using t_clock = ktv_frame_phases::t_clock;

// One frame: "a" takes a_ms, "b" b_ms, then "a" again for a2_ms.
void frame(ktv_frame_phases& p, t_clock::time_point& now, int a_ms, int b_ms, int a2_ms) {
  p.begin("a", now);
  now += std::chrono::milliseconds(a_ms);
  p.begin("b", now);
  now += std::chrono::milliseconds(b_ms);
  p.begin("a", now);
  now += std::chrono::milliseconds(a2_ms);
  p.end_frame(now);
}

TEST(frame_phases, each_phase_counts_its_time_per_drawn_frame_and_a_frame_not_drawn_counts_nowhere) {
  ktv_frame_phases p;
  t_clock::time_point now{};
  frame(p, now, 2, 10, 1);
  frame(p, now, 4, 20, 1);
  // A frame that ends before it is drawn.
  p.begin("a", now);
  now += 1000ms;
  p.begin("c", now);
  now += 1000ms;
  p.abandon_frame();
  EXPECT_EQ(p.frames(), 2);
  const auto phases = p.phases();
  ASSERT_EQ(phases.size(), 3u);
  EXPECT_EQ(phases[0].name, "a");
  EXPECT_DOUBLE_EQ(phases[0].mean_ms, 4.0) << "(3 + 5) / 2: a phase named twice counts both times";
  EXPECT_EQ(phases[1].name, "b");
  EXPECT_DOUBLE_EQ(phases[1].mean_ms, 15.0);
  EXPECT_DOUBLE_EQ(phases[2].mean_ms, 0.0) << "the phase of the frame not drawn";

  // The recent means follow the new frames; the means since a clear count only those.
  p.clear();
  for (int i = 0; i < 300; ++i) frame(p, now, 1, 2, 0);
  EXPECT_EQ(p.phases()[1].mean_ms, 2.0);
  EXPECT_NEAR(p.phases()[1].recent_ms, 2.0, 0.01) << "the frames before count less and less";
  EXPECT_EQ(p.phases()[2].mean_ms, 0.0) << "the frame not drawn left nothing to the next";
  // A frame end without any phase is no frame.
  p.end_frame(now);
  EXPECT_EQ(p.frames(), 300);
}

TEST(frame_phases, the_status_strip_lists_the_program_phases_where_the_frame_rate_is_asked_for) {
  EXPECT_TRUE(ktv_linksunten::frame_rate_asked(10, 10));
  EXPECT_FALSE(ktv_linksunten::frame_rate_asked(60, 10));
  t_clock::time_point now = t_clock::now();
  frame_phases().begin("status strip test", now);
  frame_phases().end_frame(now + 7ms);
  const std::string text = ktv_linksunten::frame_phases_text();
  EXPECT_EQ(text.rfind("Milliseconds per frame:", 0), 0u) << text;
  EXPECT_NE(text.find("status strip test"), std::string::npos) << text;
}

}  // namespace
