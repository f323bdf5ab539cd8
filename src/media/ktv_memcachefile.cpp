/*
 * Loads chunk files of packed frames, points media frames into their bytes and keeps the loaded
 * chunks in one table by media and first frame. The constructor gets the bytes; once the reader
 * has filled in the frame positions, bind_chunk_file replaces a chunk of the same key, binds the
 * frames and adds the size to g_media_memory_total. Every removal goes through unregister, which
 * takes the same size off again, and the chunk's destructor then empties its frames. The table
 * functions lock table_mutex themselves.
 */
#include "media/ktv_memcachefile.h"

#include "core/ktv_log.h"
#include "media/ktv_cached_media.h"
#include "media/ktv_cachedmediaframe.h"
#include "media/ktv_media_types.h"

#include <cstdio>
#include <map>

namespace {

using chunk_map = std::map<uint32_t, std::unique_ptr<ktv_memcachefile>>;

// Recursive, so a thread that already holds the lock can call the table functions again.
std::recursive_mutex& table_mutex() {  // guards table()
  static std::recursive_mutex m;
  return m;
}
std::map<const ktv_cached_media*, chunk_map>& table() {
  static std::map<const ktv_cached_media*, chunk_map> t;
  return t;
}

// Takes the chunk out of the table (the total shrinks by its size) and hands it to the caller, whose
// destruction of it empties its frames. Caller holds the table lock.
std::unique_ptr<ktv_memcachefile> unregister(std::map<const ktv_cached_media*, chunk_map>::iterator media_entry,
                                             chunk_map::iterator chunk_entry) {
  // The chunk is moved out first, because erasing its entry would otherwise destroy it before its
  // size is subtracted.
  std::unique_ptr<ktv_memcachefile> chunk = std::move(chunk_entry->second);
  media_entry->second.erase(chunk_entry);
  // A media without chunks has no entry, which has_chunk_records and the loops of the release
  // functions rely on. media_entry is invalid after this.
  if (media_entry->second.empty()) table().erase(media_entry);
  g_media_memory_total -= chunk->size();
  return chunk;
}

}  // namespace

ktv_memcachefile::ktv_memcachefile(const std::string& path, int32_t size, ktv_cached_media* media, int mode)
    : path_(path), media_(media), size_(size > 0 ? size : 0) {
  // A size of zero or less, stored as 0, leaves the chunk without data, and bind_chunk_file
  // refuses it.
  if (size_ == 0) return;
  if (mode == mapped) {
    mapped_ = true;
    if (!file_.mapped_file_open(path, false, ktv_mappedfile::hint_sequential)) return;
    if (file_.file_size() < static_cast<uint32_t>(size_)) return;  // shorter than the reader saw
    if (file_.mapped_file_map_view(view_, 0, static_cast<uint32_t>(size_)) &&
        view_.length >= static_cast<uint32_t>(size_)) {
      data_ = view_.base;
      KTV_DEBUG("succ. mapped " + path);
    }
    return;
  }
  block_ = ktv_heapblock(static_cast<size_t>(size_));
  if (!block_) {
    KTV_INFO("P005: Cannot load cache file - no memory left");
    return;
  }
  // A file that does not open counts as 0 bytes read; size_ is above 0 here, so it takes the same
  // error path as a short read.
  FILE* f = std::fopen(path.c_str(), "rb");
  const size_t got = f ? std::fread(block_.data(), 1, static_cast<size_t>(size_), f) : 0;
  if (f) std::fclose(f);
  if (got != static_cast<size_t>(size_)) {
    // A short read would bind frames to bytes that were never read.
    KTV_INFO("P004: Cannot load cache file - file read error");
    block_.reset();
    return;
  }
  data_ = block_.data();
}

ktv_memcachefile::~ktv_memcachefile() {
  // Frames must let go of the chunk while its bytes still exist, so this comes before the
  // unmapping and the release of the block.
  unbind_frames();
  std::lock_guard lock(view_mutex_);
  file_.unmap_view(view_);
  file_.close();
  data_ = nullptr;
  block_.reset();
}

// offsets and sizes must have an entry for each one in frame_indices. Indices past the media's end
// are skipped.
void ktv_memcachefile::bind_frames() {
  if (!media_) return;
  for (size_t i = 0; i < frame_indices.size(); ++i) {
    if (frame_indices[i] >= media_->frame_count()) continue;
    if (ktv_cachedmediaframe* frame = media_->get_frame(frame_indices[i])) {
      frame->setDataByPointer(this, offsets[i], static_cast<uint32_t>(sizes[i]), frame_format);
    }
  }
}

