// Devices and the opening chain: the device lists with their unique names, the settings that choose a
// device, the null output when there is none, and a manager with audio switched off. Device streams
// run through the real audio library on ALSA null devices of the sandbox.

#include "audio_fixture.h"
#include "support/ktv_log_capture.h"
#include "support/ktv_program_runner.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

using namespace audio_test;
using strings = std::vector<std::string>;
constexpr const char* kOut = "/audiomanager/out/";
constexpr const char* kIn = "/audiomanager/in/";

t_audiomanager_device device(const std::string& name, int inputs, int outputs, int index) {
  t_audiomanager_device d;
  d.name = name;
  d.max_input_channels = inputs;
  d.max_output_channels = outputs;
  d.device_index = index;
  return d;
}

TEST(audio_device_lists, equal_names_are_numbered_and_each_device_keeps_its_positions) {
  const auto lists = audiomanager_build_device_lists({device("USB Audio", 2, 2, 0), device("Speakers", 0, 2, 1),
                                                      device("USB Audio", 1, 0, 2), device("Dummy", 0, 0, 3)});
  ASSERT_EQ(lists.inputs.size(), 2u);
  ASSERT_EQ(lists.outputs.size(), 2u);
  EXPECT_EQ(lists.inputs[0].unique_name, "USB Audio___KTVINDEX___0");
  EXPECT_EQ(lists.inputs[1].unique_name, "USB Audio___KTVINDEX___1");
  EXPECT_EQ(lists.outputs[1].unique_name, "Speakers___KTVINDEX___0");
  const t_audiomanager_device& second = lists.by_name.at("USB Audio___KTVINDEX___1");
  EXPECT_EQ(second.device_index, 2);
  EXPECT_EQ(second.input_position, 1);
  EXPECT_EQ(lists.by_name.at("USB Audio___KTVINDEX___0").output_position, 0);
  EXPECT_EQ(lists.by_name.at("Speakers___KTVINDEX___0").output_position, 1);
  EXPECT_EQ(lists.by_name.count("Dummy___KTVINDEX___0"), 1u);
  // A second enumeration numbers the same devices the same way.
  const auto again = audiomanager_build_device_lists({device("USB Audio", 2, 2, 0), device("USB Audio", 1, 0, 1)});
  EXPECT_EQ(again.inputs[1].unique_name, "USB Audio___KTVINDEX___1");
}

TEST(audio_device_lists, names_that_are_not_utf8_are_read_as_latin1) {
  EXPECT_EQ(audiomanager_device_name_utf8("Lautsprecher \xc3\xa4"), "Lautsprecher \xc3\xa4");
  EXPECT_EQ(audiomanager_device_name_utf8("Lautsprecher \xe4"), "Lautsprecher \xc3\xa4");
  EXPECT_EQ(audiomanager_device_name_utf8(""), "");
}

class audio_devices_test : public audio_fixture {
 protected:
  ktv::test::log_capture log;
};

TEST_F(audio_devices_test, with_audio_off_there_is_no_library_device_or_stream) {
  config().set_bool(kOut, "open_audio", false);
  ktv_audiomanager* m = manager();
  EXPECT_FALSE(m->is_open());
  EXPECT_EQ(m->get_latency(0), 0);
  EXPECT_EQ(m->get_latency(1), 0);
  EXPECT_EQ(m->get_samplerate(), 0);
  EXPECT_EQ(m->get_output_channel_count(), 0);
  EXPECT_TRUE(m->list_device_names(0).empty());
  EXPECT_TRUE(m->list_samplerates(0, 0).empty());
  EXPECT_EQ(m->get_device_name(0), "");
  EXPECT_EQ(m->get_selected_device(0), -33);
  EXPECT_NE(m->open_devices(0, 0, 44100, 0.1), 0);
  auto feed = t_audiomanager_clip::create(44100, 1);
  const std::vector<int16_t> block(1024, 500);
  audiomanager_write_clip_samples(feed.get(), 1.0f, 1, {0}, 2048, block.data(), 0.25f);
  EXPECT_EQ(feed->volume(), 0.25);
  EXPECT_EQ(feed->reference_count(), 1);
  EXPECT_FALSE(log.contains("A002"));
}

