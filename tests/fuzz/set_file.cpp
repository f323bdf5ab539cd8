// A set file as the set opens it: read whole through the bounded reader, checked, then its patches
// replace the open set's, on a track manager of two tracks (the set tests' fixture).

#include "fuzz_support.h"

#include "compositing/trackmanager_test_support.h"
#include "output/ktv_set_impl.h"

#include <memory>

namespace {
std::unique_ptr<ktv::fuzz::fixture_instance<ktv::test::trackmanager_test>> g_world;
std::unique_ptr<ktv_set_impl> g_set;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ktv::fuzz::start();
  g_world = std::make_unique<ktv::fuzz::fixture_instance<ktv::test::trackmanager_test>>();
  g_world->make(2);
  g_set = std::make_unique<ktv_set_impl>();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (g_set->open_path(ktv::fuzz::write_input("fuzz.kqs", data, size))) {
    for (int i = 0; i < g_set->get_patch_count(); ++i) g_set->get_patch(i)->get_title();
  }
  return 0;
}
