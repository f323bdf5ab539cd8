#pragma once
// ktv_ffmpeg_decoder: the FFmpeg demuxer and decoder of one media file.
//
// Opens the file, picks one video and one audio stream, reads packets into two rings of 300
// packets, decodes video frames one at a time and audio packet by packet (resampled to the program's
// output sample rate as signed 16-bit interleaved samples), tracks each stream's position in
// milliseconds relative to its start, seeks, and hands out the current picture as a reference, as
// converted pixels or as copied planes.
//
// Every operation that can fail returns a t_ffmpeg_decoder_result; 0 is success. Nothing throws.
// The decoder holds no lock: one thread at a time uses it (callers serialise). FFmpeg runs its own
// decoding threads inside libavcodec.
//
// Decoding follows the send/receive contract of libavcodec: a packet that the decoder refuses for
// now (EAGAIN) stays at the head of its ring while the decoder's output is drained, so packets are
// never re-ordered and a refusal never repeats without progress.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
}

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;
struct SwsContext;

enum t_ffmpeg_decoder_result : int {
  FFMPEG_DECODER_OK = 0,
  FFMPEG_DECODER_CODEC_GENERIC_ERROR = 1,
  FFMPEG_DECODER_FORMAT_NOT_SUPPORTED = 2,
  FFMPEG_DECODER_NO_VIDEO_STREAM = 3,
  FFMPEG_DECODER_CODEC_UNSUPPORTED = 4,
  FFMPEG_DECODER_VIDEO_END = 5,
  FFMPEG_DECODER_FRAME_ACTION_ERROR = 6,
  FFMPEG_DECODER_DECODER_ERROR = 7,
  FFMPEG_DECODER_ENCODER_ERROR = 8,
  FFMPEG_DECODER_BUFFER_EMPTY = 9,
  FFMPEG_DECODER_MEMORY_ERROR = 10,
  FFMPEG_DECODER_NOT_INITIALIZED = 11,
  FFMPEG_DECODER_GENERIC_ERROR = 12,
  FFMPEG_DECODER_FILE_OPEN_ERROR = 13,
  FFMPEG_DECODER_INCORRECT_ARGUMENTS = 14,
  FFMPEG_DECODER_ALREADY_INITIALIZED = 15,
  FFMPEG_DECODER_FILE_WRITE_ERROR = 16,
  FFMPEG_DECODER_NO_MEDIA_STREAM = 17,
  FFMPEG_DECODER_NO_FRAME = 18  // more input needed, or a packet could not be sent: call again
};

// The text of a result code ("Ok", "Video end reached" ...).
const char* ffmpeg_result_text(int code);

// Stream time stamps and milliseconds with a time base num/den, computed in double.
int64_t ffmpeg_pts_to_ms(int64_t ts, int num, int den);
int64_t ffmpeg_ms_to_pts(int64_t ms, int num, int den);

// Copies a planar 4:2:0 frame: w x h bytes of Y, (w / 2) x (h / 2) bytes each of U and V; nothing
// unless the frame has three planes.
void ffmpeg_copy_yuv420_planes(const AVFrame* frame, int w, int h, uint8_t* y, uint8_t* u, uint8_t* v);

// Developer diagnostics on the standard error stream, printed when level_bits meet the debug mask
// (0 at start, so nothing is printed).
void ffmpeg_set_debug_mask(unsigned int mask);
void ffmpeg_debug_print(unsigned int level_bits, const char* format, ...) __attribute__((format(printf, 2, 3)));

// One stream's packets: 300 slots, read and write indices that wrap, and a count. A full ring drops
// its oldest packet instead of blocking.
class PacketBuffer {
 public:
  static constexpr int kCapacity = 300;
  PacketBuffer();
  ~PacketBuffer();
  PacketBuffer(const PacketBuffer&) = delete;
  PacketBuffer& operator=(const PacketBuffer&) = delete;

  // Takes a new reference to the packet's data and releases the caller's packet.
  void push(AVPacket* packet);
  // The head packet, or null; the ring keeps it.
  AVPacket* peek() const;
  // Removes and releases the head packet.
  void drop_head();
  // Releases every packet.
  void clear();
  int count() const { return count_; }
  bool empty() const { return count_ == 0; }
  // Packets dropped because the ring was full, since construction.
  int64_t dropped() const { return dropped_; }

 private:
  struct slot {
    bool occupied = false;
    AVPacket* packet = nullptr;
  };
  slot slots_[kCapacity];
  int32_t read_ = 0;
  int32_t write_ = 0;
  int32_t count_ = 0;
  int64_t dropped_ = 0;
};

