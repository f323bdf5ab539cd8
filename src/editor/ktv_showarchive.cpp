#include "editor/ktv_showarchive.h"

#include "core/ktv_configuration.h"
#include "core/ktv_file_io.h"
#include "core/ktv_filesaveable.h"
#include "core/ktv_log.h"

#include <wx/datetime.h>
#include <wx/filename.h>
#include <wx/mstream.h>
#include <wx/zipstrm.h>
#include <zlib.h>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>

static constexpr ktv_logger logger{"show archive"};

namespace {

uint32_t le16(const std::string& b, size_t at) { return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8; }
uint32_t le32(const std::string& b, size_t at) { return le16(b, at) | le16(b, at + 2) << 16; }

constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr size_t kEndSize = 22, kCentralSize = 46, kLocalSize = 30;

struct central_entry {
  std::string name;
  uint32_t flags = 0, method = 0, crc = 0;
  uint64_t packed = 0, size = 0, local_offset = 0;
};

// A member name that is a plain file name: no folder part, not "." or "..", no drive.
bool plain_member_name(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of("/\\:") == std::string::npos;
}

// The name as a log line shows it: control characters as "?", at most 200 bytes.
std::string printable(const std::string& name) {
  std::string shown = name.substr(0, 200);
  for (char& c : shown) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return shown.size() < name.size() ? shown + "..." : shown;
}

// Why a member name cannot be kept, empty when it can: a name that leaves the archive (absolute,
// a drive, a "." or ".." part, an empty part before the end) or that the writer could not write
// back as it is (not UTF-8 text, control characters). Folder parts and a folder entry's trailing
// "/" are kept; the name is never used as a path.
std::string member_name_problem(const std::string& name) {
  if (name.empty()) return "has no name";
  if (name.front() == '/' || name.front() == '\\' || (name.size() >= 2 && name[1] == ':')) {
    return "names an absolute path";
  }
  size_t begin = 0;
  while (begin < name.size()) {
    const size_t end = std::min(name.find_first_of("/\\", begin), name.size());
    const std::string part = name.substr(begin, end - begin);
    if (part == "." || part == "..") return "names a path that leaves the archive";
    if (part.empty()) return "names a path with an empty part";
    begin = end + 1;
  }
  for (size_t i = 0; i < name.size();) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7F) return "has control characters in its name";
    const size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > name.size()) return "has a name that is not UTF-8 text";
    for (size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(name[i + k]) & 0xC0) != 0x80) return "has a name that is not UTF-8 text";
    }
    i += length;
  }
  return {};
}

bool inflate_entry(const std::string& archive, size_t offset, const central_entry& e, std::string& out,
                   std::string& why) {
  out.clear();
  if (e.method == 0) {
    if (e.packed != e.size) {
      why = "member " + e.name + " has inconsistent sizes";
      return false;
    }
    out.assign(archive, offset, e.size);
  } else {
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) {
      why = "no memory to unpack " + e.name;
      return false;
    }
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(archive.data() + offset));
    z.avail_in = static_cast<uInt>(e.packed);
    // The member grows with what really unpacks, never first to the size its directory claims: a
    // few packed bytes claiming a huge size cost their few bytes. Unpacking stops once it passes the
    // claim (a member that unpacks to more than its directory says is damaged).
    std::string chunk(64 * 1024, '\0');
    int rc = Z_OK;
    while (rc == Z_OK && out.size() <= e.size) {
      z.next_out = reinterpret_cast<Bytef*>(chunk.data());
      z.avail_out = static_cast<uInt>(chunk.size());
      rc = inflate(&z, Z_NO_FLUSH);
      out.append(chunk.data(), chunk.size() - z.avail_out);
    }
    inflateEnd(&z);
    if (rc != Z_STREAM_END || out.size() != e.size) {
      why = "member " + e.name + " does not unpack to its size";
      return false;
    }
  }
  const uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(out.data()), out.size()));
  if (crc != e.crc) {
    why = "member " + e.name + " fails its CRC check";
    return false;
  }
  return true;
}

bool remove_tree_files(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return false;
  while (dirent* d = readdir(dir)) {
    const std::string name = d->d_name;
    if (name == "." || name == "..") continue;
    ::unlink((folder + name).c_str());
  }
  closedir(dir);
  return ::rmdir(folder.c_str()) == 0;
}

std::string temp_base() {
  std::string base = wxFileName::GetTempDir().utf8_string();
  return base.empty() ? "/tmp" : base;
}

constexpr const char* kTempPrefix = "ktv_show_";

// Whether a private temporary folder of that name belongs to no running program: its name holds the
// process id of the program that made it ("ktv_show_<pid>_XXXXXX"). Folders of the older form
// without one ("ktv_show_XXXXXX") count as left over once they are an hour old.
bool temp_folder_is_stale(const std::string& name, const struct stat& st) {
  const std::string rest = name.substr(std::strlen(kTempPrefix));
  const size_t underscore = rest.find('_');
  if (underscore == std::string::npos) {
    return rest.size() == 6 && std::time(nullptr) - st.st_mtime > 3600;
  }
  const std::string digits = rest.substr(0, underscore);
  if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) return false;
  const pid_t pid = static_cast<pid_t>(std::stol(digits));
  return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH;
}

}  // namespace

