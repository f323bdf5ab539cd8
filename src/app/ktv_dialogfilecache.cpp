/*
 * Manages the frame cache on disk and the settings stored for single media files.
 * list_cache_folder and delete_cache_path work on the file system without a window, sharing walk
 * and the test for cache files; the dialog fills its tree from the first and passes selected tree
 * texts to the second. tree_folder_ ties the two together: it is both the folder shown and the
 * boundary for deletion. The folder field is checked by folder_of_field, once before OK closes the
 * dialog and again when store_folder_field writes it. After each deletion the tree or the settings
 * list is rebuilt from its source.
 */
#include "app/ktv_dialogfilecache.h"

#include "core/ktv_configuration.h"
#include "core/ktv_folders.h"
#include "core/ktv_host.h"
#include "core/ktv_log.h"
#include "dialogs/ktv_messagebox.h"
#include "media/ktv_filecache_settings.h"
#include "media/ktv_globalmediacache.h"

#include <tinyxml.h>
#include <wx/button.h>
#include <wx/dirdlg.h>
#include <wx/listctrl.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/radiobox.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>

namespace fs = std::filesystem;

namespace {

// Compared with the iterator's depth, which is 0 for entries directly in the folder: a folder at
// depth 16 is still visited but no longer entered.
constexpr int kMaxDepth = 16;
// Bounds the time a walk can take on a huge folder. Entries beyond it are neither listed nor
// deleted by that walk.
constexpr size_t kMaxEntries = 100000;
const char* const kFileSettings = "/media/mediafilesettings/";

// The folder without a trailing separator, lexically normal.
fs::path folder_path(const std::string& folder) {
  // Resolves "." and ".." by text alone, without asking the disk: "/c/./a/../b/" becomes "/c/b/".
  // Links are not resolved.
  fs::path p = fs::path(folder).lexically_normal();
  // A path ending in a separator has an empty file name, and its parent is the same path without
  // the separator: "/c/b/" becomes "/c/b". The root "/" is left as it is. Without this step the
  // comparisons of paths with the root would fail.
  if (!p.has_filename() && p.has_parent_path() && p != p.root_path()) p = p.parent_path();
  return p;
}

// The files of frame caches: the chunks and the video information file KTV_ENCODER writes beside
// a video's chunks.
bool is_cache_file(const fs::path& p, const fs::file_status& status) {
  // Callers pass the status of the entry itself, not of a link's target, so a link named like a
  // chunk does not count as a cache file.
  return fs::is_regular_file(status) && (p.extension() == ".kqc" || p.filename() == "ktvvideoinfo.ktvvideoinfo");
}

// True when p lies strictly below root and no folder between them is a link.
bool strictly_inside(const fs::path& root, const fs::path& p) {
  // Compares whole path components: for the root "/cache", "/cache/a/f.kqc" gives "a/f.kqc", while
  // "/cache2/f" gives "../cache2/f" and is refused. The root itself gives "." and is refused too.
  const fs::path relative = p.lexically_relative(root);
  if (relative.empty() || relative == "." || *relative.begin() == "..") return false;
  fs::path at = root;
  std::error_code ec;
  for (auto part = relative.begin(); part != relative.end(); ++part) {
    // The last component is not tested here; delete_cache_path looks at it and refuses a link
    // itself.
    if (std::next(part) == relative.end()) break;
    at /= *part;
    // A folder on the way whose status cannot be read counts as not inside, just like a link.
    if (fs::is_symlink(fs::symlink_status(at, ec)) || ec) return false;
  }
  return true;
}

// Visits every entry below the folder, links as links (never followed), each with its own status:
// at most kMaxEntries entries, kMaxDepth levels deep; folders that cannot be read are skipped.
template <class Visit>
void walk(const fs::path& folder, Visit visit) {
  std::error_code ec;
  size_t entries = 0;
  for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end && entries < kMaxEntries; it.increment(ec), ++entries) {
    std::error_code entry_ec;
    const fs::file_status status = it->symlink_status(entry_ec);
    // An entry whose status cannot be read is passed over; the loop still advances and counts it.
    if (entry_ec) continue;
    // Keeps the iterator from entering this folder; the folder itself is still handed to visit.
    if (fs::is_directory(status) && it.depth() >= kMaxDepth) it.disable_recursion_pending();
    visit(it->path(), status);
  }
}

