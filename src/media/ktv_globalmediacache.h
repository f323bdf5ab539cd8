#pragma once
// The one media cache of the program (g_globalmediacache), created by the main canvas's first GL
// initialisation and destroyed by its GL shut-down, both on the GUI thread with the GL context
// current.
//
// It owns every media object: it classifies a file, creates and opens the media of its kind, and
// registers it under its path, so that every clip, preload, layer, cue and script naming the path
// shares one object (clips keep plain pointers and register as holders and users). It keeps the
// sorted media and live-source lists the choice controls show, opens live sources, and releases media
// on request. It also owns the texture pool with the default textures, the memory budget, the
// per-frame upkeep, and the cache loader and compression threads.
//
// Ownership and threads:
// - The registry maps a path (UTF-8) to the media's owner. open, reopen, release, open_live and the
//   registry reads run under the registry lock (recursive); open may run on worker threads, the
//   operator dialogs and messages only on the GUI thread.
// - A media leaves the registry when it is replaced (reopen) or released. It is destroyed on the GUI
//   thread as soon as no thread holds it (the loader's snapshot) and, for replaced media, no clip
//   holds or uses it any more; until then its plain pointers stay valid.
// - Lock order: registry lock, then the loader lock, then a media's user lock, then the chunk table,
//   then frame locks. Nothing takes the registry lock while holding a later one.
// - The pool, the default textures and the framebuffer are used on the GUI thread only.

#include "core/ktv_filesaveable.h"
#include "gl/ktv_gl_object.h"
#include "media/ktv_media_types.h"
#include "media/ktv_texturepool.h"
#include "media/ktv_unattended_load.h"

#include <wx/event.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class ktv_cached_media;
class ktv_queueingcacheloader;
class ktv_streamtexture_services;
class ktv_compressthread;
class ktv_media_file_watch;

// The clip shipped beside the program, the default of "/windows/misc/" "defaultclip".
inline constexpr const char* kDefaultClipPath = "./footage/ktv_default_clip.avi";

class ktv_globalmediacache : public ktv_filesaveable {
 public:
  ktv_globalmediacache();
  ~ktv_globalmediacache() override;
  ktv_globalmediacache(const ktv_globalmediacache&) = delete;
  ktv_globalmediacache& operator=(const ktv_globalmediacache&) = delete;

  // Drops the chosen files at the mouse position.
  bool open_file_list(const std::vector<std::string>& files) override;

  // --- registry, classification and factory ---
  // The shared media of the path, opened when needed; none when it cannot be opened (with the coded
  // message of the reason). force_new makes a new media that replaces the registered one. A file
  // that is missing, or a live device that is not connected, gets a placeholder media
  // (MEDIA_TYPE_DUMMY, unavailable with the reason) registered under the path as given, named
  // once in a notice and among the loading issues of every load that asks for it; once the file
  // or the device is there again, the next open makes the real media. Internal opens get none.
  ktv_cached_media* open(const std::string& path, bool internal = false, bool force_new = false);
  // The real media for a placeholder once its file or device is there (opened when needed, GUI
  // thread); null while it is still missing, so that asking in every frame costs one look only.
  ktv_cached_media* replacement_for(ktv_cached_media& placeholder);
  // The kind of the file; for a video also the codec choice (route, when given), which may ask.
  static t_media_type classify(const std::string& file_name, t_codec_route* route = nullptr);
  // Opens pictures, PDF and SWF media of the path anew (GUI thread); answers the registered media.
  ktv_cached_media* reopen(const std::string& path);
  // Removes the media of the path unless a clip still holds or uses it; true when it is gone.
  bool release(const std::string& path);
  bool open_live(const std::string& device_name);
  std::shared_ptr<ktv_cached_media> find_live_media(const std::string& device_name);
  std::vector<std::weak_ptr<ktv_cached_media>> get_media_of_type(t_media_type kind);
  // Registers a media opened elsewhere (a rich text made from another, a test's media) under the
  // path, replacing a media registered there; answers the registered media.
  ktv_cached_media* adopt(const std::string& path, std::unique_ptr<ktv_cached_media> media);
  // "/windows/misc/" "defaultclip", default kDefaultClipPath.
  std::string default_clip_path();
  void insert_default_clip(double x, double y);
  // Hands the files, sorted and without duplicates, to the drop handler (x, y in canvas pixels from
  // the bottom left; -1, -1 the mouse position). An empty list asks for a new live clip.
  void drop_files(const std::vector<std::string>& paths, double x, double y);

