#pragma once
// ktv_cached_swf: Flash (SWF) files (media kind 3).
//
// No Flash player exists for this system, so vector animation and ActionScript are not played. The
// media reads the file's header (version, frame size, rate, frame count) and, with "/media/swf/"
// "handler" 1, plays the video stream the file carries through the FFmpeg pipelines of
// ktv_ffmpegmedia; a file without a playable video stream opens as a still placeholder (with a
// notice). With "handler" 0 (the default) SWF files stay closed; "open" false refuses them at once.
//
// Timing: a movie of at least 2 frames and more frames than "ASlimit" follows the clip's frame (each
// pipeline runs on its clip's clock); shorter movies run by real time, whatever the clip does: each
// of their pipelines runs on a clock of this media that prepare_frame advances by the frame clock.
//
// Threads: GUI thread, except the movie clocks, which the pipelines' threads read.

#include "media/ktv_ffmpegmedia.h"
#include "media/ktv_swf_header.h"

#include <map>
#include <memory>
#include <string>

// Whether a movie of the frames follows the clip's frame (true) or runs by real time.
bool swf_follows_clip_frame(uint32_t frames, int limit);

class ktv_cached_swf : public ktv_ffmpegmedia {
 public:
  // The pointer state the movie received last, in movie pixels (y from the top).
  struct t_pointer {
    int x = 0, y = 0;
    bool buttons = false;
  };

  ktv_cached_swf();
  // The movie clocks go first: no pipeline reads them afterwards.
  ~ktv_cached_swf() override;

  t_media_type get_type() const override { return MEDIA_TYPE_SWF; }
  bool openVerifyInit(const std::string& path) override;
  // Advances the movie to the frame clock (runs by real time) or to the clip's frame.
  void prepare_frame(uint32_t frame) override;
  void loadFrameIntoTexture(unsigned int& texture, user_ptr user, uint32_t depth) override;
  void attach_user(user_ptr user) override;
  void request_frames(bool add, user_ptr user) override;
  void update_decoder() override;
  void limit_speed(user_ptr user, double& speed) override;
  void seek_user(user_ptr user, uint32_t frame, double& progress) override;
  bool is_user_ready(user_ptr user) override;
  bool has_audio() override { return !placeholder_; }
  bool is_multi_frame() override { return !placeholder_; }
  bool is_flag_35() override { return !placeholder_ && ktv_ffmpegmedia::is_flag_35(); }
  std::string get_shader_name() override;
  std::string get_slowmotion_shader_name() override;
  void preload_decoders() override;
  void edit(double x, double y, int pointer_state) override { pointer_input(x, y, pointer_state); }
  bool is_flag_45() override { return true; }
  // The video's size and rate, the movie's frame count from the header.
  bool open_media(int32_t width, int32_t height, uint32_t frame_count, float frame_ms, bool dxt5) override;

  // Mouse input at fractions of the movie (y from the bottom): state 3, or a movie not ready,
  // answers the state and passes nothing on; otherwise the movie gets the pointer (buttons down for
  // state 0) and the answer is the movie's, 0: a video stream has no buttons to hit.
  int pointer_input(double x, double y, int pointer_state);
  const t_pointer& last_pointer() const { return pointer_; }

  bool is_ready() const { return ready_; }
  bool shows_placeholder() const { return placeholder_; }
  const t_swf_info& movie_info() const { return info_; }
  // The movie frame prepare_frame reached last.
  uint32_t movie_frame() const;

 protected:
  std::shared_ptr<ktv_sync_link> time_source_for(const user_ptr& user) override;

 private:
  class t_movie_clock;

  t_swf_info info_;
  bool ready_ = false;
  bool placeholder_ = false;
  bool follows_clip_frame_ = false;  // "/media/swf/" "ASlimit" against the frame count, at the opening
  int64_t last_advance_ms_ = -1;     // frame clock of the last prepare_frame; -1 before the first
  double movie_ms_ = 0;              // position of the movie
  t_pointer pointer_;
  // One clock per user that runs by real time (a jump at the movie's loop is handed to each once).
  std::map<const ktv_media_user*, std::unique_ptr<t_movie_clock>> clocks_;
};
