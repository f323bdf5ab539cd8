// The analyser's tempo and beat: tap and MIDI-clock tempo, the detector against soundstretch's on a
// click track, the beat phase that drives the beat slider and the circle, and the beat circle's
// shapes and speeds.

#include "analyzer_fixture.h"

#include "audio/analyzer/ktv_beatcircle.h"
#include "audio/ktv_audio_tempo.h"
#include "controls/ktv_button.h"
#include "controls/ktv_slider.h"
#include "support/ktv_test_env.h"
#include "controls/ktv_route.h"
#include "widgets/ktv_widget_input.h"

#include <cstdio>
#include <fstream>
#include <regex>

namespace audio_test {
namespace {

// The mean interval is the time from first to last tap divided by the number of gaps: six taps
// from 0 to 2500 ms give 2500 / 5 = 500 ms, so 60000 / 500 = 120 bpm. Where no tempo can be worked
// out, with five taps or with a zero interval, the expected 60 is the value a new object starts
// with.
TEST(analyzer_tempo, taps_give_the_tempo_from_six_on_and_are_forgotten_ten_seconds_later) {
  struct tap_case {
    const char* name;
    std::vector<double> taps;
    double now;
    float bpm;
    // Taps still held after the tempo was asked for. In the expiry case the last tap is 11251 -
    // 1250 = 10001 ms old, so the taps are gone while the 240 bpm they gave stays.
    size_t taps_after;
  };
  for (const tap_case& c : {
           tap_case{"six at 500 ms", {0, 500, 1000, 1500, 2000, 2500}, 3000, 120, 6},
           tap_case{"five keep the tempo", {0, 500, 1000, 1500, 2000}, 3000, 60, 5},
           tap_case{"uneven: the mean interval", {0, 400, 1000, 1400, 2000, 2400, 3000}, 3100, 120, 7},
           tap_case{"ten seconds after the last", {0, 250, 500, 750, 1000, 1250}, 11251, 240, 0},
           tap_case{"all in one frame make no interval", {10, 10, 10, 10, 10, 10}, 20, 60, 6},
       }) {
    ktv_audio_tempo tempo;
    for (double t : c.taps) tempo.add_tap(t);
    // This has to come before the count is read: tap_count() takes no time, so old taps are
    // dropped by this call, which is given the current one.
    EXPECT_FLOAT_EQ(tempo.get_bpm(BEAT_DETECTION_TAP, 0, c.now), c.bpm) << c.name;
    EXPECT_EQ(tempo.tap_count(), c.taps_after) << c.name;
  }
}

// A beat is 24 clocks. The stamps are rounded to whole milliseconds, so at 120 bpm the first 24
// span 479 ms instead of 479.17, and plain division would give about 120.04. The exact comparisons
// therefore also require that the rounding does not show in the result.
TEST(analyzer_tempo, the_midi_clock_gives_the_tempo_once_24_clocks_arrived) {
  struct clock_case {
    double bpm;
    size_t clocks;
    float expected;
  };
  for (const clock_case& c : {clock_case{120, 23, 0}, clock_case{120, 24, 120}, clock_case{120, 100, 120},
                              clock_case{90, 30, 90}, clock_case{174, 24, 174}}) {
    ktv_audio_tempo tempo;
    // Milliseconds from one clock to the next, for example 60000 / 120 / 24 = 20.83.
    const double interval = 60000.0 / c.bpm / 24;
    for (size_t i = 0; i < c.clocks; ++i)
      tempo.push_midi_clock(static_cast<uint32_t>(std::lround(5000 + i * interval)));
    EXPECT_FLOAT_EQ(tempo.get_bpm(BEAT_DETECTION_MIDI_CLOCK, 0, 0), c.expected) << c.bpm << " bpm, " << c.clocks;
    // With too few clocks get_bpm() answers 0, which means "no tempo yet", while the stored tempo
    // is left alone.
    if (c.expected == 0) {
      EXPECT_FLOAT_EQ(tempo.tempo(), 60) << "fewer clocks keep the tempo";
    }
  }
  // The clock arrives on the MIDI device's thread while the GUI thread asks.
  ktv_audio_tempo tempo;
  std::thread midi([&] {
    for (int i = 0; i < 2000; ++i) tempo.push_midi_clock(static_cast<uint32_t>(std::lround(i * 60000.0 / 128 / 24)));
  });
  // What these calls return depends on how far the other thread has got, so nothing is checked
  // until after the join, when all 2000 clocks are in.
  for (int i = 0; i < 200; ++i) tempo.get_bpm(BEAT_DETECTION_MIDI_CLOCK, 0, 0);
  midi.join();
  EXPECT_FLOAT_EQ(tempo.get_bpm(BEAT_DETECTION_MIDI_CLOCK, 0, 0), 128);
}

// A mono 16-bit click track: a short decaying 1 kHz burst on every beat.
std::vector<int16_t> click_track(double bpm, double seconds, double rate) {
  std::vector<int16_t> samples(static_cast<size_t>(seconds * rate));
  // Samples per beat, kept as a fraction: 97 bpm gives about 27278.35. Rounding it would let the
  // clicks drift from the tempo over the track.
  const double period = 60.0 / bpm * rate;
  for (size_t i = 0; i < samples.size(); ++i) {
    const double t = std::fmod(double(i), period);
    // The burst lasts 30 ms and has decayed to about 2 % by then, so cutting it off adds no second
    // click. Samples outside it keep the zero they were created with.
    if (t < 0.03 * rate)
      samples[i] = static_cast<int16_t>(26000 * std::sin(2 * std::numbers::pi * 1000 * t / rate) *
                                        std::exp(-t / (0.008 * rate)));
  }
  return samples;
}

// Writes the 44-byte header of a mono 16-bit PCM file and then the samples. Numbers go out in the
// host's byte order, and the format wants little-endian.
void write_wav(const std::string& path, const std::vector<int16_t>& samples, int rate) {
  std::ofstream out(path, std::ios::binary);
  auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  const auto bytes = static_cast<uint32_t>(samples.size() * 2);
  out.write("RIFF", 4);
  // The RIFF size leaves out its own field and the tag before it, hence 36 bytes of header plus
  // the data.
  u32(36 + bytes);
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(1);
  u32(static_cast<uint32_t>(rate));
  u32(static_cast<uint32_t>(rate * 2));
  u16(2);
  u16(16);
  out.write("data", 4);
  u32(bytes);
  out.write(reinterpret_cast<const char*>(samples.data()), bytes);
}

// The detector is held to within 1 bpm of the tool, and the tool to within 1.5 bpm of the real
// tempo. The second check keeps the two from passing by agreeing on a wrong value such as half the
// tempo.
TEST_F(analyzer_fixture, a_click_track_gives_the_tempo_soundstretch_finds) {
  if (std::system("command -v soundstretch >/dev/null") != 0) GTEST_SKIP() << "no soundstretch";
  for (double bpm : {97.0, 128.0}) {
    const std::vector<int16_t> track = click_track(bpm, 20, 44100);
    const std::string wav = ktv::test::fresh_folder("click") + "/click.wav";
    write_wav(wav, track, 44100);
    const std::string said = ktv::test::command_output("soundstretch '" + wav + "' -bpm 2>&1");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(said, m, std::regex("Detected BPM rate ([0-9.]+)"))) << said;
    const double theirs = std::stod(m[1]);

    ktv_audio_analysis analysis;
    ASSERT_TRUE(analysis.ensure_detector(44100));
    // Only whole blocks are fed: 20 seconds are 882000 samples, which make 861 blocks, and the
    // last 336 samples are left out.
    for (size_t at = 0; at + kAnalyzerBlockSize <= track.size(); at += kAnalyzerBlockSize)
      analysis.analyze_block(track.data() + at);
    EXPECT_NEAR(analysis.detector_bpm(), theirs, 1.0) << bpm;
    EXPECT_NEAR(theirs, bpm, 1.5) << "soundstretch itself";
  }
  // Without a stream there is no rate, and no detector.
  ktv_audio_analysis silent;
  EXPECT_FALSE(silent.ensure_detector(0));
  EXPECT_FLOAT_EQ(silent.detector_bpm(), 0);
}

TEST_F(analyzer_fixture, the_beat_phase_moves_the_beat_slider_and_the_circle_at_the_tempo) {
  config().set_int("/generators/", "beatdetectiontype", BEAT_DETECTION_MIDI_CLOCK);
  for (int i = 0; i < 24; ++i) analyzer().push_midi_clock(static_cast<uint32_t>(std::lround(i * 60000.0 / 120 / 24)));
  analyzer().beat_slider.setValue(0);
  analyzer().beat_circle.beat_type = BEATCIRCLE_SLOPE;
  frame();
  // The phase after the first frame is the reference, so the checks below depend only on the time
  // that passes from here on.
  const float start = analyzer().beat_slider.getValue();
  frame(125);  // a quarter of a beat at 120 bpm
  EXPECT_NEAR(analyzer().beat_slider.getValue(), std::fmod(start + 0.25f, 1.0f), 1e-3);
  // Together with the 125 ms before, this makes 500 ms, one whole beat, so the slider must be back
  // at its start value.
  frame(375);
  EXPECT_NEAR(analyzer().beat_slider.getValue(), std::fmod(start + 1.0f, 1.0f), 1e-3) << "wraps once per beat";
  EXPECT_NEAR(analyzer().beat_circle.getValue(), analyzer().beat_slider.getValue(), 1e-3);

  // Taps through IO: the button's press and release each count.
  config().set_int("/generators/", "beatdetectiontype", BEAT_DETECTION_TAP);
  // Three presses and three releases, 250 ms apart, are the six taps a tempo needs: 60000 / 250 =
  // 240 bpm. Each change gets a frame of its own so that it is seen.
  for (int i = 0; i < 3; ++i) {
    analyzer().tap_button.setValue(1);
    frame(250);
    analyzer().tap_button.setValue(0);
    frame(250);
  }
  EXPECT_EQ(analyzer().tempo.tap_count(), 6u);
  EXPECT_EQ(analyzer().tap_button.get_label(), "6");
  EXPECT_NEAR(analyzer().get_bpm(), 240, 1e-3);
}

// Inputs and the values they give, from a fresh circle.
struct circle_case {
  const char* name;
  int32_t type, speed;
  // Both lists must have the same length, as values is read with the index of inputs.
  std::vector<float> inputs, values;
};

// An input not above the one before counts as a wrap, and the phase gained is added up. At quarter
// speed 0.5 gives 0.5 / 4 = 0.125, and the wrap to 0.0 brings the sum to 1.0 and the value to
// 0.25. Bounce falls in every second cycle: a sum of 1.25 shows as 0.75.
TEST(beat_circle, shapes_and_speeds_turn_the_phase_into_their_values) {
  for (const circle_case& c : {
           circle_case{"bounce, normal: the wrap turns it",
                       BEATCIRCLE_BOUNCE,
                       BEATCIRCLE_NORMAL_SPEED,
                       {0.25f, 0.5f, 0.75f, 0.0f, 0.25f, 0.5f, 0.0f, 0.25f},
                       {0.25f, 0.5f, 0.75f, 1.0f, 0.75f, 0.5f, 0.0f, 0.25f}},
           circle_case{"slope, normal",
                       BEATCIRCLE_SLOPE,
                       BEATCIRCLE_NORMAL_SPEED,
                       {0.25f, 0.5f, 0.0f, 0.5f},
                       {0.25f, 0.5f, 0.0f, 0.5f}},
           circle_case{"slope, quarter: four cycles for one",
                       BEATCIRCLE_SLOPE,
                       BEATCIRCLE_QUARTER_SPEED,
                       {0.5f, 0.0f, 0.5f, 0.0f, 0.5f, 0.0f, 0.5f, 0.0f},
                       {0.125f, 0.25f, 0.375f, 0.5f, 0.625f, 0.75f, 0.875f, 0.0f}},
           circle_case{"slope, half",
                       BEATCIRCLE_SLOPE,
                       BEATCIRCLE_HALF_SPEED,
                       {0.5f, 0.0f, 0.5f, 0.0f},
                       {0.25f, 0.5f, 0.75f, 0.0f}},
           circle_case{"slope, double: two wraps a cycle",
                       BEATCIRCLE_SLOPE,
                       BEATCIRCLE_DOUBLE_SPEED,
                       {0.25f, 0.5f, 0.75f, 0.0f},
                       {0.5f, 0.0f, 0.5f, 0.0f}},
           circle_case{"an equal input is a whole cycle",
                       BEATCIRCLE_SLOPE,
                       BEATCIRCLE_NORMAL_SPEED,
                       {0.25f, 0.25f, 0.5f},
                       {0.25f, 0.25f, 0.5f}},
           circle_case{"stop holds the value", BEATCIRCLE_STOP, BEATCIRCLE_NORMAL_SPEED, {0.25f, 0.5f}, {0.0f, 0.0f}},
       }) {
    // A new circle for each case, since the sum and the last input carry over from one setValue()
    // to the next.
    ktv_beatcircle circle;
    circle.beat_type = c.type;
    circle.speed = c.speed;
    for (size_t i = 0; i < c.inputs.size(); ++i) {
      circle.setValue(c.inputs[i]);
      EXPECT_NEAR(circle.getValue(), c.values[i], 1e-6) << c.name << " step " << i;
    }
  }
  // An equal input moves the accumulator by a whole cycle, times the speed.
  ktv_beatcircle circle;
  circle.setValue(0.5f);
  circle.setValue(0.5f);
  EXPECT_DOUBLE_EQ(circle.accumulator, 1.5);
  // Stop keeps the value while the accumulator goes on; back on Slope it shows the advanced phase.
  circle.beat_type = BEATCIRCLE_SLOPE;
  circle.setValue(0.75f);
  EXPECT_FLOAT_EQ(circle.getValue(), 0.75f);
  circle.beat_type = BEATCIRCLE_STOP;
  // The accumulator goes from 1.75 to 2.0 here, though the value shown stays at 0.75. The later
  // 0.1 makes it 2.1, which Slope shows as 0.1.
  circle.setValue(0.0f);
  EXPECT_FLOAT_EQ(circle.getValue(), 0.75f);
  circle.beat_type = BEATCIRCLE_SLOPE;
  circle.setValue(0.1f);
  EXPECT_NEAR(circle.getValue(), 0.1f, 1e-6);
}

// A widget of a given kind that does nothing.
class kind_widget : public ktv_widget {
 public:
  explicit kind_widget(t_widget_type type) : type_(type) {}
  t_widget_type get_type() const override { return type_; }