// Producers (decoder threads) use the manager only while someone else holds it: without one, their
// calls do nothing and create none.
TEST_F(audio_devices_test, feed_calls_without_a_manager_create_none) {
  ASSERT_EQ(ktv_singleton_ref<ktv_audiomanager>::peek(), nullptr);
  auto feed = t_audiomanager_clip::create(44100, 2, t_clip_time_stretch::off);
  const std::vector<int16_t> block(1024, 500);
  audiomanager_write_clip_samples(feed.get(), 1.0f, 2, {0, 1}, 2048, block.data(), 0.5f);
  audiomanager_flush_clip(feed.get());
  audiomanager_remove_clip(feed.get());
  EXPECT_EQ(ktv_singleton_ref<ktv_audiomanager>::peek(), nullptr);
  EXPECT_EQ(ktv_singleton_ref<ktv_audiomanager>::count(), 0);
  EXPECT_EQ(feed->volume(), 0.5);
  EXPECT_EQ(feed->reference_count(), 1);
  // With a manager that someone holds, the same calls reach it and leave its count as it was.
  ktv_audiomanager* m = open_manual();
  ASSERT_TRUE(m->has_output());
  const auto held = ktv_singleton_ref<ktv_audiomanager>::count();
  audiomanager_write_clip_samples(feed.get(), 1.0f, 2, {0, 1}, 2048, block.data(), 0.5f);
  EXPECT_GT(m->queued_clip_bytes(feed.get(), 0), 0u);
  audiomanager_flush_clip(feed.get());
  audiomanager_remove_clip(feed.get());
  EXPECT_EQ(ktv_singleton_ref<ktv_audiomanager>::count(), held);
}

TEST_F(audio_devices_test, without_devices_the_null_output_runs_at_the_device_rate_and_nothing_is_saved) {
  ktv_audiomanager* m = manager();
  EXPECT_TRUE(log.contains("A002: No default audio."));
  // The null output is no device: callers and the log are told so.
  EXPECT_FALSE(m->is_open());
  ASSERT_TRUE(m->has_output());
  EXPECT_TRUE(m->is_null_output());
  EXPECT_TRUE(log.contains("No audio device is open"));
  EXPECT_EQ(m->get_output_channel_count(), 2);
  EXPECT_EQ(m->get_samplerate(), 44100);
  EXPECT_EQ(m->get_latency(0), 0.1);
  EXPECT_EQ(m->get_selected_device(0), -1);
  EXPECT_EQ(m->get_device_name(0), "");
  EXPECT_TRUE(m->list_device_names(0).empty());  // the library found none

  // It consumes blocks of 1024 frames as a device would, never ahead of the time they hold: sixteen
  // blocks hold 371 ms of sound (the first two may go at once, as a device's buffer fills). A slow
  // machine only makes them take longer. (The recorder goes before the manager does.)
  {
    recorder rec(m);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(ktv::test::wait_until([&] { return rec.blocks() >= 16; }, std::chrono::seconds(30)))
        << rec.blocks() << " blocks";
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(elapsed, 14 * 1024 / 44100.0) << "the null output runs ahead of the device rate";
  }

  ktv_audiomanager::release();
  ktv_audiomanager* again = ktv_audiomanager::acquire();
  EXPECT_NE(again, nullptr);
  EXPECT_EQ(config().get_int(kOut, "samplerate", -5), 0);  // read with its default, never saved
  EXPECT_EQ(config().get_string(kOut, "devicename_indexed", "unset"), "unset");
}

TEST_F(audio_devices_test, null_output_takes_the_stored_rate_and_latency) {
  config().set_int(kOut, "samplerate", 48000);
  config().set_double(kOut, "latency", 0.25);
  ktv_audiomanager* m = manager();
  ASSERT_TRUE(m->is_null_output());
  EXPECT_EQ(m->get_samplerate(), 48000);
  EXPECT_EQ(m->get_latency(0), 0.25);
  EXPECT_EQ(g_audiomanager_samplerate.load(), 48000);
}

class audio_library_test : public audio_devices_test {
 protected:
  void SetUp() override {
    audio_devices_test::SetUp();
    use_alsa(alsa_setup::null_devices);
  }
  // The null devices have no clock: their streams run flat out. Tests close them soon.
  int output_position(const std::string& name) {
    const auto& outputs = manager()->output_devices();
    for (size_t i = 0; i < outputs.size(); ++i) {
      if (outputs[i].name == name) return int(i);
    }
    return -1;
  }
};

