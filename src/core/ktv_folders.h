#pragma once
// Path services shared by many parts: per-user cache subfolders (file information and thumbnails,
// PDF pages, shaders), the thumbnail key of a media file, paths relative to the program folder, a
// check that a relative path stays inside its start, and opening a folder for the operator.

#include <cstdint>
#include <functional>
#include <string>

// <cache folder>/<name>/, created with all missing parents; "" (and notice S001) when it cannot be.
std::string user_local_data_subdir(const std::string& name);
// <data folder>/<name>/ for per-user data that must survive clearing the caches (crash reports, logs).
std::string user_persistent_data_subdir(const std::string& name);
std::string fileinfo_cache_folder();
// Deletes every file below the program's cache folder (hidden ones too) and every folder there that
// is already empty when it is reached; failures are skipped silently. Symbolic links are removed as
// links, never followed, so nothing outside the folder is touched. Settings live elsewhere. Answers
// how many files (and links) were removed.
size_t clear_cache_folder(const std::string& folder);
// The program's cache folder (file information, thumbnails, shader and page caches).
std::string user_cache_root();

// Key of a file's cached information: its modification time in whole seconds (or -1 when unreadable)
// XOR the MurmurHash2 of its UTF-8 path.
uint64_t file_info_hash(const std::string& file_name);
// <file information folder>/<key>.thumbnail; the bare "<key>.thumbnail" when the folder is missing.
std::string thumbnail_path_for_file(const std::string& file_name);

// The working folder seen at the first call, a separator, then relative (unchanged).
std::string app_relative_path(const std::string& relative);

// True when a "/"-separated relative path never climbs above its start. "." and empty parts stay
// where they are; ".." climbs one level; an absolute path is refused.
bool path_stays_inside(const std::string& path);

// How opening a folder came out: opened, or why not (a text to follow "Cannot open ...: ").
using t_folder_opened = std::function<void(bool opened, const std::string& why)>;
// Opens the folder in the desktop's file manager without waiting: the opener (xdg-open) is given the
// path as one argument, never through a shell. done runs later on the GUI thread: opened when the
// opener ended with status 0, or still runs after a few seconds (it then shows the folder itself, and
// nobody waits for it); not opened when it ended otherwise. False when the opener could not be
// started; done is not called then.
bool open_in_explorer(const std::string& path, t_folder_opened done);
// open_in_explorer for a command of the operator; the answer comes in the log window and the status
// strip when the opener has ended: "Opened the folder of <what> in the file manager: <folder>", or
// the error S023 naming what the folder holds ("config.xml", "the minidumps"; an empty what names the
// folder alone), the folder and why. False (S023 at once) when no opener could be started.
bool open_folder_or_report(const std::string& folder, const std::string& what);
