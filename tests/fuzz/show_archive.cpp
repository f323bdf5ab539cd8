// A show archive (".ktv") as the editor loads it: the whole zip checked (end record, central
// directory, every member's header, size bound and CRC, the bound of all members together), then
// the documents loaded whole or not at all. The documents are the show archive tests' small text
// documents linked to an editor; the documents' own readers have their own targets.

#include "fuzz_support.h"

#include "editor/show_archive_test_support.h"

#include <memory>

namespace {
struct world : ktv::fuzz::fixture_instance<ktv::test::show_archive::showarchive_test> {
  using showarchive_test::editor;
};
world* g_world = nullptr;  // kept until the process ends
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ktv::fuzz::start();
  ktv::fuzz::hold_audio_manager();
  g_world = new world;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  g_world->editor->load_path(ktv::fuzz::write_input("fuzz.ktv", data, size));
  return 0;
}
