#pragma once
// A file mapped into memory, read-only or read-write, through views aligned to the system's
// allocation granularity.
//
// A view is (base, length); mapping a new view replaces the previous one of the same view record.
// Offsets and lengths are 32-bit: files of 2 GiB and more are refused, as the frame-cache chunks that
// use this never come near that size. One object serves one thread at a time.

#include <cstdint>
#include <string>

struct t_mapped_view {
  const uint8_t* base = nullptr;
  uint32_t length = 0;
};

class ktv_mappedfile {
 public:
  // The access values of the mapping (kept from the file-mapping interface this mirrors).
  static constexpr int access_read = 4;
  static constexpr int access_write = 2;
  enum t_access_hint { hint_normal = 0, hint_sequential = 1, hint_random = 2 };

  ktv_mappedfile() = default;
  ~ktv_mappedfile() { close(); }
  ktv_mappedfile(const ktv_mappedfile&) = delete;
  ktv_mappedfile& operator=(const ktv_mappedfile&) = delete;

  // Opens an existing file for mapping; hint 1 sequential, 2 random, other normal. False when the
  // file cannot be opened or is too large.
  bool mapped_file_open(const std::string& path, bool write, int hint);
  // Maps length bytes from offset (a multiple of the granularity) into view, rounded up to whole
  // granules plus one and capped at the end of the file. Asking again for the current view maps
  // nothing. False when nothing could be mapped (the previous view of the record is then unmapped).
  bool mapped_file_map_view(t_mapped_view& view, uint32_t offset, uint32_t length);
  // Unmaps the view and empties the record.
  void unmap_view(t_mapped_view& view);
  void close();

  bool is_open() const { return fd_ >= 0; }
  int access() const { return access_; }
  uint32_t file_size() const { return file_size_; }

  // The system's allocation granularity (the page size here), asked once and kept.
  static uint32_t allocation_granularity();
  // Tests: pretend another granularity (a multiple of the page size); 0 returns to the system's.
  static void set_allocation_granularity_for_tests(uint32_t granularity);

 private:
  int fd_ = -1;
  int access_ = access_read;
  int hint_ = hint_normal;
  uint32_t file_size_ = 0;
  uint32_t view_offset_ = 0;
  uint32_t view_length_ = 0;
};
