#include "clips/ktv_clip.h"

void ktv_clip::prefetch_frames(std::vector<uint32_t>&, int) {}
