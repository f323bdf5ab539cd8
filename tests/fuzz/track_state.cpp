// The "/ktv/trackmanager" blob that a widget address does not take: unpacked (LZF, at most 32768
// bytes), parsed with the bounded reader and loaded into the active track of the track manager
// tests' two-track manager, which installs the loader.

#include "fuzz_support.h"

#include "compositing/trackmanager_test_support.h"
#include "io/ktv_osc.h"

#include <memory>

namespace {
struct world : ktv::fuzz::fixture_instance<ktv::test::trackmanager_test> {
  using trackmanager_test::make;
};
world* g_world = nullptr;  // kept until the process ends
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ktv::fuzz::start();
  ktv::fuzz::hold_audio_manager();
  g_world = new world;
  g_world->make(2);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  osc_apply_track_state_blob(data, size);
  g_widgetregistry->delete_pending();
  return 0;
}
