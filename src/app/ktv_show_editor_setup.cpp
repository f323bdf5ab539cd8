#include "app/ktv_show_editor_setup.h"

#include "app/ktv_app.h"
#include "app/ktv_engine_objects.h"
#include "app/ktv_frame.h"
#include "app/ktv_project_settings.h"
#include "app/ktv_show_loading.h"
#include "audio/analyzer/ktv_audioanalyzer.h"
#include "core/ktv_globals.h"
#include "core/ktv_log.h"
#include "core/ktv_menu_commands.h"
#include "app/ktv_dialog_kioskmode.h"
#include "editor/ktv_editor.h"
#include "editor/ktv_filebrowser.h"
#include "output/ktv_set_impl.h"
#include "playlist/items/ktv_playlistitem_system_links.h"
#include "playlist/items/ktv_playlistitem_trigger.h"
#include "playlist/ktv_playlist.h"
#include "mapping/ktv_keystone2.h"
#include "compositing/ktv_trackmanager.h"
#include "core/ktv_configuration.h"
#include "playlist/ktv_playlistcontainer.h"
#include "output/ktv_patch.h"
#include "preload/ktv_mapfacet.h"
#include "preload/ktv_preloadbank.h"
#include "io/ktv_iobase.h"
#include "widgets/ktv_widgetregistry.h"

#include <imgui.h>
#include <wx/filename.h>

ktv_show_editor::ktv_show_editor() : ktv_editor(t_editor_build::work_area) {}
ktv_show_editor::~ktv_show_editor() = default;
int ktv_show_editor::get_preload_place_count() { return bank ? static_cast<int>(bank->canvas.place_count()) : 0; }
ktv_wptr<ktv_preloadclip> ktv_show_editor::get_preload_clip(int place) {
  return bank ? bank->canvas.get_preload_clip(place) : ktv_wptr<ktv_preloadclip>();
}

