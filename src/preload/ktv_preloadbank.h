#pragma once
// The preload bank: the show's store of prepared media on the editor's Preload tab. It owns the
// preload canvas (places, tabs, clips) and is the document of the preload file "*.ktvpreload". It
// loads media and settings into places one place per frame from a queue of pending loads (lowest
// place first) and shows a progress popup while more than 16 are pending; it imports many media
// files into consecutive places ("Import Multiple Clips"), the clips of a patch, and finds free
// places for the playlist and cue items.
//
// A preload file is read whole and checked before anything changes: a damaged, truncated or foreign
// file is refused with a coded message and leaves the bank as it was. Saving goes through a
// temporary file and a rename. GUI thread only.

#include <tinyxml.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/ktv_filesaveable.h"
#include "preload/ktv_preloadscanvas.h"
#include "preload/ktv_programmablemap.h"
#include "widgets/ktv_widget.h"

struct t_preload_file;

struct t_pending_preload_load {
  std::string path;                     // media to open; empty = none
  std::optional<TiXmlElement> element;  // a "clipdescription" to read
  int32_t keep_values = 0;              // 0 reset the preload's settings when the media opens, 1 keep them
};

// What the bank reaches outside itself; tests replace them.
struct t_preload_bank_links {
  // The active track's index and the track count (patch import); without them track 0 of 1.
  std::function<int()> active_track_index, track_count;
  // The editor's first tab, and the end of a preload file's loading run (which reports what the
  // loading issues gathered meanwhile).
  std::function<void()> show_first_tab;
  std::function<void()> loading_run_done;
  // The playlist's undo step beside the canvas's (compaction and swap).
  std::function<void()> store_playlist_undo_step;
};

class ktv_preloadbank : public ktv_widget, public ktv_filesaveable {
 public:
  ktv_preloadbank();
  ~ktv_preloadbank() override;

  t_widget_type get_type() const override { return WIDGET_TYPE_PRELOADBANK; }
  bool drop_files(const std::vector<std::string>& files) override;
  void update() override;
  bool save_file(const std::string& path) override;
  bool load_file(const std::string& path) override;

  // The per-frame drawing in the widget rectangle (GUI screen pixels, y from the top).
  void draw_loading_popups(const t_bbox& rect);
  void load_next_pending();
  void open_media_files(const std::vector<std::string>& files, int32_t start_index);
  void draw_import_dialog();
  void apply_import(int32_t keep_values);
  ktv_wptr<ktv_preloadclip> find_free_place();
  int32_t queue_media_load(const std::string& file);
  // The place (0-based) whose preload holds or waits for the file (compared as full paths), or -1.
  int32_t place_holding(const std::string& file);
  bool import_patch_clips(const TiXmlElement& patch, int32_t start_index);
  void deactivate_active();
  void reset_places(int32_t n);
  bool save_preload_file(const std::string& path);
  // Refused (false, coded message, bank untouched) unless the whole file reads.
  bool load_preload_file(const std::string& path);
  // Applies a preload file that was read (clears the preloads, sizes the places, queues, tabs).
  void apply_preload_file(t_preload_file& file);

  const std::map<int32_t, t_pending_preload_load>& pending_loads() const { return pending_loads_; }
  bool is_import_pending() const { return import_pending_; }
  int32_t import_start_index() const { return import_start_index_; }
  const std::vector<std::string>& import_files() const { return import_files_; }
  int32_t file_version() const { return file_version_; }
  bool loaded_from_file() const { return loaded_from_file_; }
  // Patch clips the playlist drops onto a cell: a free place reads them; answers its number.
  int32_t load_patch_clip(TiXmlElement& clip, const TiXmlElement& layer, int32_t track_number, int32_t layer_number);

  ktv_preloadscanvas canvas{this};
  t_preload_bank_links links;
  // The IO programming map, drawn below the canvas (pages of the devices that exist when the bank
  // is built).
  std::unique_ptr<ktv_programmablemap> map;

 private:
  void draw_loading_popup();

  std::vector<std::string> import_files_;
  int32_t import_start_index_ = 0;
  int32_t file_version_ = 0;
  bool loaded_from_file_ = false;
  std::map<int32_t, t_pending_preload_load> pending_loads_;
  bool import_pending_ = false;
  bool processed_last_frame_ = false;
  size_t loading_run_total_ = 0;
  bool import_popup_open_ = false;
};
