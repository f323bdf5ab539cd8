/*
 * Holds the editor's tabs and the parts behind them, and connects these to addresses, IO values,
 * dropped files and clip making. A work area build makes all the parts; another build stops after
 * registering addresses, the state writer and itself as show services. Buttons, IO values and
 * drags all change tabs through select_tab. The callbacks given to other modules look up g_editor
 * at each call and test it, so they hold no pointer to an editor that has gone.
 */
#include "editor/ktv_editor.h"

#include "core/ktv_globals.h"

#include "clips/ktv_clip.h"
#include "compositing/ktv_preloadclip.h"
#include "compositing/ktv_compositing_services.h"
#include "compositing/ktv_layer.h"
#include "compositing/ktv_layer_address.h"
#include "clips/ktv_liveeditor_window.h"
#include "core/ktv_configuration.h"
#include "core/ktv_folders.h"
#include "core/ktv_log.h"
#include "core/ktv_undoable.h"
#include "editor/ktv_compressionprogress.h"
#include "imgui/ktv_imgui_sizer.h"
#include "imgui/ktv_imgui_window_registry.h"
#include "io/ktv_osc.h"
#include "mapping/ktv_3D_objects.h"
#include "mapping/ktv_keystone2.h"
#include "media/ktv_globalmediacache.h"
#include "platform/user_folders.h"
#include "playlist/ktv_playlist.h"
#include "controls/ktv_route.h"

#include <imgui.h>
#include <oscpack/osc/OscReceivedElements.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/window.h>

#include <algorithm>
#include <cctype>

static constexpr ktv_logger logger{"editor"};

ktv_editor* g_editor = nullptr;

