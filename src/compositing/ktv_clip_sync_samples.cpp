/*
 * Walks the tracks and layers by index and appends one sample per clip with media to out, which is
 * not cleared first. Missing tracks, layers and clips are skipped.
 */
#include "compositing/ktv_clip_sync_samples.h"

#include "clips/ktv_clip.h"
#include "compositing/ktv_layer.h"
#include "compositing/ktv_track.h"
#include "compositing/ktv_trackmanager.h"
#include "media/ktv_cached_media.h"

#include <cstdio>

void compositing_clip_sync_samples(int track_count, int layer_count, float show_rate,
                                   std::vector<t_osc_clip_sample>& out) {
  if (!g_trackmanager || show_rate <= 0) return;
  for (int t = 0; t < track_count; ++t) {
    const ktv_wptr<ktv_track> track = g_trackmanager->get_track(t);
    if (!track) continue;
    for (int l = 0; l < layer_count; ++l) {
      const ktv_wptr<ktv_layer> layer = track->get_layer(l);
      if (!layer) continue;
      const ktv_wptr<ktv_clip> clip = layer.raw()->get_clip();
      if (!clip || !clip->get_media()) continue;
      const ktv_cached_media* media = clip->get_media();
      char key[96];
      std::snprintf(key, sizeof key, "/ktv/track/%u/layer/%u/clip/position", static_cast<unsigned>(t + 1),
                    static_cast<unsigned>(l + 1));
      const float frames_per_second = media->frame_ms() > 0 ? 1000.0f / media->frame_ms() : 0.0f;
      // Media with 40 ms per frame runs at 25 frames per second; in a 50 Hz show with 100 media
      // frames the advance is 0.5 * 0.01 = 0.005, a full pass in 200 show frames. A frame time or
      // frame count of zero gives 0 instead of a division by zero.
      const double advance = media->frame_count()
                                 ? static_cast<double>(frames_per_second / show_rate) * (1.0 / media->frame_count())
                                 : 0.0;
      out.push_back({key, clip->get_position(), clip->get_speed(), advance});
    }
  }
}
