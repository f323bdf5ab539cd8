#pragma once
// The decoding pipeline of one user (a clip) of an FFmpeg media: two threads around one
// ktv_ffmpeg_decoder.
//
// t_unpacker decodes ahead: at most four pictures (as FFmpeg frame references) and about half a
// second of sound (16-bit interleaved blocks) wait in its queues. t_decoder paces the pipeline by its
// user's clock (ktv_syncmaster, through the user's sync link): it hands the sound to the audio
// manager, picks the queued picture that belongs to the user's frame and copies it straight into the
// mapped buffer of its ring stream texture, and serves seeks. The GUI thread only asks t_decoder for
// the texture while drawing, seeks, sets the speed and the channel map, and stops the pipeline.
//
// Ownership: the media owns a pipeline through t_decoder_ptr until it stops it; stopping hands the
// object to its own thread, which ends within one wait, joins the unpacker, closes the decoder and
// deletes the object. The threads are kept with the pipelines and joined once they have deleted
// theirs: by the next pipeline's start, or by t_decoder::wait_for_all_ended, with which the media
// cache waits for every pipeline before the program's audio and heap services go.
//
// Who owns what at each hand-over: a decoded picture belongs to the unpacker's queue until t_decoder
// pops it under the picture lock, copies it into the write buffer that the stream texture lent it and
// frees it; a sound block belongs to the sound queue until push_audio has copied it into the clip
// feed. The feed is shared by reference count with the audio manager's FIFOs.
//
// Locks, outermost first: the seek lock (a whole read-ahead pass, a whole seek), the sound lock (the
// sound queue and the samples written), the decoder lock (time source, channel map, the sound
// hand-over), the sync link's lock. The picture lock (the picture queue, the texture pointer and the
// texture's deletion) is taken after the seek lock and never together with the sound or decoder lock.

#include "audio/ktv_audiomanager_clip.h"
#include "core/ktv_heapmanager.h"
#include "core/ktv_wake_signal.h"
#include "media/ktv_ffmpeg_decoder.h"
#include "media/ktv_streamtexture.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ktv_sync_link;

// One queued picture or block of sound: a decoded picture (owned reference) or data bytes.
class t_unpacked_frame {
 public:
  t_unpacked_frame() = default;
  ~t_unpacked_frame();
  t_unpacked_frame(t_unpacked_frame&& other) noexcept;
  t_unpacked_frame& operator=(t_unpacked_frame&& other) noexcept;
  t_unpacked_frame(const t_unpacked_frame&) = delete;
  t_unpacked_frame& operator=(const t_unpacked_frame&) = delete;

  // size bytes of data: below 4096 from the C heap, else from the heap manager. False (and a debug
  // notice with a running count) when size is 0 or nothing can be had.
  bool init(int64_t size);
  // Gives the data and the picture back.
  void release();

  int64_t size = 0;
  AVFrame* picture = nullptr;  // owned; null for sound and for the records of files without video
  double time = 0;             // seconds
  int32_t frame_number = 0;
  uint8_t* data = nullptr;  // size bytes, owned

 private:
  struct c_free {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  std::unique_ptr<uint8_t, c_free> small_;
  ktv_heapblock large_;
};

class t_unpacker {
 public:
  static constexpr size_t kPicturesAhead = 4;
  static constexpr size_t kSoundBlockBytes = 1536;

  // decoder: the pipeline's, used by this thread only between the seek lock's holds.
  t_unpacker(ktv_ffmpeg_decoder& decoder, std::string thread_name);
  // Asks the thread to end, joins it and empties both queues.
  ~t_unpacker();
  t_unpacker(const t_unpacker&) = delete;
  t_unpacker& operator=(const t_unpacker&) = delete;

  // Starts the thread (throws std::system_error when it cannot); it waits for the first post of the
  // more-wanted semaphore before it decodes anything.
  void start();

  // Queue operations. pop_* answer an empty record when the queue is empty.
  t_unpacked_frame pop_picture();  // caller holds picture_lock()
  t_unpacked_frame pop_sound();    // caller holds sound_lock()
  // Empties both queues (caller holds the seek lock; a seek does it itself, so that the picture it
  // lands on can be queued next).
  void empty_queues();
  // Queues the picture the decoder holds now (after its open or a seek), so that it is not lost
  // (caller holds the seek lock, or the thread has not started).
  void queue_current_picture();

  std::mutex& picture_lock() { return picture_lock_; }
  std::mutex& sound_lock() { return sound_lock_; }
  std::mutex& seek_lock() { return seek_lock_; }
  std::deque<t_unpacked_frame>& pictures() { return pictures_; }  // under picture_lock()
  std::deque<t_unpacked_frame>& sounds() { return sounds_; }      // under sound_lock()

  ktv_wake_signal& more_wanted() { return more_wanted_; }
  ktv_wake_signal& frame_ready() { return frame_ready_; }
  int last_result() const { return last_result_.load(); }
  void set_last_result(int code) { last_result_ = code; }
  void set_frame_counter(int32_t n) { frame_counter_ = n; }

 private:
  void entry();
  // One read-ahead pass under the seek lock.
  void run_pass();
  void top_up_sound();
  void decode_pictures();
  void queue_sound(const uint8_t* bytes, int64_t size, double time);
  size_t picture_count();
  int32_t frame_index_of_ms(int64_t ms) const;

  ktv_ffmpeg_decoder& decoder_;
  const std::string thread_name_;
  const bool has_video_;
  const bool has_audio_;
  const int channels_;
  const double fps_;

