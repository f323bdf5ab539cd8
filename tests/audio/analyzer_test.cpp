// The analyser's bands and sliders: tones fold into their band, a sine moves the slider over its band
// and not one far from it (also fed by the audio manager from the mixed output), slider windows, the
// route hook, and a routed slider whose target changes on the GUI thread only.

#include "analyzer_fixture.h"

#include "audio/ktv_fft.h"
#include "controls/ktv_slider.h"
#include "controls/ktv_route.h"

#include <tinyxml.h>

#include <atomic>
#include <thread>

namespace audio_test {
namespace {

TEST(analyzer_bands, a_tone_on_a_bin_folds_into_its_band) {
  // The bin's band: its place on the (j / 1024)^0.01 scale, where the values of the bin and the
  // next are carried (at 48 kHz a bin is 46.875 Hz wide).
  struct tone_case {
    unsigned bin;
    size_t band;
  };
  for (const tone_case& c : {tone_case{4, 28}, tone_case{21, 55}, tone_case{100, 84}, tone_case{400, 110}}) {
    const std::vector<int16_t> block = sine_block(c.bin * 48000.0 / 1024, 48000);
    // Arrays of exactly the spectrum's size, so that a read past it is caught.
    std::vector<float> in(block.begin(), block.end()), re(1024), im(1024);
    ASSERT_EQ(fft_float(1024, 1, in.data(), nullptr, re.data(), im.data()), 1);
    std::array<float, kAnalyzerBandCount> bands{};
    analyzer_fold_bands(re.data(), im.data(), bands);
    EXPECT_EQ(loudest_band(bands), c.band) << "bin " << c.bin;
    EXPECT_EQ(bands[kAnalyzerBandCount - 1], 0) << "no bin reaches the last bands";
  }
}

TEST(analyzer_bands, a_window_sums_the_bands_under_it_and_one_of_width_0_gets_nothing) {
  std::array<float, kAnalyzerBandCount> bands{};
  bands[64] = 10;
  bands[65] = 10;
  EXPECT_FLOAT_EQ(analyzer_window_energy(bands, 0.5f, 0.05f), 10 + 10 * (1 - (1.0f / 128) / 0.05f));
  EXPECT_FLOAT_EQ(analyzer_window_energy(bands, 0.5f, 0), 0);
  EXPECT_FLOAT_EQ(analyzer_window_energy(bands, 0.9f, 0.05f), 0);
}

TEST_F(analyzer_fixture, a_sine_moves_the_slider_on_its_band_and_not_the_far_one) {
  ASSERT_TRUE(analyzer().apply_preset("test##2,0.05,0.43,0.5,0.05,0.9,0.5,1000,1,0,0"));
  for (int i = 0; i < 4; ++i) analyzer().analyze_block(sine_block(1000, 48000, 16000, 1024 * i).data());
  frame();
  const std::vector<float> v = slider_values();
  ASSERT_EQ(v.size(), 2u);
  EXPECT_GT(v[0], 0.9f);
  EXPECT_LT(v[1], 0.05f);
  // Silence: the bands fall at once with softness 1.
  analyzer().analyze_block(std::vector<int16_t>(1024, 0).data());
  frame();
  EXPECT_FLOAT_EQ(slider_values()[0], 0);
  // No block in a frame: the values stay as IO or the operator set them.
  analyzer().get_sliders()[0]->setValue(0.7f);
  frame();
  EXPECT_FLOAT_EQ(slider_values()[0], 0.7f);
}

TEST_F(analyzer_fixture, the_audio_manager_hands_it_the_mixed_output_or_the_silent_null_input) {
  open_manual(48000, 2);
  ASSERT_TRUE(analyzer().apply_preset("out##1,0.05,0.43,0.5,1000,1,1,1"));
  ASSERT_EQ(analyzer().get_channel(), 1);
  const auto feed = t_audiomanager_clip::create(48000, 1, t_clip_time_stretch::off);
  tone sound(1000, 16000, 48000, 1);
  for (int i = 0; i < 8; ++i) write(feed, sound.next(1024), {-1, 0});  // the tone on output channel 2
  pump(6);
  frame();
  EXPECT_GT(slider_values()[0], 0.9f) << "the mixed output's second channel";

  analyzer().set_device_selection(0);  // the null output's input: silence
  pump(2);
  frame();
  EXPECT_FLOAT_EQ(slider_values()[0], 0);
  analyzer().set_channel(5);  // a channel the input lacks: nothing is handed over
  analyzer().get_sliders()[0]->setValue(0.3f);
  pump(2);
  frame();
  EXPECT_FLOAT_EQ(slider_values()[0], 0.3f);
}

TEST_F(analyzer_fixture, sliders_are_named_by_their_local_id_and_a_loaded_route_makes_a_missing_one) {
  analyzer().clear();
  ktv_analyzer_slider* s = analyzer().add_slider(0.3f, 0.05f, 0.5f);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(g_widgetregistry->find_by_name("/ktv/audiochannel0").raw(), s);
  EXPECT_EQ(s->get_name(), "audio channel 0 / shift-drag to create link");
  for (const char* name : {"/ktv/beatslider", "/ktv/beatbutton", "/ktv/beatcircle"})
    EXPECT_TRUE(g_widgetregistry->find_by_name(name)) << name;

  // A route from "/ktv/audiochannel7" to a slider of a document, loaded while the analyser has no
  // slider 7.
  ktv_slider target;
  TiXmlElement route("Route");
  route.SetAttribute("Function", "x");
  route.SetAttribute("from_id", "/ktv/audiochannel7");
  route.SetAttribute("to_id", widget_id_text(target.id).c_str());
  ASSERT_NE(ktv_route::load_xml_route(route, target, g_widgetregistry->new_load_tag()), nullptr);
  ktv_analyzer_slider* made = analyzer().find_slider(7);
  ASSERT_NE(made, nullptr);
  EXPECT_FLOAT_EQ(made->width, 0.05f);
  EXPECT_FLOAT_EQ(made->sensitivity, 0.5f);
  made->setValue(0.8f);
  frame();
  EXPECT_FLOAT_EQ(target.getValue(), 0.8f);

  // Without an analyser such a route is skipped.
  drop_analyzer();
  ktv_slider other;
  route.SetAttribute("from_id", "/ktv/audiochannel3");
  route.SetAttribute("to_id", widget_id_text(other.id).c_str());
  EXPECT_EQ(ktv_route::load_xml_route(route, other, g_widgetregistry->new_load_tag()), nullptr);
}

// A slider that notes the threads its value is set on.
class thread_noting_slider : public ktv_slider {
 public:
  void setValue(float v) override {
    if (std::this_thread::get_id() != gui_thread) ++foreign_sets;
    ktv_slider::setValue(v);
  }
  std::thread::id gui_thread = std::this_thread::get_id();
  std::atomic<int> foreign_sets{0};
};

TEST_F(analyzer_fixture, a_routed_slider_changes_its_target_on_the_gui_thread_only) {
  ASSERT_TRUE(analyzer().apply_preset("route##1,0.05,0.43,0.5,1000,1,0,0"));
  thread_noting_slider target;
  target.setValue(0);
  analyzer().get_sliders()[0]->store_w(ktv_wptr<ktv_widget>(&target));
  std::atomic<bool> stop{false};
  // The mixing thread's part, as fast as it goes, while the GUI thread draws frames.
  std::thread audio([&] {
    for (size_t n = 0; !stop; ++n) analyzer().analyze_block(sine_block(1000, 48000, 16000, 1024 * n).data());
  });
  const bool followed = wait_frames([&] { return target.getValue() > 0.9f; });
  stop = true;
  audio.join();
  EXPECT_TRUE(followed);
  EXPECT_EQ(target.foreign_sets.load(), 0);
}

}  // namespace
}  // namespace audio_test
