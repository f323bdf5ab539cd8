// A projection-mapping file as the surface loads it, on the mapping tests' square output and
// widget registry. Each input gets a surface of its own: a surface keeps every element it ever held
// (undo brings them back as the same objects) until it goes, so one surface for every input would
// only measure how many inputs the fuzzer has tried.

#include "fuzz_support.h"

#include "core/ktv_undoable.h"
#include "mapping/ktv_keystone2.h"
#include "mapping/mapping_test_support.h"

namespace {
ktv::fuzz::fixture_instance<ktv::test::mapping_test>* g_world = nullptr;  // kept until the process ends
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ktv::fuzz::start();
  g_world = new ktv::fuzz::fixture_instance<ktv::test::mapping_test>;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    ktv_keystone2 surface;
    surface.load_from_path(ktv::fuzz::write_input("fuzz.ktvkeystone2", data, size));
  }
  undo_group_commit();
  undo_groups_clear();
  g_widgetregistry->delete_pending();
  return 0;
}