namespace {

namespace id = ktv_menu_id;

// The owner the editor, the set and the file browser were made into; null while there is none.
ktv_engine_objects* g_engine = nullptr;

ktv_show_editor* owned_editor() { return g_engine ? g_engine->editor.get() : nullptr; }
ktv_set_impl* owned_set() { return g_engine ? g_engine->set.get() : nullptr; }

// The set, made with the editor: the show's set document and the Set menu.
void set_create(ktv_engine_objects& engine, t_editor_links& links) {
  ktv_set_impl& set = engine.make(engine.set, g_set);
  set.links.set_current_file = [](const std::string& path) {
    if (ktvApp* app = ktv_app()) app->set_current_file(wxString::FromUTF8(path));
  };
  set.links.set_title_modified = [](bool saved) {
    if (ktvApp* app = ktv_app()) app->set_title_modified(saved);
  };
  links.set_document = [] { return static_cast<ktv_filesaveable*>(owned_set()); };
  // The Set tab: the set's panel on the editor's area.
  links.draw_tab[EDITOR_TAB_SET] = [](const t_bbox& rect) {
    ktv_set_impl* set = owned_set();
    if (!set) return;
    ImGui::SetNextWindowPos(ImVec2(rect.x1, rect.y1));
    ImGui::SetNextWindowSize(ImVec2(rect.width(), rect.height()));
    set->draw();
  };
  links.clear_set = [] {
    if (ktv_set_impl* set = owned_set()) set->clear();
  };
  show_documents().load_set = [](const std::string& path) {
    ktv_set_impl* set = owned_set();
    return set && set->open_path(path);
  };
  ktv_bind_menu_command(id::load_set, [] {
    ktv_set_impl* set = owned_set();
    if (!set || !set->open()) return false;
    // The set file itself goes into the recent files; choosing it there loads it as a set again.
    if (ktvFrame* frame = get_main_frame()) frame->add_recent_show(wxString::FromUTF8(set->current_file()));
    return true;
  });
  ktv_bind_menu_command(id::save_set, [] {
    ktv_set_impl* set = owned_set();
    return set && set->save(true);
  });
  ktv_bind_menu_command(id::save_set_as, [] {
    ktv_set_impl* set = owned_set();
    return set && set->save_as();
  });
  ktv_bind_menu_command(id::clear_set, [] {
    ktv_set_impl* set = owned_set();
    if (!set) return false;
    set->clear();
    return true;
  });
  ktv_bind_menu_command(id::import_set, [] {
    ktv_set_impl* set = owned_set();
    return set && set->import();
  });
}

void set_destroy(ktv_engine_objects& engine) {
  for (int command : {id::load_set, id::save_set, id::save_set_as, id::clear_set, id::import_set})
    ktv_bind_menu_command(command, {});
  show_documents().load_set = {};
  // The set's patches are deleted without it.
  engine.drop_unobserved(engine.set, g_set);
}

ktv_playlist* editor_playlist() { return g_editor ? g_editor->get_playlist() : nullptr; }

// The editor's playlist: the show's playlist document, the legacy show's playlist file and the
// Playlist menu.
void playlist_create(t_editor_links& links) {
  links.playlist_document = [] { return static_cast<ktv_filesaveable*>(editor_playlist()); };
  show_documents().load_playlist = [](const std::string& path) {
    ktv_playlist* playlist = editor_playlist();
    if (!playlist || !playlist->load_path(path)) return false;
    // The loaded playlist is where the first undo goes back to.
    playlist->store_undo_step(false);
    return true;
  };
  ktv_bind_menu_command(id::load_playlist, [] {
    ktv_playlist* playlist = editor_playlist();
    if (!playlist || !playlist->load(false)) return false;
    playlist->store_undo_step(false);
    return true;
  });
  ktv_bind_menu_command(id::save_playlist, [] {
    ktv_playlist* playlist = editor_playlist();
    return playlist && playlist->save(true);
  });
  ktv_bind_menu_command(id::save_playlist_as, [] {
    ktv_playlist* playlist = editor_playlist();
    return playlist && playlist->save_as();
  });
  ktv_bind_menu_command(id::insert_playlist, [] {
    ktv_playlist* playlist = editor_playlist();
    return playlist && playlist->insert_playlist_dialog();
  });
  ktv_bind_menu_command(id::clear_playlist, [] {
    ktv_playlist* playlist = editor_playlist();
    if (!playlist) return false;
    // The operator sees what was cleared, and Undo, which takes playlist steps back only while the
    // Playlist tab shows, gives it back.
    if (g_editor) g_editor->select_tab(EDITOR_TAB_PLAYLIST);
    playlist->go_to_start();
    playlist->clear_all();
    return true;
  });
  ktv_bind_menu_command(id::playlist_wizard, [] {
    ktv_playlist* playlist = editor_playlist();
    return playlist && playlist->preload_to_playlist();
  });
  ktv_bind_menu_command(id::print_playlist, [] {
    ktv_playlist* playlist = editor_playlist();
    return playlist && playlist->export_html();
  });
  ktv_bind_menu_command(id::export_subtitle, [] {
    ktv_playlist* playlist = editor_playlist();
    try {
      return playlist && playlist->export_subtitle_csv();
    } catch (const std::exception& e) {
      KTV_ERROR(std::string("LS005: Cannot store to.csv\n") + e.what());
    }
    return false;
  });
  ktv_bind_menu_command(id::import_subtitle, [] {
    ktv_playlist* playlist = editor_playlist();
    try {
      if (!playlist || !playlist->import_selected_from_csv()) return false;
    } catch (const std::exception& e) {
      KTV_ERROR(std::string("LS004: Cannot import from.csv\n") + e.what());
      return false;
    }
    playlist->store_undo_step(false);
    return true;
  });
}

void playlist_destroy() {
  for (int command :
       {id::load_playlist, id::save_playlist, id::save_playlist_as, id::insert_playlist, id::clear_playlist,
        id::playlist_wizard, id::print_playlist, id::export_subtitle, id::import_subtitle})
    ktv_bind_menu_command(command, {});
  show_documents().load_playlist = {};
}

ktv_preloadbank* editor_bank() {
  ktv_show_editor* editor = owned_editor();
  return editor ? editor->bank.get() : nullptr;
}

ktv_preloadbank* g_linked_bank = nullptr;

// A trigger cue item as the preload canvas renumbers it: each new number is an undo step of the
// item, in the canvas's group. A number list that names only the old number follows it, or the next
// play would pick the old place again.
class trigger_number_link : public ktv_preload_trigger_link {
 public:
  explicit trigger_number_link(ktv_playlistitem_trigger& item) : item_(&item) {}
  int32_t get_preload_number() const override { return item_->PreloadIndex; }
  void set_preload_number(int32_t number) override {
    if (item_->PreloadIndexString == std::to_string(item_->PreloadIndex))
      item_->PreloadIndexString = std::to_string(number);
    item_->PreloadIndex = number;
    item_->store_undo_step();
  }

