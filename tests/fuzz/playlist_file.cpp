// A playlist file as the playlist loads it (in place of the open one), on the playlist tests'
// configuration, widget registry and small grid, with the program's own cue items (the tests'
// recording stand-ins are taken away again).

#include "fuzz_playlist.h"
#include "fuzz_support.h"

#include "playlist/playlist_test_support.h"

#include <memory>

namespace {
ktv::fuzz::fixture_instance<ktv::test::playlist_test>* g_world = nullptr;  // kept until the process ends
ktv_playlist* g_playlist = nullptr;                                        // kept until the process ends
std::vector<t_cue_position> g_grid_sizes;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ktv::fuzz::start();
  g_world = new ktv::fuzz::fixture_instance<ktv::test::playlist_test>;
  playlistitem_register_class(PLAYLISTITEM_FADE, {});
  playlistitem_register_class(PLAYLISTITEM_TRIGGER, {});
  g_playlist = new ktv_playlist;
  g_grid_sizes = ktv::fuzz::grid_sizes(*g_playlist);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  g_playlist->load_from_file(ktv::fuzz::write_input("fuzz.ktvplaylist", data, size), -1, -1);
  ktv::fuzz::release_grids(*g_playlist, g_grid_sizes);
  return 0;
}