// fs::remove returns false without setting an error when the file was not there, hence the text
// for an empty code.
std::string error_text(const std::error_code& ec) { return ec ? ec.message() : std::string("unknown error"); }

}  // namespace

std::vector<t_cache_listing_folder> list_cache_folder(const std::string& cache_folder) {
  std::vector<t_cache_listing_folder> listing;
  // Normalised without a trailing separator, so that it equals the parent path of the files lying
  // directly in it; the lookup of the loose files below depends on that.
  const fs::path root = folder_path(cache_folder);
  std::error_code ec;
  // The second test follows links, so the cache folder itself may be a link to a folder. Anything
  // else, such as a missing folder, gives an empty listing.
  if (!fs::is_directory(fs::symlink_status(root, ec)) && !fs::is_directory(fs::status(root, ec))) return listing;
  // Every folder is listed, with or without cache files: the tree shows what is on disk.
  std::map<std::string, std::vector<std::string>> folders;
  walk(root, [&](const fs::path& path, const fs::file_status& status) {
    if (fs::is_directory(status)) {
      // The bare index creates an entry with no files, so that a folder without cache files is in
      // the map too.
      folders[path.string()];
    } else if (is_cache_file(path, status)) {
      folders[path.parent_path().string()].push_back(path.string());
    }
  });
  // The first element of a listing stands for the cache folder itself, under the name the caller
  // gave, even when no file lies directly in it. build_cache_tree relies on this position.
  t_cache_listing_folder loose{cache_folder, {}};
  if (auto at = folders.find(root.string()); at != folders.end()) {
    loose.files = std::move(at->second);
    // Taken out of the map so that the root does not appear a second time among its subfolders.
    folders.erase(at);
  }
  listing.push_back(std::move(loose));
  // The map yields the folders in order of their paths, so the listing does not depend on the
  // order in which the disk returns them.
  for (auto& [folder, files] : folders) listing.push_back({folder, std::move(files)});
  for (t_cache_listing_folder& f : listing) std::sort(f.files.begin(), f.files.end());
  return listing;
}

