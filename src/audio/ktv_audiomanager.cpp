/*
 * Opens the audio devices or the null output, mixes the clips' queued sound into each output block
 * and reports devices, rates and levels. Opening goes through close, then the per-channel levels
 * and volumes, the stream, the channels and last the start, so the first block finds everything in
 * place. From then on the stream's thread runs process_block. state_mutex_ covers opening and
 * closing, channels_lock_ the channel lists, which blocks and clip calls share and only reopening
 * or closing takes exclusively, and hooks_mutex_ the capture and the analysis.
 */
#include "audio/ktv_audiomanager.h"

#include "audio/ktv_audio_rate.h"

#include "core/ktv_globals.h"
#include "audio/ktv_audio_clock.h"
#include "audio/ktv_audio_portaudio.h"
#include "core/ktv_configuration.h"
#include "core/ktv_log.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

static constexpr ktv_logger logger{"audio"};

namespace pa = ktv::audio::portaudio;

ktv_audiomanager* g_audiomanager = nullptr;

namespace {
constexpr const char* kOut = "/audiomanager/out/";
constexpr const char* kIn = "/audiomanager/in/";
constexpr int kInvalidChannelCount = -9998;
constexpr int kInvalidSampleRate = -9997;

// Both kinds of stream get this function with the manager as user, so the cast must match the this
// passed where they are opened.
t_audio_block_result stream_block(void* user, const int16_t* const* input, int input_channels, int16_t* const* output,
                                  int output_channels, unsigned long frames) {
  return static_cast<ktv_audiomanager*>(user)->process_block(input, input_channels, output, output_channels, frames);
}

// The null output's format from the settings, kept to what a device could run at.
void null_output_format(double& rate, double& latency) {
  ktv_singleton_ref<ktv_configuration> config;
  const int stored_rate = config->get_int(kOut, "samplerate", 0);
  const double stored_latency = config->get_double(kOut, "latency", 0);
  // A missing setting reads as 0 and falls outside the range, so it ends up at 44100 Hz; the
  // latency likewise becomes 0.1 s.
  rate = stored_rate >= 8000 && stored_rate <= 384000 ? stored_rate : 44100;
  latency = stored_latency > 0 && stored_latency <= 2.0 ? stored_latency : 0.1;
}
}  // namespace

ktv_audiomanager* ktv_audiomanager::acquire() { return ktv_singleton_ref<ktv_audiomanager>::acquire(); }
void ktv_audiomanager::release() { ktv_singleton_ref<ktv_audiomanager>::release(); }
double ktv_audiomanager::get_clock_ms() { return ktv_audio_clock_ms(); }

ktv_audiomanager::ktv_audiomanager() {
  if (g_shutting_down) return;
  bool open_audio;
  {
    ktv_singleton_ref<ktv_configuration> config;
    open_audio = config->get_bool(kOut, "open_audio", true);
  }
  // With audio switched off in the settings not even the null output is opened.
  if (!open_audio) return;
  try {
    // A failed start of the library leaves the device lists empty and makes the open calls answer
    // kNotInitialized, which leads to the null output below.
    library_open_ = pa::initialise() == pa::kNoError;
    if (library_open_) KTV_DEBUG("Portaudio Version: " + pa::version_text());
    enumerate_devices();
    open_from_settings();
  } catch (...) {
    KTV_INFO("A001: crash during opening of audio devices. Please ensure default audio input and output");
  }
  // Reached after an exception too, so the program still gets an output that consumes the mix.
  if (!is_open()) {
    KTV_INFO(
        "A002: No default audio. Please make sure there is a default audio recording and a default audio "
        "playback device");
    double rate, latency;
    null_output_format(rate, latency);
    open_null_output(rate, 2, latency);
  }
}

ktv_audiomanager::~ktv_audiomanager() {
  // The null output is no choice of the operator's: the stored devices stay for the next start.
  if (is_open()) save_settings();
  // Comes after the saving, because close resets the rate, the latencies and the selection that
  // save_settings stores. The library is shut down only once its stream is gone.
  close();
  if (library_open_) pa::terminate();
}

void ktv_audiomanager::enumerate_devices() {
  std::vector<t_audiomanager_device> devices;
  if (library_open_) {
    const int count = pa::device_count();
    for (int i = 0; i < count; ++i) {
      t_audiomanager_device device;
      // An index without a record is skipped, so positions in the lists can differ from device
      // indices; each device carries its own device_index for the library.
      if (pa::device_info(i, device)) devices.push_back(device);
    }
  }
  lists_ = audiomanager_build_device_lists(devices);
}

