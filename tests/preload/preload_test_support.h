#pragma once
// A preload bank over two tracks with the frame clock at 1 s, and trigger cue items of its own that
// stand in for the playlist's (the canvas reads and renumbers them).

#include <memory>
#include <vector>

#include "compositing/trackmanager_test_support.h"
#include "core/ktv_frame_clock.h"
#include "preload/ktv_preloadbank.h"

namespace ktv::test {

struct fake_trigger : ktv_preload_trigger_link {
  explicit fake_trigger(int32_t n) : number(n) {}
  int32_t get_preload_number() const override { return number; }
  void set_preload_number(int32_t n) override { number = n; }
  int32_t number;
};

class preload_bank_fixture : public trackmanager_test {
 protected:
  void SetUp() override {
    trackmanager_test::SetUp();
    make(2);
    frame_clock_set(1000);
    bank_ = std::make_unique<ktv_preloadbank>();
    preloadscanvas_set_trigger_source([this] {
      std::vector<ktv_preload_trigger_link*> out;
      for (fake_trigger& t : triggers_) out.push_back(&t);
      return out;
    });
  }
  void TearDown() override {
    preloadscanvas_set_trigger_source({});
    bank_.reset();
    for (int i = 0; i < 3; ++i) g_widgetregistry->delete_pending();
    frame_clock_set(0);
    trackmanager_test::TearDown();
  }
  ktv_preloadscanvas& canvas() { return bank_->canvas; }

  std::unique_ptr<ktv_preloadbank> bank_;
  std::vector<fake_trigger> triggers_;
};

}  // namespace ktv::test
