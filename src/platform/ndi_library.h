#pragma once
// The NDI runtime as the live capture uses it: a finder that lists the sources on the network, a
// receiver per source, its frame synchroniser (the newest picture and the sound the caller asks
// for), sound conversion to interleaved 16-bit samples and the PTZ commands of a camera.
//
// This system has no NDI runtime: ndi_library_get answers null until a library is installed, and
// nothing here opens a socket. The frame records below mirror what the runtime fills in.
//
// Threads: the finder belongs to one thread at a time (the discovery thread); a receiver and its
// frame synchroniser may be used from the connect thread and the GUI thread, one call at a time per
// object. Every call may fail inside the library; callers treat a failure as "nothing produced".

#include <cstdint>
#include <limits>

namespace ktv::platform {

constexpr uint32_t ndi_fourcc(char a, char b, char c, char d) {
  return static_cast<uint32_t>(static_cast<uint8_t>(a)) | static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}
constexpr uint32_t kNdiFourccUYVY = ndi_fourcc('U', 'Y', 'V', 'Y');
constexpr uint32_t kNdiFourccBGRA = ndi_fourcc('B', 'G', 'R', 'A');
constexpr uint32_t kNdiFourccFLTp = ndi_fourcc('F', 'L', 'T', 'p');
// The runtime's time code for "synthesise one".
constexpr int64_t kNdiTimecodeSynthesize = std::numeric_limits<int64_t>::max();

// Frame types a capture answers.
constexpr int kNdiFrameNone = 0;
constexpr int kNdiFrameVideo = 1;
constexpr int kNdiFrameAudio = 2;
// Receiver colour format: UYVY without alpha, BGRA with; highest bandwidth.
constexpr int kNdiColourUyvyBgra = 1;
constexpr int kNdiBandwidthHighest = 100;
constexpr int kNdiFormatProgressive = 1;

struct ndi_source {
  const char* name = nullptr;
  const char* url = nullptr;
};

struct ndi_video_frame {
  int xres = 0, yres = 0;
  uint32_t fourcc = kNdiFourccUYVY;
  int frame_rate_n = 30000, frame_rate_d = 1001;
  float picture_aspect_ratio = 0.0f;
  int frame_format = kNdiFormatProgressive;
  int64_t timecode = kNdiTimecodeSynthesize;
  uint8_t* data = nullptr;
  int line_stride = 0;
  const char* metadata = nullptr;
  int64_t timestamp = 0;
};

struct ndi_audio_frame {
  int sample_rate = 48000, channels = 2, samples = 0;
  int64_t timecode = kNdiTimecodeSynthesize;
  uint32_t fourcc = kNdiFourccFLTp;
  float* data = nullptr;  // planar, channel_stride bytes per channel
  int channel_stride = 0;
  const char* metadata = nullptr;
  int64_t timestamp = 0;
};

struct ndi_audio_interleaved_16s {
  int sample_rate = 48000, channels = 2, samples = 0;
  int64_t timecode = kNdiTimecodeSynthesize;
  int reference_level = 0;  // dB of headroom
  int16_t* data = nullptr;  // channels x samples values, filled by the conversion
};

struct ndi_metadata_frame {
  int length = 0;
  int64_t timecode = kNdiTimecodeSynthesize;
  char* data = nullptr;
};

using ndi_finder = void*;
using ndi_receiver = void*;
using ndi_framesync = void*;

class ndi_library {
 public:
  virtual ~ndi_library() = default;

  virtual bool initialize() = 0;
  virtual void destroy() = 0;

  virtual ndi_finder find_create(bool show_local_sources, const char* groups, const char* extra_ips) = 0;
  // The current sources, valid until the next call for the finder.
  virtual const ndi_source* find_get_current_sources(ndi_finder finder, uint32_t& count) = 0;
  virtual void find_destroy(ndi_finder finder) = 0;

  // A receiver connected to nothing yet; null when none can be made.
  virtual ndi_receiver recv_create(int colour_format, int bandwidth) = 0;
  virtual void recv_destroy(ndi_receiver receiver) = 0;
  virtual void recv_connect(ndi_receiver receiver, const ndi_source& source) = 0;
  virtual int recv_get_no_connections(ndi_receiver receiver) = 0;
  // Waits up to timeout_ms for a frame; video or audio may be null (not wanted). The frame type.
  virtual int recv_capture(ndi_receiver receiver, ndi_video_frame* video, ndi_audio_frame* audio,
                           ndi_metadata_frame* metadata, uint32_t timeout_ms) = 0;
  virtual void recv_free_video(ndi_receiver receiver, ndi_video_frame& frame) = 0;
  virtual void recv_free_audio(ndi_receiver receiver, ndi_audio_frame& frame) = 0;

  virtual ndi_framesync framesync_create(ndi_receiver receiver) = 0;
  virtual void framesync_destroy(ndi_framesync framesync) = 0;
  // The newest picture; data stays null while there is none.
  virtual void framesync_capture_video(ndi_framesync framesync, ndi_video_frame& frame, int frame_format) = 0;
  virtual void framesync_free_video(ndi_framesync framesync, ndi_video_frame& frame) = 0;
  virtual void framesync_capture_audio(ndi_framesync framesync, ndi_audio_frame& frame, int sample_rate, int channels,
                                       int samples) = 0;
  virtual void framesync_free_audio(ndi_framesync framesync, ndi_audio_frame& frame) = 0;
  // Fills destination.data (channels x samples values) from the planar float frame.
  virtual void audio_to_interleaved_16s(const ndi_audio_frame& source, ndi_audio_interleaved_16s& destination) = 0;

  virtual bool ptz_is_supported(ndi_receiver receiver) = 0;
  virtual bool ptz_auto_focus(ndi_receiver receiver) = 0;
  virtual bool ptz_white_balance_auto(ndi_receiver receiver) = 0;
  virtual bool ptz_white_balance_indoor(ndi_receiver receiver) = 0;
  virtual bool ptz_white_balance_outdoor(ndi_receiver receiver) = 0;
  virtual bool ptz_white_balance_oneshot(ndi_receiver receiver) = 0;
  virtual bool ptz_exposure_auto(ndi_receiver receiver) = 0;
  virtual bool ptz_zoom(ndi_receiver receiver, float value) = 0;
  virtual bool ptz_zoom_speed(ndi_receiver receiver, float speed) = 0;
  virtual bool ptz_store_preset(ndi_receiver receiver, int preset) = 0;
  virtual bool ptz_focus(ndi_receiver receiver, float value) = 0;
  virtual bool ptz_focus_speed(ndi_receiver receiver, float speed) = 0;
  virtual bool ptz_exposure_manual(ndi_receiver receiver, float level) = 0;
  virtual bool ptz_recall_preset(ndi_receiver receiver, int preset, float speed) = 0;
  virtual bool ptz_pan_tilt(ndi_receiver receiver, float pan, float tilt) = 0;
  virtual bool ptz_pan_tilt_speed(ndi_receiver receiver, float pan_speed, float tilt_speed) = 0;
  virtual bool ptz_white_balance_manual(ndi_receiver receiver, float red, float blue) = 0;
  virtual bool ptz_exposure_manual_v2(ndi_receiver receiver, float iris, float gain, float shutter_speed) = 0;
};

// The process's NDI runtime; null when none is present (always on this system, unless one was
// installed with ndi_library_set).
ndi_library* ndi_library_get();
// Puts a runtime in place (an in-process one); null removes it. The caller keeps it alive while
// anything may use it.
void ndi_library_set(ndi_library* library);

}  // namespace ktv::platform