TEST_F(audio_library_test, first_start_opens_the_default_devices_and_saves_all_six_keys) {
  ktv_audiomanager* m = manager();
  ASSERT_TRUE(m->is_open());
  EXPECT_FALSE(m->is_null_output());
  const int position = output_position("default");
  ASSERT_GE(position, 0);
  EXPECT_EQ(m->get_selected_device(0), position);
  EXPECT_EQ(m->get_samplerate(), 44100);
  EXPECT_GT(m->get_latency(0), 0);
  EXPECT_EQ(m->get_device_name(0), "default");
  EXPECT_EQ(m->get_device_unique_name(1), "default___KTVINDEX___0");
  EXPECT_EQ(m->get_output_channel_count(), m->output_devices()[position].max_output_channels);

  EXPECT_EQ(config().get_int(kOut, "samplerate", 0), 44100);
  EXPECT_EQ(config().get_int(kOut, "device", -5), position);
  EXPECT_NEAR(config().get_double(kOut, "latency", -1), m->get_latency(0), 1e-5);
  EXPECT_EQ(config().get_string(kOut, "devicename_indexed", ""), "default___KTVINDEX___0");
  EXPECT_EQ(config().get_int(kIn, "device", -5), m->get_selected_device(1));
  EXPECT_EQ(config().get_string(kIn, "devicename_indexed", ""), "default___KTVINDEX___0");
  EXPECT_FALSE(log.contains("A002"));

  const strings names = m->list_device_names(0);
  EXPECT_NE(std::find(names.begin(), names.end(), "ktvnull    (ALSA)"), names.end());
  const strings rates = m->list_samplerates(0, unsigned(position));
  EXPECT_NE(std::find(rates.begin(), rates.end(), "44100"), rates.end());
  EXPECT_NE(std::find(rates.begin(), rates.end(), "48000"), rates.end());
  EXPECT_TRUE(m->list_samplerates(0, 99).empty());
}

TEST_F(audio_library_test, a_stored_unique_name_reopens_its_device) {
  config().set_string(kOut, "devicename_indexed", "ktvnull___KTVINDEX___0");
  config().set_string(kIn, "devicename_indexed", "ktvnull___KTVINDEX___0");
  config().set_int(kOut, "samplerate", 48000);
  config().set_double(kOut, "latency", 0.05);
  ktv_audiomanager* m = manager();
  ASSERT_TRUE(m->is_open());
  EXPECT_EQ(m->get_device_name(0), "ktvnull");
  EXPECT_EQ(m->get_device_name(1), "ktvnull");
  EXPECT_EQ(m->get_samplerate(), 48000);
  EXPECT_EQ(g_audiomanager_samplerate.load(), 48000);
}

TEST_F(audio_library_test, unknown_names_fall_back_to_the_stored_positions) {
  config().set_string(kOut, "devicename_indexed", "gone___KTVINDEX___0");
  config().set_int(kOut, "samplerate", 44100);
  config().set_double(kOut, "latency", 0.1);
  config().set_int(kOut, "device", 1);
  config().set_int(kIn, "device", -1);
  ktv_audiomanager* m = manager();
  ASSERT_TRUE(m->is_open());
  EXPECT_EQ(m->get_selected_device(0), 1);
  EXPECT_EQ(m->get_selected_device(1), -1);
  EXPECT_EQ(m->get_latency(1), 0);
  EXPECT_EQ(config().get_string(kOut, "devicename_indexed", ""), m->output_devices()[1].unique_name);
}

TEST_F(audio_library_test, a_failed_open_leaves_no_stream_and_names_its_error) {
  ktv_audiomanager* m = manager();
  const int code = m->open_devices(0, -1, 12345678, 0.1);
  EXPECT_NE(code, 0);
  EXPECT_FALSE(ktv_audiomanager::get_error_text(code).empty());
  EXPECT_FALSE(m->is_open());
  EXPECT_EQ(m->get_selected_device(0), -1);
  EXPECT_EQ(m->get_output_channel_count(), 0);
  EXPECT_TRUE(m->list_device_names(0).empty());
}

TEST_F(audio_library_test, a_device_stream_mixes_the_feeds) {
  ktv_audiomanager* m = manager();
  ASSERT_TRUE(m->is_open());
  std::atomic<long> blocks{0};
  std::atomic<bool> heard{false};
  m->set_output_capture([&](const int16_t* const* channels, int count, unsigned long frames) {
    ++blocks;
    if (count > 0 && std::count(channels[0], channels[0] + frames, int16_t(777)) > 0) heard = true;
  });
  auto feed = t_audiomanager_clip::create(44100, 1, t_clip_time_stretch::off);
  const std::vector<int16_t> block(1024, 777);
  // The null device takes blocks faster than they come; a feed that keeps its FIFO filled is heard.
  for (int i = 0; i < 100000 && !heard; ++i) {
    if (m->queued_clip_bytes(feed.get(), 0) < 32768) {
      audiomanager_write_clip_samples(feed.get(), 1.0f, 1, {0}, block.size() * 2, block.data(), 1.0f);
    }
    std::this_thread::yield();
  }
  EXPECT_TRUE(heard);
  EXPECT_GT(blocks.load(), 0);
  m->set_output_capture({});
  m->close();
  EXPECT_EQ(feed->reference_count(), 1);
}

}  // namespace
