/*
 * Converts, compresses and packs frames by cutting each job into index ranges that write separate
 * bytes, which the shared thread pool runs side by side. The image functions divide a picture by
 * block rows, pixel runs or row pairs. Packing works in two parallel passes, with a serial pass
 * between them that turns the slice lengths into offsets. Unpacking checks the whole header and
 * length table before it writes any output, then restores the slices in parallel. The slice size
 * travels in the record, so the reader's thread count need not match the writer's.
 */
#include "media/ktv_mt_utils.h"

#include "media/ktv_dxt.h"
#include "media/ktv_mt_pool.h"

#include <lz4.h>
#include <squish.h>
#include <stb_dxt.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr uint8_t kMagic[4] = {'K', 'T', 'V', 'P'};
constexpr uint32_t kLayoutVersion = 1;
constexpr size_t kFixedHeader = 20;
// Marks a length entry whose slice is stored unpacked. Slices are at most kMaxSlice bytes, so the
// top bit is free for this.
constexpr uint32_t kStored = 0x80000000u;
constexpr size_t kMinSlice = 64 * 1024;
constexpr size_t kMaxSlice = 1024 * 1024;
constexpr int kBlockRowsPerTask = 4;

// Written byte by byte, so the record is little-endian on any processor and p needs no alignment.
inline void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint32_t get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

ktv_mt_pool& pool() { return ktv_mt_pool::instance(); }

// Runs rows(first, end) over groups of block rows of a width x height image.
template <class Rows>
void for_block_rows(int height, Rows rows) {
  // Both divisions round up. A height of 1080 gives 270 block rows and 68 tasks; the last one
  // starts at 268 and is cut to end at 270.
  const int block_rows = (height + 3) / 4;
  const size_t tasks = static_cast<size_t>((block_rows + kBlockRowsPerTask - 1) / kBlockRowsPerTask);
  pool().parallel_for(tasks, [&](size_t t) {
    const int first = static_cast<int>(t) * kBlockRowsPerTask;
    rows(first, std::min(block_rows, first + kBlockRowsPerTask));
  });
}

template <class Encode>
void compress_blocks(const uint8_t* source, uint8_t* destination, int width, int height, Encode encode) {
  // Needed before the task count is worked out: a height of -40 would give -1 tasks, which becomes
  // a huge size_t.
  if (width <= 0 || height <= 0) return;
  const int bw = (width + 3) / 4;
  for_block_rows(height, [&](int first, int end) {
    // One block per task, so threads never share it.
    uint8_t block[64];
    for (int by = first; by < end; ++by) {
      for (int bx = 0; bx < bw; ++bx) {
        dxt_gather_block(source, width, height, bx, by, block);
        // A block's place follows from its position alone, so tasks write separate ranges in any
        // order. The cast makes the product size_t before it can overflow an int.
        encode(block, destination + (static_cast<size_t>(by) * bw + bx) * 16);
      }
    }
  });
}

size_t slice_size_for(size_t byte_count) {
  // Aims at four slices per thread so that uneven slices balance out. With 8 threads, 2073600
  // bytes give 64800, rounded up to 65536, which makes 32 slices.
  const size_t wanted = byte_count / (static_cast<size_t>(pool().thread_count()) * 4);
  const size_t rounded = (wanted + 4095) / 4096 * 4096;
  return std::clamp(rounded, kMinSlice, kMaxSlice);
}

}  // namespace

