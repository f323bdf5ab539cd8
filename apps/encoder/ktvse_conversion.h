#pragma once
// Converting one job into frame-cache chunk files: a video is decoded twice (a counting pass for the
// frame count and duration, then the compressing pass); a picture sequence is the pictures beside
// the job's file that differ only in their trailing counter. Frames are compressed in batches of at
// most one per processor, never across a chunk, and written in frame order, 50 per chunk file.
//
// Every chunk is written to a temporary file and renamed into place when complete, with the count of
// the frames it really holds: a failed or cancelled job leaves only complete chunks, which a later
// run with overwrite off keeps.

#include "ktvse_job.h"

#include <string>
#include <vector>

// What a conversion reports and asks while it runs (the worker thread's window, or a test).
class ktvse_conversion_host {
 public:
  virtual ~ktvse_conversion_host() = default;
  // True when the job must end now (the program stops, or the operator paused).
  virtual bool should_stop() = 0;
  virtual void progress(const std::string& text) = 0;
  virtual void remaining(const std::string& time_text) = 0;
  // Frames compressed at once at most; asked for every batch.
  virtual unsigned processor_count();
};

constexpr char kEncoderNoError[] = "No error";

// Converts the job; its state becomes Ready when the result is "No error", Error otherwise.
std::string encoder_convert(t_encoder_job& job, ktvse_conversion_host& host);

// The pictures of the sequence of a picture file in ascending order (the file alone when its name
// has no counter).
std::vector<std::string> encoder_sequence_files(const std::string& picture);
