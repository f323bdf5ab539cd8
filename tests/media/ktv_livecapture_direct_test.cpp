// Datapath names and the binding of RGBEasy on an in-process loader (input numbers, a missing
// export and the next open loading again, the fall-back to the capture devices), and the device list
// with Spout senders.

#include "media/live/ktv_livecapture.h"
#include "support/ktv_config_fixture.h"
#include "support/ktv_log_capture.h"

#include "live_fakes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using ktv::test::fake_rgbeasy;
using ktv::test::fake_spout;

// Switches try_visionrgb_dma on before each test. A test hands the loader a pointer to its own
// local card, so TearDown takes the pointer back before a later test could reach the destroyed
// object. Each card is declared ahead of the captures that use it and therefore outlives them.
class datapath_open : public ktv::test::config_test {
 protected:
  void SetUp() override {
    config_test::SetUp();
    config()->set_bool("/media/live/", "try_visionrgb_dma", true);
  }
  void TearDown() override {
    ktv::platform::library_loader_set(nullptr);
    config_test::TearDown();
  }
};

TEST_F(datapath_open, input_numbers_from_the_name) {
  fake_rgbeasy card;
  ktv::platform::library_loader_set(&card);
  // Names count inputs from 1 and RGBEasy from 0, so "Vision 12" must open input 11. A name with
  // "Vision" but no whole positive number after it logs a failure, while "USB Camera 1" never
  // counts as a Datapath name and logs none.
  struct t_case {
    const char* name;
    bool opens;
    int input;           // the input RGBEasy opened, -100 for none
    const char* logged;  // after "DirectGMA fail:", "" for nothing
  } cases[] = {
      {"DGC133 Vision 1", true, 0, ""},
      {"Vision 12", true, 11, ""},
      {"Vision", false, -100, "DirectGMA fail:Cannot read device index"},
      {"DGC Vision 0", false, -100, "DirectGMA fail:Cannot read device index"},
      {"DGC Vision -2", false, -100, "DirectGMA fail:Cannot read device index"},
      {"DGC Vision 3x", false, -100, "DirectGMA fail:Cannot read device index"},
      {"USB Camera 1", false, -100, ""},
  };
  for (const t_case& c : cases) {
    // The card is shared by all cases: without this reset, "Vision" would still show the 11 left
    // by "Vision 12".
    card.opened_index = -100;
    ktv::test::log_capture log;
    ktv_livecapture live;
    EXPECT_EQ(live.openVerifyInit(c.name), c.opens) << c.name << ": " << live.error_text();
    EXPECT_EQ(card.opened_index, c.input) << c.name;
    if (*c.logged) EXPECT_TRUE(log.contains(c.logged)) << c.name;
    // Also covers the cases with an empty text, where no DirectGMA failure may be logged at all.
    EXPECT_EQ(log.contains("DirectGMA fail:"), *c.logged != '\0') << c.name;
    if (c.opens) {
      EXPECT_TRUE(log.contains(std::string("Livemedia: use DirectGMA for") + c.name));
      EXPECT_EQ(live.width(), 256);
      EXPECT_EQ(live.get_info_text({}), "");  // set up at the first draw with a signal
    }
  }
}

TEST_F(datapath_open, a_missing_export_fails_the_open_and_the_next_open_loads_again) {
  fake_rgbeasy card;
  card.missing = {"RGBSetLiveStream"};
  ktv::platform::library_loader_set(&card);
  {
    ktv::test::log_capture log;
    ktv_livecapture live;
    EXPECT_FALSE(live.openVerifyInit("Vision 1"));
    EXPECT_TRUE(log.contains("DirectGMA fail:Cannot load RGBEasy.dll functions - "));
  }
  // Read after the failed capture is gone: the one load is matched by one free, so a half-bound
  // library is not kept.
  EXPECT_EQ(card.loads, 1);
  EXPECT_EQ(card.frees, 1);
  // The same loader now offers every export, so the next open succeeds only if the earlier failure
  // was not remembered.
  card.missing.clear();
  ktv_livecapture live;
  EXPECT_TRUE(live.openVerifyInit("Vision 1")) << live.error_text();
  EXPECT_EQ(card.loads, 2);
  // Loaded once, kept.
  ktv_livecapture second;
  EXPECT_TRUE(second.openVerifyInit("Vision 2"));
  EXPECT_EQ(card.loads, 2);
}

