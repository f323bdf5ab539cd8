#pragma once
// For the end-to-end runs of the preload bank: menu entries chosen with the keyboard.

#include <gtest/gtest.h>

#include <string>

#include "support/ktv_program_runner.h"
#include "support/ktv_frame_watch.h"

namespace ktv::test {

// The File menu (the menu bar's first title, at the screen's upper left), once it shows, and from
// there the entry `downs` places down in the menu `rights` titles to the right (Preload is the
// third title).
inline void choose_menu_entry(program_runner& ktv, int rights, int downs) {
  const unsigned long window = ktv.wait_for_window("^Palcora 7");
  run_xdotool("windowfocus --sync " + std::to_string(window));
  std::string keys;
  for (int i = 0; i < rights; ++i) keys += "Right ";
  for (int i = 0; i < downs; ++i) keys += "Down ";
  ASSERT_TRUE(choose_from_menu(18, 12, keys + "Return")) << "the File menu opened";
}

}  // namespace ktv::test
