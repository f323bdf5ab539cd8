// The media cache: construction and shut-down, the registry, classification and the factory.

#include "media/ktv_globalmediacache.h"

#include "core/ktv_virtual_camera.h"

#include "media/ktv_picture_file.h"

#include "core/ktv_configuration.h"
#include "core/ktv_document_load.h"
#include "core/ktv_host.h"
#include "core/ktv_log.h"
#include "core/ktv_virtual_camera.h"
#include "media/ktv_cached_media.h"
#include "media/ktv_cached_pic.h"
#include "media/ktv_cacheloader.h"
#include "media/ktv_ffmpeg_open.h"
#include "media/ktv_ffmpegmedia.h"
#include "media/ktv_media_file_watch.h"
#include "media/ktv_media_kinds.h"
#include "media/ktv_memcachefile.h"
#include "media/ktv_pooledmedia.h"
#include "media/live/ktv_livecapture.h"
#include "platform/user_folders.h"

#include <GL/glew.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/thread.h>
// FreeImage defines Windows macros that the toolkit's headers react to: it comes after them.
#include <FreeImage.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <tinyxml.h>
#include <optional>

static constexpr ktv_logger logger{"media cache"};

wxDEFINE_EVENT(ktvEVT_MEDIACACHE_NOTICE, wxCommandEvent);

ktv_globalmediacache* g_globalmediacache = nullptr;
unsigned int g_media_framebuffer = 0;

