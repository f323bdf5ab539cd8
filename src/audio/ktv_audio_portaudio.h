#pragma once
// The one place that calls the PortAudio library: initialisation, the device list, format checks and
// device streams. Every function answers the library's result code (0 for success) or a plain value;
// none throws.

#include "audio/ktv_audio_stream.h"
#include "audio/ktv_audiomanager_devices.h"

#include <memory>
#include <string>

namespace ktv::audio::portaudio {

// Codes of the library that callers name.
constexpr int kNoError = 0;
constexpr int kNotInitialized = -10000;
constexpr int kInternalError = -9986;

int initialise();
void terminate();
std::string version_text();

int device_count();
// False when the library has no record for the index.
bool device_info(int index, t_audiomanager_device& out);
// A device index, or -1 for none.
int default_input_device();
int default_output_device();
std::string host_api_name(int host_api);

// One side of a stream: 16-bit samples, one buffer per channel, no host-specific data.
struct stream_side {
  int device_index;
  int channel_count;
  double suggested_latency;
};

// 0 when the device supports that side alone (16-bit interleaved) at the rate.
int format_supported(const stream_side& side, bool input, double rate);

// Opens a stream with the given sides (null for an absent side), not started, that calls fn with
// user for every block of frames_per_block frames.
int open_stream(std::unique_ptr<ktv_audio_stream>& stream, const stream_side* input, const stream_side* output,
                double rate, unsigned long frames_per_block, t_audio_block_fn fn, void* user);

std::string error_text(int code);

}  // namespace ktv::audio::portaudio
