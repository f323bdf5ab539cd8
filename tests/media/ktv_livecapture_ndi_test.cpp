// NDI sources on an in-process NDI runtime: discovery (start-up, the rebuild rule, the setting that
// switches it), opening a source that is listed or has vanished, the receiver released when the
// capture ends, the first-picture wait, PTZ commands by their values, frame durations of rational
// rates; and Datapath names and the binding of RGBEasy on an in-process loader.

#include "core/ktv_globals.h"
#include "media/live/ktv_livecapture.h"
#include "support/ktv_config_fixture.h"
#include "support/ktv_log_capture.h"

#include "live_fakes.h"

#include <gtest/gtest.h>
#include <wx/log.h>

#include <chrono>
#include <functional>
#include <set>
#include <thread>

namespace {

using namespace std::chrono_literals;
using ktv::test::fake_ndi;

bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit = 8000ms) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

class ndi_sources : public ktv::test::config_test {
 protected:
  void SetUp() override {
    config_test::SetUp();
    ktv::platform::ndi_library_set(&fake_);
    config()->set_bool("/media/live/", "ndi_try_receive", true);
    config()->set_string("/media/live/", "ndi_discovery_extra_ips", "127.0.0.1");
  }
  void TearDown() override {
    livecapture_shutdown();
    ktv::platform::ndi_library_set(nullptr);
    config_test::TearDown();
  }
  // Lets the discovery thread begin (the program's start-up has ended) and waits for names.
  std::vector<std::string> discover(const std::vector<std::string>& sources) {
    fake_.set_sources(sources);
    g_starting_up = false;
    std::vector<std::string> names;
    wait_for([&] {
      names = livecapture_get_ndi_source_names();
      return names.size() == sources.size() && !sources.empty();
    });
    return names;
  }
  // Waits for two more discovery passes.
  void two_passes() {
    const int seen = fake_.queries;
    ASSERT_TRUE(wait_for([&] { return fake_.queries >= seen + 2; }));
  }
  std::unique_ptr<ktv_livecapture> open(const std::string& name, bool expect = true) {
    auto live = std::make_unique<ktv_livecapture>();
    EXPECT_EQ(live->openVerifyInit(name), expect) << name << ": " << live->error_text();
    return live;
  }

  fake_ndi fake_;
};

TEST_F(ndi_sources, discovery_waits_for_start_up_then_lists_sources_and_rebuilds_only_on_a_new_count) {
  fake_.set_sources({"CAM 1"});
  EXPECT_EQ(discover({"CAM 1", "CAM 2"}), (std::vector<std::string>{"NDI:CAM 1", "NDI:CAM 2"}));
  EXPECT_FALSE(fake_.queried_while_starting_up) << "queried during start-up";
  EXPECT_EQ(fake_.extra_ips, "127.0.0.1");

  // Same count, one replaced: the old list stays.
  fake_.set_sources({"CAM 1", "CAM 3"});
  two_passes();
  EXPECT_EQ(livecapture_get_ndi_source_names(), (std::vector<std::string>{"NDI:CAM 1", "NDI:CAM 2"}));
  fake_.set_sources({"CAM 1", "CAM 3", "CAM 4"});
  ASSERT_TRUE(wait_for([] { return livecapture_get_ndi_source_names().size() == 3; }));
  EXPECT_EQ(livecapture_get_ndi_source_names()[2], "NDI:CAM 4");

  // Switched off: no query, the list keeps its content. A pass queries holding the list's lock: once
  // the list has been read, a pass that read the setting before it was switched is over. Over the
  // next two passes and more (one each 500 ms) a program that ignored the setting would query.
  config()->set_bool("/media/live/", "ndi_try_receive", false);
  livecapture_get_ndi_source_names();
  const int queries = fake_.queries;
  fake_.set_sources({});
  std::this_thread::sleep_for(1200ms);
  EXPECT_EQ(fake_.queries, queries);
  EXPECT_EQ(livecapture_get_ndi_source_names().size(), 3u);
}