namespace {

struct neighbour_hooks {
  std::mutex mutex;  // guards the hooks
  t_media_drop_handler drop;
  std::function<void()> lists_changed;
  std::function<int()> track_count;
};
neighbour_hooks& hooks() {
  static neighbour_hooks h;
  return h;
}

std::string translate(const char* text) { return wxGetTranslation(text).utf8_string(); }

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string extension_of(const std::string& path) {
  return lower(wxFileName(wxString::FromUTF8(path)).GetExt().utf8_string());
}
std::string name_of(const std::string& path) { return wxFileName(wxString::FromUTF8(path)).GetName().utf8_string(); }

void notify_lists_changed() {
  std::function<void()> hook;
  {
    std::lock_guard lock(hooks().mutex);
    hook = hooks().lists_changed;
  }
  if (hook) hook();
}

bool starts_with(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

bool media_list_compare(const std::string& a, const std::string& b) { return lower(name_of(a)) < lower(name_of(b)); }

void set_media_drop_handler(t_media_drop_handler handler) {
  std::lock_guard lock(hooks().mutex);
  hooks().drop = std::move(handler);
}
void set_media_lists_changed_hook(std::function<void()> hook) {
  std::lock_guard lock(hooks().mutex);
  hooks().lists_changed = std::move(hook);
}
void set_prewarm_track_count_provider(std::function<int()> provider) {
  std::lock_guard lock(hooks().mutex);
  hooks().track_count = std::move(provider);
}
int prewarm_track_count() {
  std::function<int()> provider;
  {
    std::lock_guard lock(hooks().mutex);
    provider = hooks().track_count;
  }
  return provider ? provider() : 0;
}

ktv_globalmediacache::ktv_globalmediacache()
    : ktv_filesaveable("Footage", "Media files (*.jpg;*.avi;*.swf;*.*)|*.jpg;*.avi;*.swf;*.*",
                       translate("Open Media")) {
  ktv_singleton_ref<ktv_configuration> config;
  trim_stamp_ms_ = 0;
  g_media_framebuffer = framebuffer_.create();
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_texture_size_);
  picture_set_texture_limit(max_texture_size_);
  create_default_textures();
  // Stream textures take their textures from this pool from now on.
  stream_services_ = ktv_make_mediacache_stream_services(*this);
  ktv_streamtexture_set_services(stream_services_.get());

  compressor_ = std::make_unique<ktv_compressthread>(this);
  compressor_->start();
  loader_ = std::make_unique<ktv_queueingcacheloader>(*this);
  loader_->start();
  file_watch_ = std::make_unique<ktv_media_file_watch>();

  std::lock_guard lock(registry_mutex_);
  FreeImage_Initialise(FALSE);
  text_entries_ = {translate("New Subtitle"), translate("Edit Subtitle")};
  notify_lists_changed();
  richtext_entries_ = {translate("New Richtext"), translate("Edit Richtext")};
  notify_lists_changed();
  if (config->get_bool("/media/virtual/", "open", true)) register_virtual_camera(true);
  if (config->get_bool("/media/live/", "open", true)) open_live_sources_at_start();
}

void ktv_globalmediacache::wake_cache_loader() {
  if (loader_) loader_->wake();
}

ktv_globalmediacache::~ktv_globalmediacache() {
  file_watch_.reset();
  compressor_.reset();  // each thread ends its pass and is joined
  loader_.reset();
  {
    std::lock_guard lock(registry_mutex_);
    release_all_chunk_files();
    registry_.clear();
    retired_.clear();
    livecapture_shutdown();
    register_virtual_camera(false);
    FreeImage_DeInitialise();
  }
  // The stopped decoder pipelines end on their own threads; none may outlive the cache (they still
  // hand their last sound to the audio manager, which goes after the cache).
  if (!t_decoder::wait_for_all_ended(10000)) KTV_DEBUG("media cache: decoder threads still running at shut-down");
  if (&ktv_streamtexture_get_services() == stream_services_.get()) ktv_streamtexture_set_services(nullptr);
  pool_.delete_all();
  g_tex_black = g_tex_transparent = g_tex_white = g_tex_transparent_white = g_tex_checker = 0;
  if (g_media_framebuffer == framebuffer_.get()) g_media_framebuffer = 0;
  framebuffer_.reset();
}

namespace {
// The kinds told by the name alone, before any file is looked at (rich text only so far).
t_media_type classify_name_only(const std::string& file_name) {
  if (extension_of(file_name) == "ktvrichtext" || starts_with(name_of(file_name), "(ktv_richtext)"))
    return MEDIA_TYPE_RICHTEXT;
  return MEDIA_TYPE_UNKNOWN;
}
}  // namespace

namespace {

// What a path the media cache cannot find names: a file or a live source (a device name); a URL, an
// NDI source or Spout sender (found while the program runs) or one of the program's own names is
// neither.
enum class t_absent_kind { none, file, live_device };

// A file is named by a path with a folder, or by a name whose extension is one the factory opens: a
// picture format, the program's text kinds, SWF, PDF, a container FFmpeg knows. Any other dot belongs
// to a device's name, as blanks and parentheses do ("USB2.0 HD UVC WebCam").
bool names_a_file(const std::string& path) {
  if (path.find('/') != std::string::npos) return true;
  const std::string ext = extension_of(path);
  if (ext.empty()) return false;
  if (FreeImage_GetFIFFromFilename(path.c_str()) != FIF_UNKNOWN) return true;
  if (ext == "ktvtext" || ext == "ktvrichtext" || ext == "swf" || ext == "pdf") return true;
  return ffmpeg_knows_extension(path);
}

t_absent_kind absent_kind(const std::string& path, const wxFileName& file) {
  if (path.find("://") != std::string::npos || starts_with(path, "(ktv_") || starts_with(path, "NDI:") ||
      starts_with(path, "Spout:") || path == translate("New Subtitle") || path == translate("New Richtext") ||
      path == translate("New Richtext Do Not Show Dialog")) {
    return t_absent_kind::none;
  }
  // Text media are made from their names; no file need be there.
  if (extension_of(path) == "ktvtext" || classify_name_only(path) == MEDIA_TYPE_RICHTEXT) return t_absent_kind::none;
  if (file.FileExists() || wxDirExists(wxString::FromUTF8(path))) return t_absent_kind::none;
  return names_a_file(path) ? t_absent_kind::file : t_absent_kind::live_device;
}

// The loading issue of a media that stands in for what it cannot find.
std::string missing_media_issue(const std::string& path, const std::string& reason) {
  return "missing media " + path + " (" + reason + ")";
}

}  // namespace

std::string missing_media_location(const ktv_cached_media& media) {
  if (!media.is_unavailable()) return {};
  const std::string name = media.get_filename();
  wxFileName file(wxString::FromUTF8(name));
  if (name.empty() || !names_a_file(name)) return {};
  file.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE | wxPATH_NORM_TILDE);
  return file.GetFullPath().utf8_string();
}

