#pragma once
// The base of every media kind: video decoded with FFmpeg, HAP, pictures and picture sequences, PDF,
// SWF, plain and rich text, live video and the placeholder media.
//
// One object exists per opened file or live source. The media cache creates it, opens it, registers
// it under its path and owns it; clips, layers, previews and cue items keep plain pointers and
// register as holders (set_holder) and as active users (request_frames). The base holds the file
// name and the folder of the frame-cache chunks, geometry and timing, the lazily made list of cached
// frames, codec information for the information panels, the storage flags of cached frames and the
// holder and user sets; the kinds implement the virtual operations below (in their slot order).
//
// Threads: the geometry and the frame list are guarded by media_lock() (recursive; the loader and
// compression threads reach frames too), the user set by its own recursive lock; the storage flags
// are atomic; the holder set is used on the GUI thread only. A media is destroyed on the GUI thread by the media cache.

#include "core/ktv_ptr.h"
#include "media/ktv_filecache_settings.h"
#include "media/ktv_media_types.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class ktv_media_user;
class ktv_cachedmediaframe;
class TiXmlElement;

class ktv_cached_media {
 public:
  using user_ptr = ktv_wptr<ktv_media_user>;

  ktv_cached_media();
  // Releases the media's chunk files, then clears and deletes its frames.
  virtual ~ktv_cached_media();
  ktv_cached_media(const ktv_cached_media&) = delete;
  ktv_cached_media& operator=(const ktv_cached_media&) = delete;

  // --- virtual operations, in slot order ---
  virtual void save_settings_xml(TiXmlElement* element);
  virtual void attach_user(user_ptr user);
  virtual void load_settings_xml(TiXmlElement* element, bool flag);
  // A new media made from this one (the rich text kind); none in the base.
  // The cache owns it.
  virtual ktv_cached_media* show_create_dialog();
  // A text command such as "settext" with its arguments; true when handled.
  virtual bool set_text(const std::vector<std::string>& arguments);
  virtual t_media_type get_type() const = 0;
  // Opens the media: set_file_name first, then the kind's opening, then open_media for kinds with
  // frames. False leaves the reason in error_text.
  virtual bool openVerifyInit(const std::string& path) = 0;
  virtual void prepare_frame(uint32_t index);
  // Puts a frame into a texture for the user (GUI thread): texture holds the frame number on entry
  // and the GL name to show on return; slot is the user's texture slot, the frame offset of the
  // effect that asks (0 for the clip's own picture), so that each offset keeps its own texture.
  virtual void loadFrameIntoTexture(unsigned int& texture, user_ptr user, uint32_t slot) = 0;
  virtual void set_running(int active_users);
  // Adds (add) or removes the user in the active set, then set_running with the set's size.
  virtual void request_frames(bool add, user_ptr user);
  // Once per frame from the media cache (GUI thread).
  virtual void update_decoder();
  virtual void get_speed_range(float& minimum, float& maximum);
  virtual void limit_speed(user_ptr user, double& speed);
  virtual void seek_user(user_ptr user, uint32_t frame, double& value);
  virtual std::pair<double, double> get_user_info(user_ptr user);
  virtual bool supports_play_mode(const std::string& play_mode);
  virtual bool is_user_ready(user_ptr user);
  // The factors of a layer's translation for the layer's sizes (scale x aspect, scale / aspect).
  virtual std::pair<double, double> get_render_scale(double sx, double sy);
  virtual std::string get_info_text(user_ptr user);
  virtual void set_dxt(bool dxt5);
  virtual void set_flag_b(bool mt_packed);
  virtual void set_cache_lossless(bool lossless);
  virtual bool get_dxt() const;
  virtual bool get_flag_b() const;
  virtual bool get_cache_lossless() const;
  // Can follow an external synchronisation.
  virtual bool is_flag_27();
  // A clip that takes this media over from a preload needs its own copy.
  virtual bool is_flag_28();
  virtual bool has_audio();
  // The user's sound routing: per output channel the media channel sent there, or -1.
  virtual void set_audio_mapping(user_ptr user, const std::vector<int>& mapping);
  virtual bool ptz_is_supported();
  // Logs "ME020: Live device does not support PTZ" and answers false in the base.
  virtual bool ptz_command(const std::string& command, const std::vector<std::string>& arguments);
  // The preload shows layer-position controls for this media.
  virtual bool is_flag_33();
  virtual bool is_multi_frame();
  // Delivers planar 4:2:0 pictures (the YUV shader instead of the BGRA one).
  virtual bool is_flag_35();
  virtual bool is_flag_36();
  virtual std::string get_shader_name();
  virtual std::string get_slowmotion_shader_name();
  // The frame at index, making all frames on the first call; an index past the end gives the last
  // frame; none when the media has no frames.
  virtual ktv_cachedmediaframe* get_frame(uint32_t index);
  virtual void edit(double x, double y, int pointer_state);
  virtual void detach_user(user_ptr user);
  virtual void preload_decoders();
  virtual int get_decoder_count();
  // Trigger cues show whether decoders are preloaded.
  virtual bool is_flag_44();
  // The cache makes such media anew on reopen (pictures, PDF, SWF).
  virtual bool is_flag_45();
  virtual std::string get_display_name();
  // Time of the frame's source in milliseconds since 1970 (0: none); newer sources make older
  // frame-cache chunks stale.
  virtual int64_t get_frame_timestamp(uint32_t index);
  virtual bool open_media(int32_t width, int32_t height, uint32_t frame_count, float frame_ms, bool dxt5);
  // size_pair: width in the low 32 bits, height in the high 32 bits.
  virtual bool open_media_with_rate(uint64_t size_pair, uint32_t frame_count, float frame_ms, bool dxt5);