namespace {

constexpr int32_t kKioskButtonIndex = 1;
// Tab button i has the index 100 + i, clear of the kiosk button (1) and the receivers (2 to 4).
constexpr int32_t kTabButtonBase = 100;
constexpr int32_t kReceiverDelayMs = 100;
constexpr uint32_t kDragHoverSwitchMs = 1000;

// Indexed by tab id, so the order must follow the EDITOR_TAB constants. The texts are also the
// keys for translation.
const char* const kTabLabels[] = {"Preload", "Playlist", "Live Editor", "Keystone", "Set", "Capture"};

std::string lower(std::string s) {
  // The unsigned char matters: tolower is undefined for a negative char, which bytes of UTF-8 text
  // can be.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// "/ktv/editor", and below it the mapping ("/ktv/keystone/..."), the playlist ("/ktv/playlist/..."),
// the preload places ("/ktv/preload/<n>/...") and the places as fixtures ("/ktv/fixture/<n>/...").
void register_addresses() {
  // The lookups run when an address is resolved, not now. Without an editor or the part asked for
  // they give an empty pointer, which stands for an unknown address.
  widget_address_register_name("/ktv/editor",
                               [] { return g_editor ? ktv_wptr<ktv_widget>(g_editor) : ktv_wptr<ktv_widget>(); });
  widget_address_register_root("keystone", false, [](t_address_elements rest, size_t) {
    ktv_keystone2* keystone = g_editor ? g_editor->get_keystone() : nullptr;
    return keystone ? keystone->resolve_path(rest) : ktv_wptr<ktv_widget>();
  });
  widget_address_register_root("playlist", false, [](t_address_elements rest, size_t) {
    ktv_playlist* playlist = g_editor ? g_editor->get_playlist() : nullptr;
    return playlist ? playlist->resolve_address(rest) : ktv_wptr<ktv_widget>();
  });
  widget_address_register_root("preload", false, [](t_address_elements rest, size_t) {
    return g_editor ? g_editor->resolve_address(rest) : ktv_wptr<ktv_widget>();
  });
  widget_address_register_root("fixture", false, [](t_address_elements rest, size_t) -> ktv_wptr<ktv_widget> {
    if (!g_editor || rest.empty()) return {};
    const ktv_wptr<ktv_preloadclip> clip = g_editor->get_preload_clip(widget_address_parse_index(rest[0]));
    if (!clip) return {};
    if (rest.size() == 1) return clip;
    // "/ktv/fixture/3/layer/x" passes only "x" on, to the clip's own layer; the same path under
    // "preload" goes to the layer template instead.
    if (!widget_address_equals_nocase(rest[1], "layer")) return widget_address_child(clip, rest[1]);
    return resolve_clip_part(clip->get_layer(), rest.subspan(2));
  });
  // Before the tracks' names (the compositing's).
  widget_address_register_namer(0, [](const ktv_wptr<ktv_widget>& owner, const ktv_wptr<ktv_widget>& widget) {
    return g_editor ? g_editor->get_widget_address(owner, widget) : std::string();
  });
}

// The state keys of the editor's playlist go out with every OSC state update.
void register_state_writer() {
  // Each editor built comes through here and the writer is appended, not replaced, so without the
  // flag a second editor would have the keys written twice.
  static bool registered = false;
  if (registered) return;
  registered = true;
  osc_state_writers().push_back([](const std::string& prefix, std::map<std::string, float>& state) {
    ktv_playlist* playlist = g_editor ? g_editor->get_playlist() : nullptr;
    if (playlist) playlist->write_osc_state(prefix, state);
  });
}

}  // namespace

ktv_editor::ktv_editor(t_editor_build build)
    : ktv_filesaveable("packed_showfile", "*.ktv", wxGetTranslation("Select a Lumeranta File").utf8_string()),
      build_(build) {
  register_addresses();
  register_state_writer();
  set_show_services(this);
  // In other builds the parts made below stay null, which is why the methods test liveeditor_, the
  // playlist and the keystone before using them.
  if (build_ != t_editor_build::work_area) return;
  keystone_ = std::make_unique<ktv_keystone2>();
  links.keystone_document = [this]() -> ktv_filesaveable* { return get_keystone(); };
  kiosk_button_ = std::make_unique<ktv_textbutton>();
  // The Capture tab's view listens to the media cache's compression thread while the editor lives.
  owned_compression_ = std::make_unique<ktv_compressionprogress>();
  compression_ = owned_compression_.get();
  if (g_globalmediacache) owned_compression_->attach(&g_globalmediacache->compress_thread());
  receiver_add_ = std::make_unique<ktv_ioreceiver_widget_indexed>(kReceiverDelayMs);
  receiver_swap_ = std::make_unique<ktv_ioreceiver_widget_indexed>(kReceiverDelayMs);
  receiver_flipflop_ = std::make_unique<ktv_ioreceiver_widget_indexed>(kReceiverDelayMs);
  // The ids go in ascending and without gaps. drag_hover and the clamp of the stored tab use an id
  // as a position and depend on this.
  for (int32_t id = EDITOR_TAB_PRELOAD; id <= EDITOR_TAB_CAPTURE; ++id) tab_ids_.push_back(id);
  active_tab_ = EDITOR_TAB_LIVE_EDITOR;
  set_name("Live Editor");
  const ktv_wptr<ktv_widget> self(this);
  for (size_t i = 0; i < tab_ids_.size(); ++i) {
    auto button = std::make_unique<ktv_textbutton>();
    button->label = wxGetTranslation(kTabLabels[tab_ids_[i]]);
    button->set_parent(self, kTabButtonBase + static_cast<int32_t>(i));
    tab_buttons_.push_back(std::move(button));
  }
  // The order counts: add, swap and flipflop get the indexes 2, 3 and 4, which press_clip_command
  // turns back into these names.
  const std::pair<const char*, ktv_ioreceiver_widget_indexed*> receivers[] = {
      {"add", receiver_add_.get()}, {"swap", receiver_swap_.get()}, {"flipflop", receiver_flipflop_.get()}};
  int32_t index = 2;
  for (const auto& [name, receiver] : receivers) {
    receiver->set_name(name);
    receiver->set_parent(self, index++);
    try {
      add_child(name, receiver);
    } catch (...) {
      // Without the registry the receivers keep their parent, only no address.
      logger.debug_caught("naming the receiver " + std::string(name));
    }
  }
  bool kiosk;
  int last_tab;
  {
    ktv_singleton_ref<ktv_configuration> config;
    last_tab = config->get_int("/windows/misc/editor", "last_active_tab", 1);
    kiosk = config->get_bool("/windows/misc/", "kiosk_mode", false);
  }
  // A stored number outside the tabs becomes the first or the last one; select_tab alone would
  // ignore it and leave the Live Editor active.
  select_tab(std::clamp(last_tab, 0, static_cast<int>(EDITOR_TAB_CAPTURE)));
  g_kiosk_mode = kiosk;
  kiosk_button_->set_parent(self, kKioskButtonIndex);
  // Kiosk mode starts on the Capture tab, whatever tab was stored.
  if (kiosk) select_tab(EDITOR_TAB_CAPTURE);
  project_base_path_.clear();
  // The playlist lives with the work area and is drawn on its tab.
  playlist_ = std::make_unique<ktv_playlist>();
  // The entry holds this editor, and the destructor erases it before the playlist goes.
  links.draw_tab[EDITOR_TAB_PLAYLIST] = [this](const t_bbox& rect) {
    if (playlist_) playlist_->draw_in_editor(rect);
  };

  window_group_ = std::make_unique<ktv_imgui_sizer>("live_linksunten");
  liveeditor_ = std::make_unique<ktv_liveeditor_window>(self);
  add_window_to_group(liveeditor_.get(), -1, 0.7f);
  // Layers and tracks make their clips here; a route's window shows over the Live Editor only.
  t_live_editor_hooks hooks;
  // Their clips go again with the last layer that shows them.
  const auto layer_owned = [](ktv_wptr<ktv_clip> clip) {
    if (clip) clip->delete_with_last_layer = true;
    return clip;
  };
  hooks.add_file = [layer_owned](ktv_cached_media* media) {
    return layer_owned(g_editor ? g_editor->liveeditor_add_file(media, -1, -1) : ktv_wptr<ktv_clip>());
  };
  hooks.add_copy = [layer_owned](ktv_preloadclip& preload) {
    // A preload that is no ktv_clip gives null here, and the caller gets an empty pointer.
    auto* source = dynamic_cast<ktv_clip*>(&preload);
    return layer_owned(g_editor && source ? g_editor->liveeditor_add_copy(ktv_wptr<ktv_clip>(source), false)
                                          : ktv_wptr<ktv_clip>());
  };
  hooks.bring_to_front = [](ktv_clip& clip) {
    if (g_editor) g_editor->liveeditor_bring_to_front(ktv_wptr<ktv_clip>(&clip));
  };
  // This and the two handlers below are process-wide; the destructor takes them back.
  compositing_set_live_editor_hooks(std::move(hooks));
  route_set_window_condition([] { return g_editor && g_editor->is_live_editor_tab_active(); });
  set_media_drop_handler([](const std::vector<std::string>& paths, double, double) {
    if (g_editor) g_editor->drop_media(paths);
  });
}

ktv_editor::~ktv_editor() {
  // Only a work area has tabs, so another build must not overwrite the stored one.
  if (build_ == t_editor_build::work_area) {
    ktv_singleton_ref<ktv_configuration> config;
    config->set_int("/windows/misc/editor", "last_active_tab", active_tab_);
  }
  if (playlist_) {
    // The playlist is wound back first, while the keystone, the hooks and the Live Editor it may
    // reach through its clips still exist.
    playlist_->go_to_start();
    links.draw_tab.erase(EDITOR_TAB_PLAYLIST);
    playlist_.reset();
  }
  tab_buttons_.clear();
  keystone_.reset();
  // Another editor may have put itself in place since; its registration is left alone.
  if (show_services() == this) set_show_services(nullptr);
  // Only an editor with a Live Editor installed these hooks, so only such a one clears them. They
  // go before the window, so that no layer asks for a clip in a window being destroyed.
  if (liveeditor_) {
    compositing_set_live_editor_hooks({});
    route_set_window_condition(nullptr);
    set_media_drop_handler(nullptr);
  }
  liveeditor_.reset();
}

// ---- the Live Editor ----

void ktv_editor::add_window_to_group(t_ktv_imgui_sizer_member_base* member, int dock_direction, float dock_ratio) {
  if (window_group_) window_group_->add_member(member, dock_direction, dock_ratio, 1);
}

// A null clip is the caller's error and throws even without a Live Editor. A missing Live Editor
// is no error: nothing happens here, add_copy gives an empty pointer and remove_clip gives false.
void ktv_editor::liveeditor_bring_to_front(const ktv_wptr<ktv_clip>& clip) {
  if (!clip) throw std::runtime_error("Null pointer");
  if (liveeditor_) liveeditor_->bring_to_front(clip);
}

ktv_wptr<ktv_clip> ktv_editor::liveeditor_add_copy(const ktv_wptr<ktv_clip>& source, bool with_stored_speed) {
  if (!source) throw std::runtime_error("Null pointer");
  return liveeditor_ ? liveeditor_->add_copy(source, with_stored_speed) : ktv_wptr<ktv_clip>();
}

ktv_wptr<ktv_clip> ktv_editor::liveeditor_add_file(ktv_cached_media* media, int x, int y) {
  return liveeditor_ ? liveeditor_->add_media(media, x, y) : ktv_wptr<ktv_clip>();
}

void ktv_editor::drop_media(const std::vector<std::string>& paths) {
  // An empty list asks the Live Editor for a clip without a media.
  if (paths.empty()) {
    liveeditor_add_file(nullptr, KTV_MARKER_ACTIVE, KTV_MARKER_ACTIVE);
    return;
  }
  // Without an ImGui context there is no window to look up, and the files go to the editor's own
  // drop_files.
  const ktv_wptr<ktv_widget> target =
      ImGui::GetCurrentContext() ? imgui_window_registry_widget_under_mouse() : ktv_wptr<ktv_widget>();
  if (target && target.raw() != this) {
    target->drop_files(paths);
  } else {
    drop_files(paths);
  }
}

bool ktv_editor::liveeditor_remove_clip(const ktv_wptr<ktv_clip>& clip) {
  if (!clip) throw std::runtime_error("Null pointer");
  return liveeditor_ && liveeditor_->remove_clip(clip);
}

// ---- preload places and windows ----

int ktv_editor::get_preload_place_count() { return 0; }
// With no places and this empty answer, preload and fixture addresses resolve to no clip and
// press_clip_command returns early.
ktv_wptr<ktv_preloadclip> ktv_editor::get_preload_clip(int) { return {}; }

void ktv_editor::get_tab_windows(std::vector<wxWindow*>& windows) {
  for (const auto& [tab, set] : tab_windows_) windows.insert(windows.end(), set.begin(), set.end());
}

void ktv_editor::register_tab_window(wxWindow* window, int tab, bool add) {
  if (add) {
    tab_windows_[tab].insert(window);
  } else {
    tab_windows_[tab].erase(window);
    // The window must leave the remembered set too, or the next switch to this tab would call Show
    // on a window that may be gone.
    remembered_windows_[tab].erase(window);
  }
}

// ---- addresses ----

ktv_wptr<ktv_widget> ktv_editor::resolve_address(t_address_elements e) {
  if (e.empty()) return {};
  // A leading "0" reaches the children named "0": "/ktv/preload/0/0" is the editor's own,
  // "/ktv/preload/0/4" that of the place "4".
  if (e[0] == "0") {
    if (e.size() > 1 && e[1] == "0") return find_child("0");
    if (e.size() < 2) return {};
    const ktv_wptr<ktv_preloadclip> clip = get_preload_clip(widget_address_parse_index(e[1]));
    return clip ? clip->find_child("0") : ktv_wptr<ktv_widget>();
  }
  // The command before the place ("/ktv/preload/trigger/1", as the IO dialog offers it) names the
  // same child as the place before the command ("/ktv/preload/1/trigger").
  if (e.size() == 2 && widget_address_parse_index(e[0]) == KTV_MARKER_ACTIVE && widget_address_parse_index(e[1]) >= 0) {
    return widget_address_child(get_preload_clip(widget_address_parse_index(e[1])), e[0]);
  }
  const ktv_wptr<ktv_preloadclip> clip = get_preload_clip(widget_address_parse_index(e[0]));
  if (!clip) return {};
  if (e.size() == 1) return clip;
  // "/ktv/preload/2/trigger" names a child of the clip, while "/ktv/preload/2/layer/x" goes on in
  // the layer template with "x" alone.
  if (!widget_address_equals_nocase(e[1], "layer")) return widget_address_child(clip, e[1]);
  return resolve_clip_part(clip->get_layer_template(), e.subspan(2));
}

std::string ktv_editor::get_widget_address(const ktv_wptr<ktv_widget>& owner, const ktv_wptr<ktv_widget>& widget) {
  // The way back from a widget to its address. Places count from 0 here and from 1 in the text, so
  // place 0 gives "/ktv/preload/1/layer/". The first place that knows the widget wins.
  for (int i = 0; i < get_preload_place_count(); ++i) {
    const ktv_wptr<ktv_preloadclip> clip = get_preload_clip(i);
    if (!clip) continue;
    const ktv_wptr<ktv_layer> layer = clip->get_made_layer_template();
    if (!layer) continue;
    const std::string prefix = "/ktv/preload/" + std::to_string(i + 1) + "/layer/";
    std::string address = widget_address_of_clip_part(prefix, layer.raw(), owner.raw(), widget.raw());
    if (!address.empty()) return address;
  }
  return {};
}

// ---- tabs ----

std::string ktv_editor::tab_label(int position) const {
  if (position < 0 || position >= tab_count()) return {};
  return wxGetTranslation(kTabLabels[tab_ids_[position]]).utf8_string();
}

int ktv_editor::visible_tab_count() const {
  const bool compressing = compression_ && !compression_->row_texts().empty();
  // Capture is the last tab, so leaving it out shortens the bar without moving the others: six
  // tabs show as five while there are no compression rows. select_tab still accepts its position.
  return tab_count() - (compressing ? 0 : 1);
}

void ktv_editor::switch_tab_windows(int from, int to) {
  // Only windows shown at this moment are remembered, so one the operator had closed stays closed
  // on return. A tab that was not left before has nothing remembered and shows nothing. With from
  // equal to to, the windows are hidden and shown again.
  std::set<wxWindow*>& hidden = remembered_windows_[from];
  hidden.clear();
  for (wxWindow* window : tab_windows_[from]) {
    if (window && window->IsShown()) {
      window->Hide();
      hidden.insert(window);
    }
  }
  for (wxWindow* window : remembered_windows_[to]) {
    if (window) window->Show();
  }
}

void ktv_editor::select_tab(int index) {
  // A position outside the tabs changes nothing. Past this check the order matters: the old tab
  // must still be the active one while the keystone is deactivated and the windows are switched,
  // and the new tab is set up last.
  if (index < 0 || index >= tab_count()) return;
  // Leaving the Keystone tab takes its key focus away.
  if (tab_ids_[index] != EDITOR_TAB_KEYSTONE && is_keystone_tab_active())
    if (ktv_keystone2* keystone = get_keystone()) keystone->deactivate();
  // No group of a 3D scene keeps the mouse across a tab switch.
  ktv_3D_selectable_group::release_all_mice();
  switch_tab_windows(active_tab_, index);
  active_tab_ = index;
  switch (tab_ids_[index]) {
    case EDITOR_TAB_PRELOAD:
      set_name("Preloads - click to open");
      break;
    case EDITOR_TAB_PLAYLIST:
      set_name("Playlist - arrange and play preloads sequentially");
      // The playlist as the operator comes to it: one undo step of its own.
      if (ktv_playlist* playlist = get_playlist()) {
        const ktv_undo_group_scope group(0);
        playlist->store_undo_step(false);
      }
      break;
    case EDITOR_TAB_LIVE_EDITOR:
      set_name("Live Editor");
      break;
    case EDITOR_TAB_CAPTURE:
      set_name("Capture");
      break;
    case EDITOR_TAB_KEYSTONE:
      // Choosing Keystone while it is active activates it again without a deactivate before it.
      if (ktv_keystone2* keystone = get_keystone()) keystone->activate();
      break;
    default:
      break;
  }
}

void ktv_editor::drag_hover(int position, uint32_t hover_ms) {
  if (position != EDITOR_TAB_PRELOAD && position != EDITOR_TAB_PLAYLIST) return;
  // The wait must be exceeded: 1000 ms does not switch, 1001 does. Without the test for the active
  // tab, a drag resting on Playlist would select it at each call and store an undo step each time.
  if (hover_ms > kDragHoverSwitchMs && position != active_tab_) select_tab(position);
}

void ktv_editor::set_value_from_io(const t_widget_io_value& v) {
  const float r = v.raw_value;
  // Written as a negation so that NaN is refused too. With six tabs 5.9 selects position 5 and 6.0
  // is refused; a refused value does not reach the base class either.
  if (!(r >= 0) || r >= static_cast<float>(tab_count())) return;
  select_tab(static_cast<int>(r));
  // The base class is named outright: the editor's own setValue leads back into this method and
  // would recurse without end.
  ktv_widget::setValue(v.value);
}

void ktv_editor::setValue(float x) {
  // A fraction just below 1 rounds to one past the last tab, which selects nothing.
  set_value_from_io(widget_index_value_from_float(tab_count(), x));
}

// ---- children and commands ----

void ktv_editor::press_clip_command(int child_index, float value) {
  // The value names the place, counted from 1: 3 means place index 2. A place without a clip ends
  // the command silently, while an unknown command is reported below.
  const ktv_wptr<ktv_preloadclip> clip = get_preload_clip(static_cast<int>(value - 1));
  if (!clip) return;
  const char* command = child_index == 2 ? "add" : child_index == 3 ? "swap" : child_index == 4 ? "flipflop" : "";
  ktv_wptr<ktv_widget> child;
  if (*command) {
    for (const std::string& name : clip->get_child_names()) {
      // Case is ignored, so a child named "Add" answers to "add"; the first match is taken.
      if (lower(name) == command) {
        child = clip->find_child(name);
        break;
      }
    }
  }
  if (child) {
    // The value has done its work in choosing the place, so the child is pressed with a plain 0.
    child->setValue(0);
  } else {
    KTV_ERROR("Could not resolve command");
  }
}

void ktv_editor::on_child_event(const t_widget_event& event) {
  const int index = event.child();
  const t_widget_event_kind kind = event.kind;
  if (button_event_is_click(kind) && index == kKioskButtonIndex) {
    // Without a dialog the answer counts as not unlocked, so the press switches kiosk mode on or
    // leaves it on.
    const bool unlocked = links.kiosk_dialog ? links.kiosk_dialog() : false;
    g_kiosk_mode = !unlocked;
    return;
  }
  if (button_event_is_click(kind) && index >= kTabButtonBase &&
      index < kTabButtonBase + static_cast<int>(tab_buttons_.size())) {
    // Index 103 selects position 3.
    select_tab(index - kTabButtonBase);
    return;
  }
  // A value from a receiver ends up here, its index telling the command and its value the place.
  if (kind == t_widget_event_kind::VALUE_CHANGED) press_clip_command(index, event.value);
}

bool ktv_editor::handle_command(const osc::ReceivedMessage& message, const std::string& id_string) {
  osc::ReceivedMessageArgumentIterator it = message.ArgumentsBegin();
  // With an id given, the first argument is that id and the command name comes after it.
  if (!id_string.empty() && it != message.ArgumentsEnd()) ++it;
  if (it != message.ArgumentsEnd() && it->IsString() && lower(it->AsStringUnchecked()) == "load_keystonefile") {
    ++it;
    // A missing file name, or one that is no string, loads nothing, yet the command counts as
    // handled and does not go on to the base class.
    if (it != message.ArgumentsEnd() && it->IsString()) correction_load_guarded(it->AsStringUnchecked());
    return true;
  }
  return ktv_widget::handle_command(message, id_string);
}

bool ktv_editor::drop_files(const std::vector<std::string>& files) {
  // The set drops repeated paths and hands the rest over sorted, not in the order they were
  // dropped.
  if (liveeditor_) liveeditor_->drop_files(std::set<std::string>(files.begin(), files.end()));
  return true;
}

// ---- paths ----

void ktv_editor::set_project_base_path(const std::string& folder) {
  // Always the full folder: a show opened by a relative name keeps its media found wherever the
  // working folder is later.
  project_base_path_.clear();
  // An empty folder leaves the base empty, which switches off both path conversions below.
  if (folder.empty()) return;
  // DirName takes the whole text as a folder; otherwise the last part of "/shows/a.b" would be
  // read as a file name.
  wxFileName name = wxFileName::DirName(wxString::FromUTF8(folder));
  name.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE | wxPATH_NORM_TILDE);
  project_base_path_ = name.GetPath(wxPATH_GET_VOLUME | wxPATH_GET_SEPARATOR).utf8_string();
  // The closing slash is a rule of this field: resolve_relative_path appends the stored text
  // directly to it.
  if (project_base_path_.empty() || project_base_path_.back() != '/') project_base_path_ += '/';
}