void ktv_globalmediacache::open_live_sources_at_start() {
  std::set<std::string> found_keys;
  try {
    std::map<std::string, int> seen;
    for (const std::string& sender : livecapture_find_spout_senders()) {
      const int count = seen[sender]++;
      const std::string name = count == 0 ? sender : sender + "|" + std::to_string(count);
      live_device_names_.push_back(name);
      found_keys.insert(ktv_configuration::config_key_from_text(make_registry_safe_name(name)));
      if (should_open_live_device(name)) open_live(name);
    }
  } catch (...) {
    KTV_INFO("ME001:Cannot open live device ");
  }
  // A device the operator marked as known that is not connected now is said so once, and the clips
  // that name it get its placeholder (its name is the one the device's media had).
  TiXmlElement devices("");
  {
    ktv_singleton_ref<ktv_configuration> config;
    devices = config->get_section_copy("/media/live/");
  }
  for (const TiXmlElement* device = devices.FirstChildElement(); device; device = device->NextSiblingElement()) {
    const char* state = device->Attribute("opening_state");
    const char* name = device->Attribute("friendly_name");
    const std::string key = device->Value();
    if (!state || std::string(state) != "known" || found_keys.count(key)) continue;
    if (key == ktv_configuration::config_key_from_text(kOwnVirtualCameraName)) continue;
    if (name && *name && absent_kind(name, wxFileName(wxString::FromUTF8(name))) == t_absent_kind::live_device) {
      open(name, false, false);
    } else {
      // Named as the device's media is, by its stored name; by its section without one.
      const std::string shown = name && *name ? std::string(name) : key;
      KTV_INFO("ME030: The live device " + shown + " is not connected: its clips show a placeholder until it is");
    }
  }
}

bool ktv_globalmediacache::should_open_live_device(const std::string& name) {
  ktv_singleton_ref<ktv_configuration> config;
  return !config->get_bool("/media/live/", "ignoreunknown", true) || livecapture_get_opening_state(name);
}

bool ktv_globalmediacache::open_file_list(const std::vector<std::string>& files) {
  drop_files(files, -1, -1);
  return true;
}

t_media_type ktv_globalmediacache::classify(const std::string& file_name, t_codec_route* route) {
  if (file_name.empty()) return MEDIA_TYPE_UNKNOWN;
  if (FreeImage_GetFIFFromFilename(file_name.c_str()) != FIF_UNKNOWN) return MEDIA_TYPE_PICTURE;
  const std::string ext = extension_of(file_name);
  const std::string name = name_of(file_name);
  if (ext == "ktvtext" || starts_with(name, "(ktv_text)")) return MEDIA_TYPE_TEXT;
  if (classify_name_only(file_name) == MEDIA_TYPE_RICHTEXT) return MEDIA_TYPE_RICHTEXT;
  if (ext == "swf") return MEDIA_TYPE_SWF;
  if (ext == "pdf") return MEDIA_TYPE_PDF;
  if (ktv_media_hap::probe(file_name)) return MEDIA_TYPE_HAP;
  if (const std::optional<t_codec_route> chosen = ktv_ffmpegmedia::codec_check(file_name)) {
    if (route) *route = *chosen;
    return MEDIA_TYPE_FFMPEG;
  }
  return MEDIA_TYPE_UNKNOWN;
}

