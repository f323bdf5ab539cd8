// A patch dropped onto a cell: a run of Clip Triggers across the row, one per clip of the patch,
// each with a preload clip of its own.

#include "compositing/ktv_trackmanager.h"
#include "core/ktv_frame_clock.h"
#include "output/ktv_patch.h"
#include "playlist/items/ktv_playlistitem.h"
#include "playlist/ktv_playlist.h"
#include "playlist/ktv_playlistcontainer.h"

#include <tinyxml.h>

#include <string>

namespace {

// Turns a patch dropped onto a cue item into Clip Triggers running rightwards from that item's
// cell. The preload bank's loader, kept in one function-local static that the setter fills, takes
// each clip and answers a preload number; the new trigger in the cell then reads that number and
// the patch's fade time. Tracks are assigned in turn, one per Track element, starting at the
// active track.
t_patch_clip_loader& patch_clip_loader() {
  static t_patch_clip_loader loader;
  return loader;
}

}  // namespace

void playlist_set_patch_clip_loader(t_patch_clip_loader loader) { patch_clip_loader() = std::move(loader); }

void ktv_playlistcontainer::drop_patch_on_item(const ktv_patch& patch, ktv_widget& item) {
  if (auto* cue = dynamic_cast<ktv_playlistitem*>(&item); cue && cue->get_container()) {
    cue->get_container()->insert_patch_items(patch, ktv_wptr<ktv_playlistitem>(cue));
  }
}

bool ktv_playlistcontainer::insert_patch_items(const ktv_patch& patch, const ktv_wptr<ktv_playlistitem>& item) {
  const TiXmlElement root = patch.get_xml();
  if (root.ValueStr() != "LumerantaPatch_V2_0" || !item) return false;
  const t_patch_clip_loader& load_clip = patch_clip_loader();
  if (!load_clip) return false;  // no preload bank to hold the clips
  const int32_t track_count = g_trackmanager ? g_trackmanager->get_track_count() : 1;
  int32_t track = g_trackmanager ? g_trackmanager->get_active_track_index() : 0;
  // Copied before the loop, as the first replace_item puts a new item into this cell and the one
  // dropped on no longer stands there.
  t_cue_position target = item->get_position();
  int32_t layer_counter = 0;
  const int32_t fade_ms = patch.get_fade_in_time();
  for (const TiXmlElement* track_element = root.FirstChildElement("Track"); track_element;
       track_element = track_element->NextSiblingElement("Track")) {
    const TiXmlElement* clip = track_element->FirstChildElement("Clip");
    const TiXmlElement* layer = track_element->FirstChildElement("Layer");
    // Clips and layers pair up by order; the run ends with the shorter list or when the target
    // lies outside the grid.
    while (clip && layer && get_item(target)) {
      TiXmlElement clip_copy(*clip);
      clip_copy.RemoveAttribute("transX");
      clip_copy.RemoveAttribute("transY");
      clip_copy.RemoveAttribute("scale");
      layer->QueryIntAttribute("positioninstack", &layer_counter);
      ++layer_counter;
      const int32_t preload_index = load_clip(clip_copy, *layer, track + 1, layer_counter);
      // Without a preload number the cell keeps its item, yet the target still moves on, which
      // leaves a gap in the run.
      if (preload_index > 0) {
        if (ktv_wptr<ktv_playlistitem> trigger = replace_item(target, PLAYLISTITEM_TRIGGER)) {
          const std::string fade = std::to_string(fade_ms);
          playlistitem_reload_with_attributes(*trigger.raw(),
                                              {{"PreloadIndex", std::to_string(preload_index)},
                                               {"FadeInTime", fade},
                                               {"FadeOutTime", fade},
                                               {"ClipPlayMode", "oneshot"}},
                                              static_cast<uint32_t>(frame_clock_millis()));
        }
        if (playlist_) playlist_->store_undo_step(false);
      }
      // A drop at the right edge grows the grid by a column for every clip.
      resize(target.column + 2, target.row);
      // The resize has made this cell: at column 4 it asks for 6 columns, indexes 0 to 5, so
      // column 5 exists.
      target = {target.column + 1, target.row};
      clip = clip->NextSiblingElement("Clip");
      layer = layer->NextSiblingElement("Layer");
      ++layer_counter;
    }
    // With 3 tracks and track 2 active the elements go to 2, 0, 1. The test keeps a count of 0 out
    // of the modulo.
    track = track_count > 0 ? (track + 1) % track_count : 0;
  }
  return true;
}