// Tries the stored device names, then the stored list positions, then the default devices, and
// saves whatever opened. Names come first because positions shift when a device is plugged in or
// removed. If all three fail nothing is saved and the old settings stay.
void ktv_audiomanager::open_from_settings() {
  int rate;
  double latency;
  std::string out_name, in_name;
  {
    ktv_singleton_ref<ktv_configuration> config;
    rate = config->get_int(kOut, "samplerate", 0);
    latency = config->get_double(kOut, "latency", 0);
    out_name = config->get_string(kOut, "devicename_indexed", "");
    in_name = config->get_string(kIn, "devicename_indexed", "");
  }
  // An unknown name gives -1, which open_devices treats as an absent side, so one known device is
  // enough for a one-sided stream.
  auto position_of = [&](const std::string& name, bool input) {
    auto it = lists_.by_name.find(name);
    if (it == lists_.by_name.end()) return -1;
    return input ? it->second.input_position : it->second.output_position;
  };
  if (open_devices(position_of(out_name, false), position_of(in_name, true), rate, latency) == 0) {
    save_settings();
    return;
  }
  int out_position, in_position;
  {
    ktv_singleton_ref<ktv_configuration> config;
    // The attempt above saves only on success, so these keys still hold the positions stored
    // earlier.
    out_position = config->get_int(kOut, "device", -1);
    in_position = config->get_int(kIn, "device", -1);
  }
  if (open_devices(out_position, in_position, rate, latency) == 0 || open_default_devices() == 0) save_settings();
}

int ktv_audiomanager::open_default_devices() {
  // close and open_devices lock this mutex again on the same thread, so it has to be recursive.
  std::lock_guard lock(state_mutex_);
  try {
    close();
    if (!library_open_) return pa::kNotInitialized;
    auto position_of = [](const std::vector<t_audiomanager_device>& list, int device_index) {
      for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].device_index == device_index) return static_cast<int>(i);
      }
      // When the default device is not in the list the last entry is taken: position 2 of three
      // devices. An empty list gives -1, and that side is left out.
      return static_cast<int>(list.size()) - 1;
    };
    const int in_position = position_of(lists_.inputs, pa::default_input_device());
    const int out_position = position_of(lists_.outputs, pa::default_output_device());
    return open_devices(out_position, in_position, 44100, 0.1);
  } catch (...) {
    logger.caught("opening the default devices");
    return pa::kInternalError;
  }
}

// Opens the devices at these list positions with all their channels; a position outside its list
// means no such side. Whatever was open is closed first, even if the new stream then fails to
// open.
int ktv_audiomanager::open_devices(int output_position, int input_position, double sample_rate, double latency) {
  std::lock_guard lock(state_mutex_);
  close();
  if (!library_open_) return pa::kNotInitialized;
  // As unsigned, -1 becomes the largest value, so one comparison rejects both negative and too
  // large positions.
  const bool has_input = static_cast<unsigned>(input_position) < lists_.inputs.size();
  const bool has_output = static_cast<unsigned>(output_position) < lists_.outputs.size();
  pa::stream_side in{}, out{};
  if (has_input) {
    const t_audiomanager_device& d = lists_.inputs[input_position];
    in = {d.device_index, d.max_input_channels, latency};
    selected_input_ = input_position;
  }
  int output_channels = 0;
  if (has_output) {
    const t_audiomanager_device& d = lists_.outputs[output_position];
    out = {d.device_index, d.max_output_channels, latency};
    output_channels = d.max_output_channels;
    selected_output_ = output_position;
    set_output_format(output_channels);
  }
  int code;
  try {
    code = pa::open_stream(stream_, has_input ? &in : nullptr, has_output ? &out : nullptr, sample_rate,
                           kAudioFramesPerBlock, &stream_block, this);
  } catch (...) {
    logger.caught("opening the stream");
    code = pa::kInternalError;
  }
  if (code != pa::kNoError) {
    // Also undoes the selection made above, so a failed open leaves no device selected.
    close();
    return code;
  }
  return start_stream(has_output, output_channels);
}

int ktv_audiomanager::open_null_output(double sample_rate, int channels, double latency, t_null_output_pacing pacing) {
  std::lock_guard lock(state_mutex_);
  close();
  if (channels <= 0) return kInvalidChannelCount;
  // Written as a negation so that a NaN rate is refused as well as 0 and negative ones.
  if (!(sample_rate > 0)) return kInvalidSampleRate;
  set_output_format(channels);
  // No device is selected here: both selections stay at the -1 that close gave them.
  stream_ = std::make_unique<ktv_audio_null_stream>(sample_rate, channels, latency, pacing, &stream_block, this);
  null_output_ = true;
  KTV_INFO("No audio device is open: sound is mixed by the null output (" + std::to_string(channels) + " channels at " +
           std::to_string(static_cast<int>(sample_rate)) + " Hz) and not played");
  return start_stream(true, channels);
}

