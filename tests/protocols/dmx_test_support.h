#pragma once
// DMX device tests: the IO fixture (fresh settings, widget registry) with the start-up finished, so
// received levels post events, and helpers that feed universes and read what reached widgets.
#include "core/ktv_globals.h"
#include "io/io_test_support.h"
#include "protocols/ktv_iodmx.h"

#include <vector>

namespace ktv::test {

class dmx_test : public io_test {
 protected:
  void SetUp() override {
    io_test::SetUp();
    g_starting_up = false;
  }
  void TearDown() override {
    g_starting_up = true;
    io_test::TearDown();
  }
  // Levels of channels 1.. of one universe, the rest 0, as a packet of a source, and the frame's look
  // at the newest levels that makes their changes events.
  static void feed(ktv_iodmx& device, int universe, const std::vector<uint8_t>& levels) {
    device.dmx_input(universe, levels.data(), levels.size());
    device.post_input_changes();
  }
  // Frames until no event waits for the key pair (at most `limit`).
  static void drain(ktv_iodmx& device, int32_t a, int32_t b, int limit = 100) {
    for (int i = 0; i < limit && device.queued_events(a, b) > 0; ++i) frame();
  }
};

}  // namespace ktv::test
