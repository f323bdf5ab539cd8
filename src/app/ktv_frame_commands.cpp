// The main window's own menu commands and the binding of every command of the menu table to the menu
// bar. The commands of other parts of the program are bound by those parts.

#include "app/ktv_frame.h"

#include "app/ktv_app.h"

#include "app/ktv_show_loading.h"
#include "core/ktv_configuration.h"
#include "core/ktv_dialog_provider.h"
#include "core/ktv_folders.h"
#include "core/ktv_log.h"
#include "core/ktv_undoable.h"
#include "app/ktv_dialog_about.h"
#include "dialogs/ktv_messagebox.h"
#include "dialogs/ktv_password_protector.h"

namespace id = ktv_menu_id;

// Runs in the frame's constructor. Actions that capture this hold a bare pointer to the frame, so
// each id bound here must also stand in the list of unbind_menu_commands.
void ktvFrame::bind_menu_commands() {
  ktv_set_menu_guard(&ktv_settings_unlocked);
  for (const ktv_menu_command& command : ktv_menu_commands()) {
    // The handler captures nothing and looks the command up by the event's id when it is chosen.
    // Other parts can therefore bind, replace or remove an action later without touching the
    // frame's event handlers.
    Bind(
        wxEVT_MENU, [](wxCommandEvent& event) { ktv_run_menu_command(event.GetId()); }, command.id);
  }
  ktv_bind_menu_command(id::new_show, [this] { return new_show(); });
  ktv_bind_menu_command(id::load_showfile, [this] { return ask_for_showfile(); });
  const auto notice = [this] {
    ktv_messagebox box(this, _("Please use the new *.ktv showfiles. Simply save under a new name."),
                       _("Please update your show"), wxOK);
    box.ShowModal();
    return true;
  };
  ktv_bind_menu_command(id::edit_showfile, notice);
  ktv_bind_menu_command(id::create_showfile, notice);
  ktv_bind_menu_command(id::undo, [] {
    undo_group_undo();
    return true;
  });
  ktv_bind_menu_command(id::redo, [] {
    undo_group_redo();
    return true;
  });
  ktv_bind_menu_command(id::check_for_update, [this] {
    // The action receives no event, so one is made for the handler. The true below means that the
    // request was handed over, not that an update was found.
    wxCommandEvent event(wxEVT_MENU, id::check_for_update);
    OnCheckForUpdate(event);
    return true;
  });
  ktv_bind_menu_command(id::open_config_directory,
                        [] { return open_folder_or_report(ktv_configuration::config_directory(), "config.xml"); });
  ktv_bind_menu_command(id::stability_settings, [this] { return OnStabilitySettings(); });
  ktv_bind_menu_command(id::about, [] { return about_dialog_show(); });
  ktv_bind_menu_command(id::windows_settings, [this] { return OnOutputWindowsSettings(); });
  ktv_bind_menu_command(id::io_settings, [this] { return OnIOSettings(); });
  ktv_bind_menu_command(id::media_settings, [this] { return OnMediaSettings(); });
  ktv_bind_menu_command(id::filecache_settings, [this] { return OnFilecacheSettings(); });
  ktv_bind_menu_command(id::shader_settings, [this] { return OnShaderSettings(); });
  show_documents().compare_project_settings = [this] { compare_project_settings(); };
}

// Called by the destructor: an empty action replaces each one bound above, so that no later menu
// command or show load reaches a deleted frame.
void ktvFrame::unbind_menu_commands() {
  for (int command : {id::new_show, id::load_showfile, id::edit_showfile, id::create_showfile, id::undo, id::redo,
                      id::check_for_update, id::open_config_directory, id::stability_settings, id::windows_settings,
                      id::io_settings, id::media_settings, id::filecache_settings, id::shader_settings, id::about}) {
    ktv_bind_menu_command(command, {});
  }
  show_documents().compare_project_settings = {};
}

// The shut-down asks this first and offers to save only on true.
bool ktvFrame::show_has_changes() {
  const t_show_documents& docs = show_documents();
  // Without a comparison installed the show counts as unchanged, and the shut-down goes on without
  // the offer to save.
  if (!docs.changed_parts) return false;
  const std::vector<std::string> parts = docs.changed_parts();
  // The comparison has written the show aside; the title says what it found.
  if (ktvApp* app = ktv_app()) app->set_title_modified(parts.empty());
  if (parts.empty()) return false;
  std::string names;
  // The separator goes before each name but the first: parts "a" and "b" give "a, b".
  for (const std::string& part : parts) names += (names.empty() ? "" : ", ") + part;
  KTV_INFO("The show differs from its file in: " + names);
  return true;
}

// Both callers, New Show and the shut-down, stop on false before they have cleared or closed
// anything.
bool ktvFrame::offer_to_save_show() {
  ktv_messagebox question(this, _("Do you want to save the current show?"), _("Save current show"),
                          wxYES_NO | wxCANCEL | wxICON_QUESTION | wxCENTRE | wxSTAY_ON_TOP);
  const int answer = question.ShowModal();
  // Any answer but Yes or No, such as a closed box, counts as Cancel.
  if (answer != wxID_YES && answer != wxID_NO) return false;
  // A cancelled or failed save keeps the show as it is.
  return answer == wxID_NO || ktv_run_menu_command(id::save) == t_menu_result::done;
}

// The question comes first because the commands below empty the show; after a false nothing has
// been touched.
bool ktvFrame::new_show() {
  if (!offer_to_save_show()) return false;
  // The answers of these commands are not looked at, so one that is not done does not keep the
  // next from running.
  for (int command : {id::clear_preload, id::clear_playlist, id::clear_set, id::reset_keystone}) {
    ktv_run_menu_command(command);
  }
  // The new show is the one a later question about unsaved changes compares with.
  undo_group_commit();
  // Must follow the clearing: marked earlier, the emptied playlist and set would themselves count
  // as unsaved changes. The hook is optional and skipped when none is installed.
  if (show_documents().mark_saved) show_documents().mark_saved(0);
  return true;
}

// False means that nothing was loaded: no dialog provider, a cancelled dialog or no usable path.
bool ktvFrame::ask_for_showfile() {
  ktv_dialog_provider* dialogs = get_dialog_provider();
  if (!dialogs) return false;
  t_file_dialog_request request;
  request.message = _("Load Showfile").utf8_string();
  request.wildcard = "*.ktvshowfile";
  request.x = GetPosition().x;
  request.y = GetPosition().y;
  const t_file_dialog_answer answer = dialogs->show_file_dialog(request);
  // The empty path has to be caught here, since load_showfile takes an empty name as the request
  // for the default show. Of several chosen paths only the first is used.
  if (!answer.confirmed || answer.paths.empty() || answer.paths.front().empty()) return false;
  load_showfile(wxString::FromUTF8(answer.paths.front()));
  return true;
}
