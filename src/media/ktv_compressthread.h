#pragma once
// The compression thread: builds the missing frame-cache chunks of picture folders, one chunk at a
// time, in the background.
//
// Chunks are queued per media (a job); the thread takes the smallest queued chunk of the first job
// in table order that is not suspended and whose media has finished opening, lets the media load each
// frame (prepare_frame), keeps it as delivered or compresses it to DXT5 by "/compression/" "quality",
// packs it and appends it to the chunk file. The chunk is written beside its final name and put in
// place only when complete. A chunk that cannot be built is logged, removed and the thread goes on
// with the next one. A pause or the end asked for leaves a chunk after its current frame (so a
// reopen on the GUI thread never waits for a whole chunk); the chunk is queued again.
//
// Progress goes to the listener (the editor's compression view; no chunk is built while none is
// set) and as an OSC reply "/ktv/reply" <int64 frame clock ms> "compressionstatus" <path>
// <float done / total>. set_listener(nullptr) returns only when no call into the old listener runs,
// so its owner can go right after. A thread destroyed while a listener is set tells it first.
//
// Media: the thread works on shared owners taken from the media cache's registry, so a media never
// goes while one of its chunks is built; media that leave the registry lose their jobs.

#include "media/ktv_media_worker.h"

#include <chrono>
#include <functional>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

class ktv_cached_media;
class ktv_globalmediacache;

struct t_compression_job {
  bool suspended = false;
  int32_t total = 0;         // frames of the queued chunks
  int32_t done = 0;          // frames written
  std::set<int32_t> chunks;  // queued chunk starts
};
using t_compression_jobs = std::map<const ktv_cached_media*, t_compression_job>;

class ktv_compression_listener {
 public:
  virtual ~ktv_compression_listener() = default;
  // A copy of the job table after a change of its media.
  virtual void compression_jobs_changed(const t_compression_jobs& jobs) = 0;
  virtual void compression_progress(const ktv_cached_media* media, int32_t total, int32_t done) = 0;
  // The thread is being destroyed; the listener is detached right after and must not call it again.
  virtual void compression_thread_ending() {}
};

class ktv_compressthread : public ktv_media_worker {
 public:
  explicit ktv_compressthread(ktv_globalmediacache* cache = nullptr);
  ~ktv_compressthread() override;

  // Queues the chunk holding frame; media other than picture folders are ignored, a queued chunk
  // is not queued twice.
  void queue_chunk(const ktv_cached_media* media, uint32_t frame);
  // Drops everything queued for the media.
  void remove_media(const ktv_cached_media* media);
  void toggle_suspend(const ktv_cached_media* media);
  int count_active_media() const;
  t_compression_jobs jobs() const;
  // The next chunk to build: the first job not suspended, its smallest chunk (taken off the queue)
  // unless its media is still opening; the jobs without chunks before it are erased.
  bool next_job(const ktv_cached_media*& media, int32_t& chunk_start);

  void set_listener(ktv_compression_listener* listener);
  // How long a frame may take to arrive before its chunk fails (5 s).
  void set_frame_timeout(std::chrono::milliseconds timeout) { frame_timeout_ = timeout; }

  // Builds one chunk of the media now (on the calling thread); true when it was written.
  bool build_chunk(ktv_cached_media& media, int32_t chunk_start);

 protected:
  t_pass run_pass() override;
  void interrupt_asked() override;

 private:
  enum class t_build { written, failed, interrupted };
  // written counts the frames written (and reported) before the chunk ended.
  t_build build(ktv_cached_media& media, int32_t chunk_start, int32_t& written);
  // An interrupted chunk goes back into its media's queue, its written frames out of the progress.
  void requeue_chunk(const ktv_cached_media* media, int32_t chunk_start, int32_t frames_written);
  void post_progress(const ktv_cached_media& media);
  void notify_jobs_locked();
  bool has_listener() const;

  ktv_globalmediacache* cache_;
  mutable std::mutex queue_mutex_;  // guards jobs_
  t_compression_jobs jobs_;
  mutable std::mutex listener_mutex_;  // held while the listener is called
  ktv_compression_listener* listener_ = nullptr;
  std::chrono::milliseconds frame_timeout_{5000};
};

// Before a picture folder opens (its size and frame count set): when a chunk file is missing or older
// than its pictures, asks the operator in "Compress To Hardware" how to compress, checks the answer
// against the picture size ("Lossless?" for more than 1024 x 1024 pixels, "Wrong media size" for a
// DXT quality on a size that is not a multiple of four), stores "/compression/" "quality" and
// "framespersecond", sets the media's lossless flag and queues those chunks. True when the folder
// may open; false when the operator declined or the answer was refused (nothing stored or queued).
// Any thread: off the GUI thread the question is asked on the GUI thread, and the caller waits.
bool compression_check_and_prepare(ktv_cached_media* media);

// What the operator is asked before stale chunks are compressed, and the answer.
struct t_compression_question {
  std::string file_name;  // name and extension of the picture
  int32_t width = 0, height = 0;
  int quality = 0;    // stored "/compression/" "quality": 0 "Very Fast" .. 3 "Lossless"
  int fps_index = 0;  // stored "/compression/" "framespersecond": 0 = 25 .. 5 = 100
};
struct t_compression_choice {
  bool import = false;  // false: "Do not import"
  int quality = 0, fps_index = 0;
};
using t_compression_asker = std::function<t_compression_choice(const t_compression_question&)>;
// Replaces how the question is asked (by default ktv_dialog_compressionsettings::ask, on the GUI
// thread); answers the one it replaced.
t_compression_asker set_compression_asker(t_compression_asker asker);
