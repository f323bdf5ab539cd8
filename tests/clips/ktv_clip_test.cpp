// The clip's play model outside GL: the frame step by mode, speed, keys and elapsed clip time on a
// media of chosen frame count and frame time, the sync times the decoder reads after a wrap, and the
// cascaded audio gain of the layers, tracks and fade.

#include "clips/ktv_clip.h"
#include "compositing/compositing_test_support.h"
#include "compositing/ktv_layer.h"
#include "compositing/ktv_track.h"
#include "clip_test_support.h"
#include "controls/control_test_support.h"
#include "core/ktv_configuration.h"
#include "core/ktv_frame_clock.h"
#include "media/ktv_cached_media.h"
#include "widgets/ktv_widget_input.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

// A media of a kind with the frame count and frame time a test chooses; its frames are never asked.
class timed_media : public ktv_cached_media {
 public:
  // Zero frames or a zero frame time are passed on as they are, since several tests need a media
  // without any length.
  timed_media(t_media_type kind, uint32_t frames, float frame_ms) : kind_(kind) {
    open_media(16, 16, frames, frame_ms, false);
  }
  t_media_type get_type() const override { return kind_; }
  bool openVerifyInit(const std::string&) override { return true; }
  void loadFrameIntoTexture(unsigned int&, user_ptr, uint32_t) override {}

 private:
  t_media_type kind_;
};

class clip_test : public ktv::test::clip_control_test {
 protected:
  void SetUp() override {
    clip_control_test::SetUp();
    frame_clock_set(1000);
  }
  // One step of the clip `ms` of frame clock later.
  void step(ktv_clip& clip, double ms) {
    // The frame clock takes an absolute time, so the steps are summed here and the clip sees
    // exactly `ms` between two updates.
    now_ += ms;
    frame_clock_set(now_);
    clip.update_position();
  }

  // It has to start at the time SetUp gives the frame clock, or the first step would have the
  // wrong length.
  double now_ = 1000;
};

// One row: the media, the play settings, the frame clock steps, and what comes out.
struct step_case {
  const char* name;
  t_media_type kind;
  uint32_t frames;
  float frame_ms;
  const char* mode;
  float speed;
  // Keys, start and expected position are fractions of the media's length: 0.2 in a media of ten
  // frames is frame 2.
  float keyin, keyout;
  double start;
  std::vector<double> steps_ms;
  const char* switch_to;  // the play mode set after the first step, or null
  double position;        // expected, within tolerance
  double tolerance;
  // This is true for more than a loop's jump: a oneshot's halt, a bounce's turn and a random step
  // are expected to raise the flag as well.
  bool wrapped;
  // The speed after the last step: 0 once a clip has halted, and with the opposite sign after a
  // bounce.
  double speed_out;
};

constexpr t_media_type kVideo = MEDIA_TYPE_FFMPEG;
constexpr t_media_type kFolder = MEDIA_TYPE_PICTUREFOLDER;
// For results that sit on 0, 1 or another fixed limit. Rows that depend on a float such as 0.2f,
// which is about 3e-9 off 0.2, need the wider 1e-6.
constexpr double kExact = 1e-9;