// No loader is installed here, so the binding finds no RGBEasy.
TEST_F(datapath_open, without_rgbeasy_the_name_is_tried_as_a_capture_device) {
  ktv::test::log_capture log;
  ktv_livecapture live;
  EXPECT_FALSE(live.openVerifyInit("Vision 1"));
  EXPECT_TRUE(log.contains("DirectGMA fail:Cannot load RGBEasy.dll"));
  EXPECT_EQ(live.error_text(), "cannot find media");  // the capture devices' answer
  ktv_livecapture again;
  EXPECT_FALSE(again.openVerifyInit("Vision 2"));
  // The log spans both opens; each record with the text adds 1, so a second notice from "Vision 2"
  // would give 2.
  int mentions = 0;
  for (const auto& r : log.records) mentions += r.text.find("no RGBEasy library") != std::string::npos;
  EXPECT_EQ(mentions, 1);
}

// The state lives in the fixture because the test reads it after the fake made by the factory has
// gone. The factories capture the fixture, so TearDown must drop them before it is destroyed.
class spout_senders : public ktv::test::config_test {
 protected:
  void TearDown() override {
    ktv::platform::spout_library_set_factory({});
    config_test::TearDown();
  }
  fake_spout::t_state state_;
};

TEST_F(spout_senders, listed_after_the_devices_only_when_switched_on) {
  state_.senders = {"Resolume", "Synth"};
  ktv::platform::spout_library_set_factory([this] { return std::make_unique<fake_spout>(state_); });
  const std::vector<std::string> off = livecapture_find_spout_senders();
  // The machine may have capture devices of its own, so only names that start with "Spout:" are
  // counted.
  EXPECT_EQ(std::count_if(off.begin(), off.end(), [](const std::string& n) { return n.rfind("Spout:", 0) == 0; }), 0);
  config()->set_bool("/media/live/", "spout_try_receive", true);
  const std::vector<std::string> on = livecapture_find_spout_senders();
  // Must stop the test when it fails: the next check steps back two from the end, which is invalid
  // on a shorter list.
  ASSERT_GE(on.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(on.end() - 2, on.end()),
            (std::vector<std::string>{"Spout:Resolume", "Spout:Synth"}));
  // Two listings but one release: the listing made while the setting was off released nothing.
  EXPECT_EQ(state_.releases, 1);
}

TEST_F(spout_senders, open_takes_the_senders_size_and_an_unknown_sender_fails) {
  state_.senders = {"Synth"};
  state_.width = 320;
  state_.height = 180;
  ktv::platform::spout_library_set_factory([this] { return std::make_unique<fake_spout>(state_); });
  ktv_livecapture live;
  // spout_try_receive is not set in this test: it governs the listing, not opening a sender by
  // name.
  ASSERT_TRUE(live.openVerifyInit("Spout:Synth")) << live.error_text();
  EXPECT_EQ(live.width(), 320);
  EXPECT_EQ(live.height(), 180);
  EXPECT_EQ(live.get_shader_name(), "0-No-Effect");
  ktv_livecapture unknown;
  EXPECT_FALSE(unknown.openVerifyInit("Spout:Other"));
  EXPECT_EQ(unknown.error_text(), "Spout: CreateReceiver failedSpout:Other");
  // A failed open must not leave the capture marked as a Spout one.
  EXPECT_FALSE(unknown.is_spout());
}

TEST_F(spout_senders, without_spout_no_sender_is_listed_and_the_absence_is_logged_once) {
  config()->set_bool("/media/live/", "spout_try_receive", true);
  ktv::test::log_capture log;
  // Two passes, since a single listing could not show that the notice is held back the second
  // time.
  for (int i = 0; i < 2; ++i) {
    const std::vector<std::string> names = livecapture_find_spout_senders();
    EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const std::string& n) { return n.rfind("Spout:", 0) == 0; }),
              0);
  }
  int mentions = 0;
  for (const auto& r : log.records) mentions += r.text.find("no Spout library") != std::string::npos;
  EXPECT_EQ(mentions, 1);
  // Opened after the count, so anything this open logs stays out of it.
  ktv_livecapture live;
  EXPECT_FALSE(live.openVerifyInit("Spout:Synth"));
}

}  // namespace
