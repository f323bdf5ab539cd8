#pragma once
// The set: the one ordered collection of patches of a show (list position = patch number). It makes
// patches from the tracks, steps through them ("first", "prev", "next", "play"), recalls them by
// number or IO load index from IO and OSC under "/ktv/set", keeps an undo history of XML states,
// and is the show document "set" with the set file "*.kqs":
//
//   "LumerantaSet_V2_0"                   root (no XML declaration)
//     "Environment"                       first child
//       "Tracks"                          one element per track, each written by the track itself
//       "Render"                          the output render's element
//     "LumerantaPatch_V2_0" ...           one per patch, in set order (ktv_patch.h)
//
// A file is written through a temporary file and a rename. A file is read and checked whole (size,
// nesting, root, counts) before anything of the open set changes; a damaged or foreign file is
// refused with its message and the set stays as it was.
//
// The set owns its patches: it creates them and queues them for deletion (delete_later). GUI thread.

#include <tinyxml.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <wx/arrstr.h>

#include "controls/ktv_button.h"
#include "controls/ktv_button_family.h"
#include "controls/ktv_combo.h"
#include "core/ktv_filesaveable.h"
#include "core/ktv_undoable.h"
#include "output/ktv_patch.h"
#include "output/ktv_set.h"
#include "widgets/ktv_ioreceiver_widget.h"

inline constexpr const char* kSetRootName = "LumerantaSet_V2_0";
// What a set file may hold at most.
inline constexpr int kSetMaxPatches = 1024;
inline constexpr int kSetMaxTracksPerPatch = 64;

// What the set reaches of the application; empty ones do nothing.
struct t_set_links {
  std::function<void(const std::string& path)> set_current_file;  // the main window's show file
  std::function<void(bool saved)> set_title_modified;
};

class ktv_set_impl : public ktv_set, public ktv_filesaveable, public ktv_undoable<TiXmlDocument> {
 public:
  // Registers as "/ktv/set", reads the last-used patch settings from
  // "/windows/misc/set" and records the empty state as the first undo step.
  ktv_set_impl();
  // Writes the last-used patch settings and deletes every patch.
  ~ktv_set_impl() override;

  // ---- widget ----
  void on_mouse(const t_pointer_event&) override {}
  // The panel "Set" with the patch tiles over a drop area, its context menu ("Create Patch",
  // "Clear"), the row of step buttons, the track count and "Create Patch", and the create dialog
  // once it is asked for (inside a GUI frame; the caller places the window).
  void draw() override;
  // The create dialog's content: "New" with a name, or "Replace" with a patch number. True when it
  // closed after making a patch.
  bool draw_create_dialog();
  void on_child_event(const t_widget_event& event) override;
  // 1-based current index (0 when it is no position), its title, the patch count and every title
  // followed by ",".
  void write_reply(osc::OutboundPacketStream& reply) override;
  bool handle_command(const osc::ReceivedMessage& message, const std::string& id_string) override;
  // The set's own IO value (a 0-based patch position) arrives after 100 ms without a newer one.
  void set_value_from_io(const t_widget_io_value& v) override;
  void setValue(float v) override;
  float getValue() const override { return KTV_MARKER_ACTIVE; }
  void undo() override;
  void redo() override;

  // ---- the patches ----
  ktv_wptr<ktv_patch> get_patch(int index) override;
  int get_patch_count() const { return static_cast<int>(patches_.size()); }
  void set_active_patch(const ktv_wptr<ktv_patch>& patch) override;
  ktv_wptr<ktv_patch> get_active_patch() const { return active_; }
  int get_current_index() const { return current_; }
  void delete_patch(const ktv_wptr<ktv_patch>& patch) override;
  void move_patch(const ktv_wptr<ktv_patch>& dragged, const ktv_wptr<ktv_patch>& target) override;
  // Deletes every patch; the current index stays.
  void clear();
  void renumber();
  // The lines of the duplicate load index warning for the patch; empty for an index of 0 or less.
  std::string list_same_load_index(const ktv_patch& patch, int index) const override;

  // ---- steps ----
  void step_first();
  void step_prev();
  void step_next();
  void step_play();

  // ---- making patches ----
  // A new patch (not in the list) with the last-used settings and n tracks written into it.
  ktv_wptr<ktv_patch> create_patch(int tracks);
  // The layer manager was dropped on the set or a patch: asks for the create dialog, with the track
  // count from the keys held (none 1, Shift 2, Shift and Ctrl 3, Ctrl alone 0).
  void request_snapshot() override;
  void request_create_dialog(int tracks);
  // The panel takes a pending request once.
  bool take_create_request(int& tracks);
  // The track count the panel's combo asks for (its selection + 1).
  int chosen_track_count() const { return std::max(0, track_count_combo_.get_selection()) + 1; }
  // The dialog's outcomes. "New": a patch of n tracks named after the text, appended. "Replace": a
  // patch of n tracks that takes over the settings and the place of patch number (1-based) and
  // becomes active; empty when no patch has that number.
  ktv_wptr<ktv_patch> add_new_patch(std::string name, int tracks);
  ktv_wptr<ktv_patch> replace_patch(int number, int tracks);
  // One undo step in an undo group of its own.
  void store_undo_step();

  // ---- files ----
  bool save_file(const std::string& path) override;
  // Appends the file's patches and applies its environment; nothing changes when it is refused.
  bool load_file(const std::string& path) override;
  // "Load Set": asks for a file, then the set holds that file's patches.
  bool open();
  // "Import Set": asks for a file and appends its patches.
  bool import();
  // The set holds the file's patches (the show loader of ".kqs" files).
  bool open_path(const std::string& path);
  // Reads and checks the whole file; false with the operator's message in error.
  static bool read_set_file(const std::string& path, TiXmlDocument& document, std::string& error);

  // ---- undo states: a root holding the patch elements ----
  TiXmlDocument get_state() override;
  void set_state(TiXmlDocument state) override;

  t_set_links links;
  std::string last_name, last_fade_mode;
  int last_fade_in_time = 0;
  bool last_keep_running = false;
  int active_load_index = 0;

 private:
  ktv_patch* first_with_load_index(float value) const;
  void load_onto_active_track(ktv_patch& patch);
  void apply_document(const TiXmlDocument& document, const std::string& path);
  void remove_from_list(ktv_wptr<ktv_patch> patch);  // a copy: callers pass list entries

  std::vector<ktv_wptr<ktv_patch>> patches_;
  ktv_wptr<ktv_patch> active_;
  int current_ = KTV_MARKER_ACTIVE;
  bool create_requested_ = false;
  int create_tracks_ = 1;
  bool clear_before_load_ = false;
  std::unique_ptr<ktv_ioreceiver_widget_indexed> own_receiver_;
  std::vector<std::unique_ptr<ktv_ioreceiver_widget_indexed>> indexed_receivers_;
  std::unique_ptr<ktv_stepfirstbutton> first_button_;
  std::unique_ptr<ktv_playbutton> play_button_;
  std::unique_ptr<ktv_stepprevbutton> prev_button_;
  std::unique_ptr<ktv_stepnextbutton> next_button_;
  ktv_textbutton create_button_;
  wxArrayString track_count_names_;
  ktv_combo track_count_combo_;
  // The create dialog: open, and the track count it was asked with.
  bool dialog_open_ = false;
  int dialog_tracks_ = 1;
};