// A step moves the position by ms x speed / (frames x frame time). In the first row 100 ms of 4000
// ms give 0.025. With keys 0.2 and 0.6, 0.55 + 40 / 400 is 0.65, and the 0.05 beyond key out is
// carried to 0.25. In the stop row the switch follows the first step and one more step still
// counts: 0.5, 0.51, 0.52, then no movement. The jitter rows have a centre and a tolerance that
// together span half of the media.
const step_case kSteps[] = {
    // 25 fps media (40 ms frames) on a 30 fps show: 0.833 media frames per show frame.
    {"loop_is_time_based",
     kVideo,
     100,
     40,
     "loop",
     1,
     0,
     1,
     0,
     {100 / 3.0, 100 / 3.0, 100 / 3.0},
     nullptr,
     0.025,
     1e-6,
     false,
     1},
    {"loop_wraps_keeping_the_remainder", kVideo, 10, 40, "loop", 1, 0, 1, 0.95, {40}, nullptr, 0.05, 1e-6, true, 1},
    {"loop_wraps_inside_the_keys", kFolder, 10, 40, "loop", 1, 0.2, 0.6, 0.55, {40}, nullptr, 0.25, 1e-6, true, 1},
    {"speed_two_covers_twice_the_media", kFolder, 100, 40, "loop", 2, 0, 1, 0, {100}, nullptr, 0.05, 1e-6, false, 2},
    {"stop_parks_the_speed_after_the_switch",
     kVideo,
     100,
     40,
     "loop",
     1,
     0,
     1,
     0.5,
     {40, 40, 40},
     "stop",
     0.52,
     1e-6,
     false,
     0},
    {"oneshot_halts_a_thousandth_frame_before_key_out",
     kVideo,
     10,
     40,
     "oneshot",
     1,
     0,
     1,
     0.9,
     {100},
     nullptr,
     1 - 0.001 / 10,
     kExact,
     true,
     0},
    {"oneshot_backwards_halts_on_key_in",
     kFolder,
     10,
     40,
     "oneshot",
     -1,
     0.2,
     1,
     0.25,
     {100},
     nullptr,
     0.2,
     1e-6,
     true,
     0},
    {"bounce_turns_at_key_out", kFolder, 10, 40, "bounce", 1, 0, 1, 0.95, {40}, nullptr, 1, kExact, true, -1},
    {"bounce_turns_at_key_in", kFolder, 10, 40, "bounce", -1, 0, 1, 0.05, {40}, nullptr, 0, kExact, true, 1},
    {"jitter_near_key_in_stays_in_the_media", kVideo, 10, 40, "jitter", 1, 0, 1, 0, {0}, nullptr, 0.25, 0.25, false, 1},
    {"jitter_near_key_out_stays_in_the_media",
     kVideo,
     10,
     40,
     "jitter",
     1,
     0,
     1,
     1,
     {0},
     nullptr,
     0.75,
     0.25,
     false,
     1},
    {"random_with_equal_keys_is_key_in",
     kFolder,
     10,
     40,
     "random",
     1,
     0.3f,
     0.3f,
     0.3,
     {40},
     nullptr,
     0.3,
     1e-6,
     true,
     1},
    {"ffmpeg_media_never_step_backwards", kVideo, 10, 40, "loop", -1, 0, 1, 0.5, {100}, nullptr, 0.5, 1e-6, false, -1},
    {"picture_folders_play_backwards_round_key_in",
     kFolder,
     10,
     40,
     "loop",
     -1,
     0,
     1,
     0.05,
     {100},
     nullptr,
     0.8,
     1e-6,
     true,
     -1},
    {"stop_end_entry_shows_the_media_start",
     kFolder,
     10,
     40,
     "stop###end",
     1,
     0,
     1,
     0.5,
     {40, 40},
     nullptr,
     0,
     kExact,
     false,
     1},
    {"zero_frame_time_keeps_a_finite_position",
     kFolder,
     10,
     0,
     "loop",
     1,
     0,
     1,
     0.5,
     {40},
     nullptr,
     0.5,
     1e-6,
     false,
     1},
    {"zero_frames_keep_a_finite_position", kFolder, 0, 40, "loop", 1, 0, 1, 0, {40}, nullptr, 0, kExact, false, 1},
};

