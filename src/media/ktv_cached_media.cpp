/*
 * Holds the state shared by cached media: size, frame count, file name and frame objects under
 * media_lock_, and the set of active users under user_lock_. open_media stores the dimensions and
 * derives the compressed frame size, after which get_frame builds the frame objects on first
 * demand. Users enter and leave through request_frames, which passes the new count to set_running
 * and wakes the cache loader. Many other methods do nothing or give a fixed, neutral answer. The
 * free functions at the end choose the cache folder from the configuration, asking through a
 * replaceable chooser when the configured one is missing, and build configuration keys.
 */
#include "media/ktv_cached_media.h"

#include "core/ktv_system.h"
#include "media/ktv_media_user.h"
#include "core/ktv_configuration.h"
#include "core/ktv_folders.h"
#include "core/ktv_log.h"
#include "media/ktv_cachedmediaframe.h"
#include "media/ktv_globalmediacache.h"
#include "media/ktv_memcachefile.h"
#include "media/ktv_unattended_load.h"
#include "platform/user_folders.h"

#include <wx/dirdlg.h>
#include <wx/filename.h>
#include <wx/thread.h>

#include <algorithm>
#include <cmath>

namespace {

std::mutex& chooser_mutex() {  // guards chooser()
  static std::mutex m;
  return m;
}
// The default chooser opens a wxWidgets folder dialog, which gives an empty string when the user
// cancels. The reference points to shared state, so hold chooser_mutex() while reading or
// replacing it.
t_cache_folder_chooser& chooser() {
  static t_cache_folder_chooser c = [](const std::string& message) {
    return wxDirSelector(wxString::FromUTF8(message), wxEmptyString).utf8_string();
  };
  return c;
}

// Appends a slash only when none is there: "/data/cache" becomes "/data/cache/", and
// "/data/cache/" stays as it is.
std::string with_separator(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace

ktv_cached_media::ktv_cached_media() = default;

ktv_cached_media::~ktv_cached_media() {
  // Runs before the frames are destroyed and outside media_lock_, while the object is still whole.
  release_chunk_files_of(this);
  std::lock_guard lock(media_lock_);
  frames_.clear();
}

void ktv_cached_media::save_settings_xml(TiXmlElement*) {}
void ktv_cached_media::attach_user(user_ptr) {}
void ktv_cached_media::load_settings_xml(TiXmlElement*, bool) {}
ktv_cached_media* ktv_cached_media::show_create_dialog() { return nullptr; }
bool ktv_cached_media::set_text(const std::vector<std::string>&) { return false; }
void ktv_cached_media::prepare_frame(uint32_t) {}
// Receives the number of users left after each change in request_frames, and 0 when ask_users
// drops them all.
void ktv_cached_media::set_running(int) {}

// Adds or removes one user. The count is taken under the lock, after dead entries are pruned, but
// set_running is called once the lock is released, so its work does not hold up other threads that
// need the user set.
void ktv_cached_media::request_frames(bool add, user_ptr user) {
  int count;
  {
    std::lock_guard lock(user_lock_);
    update_set(users_, add, std::move(user));
    count = static_cast<int>(users_.size());
  }
  set_running(count);
  // The cache loader sleeps while no media has an active user.
  if (add && g_globalmediacache) g_globalmediacache->wake_cache_loader();
}

void ktv_cached_media::update_decoder() {}

void ktv_cached_media::get_speed_range(float& minimum, float& maximum) {
  minimum = -5.0f;
  maximum = 5.0f;
}

void ktv_cached_media::limit_speed(user_ptr, double&) {}
void ktv_cached_media::seek_user(user_ptr, uint32_t, double&) {}
std::pair<double, double> ktv_cached_media::get_user_info(user_ptr) { return {0.0, 0.0}; }
bool ktv_cached_media::supports_play_mode(const std::string&) { return true; }
bool ktv_cached_media::is_user_ready(user_ptr) { return true; }
std::pair<double, double> ktv_cached_media::get_render_scale(double, double) { return {1.0, 1.0}; }
std::string ktv_cached_media::get_info_text(user_ptr) { return {}; }

void ktv_cached_media::set_dxt(bool dxt5) {
  std::lock_guard lock(media_lock_);
  dxt5_ = dxt5;
  // The frame size depends on the DXT kind, so it is renewed under the same lock. The callee takes
  // media_lock_ again, which is why that lock has to be recursive.
  recompute_frame_bytes();
}
void ktv_cached_media::set_flag_b(bool mt_packed) { mt_packed_ = mt_packed; }
void ktv_cached_media::set_cache_lossless(bool lossless) { cache_lossless_ = lossless; }
bool ktv_cached_media::get_dxt() const { return dxt5_; }
bool ktv_cached_media::get_flag_b() const { return mt_packed_; }
bool ktv_cached_media::get_cache_lossless() const { return cache_lossless_; }

bool ktv_cached_media::is_flag_27() { return false; }
bool ktv_cached_media::is_flag_28() { return false; }
bool ktv_cached_media::has_audio() { return false; }
void ktv_cached_media::set_audio_mapping(user_ptr, const std::vector<int>&) {}
bool ktv_cached_media::ptz_is_supported() { return false; }

bool ktv_cached_media::ptz_command(const std::string&, const std::vector<std::string>&) {
  KTV_INFO("ME020: Live device does not support PTZ");
  return false;
}

bool ktv_cached_media::is_flag_33() { return true; }
bool ktv_cached_media::is_multi_frame() { return false; }
bool ktv_cached_media::is_flag_35() { return false; }
bool ktv_cached_media::is_flag_36() { return false; }
std::string ktv_cached_media::get_shader_name() { return "0-No-Effect"; }
std::string ktv_cached_media::get_slowmotion_shader_name() { return "sys_SlowMotion"; }

// Gives null while no media is open. An index past the end is clamped: with 10 frames, index 12
// gives frame 9. The returned pointer is owned by frames_ and dies with it.
ktv_cachedmediaframe* ktv_cached_media::get_frame(uint32_t index) {
  // The base takes the media lock too: frames are made on first use, possibly by a loader thread.
  std::lock_guard lock(media_lock_);
  if (frame_count_ == 0) return nullptr;
  // All frame objects are made in one go, so the position in frames_ equals the frame's index.
  if (frames_.empty()) {
    frames_.reserve(frame_count_);
    for (uint32_t i = 0; i < frame_count_; ++i) {
      frames_.push_back(std::make_unique<ktv_cachedmediaframe>(this, static_cast<int32_t>(i)));
    }
  }
  return frames_[std::min(index, frame_count_ - 1)].get();
}

// Unlike get_frame, this neither creates frames nor clamps: it gives null before the first
// get_frame call and for an index past the end.
ktv_cachedmediaframe* ktv_cached_media::existing_frame(uint32_t index) {
  std::lock_guard lock(media_lock_);
  return index < frames_.size() ? frames_[index].get() : nullptr;
}

void ktv_cached_media::edit(double, double, int) {}
void ktv_cached_media::detach_user(user_ptr) {}
void ktv_cached_media::preload_decoders() {}
int ktv_cached_media::get_decoder_count() { return 0; }
bool ktv_cached_media::is_flag_44() { return false; }
bool ktv_cached_media::is_flag_45() { return false; }

// Joins name and extension without the folder: "/clips/intro.mov" gives "intro.mov". The dot is
// added only when there is an extension.
std::string ktv_cached_media::get_display_name() {
  const wxFileName name(wxString::FromUTF8(get_filename()));
  std::string text = name.GetName().utf8_string();
  if (name.HasExt()) text += "." + name.GetExt().utf8_string();
  return text;
}

int64_t ktv_cached_media::get_frame_timestamp(uint32_t) { return 0; }

bool ktv_cached_media::open_media(int32_t width, int32_t height, uint32_t frame_count, float frame_ms, bool dxt5) {
  // Checked before anything is stored, so a refused call leaves the earlier size and frame count
  // in place.
  if (frame_count == 0) {
    KTV_ERROR("Cannot open media. Media has zero length");
    return false;
  }
  {
    std::lock_guard lock(media_lock_);
    width_ = width;
    height_ = height;
    frame_count_ = frame_count;
    frame_ms_ = frame_ms;
    dxt5_ = dxt5;
    recompute_frame_bytes();
  }
  // A single frame has no rate to compare, so stills are left out. The call comes after the lock
  // is released.
  if (frame_count > 1) media_framerate_mismatch_warning(frame_ms, get_filename());
  return true;
}

// The low 32 bits of size_pair are the width and the high 32 bits the height: 0x0000043800000780
// is 1920 x 1080.
bool ktv_cached_media::open_media_with_rate(uint64_t size_pair, uint32_t frame_count, float frame_ms, bool dxt5) {
  return open_media(static_cast<int32_t>(size_pair & 0xFFFFFFFFu), static_cast<int32_t>(size_pair >> 32), frame_count,
                    frame_ms, dxt5);
}

std::string ktv_cached_media::unavailable_reason() const {
  std::lock_guard lock(unavailable_mutex_);
  return unavailable_reason_;
}

// Returns true only when the text changes, so a caller can tell a new reason from a repeated one.
// The reason has its own mutex and does not wait for media_lock_.
bool ktv_cached_media::set_unavailable_reason(const std::string& reason) {
  std::lock_guard lock(unavailable_mutex_);
  if (reason == unavailable_reason_) return false;
  unavailable_reason_ = reason;
  return true;
}

bool ktv_cached_media::plays_from_frame_cache() const { return get_type() == MEDIA_TYPE_PICTUREFOLDER; }
void ktv_cached_media::frame_cache_chunk_failed(uint32_t) {}

std::string ktv_cached_media::get_filename() const {
  std::lock_guard lock(media_lock_);
  return filename_;
}

// Also resets the cache folder: derived from the name for a picture folder, empty for other kinds.
// A folder given through set_cache_folder must therefore be set after this call, or it is lost.
void ktv_cached_media::set_file_name(const std::string& file_name) {
  std::lock_guard lock(media_lock_);
  filename_ = file_name;
  if (get_type() == MEDIA_TYPE_PICTUREFOLDER) {
    // For this kind the folder always lies beside the media, so the lookup never reaches the
    // folder dialog while media_lock_ is held.
    cache_folder_ = media_cache_folder_for(file_name, MEDIA_TYPE_PICTUREFOLDER);
    if (!cache_folder_.empty()) ktv::platform::make_folders(cache_folder_);
  } else {
    cache_folder_.clear();
  }
}

void ktv_cached_media::set_cache_folder(const std::string& folder) {
  std::lock_guard lock(media_lock_);
  cache_folder_ = folder;
}

int ktv_cached_media::user_count() const {
  std::lock_guard lock(user_lock_);
  int n = 0;
  // Entries whose user is gone stay in the set until the next update_set prunes them, so they are
  // skipped here rather than counted by size().
  for (const auto& [clip, user] : users_) n += user ? 1 : 0;
  return n;
}

void ktv_cached_media::set_holder(bool add, user_ptr user) { update_set(holders_, add, std::move(user)); }

int ktv_cached_media::holder_count() const {
  int n = 0;
  for (const auto& [clip, holder] : holders_) n += holder ? 1 : 0;
  return n;
}

// Size of an uncompressed frame with 3 bytes per pixel: 1920 x 1080 gives 6,220,800.
uint32_t ktv_cached_media::rgb_frame_bytes() const {
  std::lock_guard lock(media_lock_);
  return static_cast<uint32_t>(width_) * static_cast<uint32_t>(height_) * 3;
}

uint32_t ktv_cached_media::bgra_frame_bytes() const {
  std::lock_guard lock(media_lock_);
  return static_cast<uint32_t>(width_) * static_cast<uint32_t>(height_) * 4;
}

// Maps any playback position to a frame, for looping in both directions. With 10 frames, -12.5 is
// floored to -13, fmod leaves -3, and adding 10 gives frame 7. Empty media and NaN or infinite
// positions give 0, as converting those to an integer would be undefined.
uint32_t ktv_cached_media::wrap_frame_index(double position) const {
  const uint32_t count = frame_count();
  if (count == 0 || !std::isfinite(position)) return 0;
  // A true modulo, so positions more than one length before the start wrap correctly too.
  double wrapped = std::fmod(std::floor(position), static_cast<double>(count));
  if (wrapped < 0) wrapped += count;
  return static_cast<uint32_t>(wrapped) % count;
}

// The visitor runs with user_lock_ held, so it must not add or remove users of this media: that
// would change the map during the loop.
void ktv_cached_media::for_each_user(const std::function<void(ktv_media_user&)>& visit) {
  std::lock_guard lock(user_lock_);
  for (auto& [clip, user] : users_) {
    if (ktv_media_user* c = user.raw()) visit(*c);
  }
}

// Like for_each_user, but an exception from a visitor ends the round: all users are dropped,
// including those already visited, and false is returned.
bool ktv_cached_media::ask_users(const std::function<void(ktv_media_user&)>& visit) {
  std::string failure;
  {
    std::lock_guard lock(user_lock_);
    try {
      for (auto& [clip, user] : users_) {
        if (ktv_media_user* c = user.raw()) visit(*c);
      }
      return true;
    } catch (...) {
      // The text is taken inside the handler, while the exception is still current. Logging and
      // set_running wait until user_lock_ is released.
      failure = ktv_caught_text();
      users_.clear();
    }
  }
  KTV_INFO_ONCE("media: asking the users of " + get_filename() + " failed, they are let go: " + failure);
  set_running(0);
  return false;
}

int32_t ktv_cached_media::width() const {
  std::lock_guard lock(media_lock_);
  return width_;
}
int32_t ktv_cached_media::height() const {
  std::lock_guard lock(media_lock_);
  return height_;
}
uint32_t ktv_cached_media::frame_count() const {
  std::lock_guard lock(media_lock_);
  return frame_count_;
}
float ktv_cached_media::frame_ms() const {
  std::lock_guard lock(media_lock_);
  return frame_ms_;
}
void ktv_cached_media::set_frame_ms(float frame_ms) {
  std::lock_guard lock(media_lock_);
  frame_ms_ = frame_ms;
}
int64_t ktv_cached_media::frame_bytes() const {
  std::lock_guard lock(media_lock_);
  return frame_bytes_;
}

// Must follow every change of width_, height_ or dxt5_, as frame_bytes_ is stored and not worked
// out when read.
void ktv_cached_media::recompute_frame_bytes() {
  std::lock_guard lock(media_lock_);
  frame_bytes_ = gl_compressed_image_size(width_, height_, 1, dxt5_ ? ktv_frame_format::dxt5 : ktv_frame_format::dxt1);
}

// The raw pointer is the key, so adding the same user twice keeps one entry. A user that is null
// or already gone only triggers the pruning.
void ktv_cached_media::update_set(clip_set& set, bool add, user_ptr user) {
  prune(set);
  ktv_media_user* clip = user.raw();
  if (!clip) return;
  if (add) {
    set[clip] = std::move(user);
  } else {
    set.erase(clip);
  }
}

void ktv_cached_media::prune(clip_set& set) {
  // erase returns the next valid iterator, so the loop can go on after removing an entry.
  for (auto it = set.begin(); it != set.end();) it = it->second ? std::next(it) : set.erase(it);
}

// Mode 1 puts the cache beside the media, modes 0 and 2 use a configured absolute folder, and any
// other mode gives an empty string. Picture folders always use mode 1, whatever the configuration
// says.
std::string media_cache_folder_for(const std::string& file_name, t_media_type kind) {
  ktv_singleton_ref<ktv_configuration> config;
  const int mode = kind != MEDIA_TYPE_PICTUREFOLDER
                       ? config->get_int(kFilecacheSection, kFilecacheModeKey, kFilecacheModeDefault)
                       : 1;
  const wxFileName name(wxString::FromUTF8(file_name));
  std::string folder;
  if (mode == 1) {
    std::string media_folder = name.GetPath(wxPATH_GET_VOLUME | wxPATH_GET_SEPARATOR).utf8_string();
    // With the relative setting "cache", "/clips/a/b.mov" gives "/clips/a/cache/".
    folder =
        media_folder + config->get_string(kFilecacheSection, kFilecacheRelativeKey, kFilecacheRelativeDefault) + "/";
  } else if (mode == 0 || mode == 2) {
    const std::string key = filecache_abspath_key();
    folder = config->get_string(kFilecacheSection, key, filecache_default_folder());
    // Tries to create the folder first, so the question below comes up only when it is missing and
    // could not be made, for example on an absent drive.
    ktv::platform::make_folders(folder);
    if (!ktv::platform::folder_exists(folder)) {
      const std::string sentence = "The previous cachepath '" + folder + "' does not exist anymore.";
      // A dialog may open only on the main thread and with someone there to answer it. Otherwise
      // the default folder serves this call and the stored setting stays untouched, so the
      // configured path is tried again next time.
      if (!wxThread::IsMain() || ktv_unattended_load_scope::active()) {
        KTV_ERROR(sentence + " / cannot handle under remote control. serve default path. performance warning");
        folder = filecache_default_folder();
      } else {
        // The chooser is copied under the mutex and called without it, so an open dialog does not
        // block set_cache_folder_chooser.
        t_cache_folder_chooser ask;
        {
          std::lock_guard lock(chooser_mutex());
          ask = chooser();
        }
        const std::string chosen = ask ? ask(sentence + " Please Choose another one.") : std::string();
        // An empty answer, from a cancelled dialog or no chooser, changes neither the setting nor
        // the folder.
        if (!chosen.empty()) {
          config->set_string(kFilecacheSection, key, with_separator(chosen));
          folder = config->get_string(kFilecacheSection, key, filecache_default_folder());
        }
      }
    }
  }
  if (kind == MEDIA_TYPE_PICTUREFOLDER && !folder.empty()) {
    // Each picture folder gets its own subfolder. Name and extension are joined without the dot,
    // so "show.v1" becomes "showv1/".
    folder += (name.GetName() + name.GetExt()).utf8_string() + "/";
  }
  return folder;
}

// Besides reading the codec choice, each call writes the long path into the configuration, so an
// entry can be traced back from its key to its file. The choice is "unknown" when none is stored.
void read_media_file_settings(const std::string& file_name, std::string& codec_choice, std::string& settings_key) {
  wxFileName name(wxString::FromUTF8(file_name));
  // The long form makes a short Windows 8.3 path and its full spelling lead to the same key.
  const std::string long_path = name.GetLongPath().utf8_string();
  settings_key = ktv_configuration::config_key_from_text(long_path);
  const std::string section = "/media/mediafilesettings/" + settings_key + "/";
  ktv_singleton_ref<ktv_configuration> config;
  config->set_string(section, "filename", long_path);
  codec_choice = config->get_string(section, "internal_externalcodec", "unknown");
}

// Works byte by byte, so the length is kept: "My clip-1.mov" becomes "My_clip_1_mov", and a
// two-byte UTF-8 letter becomes two underscores. The result is not unique, as "a-b" and "a.b" both
// give "a_b".
std::string make_registry_safe_name(const std::string& name) {
  std::string safe = name;
  for (char& c : safe) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!keep) c = '_';
  }
  return safe;
}

// Replaces the dialog for later questions; one already being asked goes on with its own copy. An
// empty function means nobody is asked.
void set_cache_folder_chooser(t_cache_folder_chooser new_chooser) {
  std::lock_guard lock(chooser_mutex());
  chooser() = std::move(new_chooser);
}
