// A playlist file as the playlist loads it (in place of the open one), on the playlist tests'
// configuration and widget registry.

#include "fuzz_support.h"

#include "playlist/playlist_test_support.h"

#include <memory>

namespace {
std::unique_ptr<ktv::fuzz::fixture_instance<ktv::test::playlist_test>> g_world;
std::unique_ptr<ktv_playlist> g_playlist;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ktv::fuzz::start();
  g_world = std::make_unique<ktv::fuzz::fixture_instance<ktv::test::playlist_test>>();
  g_playlist = std::make_unique<ktv_playlist>();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  g_playlist->load_from_file(ktv::fuzz::write_input("fuzz.ktvplaylist", data, size), -1, -1);
  return 0;
}
