#pragma once
// ktv_ffmpegmedia: video and sound files played with FFmpeg (media kind 5).
//
// One media is shared by every clip that shows the file; each clip that plays it borrows a decoding
// pipeline of its own (t_decoder with its t_unpacker), so several clips play one file at different
// positions. Spare pipelines ("preloaded decoders") wait, already decoding the first pictures, so a
// clip can start without opening the file again.
//
// A video that KTV_ENCODER has converted plays from its frame cache instead, when the cache is whole
// and belongs to the file as it is now (ktv_video_framecache.h): its pictures come from the mapped
// chunks (one unpack per new frame into a texture each user keeps per slot), no picture is decoded,
// and the sound still comes from the file through a pipeline of the sound alone. A cache that cannot
// be used is named in a notice (ME027) and the file is decoded. A chunk that cannot be loaded while
// playing (ME029) hands the pictures over to decoding: every user gets a picture pipeline that starts
// at its position, the cached pictures stay on show until all of them have their first pictures,
// then the media shows the decoded ones. The loader thread finds such a chunk ahead of its users.
//
// The per-file codec choice ("/media/mediafilesettings/"), asked when the media cache classifies a
// file: "External Codec" plays the file with its sound, from its frame cache when it has a usable
// one; "Internal Codec" plays it from its frame cache alone, without sound and with the whole speed
// range and every play mode. "Internal Codec" for a file without a usable cache is decoded all the
// same; a remembered "internal" is then cleared (ME028), so the next open asks again.
//
// Ownership and threads: everything here runs on the GUI thread, except that the loader thread reads
// where the pictures come from and reports chunks it cannot load; the pipelines' threads never touch
// the media. The media owns its spare and lent pipelines and the cached textures of its users;
// taking one back, or destroying the media, stops it (the pipeline then ends on its own thread). A
// user that goes without detaching loses its pipelines and textures at the media's next per-frame
// upkeep, and its sync link is empty from the moment it goes.

#include "media/ktv_cached_media.h"
#include "media/ktv_ffmpeg_pipeline.h"
#include "media/ktv_pooled_texture.h"
#include "media/ktv_texturepool.h"

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class ktv_ffmpeg_decoder;
class ktv_sync_link;

class ktv_ffmpegmedia : public ktv_cached_media {
 public:
  explicit ktv_ffmpegmedia(t_codec_route route = t_codec_route::external);
  // Stops every spare and every lent pipeline and gives the users' textures back.
  ~ktv_ffmpegmedia() override;

  // Where the pictures come from: the decoder; the frame cache; the frame cache until the picture
  // pipelines that take over have their first pictures.
  enum class t_pictures { decoder, frame_cache, leaving_cache };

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
  bool has_audio() override { return route_ != t_codec_route::internal; }
  void set_audio_mapping(user_ptr user, const std::vector<int>& channel_map) override;
  bool is_multi_frame() override { return true; }
  bool is_flag_35() override { return planar_420_ && pictures() == t_pictures::decoder; }
  // Cached pictures are read by an effect directly, like a picture folder's.
  bool is_flag_36() override { return pictures() == t_pictures::decoder; }
  std::string get_shader_name() override;
  std::string get_slowmotion_shader_name() override;
  void detach_user(user_ptr user) override;
  // Starts spare pipelines up to "/media/ffmpeg/" "preloaded_decoders".
  void preload_decoders() override;
  int get_decoder_count() override { return static_cast<int>(spares_.size()); }
  bool is_flag_44() override { return true; }
  // The source file's time while the pictures come from its frame cache (older chunks are stale).
  int64_t get_frame_timestamp(uint32_t index) override;
  bool plays_from_frame_cache() const override { return pictures() != t_pictures::decoder; }
  // From the loader thread: the pictures go over to decoding at the next upkeep.
  void frame_cache_chunk_failed(uint32_t frame) override;

