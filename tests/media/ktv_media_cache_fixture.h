#pragma once
// A media cache on the test's GL context, with a fresh configuration held for the whole test, and
// small media files made by the tests (pictures with FreeImage, videos with the ffmpeg program).

#include "media/ffmpeg_test_media.h"
#include "core/ktv_configuration.h"
#include "core/ktv_frame_clock.h"
#include "media/ktv_globalmediacache.h"
#include "media/live/ktv_livecapture.h"
#include "support/ktv_gl_fixture.h"
#include "support/ktv_test_env.h"
#include "support/ktv_observer_scope.h"

#include <memory>
#include <string>
#include <vector>

namespace ktv::test {

class media_cache_gl_test : public ktv_gl_test {
 protected:
  void SetUp() override {
    ktv_gl_test::SetUp();
    if (HasFatalFailure()) return;
    reset_settings();
    config_ = std::make_unique<ktv_singleton_ref<ktv_configuration>>();
    configure(config());
    frame_clock_set(0);
    g_frame_counter = 0;
    cache_.make();
  }
  void TearDown() override {
    cache_.reset();
    config_.reset();
    set_media_drop_handler(nullptr);
    frame_clock_set(0);
    g_frame_counter = 0;
  }
  // Settings a test wants before the cache is made.
  virtual void configure(ktv_configuration&) {}

  ktv_configuration& config() { return **config_; }
  ktv_globalmediacache& cache() { return *cache_; }
  void remake_cache() {
    cache_.reset();
    cache_.make();
  }

 private:
  std::unique_ptr<ktv_singleton_ref<ktv_configuration>> config_;
  observed_ptr<ktv_globalmediacache, ktv_globalmediacache> cache_{g_globalmediacache};
};

}  // namespace ktv::test