// Finishes an opening for devices and the null output alike. The caller holds state_mutex_ and has
// set stream_; a failed start closes everything again.
int ktv_audiomanager::start_stream(bool has_output, int output_channels) {
  input_latency_ = stream_->input_latency();
  output_latency_ = stream_->output_latency();
  sample_rate_ = stream_->sample_rate();
  if (has_output) {
    // New FIFOs take their size and pre-fill from these, so they are set before any channel exists.
    g_audiomanager_latency = output_latency_.load();
    g_audiomanager_samplerate = sample_rate_.load();
    std::unique_lock channels(channels_lock_);
    set_output_channel_count(output_channels);
  }
  // Blocks may run from here on. The channels exist by now, and the exclusive lock above has been
  // released, so the first block can take it shared.
  const int code = stream_->start();
  if (code != 0) {
    close();
    return code;
  }
  stream_open_ = true;
  // Decoders resample clip sound to the rate the output runs at.
  if (has_output) set_audio_output_sample_rate(static_cast<int>(sample_rate_.load()));
  return 0;
}

int ktv_audiomanager::run_null_output_blocks(int n) {
  std::lock_guard lock(state_mutex_);
  // Answers 0 for a device stream as well as for no stream. The state lock is held during the
  // blocks, so the stream cannot be closed under them.
  auto* null_stream = dynamic_cast<ktv_audio_null_stream*>(stream_.get());
  return null_stream && has_output() ? null_stream->render_blocks(n) : 0;
}

// Must run while the stream is open: after close the rate and the latency are 0, the positions -1
// and the names empty.
void ktv_audiomanager::save_settings() {
  std::lock_guard lock(state_mutex_);
  ktv_singleton_ref<ktv_configuration> config;
  config->set_int(kOut, "samplerate", static_cast<int32_t>(get_samplerate()));
  config->set_int(kOut, "device", selected_output_);
  config->set_double(kOut, "latency", get_latency(0));
  config->set_string(kOut, "devicename_indexed", get_device_unique_name(0));
  config->set_int(kIn, "device", selected_input_);
  config->set_string(kIn, "devicename_indexed", get_device_unique_name(1));
}

// May be called with nothing open; it then only resets the state, which the open functions rely on
// for a fresh start.
void ktv_audiomanager::close() {
  std::lock_guard lock(state_mutex_);
  if (stream_) {
    // Stopping waits for the running block, so nothing mixes once the channels go below.
    if (stream_->stop() != 0) KTV_INFO("IO014: Audio Stream did not stop properly");
    if (stream_->close() != 0) KTV_INFO("IO015: Audio Stream did not close properly");
    stream_.reset();
  }
  stream_open_ = false;
  null_output_ = false;
  input_latency_ = 0;
  output_latency_ = 0;
  sample_rate_ = 0;
  selected_input_ = -1;
  selected_output_ = -1;
  // Taken only after the stream has stopped. Held earlier, it would block a running block that
  // wants it shared, while stop waits for that same block.
  std::unique_lock channels(channels_lock_);
  set_output_channel_count(0);
}

void ktv_audiomanager::set_output_format(int channels) {
  std::unique_lock lock(channels_lock_);
  // Atomics can be neither copied nor moved, so the vectors are replaced instead of resized, and
  // every reopening sets levels and volumes back to 1.
  levels_ = std::vector<std::atomic<float>>(static_cast<size_t>(std::max(channels, 0)));
  volumes_ = std::vector<std::atomic<float>>(static_cast<size_t>(std::max(channels, 0)));
  for (auto& level : levels_) level = 1.0f;
  for (auto& volume : volumes_) volume = 1.0f;
}

// The caller holds channels_lock_ exclusively. All channels are replaced even when the number
// stays the same, so sound queued before is dropped.
void ktv_audiomanager::set_output_channel_count(int n) {
  // Destroying a channel lets go of its FIFOs' references to their feeds.
  while (!channels_.empty()) channels_.pop_back();
  for (int i = 0; i < n; ++i) channels_.push_back(std::make_unique<t_audiomanager_channel>());
}