ktv_cached_media* ktv_globalmediacache::open(const std::string& path_in, bool internal, bool force_new) {
  if (lower(path_in) == "null") return nullptr;
  std::string path = path_in;
  const bool replaced = replace_missing_media(path);

  wxFileName file(wxString::FromUTF8(path));
  // A missing file or device gets a placeholder registered under the path as given: the clip keeps
  // its place and a save writes the same path back. The program's own pictures and textures have
  // their own fallbacks.
  const t_absent_kind absent = replaced || internal ? t_absent_kind::none : absent_kind(path, file);
  if (internal && file.HasExt() && file.GetPath(wxPATH_GET_VOLUME).Contains("..") && !file.FileExists()) {
    KTV_INFO("ME009: File does not exist\n" + file.GetFullPath().utf8_string());
    return nullptr;
  }
  file.Normalize(wxPATH_NORM_ENV_VARS | wxPATH_NORM_DOTS | wxPATH_NORM_TILDE | wxPATH_NORM_ABSOLUTE | wxPATH_NORM_LONG |
                 wxPATH_NORM_SHORTCUT);
  const std::string full = file.GetFullPath().utf8_string();

  std::lock_guard lock(registry_mutex_);
  // A rich text holds its document itself and nothing of it is read from its name: two clips that
  // open the same name (shows saved in different sessions) get a media each, never one they share.
  // Its names may hold a whole path ("(ktv_richtext)" + the path of a ".ktvrichtext" + a number).
  const bool never_shared = starts_with(path, "(ktv_richtext)") || classify_name_only(full) == MEDIA_TYPE_RICHTEXT;
  if (!force_new && !never_shared) {
    for (const std::string& key : {path, full}) {
      auto it = registry_.find(key);
      if (it == registry_.end()) continue;
      ktv_cached_media* found = it->second.get();
      // A placeholder whose file or device is back is made anew.
      if (found->get_type() == MEDIA_TYPE_DUMMY && found->is_unavailable() && absent == t_absent_kind::none) break;
      // Every load that names it again counts it among its issues.
      if (found->is_unavailable()) loading_issue_add(missing_media_issue(key, found->unavailable_reason()));
      return found;
    }
  }

  std::unique_ptr<ktv_cached_media> media;
  if (absent != t_absent_kind::none && !never_shared) {
    media = std::make_unique<ktv_dummymedia>();
    if (absent == t_absent_kind::file) {
      media->set_unavailable_reason("the file does not exist");
      KTV_INFO("ME009: File does not exist\n" + path);
    } else {
      media->set_unavailable_reason("the live device is not connected");
      KTV_INFO("ME030: The live device " + path + " is not connected: its clips show a placeholder until it is");
    }
    loading_issue_add(missing_media_issue(path, media->unavailable_reason()));
  }
  t_codec_route route = t_codec_route::external;
  if (!media) switch (never_shared ? MEDIA_TYPE_RICHTEXT : classify(full, &route)) {
      case MEDIA_TYPE_PICTURE:
        if (is_image_sequence(full)) {
          media = std::make_unique<ktv_cachedpicturefolder>();
        } else {
          media = std::make_unique<ktv_cached_pic>();
        }
        break;
      case MEDIA_TYPE_SWF:
        media = std::make_unique<ktv_cached_swf>();
        break;
      case MEDIA_TYPE_FFMPEG:
        media = std::make_unique<ktv_ffmpegmedia>(route);
        break;
      case MEDIA_TYPE_TEXT:
        media = std::make_unique<ktv_cachedtext>();
        break;
      case MEDIA_TYPE_RICHTEXT:
        media = std::make_unique<ktv_cachedrichtext>();
        break;
      case MEDIA_TYPE_HAP:
        media = std::make_unique<ktv_media_hap>();
        break;
      case MEDIA_TYPE_PDF:
        media = std::make_unique<ktv_mediaclasspdf>();
        break;
      default: {
        ktv_singleton_ref<ktv_configuration> config;
        if (path == translate("New Subtitle")) {
          media = std::make_unique<ktv_cachedtext>();
        } else if (path == translate("New Richtext") || path == translate("New Richtext Do Not Show Dialog")) {
          if (!wxThread::IsMain()) return nullptr;  // the editor talks to the operator
          auto richtext = std::make_unique<ktv_cachedrichtext>();
          path = richtext->open_editor(path);
          if (path == "(ktv_no_richtext)") return nullptr;
          media = std::move(richtext);
        } else if (path.find("NDI") != std::string::npos &&
                   config->get_bool("/media/general/", "serve_dummy_media", true)) {
          media = std::make_unique<ktv_dummymedia>();
          KTV_INFO("ME022: Warning: served dummy media: " + path);
        } else {
          if (wxThread::IsMain()) {
            KTV_ERROR("ME021: Unknown media " + path);
            // The operator who dropped or chose it sees why nothing came of it.
            if (ktv_host* host = ktv_get_host()) {
              host->host_show_notice("ME021: " + wxFileName(wxString::FromUTF8(path)).GetFullName().utf8_string() +
                                     " is no media KTV can show or play");
            }
          }
          return nullptr;
        }
      }
    }

  media->set_internal(internal);
  if (replaced) path = full;
  media->set_opening(true);
  bool opened = false;
  try {
    opened = media->openVerifyInit(path);
  } catch (...) {
    logger.caught("opening " + path);
    media->set_error_text("exception during opening");
  }
  if (!opened) {
    const std::string reason = media->error_text().empty() ? "ME016: unknown error" : media->error_text();
    KTV_ERROR("Cannot open " + path + "\n\n" + reason);
    if (ktv_host* host = wxThread::IsMain() ? ktv_get_host() : nullptr) {
      host->host_show_notice("Cannot open " + wxFileName(wxString::FromUTF8(path)).GetFullName().utf8_string() + ": " +
                             reason);
    }
    compressor_->remove_media(media.get());
    return nullptr;
  }
  ktv_cached_media* raw = media.get();
  const bool live = media->get_type() == MEDIA_TYPE_LIVE;
  register_media(path, std::shared_ptr<ktv_cached_media>(std::move(media)));
  // Registered first: the compression thread drops the jobs of a media that is neither opening nor
  // in the registry. Chunks queued while it opened wait for this wake.
  raw->set_opening(false);
  compressor_->wake();
  if (!internal && !force_new) add_to_lists(path, live, true);
  return raw;
}

