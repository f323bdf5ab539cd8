// The per-frame sequence of the main canvas: phase order, the frame clock, the re-entrancy guard.

#include "app/ktv_app.h"
#include "app/ktv_glcanvas.h"
#include "core/ktv_globals.h"
#include "app/ktv_timer.h"
#include "core/ktv_configuration.h"
#include "core/ktv_frame_clock.h"
#include "media/ktv_globalmediacache.h"
#include "protocols/ktv_citp_mediaserver.h"
#include "support/ktv_main_canvas_fixture.h"
#include "support/ktv_test_env.h"

#include <wx/frame.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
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
      "frame clock",    "gui frame",  "2d view",        "show step", "pacing", "output window", "main window layout",
      "editor overlay", "gui render", "editor overlay", "swap",      "osc",    "media",         "io",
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