 private:
  ktv_playlistitem_trigger* item_;
};

// The trigger items standing in a playlist grid; the entries live until the next call.
std::vector<ktv_preload_trigger_link*> trigger_items_in_grid() {
  static std::vector<trigger_number_link> links;
  links.clear();
  for (ktv_playlistitem_trigger* item : g_playlistitem_triggers())
    if (item && item->in_grid) links.emplace_back(*item);
  std::vector<ktv_preload_trigger_link*> out;
  out.reserve(links.size());
  for (trigger_number_link& link : links) out.push_back(&link);
  return out;
}

}  // namespace

void preload_bank_link_playlist(ktv_preloadbank& bank) {
  g_linked_bank = &bank;
  preloadscanvas_set_trigger_source(trigger_items_in_grid);
  t_trigger_preload_links& links = trigger_preload_links();
  links.bank_names = [] {
    std::vector<wxString> names;
    if (g_linked_bank) {
      for (const wxString& name : g_linked_bank->canvas.get_bank_names()) names.push_back(name);
    }
    return names;
  };
  links.active_place = [] {
    const ktv_preloadspacebase* place = g_linked_bank ? g_linked_bank->canvas.get_active_place().raw() : nullptr;
    return place ? place->get_index() : -33;
  };
  // -33 leaves no place active.
  links.set_active_preload = [](int32_t place) {
    if (g_linked_bank) g_linked_bank->canvas.set_active_preload(place);
  };
  // The shown view's "Preview" switch.
  links.preview_layer_flag = []() -> bool* {
    return g_linked_bank ? &g_linked_bank->canvas.get_current_view().have_preview_layer : nullptr;
  };
  links.draw_preload_panel = [](int32_t place) {
    ktv_preloadspacebase* space =
        g_linked_bank && place >= 0 ? g_linked_bank->canvas.place(static_cast<size_t>(place)) : nullptr;
    return space && space->draw_active_panel();
  };
  // A file dropped on a cell waits in the first free place; the cell's trigger names that place. A
  // file that a preload holds already is not loaded a second time: the trigger names that preload,
  // and the operator is told so.
  playlist_set_dropped_file_loader([](const std::string& name) {
    if (!g_linked_bank) return 0;
    if (const int32_t held = g_linked_bank->place_holding(name); held >= 0) {
      tell_operator(wxString::Format(_("The cue triggers preload %d, which holds %s already"), held + 1,
                                     wxFileName(wxString::FromUTF8(name)).GetFullName())
                        .utf8_string());
      return held + 1;
    }
    const int32_t index = g_linked_bank->queue_media_load(name);
    return index >= 0 ? index + 1 : 0;
  });
}

void preload_bank_unlink_playlist() {
  preloadscanvas_set_trigger_source({});
  trigger_preload_links() = {};
  playlist_set_dropped_file_loader({});
  g_linked_bank = nullptr;
}