TEST_F(clip_test, frame_step_table) {
  for (const step_case& c : kSteps) {
    // Jitter is random: its cases run many times, on one clip (a clip costs more to make than to play).
    const int repeats = std::string(c.mode) == "jitter" ? 200 : 1;
    SCOPED_TRACE(c.name);
    timed_media media(c.kind, c.frames, c.frame_ms);
    ktv_clip clip;
    // The media is attached once, outside the repeats, while the loop below sets keys, mode, speed
    // and position again because the steps may have changed them.
    clip.set_media(&media, true);
    for (int r = 0; r < repeats; ++r) {
      clip.set_keyin(c.keyin);
      clip.set_keyout(c.keyout);
      clip.set_playmode_name(c.mode);
      clip.set_speed(c.speed);
      clip.set_position_value(c.start);
      clip.seek();
      for (size_t i = 0; i < c.steps_ms.size(); ++i) {
        step(clip, c.steps_ms[i]);
        // The switch comes after the first step, so that step still runs in the row's own mode.
        if (i == 0 && c.switch_to) clip.set_playmode_name(c.switch_to);
      }
      ASSERT_TRUE(std::isfinite(clip.get_position()));
      EXPECT_NEAR(clip.get_position(), c.position, c.tolerance);
      // The flag is read before sync_times below, because fetching the times uses up the pending
      // jump.
      EXPECT_EQ(clip.get_wrap_flag(), c.wrapped);
      EXPECT_NEAR(clip.get_speed(), c.speed_out, 1e-5);
      // Whatever the mode, the frame handed to the media lies inside it.
      EXPECT_GE(clip.get_current_frame(), 0.0f);
      // Frames count from 0, so position 1 in ten frames, which would be frame 10, has to come out
      // as 9 at most. A media without frames allows 0 alone.
      EXPECT_LE(clip.get_current_frame(), c.frames > 0 ? c.frames - 1.0f : 0.0f);
      // frame starts at -1, so the range check further down fails if sync_times leaves it
      // unwritten.
      double time_ms = 0, seek_ms = 0, frame = -1;
      clip.sync_times(time_ms, seek_ms, frame);
      EXPECT_TRUE(std::isfinite(time_ms) && std::isfinite(seek_ms) && std::isfinite(frame));
      EXPECT_GE(frame, 0.0);
      EXPECT_LE(frame, c.frames > 0 ? c.frames - 1.0 : 0.0);
    }
  }
}

TEST_F(clip_test, a_finished_oneshot_plays_again_at_its_stored_speed) {
  timed_media media(kVideo, 10, 40);
  ktv_clip clip;
  clip.set_media(&media, true);
  clip.set_playmode_name("oneshot");
  clip.set_speed(2);
  // At speed 2 this covers 2000 ms of a 400 ms media, far past key out, so the clip halts. Its
  // speed becomes 0 while the stored speed keeps the 2.
  step(clip, 1000);
  EXPECT_TRUE(clip.is_oneshot());
  EXPECT_TRUE(clip.is_speed_zero());
  EXPECT_NEAR(clip.get_stored_speed(), 2, 1e-5);
  // The rewind is needed as well as the speed: from the halt just before key out, the next step of
  // 0.2 would pass the end again.
  clip.rewind_to_keyin();
  clip.restore_speed();
  EXPECT_NEAR(clip.get_speed(), 2, 1e-5);
  step(clip, 40);
  EXPECT_NEAR(clip.get_position(), 0.2, 1e-6);  // two frames of ten at speed 2
}

TEST_F(clip_test, after_a_wrap_the_decoder_is_sent_to_the_key_once) {
  struct wrap_case {
    float speed;
    double start;
    double seek_ms;  // the key's time: key in forward, key out backward
  };
  // Both cases cross a key in 80 ms, a fifth of the media: 0.55 goes to 0.75, past key out at 0.6,
  // and 0.25 goes to 0.05, before key in at 0.2. The expected jumps are 80 ms, which is key in,
  // and 240 ms, which is key out.
  for (const wrap_case& w : {wrap_case{1, 0.55, 10 * 0.2 * 40}, wrap_case{-1, 0.25, 10 * 0.6 * 40}}) {
    timed_media media(kFolder, 10, 40);
    ktv_clip clip;
    clip.set_media(&media, true);
    clip.set_keyin(0.2f);
    clip.set_keyout(0.6f);
    clip.set_speed(w.speed);
    clip.set_position_value(w.start);
    clip.seek();
    step(clip, 80);
    ASSERT_TRUE(clip.get_wrap_flag()) << w.speed;
    double time_ms = 0, seek_ms = 0, frame = 0;
    clip.sync_times(time_ms, seek_ms, frame);
    EXPECT_NEAR(seek_ms, w.seek_ms, 1e-3) << w.speed;
    // time_ms and frame follow the position reached after the wrap, whereas seek_ms names the key,
    // so the two times may differ.
    EXPECT_NEAR(time_ms, 40 * clip.get_position() * 10, 1e-9);
    EXPECT_NEAR(frame, clip.get_position() * 10, 1e-9);
    // The second call finds no jump left and answers -1, a value that no real time in the media
    // can have.
    clip.sync_times(time_ms, seek_ms, frame);
    EXPECT_EQ(seek_ms, -1) << "the jump is given once";
    EXPECT_FALSE(clip.get_wrap_flag());
  }
}

