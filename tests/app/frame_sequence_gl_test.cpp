// The per-frame sequence of the main canvas: phase order, the frame clock, the re-entrancy guard.

#include "widgets/ktv_widget_input.h"  // GLEW before any other GL header

#include "app/ktv_app.h"
#include "app/ktv_glcanvas.h"
#include "core/ktv_globals.h"
#include "app/ktv_timer.h"
#include "core/ktv_configuration.h"
#include "core/ktv_frame_clock.h"
#include "core/ktv_system.h"
#include "media/ktv_globalmediacache.h"
#include "protocols/ktv_citp_mediaserver.h"
#include "support/ktv_main_canvas_fixture.h"
#include "support/ktv_test_env.h"
#include "imgui/ktv_imgui_backend.h"
#include "widgets/ktv_frame_time_history.h"

#include <imgui.h>

#include <wx/frame.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

class frame_sequence : public ktv::test::main_canvas_test {
 protected:
  void SetUp() override {
    main_canvas_test::SetUp();
    open_canvas("sequence");
    g_canvas_width = 320;
    g_canvas_height = 200;
    g_live_update_hold_ms = 0;
  }
  void TearDown() override { close_canvas(); }
  void draw(const std::string& text = "") {
    wxCommandEvent event(g_frame_event_type);
    event.SetString(text);
    canvas_->PrePaint(event);
  }
};

TEST_F(frame_sequence, phases_run_in_order) {
  std::vector<std::string> phases;
  canvas_->set_phase_observer([&](const char* p) { phases.emplace_back(p); });
  frame_phases().clear();
  draw();
  // The show's picture is made and presented before the operator's window is laid out.
  const std::vector<std::string> expected = {
      "frame clock",    "2d view",    "show step",      "pacing", "output window", "gui frame", "main window layout",
      "editor overlay", "gui render", "editor overlay", "swap",   "osc",           "media",     "io",
      "pending show"};
  EXPECT_EQ(phases, expected);
  // Their times: the frame counts once, with every phase.
  EXPECT_EQ(frame_phases().frames(), 1);
  std::vector<std::string> timed;
  for (const auto& phase : frame_phases().phases()) timed.push_back(phase.name);
  for (const std::string& name : expected) {
    EXPECT_NE(std::find(timed.begin(), timed.end(), name), timed.end()) << name;
  }
}

// Frames at 25 per second on a clock of the test's: the show step takes nine tenths of every period,
// the GUI step 5 ms, and each frame starts at its slot (or at once when the one before ran past it).
class frame_sequence_slow_show : public frame_sequence {
 protected:
  static constexpr double kPeriodMs = 1000.0 / 25;
  struct t_turn {
    double output_ms = -1;  // when the output window was presented; -1: not in this frame
    double gui_ms = -1;     // when the operator's window's GUI frame began; -1: skipped
    bool clicked = false;   // the GUI saw a left click in its frame
    int imgui_frames = 0;   // the GUI's frame count after the frame
    size_t picks = 0;       // the widgets' pick list after the frame
  };
  void SetUp() override {
    frame_sequence::SetUp();
    engine_framerate_follow(25);
    canvas_->set_gui_turn_clock({[this] { return now_; }, [this] { return stamp_; }});
    canvas_->set_phase_observer([this](const char* p) {
      const std::string name = p;
      if (name == "pacing") now_ += 0.9 * kPeriodMs;  // the show step's time
      if (name == "output window") turn_.output_ms = now_;
      if (name == "gui frame") turn_.gui_ms = now_;
      if (name == "main window layout") turn_.clicked = ImGui::IsMouseClicked(ImGuiMouseButton_Left);
      if (name == "swap") now_ += 5;  // the GUI step's time
      if (at_phase_) at_phase_(name);
    });
  }
  void TearDown() override {
    engine_framerate_follow(0);
    frame_sequence::TearDown();
  }
  t_turn turn(int slot) {
    stamp_ = slot * kPeriodMs;
    now_ = std::max(now_, stamp_);
    turn_ = {};
    draw();
    turn_.imgui_frames = ImGui::GetFrameCount();
    turn_.picks = widget_pick_list().size();
    return turn_;
  }
  double now_ = 0, stamp_ = 0;
  t_turn turn_;
  std::function<void(const std::string&)> at_phase_;
};

TEST_F(frame_sequence_slow_show, the_output_comes_every_frame_and_the_operators_window_every_100_ms) {
  frame_time_history_clear();
  std::vector<t_turn> turns;
  for (int slot = 0; slot < 30; ++slot) turns.push_back(turn(slot));
  EXPECT_EQ(frame_time_history().size(), 30u) << "the status strip's frame rate counts every frame";
  double last_gui_ms = -1;
  int drawn = 0;
  for (size_t i = 0; i < turns.size(); ++i) {
    const t_turn& t = turns[i];
    EXPECT_GE(t.output_ms, 0) << "frame " << i << " presented no output";
    if (t.gui_ms >= 0) {
      ++drawn;
      if (last_gui_ms >= 0) EXPECT_LE(t.gui_ms - last_gui_ms, 100) << "frame " << i;
      // No frame has time left for the GUI: it comes only when the next frame would be too late.
      if (i > 0) EXPECT_LT(turns[i - 1].gui_ms, 0) << "frames " << i - 1 << " and " << i << " both drew the GUI";
      last_gui_ms = t.gui_ms;
    } else if (i > 0) {
      // A skipped turn starts no GUI frame and keeps the pick list the GUI's input goes by.
      EXPECT_EQ(t.imgui_frames, turns[i - 1].imgui_frames) << "frame " << i;
      EXPECT_EQ(t.picks, turns[i - 1].picks) << "frame " << i;
    }
  }
  EXPECT_GE(drawn, 12) << "30 frames of 40 ms hold at least 12 of the operator's window";
}