ktv_cached_media* ktv_globalmediacache::replacement_for(ktv_cached_media& placeholder) {
  const std::string path = placeholder.get_filename();
  {
    std::lock_guard lock(registry_mutex_);
    // A device that came registers its media under the placeholder's name.
    auto it = registry_.find(path);
    if (it != registry_.end() && it->second.get() != &placeholder) return it->second.get();
  }
  if (absent_kind(path, wxFileName(wxString::FromUTF8(path))) != t_absent_kind::none) return nullptr;
  ktv_cached_media* real = open(path, false, false);
  return real == &placeholder ? nullptr : real;
}

void ktv_globalmediacache::register_media(const std::string& key, std::shared_ptr<ktv_cached_media> media) {
  std::lock_guard lock(registry_mutex_);
  auto it = registry_.find(key);
  if (it == registry_.end()) {
    registry_.emplace(key, std::move(media));
    return;
  }
  std::shared_ptr<ktv_cached_media> previous = std::move(it->second);
  it->second = std::move(media);
  retire(std::move(previous));
}

void ktv_globalmediacache::add_to_lists(const std::string& path, bool live, bool sort_media_list) {
  std::lock_guard lock(registry_mutex_);
  media_list_.push_back(path);
  if (sort_media_list) std::stable_sort(media_list_.begin(), media_list_.end(), media_list_compare);
  if (live) {
    live_media_list_.push_back(path);
    std::stable_sort(live_media_list_.begin(), live_media_list_.end(), media_list_compare);
  }
  notify_lists_changed();
}

void ktv_globalmediacache::retire(std::shared_ptr<ktv_cached_media> media) {
  if (!media) return;
  if (media->user_count() == 0) release_chunk_files_of(media.get());
  std::lock_guard lock(registry_mutex_);
  retired_.push_back(std::move(media));
  if (wxThread::IsMain()) destroy_unheld_retired_media();
}

void ktv_globalmediacache::destroy_unheld_retired_media() {
  std::lock_guard lock(registry_mutex_);
  for (auto it = retired_.begin(); it != retired_.end();) {
    const ktv_cached_media& media = **it;
    if (it->use_count() == 1 && media.user_count() == 0 && media.holder_count() == 0) {
      compressor_->remove_media(it->get());
      it = retired_.erase(it);
    } else {
      ++it;
    }
  }
}

ktv_cached_media* ktv_globalmediacache::reopen(const std::string& path) {
  if (!wxThread::IsMain()) return nullptr;
  bool folder = false;
  {
    std::lock_guard lock(registry_mutex_);
    auto it = registry_.find(path);
    if (it == registry_.end()) return nullptr;
    if (!it->second->is_flag_45()) return it->second.get();
    folder = it->second->get_type() == MEDIA_TYPE_PICTUREFOLDER;
  }
  // The threads are paused before the registry lock is taken again: the loader takes that lock at
  // the start of its pass and would never reach its pause point.
  if (folder) {
    compressor_->pause_and_wait();
    loader_->pause_and_wait();
  }
  {
    std::lock_guard lock(registry_mutex_);
    if (registry_.count(path)) open(path, false, true);
  }
  if (folder) {
    compressor_->resume();
    loader_->resume();
  }
  std::lock_guard lock(registry_mutex_);
  auto it = registry_.find(path);
  return it == registry_.end() ? nullptr : it->second.get();
}

bool ktv_globalmediacache::release(const std::string& path_in) {
  std::string path = path_in;
  replace_missing_media(path);
  std::lock_guard lock(registry_mutex_);
  auto it = registry_.find(path);
  if (it == registry_.end()) return true;
  std::lock_guard loader_lock(loader_->loader_lock());  // no chunk of it is being loaded meanwhile
  // A media that a clip still holds or uses stays: the clip's plain pointer must stay valid.
  if (it->second->user_count() > 0 || it->second->holder_count() > 0) return false;
  std::shared_ptr<ktv_cached_media> media = std::move(it->second);
  registry_.erase(it);
  retire(std::move(media));
  return true;
}

