/*
 * Opens a regular file and maps windows of it on request. The caller holds the view record, while
 * the object remembers the last offset and length to recognise a repeated request. Closing the
 * object releases only the descriptor: a mapping stays valid until unmap_view gets its record.
 */
#include "platform/ktv_mappedfile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>

namespace {

std::atomic<uint32_t> g_test_granularity{0};

uint32_t system_page_size() {
  static const uint32_t size = [] {
    const long page = ::sysconf(_SC_PAGESIZE);
    return page > 0 ? static_cast<uint32_t>(page) : 4096u;
  }();
  return size;
}

}  // namespace

uint32_t ktv_mappedfile::allocation_granularity() {
  const uint32_t test = g_test_granularity.load();
  return test ? test : system_page_size();
}

void ktv_mappedfile::set_allocation_granularity_for_tests(uint32_t granularity) {
  // With pages of 4096 bytes, 65536 is kept, while 5000 becomes 0 and so selects the system's
  // value.
  if (granularity % system_page_size() != 0) granularity = 0;
  g_test_granularity = granularity;
}

bool ktv_mappedfile::mapped_file_open(const std::string& path, bool write, int hint) {
  close();
  const int fd = ::open(path.c_str(), (write ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > INT32_MAX) {
    ::close(fd);
    return false;
  }
  if (hint == hint_sequential) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  if (hint == hint_random) ::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
  fd_ = fd;
  access_ = write ? access_write : access_read;
  hint_ = hint;
  file_size_ = static_cast<uint32_t>(st.st_size);
  view_offset_ = 0;
  view_length_ = 0;
  return true;
}

bool ktv_mappedfile::mapped_file_map_view(t_mapped_view& view, uint32_t offset, uint32_t length) {
  if (fd_ < 0) return false;
  const uint64_t granularity = allocation_granularity();
  // The sum is 64-bit so that a large length cannot wrap. With a granularity of 4096, a length of
  // 5000 gives 8192, and an exact 4096 also gives 8192.
  uint64_t mapped = (static_cast<uint64_t>(length) + granularity) / granularity * granularity;
  // An empty file refuses every offset here, and the subtraction below cannot go under zero. mmap
  // itself demands a page multiple.
  if (offset >= file_size_ || offset % system_page_size() != 0) {
    unmap_view(view);
    return false;
  }
  // In a file of 10000 bytes, a view from 8192 is cut to 1808.
  if (mapped > file_size_ - offset) mapped = file_size_ - offset;
  if (view.base && offset == view_offset_ && mapped == view_length_ && view.length == view_length_) return true;

  const int protection = access_ == access_write ? PROT_READ | PROT_WRITE : PROT_READ;
  void* base = ::mmap(nullptr, static_cast<size_t>(mapped), protection, MAP_SHARED, fd_, static_cast<off_t>(offset));
  // The old view goes whether or not the new mapping succeeded, so after a failure the record is
  // empty, not stale.
  unmap_view(view);
  if (base == MAP_FAILED) return false;
  if (hint_ == hint_sequential) ::posix_madvise(base, static_cast<size_t>(mapped), POSIX_MADV_SEQUENTIAL);
  if (hint_ == hint_random) ::posix_madvise(base, static_cast<size_t>(mapped), POSIX_MADV_RANDOM);
  view.base = static_cast<const uint8_t*>(base);
  view.length = static_cast<uint32_t>(mapped);
  view_offset_ = offset;
  view_length_ = view.length;
  return true;
}

void ktv_mappedfile::unmap_view(t_mapped_view& view) {
  if (view.base) ::munmap(const_cast<uint8_t*>(view.base), view.length);
  view = {};
}

void ktv_mappedfile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  file_size_ = 0;
  view_offset_ = 0;
  view_length_ = 0;
}
