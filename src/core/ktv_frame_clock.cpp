#include "core/ktv_frame_clock.h"

t_frame_clock g_frame_clock;
std::atomic<int> g_frame_counter {0};