std::string show_archive_entry_name(const std::string& wildcard) {
  const auto star = wildcard.find_last_of('*');
  return "ktv_saved" + (star == std::string::npos ? wildcard : wildcard.substr(star + 1));
}

ktv_private_temp_folder::ktv_private_temp_folder() {
  std::string pattern = temp_base() + "/" + kTempPrefix + std::to_string(::getpid()) + "_XXXXXX";
  if (::mkdtemp(pattern.data())) path_ = pattern + "/";
}

void show_archive_remove_stale_temp_folders() {
  const std::string base = temp_base() + "/";
  DIR* dir = opendir(base.c_str());
  if (!dir) return;
  std::vector<std::string> stale;
  while (dirent* d = readdir(dir)) {
    const std::string name = d->d_name;
    if (name.rfind(kTempPrefix, 0) != 0) continue;
    struct stat st {};
    // Only real folders of this user: never a link, never another user's folder.
    if (::lstat((base + name).c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
    if (temp_folder_is_stale(name, st)) stale.push_back(base + name + "/");
  }
  closedir(dir);
  for (const std::string& folder : stale) remove_tree_files(folder);
}

t_show_archive_limits show_archive_configured_limits() {
  t_show_archive_limits limits;
  ktv_singleton_ref<ktv_configuration> config;
  const int64_t mib = config->get_int("/filesaving/", "showarchive_max_unpacked_mb", 512);
  limits.max_total_bytes = static_cast<uint64_t>(std::clamp<int64_t>(mib, 1, 4096)) << 20;
  return limits;
}

std::vector<t_show_archive_source> show_archive_member_sources(const std::vector<t_show_archive_member>& members) {
  std::vector<t_show_archive_source> sources;
  for (const t_show_archive_member& member : members) {
    sources.push_back({member.name, [bytes = member.bytes](const std::string& temp) {
                         return ktv::write_file_atomically(temp, bytes);
                       }});
  }
  return sources;
}

ktv_private_temp_folder::~ktv_private_temp_folder() {
  if (!path_.empty()) remove_tree_files(path_);
}

std::vector<t_show_archive_source> show_archive_sources(const std::vector<ktv_filesaveable*>& documents) {
  std::vector<t_show_archive_source> sources;
  for (ktv_filesaveable* document : documents) {
    if (!document) continue;
    sources.push_back({show_archive_entry_name(document->wildcard()),
                       [document](const std::string& temp) { return document->save_path(temp); }});
  }
  return sources;
}

bool show_archive_write(const std::string& path, const std::vector<t_show_archive_source>& sources,
                        std::string& error) {
  if (path.find('#') != std::string::npos) {
    error = "V004: Filename / filepath contains '#', cannot store to this location.";
    return false;
  }
  const std::string kept = " The show was not saved; " + path + " is unchanged.";
  ktv_private_temp_folder temp;
  if (!temp.ok()) {
    error = "V005: No private temporary folder could be made." + kept;
    return false;
  }
  wxMemoryOutputStream memory;
  {
    wxZipOutputStream zip(memory, -1);
    const wxDateTime now = wxDateTime::Now();
    for (size_t i = 0; i < sources.size(); ++i) {
      const t_show_archive_source& source = sources[i];
      // A member kept from a subfolder of the archive passes through a flat temporary file.
      const std::string file =
          temp.path() + (plain_member_name(source.name) ? source.name : "member_" + std::to_string(i));
      bool made = false;
      try {
        made = source.make && source.make(file);
      } catch (...) {
        logger.caught("writing " + source.name);
        made = false;
      }
      std::optional<std::string> bytes;
      if (made) bytes = ktv::read_whole_file(file);
      ::unlink(file.c_str());
      if (!bytes) {
        error = "V005: The show document " + source.name + " could not be written." + kept;
        return false;
      }
      auto* entry = new wxZipEntry(wxString::FromUTF8(source.name), now);
      entry->SetMethod(wxZIP_METHOD_DEFLATE);
      if (!zip.PutNextEntry(entry) || !zip.Write(bytes->data(), bytes->size()).IsOk()) {
        error = "V005: The show archive could not be built." + kept;
        return false;
      }
    }
    if (!zip.Close()) {
      error = "V005: The show archive could not be built." + kept;
      return false;
    }
  }
  const wxStreamBuffer* buffer = memory.GetOutputStreamBuffer();
  const std::string_view bytes(static_cast<const char*>(buffer->GetBufferStart()), memory.GetSize());
  std::string why;
  if (!ktv::write_file_atomically(path, bytes, &why)) {
    error = "V005: The show archive could not be written (" + why + ")." + kept;
    return false;
  }
  return true;
}

bool show_archive_read(const std::string& path, const std::set<std::string>& wanted,
                       const t_show_archive_limits& limits, t_show_archive_contents& contents, std::string& error) {
  contents = {};
  const auto refuse = [&](const std::string& why) {
    error = "LS104: The show archive " + path + " cannot be loaded: " + why + "; the open show is kept";
    contents = {};
    return false;
  };
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return refuse("it is not a readable file");
  if (static_cast<uint64_t>(st.st_size) > limits.max_archive_bytes) return refuse("it is too large");
  const std::optional<std::string> read = ktv::read_whole_file(path);
  if (!read) return refuse("it cannot be read");
  const std::string& a = *read;

  // The end record: the last signature within the comment's reach.
  if (a.size() < kEndSize) return refuse("it is not a zip archive");
  size_t end = std::string::npos;
  const size_t lowest = a.size() > kEndSize + 0xFFFF ? a.size() - kEndSize - 0xFFFF : 0;
  for (size_t at = a.size() - kEndSize + 1; at-- > lowest;) {
    if (le32(a, at) == kEndSignature && at + kEndSize + le16(a, at + 20) == a.size()) {
      end = at;
      break;
    }
  }
  if (end == std::string::npos) {
    return refuse(le32(a, 0) == kLocalSignature ? "its directory is missing (the file is truncated)"
                                                : "it is not a zip archive");
  }
  const uint32_t count = le16(a, end + 10);
  const uint64_t directory_size = le32(a, end + 12), directory_at = le32(a, end + 16);
  if (le16(a, end + 4) != 0 || le16(a, end + 6) != 0 || le16(a, end + 8) != count) {
    return refuse("it spans several disks");
  }
  if (count > limits.max_entries) return refuse("it has more than " + std::to_string(limits.max_entries) + " members");
  if (count == 0) return refuse("it holds no members");
  // The directory ends where the end record begins; one that stops short of it, or that holds
  // more records than the end record counts, hides members.
  if (directory_at + directory_size != end) return refuse("its directory does not end at its end record");

  std::vector<central_entry> entries;
  size_t at = directory_at;
  for (uint32_t i = 0; i < count; ++i) {
    if (at + kCentralSize > directory_at + directory_size || le32(a, at) != kCentralSignature) {
      return refuse("its directory is damaged");
    }
    central_entry e;
    e.flags = le16(a, at + 8);
    e.method = le16(a, at + 10);
    e.crc = le32(a, at + 16);
    e.packed = le32(a, at + 20);
    e.size = le32(a, at + 24);
    const size_t name_len = le16(a, at + 28), extra_len = le16(a, at + 30), comment_len = le16(a, at + 32);
    e.local_offset = le32(a, at + 42);
    if (at + kCentralSize + name_len + extra_len + comment_len > directory_at + directory_size) {
      return refuse("its directory is damaged");
    }
    e.name.assign(a, at + kCentralSize, name_len);
    at += kCentralSize + name_len + extra_len + comment_len;
    entries.push_back(std::move(e));
  }
  if (at != directory_at + directory_size) {
    return refuse("its directory holds more than the " + std::to_string(count) + " members its end record counts");
  }

  // Every member to take out is checked first, its claimed size counted into the bound of all of
  // them, and only then unpacked: an archive past the bound is refused before any member is.
  std::set<std::string> seen;
  std::vector<std::pair<const central_entry*, size_t>> used;  // the entry and where its data starts
  uint64_t unpacked = 0;
  for (const central_entry& e : entries) {
    if (const std::string problem = member_name_problem(e.name); !problem.empty()) {
      contents.notices.push_back("LS105: The show archive member \"" + printable(e.name) + "\" " + problem +
                                 "; it is ignored");
      continue;
    }
    if (!seen.insert(e.name).second) {
      contents.notices.push_back("LS105: The show archive holds \"" + e.name +
                                 "\" more than once; only the first is used");
      continue;
    }
    if (e.size > limits.max_entry_bytes) {
      return refuse("member " + e.name + " claims " + std::to_string(e.size) + " bytes, more than " +
                    std::to_string(limits.max_entry_bytes));
    }
    // The sizes are the directory's claims; each is held to its real size when it is unpacked.
    unpacked += e.size;
    if (unpacked > limits.max_total_bytes) {
      return refuse("its members unpack to more than " + std::to_string(limits.max_total_bytes) + " bytes together");
    }
    if (e.flags & 1) return refuse("member " + e.name + " is encrypted");
    if (e.method != 0 && e.method != 8) return refuse("member " + e.name + " uses an unknown packing");
    if (e.local_offset + kLocalSize > directory_at || le32(a, e.local_offset) != kLocalSignature) {
      return refuse("member " + e.name + " has no valid local header");
    }
    const size_t data_at = e.local_offset + kLocalSize + le16(a, e.local_offset + 26) + le16(a, e.local_offset + 28);
    if (data_at + e.packed > directory_at) return refuse("member " + e.name + " lies outside the file");
    used.emplace_back(&e, data_at);
  }
  for (const auto& [e, data_at] : used) {
    std::string bytes, why;
    if (!inflate_entry(a, data_at, *e, bytes, why)) return refuse(why);
    if (wanted.count(e->name)) {
      contents.entries[e->name] = std::move(bytes);
    } else {
      contents.others.push_back({e->name, std::move(bytes)});
    }
  }
  return true;
}