  std::vector<std::string> media_list() const;
  std::vector<std::string> live_media_list() const;
  std::vector<std::string> text_entries() const;
  std::vector<std::string> richtext_entries() const;
  std::vector<std::string> live_device_names() const;
  // Copies of the registry's owners, made under the registry lock (the cache loader's pass).
  std::map<std::string, std::shared_ptr<ktv_cached_media>> registry_snapshot() const;
  size_t registered_count() const;
  // Media that left the registry and wait for their last holder.
  size_t retired_count() const;
  std::recursive_mutex& registry_lock() const { return registry_mutex_; }

  // --- texture pool (GUI thread) ---
  unsigned int get_pooled_texture(int32_t width, int32_t height, t_pool_owner owner_tag, t_pool_kind kind,
                                  uint32_t format);
  // A texture of the pool kept until its handle gives it back (t_pool_owner::kept).
  ktv_pooled_texture lend_kept_texture(int32_t width, int32_t height, t_pool_kind kind, uint32_t format) {
    return pool_.lend_kept(width, height, kind, format);
  }
  void release_pooled_texture(unsigned int& name);
  void release_pooled_textures_of(t_pool_owner owner_tag);
  void release_untagged_pooled_textures() { release_pooled_textures_of(t_pool_owner::effect_temporary); }
  void trim_pool();
  void delete_all_pooled_textures();
  // The size of a texture: from the pool's record, else asked from GL (and a debug notice).
  std::pair<int32_t, int32_t> getTexSizeCached(uint32_t target, unsigned int name);
  void clear_texture(unsigned int name);
  // Copies the rectangle of the source texture (bound by the caller) into the destination.
  void copy_texture(unsigned int source, unsigned int destination, int32_t x, int32_t y, int32_t width, int32_t height);
  struct t_pool_request {
    int32_t width = 0;
    int32_t height = 0;
    uint32_t format = 0x8058;  // GL_RGBA8
    t_pool_kind kind = t_pool_kind::uncompressed;
  };
  // Makes sure the pool holds free textures of these sizes (and of the output size once per track).
  void prewarm_pool(std::vector<t_pool_request> requests);
  ktv_texturepool& texture_pool() { return pool_; }
  int32_t max_texture_size() const { return max_texture_size_; }

  // --- memory budget and per-frame work (GUI thread) ---
  // pressure 0 below half the budget, 1 to the budget, 2 to one and a half, 3 to twice, 4 beyond.
  void memory_scheme(int& pressure, double& limit, int64_t& used);
  // At most once per second of frame clock: frees heap blocks, trims frame copies and chunks.
  void trim_memory();
  // Pool upkeep, the decoders' upkeep, destruction of media nobody holds, new live sources.
  void update();

  // Whether a dummy media of an NDI name has taken the NDI placeholder picture's size in this run:
  // that happens once per run, for the first such media drawn (GUI thread).
  bool ndi_placeholder_loaded() const { return ndi_placeholder_loaded_; }
  void set_ndi_placeholder_loaded() { ndi_placeholder_loaded_ = true; }

  ktv_queueingcacheloader& cache_loader() { return *loader_; }
  // A media has a new active user: the cache loader, asleep while none has, looks at once (while the
  // loader exists; GUI thread).
  void wake_cache_loader();
  ktv_compressthread& compress_thread() { return *compressor_; }

 private:
  void register_media(const std::string& key, std::shared_ptr<ktv_cached_media> media);
  // Takes the media out of service; destroys it at once when nothing holds it (GUI thread).
  void retire(std::shared_ptr<ktv_cached_media> media);
  void destroy_unheld_retired_media();
  void add_to_lists(const std::string& path, bool live, bool sort_media_list);
  // The files the open media read from (those of kinds that read files), each once.
  std::vector<std::string> open_media_files();
  // Says once, in the log window and the status strip, that a file of open media is gone.
  void watch_media_files();
  void create_default_textures();
  void open_live_sources_at_start();
  bool should_open_live_device(const std::string& name);

