/*
 * Lists the installed effect packs, renames their files to switch them, and runs two network jobs:
 * fetching a list of sources and downloading packs. The rules about names and the rename sit in
 * free functions that need no window; toggle_row and fill_shader_list use them and read the pack
 * files afresh through links_. Network callbacks hand their work to on_gui_thread, which queues it
 * for the GUI thread and drops it once the dialog's alive_ token is gone. downloading_ is set from
 * the start of a pack download until download_finished, and so also tells whether another may
 * start.
 */
#include "app/ktv_dialog_shaders2.h"

#include <fcntl.h>
#include <stdio.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/intl.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/statbox.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "core/ktv_configuration.h"
#include "core/ktv_globals.h"
#include "core/ktv_log.h"
#include "dialogs/ktv_messagebox.h"

namespace {

// With position 0 rfind can match only at the very start, so the rest of the text is not searched.
bool begins_with(const std::string& text, const char* start) { return text.rfind(start, 0) == 0; }

std::string file_name_of(const std::string& path) {
  // "/fx/a/b.fxpack" gives "b.fxpack"; a text without a slash is returned whole, and one ending in
  // a slash gives an empty name.
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The answer of a worker, run on the GUI thread while the dialog lives; dropped otherwise.
template <class F>
void on_gui_thread(const std::weak_ptr<ktv_dialog_shaders2*>& dialog, F f) {
  // Without an application object there is no event queue to post to, so the answer is dropped.
  if (!wxTheApp) return;
  wxTheApp->CallAfter([dialog, f = std::move(f)]() mutable {
    // The token is tested when the queued call runs, not when it is posted. The dialog is
    // destroyed on this same thread, so it cannot go away between the test and the call of f.
    const std::shared_ptr<ktv_dialog_shaders2*> alive = dialog.lock();
    if (alive && !g_shutting_down) f(**alive);
  });
}

ktv_https_options source_list_options() {
  ktv_https_options options;
  // The list may be at most 65536 bytes (64 * 1024), with 10 seconds to connect and 20 in total.
  // The button for updating the sources stays disabled until the answer comes, so these limits
  // also bound that wait.
  options.max_body_bytes = 64u << 10;
  options.connect_timeout_ms = 10000;
  options.total_timeout_ms = 20000;
  return options;
}

std::string trusted_certificates() {
  // Read anew for each request, so a changed setting counts from the next one on. Empty when the
  // setting is missing.
  ktv_singleton_ref<ktv_configuration> config;
  return config->get_string(ktv_shader_section, "ca_file", "");
}

}  // namespace

const char* shader_pack_state(const std::string& file_name) {
  // The underscore is tested first, so "_sys1.fxpack" is shown as "inactive" although it holds
  // "sys". The returned word is the untranslated key; callers pass it through wxGetTranslation.
  if (begins_with(file_name, "_")) return "inactive";
  if (begins_with(file_name, "sys") || file_name == "0-No-Effect.fxpack") return "system";
  return "active";
}

bool shader_pack_protected(const std::string& file_name) {
  // Wider than the "system" state above: "my-sys.fxpack" is shown as "active" and still may not be
  // switched.
  return file_name.find("sys") != std::string::npos || begins_with(file_name, "0-No-Effect");
}

std::string toggle_inactive_prefix(const std::string& text) {
  // Only one underscore is taken off: "_a.fxpack" becomes "a.fxpack", "__a.fxpack" becomes
  // "_a.fxpack".
  return begins_with(text, "_") ? text.substr(1) : "_" + text;
}

bool toggle_pack_file(const std::string& path, std::string& why) {
  const size_t slash = path.find_last_of('/');
  // The folder keeps its slash, so it can be put straight in front of the new name: "/fx/a.fxpack"
  // becomes "/fx/" + "_a.fxpack". A path without a slash is renamed in the current folder.
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string renamed = folder + toggle_inactive_prefix(file_name_of(path));
  // Never onto another pack: an inactive and an active file of one name may stand side by side.
  if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, renamed.c_str(), RENAME_NOREPLACE) == 0) return true;
  // Saved at once, because later library calls may overwrite errno.
  int error = errno;
  if (error == EINVAL || error == ENOSYS) {  // a file system without the exclusive rename
    std::error_code exists_error;
    if (std::filesystem::exists(renamed, exists_error)) {
      // Set by hand so that the fallback reports a taken name with the same text as the exclusive
      // rename does.
      error = EEXIST;
    } else if (std::rename(path.c_str(), renamed.c_str()) == 0) {
      return true;
    } else {
      // The first error only told that the flag is not supported; the plain rename's own error is
      // the one to report.
      error = errno;
    }
  }
  why = error == EEXIST ? std::string("a file of the new name exists already") : std::strerror(error);
  return false;
}