namespace {

// The preload bank: the show's preload document, the legacy show's preload file, the Preload menu,
// the editor's Preload tab and the patches the playlist drops on a cell.
void preload_create(ktv_show_editor& editor) {
  // A face of the IO programming map dropped on a patch makes a line to the set with its number.
  mapfacet_set_patch_index_source([](const ktv_widget& w) {
    const auto* patch = dynamic_cast<const ktv_patch*>(&w);
    return patch ? static_cast<int32_t>(patch->get_number()) : -1;
  });
  editor.bank = std::make_unique<ktv_preloadbank>();
  ktv_preloadbank& bank = *editor.bank;
  preload_bank_link_playlist(bank);
  bank.links.show_first_tab = [] {
    if (g_editor) g_editor->show_first_tab();
  };
  bank.links.loading_run_done = [] {
    if (g_editor) g_editor->report_loading_issues();
  };
  bank.links.store_playlist_undo_step = [] {
    if (ktv_playlist* playlist = editor_playlist()) playlist->store_undo_step(false);
  };
  bank.links.active_track_index = [] { return g_trackmanager ? g_trackmanager->get_active_track_index() : 0; };
  bank.links.track_count = [] { return g_trackmanager ? g_trackmanager->get_track_count() : 1; };
  {
    ktv_singleton_ref<ktv_configuration> config;
    const int32_t cols = config->get_int("/windows/misc/preload", "cols", 3);
    const int32_t rows = config->get_int("/windows/misc/preload", "rows", 5);
    bank.reset_places(std::clamp(cols, 0, 64) * std::clamp(rows, 0, 64));
  }
  editor.links.preload_document = [] { return static_cast<ktv_filesaveable*>(editor_bank()); };
  editor.links.draw_tab[EDITOR_TAB_PRELOAD] = [](const t_bbox& rect) {
    if (ktv_preloadbank* b = editor_bank()) b->draw_loading_popups(rect);
  };
  show_documents().load_preloads = [](const std::string& path) {
    ktv_preloadbank* b = editor_bank();
    return b && b->load_path(path);
  };
  playlist_set_patch_clip_loader(
      [](TiXmlElement& clip, const TiXmlElement& layer, int32_t track, int32_t layer_number) {
        ktv_preloadbank* b = editor_bank();
        return b ? b->load_patch_clip(clip, layer, track, layer_number) : 0;
      });
  ktv_bind_menu_command(id::load_preload, [] {
    ktv_preloadbank* b = editor_bank();
    return b && b->load(false);
  });
  ktv_bind_menu_command(id::save_preload, [] {
    ktv_preloadbank* b = editor_bank();
    return b && b->save(true);
  });
  ktv_bind_menu_command(id::save_preload_as, [] {
    ktv_preloadbank* b = editor_bank();
    return b && b->save_as();
  });
  ktv_bind_menu_command(id::clear_preload, [] {
    ktv_preloadbank* b = editor_bank();
    if (!b) return false;
    b->canvas.clear_all_preloads();
    b->canvas.store_undo_step(UNDO_MODE_NORMAL);
    return true;
  });
  ktv_bind_menu_command(id::import_multiple_clips, [] {
    ktv_preloadbank* b = editor_bank();
    if (!b) return false;
    b->open_media_files({}, 0);
    return true;
  });
  ktv_bind_menu_command(id::add_preload_places, [] {
    ktv_preloadbank* b = editor_bank();
    if (!b) return false;
    b->canvas.add_preload_places();
    return true;
  });
}

void preload_destroy() {
  for (int command : {id::load_preload, id::save_preload, id::save_preload_as, id::clear_preload,
                      id::import_multiple_clips, id::add_preload_places})
    ktv_bind_menu_command(command, {});
  show_documents().load_preloads = {};
  playlist_set_patch_clip_loader({});
  preload_bank_unlink_playlist();
  if (ktv_show_editor* editor = owned_editor()) {
    editor->links.preload_document = {};
    editor->links.draw_tab.erase(EDITOR_TAB_PRELOAD);
    editor->bank.reset();
  }
  mapfacet_set_patch_index_source({});
}

}  // namespace

