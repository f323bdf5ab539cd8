#pragma once
// The audio clock that paces the frames: milliseconds of the monotonic clock since its first use.
// The audio manager answers ktv_audiomanager::get_clock_ms with it; the frame timer reads it on its
// own thread and the frame sequence on the GUI thread.

double ktv_audio_clock_ms();
