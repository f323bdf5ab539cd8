// The status line's texts and the IO receivers that hand on the last value after their delay.

#include "widgets/ktv_ioreceiver_widget.h"
#include "widgets/ktv_linksunten.h"

#include "core/ktv_background_work.h"
#include "core/ktv_frame_clock.h"
#include "widget_test_support.h"

namespace {

using ktv::test::counting_widget;

TEST(status_panel, the_line_shows_hover_texts_the_frame_rate_in_the_corner_and_the_focus_warning) {
  struct step {
    const char* hover;  // set_status_text before the draw, or null
    int x, y;
    bool focus;
    float rate;
    const char* master;
    const char* shown;
  };
  const step steps[] = {
      {"Play", 200, 200, true, 30, "", "[ Play ]"},
      {nullptr, 10, 10, true, 29.97f, "", ".ktv 29.97fps"},
      {nullptr, 49, 29, true, 60, "studio", ".ktv 60.00fps - remote synced by studio"},
      {nullptr, 50, 10, true, 25, "", ".ktv 60.00fps - remote synced by studio"},  // stays until the next text
      {"Stop", 10, 30, true, 25, "", "[ Stop ]"},
      {nullptr, 10, 10, false, 25, "", "KEYBOARD FOCUS LOST"},
      {"Loop", 300, 300, false, 25, "", "KEYBOARD FOCUS LOST"},
  };
  ktv_linksunten panel;
  for (const step& s : steps) {
    if (s.hover) panel.set_status_text(s.hover);
    panel.refresh_status_text(s.x, s.y, s.focus, s.rate, s.master);
    EXPECT_EQ(panel.status_text, s.shown) << "pointer " << s.x << "," << s.y;
  }
}

// Work running off the GUI thread (a PDF's page cache, a large model) shows its progress over the
// hover texts while it runs, the oldest first, and leaves an empty line when it ends.
TEST(status_panel, work_running_off_the_gui_thread_shows_its_progress_until_it_ends) {
  ktv_linksunten panel;
  panel.set_status_text("Play");
  {
    ktv_background_work pages("Caching the pages of show.pdf");
    pages.set_progress(0.345f);
    panel.set_status_text("Play");
    panel.refresh_status_text(200, 200, true, 30, "");
    EXPECT_EQ(panel.status_text, "[ Caching the pages of show.pdf: 34% ]");
    {
      ktv_background_work model("Reading the model dome.obj");
      panel.refresh_status_text(200, 200, true, 30, "");
      EXPECT_EQ(panel.status_text, "[ Caching the pages of show.pdf: 34% (+1 more) ]");
    }
    panel.refresh_status_text(10, 10, true, 30, "");
    EXPECT_EQ(panel.status_text, ".ktv 30.00fps") << "the frame rate asked for in the corner";
  }
  panel.refresh_status_text(200, 200, true, 30, "");
  EXPECT_EQ(panel.status_text, ".ktv 30.00fps") << "the corner's text stays";
  {
    ktv_background_work pages("Caching the pages of show.pdf");
    panel.refresh_status_text(200, 200, true, 30, "");
    EXPECT_EQ(panel.status_text, "[ Caching the pages of show.pdf: 0% ]");
  }
  panel.refresh_status_text(200, 200, true, 30, "");
  EXPECT_EQ(panel.status_text, "") << "the progress goes with its work";
  panel.set_status_text("Play");
  panel.refresh_status_text(200, 200, true, 30, "");
  EXPECT_EQ(panel.status_text, "[ Play ]");
  EXPECT_EQ(background_work_text(), "");
}

TEST(status_panel, a_notice_stays_over_the_hover_texts_for_its_time) {
  ktv_linksunten panel;
  frame_clock_set(5000);
  panel.hold_notice("ME021: notes.txt is no media KTV can show or play");
  for (const double clock : {5000.0, 9000.0, 12999.0}) {
    frame_clock_set(clock);
    panel.set_status_text("Play");
    panel.refresh_status_text(10, 10, true, 30, "");
    EXPECT_EQ(panel.shown_text(), "ME021: notes.txt is no media KTV can show or play") << clock;
  }
  frame_clock_set(13000);
  panel.set_status_text("Play");
  EXPECT_EQ(panel.shown_text(), "[ Play ]");
  frame_clock_set(0);
}

class io_receiver : public ktv::test::widget_test {
 protected:
  void TearDown() override {
    frame_clock_set(0);
    widget_test::TearDown();
  }
};

TEST_F(io_receiver, a_burst_is_handed_on_once_with_its_last_value_after_the_delay) {
  // Each row: the frame clock, the values arriving in that frame, and what the parent has got after
  // the frame's update.
  struct frame {
    double clock;
    std::vector<float> arriving;
    std::vector<float> parent_has;
    float widget_value;
  };
  // A start beyond 2^31 ms (about 25 days of running) keeps the delay.
  for (double start : {0.0, 3.0e9}) {
    const std::vector<frame> frames = {
        {start + 0, {0.2f, 0.7f}, {}, 0},      {start + 10, {}, {}, 0},  // exactly the delay: not yet
        {start + 11, {}, {0.7f}, 0.7f},        {start + 20, {0.3f}, {0.7f}, 0.7f},
        {start + 25, {0.4f}, {0.7f}, 0.7f},  // restarts the delay
        {start + 33, {}, {0.7f}, 0.7f},        {start + 36, {}, {0.7f, 0.4f}, 0.4f},
        {start + 100, {}, {0.7f, 0.4f}, 0.4f},
    };
    counting_widget parent;
    ktv_ioreceiver_widget receiver(10);
    receiver.set_parent(&parent, 7);
    EXPECT_TRUE(g_widgetregistry->is_update_widget(&receiver));
    for (const frame& f : frames) {
      frame_clock_set(f.clock);
      for (float v : f.arriving) receiver.set_value_from_io({v, v * 10, IO_VALUE_SET, IO_SOURCE_OSC});
      receiver.update();
      std::vector<float> got;
      for (const t_widget_event& e : parent.events) {
        EXPECT_EQ(e.index, 7);
        EXPECT_EQ(e.kind, t_widget_event_kind::VALUE_CHANGED);
        got.push_back(e.value);
      }
      EXPECT_EQ(got, f.parent_has) << "clock " << f.clock;
      EXPECT_FLOAT_EQ(receiver.getValue(), f.widget_value) << "clock " << f.clock;
    }
  }
}

TEST_F(io_receiver, the_indexed_one_hands_on_the_raw_index_and_reports_the_unset_marker) {
  counting_widget parent;
  ktv_ioreceiver_widget_indexed receiver(100);
  receiver.set_parent(&parent, 2);
  frame_clock_set(1000);
  receiver.set_value_from_io({0.5f, 5.0f, IO_VALUE_SET, IO_SOURCE_OSC});
  receiver.update();
  EXPECT_TRUE(parent.events.empty());
  frame_clock_set(1101);
  receiver.update();
  ASSERT_EQ(parent.events.size(), 1u);
  EXPECT_FLOAT_EQ(parent.events[0].value, 5.0f) << "the index, not clamped";
  EXPECT_FLOAT_EQ(receiver.value, 1.0f) << "the widget's own value is clamped";
  EXPECT_FLOAT_EQ(receiver.getValue(), KTV_MARKER_ACTIVE);
  EXPECT_FLOAT_EQ(receiver.last_io_value.raw_value, 5.0f);

  // Without a parent the value is still applied.
  ktv_ioreceiver_widget orphan(10);
  orphan.setValue(0.25f);
  frame_clock_set(1200);
  orphan.update();
  EXPECT_FLOAT_EQ(orphan.getValue(), 0.25f);
}

}  // namespace