TEST_F(ndi_sources, a_source_no_longer_listed_is_refused_and_a_listed_one_connects_and_waits_for_its_picture) {
  config()->set_int("/media/live/", "ndi_default_media_ndi_wait_timeout_ms", 250);
  ASSERT_EQ(discover({"CAM 1", "CAM 2"}).size(), 2u);
  {
    auto live = open("NDI:CAM 2");
    EXPECT_EQ(fake_.connected_to, "CAM 2");
    EXPECT_TRUE(live->is_ndi());
    EXPECT_EQ(live->get_shader_name(), "sys_live_remove_alpha_flip_vertical");  // the placeholder
    EXPECT_EQ(live->width(), 256);
    // The connect thread asks for the first picture with the configured wait.
    ASSERT_TRUE(wait_for([&] { return fake_.last_capture_timeout == 250u; }));
  }
  // The capture ended with its connect thread: the thread has let go and the receiver is released.
  EXPECT_EQ(fake_.receivers_destroyed.load(), 1);
  EXPECT_EQ(fake_.framesyncs_destroyed, 1);

  // CAM 2 vanishes while the count stays: the name is still listed but not among the current sources.
  fake_.set_sources({"CAM 1", "CAM 9"});
  two_passes();
  ktv::test::log_capture log;
  auto gone = open("NDI:CAM 2", false);
  EXPECT_NE(gone->error_text().find("not among the current sources"), std::string::npos) << gone->error_text();
  EXPECT_FALSE(gone->is_ndi());
  EXPECT_EQ(fake_.receivers_made, 1);
  auto unknown = open("NDI:", false);
}

TEST_F(ndi_sources, sources_that_vanish_and_appear_while_a_capture_connects) {
  ASSERT_EQ(discover({"CAM 1", "CAM 2"}).size(), 2u);
  fake_.connections = 0;
  const int polls = fake_.connection_polls;
  auto live = open("NDI:CAM 1");
  // The connect thread has looked twice and found no connection.
  ASSERT_TRUE(wait_for([&] { return fake_.connection_polls >= polls + 2; }));
  EXPECT_EQ(fake_.last_capture_timeout, 0u) << "no picture is asked for before the source connects";
  // The runtime's source array is replaced (the old one freed) while the connect thread waits.
  fake_.set_sources({});
  ASSERT_TRUE(wait_for([] { return livecapture_get_ndi_source_names().empty(); }));
  fake_.set_sources({"CAM 3"});
  ASSERT_TRUE(wait_for([] { return livecapture_get_ndi_source_names().size() == 1; }));
  fake_.connections = 1;
  EXPECT_TRUE(wait_for([&] { return fake_.last_capture_timeout == 5000u; }))
      << "the default wait for the first picture";
  EXPECT_EQ(fake_.connected_to, "CAM 1");
  auto listed = open("NDI:CAM 3");
  EXPECT_EQ(fake_.connected_to, "CAM 3");
  EXPECT_FALSE(open("NDI:CAM 2", false)->is_ndi());
}

TEST_F(ndi_sources, shut_down_waits_for_the_connect_threads_to_release_their_receivers) {
  ASSERT_EQ(discover({"CAM 1"}).size(), 1u);
  fake_.connections = 0;  // the connect thread waits for a connection
  open("NDI:CAM 1");
  livecapture_shutdown();
  EXPECT_EQ(fake_.receivers_alive_at_destroy, 0);
  EXPECT_EQ(fake_.receivers_destroyed, 1);
}

