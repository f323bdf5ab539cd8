// The main menu bar: every file, settings and capture command of the program, with its id, label
// and the accelerator text after the tab.

#include "app/ktv_frame.h"

#include <wx/menu.h>

namespace {

// Turns tables of menu_entry rows into wxMenu objects and hangs them on the frame's menu bar.
// fill() appends rows at the end of a menu, so the order of the calls is the order on screen; the
// File menu is built from several calls with its submenus appended in between. A row holds an id
// and texts but no action: commands are tied to their ids elsewhere, as ktvGLCanvas::InitGL() does
// for the time warp, Javascript console and cache entries.
struct menu_entry {
  int id;  // 0: separator
  const char* label;
  // Rows are filled by position, so a row that wants a help text has to spell out its kind first,
  // as the playlist wizard row does with wxITEM_NORMAL.
  wxItemKind kind = wxITEM_NORMAL;
  const char* help = "";
};

// Appends the rows in list order. The id 0 is taken by the separator, so a command with that id
// would show up as a line and lose its label.
void fill(wxMenu* menu, std::initializer_list<menu_entry> entries) {
  for (const auto& e : entries) {
    if (e.id == 0) {
      menu->AppendSeparator();
    } else {
      // wxMenu reads the accelerator from the text after translation, so a translated label has to
      // keep the tab and the key names behind it.
      menu->Append(e.id, wxGetTranslation(e.label), wxGetTranslation(e.help), e.kind);
    }
  }
}

}  // namespace

// Builds the menus, installs the bar and returns the Capture menu for later use by the caller. The
// pointer is borrowed: the menu belongs to the bar and goes with it.
wxMenu* ktvFrame::build_menu_bar() {
  namespace id = ktv_menu_id;
  auto* file = new wxMenu;
  fill(file, {{id::new_show, "New Show"},
              {id::load, "Load\tCTRL+L"},
              {id::save, "Save\tCTRL+S"},
              {id::save_as, "Save as..\tCTRL+SHIFT+S"}});
  auto* showfile = new wxMenu;
  fill(showfile, {{id::load_showfile, "Load Showfile"},
                  {id::edit_showfile, "Edit Showfile"},
                  {id::create_showfile, "Create Showfile"}});
  file->AppendSubMenu(showfile, _("Showfile"));
  // The history fills this menu with its entries and keeps it current.
  auto* recent = new wxMenu;
  file->AppendSubMenu(recent, _("Recent files"));
  // UseMenu() only registers the menu for later changes and adds nothing by itself; the call below
  // puts in the files already known, and its argument limits that to this menu.
  file_history_.UseMenu(recent);
  file_history_.AddFilesToMenu(recent);
  fill(file, {{0, ""},
              {id::undo, "Undo\tCTRL+Z"},
              {id::redo, "Redo\tCTRL+Y"},
              {0, ""},
              {id::exit, "Exit"},
              {0, ""},
              {id::go_kiosk_mode, "Go Kiosk Mode"}});

  auto* set = new wxMenu;
  fill(set, {{id::load_set, "Load Set"},
             {id::save_set, "Save Set"},
             {id::save_set_as, "Save Set as.."},
             {id::clear_set, "Clear Set"},
             {id::import_set, "Import Set"}});

  auto* preload = new wxMenu;
  fill(preload, {{id::load_preload, "Load Preload"},
                 {id::save_preload, "Save Preload"},
                 {id::save_preload_as, "Save Preload as.."},
                 {id::clear_preload, "Clear Preload"},
                 {id::import_multiple_clips, "Import Multiple Clips"},
                 {id::add_preload_places, "Add preload places"}});

  auto* playlist = new wxMenu;
  // "Do only warps" near the end is a check item whose state is kept nowhere else here: the query
  // set in InitGL() finds it through the menu bar by its id and asks whether it is ticked.
  fill(playlist, {{id::load_playlist, "Load Playlist"},
                  {id::save_playlist, "Save Playlist"},
                  {id::save_playlist_as, "Save Playlist as.."},
                  {id::insert_playlist, "Insert Playlist"},
                  {id::clear_playlist, "Clear Playlist"},
                  {id::playlist_wizard, "Wizard ..", wxITEM_NORMAL, "Create Playlist from Preloads or Textfile"},
                  {0, ""},
                  {id::print_playlist, "Print Playlist"},
                  {id::export_subtitle, "Export Subtitle to .csv"},
                  {id::import_subtitle, "Import Subtitle from .csv"},
                  {0, ""},
                  {id::define_time_warp, "Define Time Warp"},
                  {id::run_time_warp, "Run Time Warp\tCTRL+t"},
                  {id::stop_time_warp, "Stop Time Warp\tCTRL+SHIFT+t"},
                  {id::do_only_warps, "Do only warps", wxITEM_CHECK}});

  auto* keystone = new wxMenu;
  fill(keystone, {{id::reset_keystone, "Reset Keystone"},
                  {id::load_keystone, "Load Keystone"},
                  {id::save_keystone, "Save Keystone"},
                  {id::save_keystone_as, "Save Keystone as"}});

  auto* capture = new wxMenu;
  fill(capture, {{id::begin_capturing, "Begin Capturing\tCTRL+SHIFT+A"},
                 {id::end_capturing, "End Capturing\tCTRL+SHIFT+B"},
                 {id::record_before_keystone, "Record before keystone", wxITEM_CHECK},
                 {id::record_fixed_frame_times, "Record in fixed frame times", wxITEM_CHECK},
                 {0, ""},
                 {id::make_screenshot, "Make Screenshot\tCTRL+SHIFT+P"}});
  // Check() needs an item that exists and is of kind wxITEM_CHECK, so this follows the fill above.
  // Recording before the keystone starts switched on.
  capture->Check(id::record_before_keystone, true);

  auto* settings = new wxMenu;
  fill(settings, {{id::io_settings, "Input and Output - Keyboard, Midi, DMX\tCTRL+1"},
                  {id::media_settings, "Media - Clips, Live, Virtual\tCTRL+2"},
                  {id::shader_settings, "Shader - Management, Download\tCTRL+3"},
                  {id::windows_settings, "Windows - Misc\tCTRL+4"},
                  {id::stability_settings, "Stability - Performance\tCTRL+5"},
                  {id::filecache_settings, "Filecache - Management\tCTRL+6"},
                  {id::javascript_console, "Open Javascript Console\tCTRL+SHIFT+J"},
                  {0, ""},
                  {id::reload_shaders, "Reload Shaders\tCTRL+SHIFT+R"},
                  {id::clear_all_caches, "Clear all caches"},
                  {0, ""},
                  {id::error_and_log_window, "Error and Log Window\tCTRL+SHIFT+L"},
                  {id::open_config_directory, "Open config.xml directory\tCTRL+SHIFT+C"},
                  {0, ""},
                  {id::check_for_update, "Check for update"},
                  {id::about, "About"}});

  auto* bar = new wxMenuBar;
  bar->Append(file, _("File"));
  bar->Append(set, _("Set"));
  bar->Append(preload, _("Preload"));
  bar->Append(playlist, _("Playlist"));
  bar->Append(keystone, _("Keystone"));
  bar->Append(capture, _("Capture"));
  bar->Append(settings, _("Settings"));
  // The frame takes over the bar, and the bar its menus; nothing here is to be deleted by hand.
  SetMenuBar(bar);
  return capture;
}