// ---------------------------------------------------------------------------------------------

// clang-format off
wxBEGIN_EVENT_TABLE(ktv_dialog_downloading, wxDialog)
  EVT_BUTTON(ktv_dialog_downloading::kCancelId, ktv_dialog_downloading::OnCancel)
wxEND_EVENT_TABLE()
// clang-format on

ktv_dialog_downloading::ktv_dialog_downloading(wxWindow* parent, const wxString& label)
    : wxDialog(parent, wxID_ANY, label, wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE, "dialog") {
  list = new wxListCtrl(this, kListId, wxDefaultPosition, wxDefaultSize, wxLC_REPORT);
  cancel = new wxButton(this, kCancelId, _("Cancel"));
  apply_properties();
  build_layout(label);
}

void ktv_dialog_downloading::apply_properties() {
  // Replaces the label that the constructor passed as the title; the label itself stays visible as
  // the caption of the box around the list.
  SetTitle(_("Downloading, please be patient ..."));
  SetSize(wxSize(410, 320));
}

void ktv_dialog_downloading::build_layout(const wxString& label) {
  auto* box = new wxStaticBoxSizer(new wxStaticBox(this, wxID_ANY, label), wxVERTICAL);
  box->Add(list, 1, wxALL | wxEXPAND, 5);
  box->Add(cancel, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
  SetSizer(box);
  Layout();
}

void ktv_dialog_downloading::set_rows(const std::vector<std::string>& names) {
  // ClearAll removes the columns along with the rows, so both columns have to be inserted again
  // each time.
  list->ClearAll();
  list->InsertColumn(0, "Shader name");
  list->InsertColumn(1, "State");
  for (size_t row = 0; row < names.size(); ++row)
    list->InsertItem(static_cast<long>(row), wxString::FromUTF8(names[row]));
  // Comes after the rows because the automatic width is measured from the items present.
  list->SetColumnWidth(0, wxLIST_AUTOSIZE);
}

void ktv_dialog_downloading::set_state(size_t row, t_pack_state state) {
  // A state for a row that set_rows has not created is ignored. Row numbers count from 0 in the
  // order of the names given to set_rows.
  if (row >= static_cast<size_t>(list->GetItemCount())) return;
  list->SetItem(static_cast<long>(row), 1, pack_state_word(state));
  list->SetColumnWidth(1, wxLIST_AUTOSIZE);
  // Scrolls the list along, so the pack that changed last is in view.
  list->EnsureVisible(static_cast<long>(row));
}

void ktv_dialog_downloading::OnCancel(wxCommandEvent& event) {
  // The window is only hidden, not destroyed: ktv_dialog_shaders2 still points to it, and answers
  // already queued may still call set_rows or set_state. The owner destroys it in
  // download_finished or in its own destructor.
  running = false;
  if (download) download->cancelled = true;
  Hide();
  event.Skip();
}

// ---------------------------------------------------------------------------------------------

// clang-format off
wxBEGIN_EVENT_TABLE(ktv_dialog_shaders2, wxDialog)
  EVT_LIST_ITEM_ACTIVATED(wxID_ANY, ktv_dialog_shaders2::OnToggleShader)
  EVT_BUTTON(ktv_dialog_shaders2::kUpdateShadersId, ktv_dialog_shaders2::OnUpdateShaders)
  EVT_TEXT_ENTER(wxID_ANY, ktv_dialog_shaders2::OnTextEnter)
  EVT_BUTTON(ktv_dialog_shaders2::kUpdateSourcesId, ktv_dialog_shaders2::OnUpdateSources)
wxEND_EVENT_TABLE()
// clang-format on

ktv_dialog_shaders2::ktv_dialog_shaders2(wxWindow* parent, wxWindowID id, const wxString& title,
                                         t_shader_dialog_links links, const wxPoint& position, const wxSize& size,
                                         long style)
    : wxDialog(parent, id, title, position, size, style, "dialog"),
      links_(std::move(links)),
      alive_(std::make_shared<ktv_dialog_shaders2*>(this)) {
  // These two calls replace the size and the title that the caller passed to the constructor.
  SetSize(wxSize(900, 500));
  SetTitle(_("Shader Management"));
  auto* box = new wxStaticBoxSizer(
      new wxStaticBox(this, wxID_ANY, _("Installed Shaders (Effects). Doubleclick to toggle activation. (r)")),
      wxVERTICAL);
  pack_list = new wxListCtrl(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxLC_HRULES | wxLC_VRULES);
  update_shaders = new wxButton(this, kUpdateShadersId, _("Update Shaders From"));
  source = new wxComboBox(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0, nullptr, wxCB_DROPDOWN);
  update_sources = new wxButton(this, kUpdateSourcesId, _("Update Shader Sources"));
  ok = new wxButton(this, wxID_OK);
  cancel = new wxButton(this, wxID_CANCEL);
  box->Add(pack_list, 1, wxEXPAND, 0);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(update_shaders, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
  row->Add(source, 1, wxALL, 5);
  row->Add(update_sources, 0, wxALL, 5);
  box->Add(row, 0, wxEXPAND, 0);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->Add(ok, 0, wxALL, 5);
  buttons->Add(cancel, 0, wxALL, 5);
  box->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL, 0);
  SetSizer(box);
  Layout();
  fill_sources();
  fill_shader_list();
  // The keyboard starts on the first pack: Enter switches it as a double-click does.
  pack_list->SetFocus();
  if (pack_list->GetItemCount() > 0) pack_list->SetItemState(0, wxLIST_STATE_FOCUSED, wxLIST_STATE_FOCUSED);
}

ktv_dialog_shaders2::~ktv_dialog_shaders2() {
  alive_.reset();  // answers still under way are dropped
  // The progress dialog was created without a parent, so it does not go away with this one and has
  // to be destroyed here. The cancel flag is set first, while the download can still be reached
  // through it.
  if (downloading_) {
    if (downloading_->download) downloading_->download->cancelled = true;
    downloading_->Destroy();
    downloading_ = nullptr;
  }
}

std::string ktv_dialog_shaders2::default_shader_source() {
  ktv_singleton_ref<ktv_configuration> config;
  return config->get_string(ktv_shader_section, "shader_default_source", "");
}

void ktv_dialog_shaders2::fill_sources() {
  // Copied out in a scope of its own, so the configuration reference is given up before
  // default_shader_source takes another.
  std::vector<std::string> sources;
  std::string selected;
  {
    ktv_singleton_ref<ktv_configuration> config;
    sources = config->get_string_array(ktv_shader_section, "shader_download_sources");
    selected = config->get_string(ktv_shader_section, "shader_download_source_selected", "");
  }
  // With no stored sources the default source is offered as the single entry; if that is empty
  // too, the box stays empty and the user has to type one.
  if (sources.empty()) {
    const std::string fallback = default_shader_source();
    if (!fallback.empty()) sources.push_back(fallback);
  }
  source->Clear();
  for (const std::string& s : sources) source->Append(wxString::FromUTF8(s));
  for (unsigned i = 0; i < source->GetCount(); ++i) {
    // The comparison ignores case, and the first match wins. When the stored choice is no longer
    // among the entries, this loop selects nothing.
    if (source->GetString(i).IsSameAs(wxString::FromUTF8(selected), false)) {
      source->SetSelection(static_cast<int>(i));
      break;
    }
  }
}

std::vector<std::string> ktv_dialog_shaders2::sorted_pack_files() const {
  std::vector<std::string> files = links_.list_pack_files ? links_.list_pack_files() : std::vector<std::string>();
  // Whole paths are compared without regard to case, so packs of one folder stand together, and
  // "B.fxpack" comes after "a.fxpack" instead of before it. Without a list_pack_files link the
  // result is empty.
  std::sort(files.begin(), files.end(), [](const std::string& a, const std::string& b) {
    return wxString::FromUTF8(a).CmpNoCase(wxString::FromUTF8(b)) < 0;
  });
  return files;
}

void ktv_dialog_shaders2::fill_shader_list() {
  pack_list->ClearAll();
  pack_list->InsertColumn(0, _("Shader name"), wxLIST_FORMAT_LEFT);
  pack_list->InsertColumn(1, _("active/inactive/system"), wxLIST_FORMAT_LEFT);
  long row = 0;
  for (const std::string& path : sorted_pack_files()) {
    // Only the file name goes into the row, so packs of the same name in different folders give
    // rows that look alike; toggle_row treats them as one.
    const std::string name = file_name_of(path);
    pack_list->InsertItem(row, wxString::FromUTF8(name));
    pack_list->SetItem(row, 1, wxGetTranslation(shader_pack_state(name)));
    ++row;
  }
  // Fits the column to its heading as well, which may be wider than any of the state words below
  // it.
  pack_list->SetColumnWidth(1, wxLIST_AUTOSIZE_USEHEADER);
  pack_list->SetColumnWidth(0, wxLIST_AUTOSIZE);
}

void ktv_dialog_shaders2::OnToggleShader(wxListEvent& event) { toggle_row(event.GetIndex()); }

void ktv_dialog_shaders2::toggle_row(long row) {
  // Rejects a negative row, which stands for no item, and one past the end of the list.
  if (row < 0 || row >= pack_list->GetItemCount()) return;
  const std::string name = pack_list->GetItemText(row).utf8_string();
  if (shader_pack_protected(name)) {
    KTV_ERROR("Please do not delete or alter this system shader");
    return;
  }
  size_t renamed = 0, failed = 0;
  // The row holds no path, so every file of that name below the effects folder is switched. The
  // list of paths is a fresh copy, and renaming files does not disturb the loop over it.
  for (const std::string& path : sorted_pack_files()) {
    if (file_name_of(path) != name) continue;
    std::string why;
    if (toggle_pack_file(path, why)) {
      ++renamed;
      // Called after each successful rename, so the effects are reloaded even when a later file of
      // the same name fails.
      if (links_.reload_effects) links_.reload_effects();
    } else {
      ++failed;
      KTV_ERROR("FX010: The effect pack " + path + " cannot be renamed: " + why);
    }
  }
  // The row shows what the files are now: unchanged unless every file of the name took its new one.
  if (renamed == 0 || failed > 0) {
    // Some files took the new name and some kept the old one, which a single row cannot show; the
    // list is read from disk again. With no rename at all the row is still right.
    if (renamed > 0) fill_shader_list();
    return;
  }
  // name is still the old one, so a leading "_" here means the pack has just become active. The
  // row stays where it is instead of moving to its new place in the sort order, so the user can
  // switch it back at once.
  pack_list->SetItem(row, 1, wxGetTranslation(begins_with(name, "_") ? "active" : "inactive"));
  pack_list->SetItemText(row, wxString::FromUTF8(toggle_inactive_prefix(name)));
}

// Takes the event without skipping it, so an Enter that arrives here starts no download.
void ktv_dialog_shaders2::OnTextEnter(wxCommandEvent&) {}

void ktv_dialog_shaders2::choose_download_source() {
  std::vector<std::string> sources;
  for (unsigned i = 0; i < source->GetCount(); ++i) sources.push_back(source->GetString(i).utf8_string());
  const int selected = source->GetSelection();
  // GetSelection is negative when no entry is selected; an empty choice is stored then.
  const std::string chosen = selected >= 0 ? source->GetString(static_cast<unsigned>(selected)).utf8_string() : "";
  ktv_singleton_ref<ktv_configuration> config;
  config->set_string_array(ktv_shader_section, "shader_download_sources", sources);
  config->set_string(ktv_shader_section, "shader_download_source_selected", chosen);
}

void ktv_dialog_shaders2::OnUpdateSources(wxCommandEvent&) {
  // The list is asked for at the default source, not at the one chosen in the box. An empty result
  // means there is no usable address, and nothing is sent.
  const std::string url = effect_pack_source_url(default_shader_source(), "sources.txt");
  if (url.empty()) {
    ktv_messagebox(this,
                   _("No source of effect pack sources is set (\"shader_default_source\" in \"shader\"): "
                     "nothing was asked."),
                   "", wxOK)
        .ShowModal();
    return;
  }
  ktv_https_options options = source_list_options();
  options.ca_file = trusted_certificates();
  // Stays disabled until the answer, so a second request cannot overlap this one.
  update_sources->Disable();
  std::weak_ptr<ktv_dialog_shaders2*> dialog = alive_;
  // The callback holds only the weak token, never this: the dialog may be closed before the answer
  // comes.
  ktv_start_https_request(url, options, [dialog](ktv_https_result result) {
    on_gui_thread(dialog, [result = std::move(result)](ktv_dialog_shaders2& self) {
      // Enabled before the result is looked at, so a failed request can be repeated.
      self.update_sources->Enable();
      if (result.state != ktv_https_result::t_state::completed) {
        KTV_ERROR("Cannot not access fxpack repository: " + result.error);
        return;
      }
      // The fetched words replace the offered sources, including those read from the settings.
      // They are not stored here; choose_download_source does that.
      self.source->Clear();
      for (const std::string& word : effect_pack_words(result.body)) self.source->Append(wxString::FromUTF8(word));
      if (self.source->GetCount() > 0) self.source->SetSelection(0);
    });
  });
}

void ktv_dialog_shaders2::OnUpdateShaders(wxCommandEvent&) {
  if (downloading_) return;  // one download at a time
  // Takes the text of the box, so a source typed by hand works without being an entry of the list.
  const std::string chosen = source->GetValue().utf8_string();
  // Used only as a test of the form: an empty result means that chosen is not acceptable as a
  // source.
  if (effect_pack_source_url(chosen, "").empty()) {
    ktv_messagebox(this,
                   chosen.empty() ? _("No effect pack source is set: choose or type one (a host name and a path "
                                      "ending in \"/\").")
                                  : _("An effect pack source is a host name and a path ending in \"/\", without "
                                      "\"https://\"."),
                   "", wxOK)
        .ShowModal();
    return;
  }
  std::string why;
  // Tested before the progress dialog opens, so an unwritable folder is reported once, ahead of
  // any download.
  if (!effects_folder_writable(links_.effects_folder, why)) {
    KTV_ERROR("FX013: The effects folder " + links_.effects_folder + " cannot be written: " + why);
    ktv_messagebox(this, _("The effects folder cannot be written; no effect pack was downloaded."), "", wxOK)
        .ShowModal();
    return;
  }
  t_pack_download_options options;
  // The list of packs and the packs themselves are fetched with separate options; both need the
  // certificate file.
  options.list.ca_file = options.pack.ca_file = trusted_certificates();

  // Created without a parent, so this dialog has to destroy it; it starts with no rows until the
  // list of packs arrives.
  downloading_ = new ktv_dialog_downloading(nullptr, wxEmptyString);
  downloading_->set_rows({});
  downloading_->Show();
  update_shaders->Disable();

  // One download at a time (the button waits for its end), so every answer belongs to the open
  // progress dialog; once the shader dialog is gone they are dropped.
  std::weak_ptr<ktv_dialog_shaders2*> dialog = alive_;
  t_pack_download_events events;
  events.listed = [dialog](const std::vector<std::string>& names) {
    on_gui_thread(dialog, [names](ktv_dialog_shaders2& self) {
      if (self.downloading_) self.downloading_->set_rows(names);
    });
  };
  events.changed = [dialog](size_t row, t_pack_state state) {
    on_gui_thread(dialog, [row, state](ktv_dialog_shaders2& self) {
      if (self.downloading_) self.downloading_->set_state(row, state);
    });
  };
  events.finished = [dialog](const std::string& list_error) {
    on_gui_thread(dialog, [list_error](ktv_dialog_shaders2& self) { self.download_finished(list_error); });
  };
  // The events only queue their work, which cannot run before this handler returns to the event
  // loop. By then download is set, and Cancel can reach it.
  downloading_->download = start_effect_pack_download(chosen, links_.effects_folder, options, std::move(events));
}

void ktv_dialog_shaders2::download_finished(const std::string&) {
  // Clearing the pointer is what lets OnUpdateShaders start again, and it turns state changes
  // still queued into no-ops.
  if (downloading_) {
    downloading_->Destroy();
    downloading_ = nullptr;
  }
  update_shaders->Enable();
  // Read from disk again because the download may have put new packs into the effects folder.
  fill_shader_list();
}
