/*
 * Reads files whole into memory and replaces files through a temporary one beside the target. A
 * writer's constructor creates that file and announces a save, write and write_at fill it, and
 * commit flushes it, renames it and ends the save. A write or commit that fails on an open writer
 * goes through discard, which removes the temporary file and ends the save as well. The one-shot
 * functions for bytes and XML run on the same writer, and a per-thread counter decides whether
 * commit flushes. Two further helpers clear leftovers of interrupted saves out of a folder and
 * move damaged files aside.
 */
#include "core/ktv_file_io.h"

#include "platform/termination_signals.h"

#include <tinyxml.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <ctime>

namespace ktv {
namespace {

// The scratch_writes_scope objects alive on this thread.
thread_local int t_scratch_writes = 0;

// Reads errno, so it must run before any call that may change it; callers build the text before
// discard closes and unlinks.
std::string errno_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// "/shows/a.xml" gives "/shows", "/a.xml" gives "/" and a bare "a.xml" gives ".", so the result
// can be opened as a folder.
std::string folder_of(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace

std::optional<std::string> read_whole_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string bytes;
  struct stat st {};
  // The size only saves reallocations; the loop reads to the end, so a file that reports 0 or
  // grows is still read whole.
  if (fstat(fd, &st) == 0 && st.st_size > 0) bytes.reserve(static_cast<size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    bytes.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return bytes;
}

std::optional<std::string> read_whole_file_bounded(const std::string& path, uint64_t max_bytes, std::string& error) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    error = "cannot read " + path;
    return std::nullopt;
  }
  const uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) {
    error = "cannot read " + path;
    return std::nullopt;
  }
  if (size > max_bytes) {
    error = path + " is larger than " + std::to_string(max_bytes >> 20) + " MB";
    return std::nullopt;
  }
  std::optional<std::string> bytes = read_whole_file(path);
  // The size is checked again, as the file may have grown between the first check and the end of
  // the read.
  if (!bytes || bytes->size() > max_bytes) {
    error = bytes ? path + " grew while it was read" : "cannot read " + path;
    return std::nullopt;
  }
  return bytes;
}

atomic_file_writer::atomic_file_writer(const std::string& path, t_file_access access)
    : path_(path), temp_(path + ".XXXXXX") {
  if (path.empty()) {
    error_ = "no file name";
    temp_.clear();
    return;
  }
  // A forced end of the process (a termination request the start-up did not answer in time) waits
  // until the temporary file is renamed into place or removed.
  ktv::platform::begin_file_save();
  saving_ = true;
  // mkstemp writes the real suffix over the six X in temp_. Being in the target's folder keeps
  // both on one file system, which rename needs.
  fd_ = ::mkstemp(temp_.data());
  if (fd_ < 0) {
    error_ = errno_text("cannot create a temporary file beside it");
    temp_.clear();
    end_save();
    return;
  }
  // Keep the permissions of the file being replaced; a new file gets the usual 0666 less umask. A
  // private file keeps the 0600 that mkstemp gave it.
  struct stat old {};
  if (access == t_file_access::owner_only) {
    ::fchmod(fd_, 0600);
  } else if (::stat(path.c_str(), &old) == 0) {
    ::fchmod(fd_, old.st_mode & 07777);
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd_, 0666 & ~mask);
  }
}

atomic_file_writer::~atomic_file_writer() { discard(); }

bool atomic_file_writer::write(std::string_view bytes) {
  if (fd_ < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      error_ = errno_text("cannot write");
      discard();
      return false;
    }
    done += static_cast<size_t>(n);
  }
  position_ += bytes.size();
  return true;
}