 private:
  t_widget_type type_;
};

TEST_F(analyzer_fixture, the_beat_circle_dropped_with_shift_on_a_slider_routes_to_it_and_on_a_key_maps_it) {
  bool shift = false;
  // The lambda reads the local by reference, so changing shift below takes effect at the next
  // drop.
  set_widget_shift_source([&] { return shift; });
  std::vector<std::pair<ktv_widget*, ktv_widget*>> connected;
  // Records the pair instead of connecting, so the test can check that the key comes first and the
  // circle is its target.
  button_set_io_key_connector([&](ktv_widget& key, ktv_widget& target) { connected.push_back({&key, &target}); });
  ktv_beatcircle& circle = analyzer().beat_circle;
  ktv_slider slider;
  kind_widget key(WIDGET_TYPE_MAPFACET), panel(WIDGET_TYPE_PANEL);
  // True means only that the drop was taken; whether it made a route has to be asked separately.
  EXPECT_TRUE(circle.drop_widget(ktv_wptr<ktv_widget>(&slider), 0));
  EXPECT_FALSE(circle.get_outgoing_route(0)) << "without Shift no route";
  shift = true;
  EXPECT_TRUE(circle.drop_widget(ktv_wptr<ktv_widget>(&slider), 0));
  ASSERT_TRUE(circle.get_outgoing_route(0));
  EXPECT_EQ(circle.get_outgoing_route(0)->target.raw(), &slider);
  EXPECT_TRUE(circle.drop_widget(ktv_wptr<ktv_widget>(&key), 0));
  EXPECT_EQ(connected, (std::vector<std::pair<ktv_widget*, ktv_widget*>>{{&key, &circle}}));
  EXPECT_TRUE(circle.drop_widget(ktv_wptr<ktv_widget>(&panel), 0)) << "taken, nothing done";
  // The circle dropped on itself and an empty pointer are both refused.
  EXPECT_FALSE(circle.drop_widget(ktv_wptr<ktv_widget>(&circle), 0));
  EXPECT_FALSE(circle.drop_widget({}, 0));
  // The circle's value reaches the slider through the route in the frame.
  circle.beat_type = BEATCIRCLE_SLOPE;
  circle.setValue(0.4f);
  frame();
  // Compared with the circle's present value and not with 0.4, because the frame's own pass may
  // move the circle on.
  EXPECT_NEAR(slider.getValue(), circle.getValue(), 1e-6);
  // Both hooks hold references to this test's locals, so they are cleared before those go out of
  // scope.
  set_widget_shift_source({});
  button_set_io_key_connector({});
}

}  // namespace
}  // namespace audio_test
