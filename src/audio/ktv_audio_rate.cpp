/*
 * Keeps the rate in one atomic; relaxed order suffices because no other data is published with it.
 */
#include "audio/ktv_audio_rate.h"

#include <atomic>

namespace {
std::atomic<int> g_output_sample_rate{44100};
}  // namespace

void set_audio_output_sample_rate(int hz) { g_output_sample_rate.store(hz, std::memory_order_relaxed); }
int audio_output_sample_rate() { return g_output_sample_rate.load(std::memory_order_relaxed); }