  // --- beyond the slots ---

  // The frames come from frame-cache chunks: the cache loader maps those its users need next, and
  // the memory budget releases them (picture folders; a video played from its encoder cache).
  virtual bool plays_from_frame_cache() const;
  // The cache reader could not load the chunk holding the frame (refused or unavailable, not merely
  // busy); any thread.
  virtual void frame_cache_chunk_failed(uint32_t frame);

  // --- non-virtual ---
  std::string get_filename() const;
  // Stores the name; for picture folders also derives and creates the frame-cache folder.
  void set_file_name(const std::string& file_name);
  int user_count() const;
  // Inserts or removes the user in the holder set (GUI thread).
  void set_holder(bool add, user_ptr user);
  int holder_count() const;
  uint32_t rgb_frame_bytes() const;
  uint32_t bgra_frame_bytes() const;
  // The frame at a position in frames, wrapped into 0 .. frame_count - 1 (0 without frames).
  uint32_t wrap_frame_index(double position) const;
  // The frame at index when the frames exist already (never makes them).
  ktv_cachedmediaframe* existing_frame(uint32_t index);
  // Calls visit for every active user under the user lock; an empty user is skipped.
  void for_each_user(const std::function<void(ktv_media_user&)>& visit);
  // The same for a question to the users: when a visit throws, the media drops all its active users
  // at once (set_running (0) follows) and no further user is visited; answers false then.
  bool ask_users(const std::function<void(ktv_media_user&)>& visit);

  // Why the media cannot show its source now (its file is gone, its device is not connected), or
  // empty while it can. A placeholder that stands in for a missing file or device says so from the
  // start; a video whose file went after it was opened says so once a decoder cannot open it. The
  // media then shows the placeholder picture, and its clips and cues show the missing state. True
  // when the reason changed (the caller tells the operator once). Any thread.
  std::string unavailable_reason() const;
  bool set_unavailable_reason(const std::string& reason);
  bool is_unavailable() const { return !unavailable_reason().empty(); }

  const std::string& error_text() const { return error_text_; }
  void set_error_text(const std::string& text) { error_text_ = text; }
  bool is_opening() const { return opening_; }
  void set_opening(bool opening) { opening_ = opening; }
  bool is_internal() const { return internal_; }
  void set_internal(bool internal) { internal_ = internal; }
  const std::string& cache_folder() const { return cache_folder_; }

  int32_t width() const;
  int32_t height() const;
  uint32_t frame_count() const;
  float frame_ms() const;
  void set_frame_ms(float frame_ms);
  int64_t frame_bytes() const;

  std::string video_codec_name, audio_codec_name, pixel_format_name;
  // The colour tags of YCbCr pictures that the media hands over undecoded (planar 4:2:0): the
  // matrix (0 BT.601, 1 BT.709, 2 BT.2020) and whether they use the full range of values. The decode
  // shaders read them.
  int picture_colour_matrix = 0;
  bool picture_full_range = false;
  int32_t video_bitrate = 0, audio_bitrate = 0, audio_channels = 0, audio_samplerate = 0;

  std::recursive_mutex& media_lock() const { return media_lock_; }
  std::recursive_mutex& user_lock() const { return user_lock_; }

 protected:
  // Frames of the media (the pooled kinds size their shared buffer from them).
  void recompute_frame_bytes();
  // The folder of the media's chunks, for kinds that find their frame cache themselves; set while the
  // media opens (its readers take the folder without a lock).
  void set_cache_folder(const std::string& folder);

 private:
  using clip_set = std::map<const ktv_media_user*, user_ptr>;
  static void update_set(clip_set& set, bool add, user_ptr user);
  static void prune(clip_set& set);

  std::string error_text_;
  mutable std::mutex unavailable_mutex_;  // guards unavailable_reason_
  std::string unavailable_reason_;
  std::atomic<bool> opening_{false};  // read by the compression thread
  std::vector<std::unique_ptr<ktv_cachedmediaframe>> frames_;
  mutable std::recursive_mutex media_lock_;  // guards the geometry and frames_
  bool internal_ = false;
  // Storage flags of cached frames: the cache reader sets them from each chunk it maps (loader and
  // compression threads) while the GUI thread reads them.
  std::atomic<bool> dxt5_{false};
  std::atomic<bool> cache_lossless_{false};
  std::atomic<bool> mt_packed_{false};
  std::string filename_;
  std::string cache_folder_;
  int32_t width_ = 0, height_ = 0;
  uint32_t frame_count_ = 0;
  float frame_ms_ = 0;
  int64_t frame_bytes_ = 0;
  clip_set holders_;                        // GUI thread only
  clip_set users_;                          // guarded by user_lock_
  mutable std::recursive_mutex user_lock_;  // guards users_
};

// The folder of a media file's frame-cache chunks by the "/filecache/" settings; kind 0 (picture
// folders) always caches beside the media, in "relpath" plus a folder named after the file. Ends
// with a separator; empty when no cache folder applies.
std::string media_cache_folder_for(const std::string& file_name, t_media_type kind);
// Remembers the file under "/media/mediafilesettings/" + its key and reads its codec choice.
void read_media_file_settings(const std::string& file_name, std::string& codec_choice, std::string& settings_key);
// Every character outside A-Z, a-z, 0-9 becomes "_" (case kept).
std::string make_registry_safe_name(const std::string& name);

// Asks the operator for another cache folder (GUI thread); answers the chosen folder or "". Tests
// replace it; the default shows the toolkit's folder chooser.
using t_cache_folder_chooser = std::function<std::string(const std::string& message)>;
void set_cache_folder_chooser(t_cache_folder_chooser chooser);