// Converts pictures to packed BGRA rows, in the colour matrix and range each picture is tagged with,
// with a scaler of its own and a scratch picture that it keeps between calls (the scalers' vector
// paths write whole groups of pixels, so they never write into the destination directly). One thread
// at a time; independent of any decoder.
class ktv_ffmpeg_bgra_converter {
 public:
  ktv_ffmpeg_bgra_converter() = default;
  ~ktv_ffmpeg_bgra_converter();
  ktv_ffmpeg_bgra_converter(const ktv_ffmpeg_bgra_converter&) = delete;
  ktv_ffmpeg_bgra_converter& operator=(const ktv_ffmpeg_bgra_converter&) = delete;

  // Writes h rows of w x 4 bytes, top row first or, when asked, bottom row first (the picture scaled
  // to w x h when its size differs); false when the picture cannot be converted. With rgba the
  // rows are written in RGBA order instead (the first and third byte of every pixel traded on the
  // way, as mt_flip_it_bgra would after).
  bool copy(const AVFrame* frame, int w, int h, uint8_t* destination, bool bottom_row_first = false, bool rgba = false);

 private:
  SwsContext* scaler_ = nullptr;
  AVFrame* scratch_ = nullptr;
};

class ktv_ffmpeg_decoder {
 public:
  explicit ktv_ffmpeg_decoder(const std::string& file_name);  // UTF-8; nothing is opened
  virtual ~ktv_ffmpeg_decoder();

  // Which of the file's streams the next open takes (both by default): a decoder of the sound alone
  // has no video, one of the pictures alone no audio. Nothing of a stream left out is read.
  void choose_streams(bool video, bool audio) {
    video_wanted_ = video;
    audio_wanted_ = audio;
  }
  ktv_ffmpeg_decoder(const ktv_ffmpeg_decoder&) = delete;
  ktv_ffmpeg_decoder& operator=(const ktv_ffmpeg_decoder&) = delete;

  // Life.
  int open();
  int close();
  void reset();

  // Decoding.
  int decode_next_video_frame();
  // Decodes audio packets until one yields bytes: get_audio_buffer_bytes bytes at get_audio_buffer.
  int decode_next_audio();
  enum class t_stream { video, audio };
  int fill_queue(t_stream stream);
  int read_one_packet();
  int decode_video_packet();
  int decode_audio_packet();

  // Positioning.
  int seek_ms(int64_t ms);  // key-frame seek plus one decoded frame
  int seek_seconds(double s);
  int seek_frame(uint64_t n);
  int seek_previous_frame();
  int seek_video_ms(int64_t ms);
  int seek_exact(int64_t ms);    // frame-exact: lands on the frame shown at ms
  int seek_forward(int64_t ms);  // decodes forward from the next key packet, then lets audio catch up
  int seek_audio(int64_t ms);    // drops audio packets up to a position

  // Pictures. The pointers stay valid until the next decode, seek, conversion or close. Conversions
  // from YCbCr read the picture's own colour matrix and range tags.
  const uint8_t* get_frame_converted(AVPixelFormat format, int* out_line_size);
  const uint8_t* get_frame_rgb24(int* out_line_size);
  const uint8_t* get_frame_bgr24(int* out_line_size);
  // The current picture as BGRA with rows of exactly width x 4 bytes.
  const uint8_t* get_frame_bgra_packed();
  // Writes a frame taken from this decoder as packed BGRA rows (height x width x 4 bytes).
  void copy_frame_bgra(const AVFrame* frame, uint8_t* destination);
  // Hands the current-frame (or decode-frame) reference to the caller, who frees it with free_frame.
  int take_current_frame(AVFrame** out_frame, AVPixelFormat* out_pixel_format);
  int take_decoded_frame(AVFrame** out_frame);
  static void free_frame(AVFrame** frame);

  // Facts.
  bool has_video() const;
  bool has_audio() const;
  // The picture size the container claims.
  int get_width() const;
  int get_height() const;
  // The size of the picture decoded last, as the codec made it; false while none was decoded.
  bool decoded_picture_size(int& width, int& height) const;
  double get_frame_rate() const;
  // The video's frame count as the file states it, without decoding: the stream's own count, else
  // its duration (or the file's) at the frame rate, rounded; -1 when the file says neither.
  int64_t video_frame_count_hint() const;
  uint64_t ms_to_frame_index(int64_t ms) const;
  double frame_index_to_ms(uint64_t n) const;
  uint64_t get_current_frame_index() const;
  int64_t get_duration_ms() const { return duration_ms_; }
  double get_duration_seconds() const { return duration_ms_ / 1000.0; }
  int64_t get_position_ms() const;
  double get_elapsed_seconds() const;
  double get_frame_end_seconds() const;
  double get_video_elapsed_seconds() const;
  double get_audio_elapsed_seconds() const;
  double get_first_video_seconds() const { return first_video_ms_ / 1000.0; }
  double get_first_audio_seconds() const { return first_audio_ms_ / 1000.0; }
  int64_t get_bitrate_kbps() const;
  int64_t get_audio_bitrate_kbps() const;
  int get_sample_rate() const;
  int get_audio_channels() const;
  void get_video_codec_name(std::string& out) const;
  void get_audio_codec_name(std::string& out) const;
  AVCodecContext* get_video_codec_context() const { return video_ctx_; }
  AVCodecContext* get_audio_codec_context() const { return audio_ctx_; }
  const std::string& get_file_name() const { return file_name_; }
  // Signed 16-bit interleaved samples of the last audio decode, shared with any holder.
  std::shared_ptr<uint8_t[]> get_audio_buffer() const { return audio_buffer_; }
  int get_audio_buffer_bytes() const { return audio_bytes_; }
  int set_audio_compensation(int sample_delta, int distance);
  // 12 constructed, 11 duration not yet computed, 0 computed, 2 undeterminable.
  int get_duration_state() const { return duration_state_; }
  bool is_position_valid() const { return position_valid_; }
  int64_t get_video_position_ms() const { return video_ms_; }
  int64_t get_audio_position_ms() const { return audio_ms_; }
  const PacketBuffer& video_packets() const { return *video_ring_; }
  const PacketBuffer& audio_packets() const { return *audio_ring_; }

