#pragma once
// Controls' tests run on a fresh configuration store (wheel direction, message boxes) with a widget
// registry of their own.

#include "support/ktv_config_fixture.h"
#include "widgets/ktv_widgetregistry.h"

namespace ktv::test {

class control_test : public config_test {
 protected:
  void SetUp() override {
    config_test::SetUp();
    g_widgetregistry = new ktv_widgetregistry;
  }
  void TearDown() override {
    g_widgetregistry->delete_pending();
    delete g_widgetregistry;
    g_widgetregistry = nullptr;
    config_test::TearDown();
  }
};

}  // namespace ktv::test
