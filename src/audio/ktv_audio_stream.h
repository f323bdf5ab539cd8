#pragma once
// One open audio stream that the mixer runs on: a device stream of the audio library
// (ktv_audio_portaudio.h) or the null output of our own (ktv_audio_null_stream.h). Both call the same
// block function on their own thread, once per block, with one 16-bit buffer per channel.

#include <cstdint>

enum class t_audio_block_result { continue_stream, abort_stream };

// input: one buffer per input channel, or null without an input side; output: one buffer per output
// channel, which the function fills completely. The buffers belong to the stream and are valid for
// the call only.
using t_audio_block_fn = t_audio_block_result (*)(void* user, const int16_t* const* input, int input_channels,
                                                  int16_t* const* output, int output_channels, unsigned long frames);

class ktv_audio_stream {
 public:
  virtual ~ktv_audio_stream() = default;
  // Each answers 0 or the audio library's error code.
  virtual int start() = 0;
  // Returns once no block runs and none will until the next start.
  virtual int stop() = 0;
  virtual int close() = 0;

  // Seconds and Hz of the open stream.
  virtual double input_latency() const = 0;
  virtual double output_latency() const = 0;
  virtual double sample_rate() const = 0;
};

// Blocks of this many frames are mixed, whichever stream runs.
constexpr unsigned long kAudioFramesPerBlock = 1024;
