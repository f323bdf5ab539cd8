#pragma once
// AVI recording of the virtual camera's frames: a writer of AVI files through libavformat's AVI
// muxer (24-bit frames, rows bottom-up and padded to 4 bytes as the bitmap header states, each frame
// one key-frame sample) with the codec the operator picks, and the recorder thread that takes one
// frame at a time from the render.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#pragma pack(push, 1)
// The 40-byte bitmap header of the stream format.
struct t_bitmap_info_header {
  uint32_t size = 40;
  int32_t width = 0;
  int32_t height = 0;
  uint16_t planes = 0;
  uint16_t bit_count = 0;
  uint32_t compression = 0;  // 0: uncompressed RGB
  uint32_t image_size = 0;
  int32_t x_pels_per_meter = 0;
  int32_t y_pels_per_meter = 0;
  uint32_t colours_used = 0;
  uint32_t colours_important = 0;
};
#pragma pack(pop)
static_assert(sizeof(t_bitmap_info_header) == 40);

// 24 bits per pixel, one plane, image size = height x the row length padded to 4 bytes.
t_bitmap_info_header avi_bitmap_header(int width, int height);
// width x height BGRA pixels into the stream's layout: blue, green, red kept, rows in the same
// (bottom-up) order, each padded with zero bytes to a multiple of 4; out holds image size bytes.
void avi_convert_frame(const uint8_t* bgra, int width, int height, uint8_t* out);

enum class t_avi_codec { rawvideo, mjpeg, ffv1, mpeg4 };
inline constexpr const char* kAviCodecNames[] = {"Uncompressed (rawvideo)", "Motion JPEG (mjpeg)", "Lossless (ffv1)",
                                                 "MPEG-4 Part 2 (mpeg4)"};
// Asks for the codec; false when the operator cancelled.
using t_avi_codec_chooser = std::function<bool(t_avi_codec&)>;
// The encoder dialog of the running program.
bool avi_choose_codec_in_dialog(t_avi_codec& codec);

class ktv_aviwriter {
 public:
  ktv_aviwriter();
  ~ktv_aviwriter();
  ktv_aviwriter(const ktv_aviwriter&) = delete;
  ktv_aviwriter& operator=(const ktv_aviwriter&) = delete;

  // Stores the name, then make_avi_extension.
  void set_file_name(const std::string& name);
  // Appends ".avi" unless the name ends in ".avi", in any case.
  void make_avi_extension();
  const std::string& get_file_name() const { return file_name_; }
  void set_rate(uint32_t rate) { rate_ = rate; }
  void set_bitmap_header(const t_bitmap_info_header& header) { header_ = header; }
  void set_codec_chooser(t_avi_codec_chooser chooser) { chooser_ = std::move(chooser); }
  // 0: open; 1: the operator cancelled the codec choice; else the failing (negative) result, with
  // the error text saying why.
  int32_t open();
  // One frame of image size bytes at the sample counter, a key frame; nothing on a closed writer.
  int32_t add_frame(const uint8_t* bytes);
  // Finishes and closes the file (each part when present).
  void close();
  bool is_open() const { return muxer_ != nullptr; }
  const std::string& error_text() const { return error_; }
  uint32_t sample_counter() const { return samples_; }

 private:
  struct t_state;
  int32_t fail(int32_t result, const std::string& text);
  std::string file_name_ = "Untitled.avi";
  uint32_t rate_ = 30;
  t_bitmap_info_header header_{};
  std::string error_;
  uint32_t samples_ = 0;
  t_avi_codec_chooser chooser_;
  void* muxer_ = nullptr;  // AVFormatContext
  bool header_written_ = false;
  std::unique_ptr<t_state> state_;
};

// A semaphore of maximum count 1: a post on a full one is ignored.
class ktv_binary_signal {
 public:
  void post();
  // True when posted within the time (taking the post).
  bool wait_for(int milliseconds);

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool posted_ = false;
};

class ktv_render_avirecorder {
 public:
  // frame_width x frame_height: the size of the frames the render hands over.
  ktv_render_avirecorder(int frame_width, int frame_height);
  ~ktv_render_avirecorder();

  // Opens the writer for frames of width x height (the buffers follow that size) at the rate;
  // false when it did not open (error() says why, empty when the operator cancelled).
  bool start(const std::string& file_name, int width, int height, uint32_t rate);
  // Closes the file; the thread waits for the next start, holding no lock.
  bool stop();
  // One frame of BGRA bytes (cut to the frame size); with wait_for_consumed (recording in fixed
  // frame times) it first waits up to 1000 ms until the previous frame was written.
  void push_frame(const uint8_t* bytes, int64_t length, bool wait_for_consumed);

  ktv_aviwriter& writer() { return writer_; }
  const std::string& error() const { return error_; }
  int64_t frame_size() const { return frame_size_; }
  // Frames written, and frames handed over, since the last start.
  uint32_t frames_written();
  uint32_t frames_handed() const { return handed_; }

 private:
  void Entry();

  // The render hands a frame over under frame_lock_ and posts frame_ready_; the thread converts it
  // under frame_lock_, then writes it under writer_lock_ and posts frame_consumed_. Only start takes
  // both (frame lock first) to size the buffers and the stream; the thread holds neither while it
  // waits.
  std::mutex frame_lock_;
  std::vector<uint8_t> frame_buffer_, converted_;
  bool pending_ = false;
  std::atomic<uint32_t> handed_{0};
  int width_ = 0, height_ = 0;
  int64_t frame_size_ = 0;

  std::mutex writer_lock_;
  ktv_aviwriter writer_;

  ktv_binary_signal frame_ready_, frame_consumed_;
  std::mutex pause_lock_;
  std::condition_variable resumed_;
  bool paused_ = true;
  bool ending_ = false;
  std::string error_;
  std::thread thread_;
};