t_cache_deletion delete_cache_path(const std::string& cache_folder, const std::string& path) {
  t_cache_deletion result;
  // Both paths go through the same normalisation, so "/cache" and "/cache/" are recognised as the
  // same folder.
  const fs::path root = folder_path(cache_folder);
  const fs::path p = folder_path(path);
  std::error_code ec;
  const bool is_root = p == root;
  // The boundary of every deletion: a path outside the cache folder, or one reached through a
  // linked folder, is refused before anything is touched.
  if (!is_root && !strictly_inside(root, p)) {
    result.refused.push_back(path + " (not inside the cache folder " + cache_folder + ")");
    return result;
  }
  // Looks at the entry itself, so a link is seen as a link and not as what it points to.
  const fs::file_status status = fs::symlink_status(p, ec);
  if (ec || !fs::exists(status)) return result;  // gone already
  // Only the cache folder itself may be a link, as in list_cache_folder; any other link stays, and
  // so does its target.
  if (fs::is_symlink(status) && !is_root) {
    result.refused.push_back(path + " (a link, left alone)");
    return result;
  }
  if (!fs::is_directory(status) && !is_root) {
    // Files of other kinds are refused by name and type even inside the cache folder, so a foreign
    // file put there survives.
    if (!is_cache_file(p, status)) {
      result.refused.push_back(path + " (not a cache file)");
    } else if (fs::remove(p, ec) && !ec) {
      result.removed.push_back(p.string());
    } else {
      result.refused.push_back(path + " (" + error_text(ec) + ")");
    }
    return result;
  }
  // A folder: its cache files, then the folders below it that became empty, deepest first.
  std::vector<fs::path> folders;
  // Files are removed during the walk, but folders are only collected: the iterator may still have
  // to enter them. Files that are not cache files are passed over without being reported as
  // refused.
  walk(p, [&](const fs::path& path, const fs::file_status& status) {
    if (fs::is_directory(status)) {
      folders.push_back(path);
    } else if (is_cache_file(path, status)) {
      std::error_code remove_ec;
      if (fs::remove(path, remove_ec) && !remove_ec) {
        result.removed.push_back(path.string());
      } else {
        result.refused.push_back(path.string() + " (" + error_text(remove_ec) + ")");
      }
    }
  });
  // The chosen folder goes as well if it ends up empty; the cache folder itself is never put on
  // the list and stays.
  if (!is_root) folders.insert(folders.begin(), p);
  std::sort(folders.begin(), folders.end(), [](const fs::path& a, const fs::path& b) {
    // Counts path components, so "/c/a/b" with 4 comes before "/c/a" with 3. A parent can be empty
    // only after its subfolders are gone.
    return std::distance(a.begin(), a.end()) > std::distance(b.begin(), b.end());
  });
  for (const fs::path& folder : folders) {
    std::error_code folder_ec;
    // Only an empty folder goes: one with other files in it stays.
    if (fs::is_empty(folder, folder_ec) && !folder_ec && fs::remove(folder, folder_ec) && !folder_ec) {
      result.removed.push_back(folder.string());
    }
  }
  return result;
}

// ---- the dialog ----

// clang-format off
wxBEGIN_EVENT_TABLE(ktv_dialogfilecache, wxDialog)
  EVT_RADIOBOX(ktv_dialogfilecache::kModeId, ktv_dialogfilecache::OnCacheMode)
  EVT_BUTTON(ktv_dialogfilecache::kChooseId, ktv_dialogfilecache::OnChooseFolder)
  EVT_BUTTON(ktv_dialogfilecache::kDeleteCacheId, ktv_dialogfilecache::OnDeleteCacheEntries)
  EVT_BUTTON(ktv_dialogfilecache::kDeleteSettingsId, ktv_dialogfilecache::OnDeleteFileSettings)
wxEND_EVENT_TABLE()
// clang-format on

