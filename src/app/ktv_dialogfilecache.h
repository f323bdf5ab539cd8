#pragma once
// The file cache dialog ("Cache and File Settings"): the cache mode and its folder, the frame-cache
// files (".kqc") of the absolute cache folder as a tree from which the operator deletes caches, and
// the per-file media settings (the remembered codec choice of each file), from which the operator
// deletes entries so that the next load of the file asks again.
//
// Deleting removes only the cache files below the cache folder (regular ".kqc" chunk files and the
// video information files "ktvvideoinfo.ktvvideoinfo" beside a video's chunks), folders that became
// empty and nothing else; links are never followed nor removed, and no shell is involved. What cannot be
// removed is reported and keeps its place in the tree. The main window's file cache command sets
// the mode into the dialog and stores it on OK; a folder chosen with "..." is stored at once.
// GUI thread.

#include <wx/dialog.h>
#include <wx/treectrl.h>

#include <string>
#include <vector>

class wxButton;
class wxListCtrl;
class wxNotebook;
class wxRadioBox;
class wxTextCtrl;

// A folder below the cache folder and the cache files directly in it (full paths). The cache
// folder itself comes first, with the files that lie loose in it.
struct t_cache_listing_folder {
  std::string folder;
  std::vector<std::string> files;
};
// Every folder below the folder with its cache files (hidden ones too), folder by folder in name
// order; links are neither followed nor listed; at most 16 levels deep and 100,000 entries.
std::vector<t_cache_listing_folder> list_cache_folder(const std::string& cache_folder);

struct t_cache_deletion {
  std::vector<std::string> removed;  // files and folders that are gone
  std::vector<std::string> refused;  // ".kqc" files or emptied folders that could not be removed, with the reason
};
// Removes the path when it is a cache file inside the cache folder; when it is a folder inside or
// equal to it, every cache file below it and then every folder below it that became empty
// (the cache folder itself stays). Paths outside the cache folder, links and other files stay.
t_cache_deletion delete_cache_path(const std::string& cache_folder, const std::string& path);

class ktv_dialogfilecache : public wxDialog {
 public:
  ktv_dialogfilecache(wxWindow* parent, wxWindowID id, const wxString& title,
                      const wxPoint& position = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                      long style = wxDEFAULT_DIALOG_STYLE);

  // Enables and fills the folder field and the tree to match the selected mode.
  void OnCacheMode(wxCommandEvent& event);
  void OnChooseFolder(wxCommandEvent& event);
  void OnDeleteCacheEntries(wxCommandEvent& event);
  void OnDeleteFileSettings(wxCommandEvent& event);
  // (Re)fills the per-file settings list from the configuration store.
  void fill_file_settings();
  // (Re)builds the tree of the absolute cache folder.
  void build_cache_tree();
  // Deletes the selected tree items' files; false when the operator declined deleting the root.
  bool delete_selected_cache_entries();
  // Stores what the folder field holds for the selected mode (mode 1 the relative folder name,
  // mode 2 the absolute folder); false, with the reason, when the text cannot be a folder of that
  // mode (the stored one is kept).
  bool store_folder_field(std::string& reason);
  // Whether store_folder_field would accept the field (OK is refused otherwise).
  bool folder_field_acceptable(std::string& reason) const;
  // The absolute cache folder as stored (ending with a separator).
  static std::string absolute_folder();

  static constexpr int kModeId = 20018;
  static constexpr int kFolderId = 20019;
  static constexpr int kChooseId = 20020;
  static constexpr int kTreeId = 20021;
  static constexpr int kDeleteCacheId = 6999;
  static constexpr int kDeleteSettingsId = 7000;

  wxNotebook* notebook = nullptr;
  wxRadioBox* mode = nullptr;
  wxTextCtrl* folder = nullptr;
  wxButton* choose = nullptr;
  wxTreeCtrl* tree = nullptr;
  wxButton* delete_cache = nullptr;
  wxListCtrl* settings = nullptr;
  wxButton* delete_settings = nullptr;
  wxButton* ok = nullptr;
  wxButton* cancel = nullptr;

 private:
  std::string tree_folder_;  // the folder the tree lists
  wxDECLARE_EVENT_TABLE();
};
