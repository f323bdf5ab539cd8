// A preload file as the preload bank loads it: read and checked whole, then each place's clip
// description loaded one a frame, on the preload bank tests' track manager of two tracks.

#include "fuzz_support.h"

#include "compositing/trackmanager_test_support.h"
#include "core/ktv_frame_clock.h"
#include "preload/ktv_preloadbank.h"
#include "preload/ktv_preloadfile.h"

#include <memory>

namespace {
struct world : ktv::fuzz::fixture_instance<ktv::test::trackmanager_test> {
  using trackmanager_test::make;
};
world* g_world = nullptr;           // kept until the process ends
ktv_preloadbank* g_bank = nullptr;  // kept until the process ends
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ktv::fuzz::start();
  ktv::fuzz::hold_audio_manager();
  g_world = new world;
  g_world->make(2);
  frame_clock_set(1000);
  g_bank = new ktv_preloadbank;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (g_bank->load_preload_file(ktv::fuzz::write_input("fuzz.ktvpreload", data, size))) {
    // Every place's load, one a frame as the bank does them, and the frame that ends the run.
    for (int32_t i = 0; i <= kPreloadPlaceLimit; ++i) g_bank->load_next_pending();
  }
  g_widgetregistry->delete_pending();
  return 0;
}