ktv_dialogfilecache::ktv_dialogfilecache(wxWindow* parent, wxWindowID id, const wxString& title,
                                         const wxPoint& position, const wxSize& size, long)
    : wxDialog(parent, id, title, position, size, wxDEFAULT_DIALOG_STYLE, "dialog") {
  // Replaces the size passed by the caller; the style argument is not used either.
  SetSize(800, 500);
  SetTitle(wxGetTranslation("Cache and File Settings"));
  notebook = new wxNotebook(this, wxID_ANY);

  auto* path_page = new wxPanel(notebook);
  // The order fixes the mode numbers used in the rest of the dialog: 0 no cache, 1 relative
  // folder, 2 absolute folder. A change here has to be carried into OnCacheMode and
  // folder_of_field.
  const wxString modes[] = {wxGetTranslation("No Filecache"), wxGetTranslation("Relative Cachefolder to Clip"),
                            wxGetTranslation("Absolute Cachefolder")};
  mode = new wxRadioBox(path_page, kModeId, wxGetTranslation("Cache Path(e)"), wxDefaultPosition, wxDefaultSize, 3,
                        modes, 1, wxRA_SPECIFY_COLS);
  mode->SetToolTip(wxGetTranslation(
      "'No Filecache' will directly load from media files, if possible (does not work with image sequences)\n"
      "'Relative Cachefolder' will create a folder relative to media file. Use this if you have different clips with "
      "the same name\n'Absolute' is the recommended default."));
  folder = new wxTextCtrl(path_page, kFolderId);
  folder->SetToolTip(wxGetTranslation("Enter cachefolder here"));
  choose = new wxButton(path_page, kChooseId, "...");
  choose->SetToolTip(wxGetTranslation("Press button to choose a folder"));
  // Two rows of three cells, filled in order: the mode box and two spacers, then a spacer, the
  // folder field and the button. Column 1, which holds the field, takes the spare width.
  auto* path_grid = new wxFlexGridSizer(2, 3, 5, 5);
  path_grid->AddGrowableCol(1);
  path_grid->Add(mode);
  path_grid->Add(20, 20);
  path_grid->Add(20, 20);
  path_grid->Add(20, 20);
  path_grid->Add(folder, 0, wxEXPAND | wxALIGN_CENTER_VERTICAL);
  path_grid->Add(choose, 0, wxALIGN_CENTER_VERTICAL);
  auto* path_sizer = new wxBoxSizer(wxVERTICAL);
  path_sizer->Add(path_grid, 1, wxEXPAND | wxALL, 5);
  path_page->SetSizer(path_sizer);

  auto* cache_page = new wxPanel(notebook);
  auto* cache_group = new wxStaticBoxSizer(wxVERTICAL, cache_page, wxGetTranslation("Current Cached Media (e)"));
  // delete_selected_cache_entries reads the selection with GetSelections, which needs the
  // wxTR_MULTIPLE style.
  tree = new wxTreeCtrl(cache_group->GetStaticBox(), kTreeId, wxDefaultPosition, wxDefaultSize,
                        wxTR_HAS_BUTTONS | wxTR_LINES_AT_ROOT | wxTR_MULTIPLE | wxSUNKEN_BORDER);
  tree->SetToolTip(
      wxGetTranslation("You can see and delete unused cache files here\nAbsolute cache mode (see previous tab) only!"));
  delete_cache = new wxButton(cache_group->GetStaticBox(), kDeleteCacheId, wxGetTranslation("Delete"));
  cache_group->Add(tree, 1, wxEXPAND | wxALL, 5);
  cache_group->Add(delete_cache, 0, wxALIGN_CENTER | wxALL, 5);
  auto* cache_sizer = new wxBoxSizer(wxVERTICAL);
  cache_sizer->Add(cache_group, 1, wxEXPAND);
  cache_page->SetSizer(cache_sizer);

  auto* settings_page = new wxPanel(notebook);
  auto* settings_group = new wxStaticBoxSizer(
      wxVERTICAL, settings_page,
      wxGetTranslation("These are stored settings for specific files. To change a setting, delete it here and reload "
                       "the media file"));
  settings = new wxListCtrl(settings_group->GetStaticBox(), wxID_ANY, wxDefaultPosition, wxDefaultSize,
                            wxLC_REPORT | wxSUNKEN_BORDER);
  delete_settings =
      new wxButton(settings_group->GetStaticBox(), kDeleteSettingsId, wxGetTranslation("Delete selected settings"));
  settings_group->Add(settings, 1, wxEXPAND);
  settings_group->Add(delete_settings, 0, wxALIGN_CENTER | wxALL, 2);
  auto* settings_sizer = new wxBoxSizer(wxVERTICAL);
  settings_sizer->Add(settings_group, 1, wxEXPAND);
  settings_page->SetSizer(settings_sizer);

  notebook->AddPage(path_page, wxGetTranslation("Cache Path"));
  notebook->AddPage(cache_page, wxGetTranslation("Cache Management"));
  notebook->AddPage(settings_page, wxGetTranslation("File Specific Settings"));

  ok = new wxButton(this, wxID_OK);
  cancel = new wxButton(this, wxID_CANCEL);
  ok->SetDefault();
  // The folder field is checked before the dialog closes, so a wrong entry can be mended.
  ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent& event) {
    // Only checks the field and stores nothing; store_folder_field does the writing.
    std::string reason;
    if (!folder_field_acceptable(reason)) {
      ktv_messagebox box(this, wxString::FromUTF8(reason), wxGetTranslation("Cache folder"), wxOK);
      box.ShowModal();
      return;
    }
    // Passes the click on to the dialog's own handling of OK, which closes it. The return above
    // leaves this out, and so the dialog stays open.
    event.Skip();
  });
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->Add(ok, 0, wxALL, 5);
  buttons->Add(cancel, 0, wxALL, 5);
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(notebook, 1, wxEXPAND);
  column->Add(buttons, 0, wxALIGN_CENTER | wxALL, 5);
  SetSizer(column);
  Layout();
  Centre(wxBOTH);
  build_cache_tree();
  fill_file_settings();
}