void show_editor_create(ktv_engine_objects& engine) {
  if (g_engine) return;
  g_engine = &engine;
  ktv_filebrowser& browser = engine.make(engine.file_browser, g_filebrowser, t_filebrowser_build::full);
  if (g_widgetregistry) g_widgetregistry->add_drawn_widget(ktv_wptr<ktv_widget>(&browser));
  ktv_show_editor& editor = engine.make(engine.editor, g_editor);
  t_editor_links& links = editor.links;
  links.set_current_file = [](const std::string& path) {
    if (ktvApp* app = ktv_app()) app->set_current_file(wxString::FromUTF8(path));
  };
  links.current_file = [] {
    const ktvApp* app = ktv_app();
    return app ? app->get_current_file().utf8_string() : std::string();
  };
  links.log_to_window = [](const std::string& text) {
    if (ktvApp* app = ktv_app()) app->log_to_window(wxString::FromUTF8(text));
  };
  links.preload_loading_pending = [] {
    const ktv_preloadbank* bank = editor_bank();
    return bank && bank->loaded_from_file();
  };
  links.show_settings = [] { return show_settings_text(); };
  // The kiosk menu: kiosk mode ends only by its "End Kiosk Mode" with the settings password.
  links.kiosk_dialog = [] {
    ktv_dialog_kioskmode dialog(get_main_frame(), wxID_ANY, _("Kiosk Mode"));
    dialog.ShowModal();
    return dialog.kiosk_ended;
  };
  // A show's mapping documents compile into a new heap; every device's lines are compiled again.
  links.recreate_script_heap = [] { ktv_iobase::js_global_recreate_and_setup_ktv_object(); };
  if (g_widgetregistry) g_widgetregistry->add_drawn_widget(ktv_wptr<ktv_widget>(&editor));
  set_create(engine, links);
  playlist_create(links);
  preload_create(editor);

  show_documents().load_show_archive = [](const std::string& path) {
    return g_editor ? g_editor->load_path(path) : false;
  };
  show_documents().mark_saved = [](std::optional<size_t> document_bytes) {
    if (g_editor) g_editor->mark_show_saved(document_bytes);
  };
  show_documents().settle_mark = [] { return g_editor && g_editor->settle_show_mark(); };
  show_documents().settings_settled = [] {
    if (g_editor) g_editor->settle_show_settings_mark();
  };
  show_documents().changed_parts = [] {
    return g_editor ? g_editor->changed_show_parts() : std::vector<std::string>();
  };
  // A show loaded with a start delay plays its playlist once the condition fires.
  show_documents().start_playlist_when = [](const std::string& condition) {
    ktv_playlist* playlist = g_editor ? g_editor->get_playlist() : nullptr;
    if (playlist) playlist->add_condition(condition, ktv_wptr<ktv_widget>(playlist), PLAYLIST_EVENT_DELAYED_PLAY, true);
  };
  show_documents().load_keystone = [](const std::string& path) { return g_editor && g_editor->correction_load(path); };
  // The cues that act on the program: a show load at the frame's end, the mapping into the editor's
  // document, and the orderly close (settings password included).
  t_cue_system_links& cues = cue_system_links();
  cues.queue_show_load = [](const std::string& file, int delay_ms) {
    if (ktvFrame* frame = get_main_frame()) frame->queue_show_load(wxString::FromUTF8(file), delay_ms);
  };
  cues.load_mapping = [](const std::string& path) {
    ktv_keystone2* keystone = g_editor ? g_editor->get_keystone() : nullptr;
    return keystone && keystone->load_path(path);
  };
  cues.close_program = [](std::function<void()> after_close) {
    ktvFrame* frame = get_main_frame();
    if (!frame) return;
    // After the frame in which the cue fired, as a quit request of the window is.
    frame->CallAfter([frame, after_close] {
      frame->shutdown_by_cue();
      if (g_shutting_down) cue_after_close(after_close);
    });
  };
  // Load and Save as put the show's file at the top of the recent files (also after a cancelled
  // dialog: the show open before stays the latest one).
  const auto add_show_to_recent = [] {
    if (ktvFrame* frame = get_main_frame(); frame && g_editor)
      frame->add_recent_show(wxString::FromUTF8(g_editor->current_file()));
  };
  ktv_bind_menu_command(id::load, [add_show_to_recent] {
    if (!g_editor) return false;
    const bool loaded = g_editor->load(false);
    add_show_to_recent();
    if (!loaded) return false;
    if (show_documents().compare_project_settings) show_documents().compare_project_settings();
    return true;
  });
  ktv_bind_menu_command(id::save, [] { return g_editor && g_editor->save(true); });
  ktv_bind_menu_command(id::save_as, [add_show_to_recent] {
    if (!g_editor) return false;
    const bool saved = g_editor->save_as();
    add_show_to_recent();
    return saved;
  });
  // The Keystone menu: the projection-mapping document and its reset behind the settings password.
  const auto keystone = [] { return g_editor ? g_editor->get_keystone() : nullptr; };
  // The menu's password guard has asked already.
  ktv_bind_menu_command(id::reset_keystone, [] {
    if (!g_editor) return false;
    g_editor->keystone_reset();
    return true;
  });
  ktv_bind_menu_command(id::load_keystone, [keystone] { return keystone() && keystone()->load(false); });
  ktv_bind_menu_command(id::save_keystone, [keystone] { return keystone() && keystone()->save(true); });
  ktv_bind_menu_command(id::save_keystone_as, [keystone] { return keystone() && keystone()->save_as(); });
  ktv_bind_menu_command(id::go_kiosk_mode, [] {
    if (!g_editor) return false;
    g_editor->enter_kiosk_mode();
    // The way back is the settings password: the operator is told where to click.
    tell_operator(wxGetTranslation("Kiosk mode: a click on the red overlay opens the kiosk menu; its \"End Kiosk "
                                   "Mode\" with the settings password (or none set) leaves kiosk mode")
                      .utf8_string());
    return true;
  });
}

