#pragma once
// ktv_ffmpegmedia: video and sound files decoded live with FFmpeg (media kind 5).
//
// One media is shared by every clip that shows the file; each clip that plays it borrows a decoding
// pipeline of its own (t_decoder with its t_unpacker), so several clips play one file at different
// positions. Spare pipelines ("preloaded decoders") wait, already decoding the first pictures, so a
// clip can start without opening the file again. Beside the media this class owns the per-file choice
// between live FFmpeg decoding ("External Codec") and the frame cache ("Internal Codec"), which the
// media cache asks when it classifies a file.
//
// Ownership and threads: everything here runs on the GUI thread; the pipelines' threads never touch
// the media. The media owns its spare and lent pipelines; taking one back, or destroying the media,
// stops it (the pipeline then ends on its own thread). A user that goes without detaching loses its
// pipeline at the media's next per-frame upkeep, and its sync link is empty from the moment it goes.

#include "media/ktv_cached_media.h"
#include "media/ktv_ffmpeg_pipeline.h"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class ktv_ffmpeg_decoder;
class ktv_sync_link;

class ktv_ffmpegmedia : public ktv_cached_media {
 public:
  ktv_ffmpegmedia();
  // Stops every spare and every lent pipeline.
  ~ktv_ffmpegmedia() override;

  void attach_user(user_ptr user) override;
  t_media_type get_type() const override { return MEDIA_TYPE_FFMPEG; }
  bool openVerifyInit(const std::string& path) override;
  // texture: in, the frame the user wants; out, the texture to draw. depth: how many frames back the
  // user may ask again (the stream texture's ring keeps |depth| + 1).
  void loadFrameIntoTexture(unsigned int& texture, user_ptr user, uint32_t depth) override;
  // Active: lends the user a pipeline unless it holds one; inactive: takes it back.
  void request_frames(bool add, user_ptr user) override;
  // Takes back the pipelines of users that have gone.
  void update_decoder() override;
  void get_speed_range(float& minimum, float& maximum) override;
  void limit_speed(user_ptr user, double& speed) override;
  void seek_user(user_ptr user, uint32_t frame, double& progress) override;
  bool supports_play_mode(const std::string& play_mode) override;
  bool is_user_ready(user_ptr user) override;
  std::string get_info_text(user_ptr) override { return {}; }
  bool has_audio() override { return true; }
  void set_audio_mapping(user_ptr user, const std::vector<int>& channel_map) override;
  bool is_multi_frame() override { return true; }
  bool is_flag_35() override { return planar_420_; }
  bool is_flag_36() override { return true; }
  std::string get_shader_name() override;
  std::string get_slowmotion_shader_name() override;
  void detach_user(user_ptr user) override;
  // Starts spare pipelines up to "/media/ffmpeg/" "preloaded_decoders".
  void preload_decoders() override;
  int get_decoder_count() override { return static_cast<int>(spares_.size()); }
  bool is_flag_44() override { return true; }

  // The per-file codec choice: true plays the file live with FFmpeg.
  static bool use_external_codec(const std::string& file_name);
  // The text of an FFmpeg pixel format number as the information panels show it; empty for others.
  static std::string pixel_format_text(int format);

  bool has_video() const { return has_video_; }
  // Diagnostics and tests: the pipeline lent to the user, or null.
  t_decoder* pipeline_of(const ktv_media_user* user);
  size_t lent_count() const { return users_.size(); }

 protected:
  // The clock that paces the pipeline lent to the user: the user's own (a clip) by default.
  virtual std::shared_ptr<ktv_sync_link> time_source_for(const user_ptr& user);

 private:
  struct lent_pipeline {
    user_ptr user;
    t_decoder_ptr pipeline;
  };

  // A decoder on the file (opened), or null. A file that cannot be opened any more (deleted,
  // moved, unreadable since the media opened) makes the media unavailable, named once in the log
  // with its path and the reason; a file that opens again makes it available again.
  std::unique_ptr<ktv_ffmpeg_decoder> open_decoder();
  t_decoder_ptr build_pipeline(std::unique_ptr<ktv_ffmpeg_decoder> decoder) const;
  void lend(const user_ptr& user);
  void take_back(const user_ptr& user);
  // Drops the entries of users that have gone (their pipelines stop).
  void prune_users();
  lent_pipeline* find(const user_ptr& user);
  // The audio symbol of files without video (GUI thread).
  static unsigned int audio_symbol_texture();

  std::vector<t_decoder_ptr> spares_;  // taken from the back
  // Keyed by the user's address; the entry's weak pointer says whether the user still exists.
  std::map<const ktv_media_user*, lent_pipeline> users_;
  bool planar_420_ = false;
  bool has_video_ = false;
};
