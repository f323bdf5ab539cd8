#pragma once
// One job of KTV_ENCODER's list, the facts of a source file and the texts and estimates the job list
// shows. Free of windows: the list, the worker and the conversion share these.

#include <cstdint>
#include <string>

enum t_encoder_quality : int { ENC_FAST = 0, ENC_QUALITY = 1, ENC_HIGH = 2, ENC_ULTRA = 3, ENC_LOSSLESS = 4 };
enum t_encoder_job_state : int { JOB_WAITING = 0, JOB_RUNNING = 1, JOB_DISABLED = 2, JOB_READY = 3, JOB_ERROR = 4 };

struct t_encoder_job {
  std::string file_name;    // a video file, or one picture of a sequence (UTF-8)
  int quality = ENC_FAST;   // t_encoder_quality
  int state = JOB_WAITING;  // t_encoder_job_state
  int rate_index = 1;       // into encoder_picture_rates (sequences only); -1 when not chosen
  int overwrite = 0;        // existing chunk files are written again
  int estimated_ms = 0;
  int remaining_ms = 0;
  std::string note;
};

struct t_encoder_video_info {
  int width = 0;
  int height = 0;
  int frames = 0;
  float ms_per_frame = 0;
};

constexpr int kEncoderQualityCount = 5;
constexpr int kEncoderStateCount = 5;
constexpr int kEncoderRateCount = 6;

// The English names (keys of the translation catalogue); "" outside the tables.
const char* encoder_quality_name(int quality);
const char* encoder_state_name(int state);
const char* encoder_rate_name(int index);
// Frames per second of a rate index: 25, 30, 50, 60, 75, 100; 0 outside the table.
int encoder_picture_rate(int index);

// "%D:%H:%M:%S": days unpadded, hours (below 24), minutes and seconds with two digits.
std::string encoder_time_text(int64_t ms);

// Pixels per second that a quality converts, for the estimate.
int64_t encoder_pixel_rate(int quality);
// ((width x height) x frames / pixel rate, in integers) x 1000 milliseconds.
int encoder_estimate_ms(const t_encoder_video_info& info, int quality);

// DXT5 works on 4 x 4 blocks: the compressed qualities need both sides a multiple of four.
bool encoder_size_fits_quality(int width, int height, int quality);

// Whether the picture library knows a format for the file's extension (the job is a picture
// sequence, else a video).
bool encoder_is_picture_file(const std::string& file_name);