TEST_F(frame_sequence_slow_show, a_click_during_a_skipped_turn_reaches_the_next_drawn_gui_frame) {
  ASSERT_GE(turn(0).gui_ms, 0) << "the first frame draws the operator's window";
  // The click comes while the next frame makes the show's picture.
  at_phase_ = [](const std::string& name) {
    if (name != "pacing") return;
    ImGui_ImplKTV_OnMouseButtonDown(0, false);
    ImGui_ImplKTV_OnMouseButtonUp(0);
  };
  const t_turn skipped = turn(1);
  at_phase_ = {};
  ASSERT_LT(skipped.gui_ms, 0) << "the second frame leaves the operator's window out";
  t_turn next;
  for (int slot = 2; slot < 10 && next.gui_ms < 0; ++slot) {
    next = turn(slot);
    EXPECT_FALSE(next.clicked && next.gui_ms < 0);
  }
  ASSERT_GE(next.gui_ms, 0);
  EXPECT_TRUE(next.clicked) << "the click was lost in the skipped turn";
}

TEST_F(frame_sequence, frame_clock_follows_the_timer_stamp_and_a_live_update_holds_timer_frames) {
  // Without a Capture menu the application does not record in real time, so the clock advances by
  // exactly one period per drawn frame.
  frame_clock_set(0);
  const int before = g_frame_counter;
  for (int i = 0; i < 3; ++i) draw();
  EXPECT_NEAR(g_frame_clock.millis_exact, 100.0, 1e-9);
  EXPECT_EQ(g_frame_clock.millis, 100);
  EXPECT_EQ(g_frame_counter - before, 3);

  // The media cache's live-update event reaches the canvas through its event table.
  wxCommandEvent live(ktvEVT_MEDIACACHE_NOTICE);
  canvas_->ProcessWindowEvent(live);
  EXPECT_EQ(g_frame_counter - before, 4) << "a live frame is drawn at once";
  EXPECT_NEAR(g_live_update_hold_ms, g_frame_clock.millis_exact + 1000.0 / 30, 1e-9);

  g_live_update_hold_ms = 1e9;  // a live frame far ahead of the timer frames
  const int64_t timed = frame_phases().frames();
  draw();
  EXPECT_EQ(g_frame_counter - before, 4) << "timer frames below the hold are skipped";
  EXPECT_EQ(frame_phases().frames(), timed) << "a skipped frame has no phase times";
  canvas_->OnUpdateLive(live);
  EXPECT_EQ(g_frame_counter - before, 5) << "live frames never are";
}

TEST_F(frame_sequence, gate_and_pending_count) {
  g_pending_frame_events = 2;
  g_canvas_width = 0;
  const int before = g_frame_counter;
  draw();
  EXPECT_EQ(g_frame_counter, before) << "a canvas without width draws nothing";
  EXPECT_EQ(g_pending_frame_events, 1) << "every call lowers the pending count";
  EXPECT_FALSE(g_rendering);
}

TEST_F(frame_sequence, sync_clock) {
  canvas_->set_sync_clock(1000);
  for (int i = 0; i < 3; ++i) canvas_->advance_sync_clock(10);
  EXPECT_DOUBLE_EQ(canvas_->get_sync_clock_ms(), 1030);
  EXPECT_EQ(canvas_->get_sync_hold_frames(), 250);
}

// "Clear all caches" deletes nothing while the media-server thread reads the media library, and
// everything once it is done.
TEST(clear_all_caches, waits_while_the_media_library_is_read) {
  namespace fs = std::filesystem;
  const std::string folder = ktv::test::fresh_folder("caches");
  const std::string thumbnail = folder + "/thumbs/a.png";
  ktv::test::write_file(thumbnail, "png");
  std::atomic<size_t> removed{0};
  std::thread clearer;
  {
    const auto reading = citp_hold_library();
    clearer = std::thread([&] { removed = clear_all_caches(folder); });
    // As long as the library is held, every file stays.
    bool kept = true;
    for (int i = 0; i < 20 && kept; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      kept = fs::exists(thumbnail);
    }
    EXPECT_TRUE(kept) << "a cache file went while the media library was read";
  }
  clearer.join();
  EXPECT_EQ(removed, 1u);
  EXPECT_FALSE(fs::exists(thumbnail));
}

}  // namespace