TEST_F(clip_test, cascaded_gain_follows_layer_track_and_fade) {
  timed_media media(kVideo, 10, 40);
  ktv_clip clip;
  clip.set_media(&media, true);
  ASSERT_GT(clip.cascading_choice.getValue(), 0.5f) << "on by default";

  // The gain is refreshed after each change of a slider or layer and before it is read.
  clip.refresh_audio_gain();
  EXPECT_EQ(clip.get_audio_gain(0), 0.0) << "silent on no layer";

  ktv_track track;
  const ktv_wptr<ktv_layer> layer = track.create_layer(ktv_wptr<ktv_clip>(&clip), 0);
  ASSERT_TRUE(layer);
  layer->opacity_slider.setValue(0.5f);
  track.setValue(0.8f);
  clip.refresh_audio_gain();
  // The smaller of opacity 0.5 and track 0.8 counts. Multiplying them would give 0.4.
  EXPECT_NEAR(clip.get_audio_gain(0), 0.5, 1e-6);
  track.setValue(0.25f);
  clip.audiofade_slider->set_scaled_value(2, true);
  clip.refresh_audio_gain();
  // The track is now the smaller value, and the fade multiplies it: 2 x 0.25 is 0.5. A product of
  // all three would be 0.25.
  EXPECT_NEAR(clip.get_audio_gain(0), 0.5, 1e-6) << "fade 2 x track 0.25";
  clip.cascading_choice.setValue(0);
  clip.refresh_audio_gain();
  EXPECT_NEAR(clip.get_audio_gain(0), 2.0, 1e-6) << "without cascading only the fade counts";
  clip.cascading_choice.setValue(1);
  // Cascading and fade go back to their neutral state here, so that the last check can expect a
  // gain of exactly 1.
  clip.audiofade_slider->set_scaled_value(1, true);

  ktv_layer loose;
  // Nothing has taken the clip out of the track's layer yet, so the silence expected next comes
  // from the loose layer having no track.
  loose.set_clip(ktv_wptr<ktv_clip>(&clip));
  clip.refresh_audio_gain();
  EXPECT_EQ(clip.get_audio_gain(0), 0.0) << "a layer without a track mutes";
  loose.set_clip({});
  // Both layers must let go of the clip before the setting for a clip on no layer can be tested.
  layer->set_clip({});
  {
    ktv_singleton_ref<ktv_configuration> config;
    config->set_bool("/audiomanager/clips/", "silent_if_no_layer", false);
  }
  clip.refresh_audio_gain();
  EXPECT_NEAR(clip.get_audio_gain(0), 1.0, 1e-6) << "audible on no layer when configured";
}

