#pragma once
// The clips a leading instance of a synchronised group reports in its time signal: every clip with
// media on the first tracks and layers, keyed by its Position slider's address
// ("/ktv/track/1/layer/2/clip/position"), with its position, speed and advance per frame at speed 1
// (1 / (media frames per second / show frames per second) of the media, per frame count).
#include "io/ktv_osc.h"

#include <vector>

void compositing_clip_sync_samples(int track_count, int layer_count, float show_rate,
                                   std::vector<t_osc_clip_sample>& out);