  std::deque<t_unpacked_frame> sounds_;    // guarded by sound_lock_
  std::deque<t_unpacked_frame> pictures_;  // guarded by picture_lock_
  std::mutex picture_lock_;                // guards pictures_ and the t_decoder's texture
  std::mutex sound_lock_;                  // guards sounds_ and the t_decoder's samples written
  std::mutex seek_lock_;                   // held for a whole pass and a whole seek
  std::atomic<int> last_result_{0};
  std::atomic<int32_t> frame_counter_{0};
  ktv_wake_signal more_wanted_;
  ktv_wake_signal frame_ready_;
  std::atomic<bool> end_requested_{false};
  std::thread thread_;
};

class t_decoder;

// Stops the pipeline instead of deleting it: the pipeline's own thread deletes it.
struct t_decoder_stopper {
  void operator()(t_decoder* pipeline) const;
};
using t_decoder_ptr = std::unique_ptr<t_decoder, t_decoder_stopper>;

class t_decoder {
 public:
  // Builds and starts a pipeline on an open decoder (it takes the decoder over); planar_420 copies
  // pictures as planar 4:2:0 planes instead of BGRA. Null when the thread cannot start. On the GUI
  // thread the ring stream texture is made at once, elsewhere at the first texture fetch. With a
  // start time the pipeline's own thread first seeks there (a pipeline that joins a clip midway).
  static t_decoder_ptr create(std::unique_ptr<ktv_ffmpeg_decoder> decoder, bool planar_420, int64_t start_ms = 0);

  t_decoder(const t_decoder&) = delete;
  t_decoder& operator=(const t_decoder&) = delete;

  // GUI thread: the texture of the frame (kept |depth| + 1 frames deep); 0 without a texture. Wakes
  // the thread when it waits for a fetch.
  GLuint get_texture(int32_t frame, int depth);
  // Positions the pipeline (GUI thread or the pipeline's thread); progress (when not null) gets the
  // position as part of the duration. Answers the decoder's result code (14 for a negative time).
  int seek(int64_t ms, double* progress);
  // Kept to four decimals. 1 plays with sound; anything else shows pictures without sound.
  void set_speed(double speed);
  double get_speed() const { return speed_.load(); }
  // The user's clock; null detaches it (the thread then waits).
  void set_time_source(std::shared_ptr<ktv_sync_link> source);
  // Output channel -> media channel (-1 none); the feed's old routing fades out.
  void set_audio_mapping(const std::vector<int>& channel_map);
  // The texture exists and has received more than one picture (GUI thread).
  bool is_ready();
  // GUI thread: ends the pipeline; after the call the object belongs to its thread.
  void stop();

  bool has_video() const { return has_video_; }
  // Diagnostics and tests (GUI thread): the frames the ring holds; the pictures committed.
  std::vector<int32_t> texture_frames();
  int uploaded_count();

  // Pipelines alive in the process; waits until none is and joins their threads (false when the time
  // ran out; the threads that had ended are joined still).
  static int live_count();
  static bool wait_for_all_ended(int timeout_ms);

 private:
  t_decoder(std::unique_ptr<ktv_ffmpeg_decoder> decoder, bool planar_420, int64_t start_ms);
  ~t_decoder();
  friend struct t_decoder_stopper;

  void entry();
  // Until stop has finished: only then may the thread delete the object.
  void wait_for_release();
  // One cycle of the thread body; false when the body ends.
  bool step(double frame_seconds, double frame_ms);
  void push_audio(double frame_seconds, double time_seconds);
  void wait_for_picture();
  enum class t_pick { uploaded, kept, behind, gone, sought };
  // Picks and uploads at most one picture for the wanted frame: uploaded; kept (the oldest picture
  // belongs to the future, or waits for a free buffer); behind (every queued picture was older than
  // the wanted frame and is dropped); gone (the texture has been deleted); sought (a seek came after
  // the wanted frame was read, whose pictures that frame would judge wrongly: nothing is touched).
  t_pick upload_for_frame(double wanted_frame, uint32_t seeks);
  void upload_picture(t_unpacked_frame& picture);
  void make_texture();  // GUI thread, under the picture lock
  void remove_feed_from_outputs();

  std::unique_ptr<ktv_ffmpeg_decoder> decoder_;
  std::unique_ptr<t_unpacker> unpacker_;
  ktv_audioclip_ref feed_;  // the producer's reference
  std::atomic<double> speed_{1.0};
  const bool planar_420_;
  const bool has_video_;
  const int width_;
  const int height_;
  const int channels_;
  const double fps_;                            // 25 where the file gives none
  const std::string name_;                      // file name without folder and extension
  const int64_t start_ms_;                      // where the thread seeks first (0: the decoder's place)
  int64_t samples_written_ = 0;                 // guarded by the unpacker's sound lock
  std::shared_ptr<ktv_sync_link> time_source_;  // guarded by decoder_lock_
  std::vector<int> channel_map_;                // guarded by decoder_lock_
  std::mutex decoder_lock_;                     // guards time_source_, channel_map_ and the sound hand-over
  std::condition_variable source_set_;          // signalled by set_time_source and stop (twice)
  std::atomic<bool> stop_{false};
  bool released_ = false;  // stop has finished; guarded by decoder_lock_
  std::atomic<bool> waiting_{false};
  // Texture fetches and seeks so far: a step compares them across its look.
  std::atomic<uint32_t> fetches_{0};
  std::atomic<uint32_t> seeks_{0};
  ktv_wake_signal wake_;
  enum class t_texture_state { pending, live, deleted };
  t_texture_state texture_state_ = t_texture_state::pending;  // guarded by the picture lock
  std::unique_ptr<ktv_ringstreamtexture> texture_;            // guarded by the picture lock
  ktv_ffmpeg_bgra_converter bgra_;  // the thread's own: pictures of other formats than planar 4:2:0
};
