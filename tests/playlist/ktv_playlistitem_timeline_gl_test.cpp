// The sequence items against the real output render: a timeline on the address of a track's fader
// brightens the output frame by frame and a Timeline Stop ends it on its end value; a Reset Counter
// restarts the render's running time also at frame clock times past 32 bits.

#include "output/output_render_fixture.h"

#include "core/ktv_frame_clock.h"
#include "output/ktv_output_panel.h"
#include "playlist/items/ktv_playlistitem_timeline.h"
#include "playlist/items/ktv_playlistitem_timelinestop.h"
#include "playlist/ktv_playlistcontainer.h"

#include <cstdint>
#include <vector>

namespace {

using namespace output_render_test;

// A track whose mix weight is its own fader (the widget the address "/ktv/track/1" names).
struct fader_track : fake_track {
  float get_fader_value() const override { return ktv_track::get_fader_value(); }
};

class sequence_output : public output_render {
 protected:
  void SetUp() override {
    output_render::SetUp();
    if (HasFatalFailure()) return;
    tracks_->tracks.push_back(std::make_unique<fader_track>());
    tracks_->tracks.back()->set_colour({200, 200, 200, 255});
    tracks_->tracks.back()->setValue(0);
    // Only this program's items: the grid's other kinds stay empty.
    ktv_singleton_ref<ktv_configuration> config;
    config->set_int("/windows/misc/playlistgrid", "cols", 2);
    config->set_int("/windows/misc/playlistgrid", "cues", 6);
  }
  void TearDown() override {
    frame_clock_set(0);
    output_render::TearDown();
  }
  // The output's grey level after one frame at the clock time.
  int grey_at(int64_t ms, ktv_playlistitem_timeline& timeline) {
    frame_clock_set(static_cast<double>(ms));
    timeline.update();
    return at(frame(), 0.5, 0.5).g;
  }
};

TEST_F(sequence_output, a_timeline_on_a_track_fader_brightens_the_output_until_a_timeline_stop) {
  const int64_t start = (int64_t{1} << 32) + 500;  // past 32 bits of frame clock
  ktv_playlistcontainer grid;
  auto* timeline = dynamic_cast<ktv_playlistitem_timeline*>(grid.create_item({0, 0}, PLAYLISTITEM_TIMELINE).raw());
  ASSERT_NE(timeline, nullptr);
  timeline->timeline_duration = 4000;
  timeline->timeline_receivers = {ktv_playlistitem_timeline::make_receiver("/ktv/track/1")};
  ASSERT_TRUE(timeline->resolve_receiver(0)) << "the address names the track";
  timeline->timeline_receivers[0].curve->set_curve({{0, 0}, {1, 1}}, SPLINE_LOOP_KEEP);
  timeline->timeline_receivers[0].curve->set_curvetype(SPLINE_LINEAR);
  timeline->timeline_loop = true;
  grid.create_item({0, 2}, PLAYLISTITEM_TIMELINE_STOP);

  EXPECT_LE(at(frame(), 0.5, 0.5).g, 1) << "fader at 0: black";
  frame_clock_set(static_cast<double>(start));
  grid.set_current_cue(0, false);
  grid.play_func(false);
  ASSERT_TRUE(timeline->is_running());
  std::vector<int> greys;
  for (int i = 1; i <= 3; ++i) greys.push_back(grey_at(start + i * 1000, *timeline));
  for (size_t i = 0; i < greys.size(); ++i) {
    EXPECT_NEAR(greys[i], 200 * static_cast<int>(i + 1) / 4, 3) << "second " << i + 1;
    if (i > 0) EXPECT_GT(greys[i], greys[i - 1]);
  }
  // The stop two rows below ends the looping run on its end value.
  grid.set_current_cue(2, false);
  grid.play_func(false);
  EXPECT_NEAR(grey_at(start + 3040, *timeline), 200, 2);
  EXPECT_FALSE(timeline->is_running());
  EXPECT_NEAR(grey_at(start + 9000, *timeline), 200, 2) << "no loop after the stop";
}

TEST_F(sequence_output, reset_counter_restarts_the_running_time_past_32_bit_clock_times) {
  g_render = &render();
  frame();
  ktv_playlistcontainer grid;
  grid.create_item({1, 1}, PLAYLISTITEM_RESET_COUNTER);
  const int64_t at_reset = (int64_t{1} << 32) + 12345;
  frame_clock_set(static_cast<double>(at_reset));
  EXPECT_GT(render().panel().running_time_ms(), int64_t{1} << 32);
  grid.set_current_cue(1, false);
  grid.play_func(false);
  EXPECT_EQ(render().panel().running_time_ms(), 0);
  frame_clock_set(static_cast<double>(at_reset + 61000));
  EXPECT_EQ(render().panel().running_time_ms(), 61000);
  EXPECT_EQ(format_running_time(render().panel().running_time_ms()), "00:01:01");
  g_render = nullptr;
}

}  // namespace