bool atomic_file_writer::write_at(uint64_t offset, std::string_view bytes) {
  if (fd_ < 0) return false;
  // With 100 bytes written, 4 bytes at offset 96 fit and at 97 are refused, which also ends the
  // whole save.
  if (offset + bytes.size() > position_) {
    error_ = "cannot write beyond the end";
    discard();
    return false;
  }
  size_t done = 0;
  while (done < bytes.size()) {
    // pwrite leaves the file offset alone, so the next write still appends at the end.
    const ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      error_ = errno_text("cannot write");
      discard();
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

bool atomic_file_writer::commit(std::string* error_text) {
  auto fail = [&](const std::string& why) {
    // The first reason wins: after a failed write, commit reports that one and not that the file
    // is closed.
    if (error_.empty()) error_ = why;
    discard();
    if (error_text) *error_text = error_;
    return false;
  };
  if (fd_ < 0) return fail("the file is not open");
  const int fd = fd_;
  // Given up first, so discard cannot close the number again and later writes are refused.
  fd_ = -1;
  const bool flush = t_scratch_writes == 0;
  if ((flush && ::fsync(fd) != 0) || ::close(fd) != 0) return fail(errno_text("cannot flush to disk"));
  if (::rename(temp_.c_str(), path_.c_str()) != 0) return fail(errno_text("cannot replace the file"));
  temp_.clear();
  end_save();
  if (!flush) return true;
  // Make the rename itself durable.
  const int dir = ::open(folder_of(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  // A folder that cannot be opened or flushed does not fail the commit, as the new file is already
  // in place.
  return true;
}

// Each step clears what it has dealt with, so the destructor may run this again after a commit or
// an earlier discard without effect.
void atomic_file_writer::discard() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
    temp_.clear();
  }
  end_save();
}

void atomic_file_writer::end_save() {
  if (saving_) ktv::platform::end_file_save();
  saving_ = false;
}

bool write_file_atomically(const std::string& path, std::string_view bytes, std::string* error_text,
                           t_file_access access) {
  atomic_file_writer writer(path, access);
  if (!writer.write(bytes)) {
    if (error_text) *error_text = writer.error();
    return false;
  }
  return writer.commit(error_text);
}

scratch_writes_scope::scratch_writes_scope() { ++t_scratch_writes; }
scratch_writes_scope::~scratch_writes_scope() { --t_scratch_writes; }

int remove_unfinished_saves(const std::string& folder) {
  auto is_suffix_char = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  };
  auto ends_with = [](const std::string& s, const char* tail) {
    const size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
  };
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return 0;
  int removed = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    constexpr size_t kSuffix = 7;  // "." and six characters, as mkstemp makes them
    // At least one character must precede the extension: "a.xml.Ab3dE9" has 12 characters and
    // splits into "a.xml" and "Ab3dE9", while ".xml.Ab3dE9" has 11 and is skipped.
    if (name.size() <= kSuffix + 4 || name[name.size() - kSuffix] != '.') continue;
    const std::string suffix = name.substr(name.size() - kSuffix + 1);
    const std::string base = name.substr(0, name.size() - kSuffix);
    if (!std::all_of(suffix.begin(), suffix.end(), is_suffix_char)) continue;
    if (!ends_with(base, ".xml") && !ends_with(base, ".ini")) continue;
    const std::string path = folder + "/" + name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (::unlink(path.c_str()) == 0) ++removed;
  }
  ::closedir(dir);
  return removed;
}

std::string keep_damaged_file(const std::string& path) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  std::string target = path + ".damaged-" + stamp;
  struct stat st {};
  // rename would replace an existing file, so a free name is sought: the second one within a
  // second ends in "-2".
  for (int i = 2; ::stat(target.c_str(), &st) == 0; ++i) {
    target = path + ".damaged-" + stamp + "-" + std::to_string(i);
  }
  if (::rename(path.c_str(), target.c_str()) != 0) return {};
  return target;
}

bool write_xml_file(const std::string& path, const TiXmlDocument& document, std::string* error_text,
                    t_file_access access) {
  TiXmlPrinter printer;
  printer.SetIndent("  ");
  document.Accept(&printer);
  return write_file_atomically(path, printer.Str(), error_text, access);
}

}  // namespace ktv
