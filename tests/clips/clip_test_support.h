#pragma once
// The state the clip tests without GL start from: the controls' test state, the shipped blend mode
// tables, a counted layer manager and Shift not held; the frame clock is back at 0 afterwards.

#include "compositing/compositing_test_support.h"
#include "controls/control_test_support.h"
#include "core/ktv_frame_clock.h"
#include "widgets/ktv_widget_input.h"

namespace ktv::test {

class clip_control_test : public control_test {
 protected:
  void SetUp() override {
    control_test::SetUp();
    use_shipped_mode_tables();
    g_layermanager = &layers_;
    set_widget_shift_source([] { return false; });
  }
  void TearDown() override {
    g_layermanager = nullptr;
    set_widget_shift_source({});
    frame_clock_set(0);
    control_test::TearDown();
  }

  counted_layermanager layers_;
};

}  // namespace ktv::test
