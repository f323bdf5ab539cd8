#pragma once
// A frame-cache chunk file in memory: mapped read-only (mode 1) or read whole into a heap block, with
// the positions of its frames' packed data; and the table of chunk files bound to media.
//
// The cache reader builds a chunk file, fills offsets, sizes and frame indices from the chunk's frame
// records (already checked against the file's size) and hands it to bind_chunk_file, which points
// the media's frames at their data and registers the chunk under (media, first frame). The table
// owns every registered chunk file; releasing it (memory budget, media destruction, cache shut-down)
// empties the frames that still point into it before the bytes go.
//
// Lock order: the table's lock, then the media's lock (frames are made on demand), then each frame's
// lock; a frame that reads packed data takes the chunk's view lock inside its own.

#include "platform/ktv_mappedfile.h"
#include "core/ktv_heapmanager.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class ktv_cached_media;

class ktv_memcachefile {
 public:
  enum t_mode { read_into_memory = 0, mapped = 1 };

  // mode 1 maps the file; any other mode reads size bytes of it into a heap block. When that fails
  // the chunk has no data (has_data is false) and must not be bound.
  ktv_memcachefile(const std::string& path, int32_t size, ktv_cached_media* media, int mode);
  // Empties the frames that still point into this chunk, unmaps and closes.
  ~ktv_memcachefile();
  ktv_memcachefile(const ktv_memcachefile&) = delete;
  ktv_memcachefile& operator=(const ktv_memcachefile&) = delete;

  // The frames' data, one entry per frame record, filled by the reader.
  std::vector<int32_t> offsets;
  std::vector<int32_t> sizes;
  std::vector<uint32_t> frame_indices;  // the first one keys the chunk
  uint32_t frame_format = 0;            // the pixel format of every frame, by the chunk's FourCC

  // Points each listed frame of the media at its data (bind_chunk_file does it on registering).
  void bind_frames();
  // Empties the listed frames that still point into this chunk.
  void unbind_frames();

  bool has_data() const { return data_ != nullptr; }
  bool is_mapped() const { return mapped_; }
  int32_t size() const { return size_; }
  ktv_cached_media* media() const { return media_; }
  const std::string& path() const { return path_; }
  uint32_t first_frame() const { return frame_indices.empty() ? 0 : frame_indices.front(); }
  // Sum of the frames' data bytes.
  int64_t data_bytes() const;

  // Calls use(pointer) with length bytes of the file at offset, under the chunk's view lock, and
  // answers true; false (use not called) when the range lies outside the file or cannot be mapped.
  // The bytes of a chunk held whole never change until the chunk goes, and it goes only after every
  // frame that points into it is emptied under that frame's lock, so they are read without a lock.
  template <class Use>
  bool with_bytes(int32_t offset, int32_t length, Use&& use) {
    if (data_) {
      if (!in_file(offset, length)) return false;
      use(data_ + offset);
      return true;
    }
    std::lock_guard lock(view_mutex_);
    const uint8_t* p = data_at(offset, length);
    if (!p) return false;
    use(p);
    return true;
  }
  bool in_file(int64_t offset, int64_t length) const { return offset >= 0 && length >= 0 && offset + length <= size_; }

 private:
  // The bytes at offset; remaps a view when the whole file is not in memory. Caller holds view_mutex_.
  const uint8_t* data_at(int32_t offset, int32_t length);

  std::string path_;
  ktv_cached_media* media_;  // the owner media, not owned
  int32_t size_ = 0;
  const uint8_t* data_ = nullptr;  // the whole file (mapped view or heap block), or none
  bool mapped_ = false;
  ktv_heapblock block_;    // the bytes read in memory mode
  std::mutex view_mutex_;  // guards file_ and view_ while frames read through remapped views
  ktv_mappedfile file_;
  t_mapped_view view_;
};

// A chunk loaded for a media: its first and last frame and its packed bytes.
struct t_cache_chunk_record {
  ktv_cached_media* media = nullptr;
  uint32_t first_frame = 0;
  uint32_t last_frame = 0;
  int64_t bytes = 0;
};

// Binds the chunk's frames to their data and registers it (the memory total grows by its size). An
// earlier chunk under the same media and first frame is released first. False (chunk destroyed) when
// it has no data or no frames.
bool bind_chunk_file(std::unique_ptr<ktv_memcachefile> chunk);
// Destroys the media's chunk that starts at first_frame, when there is one.
void release_chunk_file(ktv_cached_media* media, uint32_t first_frame);
// Destroys every chunk of the media (before the media itself goes).
void release_chunk_files_of(ktv_cached_media* media);
void release_all_chunk_files();
// The chunks registered for the media, by first frame.
std::vector<t_cache_chunk_record> chunk_records_of(const ktv_cached_media* media);
bool has_chunk_records(const ktv_cached_media* media);
size_t chunk_file_count();
