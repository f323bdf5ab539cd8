#pragma once
// Whole-file reads and crash-safe writes.
//
// Every file the program writes (configuration, shows, playlists, sets, mappings) goes through
// write_file_atomically: the bytes go to a private temporary file in the same folder, are flushed to
// the disk and then renamed over the old file, so a crash or a full disk never leaves a half-written
// file behind; the old file stays until the new one is complete.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class TiXmlDocument;

namespace ktv {

// The whole file, or nothing when it cannot be opened or read.
std::optional<std::string> read_whole_file(const std::string& path);
// The same for a regular file of at most max_bytes; otherwise nothing, with the reason in error.
std::optional<std::string> read_whole_file_bounded(const std::string& path, uint64_t max_bytes, std::string& error);

// Who may read a file written: the old file's permissions (a new file: 0666 less the umask), or the
// owner alone (0600) for files that hold secrets.
enum class t_file_access { keep, owner_only };

// True when the new contents are in place. On failure the old file is untouched and error_text
// (when given) says why.
bool write_file_atomically(const std::string& path, std::string_view bytes, std::string* error_text = nullptr,
                           t_file_access access = t_file_access::keep);

// The XML document, indented by two blanks, written through write_file_atomically.
bool write_xml_file(const std::string& path, const TiXmlDocument& document, std::string* error_text = nullptr,
                    t_file_access access = t_file_access::keep);

// The same for files written piece by piece (frame-cache chunks): the pieces go to a private temporary
// file beside the target, and commit flushes it and renames it over the target. A writer that is
// destroyed, or fails, without commit removes its temporary file and leaves the target untouched.
class atomic_file_writer {
 public:
  explicit atomic_file_writer(const std::string& path, t_file_access access = t_file_access::keep);
  ~atomic_file_writer();
  atomic_file_writer(const atomic_file_writer&) = delete;
  atomic_file_writer& operator=(const atomic_file_writer&) = delete;

  bool is_open() const { return fd_ >= 0; }
  // Appends the bytes; false (and the temporary file removed) when they cannot be written.
  bool write(std::string_view bytes);
  // Overwrites bytes already written at offset (a header's count once the rest is known); the end
  // stays where it is. False (and the temporary file removed) when they lie beyond it or fail.
  bool write_at(uint64_t offset, std::string_view bytes);
  // Bytes written so far.
  uint64_t position() const { return position_; }
  // True when the new contents are in place; error_text (when given) says why not.
  bool commit(std::string* error_text = nullptr);
  void discard();
  const std::string& error() const { return error_; }

 private:
  std::string path_;
  std::string temp_;  // the temporary file while it exists
  std::string error_;
  int fd_ = -1;
  uint64_t position_ = 0;
  bool saving_ = false;  // counted among the saves under way
  void end_save();
};

// While one lives on this thread, the writes above leave out the flushes to the disk: for files
// that are read back at once and removed (a document written only to be compared), whose bytes need
// not survive a crash. Replacing the old file by the new one stays as it is.
class scratch_writes_scope {
 public:
  scratch_writes_scope();
  ~scratch_writes_scope();
  scratch_writes_scope(const scratch_writes_scope&) = delete;
  scratch_writes_scope& operator=(const scratch_writes_scope&) = delete;
};

// Removes the temporary files that saves of a process killed meanwhile left in the folder: regular
// files named like a document of the folder ("<name>.xml", "<name>.ini") followed by the writer's
// six-character suffix ("imgui_en_US_V7.ini.Ab3dE9"). Call it only while no other process of the
// program can be saving there. The number of files removed.
int remove_unfinished_saves(const std::string& folder);

// Moves a damaged file aside as "<path>.damaged-<date>-<time>" (with a counter when that exists) and
// returns the new name; empty when it could not be moved.
std::string keep_damaged_file(const std::string& path);

}  // namespace ktv