std::string ktv_dialogfilecache::absolute_folder() {
  ktv_singleton_ref<ktv_configuration> config;
  return config->get_string(kFilecacheSection, filecache_abspath_key(), filecache_default_folder());
}

void ktv_dialogfilecache::OnCacheMode(wxCommandEvent& event) {
  const int selected = mode->GetSelection();
  // ChangeValue sets the text without sending a text event. Each switch of the mode replaces what
  // was typed in the field with the stored value for that mode.
  if (selected == 0) {
    folder->ChangeValue(wxString());
  } else if (selected == 1) {
    ktv_singleton_ref<ktv_configuration> config;
    folder->ChangeValue(
        wxString::FromUTF8(config->get_string(kFilecacheSection, kFilecacheRelativeKey, kFilecacheRelativeDefault)));
  } else if (selected == 2) {
    folder->ChangeValue(wxString::FromUTF8(absolute_folder()));
  }
  // Without a selection GetSelection gives a negative number, and the controls stay as they are.
  // The tree and its button are enabled only for the absolute folder, the one place the tree
  // lists.
  if (selected >= 0 && selected <= 2) {
    folder->Enable(selected != 0);
    choose->Enable(selected == 2);
    tree->Enable(selected == 2);
    delete_cache->Enable(selected == 2);
  }
  event.Skip();
}

void ktv_dialogfilecache::OnChooseFolder(wxCommandEvent& event) {
  wxDirDialog chooser(ktv_host_main_window(), wxGetTranslation("Select a new cache directory"),
                      wxString::FromUTF8(absolute_folder()));
  chooser.SetSize(400, 300);
  chooser.Centre(wxBOTH);
  if (chooser.ShowModal() == wxID_OK) {
    std::string chosen = chooser.GetPath().utf8_string();
    // Brought to the form folder_of_field gives an absolute folder, with a slash at the end:
    // "/srv/cache" becomes "/srv/cache/".
    if (chosen.empty() || chosen.back() != '/') chosen += '/';
    {
      ktv_singleton_ref<ktv_configuration> config;
      // Stored at once, because OnCacheMode below fills the field from the configuration and not
      // from chosen.
      config->set_string(kFilecacheSection, filecache_abspath_key(), chosen);
    }
    // OnCacheMode does not read the event, so an empty one will do to refresh the field and the
    // controls.
    wxCommandEvent fresh;
    OnCacheMode(fresh);
    // The tree shows the folder chosen.
    tree_folder_ = chosen;
    build_cache_tree();
  }
  event.Skip();
}

namespace {

// The folder text of the field for the mode: the relative folder name without trailing
// separators, or the absolute folder with one; empty and the reason when the text cannot be one.
std::string folder_of_field(int selected, std::string text, std::string& reason) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.erase(0, 1);
  // Blanks at both ends are gone by now. " cache/ " becomes "cache", while "/" becomes empty and
  // is refused.
  if (selected == 1) {
    while (!text.empty() && text.back() == '/') text.pop_back();
    // Emptiness is tested after the slashes are taken off. The name is joined to the folder of a
    // media file, so it must not lead out of it.
    if (text.empty() || !path_stays_inside(text) || text.find('\0') != std::string::npos) {
      reason = "The relative cache folder \"" + text +
               "\" must be a folder name below the media file's folder (no \"..\", not absolute).";
      return {};
    }
    return text;
  }
  if (selected == 2) {
    if (text.empty() || text.front() != '/') {
      reason = "The absolute cache folder \"" + text + "\" must be an absolute path.";
      return {};
    }
    // Added only when missing: "/srv/cache" and "/srv/cache/" give the same stored text.
    if (text.back() != '/') text += '/';
    return text;
  }
  // Other modes have no folder. The result is empty but reason is untouched, so callers must sort
  // these modes out first, as both do.
  return {};
}

}  // namespace