bool ktv_globalmediacache::open_live(const std::string& device_name) {
  std::lock_guard lock(registry_mutex_);
  const std::string key = make_registry_safe_name(device_name);
  if (auto it = registry_.find(key); it != registry_.end() && it->second->get_type() != MEDIA_TYPE_DUMMY) return true;
  auto live = std::make_unique<ktv_livecapture>();
  if (!live->openVerifyInit(device_name)) {
    std::string text = "not opening " + device_name + " ";
    if (!live->error_text().empty()) text += " / " + live->error_text();
    KTV_ERROR(text);
    return false;
  }
  const std::string registered = live->get_filename();
  register_media(registered, std::shared_ptr<ktv_cached_media>(std::move(live)));
  media_list_.push_back(registered);
  live_media_list_.push_back(registered);
  std::stable_sort(live_media_list_.begin(), live_media_list_.end(), media_list_compare);
  notify_lists_changed();
  return true;
}

std::shared_ptr<ktv_cached_media> ktv_globalmediacache::find_live_media(const std::string& device_name) {
  std::lock_guard lock(registry_mutex_);
  auto it = registry_.find(make_registry_safe_name(device_name));
  return it == registry_.end() ? nullptr : it->second;
}

std::vector<std::weak_ptr<ktv_cached_media>> ktv_globalmediacache::get_media_of_type(t_media_type kind) {
  std::vector<std::weak_ptr<ktv_cached_media>> found;
  std::lock_guard lock(registry_mutex_);
  for (const auto& [path, media] : registry_) {
    if (media->get_type() == kind) found.push_back(media);
  }
  return found;
}

ktv_cached_media* ktv_globalmediacache::adopt(const std::string& path, std::unique_ptr<ktv_cached_media> media) {
  if (!media) return nullptr;
  std::lock_guard lock(registry_mutex_);
  ktv_cached_media* raw = media.get();
  const bool live = media->get_type() == MEDIA_TYPE_LIVE;
  const bool internal = media->is_internal();
  register_media(path, std::shared_ptr<ktv_cached_media>(std::move(media)));
  if (!internal) add_to_lists(path, live, true);
  return raw;
}

std::string ktv_globalmediacache::default_clip_path() {
  ktv_singleton_ref<ktv_configuration> config;
  return config->get_string("/windows/misc/", "defaultclip", kDefaultClipPath);
}

void ktv_globalmediacache::insert_default_clip(double x, double y) {
  const std::string path = default_clip_path();
  std::vector<std::string> files;
  if (ktv::platform::file_exists(path)) files.push_back(path);
  drop_files(files, x, y);
}

void ktv_globalmediacache::drop_files(const std::vector<std::string>& paths, double x, double y) {
  const std::set<std::string> unique(paths.begin(), paths.end());
  t_media_drop_handler handler;
  {
    std::lock_guard lock(hooks().mutex);
    handler = hooks().drop;
  }
  if (handler) handler(std::vector<std::string>(unique.begin(), unique.end()), x, y);
}

std::vector<std::string> ktv_globalmediacache::media_list() const {
  std::lock_guard lock(registry_mutex_);
  return media_list_;
}
std::vector<std::string> ktv_globalmediacache::live_media_list() const {
  std::lock_guard lock(registry_mutex_);
  return live_media_list_;
}
std::vector<std::string> ktv_globalmediacache::text_entries() const {
  std::lock_guard lock(registry_mutex_);
  return text_entries_;
}
std::vector<std::string> ktv_globalmediacache::richtext_entries() const {
  std::lock_guard lock(registry_mutex_);
  return richtext_entries_;
}
std::vector<std::string> ktv_globalmediacache::live_device_names() const {
  std::lock_guard lock(registry_mutex_);
  return live_device_names_;
}

std::map<std::string, std::shared_ptr<ktv_cached_media>> ktv_globalmediacache::registry_snapshot() const {
  std::lock_guard lock(registry_mutex_);
  return registry_;
}

size_t ktv_globalmediacache::registered_count() const {
  std::lock_guard lock(registry_mutex_);
  return registry_.size();
}

size_t ktv_globalmediacache::retired_count() const {
  std::lock_guard lock(registry_mutex_);
  return retired_.size();
}
