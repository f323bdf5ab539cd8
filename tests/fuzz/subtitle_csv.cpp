// A subtitle CSV file as "Import Subtitle from .csv" reads it into the active grid, on the playlist
// tests' configuration, widget registry and small grid; the file dialog answers with the input.

#include "fuzz_playlist.h"
#include "fuzz_support.h"

#include "core/ktv_dialog_provider.h"
#include "playlist/playlist_test_support.h"

#include <exception>
#include <iostream>

namespace {

struct input_file : ktv_dialog_provider {
  t_file_dialog_answer show_file_dialog(const t_file_dialog_request&) override {
    t_file_dialog_answer answer;
    answer.confirmed = true;
    answer.paths.push_back(path);
    return answer;
  }
  std::vector<t_screen_area> screen_areas() override { return {}; }
  std::string path;
};

ktv::fuzz::fixture_instance<ktv::test::playlist_test>* g_world = nullptr;  // kept until the process ends
ktv_playlist* g_playlist = nullptr;                                        // kept until the process ends
std::vector<t_cue_position> g_grid_sizes;
input_file g_files;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ktv::fuzz::start();
  g_world = new ktv::fuzz::fixture_instance<ktv::test::playlist_test>;
  playlistitem_register_class(PLAYLISTITEM_FADE, {});
  playlistitem_register_class(PLAYLISTITEM_TRIGGER, {});
  g_playlist = new ktv_playlist;
  g_grid_sizes = ktv::fuzz::grid_sizes(*g_playlist);
  set_dialog_provider(&g_files);
  std::cerr.setstate(std::ios::failbit);  // the rejected headers' lines
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  g_files.path = ktv::fuzz::write_input("fuzz.csv", data, size);
  try {
    g_playlist->import_selected_from_csv();
  } catch (const std::exception&) {
    // A file beyond the bounds: refused as a whole.
  }
  ktv::fuzz::release_grids(*g_playlist, g_grid_sizes);
  return 0;
}