TEST_F(ndi_sources, ptz_commands_by_their_values) {
  ASSERT_EQ(discover({"PTZ"}).size(), 1u);
  auto live = open("NDI:PTZ");
  struct t_case {
    const char* command;
    std::vector<std::string> values;
    bool answer;
    const char* call;  // what reached the camera, "" for nothing
  } cases[] = {
      {"ptz_zoom", {"0.5"}, true, "zoom 0.5"},
      {"ptz_zoom", {"0.5", "1"}, false, ""},
      {"ptz_zoom", {}, false, ""},
      {"ptz_store_preset", {"2.9"}, true, "store_preset 2"},
      {"ptz_recall_preset", {"3.7", "0.25"}, true, "recall_preset 3 0.25"},
      {"ptz_pan_tilt", {"-0.5", "0.75"}, true, "pan_tilt -0.5 0.75"},
      {"ptz_pan_tilt_speed", {"1", "-1"}, true, "pan_tilt_speed 1 -1"},
      {"ptz_white_balance_manual", {"0.1", "0.9"}, true, "white_balance_manual 0.1 0.9"},
      {"ptz_exposure_manual_v2", {"0.1", "0.2", "0.3"}, true, "exposure_manual_v2 0.1 0.2 0.3"},
      {"ptz_exposure_manual_v2", {"0.1", "0.2", "0.3", "0.4"}, false, ""},
      {"ptz_auto_focus", {}, true, "auto_focus"},
      {"ptz_auto_focus", {"1"}, false, ""},
      {"ptz_white_balance_oneshot", {}, true, "white_balance_oneshot"},
      {"ptz_focus", {"abc"}, false, ""},
      {"ptz_focus", {"0.3"}, true, "focus 0.3"},
      {"ptz_Zoom", {"0.5"}, false, ""},
  };
  for (const t_case& c : cases) {
    fake_.calls.clear();
    EXPECT_EQ(live->ptz_command(c.command, c.values), c.answer) << c.command;
    EXPECT_EQ(fake_.calls.empty() ? std::string() : fake_.calls[0], c.call) << c.command;
  }
  EXPECT_TRUE(live->ptz_command("ptz_is_supported", {}));
  EXPECT_EQ(fake_.ptz_support_asked, 1) << "support is asked once for the life of the media";
}

TEST_F(ndi_sources, a_source_without_ptz_answers_false_with_me020_but_not_for_the_support_question) {
  fake_.ptz_supported = false;
  ASSERT_EQ(discover({"CAM"}).size(), 1u);
  auto live = open("NDI:CAM");
  ktv::test::log_capture log;
  EXPECT_FALSE(live->ptz_command("ptz_is_supported", {}));
  EXPECT_FALSE(log.contains("ME020"));
  EXPECT_FALSE(live->ptz_command("ptz_zoom", {"1"}));
  EXPECT_TRUE(log.contains("ME020: Live device does not support PTZ"));
  EXPECT_TRUE(fake_.calls.empty());
  EXPECT_EQ(fake_.ptz_support_asked, 1);
}

TEST(ndi_frame_duration, rational_rates_and_rates_that_give_none) {
  struct t_case {
    int n, d;
    float ms;
  } cases[] = {{30000, 1001, 33.3667f}, {25, 1, 40.0f},   {60000, 1001, 16.6833f}, {1, 2, 2000.0f},
               {30, 0, 33.3333f},       {0, 1, 33.3333f}, {-25, 1, 33.3333f}};
  for (const t_case& c : cases) EXPECT_NEAR(livecapture_frame_ms(c.n, c.d), c.ms, 0.001f) << c.n << "/" << c.d;
}

class ndi_absent : public ktv::test::config_test {};

TEST_F(ndi_absent, without_a_runtime_discovery_says_so_once_and_ends_and_names_stay_empty) {
  ktv::test::log_capture log;
  g_starting_up = false;
  // Other threads' records reach the log when the main thread flushes it.
  ASSERT_TRUE(wait_for([&] {
    wxLog::FlushActive();
    return log.contains("no NDI runtime");
  }));
  livecapture_shutdown();
  EXPECT_TRUE(livecapture_get_ndi_source_names().empty());
  int mentions = 0;
  for (const auto& r : log.records) mentions += r.text.find("no NDI runtime") != std::string::npos;
  EXPECT_EQ(mentions, 1);
  ktv_livecapture live;
  EXPECT_FALSE(live.openVerifyInit("NDI:CAM 1"));
}

}  // namespace