namespace {

// Copies n pixels with the bytes 0 and 2 of each traded; from and to may be the same pixels.
void swap_red_blue(const uint8_t* from, uint8_t* to, size_t n) {
  size_t i = 0;
#if defined(__SSE2__)
  // Four pixels at a time: green and alpha stay, the bytes 0 and 2 of each pixel trade places.
  const __m128i green_alpha = _mm_set1_epi32(static_cast<int>(0xFF00FF00u));
  for (; i + 4 <= n; i += 4, from += 16, to += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    // andnot inverts the mask, leaving bytes 0 and 2. The 32-bit shifts by 16 then move each into
    // the other's place and push the second copy out of the pixel.
    const __m128i red_blue = _mm_andnot_si128(green_alpha, v);
    const __m128i swapped = _mm_or_si128(_mm_slli_epi32(red_blue, 16), _mm_srli_epi32(red_blue, 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_or_si128(_mm_and_si128(v, green_alpha), swapped));
  }
#endif
  // Handles the last one to three pixels after the SSE2 loop, or all of them without SSE2. The
  // first byte is saved because from and to may be the same.
  for (; i < n; ++i, from += 4, to += 4) {
    const uint8_t first = from[0];
    to[0] = from[2];
    to[1] = from[1];
    to[2] = first;
    to[3] = from[3];
  }
}

}  // namespace

void mt_flip_it_bgra(uint8_t* buffer, size_t byte_count) {
  // Bytes after the last whole pixel stay as they are.
  const size_t pixels = byte_count / 4;
  constexpr size_t kPixelsPerTask = 256 * 1024;
  pool().parallel_for((pixels + kPixelsPerTask - 1) / kPixelsPerTask, [&](size_t t) {
    uint8_t* p = buffer + t * kPixelsPerTask * 4;
    swap_red_blue(p, p, std::min(kPixelsPerTask, pixels - t * kPixelsPerTask));
  });
}

void mt_copy_bgra_swapped(const uint8_t* source, uint8_t* destination, size_t byte_count) {
  swap_red_blue(source, destination, byte_count / 4);
}

void mt_compress_dxt5_fastdxtc(const uint8_t* source, uint8_t* destination, int width, int height) {
  if (width <= 0 || height <= 0) return;
  for_block_rows(
      height, [&](int first, int end) { dxt5_encode_block_rows_fast(source, width, height, first, end, destination); });
}

void mt_compress_dxt5_stb(const uint8_t* source, uint8_t* destination, int width, int height) {
  compress_blocks(source, destination, width, height,
                  [](const uint8_t* block, uint8_t* out) { stb_compress_dxt_block(out, block, 1, STB_DXT_HIGHQUAL); });
}

void mt_compress_dxt5_squish_fast(const uint8_t* source, uint8_t* destination, int width, int height) {
  // Block by block: libsquish's own image call spreads its work over OpenMP threads, which would
  // compete with this library's pool.
  compress_blocks(source, destination, width, height, [](const uint8_t* block, uint8_t* out) {
    squish::Compress(block, out, squish::kDxt5 | squish::kColourRangeFit);
  });
}

void mt_compress_dxt5_squish_slow(const uint8_t* source, uint8_t* destination, int width, int height) {
  compress_blocks(source, destination, width, height, [](const uint8_t* block, uint8_t* out) {
    squish::Compress(block, out, squish::kDxt5 | squish::kColourIterativeClusterFit);
  });
}

void mt_flip_rgba_image_vertical(uint8_t* pixels, int width, int height) {
  if (width <= 0 || height <= 1) return;
  const size_t row = static_cast<size_t>(width) * 4;
  // With an odd height the middle row belongs to no pair and stays in place. 1080 rows make 540
  // pairs in 9 tasks, and no row is in two pairs.
  const size_t pairs = static_cast<size_t>(height) / 2;
  constexpr size_t kPairsPerTask = 64;
  pool().parallel_for((pairs + kPairsPerTask - 1) / kPairsPerTask, [&](size_t t) {
    std::vector<uint8_t> scratch(row);
    const size_t end = std::min(pairs, (t + 1) * kPairsPerTask);
    for (size_t y = t * kPairsPerTask; y < end; ++y) {
      uint8_t* top = pixels + y * row;
      uint8_t* bottom = pixels + (static_cast<size_t>(height) - 1 - y) * row;
      std::memcpy(scratch.data(), top, row);
      std::memcpy(top, bottom, row);
      std::memcpy(bottom, scratch.data(), row);
    }
  });
}

t_dxt5_compressor mt_dxt5_compressor_for_quality(int quality) {
  if (quality == 0) return mt_compress_dxt5_fastdxtc;
  if (quality == 2) return mt_compress_dxt5_squish_fast;
  return mt_compress_dxt5_stb;
}

void mt_compress_dxt5_by_quality(int quality, const uint8_t* source, uint8_t* destination, int width, int height) {
  // The lookup has a compressor for every value, so the pointer is never null.
  mt_dxt5_compressor_for_quality(quality)(source, destination, width, height);
}

size_t mt_compress_bound(size_t byte_count) {
  // Every slice at its smallest size, each stored as it is.
  return kFixedHeader + 4 * ((byte_count + kMinSlice - 1) / kMinSlice) + byte_count;
}

size_t mt_compress(const uint8_t* source, size_t byte_count, uint8_t* destination, size_t capacity, int /*mode*/) {
  // Keeps the size within its 32-bit header field and leaves room for the rounding up in the slice
  // count.
  if (byte_count > UINT32_MAX - kMaxSlice) return 0;
  const size_t slice = slice_size_for(byte_count);
  const size_t count = (byte_count + slice - 1) / slice;
  const size_t header = kFixedHeader + 4 * count;
  if (header > capacity) return 0;

  // Each slice is packed into its own place in a scratch buffer of this thread (a packed slice is
  // never larger than the slice), then the slices are laid out one after the other.
  // The scratch buffer stays with the calling thread for its next record (the compression thread
  // packs one frame size after another). The tasks reach it through this reference: they run on
  // the pool's threads, whose own thread-local buffers are other objects.
  thread_local std::vector<uint8_t> thread_scratch;
  std::vector<uint8_t>& scratch = thread_scratch;
  if (scratch.size() < byte_count) scratch.resize(byte_count);
  std::vector<uint32_t> lengths(count);
  pool().parallel_for(count, [&](size_t i) {
    const size_t begin = i * slice;
    const auto n = static_cast<unsigned>(std::min(slice, byte_count - begin));
    // Kept packed only when that saves bytes; LZ4 answers 0 when the packed slice would not fit.
    const int packed = n > 1 ? LZ4_compress_default(reinterpret_cast<const char*>(source + begin),
                                                    reinterpret_cast<char*>(scratch.data() + begin),
                                                    static_cast<int>(n), static_cast<int>(n - 1))
                             : 0;
    // One slice of n bytes may use n - 1 at most when packed, so a packed entry is always below
    // the slice's size; mt_decompress relies on that.
    lengths[i] = packed > 0 ? static_cast<uint32_t>(packed) : (n | kStored);
  });

  // Each offset depends on all lengths before it, so this pass is serial; afterwards the copies
  // can run in any order.
  std::vector<size_t> offsets(count);
  size_t total = header;
  for (size_t i = 0; i < count; ++i) {
    offsets[i] = total;
    total += lengths[i] & ~kStored;
  }
  // Checked before the first write, so a record that does not fit leaves the destination
  // untouched.
  if (total > capacity) return 0;

  std::memcpy(destination, kMagic, 4);
  put32(destination + 4, kLayoutVersion);
  put32(destination + 8, static_cast<uint32_t>(byte_count));
  put32(destination + 12, static_cast<uint32_t>(slice));
  put32(destination + 16, static_cast<uint32_t>(count));
  for (size_t i = 0; i < count; ++i) put32(destination + kFixedHeader + 4 * i, lengths[i]);
  pool().parallel_for(count, [&](size_t i) {
    const bool stored = lengths[i] & kStored;
    // Slice i begins at i * slice in both buffers, so one offset serves either origin.
    const uint8_t* from = (stored ? source : scratch.data()) + i * slice;
    std::memcpy(destination + offsets[i], from, lengths[i] & ~kStored);
  });
  return total;
}

size_t mt_decompress(const uint8_t* source, size_t packed_bytes, uint8_t* destination, size_t capacity, int /*mode*/) {
  if (!source || packed_bytes < kFixedHeader || std::memcmp(source, kMagic, 4) != 0) return 0;
  if (get32(source + 4) != kLayoutVersion) return 0;
  const size_t raw = get32(source + 8);
  const size_t slice = get32(source + 12);
  const size_t count = get32(source + 16);
  // The zero test must come before the division. The count has to match the sizes, so it cannot
  // exceed raw, which the capacity already limits.
  if (raw > capacity || slice == 0 || count != (raw + slice - 1) / slice) return 0;
  const size_t header = kFixedHeader + 4 * count;
  if (header > packed_bytes) return 0;

  std::vector<size_t> offsets(count);
  size_t total = header;
  for (size_t i = 0; i < count; ++i) {
    const uint32_t length = get32(source + kFixedHeader + 4 * i);
    const size_t expected = std::min(slice, raw - i * slice);
    const size_t n = length & ~kStored;
    // A stored slice must have exactly its full size and a packed one must be smaller. For 100000
    // bytes in slices of 65536, the second entry is 34464 if stored and at most 34463 if packed.
    if ((length & kStored) ? n != expected : n >= expected) return 0;
    offsets[i] = total;
    total += n;
  }
  // The lengths must account for every byte, so each slice lies inside the source and trailing
  // bytes are refused.
  if (total != packed_bytes) return 0;

  // Atomic because several tasks may set it at once. The other slices are still unpacked, so the
  // destination may be partly filled when 0 is returned.
  std::atomic<bool> damaged{false};
  pool().parallel_for(count, [&](size_t i) {
    const uint32_t length = get32(source + kFixedHeader + 4 * i);
    const size_t expected = std::min(slice, raw - i * slice);
    uint8_t* to = destination + i * slice;
    if (length & kStored) {
      std::memcpy(to, source + offsets[i], expected);
    } else if (LZ4_decompress_safe(reinterpret_cast<const char*>(source + offsets[i]), reinterpret_cast<char*>(to),
                                   static_cast<int>(length),
                                   static_cast<int>(expected)) != static_cast<int>(expected)) {
      damaged = true;  // the safe decoder never reads or writes outside the slice it is given
    }
  });
  return damaged ? 0 : raw;
}

unsigned mt_get_thread_count() { return pool().thread_count(); }

// Zero is taken as one, the caller alone. The pool waits for a call it is running before it
// replaces its threads.
void mt_set_thread_count(unsigned thread_count) { pool().set_thread_count(std::max(1u, thread_count)); }