void show_editor_destroy(ktv_engine_objects& engine) {
  if (g_engine != &engine) return;
  for (int command : {id::load, id::save, id::save_as, id::go_kiosk_mode, id::reset_keystone, id::load_keystone,
                      id::save_keystone, id::save_keystone_as}) {
    ktv_bind_menu_command(command, {});
  }
  show_documents().load_show_archive = {};
  show_documents().mark_saved = {};
  show_documents().settle_mark = {};
  show_documents().settings_settled = {};
  show_documents().changed_parts = {};
  preload_destroy();
  set_destroy(engine);
  playlist_destroy();
  if (ktv_show_editor* editor = owned_editor()) {
    editor->links.set_document = {};
    editor->links.draw_tab.erase(EDITOR_TAB_SET);
    editor->links.playlist_document = {};
    editor->links.clear_set = {};
  }
  show_documents().start_playlist_when = {};
  show_documents().load_keystone = {};
  cue_system_links().queue_show_load = {};
  cue_system_links().load_mapping = {};
  cue_system_links().close_program = {};
  if (g_widgetregistry && engine.editor) g_widgetregistry->remove_drawn_widget(engine.editor.get());
  // What the editor deletes with it (its playlist, its mapping) still finds it.
  engine.drop(engine.editor, g_editor);
  if (g_widgetregistry && engine.file_browser) g_widgetregistry->remove_drawn_widget(engine.file_browser.get());
  engine.drop(engine.file_browser, g_filebrowser);
  g_engine = nullptr;
}

void audio_analyzer_create(ktv_engine_objects& engine) {
  if (engine.analyser) return;
  ktv_audioanalyzer& analyser = engine.make(engine.analyser, g_audioanalyzer);
  ktv_show_editor* editor = engine.editor.get();
  if (!editor) return;
  editor->add_window_to_group(&analyser, 2, 0.2f);
  editor->links.audioanalyzer_document = [] { return static_cast<ktv_filesaveable*>(g_audioanalyzer); };
  editor->links.draw_audioanalyzer_window = [] {
    if (g_audioanalyzer) g_audioanalyzer->draw_window();
  };
}

void audio_analyzer_destroy(ktv_engine_objects& engine) {
  if (ktv_show_editor* editor = engine.editor.get()) {
    editor->links.audioanalyzer_document = {};
    editor->links.draw_audioanalyzer_window = {};
  }
  // Nothing reaches the analyser while it stops its analysis.
  engine.drop_unobserved(engine.analyser, g_audioanalyzer);
}

ktv_preloadbank* show_editor_preload_bank() { return editor_bank(); }