// Direction 1 is the input and any other value the output, here and in the other getters.
double ktv_audiomanager::get_latency(int direction) const {
  return direction == 1 ? input_latency_.load() : output_latency_.load();
}

double ktv_audiomanager::get_samplerate() const { return sample_rate_.load(); }

int ktv_audiomanager::get_output_channel_count() const {
  std::shared_lock lock(channels_lock_);
  return static_cast<int>(channels_.size());
}

int ktv_audiomanager::get_selected_device(int direction) const {
  std::lock_guard lock(state_mutex_);
  return direction == 1 ? selected_input_ : selected_output_;
}

const std::vector<t_audiomanager_device>& ktv_audiomanager::list_of(int direction) const {
  return direction == 1 ? lists_.inputs : lists_.outputs;
}

std::string ktv_audiomanager::get_device_name(int direction) const {
  std::lock_guard lock(state_mutex_);
  const auto& list = list_of(direction);
  const int position = direction == 1 ? selected_input_ : selected_output_;
  // The unsigned comparison also catches the -1 of a side that is not selected.
  if (!is_open() || static_cast<unsigned>(position) >= list.size()) return {};
  return audiomanager_device_name_utf8(list[position].name);
}

// This is the name that open_from_settings later looks up in by_name, so it is answered
// unconverted, unlike the display name above.
std::string ktv_audiomanager::get_device_unique_name(int direction) const {
  std::lock_guard lock(state_mutex_);
  const auto& list = list_of(direction);
  const int position = direction == 1 ? selected_input_ : selected_output_;
  if (!is_open() || static_cast<unsigned>(position) >= list.size()) return {};
  return list[position].unique_name;
}

std::vector<std::string> ktv_audiomanager::list_device_names(int direction) const {
  std::vector<std::string> names;
  if (!has_output()) return names;
  for (const t_audiomanager_device& d : list_of(direction)) {
    names.push_back(audiomanager_device_name_utf8(d.name) + "    (" + pa::host_api_name(d.host_api) + ")");
  }
  return names;
}

std::vector<std::string> ktv_audiomanager::list_samplerates(int direction, unsigned position) const {
  static constexpr double kStandardRates[] = {8000,  9600,  11025, 12000, 16000, 22050, 24000,
                                              32000, 44100, 48000, 88200, 96000, -1};
  std::vector<std::string> rates;
  const auto& list = list_of(direction);
  if (!has_output() || !library_open_ || position >= list.size()) return rates;
  const t_audiomanager_device& d = list[position];
  const bool input = direction == 1;
  // Each rate is tried with all the device's channels, as open_devices would use them, but at its
  // low default latency.
  const pa::stream_side side{d.device_index, input ? d.max_input_channels : d.max_output_channels,
                             input ? d.default_low_input_latency : d.default_low_output_latency};
  // The -1 at the end of the table stops the loop.
  for (size_t i = 0; kStandardRates[i] > 0; ++i) {
    if (pa::format_supported(side, input, kStandardRates[i]) != 0) continue;
    char text[32];
    // %g prints whole rates without a fraction, such as 44100, and its six digits are enough for
    // the largest, 96000.
    std::snprintf(text, sizeof text, "%g", kStandardRates[i]);
    rates.emplace_back(text);
  }
  return rates;
}

std::string ktv_audiomanager::get_error_text(int code) { return pa::error_text(code); }

std::vector<float> ktv_audiomanager::get_channel_levels() const {
  std::vector<float> levels;
  get_channel_levels(levels);
  return levels;
}

void ktv_audiomanager::get_channel_levels(std::vector<float>& levels) const {
  std::shared_lock lock(channels_lock_);
  // Clearing keeps the vector's storage, so a caller that passes the same one every frame need not
  // allocate again.
  levels.clear();
  for (const auto& level : levels_) levels.push_back(level.load());
}

void ktv_audiomanager::set_channel_volume(int channel, float volume) {
  // A shared lock is enough: the vector keeps its size and the value itself is atomic, so a block
  // being mixed is not held up.
  std::shared_lock lock(channels_lock_);
  if (channel < 0 || static_cast<size_t>(channel) >= volumes_.size()) {
    throw std::out_of_range("audio channel " + std::to_string(channel) + " outside the output");
  }
  volumes_[channel].exchange(volume);
}

// Goes through all the channels, since a feed may be queued on several of them at once.
void ktv_audiomanager::remove_clip(t_audiomanager_clip* feed) {
  std::shared_lock lock(channels_lock_);
  for (auto& channel : channels_) channel->remove(feed);
}