std::string ktv_editor::make_relative_path(const std::string& path) const {
  // A relative path is already as the show stores it (a media that stands in for a missing file
  // keeps the text it was stored with); only a full path of an existing file is made relative.
  if (path.empty() || path.front() != '/' || project_base_path_.empty() || !ktv::platform::file_exists(path))
    return path;
  // With the base "/shows/", "/media/clip.mp4" becomes "../media/clip.mp4".
  wxFileName name(wxString::FromUTF8(path));
  name.MakeRelativeTo(wxString::FromUTF8(project_base_path_));
  return name.GetFullPath().utf8_string();
}

std::string ktv_editor::resolve_relative_path(const std::string& stored) const {
  if (stored.empty() || stored.front() == '/' || project_base_path_.empty()) return stored;
  // The joined path may climb out of the show's folder ("../media/clip.mp4" beside "shows/"), but
  // never above the root.
  const std::string joined = project_base_path_ + stored;
  // The check gets the path without its leading slashes, for "/shows/" and "../media/clip.mp4" the
  // text "shows/../media/clip.mp4". When it fails or the file is missing, the stored text comes
  // back unchanged, so saving again keeps it.
  if (!path_stays_inside(joined.substr(joined.find_first_not_of('/'))) || !ktv::platform::file_exists(joined))
    return stored;
  wxFileName name(wxString::FromUTF8(joined));
  // Takes the dots out: "/shows/../media/clip.mp4" becomes "/media/clip.mp4", so one file reached
  // by two spellings gives one path.
  name.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE);
  return name.GetFullPath().utf8_string();
}
