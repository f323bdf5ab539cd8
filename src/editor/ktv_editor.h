#pragma once
// The show editor: the main work area of the operator window. One widget that shows one of six tabs
// (Preload, Playlist, Live Editor, Keystone, Set, Capture) with a tab bar below it, answers the
// addresses under "/ktv/preload/", keeps paths relative to the show's folder, locks the work area in
// kiosk mode and, as a document, stands for the whole show: saving it writes the show archive and
// loading it reads one (ktv_showarchive).
//
// The work area owns the Live Editor window, drawn in its window group on the Live Editor tab, and
// forwards the Live Editor's clip list to it; the layers and tracks reach it through the compositing
// services, and route windows are shown while that tab is active.
//
// The parts of the show that other subsystems own (set, preload bank, playlist, projection mapping,
// audio analyser, the kiosk dialog) are reached through the links, which their owners fill when they
// exist; an empty link means the part is not in this program, and its tab shows a stand-in panel.
// GUI thread only.

#include "controls/ktv_button.h"
#include "core/ktv_filesaveable.h"
#include "core/ktv_globals.h"
#include "editor/ktv_showarchive.h"
#include "clips/ktv_show_services.h"
#include "widgets/ktv_ioreceiver_widget.h"
#include "widgets/ktv_widget.h"
#include "widgets/ktv_widgetresolver.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class t_ktv_imgui_sizer_member_base;
class wxWindow;

class ktv_cached_media;
class ktv_clip;
class ktv_compressionprogress;
class ktv_imgui_sizer;
class ktv_keystone2;
class ktv_liveeditor_window;
class ktv_keystone2element;
class ktv_playlist;
class ktv_preloadclip;

// Tab ids, in display order.
enum t_editor_tab : int32_t {
  EDITOR_TAB_PRELOAD = 0,
  EDITOR_TAB_PLAYLIST = 1,
  EDITOR_TAB_LIVE_EDITOR = 2,
  EDITOR_TAB_KEYSTONE = 3,
  EDITOR_TAB_SET = 4,
  EDITOR_TAB_CAPTURE = 5,
};

// What the editor reaches of other subsystems and of the application.
struct t_editor_links {
  // The show documents that other subsystems own; null while they do not exist.
  std::function<ktv_filesaveable*()> set_document, preload_document, playlist_document, keystone_document,
      audioanalyzer_document;
  // Empties the set before a show loads.
  std::function<void()> clear_set;
  // Rebuilds the script heap before the mapping documents of a show load.
  std::function<void()> recreate_script_heap;
  // The application's current show file (and window title), and what it is now.
  std::function<void(const std::string&)> set_current_file;
  std::function<std::string()> current_file;
  // A line for the operator in the log window; without it the line is a notice.
  std::function<void(const std::string&)> log_to_window;
  // Whether the preload bank still has places to fill that a loaded file queued.
  std::function<bool()> preload_loading_pending;
  // The settings a show carries (those its load compares with this machine's) as this machine holds
  // them now, as text: the part of the show's "config.xml" that belongs to the show.
  std::function<std::string()> show_settings;
  // The "Kiosk Mode" dialog, shown modally; answers true when the operator unlocked the settings.
  std::function<bool()> kiosk_dialog;
  // Draws the audio analyser's window on the Live Editor tab (after the window group's dock space).
  std::function<void()> draw_audioanalyzer_window;
  // Draws a tab's content in the editor's screen rectangle (y from the top); empty ones get a
  // stand-in panel.
  std::map<int32_t, std::function<void(const t_bbox& rect)>> draw_tab;
};

// How much of the editor a constructor builds: the interface alone (for parts that only need its
// addresses) or the whole work area with its tabs, settings and children.
enum class t_editor_build { interface_only, work_area };

class ktv_editor : public ktv_widget, public ktv_filesaveable, public ktv_show_services {
 public:
  explicit ktv_editor(t_editor_build build = t_editor_build::interface_only);
  ~ktv_editor() override;

  t_widget_type get_type() const override { return WIDGET_TYPE_EDITOR; }
  bool drop_files(const std::vector<std::string>& files) override;
  void draw() override;
  void on_child_event(const t_widget_event& event) override;
  bool handle_command(const osc::ReceivedMessage& message, const std::string& id_string) override;
  void set_value_from_io(const t_widget_io_value& v) override;
  void setValue(float v) override;
  // The show archive writer and reader.
  bool save_file(const std::string& path) override;
  bool load_file(const std::string& path) override;

  // Preload places and the owned documents; overridden by the preload bank's owner (and tests).
  int get_preload_place_count() override;
  // The preload clip at a place (0-based), with or without media; empty when out of range.
  ktv_wptr<ktv_preloadclip> get_preload_clip(int place) override;
  // The show's playlist, which the work area creates with itself; null in the interface-only form.
  virtual ktv_playlist* get_playlist() { return playlist_.get(); }
  // The projection-mapping surface; the work area owns one.
  virtual ktv_keystone2* get_keystone() { return keystone_.get(); }
  // The toolkit windows registered with any tab (appended to the list).
  virtual void get_tab_windows(std::vector<wxWindow*>& windows);
  void register_tab_window(wxWindow* window, int tab, bool add);

