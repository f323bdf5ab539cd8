// A set file as the set opens it: read whole through the bounded reader, checked, then its patches
// replace the open set's, on a track manager of two tracks (the set tests' fixture).

#include "fuzz_support.h"

#include "compositing/trackmanager_test_support.h"
#include "core/ktv_undoable.h"
#include "output/ktv_set_impl.h"
#include "widgets/ktv_widgetregistry.h"

#include <memory>

namespace {
struct world : ktv::fuzz::fixture_instance<ktv::test::trackmanager_test> {
  using trackmanager_test::make;
};
world* g_world = nullptr;            // kept until the process ends
ktv_set_impl* g_open_set = nullptr;  // kept until the process ends
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ktv::fuzz::start();
  ktv::fuzz::hold_audio_manager();
  g_world = new world;
  g_world->make(2);
  g_open_set = new ktv_set_impl;
  g_set = g_open_set;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (g_open_set->open_path(ktv::fuzz::write_input("fuzz.kqs", data, size))) {
    for (int i = 0; i < g_open_set->get_patch_count(); ++i) g_open_set->get_patch(i)->get_title();
  }
  // Opening adds the file's patches to those the set holds (unless it clears before loading): each
  // run starts from an empty set, or the set would hold every earlier run's patches.
  {
    ktv_undo_suspend_scope quiet;
    g_open_set->clear();
  }
  g_widgetregistry->delete_pending();
  return 0;
}
