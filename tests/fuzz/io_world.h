#pragma once
// The IO tests' world for the IO targets: fresh settings and a widget registry, the keyboard and a
// MIDI-like test device, and faders at the addresses the mapping lines and packets of the seed
// corpus name.

#include "fuzz_support.h"

#include "io/io_test_support.h"
#include "io/ktv_iokeyboard.h"
#include "io/ktv_osc.h"
#include "support/ktv_loopback.h"

#include <functional>

#include <memory>
#include <string>
#include <vector>

namespace ktv::fuzz {

struct io_world {
  io_world() {
    keyboard = std::make_unique<ktv_iokeyboard>();
    for (const char* name : {"/ktv/test/fader", "/ktv/test/button", "/ktv/layer1/opacity"})
      widgets.push_back(std::make_unique<ktv::test::value_widget>(name));
  }
  // One frame: the clock moves on 20 ms and every device drains.
  void frame() { base.frame(); }

  struct base_fixture : fixture_instance<ktv::test::io_test> {
    using io_test::config;
    using io_test::frame;
    using io_test::set_lines;
  };
  base_fixture base;
  std::unique_ptr<ktv_iokeyboard> keyboard;
  ktv::test::test_device device;
  std::vector<std::unique_ptr<ktv::test::value_widget>> widgets;
};

// An OSC target's start: the world, confined to loopback (whatever a packet asks to be sent to,
// nothing leaves this machine), the device's own socket and its replies off unless `configure` turns
// them on, then the OSC device, made as the program's device.
inline ktv_osc* start_osc_target(io_world*& world, const std::function<void(ktv_configuration*)>& configure = {}) {
  start();
  ktv::test::confine_to_loopback();
  world = new io_world;  // kept until the process ends
  ktv_configuration* config = world->base.config();
  config->set_bool("/osc/", "receive", false);
  config->set_bool("/osc/", "sendingreply", false);
  if (configure) configure(config);
  g_osc = new ktv_osc;  // kept until the process ends
  return g_osc;
}

}  // namespace ktv::fuzz