TEST_F(clip_test, media_without_length_keep_finite_positions) {
  // No frames, or frames of no time: jumps and times in milliseconds have nothing to divide by.
  for (const auto& [frames, frame_ms] : {std::pair<uint32_t, float>{0, 40}, std::pair<uint32_t, float>{10, 0}}) {
    SCOPED_TRACE(frames);
    timed_media media(kFolder, frames, frame_ms);
    ktv_clip clip;
    clip.set_media(&media, true);
    // The length is frames x frame time, so it is 0 in both cases, once through each factor.
    EXPECT_EQ(clip.get_length_ms(), 0);
    clip.set_keyout(0.8f);
    clip.on_child_event({static_cast<float>(CLIP_CHILD_KEYOUT), 0.8f, 0,
                         t_widget_event_kind::POINTER_RELEASE});  // key out released: jump before it
    // With no length there is no lead to subtract, so the jump ends on key out itself.
    EXPECT_NEAR(clip.get_position(), 0.8, 1e-6);
    clip.set_position_ms(1000);
    // A time in milliseconds cannot be turned into a fraction of a zero length, and the expected
    // answer is 0 rather than infinity. Key in follows the same rule below.
    EXPECT_EQ(clip.get_position(), 0);
    clip.set_keyin_ms(500);
    EXPECT_EQ(clip.get_keyin(), 0);
    std::vector<uint32_t> chunks;
    // The look-ahead still succeeds for a picture folder without length, and whatever entries it
    // gives must name chunk 0.
    EXPECT_TRUE(clip.prefetch_frames(chunks, 3));
    for (uint32_t c : chunks) EXPECT_EQ(c, 0u);
    step(clip, 40);
    EXPECT_TRUE(std::isfinite(clip.get_position()));
    EXPECT_TRUE(std::isfinite(clip.time_info().position_as_ms));
  }
}

TEST_F(clip_test, look_ahead_names_a_chunk_per_second_of_play) {
  timed_media folder(kFolder, 1000, 40), video(kVideo, 1000, 40);
  ktv_clip clip;
  clip.set_media(&folder, true);
  clip.set_position(0.12);  // frame 120
  std::vector<uint32_t> chunks;
  EXPECT_TRUE(clip.prefetch_frames(chunks, 2));
  // One second at 40 ms a frame is 25 frames. Chunks begin at multiples of 50, so frames 120 and
  // 145 both belong to the chunk at 100.
  EXPECT_EQ(chunks, (std::vector<uint32_t>{100, 100}));  // frames 120 and 145
  chunks.clear();
  {
    ktv_singleton_ref<ktv_configuration> config;
    config->set_int("/performance/", "video_disk_seconds_loadahead", 3);
  }
  clip.set_speed(4);  // 100 frames a second, but at most 50 frames an entry
  // A count of -1 takes the number of seconds from the configuration, here 3. With the step held
  // to 50 frames the entries are frames 120, 170 and 220, hence chunks 100, 150 and 200.
  EXPECT_TRUE(clip.prefetch_frames(chunks, -1));
  EXPECT_EQ(chunks, (std::vector<uint32_t>{100, 150, 200}));
  clip.set_media(&video, true);
  chunks.clear();
  EXPECT_FALSE(clip.prefetch_frames(chunks, 2)) << "frame caches serve picture folders only";
  EXPECT_TRUE(chunks.empty());
}

TEST_F(clip_test, stepping_the_position_animates_the_position_slider) {
  timed_media media(kFolder, 100, 40);
  ktv_clip clip;
  clip.set_media(&media, true);
  clip.set_position(0.106);  // frame 10.6
  struct advance_case {
    int amount, type;
    bool starts;
    double target;
  };
  // Targets are fractions of 100 frames. The first case starts at frame 10.6 and must aim at the
  // whole frame 12, not 11.6. The second aims at frame 7 itself, the third at the start, and the
  // last must not begin an animation.
  for (const advance_case& a : {advance_case{1, 3, true, 0.12}, advance_case{7, 6, true, 0.07},
                                advance_case{1, 14, true, 0}, advance_case{1, 1, false, 0}}) {
    SCOPED_TRACE(a.type);
    // An animation left by the previous case would look like one started by this case, so it is
    // set idle first. Before the first case there may be no animation object at all.
    if (clip.position_slider.animation) clip.position_slider.animation->type = ANIMATION_IDLE;
    clip.slider_pos_advance(a.amount, 500, animation_type_of_number(a.type));
    const bool started = clip.position_slider.animation && clip.position_slider.animation->type != ANIMATION_IDLE;
    // This is an ASSERT because the target below is worth checking only when the start went as
    // expected.
    ASSERT_EQ(started, a.starts);
    if (started) EXPECT_NEAR(clip.position_slider.animation->param, a.target, 1e-6);
  }
}

