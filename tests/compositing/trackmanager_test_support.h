#pragma once
// What the track manager, layer manager and patch tests share: a fresh settings store and widget
// registry, the shipped mode tables, four layers per track, and a track manager with a chosen track
// count made after the settings are written.

#include <memory>

#include "compositing/compositing_test_support.h"
#include "compositing/ktv_trackmanager_impl.h"
#include "controls/control_test_support.h"
#include "support/ktv_observer_scope.h"
#include "widgets/ktv_widget_input.h"

namespace ktv::test {

class trackmanager_test : public control_test {
 protected:
  void SetUp() override {
    control_test::SetUp();
    use_shipped_mode_tables();
    g_layermanager = &layers_;
    set_widget_control_source([] { return false; });
    set_widget_shift_source([] { return false; });
  }
  void TearDown() override {
    manager_.reset();
    g_layermanager = nullptr;
    set_widget_control_source({});
    set_widget_shift_source({});
    control_test::TearDown();
  }
  ktv_trackmanager_impl& make(int tracks) {
    manager_.reset();
    config()->set_int("/windows/misc/", "track_count", tracks);
    return manager_.make(compositing_mode_tables());
  }
  ktv_track& track(int i) { return *manager_->get_track(i).raw(); }

  counted_layermanager layers_;  // 4 layers per track
  observed_ptr<ktv_trackmanager_impl, ktv_trackmanager> manager_{g_trackmanager};
};

}  // namespace ktv::test
