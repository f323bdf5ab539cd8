#pragma once
// What the playlist targets share: a grid keeps every item it made until it is released (an undo may
// put a replaced item back), so a run that only loaded over it or cleared it would keep every earlier
// run's items. Each run ends by releasing the grids and filling them again at the size they had.

#include "playlist/ktv_playlist.h"
#include "playlist/ktv_playlistcontainer.h"
#include "widgets/ktv_widgetregistry.h"

#include <vector>

namespace ktv::fuzz {

inline std::vector<t_cue_position> grid_sizes(ktv_playlist& playlist) {
  std::vector<t_cue_position> sizes;
  for (size_t i = 0; i < playlist.container_count(); ++i) sizes.push_back(playlist.get_container(i)->get_grid_size());
  return sizes;
}

inline void release_grids(ktv_playlist& playlist, const std::vector<t_cue_position>& sizes) {
  for (size_t i = 0; i < playlist.container_count(); ++i) {
    ktv_playlistcontainer* grid = playlist.get_container(i);
    grid->release_contents();
    if (i < sizes.size()) grid->resize(sizes[i].column, sizes[i].row);
  }
  g_widgetregistry->delete_pending();
}

}  // namespace ktv::fuzz
