#pragma once
// The program-wide output sample rate (default 44100 Hz) to which every decoder resamples sound,
// read when a decoder opens its audio stream. The audio manager sets it when it opens its devices.
// Any thread.

void set_audio_output_sample_rate(int hz);
int audio_output_sample_rate();
