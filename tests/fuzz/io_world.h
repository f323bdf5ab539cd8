#pragma once
// The IO tests' world for the IO targets: fresh settings and a widget registry, the keyboard and a
// MIDI-like test device, and faders at the addresses the mapping lines and packets of the seed
// corpus name.

#include "fuzz_support.h"

#include "io/io_test_support.h"
#include "io/ktv_iokeyboard.h"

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
    using io_test::frame;
    using io_test::set_lines;
    using io_test::config;
  };
  base_fixture base;
  std::unique_ptr<ktv_iokeyboard> keyboard;
  ktv::test::test_device device;
  std::vector<std::unique_ptr<ktv::test::value_widget>> widgets;
};

}  // namespace ktv::fuzz
