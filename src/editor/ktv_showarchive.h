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
// directory, each used entry's local header, claimed and real size (bounded) and CRC. Member names
// are only compared with the fixed names, never used as paths; folder, "..", absolute and duplicate
// members are skipped with a notice. GUI thread (no shared state).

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
  uint32_t max_entries = 4096;                     // members in the central directory
};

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

// Writes the archive. False with error holding the coded message (V004 for a '#' in the path, V005
// when an entry could not be made or the file not written); the old file is then untouched.
bool show_archive_write(const std::string& path, const std::vector<t_show_archive_source>& sources,
                        std::string& error);

struct t_show_archive_contents {
  std::map<std::string, std::string> entries;  // wanted name -> bytes
  std::vector<std::string> notices;            // members that were skipped, and why
};

// Checks the whole archive and takes out the wanted entries. False with error holding the coded
// message "LS104: ..." when the file is no zip archive or is damaged; contents is then empty.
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
