#pragma once
// The audio manager: the program's one audio stream and the mixer of every clip feed.
//
// It lists the devices of the audio library, opens one stream on the chosen input and output devices,
// remembers the choice in the settings and mixes every clip feed into the output channels on the
// stream's thread, with gain ramps and a level per channel. Without a usable device it runs the null
// output of our own instead, which consumes the mix at the same rate on a thread of its own, so clips
// play and their queues drain as they would on a device. Every block, one channel of the input or the
// output goes to the audio analyser's analysis.
//
// A reference-counted singleton: the main canvas holds one reference from its GL set-up to its GL
// shut-down; everyone else takes one around a use (ktv_singleton_ref<ktv_audiomanager>).
//
// Threads and locks (outermost first; a thread never takes an outer lock while holding an inner one):
// - state_mutex_: the open stream and the device selection; taken by opening, closing and saving
//   (GUI thread) and by manual rendering of the null output. Never taken by the mixer.
// - channels_lock_ (shared): the output channel vector and the level and volume vectors. Exclusive
//   only while they are rebuilt, which happens only while no stream runs; shared for every producer
//   write, flush and remove and for each mixed block. A producer can therefore never reach a channel
//   that a reopen is destroying.
// - each channel's own lock (ktv_audiomanager_channel.h).

#include "audio/ktv_audio_analysis.h"
#include "audio/ktv_audio_null_stream.h"
#include "audio/ktv_audio_stream.h"
#include "audio/ktv_audiomanager_channel.h"
#include "audio/ktv_audiomanager_clip.h"
#include "audio/ktv_audiomanager_devices.h"
#include "core/ktv_ptr.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

class ktv_audiomanager {
 public:
  // Opens the devices from the settings (see open_from_settings), unless "/audiomanager/out/"
  // "open_audio" is off or the program is closing. When no device opens, the null output runs with
  // two channels at the stored rate and latency (44100 Hz and 0.1 s when none is stored).
  ktv_audiomanager();
  ~ktv_audiomanager();
  ktv_audiomanager(const ktv_audiomanager&) = delete;
  ktv_audiomanager& operator=(const ktv_audiomanager&) = delete;

  // The counted singleton: acquire creates the instance on the first call; the last release
  // destroys it.
  static ktv_audiomanager* acquire();
  static void release();

  // Milliseconds of the monotonic clock since its first use; paces the frames. Any thread.
  static double get_clock_ms();

  // 0 on success, else the library's error code. A position outside its list leaves that side out.
  int open_devices(int output_position, int input_position, double sample_rate, double latency);
  // The library's default devices at 44100 Hz and 0.1 s.
  int open_default_devices();
  // The devices named in the settings, else the stored positions, else the defaults; the first that
  // opens is saved. When none opens nothing is saved and no stream is open.
  void open_from_settings();
  // Opens the null output with that many output channels; is_open stays false (no device).
  int open_null_output(double sample_rate, int channels, double latency,
                       t_null_output_pacing pacing = t_null_output_pacing::real_time);
  // Manual pacing: mixes up to n blocks now on the calling thread; answers how many ran.
  int run_null_output_blocks(int n);

  void save_settings();
  void close();
  // A device stream is open. The null output is no device: it answers false.
  bool is_open() const { return stream_open_.load() && !null_output_.load(); }
  // The null output runs in place of a device.
  bool is_null_output() const { return null_output_.load(); }
  // Some output consumes the mix: a device stream or the null output. Clip feeds are written then.
  bool has_output() const { return stream_open_.load(); }

  // direction 1: input, else output. Seconds and Hz of the open stream; 0 without one.
  double get_latency(int direction) const;
  double get_samplerate() const;
  int get_output_channel_count() const;
  int get_selected_device(int direction) const;
  std::string get_device_name(int direction) const;
  std::string get_device_unique_name(int direction) const;
  // "name    (host API)" per device of the list; empty without an output (the null output lists
  // the devices, so that one can be chosen).
  std::vector<std::string> list_device_names(int direction) const;
  // The standard rates the device supports on its own ("%g"); empty without a stream or for a
  // position outside the list.
  std::vector<std::string> list_samplerates(int direction, unsigned position) const;
  static std::string get_error_text(int code);

