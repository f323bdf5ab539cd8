#pragma once
// The show archive: one ".ktv" zip file that holds every show document as its own file, plus a copy
// of the configuration file. Entry names are fixed: "ktv_saved" + the document's extension (the text
// after the last "*" of its file filter), in the order of the show documents, then "config.xml".
// Peers and older archives rely on these names and this order.
//
// Writing: every document saves itself into a private temporary folder (made with mkdtemp, removed
// afterwards); the archive is built in memory and written through ktv::write_file_atomically, so a
// document that fails to save, or a full disk, leaves the old archive byte for byte as it was.
//
// Reading: the whole archive is checked before anything is handed out: its end record and central
// directory (at least one member, every member it holds counted), each used entry's local header,
// claimed and real size (bounded) and CRC. Member names are only compared with the fixed names,
// never used as paths; members in subfolders are kept like any other, while names that leave the
// archive ("..", absolute, a drive), names that are not text and duplicates are skipped with a
// notice. The members of one archive together unpack to a bounded size.
// GUI thread (no shared state).

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

class ktv_filesaveable;

struct t_show_archive_limits {
  uint64_t max_archive_bytes = uint64_t(1) << 30;  // the whole file
  uint64_t max_entry_bytes = uint64_t(256) << 20;  // one entry, unpacked
  uint64_t max_total_bytes = uint64_t(512) << 20;  // every member taken out, unpacked, together
  uint32_t max_entries = 4096;                     // members in the central directory
};

// The entry names of the show documents, in the order of the editor's show documents; a document
// that does not exist in this program still has its row, so its member is kept across a save.
inline constexpr const char* kShowArchiveDocumentEntries[] = {
    "ktv_saved.kqs",           "ktv_saved.ktvpreload",    "ktv_saved.ktvplaylist",  "ktv_saved.ktvkeystone2",
    "ktv_saved.audioanalyzer", "ktv_saved.dmxmappings",   "ktv_saved.midimappings", "ktv_saved.keyboardmappings",
    "ktv_saved.wiimappings",   "ktv_saved.timermappings", "ktv_saved.tuiomappings"};

// "ktv_saved" + the text after the last "*" of the wildcard ("*.kqs" gives "ktv_saved.kqs").
std::string show_archive_entry_name(const std::string& wildcard);
constexpr const char* kShowArchiveConfigEntry = "config.xml";

// One entry to write: its name and how its bytes are made. make writes the file at the path it is
// given (a fresh path in the private temporary folder) and answers whether that worked.
struct t_show_archive_source {
  std::string name;
  std::function<bool(const std::string& temp_path)> make;
};

// The entries of the documents that exist (null ones left out), in order, each made by the
// document's save_path into the temporary file.
std::vector<t_show_archive_source> show_archive_sources(const std::vector<ktv_filesaveable*>& documents);

// One member as it was read: its name and its unpacked bytes.
struct t_show_archive_member {
  std::string name;
  std::string bytes;
};

// The sources that write the given members again, byte for byte.
std::vector<t_show_archive_source> show_archive_member_sources(const std::vector<t_show_archive_member>& members);

// The limits of reading a show archive, with the bound of all members unpacked together from the
// setting "/filesaving/" "showarchive_max_unpacked_mb" (MiB, default 512).
t_show_archive_limits show_archive_configured_limits();

// Removes what runs that ended without cleaning up (a crash) left of their private temporary
// folders; the folders of running programs stay. Called once at start.
void show_archive_remove_stale_temp_folders();

// Writes the archive. False with error holding the coded message (V004 for a '#' in the path, V005
// when an entry could not be made or the file not written); the old file is then untouched.
bool show_archive_write(const std::string& path, const std::vector<t_show_archive_source>& sources, std::string& error);

struct t_show_archive_contents {
  std::map<std::string, std::string> entries;  // wanted name -> bytes
  // The other members (those of documents this program does not have, and unknown ones, also in
  // subfolders), in archive order, so that a save can write them again as they were.
  std::vector<t_show_archive_member> others;
  std::vector<std::string> notices;  // members that were skipped, and why
};

// Checks the whole archive and takes out every member whose name can be kept: the wanted ones into
// entries, the others into others. False with error holding the coded message "LS104: ..." when the
// file is no zip archive, holds no members, is damaged or unpacks past the limits; contents is then
// empty.
bool show_archive_read(const std::string& path, const std::set<std::string>& wanted,
                       const t_show_archive_limits& limits, t_show_archive_contents& contents, std::string& error);

// A private folder for temporary files (mode 0700, unique name) that removes itself and its files
// when it goes.
class ktv_private_temp_folder {
 public:
  ktv_private_temp_folder();
  ~ktv_private_temp_folder();
  ktv_private_temp_folder(const ktv_private_temp_folder&) = delete;
  ktv_private_temp_folder& operator=(const ktv_private_temp_folder&) = delete;
  bool ok() const { return !path_.empty(); }
  // The folder with its trailing "/"; empty when it could not be made.
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};
