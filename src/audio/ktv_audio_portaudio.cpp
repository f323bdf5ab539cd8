/*
 * Wraps the PortAudio calls: device queries turn the library's records into plain values, and
 * open_stream builds a stream object around a library stream. The library calls the static
 * callback with that object as user data, and the callback passes the buffers on to the block
 * function given at opening. initialise comes before the other calls and terminate after the last
 * stream is closed. Stream calls hand the library's result codes back to the caller.
 */
#include "audio/ktv_audio_portaudio.h"

#include "core/ktv_log.h"
#include "platform/sound_library_messages.h"

#include <portaudio.h>

static constexpr ktv_logger logger{"audio"};

namespace ktv::audio::portaudio {
namespace {

// A device stream. The library calls back on its own thread; the callback never throws.
class portaudio_stream final : public ktv_audio_stream {
 public:
  portaudio_stream(t_audio_block_fn fn, void* user, int input_channels, int output_channels)
      : fn_(fn), user_(user), input_channels_(input_channels), output_channels_(output_channels) {}
  // Closes a stream whose owner did not call close; close clears the pointer, so nothing is closed
  // twice.
  ~portaudio_stream() override {
    if (stream_) Pa_CloseStream(stream_);
  }

  int open(const PaStreamParameters* input, const PaStreamParameters* output, double rate, unsigned long frames) {
    // The library keeps this as the callback's user data, so the object must stay at one address
    // while the stream is open.
    const PaError code = Pa_OpenStream(&stream_, input, output, rate, frames, paNoFlag, &callback, this);
    if (code != paNoError) {
      // A failed open leaves no stream, and the cleared pointer keeps the destructor from closing
      // one.
      stream_ = nullptr;
      return code;
    }
    // The latencies and the rate the stream really got may differ from those asked for, so the
    // getters answer these.
    if (const PaStreamInfo* info = Pa_GetStreamInfo(stream_)) {
      input_latency_ = info->inputLatency;
      output_latency_ = info->outputLatency;
      rate_ = info->sampleRate;
    }
    return paNoError;
  }

  int start() override { return stream_ ? Pa_StartStream(stream_) : paBadStreamPtr; }
  int stop() override {
    if (!stream_) return paNoError;
    const PaError code = Pa_StopStream(stream_);
    // Stopping a stream that is already stopped, or was never started, counts as success.
    return code == paStreamIsStopped ? paNoError : code;
  }
  int close() override {
    if (!stream_) return paNoError;
    const PaError code = Pa_CloseStream(stream_);
    stream_ = nullptr;
    return code;
  }
  double input_latency() const override { return input_latency_; }
  double output_latency() const override { return output_latency_; }
  double sample_rate() const override { return rate_; }

 private:
  // Because the stream is opened non-interleaved, input and output are arrays of channel pointers,
  // which the casts below rely on. An absent side arrives as null and is passed on with 0
  // channels.
  static int callback(const void* input, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                      PaStreamCallbackFlags, void* user) {
    auto* self = static_cast<portaudio_stream*>(user);
    try {
      const t_audio_block_result result =
          self->fn_(self->user_, static_cast<const int16_t* const*>(input), input ? self->input_channels_ : 0,
                    static_cast<int16_t* const*>(output), output ? self->output_channels_ : 0, frames);
      return result == t_audio_block_result::abort_stream ? paAbort : paContinue;
    } catch (...) {
      logger.caught("mixing a block");
      return paContinue;
    }
  }

  PaStream* stream_ = nullptr;
  t_audio_block_fn fn_;
  void* user_;
  int input_channels_;
  int output_channels_;
  double input_latency_ = 0;
  double output_latency_ = 0;
  double rate_ = 0;
};

// The format is left to the caller, since the format check asks for interleaved samples and
// open_stream for one buffer per channel.
PaStreamParameters parameters_of(const stream_side& side, PaSampleFormat format) {
  PaStreamParameters p{};
  p.device = side.device_index;
  p.channelCount = side.channel_count;
  p.sampleFormat = format;
  p.suggestedLatency = side.suggested_latency;
  p.hostApiSpecificStreamInfo = nullptr;
  return p;
}

}  // namespace

int initialise() {
  // What ALSA and JACK say while the devices are probed is for developers: the manager reports what
  // the operator needs to know (no default device) itself.
  ktv::platform::route_sound_library_messages([](const char* text) { KTV_DEBUG(text); });
  return Pa_Initialize();
}
void terminate() { Pa_Terminate(); }

std::string version_text() {
  const char* text = Pa_GetVersionText();
  return text ? text : "";
}

int device_count() {
  const PaDeviceIndex count = Pa_GetDeviceCount();
  // An error comes back as a negative count; 0 makes a loop over the devices run no rounds.
  return count < 0 ? 0 : count;
}

bool device_info(int index, t_audiomanager_device& out) {
  const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
  if (!info) return false;
  // Past the null check the whole record is replaced; when there is none, out stays as the caller
  // left it.
  out = {};
  out.name = info->name ? info->name : "";
  out.host_api = info->hostApi;
  out.max_input_channels = info->maxInputChannels;
  out.max_output_channels = info->maxOutputChannels;
  out.default_low_input_latency = info->defaultLowInputLatency;
  out.default_low_output_latency = info->defaultLowOutputLatency;
  out.default_high_input_latency = info->defaultHighInputLatency;
  out.default_high_output_latency = info->defaultHighOutputLatency;
  out.default_sample_rate = info->defaultSampleRate;
  out.device_index = index;
  return true;
}

int default_input_device() {
  const PaDeviceIndex index = Pa_GetDefaultInputDevice();
  return index == paNoDevice ? -1 : index;
}

int default_output_device() {
  const PaDeviceIndex index = Pa_GetDefaultOutputDevice();
  return index == paNoDevice ? -1 : index;
}

std::string host_api_name(int host_api) {
  const PaHostApiInfo* info = Pa_GetHostApiInfo(host_api);
  return info && info->name ? info->name : "";
}

int format_supported(const stream_side& side, bool input, double rate) {
  const PaStreamParameters p = parameters_of(side, paInt16);
  // Exactly one side is passed, so a device is checked without regard to what it would be paired
  // with.
  return Pa_IsFormatSupported(input ? &p : nullptr, input ? nullptr : &p, rate);
}

int open_stream(std::unique_ptr<ktv_audio_stream>& stream, const stream_side* input, const stream_side* output,
                double rate, unsigned long frames_per_block, t_audio_block_fn fn, void* user) {
  // The old stream goes first, so after any failure the caller holds null.
  stream.reset();
  PaStreamParameters in{};
  PaStreamParameters out{};
  if (input) in = parameters_of(*input, paInt16 | paNonInterleaved);
  if (output) out = parameters_of(*output, paInt16 | paNonInterleaved);
  auto opened = std::make_unique<portaudio_stream>(fn, user, input ? input->channel_count : 0,
                                                   output ? output->channel_count : 0);
  const int code = opened->open(input ? &in : nullptr, output ? &out : nullptr, rate, frames_per_block);
  if (code != paNoError) return code;
  // Only an opened stream is handed over. Moving the pointer leaves the object where it is, so the
  // address the callback holds stays good.
  stream = std::move(opened);
  return paNoError;
}

std::string error_text(int code) {
  const char* text = Pa_GetErrorText(code);
  return text ? text : "";
}

}  // namespace ktv::audio::portaudio