// A widget that counts the conditions that fired for it.
class condition_listener : public ktv_widget {
 public:
  t_widget_type get_type() const override { return WIDGET_TYPE_BUTTON; }
  void on_child_event(const t_widget_event& event) override {
    // Other kinds of event are ignored, so the count holds fired conditions alone.
    if (event.kind == t_widget_event_kind::CONDITION_FIRED) ++fired;
  }
  int fired = 0;
};

TEST_F(clip_test, conditions_read_the_clip_times) {
  timed_media media(kVideo, 10, 40);  // 400 ms
  ktv_clip clip;
  condition_listener listener;
  clip.set_media(&media, true);
  // Position and end come in milliseconds of a 400 ms media. The first condition becomes true at
  // half of it, the second during the last 40 ms.
  clip.add_condition("(position_as_ms)>=(200)", ktv_wptr<ktv_widget>(&listener), 1, true);
  clip.add_condition("(end_as_ms-position_as_ms)<(one_frame_in_ms)", ktv_wptr<ktv_widget>(&listener), 2, true);
  step(clip, 160);
  // The position is stepped before update, so the conditions are checked against the new time. At
  // 160 ms neither holds: 160 is below 200, and 240 ms remain.
  clip.update();
  EXPECT_EQ(listener.fired, 0);
  EXPECT_NEAR(clip.time_info().position_as_ms, 160, 1e-3);
  EXPECT_NEAR(clip.time_info().progress_as_ms, 160, 1e-3);
  EXPECT_NEAR(clip.time_info().end_as_ms, 400, 1e-3);
  step(clip, 80);
  clip.update();
  EXPECT_EQ(listener.fired, 1) << "position 240 ms";
  step(clip, 130);
  clip.update();
  // The remaining 30 ms are less than one frame of 40 ms. The first condition is still true here,
  // and a total of 2 shows that it did not fire a second time.
  EXPECT_EQ(listener.fired, 2) << "370 ms: less than a frame before the end";
}

// The size is limited on each axis by itself, so 800 x 1080 for a 960 x 540 render gives 800 x
// 540. As soon as one layer shows the clip larger than the render on either axis, the full media
// size is kept on both: 960 x 541 is enough for 1920 x 1080.
TEST(clip_pass_size, the_picture_is_converted_at_most_at_the_render_size_unless_shown_larger) {
  constexpr double kInfinite = std::numeric_limits<double>::infinity();
  using sizes = std::vector<std::array<double, 2>>;
  const struct {
    const char* what;
    int media_w, media_h, render_w, render_h;
    // One width and height for each layer that shows the clip, empty when none does. Infinity and
    // NaN must also lead to the full media size. NaN needs its own row, because a plain test for
    // larger is false for it.
    sizes shown;
    std::array<int, 2> want;
  } cases[] = {
      {"1080p for a 960 x 540 render, on no layer", 1920, 1080, 960, 540, {}, {960, 540}},
      {"filling the render", 1920, 1080, 960, 540, {{960, 540}}, {960, 540}},
      {"two layers, one smaller", 1920, 1080, 960, 540, {{960, 540}, {300, 200}}, {960, 540}},
      {"smaller than the render: the media's size", 640, 360, 960, 540, {{960, 540}}, {640, 360}},
      {"one axis larger", 800, 1080, 960, 540, {}, {800, 540}},
      {"a layer zoomed in", 1920, 1080, 960, 540, {{960, 540}, {1920, 1080}}, {1920, 1080}},
      {"a layer stretched past the render on one axis", 1920, 1080, 960, 540, {{960, 541}}, {1920, 1080}},
      {"a folded layer", 1920, 1080, 960, 540, {{kInfinite, kInfinite}}, {1920, 1080}},
      {"a layer size that is not a number", 1920, 1080, 960, 540, {{std::nan(""), 10}}, {1920, 1080}},
      {"no render size", 1920, 1080, 0, 0, {}, {1920, 1080}},
      {"no media size", 0, 0, 960, 540, {}, {0, 0}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(clip_pass_size(c.media_w, c.media_h, c.render_w, c.render_h, c.shown), c.want) << c.what;
}

}  // namespace