  // Per output channel: level 0..1 of the last mixed block, and the channel's volume.
  std::vector<float> get_channel_levels() const;
  // The same into the caller's list (its room is kept: a caller per frame allocates nothing).
  void get_channel_levels(std::vector<float>& levels) const;
  // Throws std::out_of_range for a channel outside the open output.
  void set_channel_volume(int channel, float volume);

  // Clip feed operations (ktv_audiomanager_clip.h); any thread.
  void remove_clip(t_audiomanager_clip* feed);
  void flush_clip(t_audiomanager_clip* feed);
  void write_clip_channel(t_audiomanager_clip* feed, const int16_t* block, int frames, int output_channel);
  // Diagnostics and tests: the feed's queued bytes on an output channel (0 without a FIFO there) and
  // whether it has a FIFO there.
  size_t queued_clip_bytes(t_audiomanager_clip* feed, int output_channel) const;
  bool holds_clip(t_audiomanager_clip* feed, int output_channel) const;

  // Receives every mixed block on the mixing thread, after the levels are taken: one buffer per
  // output channel. Empty to stop. For recording and measuring the output.
  using output_capture = std::function<void(const int16_t* const* channels, int channel_count, unsigned long frames)>;
  void set_output_capture(output_capture capture);

  // The audio analyser's analysis, or null: every block, after the mix, it gets one channel of the
  // side it selects (1: the mixed output, else the input) when that side has the channel. Setting it
  // waits for the block in progress, so the old one is not used once this returns.
  void set_analysis(ktv_audio_analysis* analysis);

  // The block function of every stream: mixes all feeds into the output buffers. Public for the
  // streams' callbacks.
  t_audio_block_result process_block(const int16_t* const* input, int input_channels, int16_t* const* output,
                                     int output_channels, unsigned long frames);

  const std::vector<t_audiomanager_device>& input_devices() const { return lists_.inputs; }
  const std::vector<t_audiomanager_device>& output_devices() const { return lists_.outputs; }

 private:
  void enumerate_devices();
  // Rebuilds the level and volume vectors (each element 1.0) and the channels; no stream may run.
  void set_output_format(int channels);
  void set_output_channel_count(int n);  // caller holds channels_lock_ exclusively
  // After a successful open: format, rates, start. Answers the start result.
  int start_stream(bool has_output, int output_channels);
  const std::vector<t_audiomanager_device>& list_of(int direction) const;

  bool library_open_ = false;
  t_audiomanager_device_lists lists_;  // built once per instance; GUI thread

  mutable std::recursive_mutex state_mutex_;  // guards stream_ and the two selected positions
  std::unique_ptr<ktv_audio_stream> stream_;
  int32_t selected_input_ = -33;
  int32_t selected_output_ = -33;

  std::atomic<bool> stream_open_{false};
  std::atomic<bool> null_output_{false};
  std::atomic<double> input_latency_{0};
  std::atomic<double> output_latency_{0};
  std::atomic<double> sample_rate_{0};

  mutable std::shared_mutex channels_lock_;  // guards the shape of the three vectors below
  std::vector<std::atomic<float>> levels_;
  std::vector<std::atomic<float>> volumes_;
  std::vector<std::unique_ptr<t_audiomanager_channel>> channels_;

  std::vector<int16_t> scratch_;  // the mixer's; used only inside process_block, one block at a time

  mutable std::mutex hooks_mutex_;  // guards capture_ and analysis_; held by the mixer for each block's hand-over
  output_capture capture_;
  ktv_audio_analysis* analysis_ = nullptr;
};

// The main canvas's reference, valid from its GL set-up to its GL shut-down.
extern ktv_audiomanager* g_audiomanager;