void ktv_audiomanager::flush_clip(t_audiomanager_clip* feed) {
  std::shared_lock lock(channels_lock_);
  for (auto& channel : channels_) channel->flush(feed);
}

// An output channel outside the range is ignored without an error, unlike in set_channel_volume,
// so a clip may be routed to more channels than the open device has.
void ktv_audiomanager::write_clip_channel(t_audiomanager_clip* feed, const int16_t* block, int frames,
                                          int output_channel) {
  std::shared_lock lock(channels_lock_);
  if (output_channel < 0) return;
  const auto i = static_cast<size_t>(output_channel);
  if (i >= channels_.size() || i >= volumes_.size()) return;
  channels_[i]->write(feed, block, frames);
}

size_t ktv_audiomanager::queued_clip_bytes(t_audiomanager_clip* feed, int output_channel) const {
  std::shared_lock lock(channels_lock_);
  if (output_channel < 0 || static_cast<size_t>(output_channel) >= channels_.size()) return 0;
  return channels_[output_channel]->queued_bytes(feed);
}

bool ktv_audiomanager::holds_clip(t_audiomanager_clip* feed, int output_channel) const {
  std::shared_lock lock(channels_lock_);
  if (output_channel < 0 || static_cast<size_t>(output_channel) >= channels_.size()) return false;
  return channels_[output_channel]->holds(feed);
}

// A running block holds hooks_mutex_ while it calls the capture, so once this returns the old one
// is no longer in use.
void ktv_audiomanager::set_output_capture(output_capture capture) {
  std::lock_guard lock(hooks_mutex_);
  capture_ = std::move(capture);
}

// The manager does not own the analysis: its owner passes null here before destroying it, and the
// lock makes that wait for a block still using it.
void ktv_audiomanager::set_analysis(ktv_audio_analysis* analysis) {
  std::lock_guard lock(hooks_mutex_);
  analysis_ = analysis;
}

// Runs on the stream's thread, or on the caller's in manual pacing. It fills the output channels,
// then hands the finished mix to the capture and one channel to the analysis. Only shutting down
// aborts the stream.
t_audio_block_result ktv_audiomanager::process_block(const int16_t* const* input, int input_channels,
                                                     int16_t* const* output, int output_channels,
                                                     unsigned long frames) {
  if (g_shutting_down) return t_audio_block_result::abort_stream;
  try {
    if (g_starting_up) {
      for (int c = 0; c < output_channels; ++c) std::fill(output[c], output[c] + frames, 0);
    } else {
      std::shared_lock lock(channels_lock_);
      for (int c = 0; c < output_channels; ++c) {
        const auto i = static_cast<size_t>(c);
        // The buffer is not cleared beforehand, so a channel without a mixer gets explicit
        // silence.
        if (i >= channels_.size()) {
          std::fill(output[c], output[c] + frames, 0);
          continue;
        }
        const float volume = i < volumes_.size() ? volumes_[i].load() : 1.0f;
        channels_[i]->mix(output[c], frames, volume, scratch_);
        if (i < levels_.size() && frames > 0) {
          const auto [lo, hi] = std::minmax_element(output[c], output[c] + frames);
          // The level is twice the peak-to-peak swing over the full range: samples between -8000
          // and 8000 give 32000 / 65535, about 0.49. Anything swinging over half the range or more
          // is clamped to 1.
          const float level = 2.0f * static_cast<float>(*hi - *lo) / 65535.0f;
          levels_[i].exchange(std::clamp(level, 0.0f, 1.0f));
        }
      }
    }
    // The channel lock is released by now, so a slow capture does not hold up reopening's wait for
    // the channels.
    std::lock_guard lock(hooks_mutex_);
    if (capture_) capture_(output, output_channels, frames);
    // analyze_block reads exactly kAnalyzerBlockSize samples, so a block of another length is left
    // out.
    if (analysis_ && frames == kAnalyzerBlockSize) {
      const bool from_output = analysis_->device_selection.load(std::memory_order_relaxed) == 1;
      const int16_t* const* side = from_output ? output : input;
      const int count = from_output ? output_channels : input_channels;
      const int channel = analysis_->channel.load(std::memory_order_relaxed);
      // Without an input side the pointer is null, and the chosen channel may not exist on the
      // present device; the analysis then skips the block and its bands stay as they were.
      if (side && channel >= 0 && channel < count && side[channel]) analysis_->analyze_block(side[channel]);
    }
  } catch (...) {
    // A failing block never stops the stream.
    logger.caught("mixing a block");
  }
  return t_audio_block_result::continue_stream;
}
