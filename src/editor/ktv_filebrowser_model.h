#pragma once
// The file browser's rules without its window: the path model ("/" separates, the drives view lists
// the mount points and home), listing and sort order, the selection by clicks, the names that paste
// chooses, and the rename templates. Pure functions over the file system; any thread.

#include <functional>
#include <set>
#include <string>
#include <vector>

// The folder of a path: everything before its last "/" ("/" itself for a path directly below the
// root); empty for a path without "/".
std::string filebrowser_folder_part(const std::string& path);
// Name and extension: the extension follows the last dot of the final element unless that dot is
// its first character (".hidden" has none).
struct t_path_name {
  std::string folder;  // with trailing "/", or empty
  std::string name;
  std::string extension;  // without the dot
  bool has_extension = false;
};
t_path_name filebrowser_split_name(const std::string& path);
// The final element with its extension.
std::string filebrowser_full_name(const std::string& path);

// Lower-cased comparison by wide-character units; the order of the listing.
bool filebrowser_sorts_before(const std::string& a, const std::string& b);
// The entries of a folder: subfolders (hidden ones too) and plain files (hidden ones left out), each
// as folder + "/" + name, sorted. False when the folder cannot be opened.
bool filebrowser_list_folder(const std::string& folder, std::vector<std::string>& entries);
// The drives view: "/", the home folder and the mounted media of the process's mount table (below
// /media, /mnt and /run/media), each once.
std::vector<std::string> filebrowser_drive_entries();

// The click rules: Ctrl toggles, a plain click selects only the path, Shift selects the entries
// from the anchor to the path (either direction); the anchor follows every click.
void filebrowser_select(std::set<std::string>& selection, std::string& anchor, const std::vector<std::string>& entries,
                        const std::string& path, bool ctrl, bool shift);

// Where paste puts a source in the target folder: its own name, else name + "(Copy)", then
// name + "(Copy)" + n for n = 1, 2, ... (each with the extension), the first that does not exist.
std::string filebrowser_paste_destination(const std::string& target_folder, const std::string& source,
                                          const std::function<bool(const std::string&)>& exists);

// A rename template: the typed text without a typed extension, split at the number.
struct t_rename_template {
  std::string prefix, suffix;
  enum class t_number { none, plain, padded } number = t_number::none;
  int width = 0;  // the digit count of a padded number
  long long start = 0;
};
t_rename_template filebrowser_parse_rename(const std::string& typed, size_t selected_count);
std::string filebrowser_rename_name(const t_rename_template& t, long long number);
// The moves of a rename, in selection order: each path to folder + name + its own extension.
std::vector<std::pair<std::string, std::string>> filebrowser_rename_moves(const std::set<std::string>& selection,
                                                                          const std::string& folder,
                                                                          const t_rename_template& t);
// Empty when the moves can all be done without replacing anything: no target exists (other than a
// path renamed onto itself) and no two targets are the same; else the coded refusal.
std::string filebrowser_rename_clash(const std::vector<std::pair<std::string, std::string>>& moves,
                                     const std::function<bool(const std::string&)>& exists);