  // The elements after "preload": the place number n (1-based), then nothing (the preload clip), a
  // name other than "layer" (the clip's child) or "layer" and the layer tail on the clip's own
  // layer. A place element "0" takes the next element as the place and looks for the child "0"
  // there; two "0" elements name the editor's own child "0".
  ktv_wptr<ktv_widget> resolve_address(t_address_elements elements);
  // For each place i: "/ktv/preload/" (i + 1) "/layer/" followed by the clip part of the widget's
  // address under the preload clip's own layer; the first that names the widget, or empty text.
  std::string get_widget_address(const ktv_wptr<ktv_widget>& owner, const ktv_wptr<ktv_widget>& widget);

  // Tabs.
  void select_tab(int index);
  void show_first_tab() { active_tab_ = 0; }
  void show_playlist_tab() { active_tab_ = 1; }
  int active_tab() const { return active_tab_; }
  int tab_count() const { return static_cast<int>(tab_ids_.size()); }
  bool is_keystone_tab_active() const { return active_id() == EDITOR_TAB_KEYSTONE; }
  bool is_playlist_tab_active() const override { return active_id() == EDITOR_TAB_PLAYLIST; }
  bool is_live_editor_tab_active() const { return active_id() == EDITOR_TAB_LIVE_EDITOR; }
  // Buttons the tab bar shows: every tab, less the Capture tab while nothing is being compressed.
  int visible_tab_count() const;
  // A GUI drag held over the Preload or Playlist tab button for more than 1000 ms switches to it.
  void drag_hover(int position, uint32_t hover_ms);
  // The tab bar's label of a tab position.
  std::string tab_label(int position) const;

  // The Live Editor's clip list, forwarded to its window (the work area's; without one nothing is
  // made, found or removed). A clip pointer whose clip is gone throws "Null pointer".
  void liveeditor_bring_to_front(const ktv_wptr<ktv_clip>& clip);
  // A new clip with the source's play settings (with the flag its stored speed too), not placed.
  ktv_wptr<ktv_clip> liveeditor_add_copy(const ktv_wptr<ktv_clip>& source, bool with_stored_speed);
  // A new clip showing the media (none: an empty clip) at a canvas position; (-33, -33): at the
  // pointer, (-1, -1): not placed.
  ktv_wptr<ktv_clip> liveeditor_add_file(ktv_cached_media* media, int x, int y);
  // False when the clip is not listed; a preload clip stays and answers true.
  bool liveeditor_remove_clip(const ktv_wptr<ktv_clip>& clip);
  ktv_liveeditor_window* liveeditor_window() const { return liveeditor_.get(); }
  // Files dropped on the main window, and the Live Editor's "Create Clip", as the media cache hands
  // them on (the work area installs this as its drop handler): to the widget of the GUI window under
  // the pointer, else to the editor. No file at all asks for an empty Live Editor clip at the pointer.
  void drop_media(const std::vector<std::string>& paths);
  // Makes a window a member of the Live Editor tab's dock layout (tab bar always shown).
  void add_window_to_group(t_ktv_imgui_sizer_member_base* member, int dock_direction, float dock_ratio);

  // Kiosk mode.
  // The one kiosk state of the program (g_kiosk_mode), which the keyboard device reads too.
  void enter_kiosk_mode() { g_kiosk_mode = true; }
  bool is_kiosk_mode() const { return g_kiosk_mode; }
  void draw_kiosk_overlay();
  // In kiosk mode, whether the pointer is over the overlay (the editor and the status area), which
  // takes every click there from the GUI windows below it.
  bool kiosk_overlay_under_pointer() const;

  // Paths relative to the show's folder.
  std::string make_relative_path(const std::string& path) const override;
  std::string resolve_relative_path(const std::string& stored) const override;
  const std::string& project_base_path() const { return project_base_path_; }
  void set_project_base_path(const std::string& folder);

  // The show documents in archive order: set, preload bank, playlist, projection mapping, audio
  // analyser, then the DMX, MIDI, keyboard, Wii, timer and TUIO mappings; null where missing.
  std::vector<ktv_filesaveable*> get_show_documents();
  // When loading issues were found since the last report (core/ktv_document_load.h): the summary
  // "LS007: Issues during loading, please check log window" with one line per issue, to the log
  // window. The show archive reader gives it at its end unless the preload bank still fills the
  // places the show queued; the bank gives it when the last of them is done.
  void report_loading_issues();