bool ktv_dialogfilecache::folder_field_acceptable(std::string& reason) const {
  const int selected = mode->GetSelection();
  // Mode 0 and no selection need no folder, so the field's content does not matter there.
  if (selected != 1 && selected != 2) return true;
  // An accepted folder is never empty, so an empty result stands for refusal, and reason then
  // holds the text to show.
  return !folder_of_field(selected, folder->GetValue().utf8_string(), reason).empty();
}

bool ktv_dialogfilecache::store_folder_field(std::string& reason) {
  const int selected = mode->GetSelection();
  if (selected != 1 && selected != 2) return true;
  // Checked again here, so a call that did not come through the OK button cannot store an unusable
  // folder either.
  const std::string value = folder_of_field(selected, folder->GetValue().utf8_string(), reason);
  if (value.empty()) return false;
  ktv_singleton_ref<ktv_configuration> config;
  const std::string key = selected == 1 ? std::string(kFilecacheRelativeKey) : filecache_abspath_key();
  const std::string def = selected == 1 ? std::string(kFilecacheRelativeDefault) : filecache_default_folder();
  // Reads with the same default that applies when the key is missing, so leaving the default in
  // the field does not write it into the configuration.
  if (config->get_string(kFilecacheSection, key, def) != value) config->set_string(kFilecacheSection, key, value);
  return true;
}

void ktv_dialogfilecache::build_cache_tree() {
  // Set on first use and then kept, so the tree and deletions from it refer to the same folder
  // until OnChooseFolder picks another.
  if (tree_folder_.empty()) tree_folder_ = absolute_folder();
  tree->DeleteAllItems();
  const std::vector<t_cache_listing_folder> listing = list_cache_folder(tree_folder_);
  // The root's text is the cache folder itself, and every other item carries its full path.
  // delete_selected_cache_entries takes these texts as paths, so they must not be shortened for
  // display.
  const wxTreeItemId root = tree->AddRoot(wxString::FromUTF8(tree_folder_));
  for (size_t i = 0; i < listing.size(); ++i) {
    // The loose files of the cache folder hang on the root.
    const wxTreeItemId parent = i == 0 ? root : tree->AppendItem(root, wxString::FromUTF8(listing[i].folder));
    for (const std::string& file : listing[i].files) tree->AppendItem(parent, wxString::FromUTF8(file));
  }
  tree->Expand(root);
}

bool ktv_dialogfilecache::delete_selected_cache_entries() {
  wxArrayTreeItemIds selected;
  tree->GetSelections(selected);
  // The texts are copied before anything is deleted, since rebuilding the tree makes the item ids
  // invalid.
  std::vector<std::string> paths;
  bool root_chosen = false;
  for (const wxTreeItemId& item : selected) {
    if (!item.IsOk()) continue;
    if (item == tree->GetRootItem()) root_chosen = true;
    paths.push_back(tree->GetItemText(item).utf8_string());
  }
  // Nothing selected counts as done; false is returned only when the user declines the question
  // below.
  if (paths.empty()) return true;
  // Only the root asks first, because it covers the whole cache; single folders and files are
  // deleted without a question.
  if (root_chosen) {
    ktv_messagebox question(this,
                            wxString::Format(wxGetTranslation("Delete every cache file (*.kqc) below %s?"),
                                             wxString::FromUTF8(tree_folder_)),
                            wxGetTranslation("Delete cache files"), wxYES_NO | wxNO_DEFAULT);
    if (question.ShowModal() != wxID_YES) return false;
  }
  std::vector<std::string> refused;
  for (const std::string& path : paths) {
    // One refused path does not stop the rest; the refusals are gathered and reported together at
    // the end.
    t_cache_deletion done = delete_cache_path(tree_folder_, path);
    refused.insert(refused.end(), done.refused.begin(), done.refused.end());
  }
  // The tree shows what is left on disk: a refused file keeps its item.
  build_cache_tree();
  if (!refused.empty()) {
    std::string text = "Some cache files could not be deleted:";
    for (size_t i = 0; i < refused.size(); ++i) {
      KTV_ERROR("Cannot delete the cache file " + refused[i]);
      // Every refusal is logged, but the message box names only the first 10: with 12 refused, it
      // ends with "2 more in the log".
      if (i < 10) text += "\n" + refused[i];
    }
    if (refused.size() > 10) text += "\n... (" + std::to_string(refused.size() - 10) + " more in the log)";
    ktv_messagebox box(this, wxString::FromUTF8(text), wxGetTranslation("Cannot delete"), wxOK);
    box.ShowModal();
  }
  return true;
}