 protected:
  // The two calls of libavcodec's exchange, overridable so that tests can stand in for decoders
  // that hold output back.
  virtual int codec_send_packet(AVCodecContext* ctx, const AVPacket* packet);
  virtual int codec_receive_frame(AVCodecContext* ctx, AVFrame* frame);

 private:
  int open_streams();
  void close_streams();
  void compute_duration();
  bool is_same_frame(int64_t a, int64_t b) const;
  // The frame rate, or 25 where the stream gives none, for the position arithmetic.
  double frame_rate_or_default() const;
  // Frame-exact positioning from the key frame at or before ms.
  int seek_exact_from_key(int64_t ms);
  // Opens the file again and stands at its start, keeping the start values and the duration
  // (for files the demuxer cannot seek in).
  int reopen_at_start();
  int convert_frame(AVFrame* target, AVPixelFormat target_format, const AVFrame* source);
  // Demuxer seek to ms (relative to the stream start), flushing both decoders and rings.
  int demuxer_seek(int64_t ms, bool backward, int stream_index);
  void flush_decoders();
  int64_t video_pts_to_position(int64_t ts) const;
  bool resample_into_buffer(AVFrame* const* frames, int frame_count);

  AVCodecContext* video_ctx_ = nullptr;
  AVCodecContext* audio_ctx_ = nullptr;
  std::string file_name_;
  AVFormatContext* format_ctx_ = nullptr;
  bool draining_ = false;
  bool delayed_decoder_ = false;
  int video_index_ = -1;
  int audio_index_ = -1;
  bool video_wanted_ = true;
  bool audio_wanted_ = true;
  bool position_valid_ = false;
  bool open_ = false;

  int64_t converted_ms_ = 0;
  bool converted_valid_ = false;
  AVFrame* converted_ = nullptr;
  int64_t packed_ms_ = 0;
  bool packed_valid_ = false;
  AVFrame* packed_ = nullptr;
  int packed_stride_ = 0;  // the aligned line size of packed_ before its rows were moved together

  AVFrame* current_frame_ = nullptr;
  AVFrame* decode_frame_ = nullptr;
  bool timestamps_unreliable_ = false;

  int64_t duration_ms_ = 0;
  int64_t video_ms_ = 0;
  int64_t video_start_ms_ = 0;
  bool video_start_known_ = false;
  int64_t first_video_ms_ = -1;

  std::shared_ptr<uint8_t[]> audio_buffer_;
  int audio_capacity_ = 0;
  int audio_bytes_ = 0;
  int64_t first_audio_ms_ = -1;
  int64_t audio_ms_ = 0;
  int64_t audio_start_ms_ = 0;
  bool audio_start_known_ = false;

  std::unique_ptr<PacketBuffer> video_ring_;
  std::unique_ptr<PacketBuffer> audio_ring_;
  SwsContext* scaler_ = nullptr;
  std::unique_ptr<ktv_ffmpeg_bgra_converter> bgra_copier_;  // copy_frame_bgra's
  SwrContext* resampler_ = nullptr;
  int duration_state_ = 12;

  // The duration computation decodes the first picture (and, in audio-only files, the first sound)
  // on the way; the next decode call hands that result out instead of skipping past it.
  bool first_video_pending_ = false;
  bool first_audio_pending_ = false;
  int64_t pending_video_ms_ = 0;
  int64_t pending_audio_ms_ = 0;
  // Position of the last picture; pictures without any time stamp follow it by one frame.
  int64_t last_frame_ms_ = -1;
  // Time stamp of the last packet the video decoder accepted.
  int64_t last_sent_pts_;
  // Scratch: the packet being read from the demuxer, and the frames of one audio packet.
  AVPacket* read_packet_ = nullptr;
  std::vector<AVFrame*> audio_frames_;
};