  // Whether the show holds what its file holds. A show is changed when a save would write otherwise
  // than when it was last loaded, saved or made new: one of its documents as the save writes it, or
  // one of the settings it carries (links.show_settings). Running the show changes nothing of that
  // unless a cue or command changes what is saved (a fader moved by an IO command is).
  // The show as it stands now is the one later comparisons are made with: taken once the show has
  // settled, at the end of the first frame that began after this call in which no preload place of
  // a load is still to fill (settle_show_mark). A save of the show takes it from the bytes it wrote.
  // `document_bytes` is the size of the documents as the file holds them: a show past
  // kShowCompareBytesLimit is not written aside in a frame (that would hold the show for seconds);
  // it counts as changed until it is saved, so the question is asked rather than an edit lost.
  // Empty keeps the size known of the show that stands.
  void mark_show_saved(std::optional<size_t> document_bytes);
  // Called at the end of every frame; true when it took the mark asked for.
  bool settle_show_mark();
  // The settings of the mark become the ones that stand (the project's values taken after a load).
  void settle_show_settings_mark();
  // The parts of the show that differ (the documents' names, "settings"), in archive order; empty
  // when none differs, and while a mark is still to be taken (the show is still arriving).
  std::vector<std::string> changed_show_parts();

  // The projection mapping's requests, forwarded to the surface. Without a surface the output is
  // copied unmapped and the others do nothing.
  void keystone_render_output(unsigned int target) override;
  void keystone_delete_element(const ktv_wptr<ktv_keystone2element>& element);
  void keystone_swap_elements(int mode);
  void keystone_duplicate_selected();
  void keystone_reset();
  // Loads a projection-mapping file without asking the operator anything (cues, IO, the legacy
  // show member); false when there is no surface or the file could not be loaded.
  bool correction_load(const std::string& path);

  // Loads a projection-mapping file; refused (IO025) unless the file exists and it is a
  // projection-mapping file. For the OSC command "load_keystonefile", which reaches the editor only
  // when the OSC device's guard of file-loading commands let it through (file loading over OSC on,
  // an allowed sender).
  bool correction_load_guarded(const std::string& path);

  t_editor_links links;

  // The first-run tutorial, drawn on the Playlist tab while the file browser shows: drag a file onto
  // the first cue cell, press Play. Its step counts for this run only; "No, thanks." and finishing
  // it store "/windows/misc/preload" "do_intro_tutorial" false.
  void draw_intro_tutorial();
  static int& intro_tutorial_step();

 private:
  int active_id() const { return active_tab_ >= 0 && active_tab_ < tab_count() ? tab_ids_[active_tab_] : -1; }
  void switch_tab_windows(int from, int to);
  void draw_tab_bar();
  void draw_stand_in(int id, const t_bbox& rect);
  void draw_live_editor_tab(const t_bbox& rect);
  void press_clip_command(int child_index, float value);

  t_editor_build build_;
  std::unique_ptr<ktv_keystone2> keystone_;
  std::string project_base_path_;  // with trailing "/", empty at start
  // The members of the last loaded archive that no document of this program reads, written again
  // by every save.
  std::vector<t_show_archive_member> carried_members_;
  // What a save of the show writes, one hash per part (none where a part could not be written), and
  // the parts as the show was last loaded, saved or made new.
  using t_show_fingerprint = std::vector<std::pair<std::string, std::optional<size_t>>>;
  t_show_fingerprint show_fingerprint();
  void add_settings_part(t_show_fingerprint& parts);
  // The document's archive entry, whose make also enters the hash of the bytes written into `into`.
  t_show_archive_source fingerprinted_source(ktv_filesaveable& document, t_show_fingerprint& into);
  t_show_fingerprint show_mark_;
  bool show_mark_pending_ = false;
  size_t show_document_bytes_ = 0;     // of the show as last loaded or saved
  bool show_mark_skipped_ = false;     // too large to be written aside in a frame: counts as changed
  int32_t show_mark_asked_frame_ = 0;  // the frame counter when the mark was asked for
  bool kiosk_mode_ = false;
  std::unique_ptr<ktv_textbutton> kiosk_button_;
  std::unique_ptr<ktv_ioreceiver_widget_indexed> receiver_add_, receiver_swap_, receiver_flipflop_;
  std::unique_ptr<ktv_compressionprogress> owned_compression_;
  std::unique_ptr<ktv_playlist> playlist_;
  ktv_compressionprogress* compression_ = nullptr;
  int active_tab_ = 2;
  std::vector<int32_t> tab_ids_;
  std::vector<std::unique_ptr<ktv_textbutton>> tab_buttons_;
  std::map<int, std::set<wxWindow*>> tab_windows_;
  std::map<int, std::set<wxWindow*>> remembered_windows_;
  // The Live Editor tab's dock layout and its Live Editor window (work area only; the layout goes
  // after the window, whose member base forgets it first).
  std::unique_ptr<ktv_imgui_sizer> window_group_;
  std::unique_ptr<ktv_liveeditor_window> liveeditor_;
};

// The one editor; null before it exists and after it is destroyed.
extern ktv_editor* g_editor;