void ktv_dialogfilecache::OnDeleteCacheEntries(wxCommandEvent&) { delete_selected_cache_entries(); }

void ktv_dialogfilecache::fill_file_settings() {
  settings->ClearAll();
  settings->InsertColumn(0, "Filename", wxLIST_FORMAT_LEFT);
  settings->InsertColumn(1, "Codec", wxLIST_FORMAT_LEFT);
  // Receives a copy of the section, so the configuration reference is given up at the end of the
  // block, before the list is filled.
  TiXmlElement copy("");
  {
    // The file on disk holds what the list shows (the settings of files opened since the last save).
    ktv_singleton_ref<ktv_configuration> config;
    // A failed save is logged, and the list is filled all the same.
    if (!config->save()) KTV_ERROR("The configuration file could not be written");
    copy = config->get_section_copy(kFileSettings);
  }
  long row = 0;
  for (const TiXmlElement* e = copy.FirstChildElement(); e; e = e->NextSiblingElement()) {
    // Attribute returns null when the attribute is missing; such an entry still gets its row, with
    // empty text in that column.
    const char* name = e->Attribute("filename");
    const char* codec = e->Attribute("internal_externalcodec");
    const long at = settings->InsertItem(row++, wxString::FromUTF8(name ? name : ""));
    settings->SetItem(at, 1, wxString::FromUTF8(codec ? codec : ""));
  }
  settings->SetColumnWidth(1, wxLIST_AUTOSIZE);
  settings->SetColumnWidth(0, wxLIST_AUTOSIZE);
}

void ktv_dialogfilecache::OnDeleteFileSettings(wxCommandEvent&) {
  // No media of a listed path may open between the in-use test and the removal of its entry.
  std::unique_lock<std::recursive_mutex> lock;
  // Held until the end of the function, also while a message box is open and the list is refilled.
  // Without a media cache there is nothing to lock, and the entries are removed without the in-use
  // test.
  if (g_globalmediacache) lock = std::unique_lock(g_globalmediacache->registry_lock());
  // No row is removed inside the loop, so the row numbers stay valid for the search for the next
  // selected one; the list is rebuilt once afterwards.
  for (long row = settings->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); row != -1;
       row = settings->GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
    const std::string file = settings->GetItemText(row, 0).utf8_string();
    // A false result from release means that the media is in use: its entry stays, the user is
    // told, and the loop goes on with the next row.
    if (!g_globalmediacache || g_globalmediacache->release(file)) {
      ktv_singleton_ref<ktv_configuration> config;
      // The section name is derived from the file name in column 0, so that text has to stay
      // exactly what fill_file_settings put there.
      config->remove_section(kFileSettings + ktv_configuration::config_key_from_text(file));
    } else {
      ktv_messagebox box(nullptr, wxGetTranslation("Cannot delete entry while media is in use (running/preload)"),
                         wxGetTranslation("Cannot delete"), wxOK);
      box.ShowModal();
    }
  }
  fill_file_settings();
}