  // The codec choice of a file FFmpeg can open, remembered per file or asked (GUI thread, with
  // "/media/ffmpeg/" "prefer_external" off); nothing for a file FFmpeg cannot open.
  static std::optional<t_codec_route> codec_check(const std::string& file_name);
  // The text of an FFmpeg pixel format number as the information panels show it; empty for others.
  static std::string pixel_format_text(int format);

  bool has_video() const { return has_video_; }
  t_pictures pictures() const { return pictures_.load(); }
  // The pipeline lent to the user (its pictures, or its sound while the pictures come from the frame
  // cache), or null.
  t_decoder* pipeline_of(const ktv_media_user* user);
  size_t lent_count() const { return users_.size(); }

 protected:
  // The clock that paces the pipeline lent to the user: the user's own (a clip) by default.
  virtual std::shared_ptr<ktv_sync_link> time_source_for(const user_ptr& user);

 private:
  // The picture a user was last given in one texture slot while the pictures come from the cache.
  struct t_cached_picture {
    ktv_pooled_texture texture;       // a pool texture kept by the media
    std::optional<t_pool_kind> kind;  // its pool kind
    int64_t frame = -1;               // the frame it holds; -1 none
  };
  struct lent_pipeline {
    user_ptr user;
    t_decoder_ptr pipeline;                       // the pictures, and the sound unless `sound` plays it
    t_decoder_ptr sound;                          // the sound alone, lent while the pictures come from the frame cache
    std::map<uint32_t, t_cached_picture> cached;  // by texture slot
  };

  // Plays the file from its frame cache when it has a usable one; otherwise says why, and with
  // "Internal Codec" clears a remembered choice.
  bool open_from_frame_cache(const ktv_ffmpeg_decoder& decoder);
  void take_codec_facts(const ktv_ffmpeg_decoder& decoder);
  // A decoder on the file with the streams new pipelines play (opened), or null. A file that cannot
  // be opened any more (deleted, moved, unreadable since the media opened) makes the media
  // unavailable, named once in the log with its path and the reason; a file that opens again makes
  // it available again.
  std::unique_ptr<ktv_ffmpeg_decoder> open_decoder();
  std::unique_ptr<ktv_ffmpeg_decoder> open_decoder(bool video, bool audio);
  t_decoder_ptr build_pipeline(std::unique_ptr<ktv_ffmpeg_decoder> decoder, int64_t start_ms = 0) const;
  // A spare pipeline, else a new one.
  t_decoder_ptr take_spare();
  void lend(const user_ptr& user);
  void take_back(const user_ptr& user);
  // Drops the entries of users that have gone (their pipelines stop, their textures go back).
  void prune_users();
  lent_pipeline* find(const user_ptr& user);
  static void release_cached(lent_pipeline& lent);
  // The user's picture of the frame in the slot from the cache: unpacked only when the slot holds
  // another frame; the picture it had when the frame's chunk is busy or fails (that starts leaving).
  unsigned int cached_picture(lent_pipeline& lent, uint32_t slot, uint32_t frame);
  void leave_frame_cache(uint32_t frame, const std::string& why);
  // The picture pipeline of a user while leaving the cache, starting at its current position.
  void give_picture_pipeline(lent_pipeline& lent);
  void finish_leaving_when_ready();
  // The speed range of the whole clip: pictures from the cache without sound can go any way.
  bool full_speed_control() const;

  std::vector<t_decoder_ptr> spares_;  // taken from the back
  // Keyed by the user's address; the entry's weak pointer says whether the user still exists.
  std::map<const ktv_media_user*, lent_pipeline> users_;
  bool planar_420_ = false;
  bool has_video_ = false;
  t_codec_route route_;
  std::atomic<t_pictures> pictures_{t_pictures::decoder};
  bool sound_from_file_ = false;  // while the pictures come from the cache
  bool holds_unpack_ring_ = false;
  int64_t source_modified_ms_ = 0;
  std::atomic<int64_t> failed_frame_{-1};  // a chunk the loader could not load; -1 none
};