  mutable std::recursive_mutex registry_mutex_;  // guards registry_, retired_ and the lists
  std::map<std::string, std::shared_ptr<ktv_cached_media>> registry_;
  std::vector<std::shared_ptr<ktv_cached_media>> retired_;
  std::vector<std::string> media_list_, live_media_list_, text_entries_, richtext_entries_, live_device_names_;

  ktv_texturepool pool_;
  ktv_gl_framebuffer framebuffer_;
  int32_t max_texture_size_ = 0;

  double memory_limit_ = 0;  // computed on first use, kept for the run
  bool free_memory_read_ = false;
  double free_memory_ = 0;     // free physical memory at first use
  int64_t trim_stamp_ms_ = 0;  // frame clock of the last memory trim
  std::set<std::string> failed_live_sources_;
  bool ndi_placeholder_loaded_ = false;

  std::unique_ptr<ktv_compressthread> compressor_;
  std::unique_ptr<ktv_queueingcacheloader> loader_;
  std::unique_ptr<ktv_streamtexture_services> stream_services_;  // installed while the cache lives
  std::unique_ptr<ktv_media_file_watch> file_watch_;
};

// The media cache's own notice type: media kinds post command events of it (id -1) to the main
// window, and a live source that delivers a frame while "/media/live/" "liveframe_quick_redraw" is on
// posts one to the main canvas. Allocated at program start, before any window exists.
wxDECLARE_EVENT(ktvEVT_MEDIACACHE_NOTICE, wxCommandEvent);

// The media cache while it exists, else null.
extern ktv_globalmediacache* g_globalmediacache;
// The cache's framebuffer for clearing and copying textures.
extern unsigned int g_media_framebuffer;
// A width x height GL_RGBA8 texture of the pool for the current frame only (frame_temporary, given back
// by the cache's update): the lender of the framebuffer grabbers. 0 without a media cache.
unsigned int lend_frame_texture(int width, int height);

// Orders media paths by their lower-cased file names without folder and extension.
bool media_list_compare(const std::string& a, const std::string& b);

// --- the neighbours the cache hands work to ---
// Receives dropped files (sorted, without duplicates; empty: a new live clip) and the drop position.
// The widget framework installs the handler that finds the immediate-mode window or the widget under
// the position and calls its drop_files, or the editor; without a handler drops are ignored.
using t_media_drop_handler = std::function<void(const std::vector<std::string>& paths, double x, double y)>;
void set_media_drop_handler(t_media_drop_handler handler);
// Called when the media lists change (the choice controls refresh their rows).
void set_media_lists_changed_hook(std::function<void()> hook);
// The number of tracks whose output-size textures prewarm_pool adds (0 until the track manager).
void set_prewarm_track_count_provider(std::function<int()> provider);
int prewarm_track_count();

// Missing media: when "/media/general/" "check_and_ask_for_alternative_path" is on, a path that
// climbs above its start or names a missing file is redirected into a replacement folder that the
// operator chose for its folder earlier in this run, or is asked for once (GUI thread, operator's
// own loads only). True when the path now names a readable regular file in the replacement folder.
bool replace_missing_media(std::string& path);
// Asks the operator for the folder that holds a missing file now ("" when cancelled). Tests replace
// it; the default shows the toolkit's folder chooser.
using t_missing_folder_chooser = std::function<std::string(const std::string& message, const std::string& start)>;
void set_missing_folder_chooser(t_missing_folder_chooser chooser);
// True when the path needs a replacement: it climbs above its start, or names a file with an
// extension that does not exist.
bool media_path_is_missing(const std::string& path);
// Where the file of a media that cannot show it was looked for: its name made absolute, "." and
// ".." resolved. Empty while the media can show its source, and for a placeholder that stands in
// for a live device (a bare device name).
std::string missing_media_location(const ktv_cached_media& media);