void ktv_memcachefile::unbind_frames() {
  if (!media_) return;
  for (uint32_t index : frame_indices) {
    // existing_frame is used so that no frame is created just to be emptied. A frame that points
    // to another chunk by now keeps its data.
    if (ktv_cachedmediaframe* frame = media_->existing_frame(index)) frame->clear_if_chunk(this);
  }
}

int64_t ktv_memcachefile::data_bytes() const {
  int64_t total = 0;
  for (int32_t s : sizes) total += s;
  return total;
}

// A view has to start at a multiple of the granularity, so the offset is rounded down and the
// difference added to the length. With 4096, offset 10000 and length 500 map from 8192, want is
// 1808 + 500 = 2308, and the result is base + 1808. The pointer holds only until view_ is mapped
// anew, hence the lock.
const uint8_t* ktv_memcachefile::data_at(int32_t offset, int32_t length) {
  if (!in_file(offset, length)) return nullptr;
  if (data_) return data_ + offset;
  if (!mapped_ || !file_.is_open()) return nullptr;
  const uint32_t granularity = ktv_mappedfile::allocation_granularity();
  const uint32_t aligned = static_cast<uint32_t>(offset) / granularity * granularity;
  const uint32_t want = static_cast<uint32_t>(offset) - aligned + static_cast<uint32_t>(length);
  if (!file_.mapped_file_map_view(view_, aligned, want > 0 ? want - 1 : 0)) return nullptr;
  if (view_.length < want) return nullptr;
  return view_.base + (static_cast<uint32_t>(offset) - aligned);
}

// Takes ownership in any case, so a refused chunk is destroyed on return.
bool bind_chunk_file(std::unique_ptr<ktv_memcachefile> chunk) {
  if (!chunk || !chunk->has_data() || !chunk->media() || chunk->frame_indices.empty()) return false;
  ktv_cached_media* media = chunk->media();
  const uint32_t first = chunk->first_frame();
  std::unique_ptr<ktv_memcachefile> previous;
  std::lock_guard lock(table_mutex());
  auto media_entry = table().find(media);
  if (media_entry != table().end()) {
    auto chunk_entry = media_entry->second.find(first);
    if (chunk_entry != media_entry->second.end()) previous = unregister(media_entry, chunk_entry);
  }
  previous.reset();  // the old chunk empties its frames before the new one fills them
  chunk->bind_frames();
  g_media_memory_total += chunk->size();
  // The media is looked up again because unregister may have erased its entry along with the old
  // chunk. The size is added before the move, which leaves chunk empty.
  table()[media][first] = std::move(chunk);
  return true;
}

void release_chunk_file(ktv_cached_media* media, uint32_t first_frame) {
  std::lock_guard lock(table_mutex());
  auto media_entry = table().find(media);
  if (media_entry == table().end()) return;
  auto chunk_entry = media_entry->second.find(first_frame);
  if (chunk_entry == media_entry->second.end()) return;
  unregister(media_entry, chunk_entry).reset();
}

void release_chunk_files_of(ktv_cached_media* media) {
  std::lock_guard lock(table_mutex());
  // The entry is searched anew in each round, since unregister erases it with the last chunk; that
  // also ends the loop.
  for (auto media_entry = table().find(media); media_entry != table().end(); media_entry = table().find(media)) {
    unregister(media_entry, media_entry->second.begin()).reset();
  }
}

void release_all_chunk_files() {
  std::lock_guard lock(table_mutex());
  while (!table().empty()) {
    auto media_entry = table().begin();
    unregister(media_entry, media_entry->second.begin()).reset();
  }
}

std::vector<t_cache_chunk_record> chunk_records_of(const ktv_cached_media* media) {
  std::vector<t_cache_chunk_record> records;
  std::lock_guard lock(table_mutex());
  auto media_entry = table().find(media);
  if (media_entry == table().end()) return records;
  for (const auto& [first, chunk] : media_entry->second) {
    t_cache_chunk_record r;
    r.media = chunk->media();
    r.first_frame = first;
    // back() is valid because bind_chunk_file registers no chunk without frames.
    r.last_frame = chunk->frame_indices.back();
    // This is the size of the chunk file, the amount the memory total drops by on release, not the
    // sum of the frames' data.
    r.bytes = chunk->size();
    records.push_back(r);
  }
  return records;
}

bool has_chunk_records(const ktv_cached_media* media) {
  std::lock_guard lock(table_mutex());
  return table().count(media) > 0;
}

size_t chunk_file_count() {
  std::lock_guard lock(table_mutex());
  size_t n = 0;
  for (const auto& [media, chunks] : table()) n += chunks.size();
  return n;
}
