#pragma once
// What the preload clip tests share: two tracks of four layers on a real track manager (the
// placement lists of the run are made from these), the frame clock at 1 s, and the preloads a test
// makes, which go after the layers and copies (while the test's Shift source still answers).

#include "compositing/ktv_preloadclip.h"
#include "compositing/trackmanager_test_support.h"
#include "core/ktv_frame_clock.h"

#include <memory>
#include <vector>

namespace ktv::test {

class preload_track_fixture : public trackmanager_test {
 protected:
  void SetUp() override {
    trackmanager_test::SetUp();
    make(2);
    frame_clock_set(1000);
  }
  void TearDown() override {
    before_teardown();
    manager_.reset();
    for (int i = 0; i < 3; ++i) g_widgetregistry->delete_pending();
    preloads_.clear();
    g_widgetregistry->delete_pending();
    frame_clock_set(0);
    trackmanager_test::TearDown();
  }
  // What a test fixture ends before the track manager goes.
  virtual void before_teardown() {}
  // A preload of that index, with the media when one is given.
  ktv_preloadclip& make_preload(unsigned index, ktv_cached_media* media) {
    preloads_.push_back(std::make_unique<ktv_preloadclip>(index));
    if (media) preloads_.back()->set_media(media, true);
    return *preloads_.back();
  }

  std::vector<std::unique_ptr<ktv_preloadclip>> preloads_;
};

}  // namespace ktv::test
