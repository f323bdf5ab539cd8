// A projection-mapping file as the surface loads it, on the mapping tests' square output and
// widget registry.

#include "fuzz_support.h"

#include "mapping/ktv_keystone2.h"
#include "mapping/mapping_test_support.h"

#include <memory>

namespace {
ktv::fuzz::fixture_instance<ktv::test::mapping_test>* g_world = nullptr;  // kept until the process ends
ktv_keystone2* g_surface = nullptr;  // kept until the process ends
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ktv::fuzz::start();
  g_world = new ktv::fuzz::fixture_instance<ktv::test::mapping_test>;
  g_surface = new ktv_keystone2;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  g_surface->load_from_path(ktv::fuzz::write_input("fuzz.ktvkeystone2", data, size));
  g_widgetregistry->delete_pending();
  return 0;
}
