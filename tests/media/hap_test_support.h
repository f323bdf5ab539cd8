#pragma once
// Helpers of the HAP codec tests: decoding and encoding one texture, hand-built chunked sections,
// chunk callbacks, and buffers that end at an inaccessible page so that any read or write past
// their end stops the test.

#include "media/ktv_hap.h"

#include <snappy-c.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace ktv::test {

using bytes = std::vector<uint8_t>;

inline size_t texture_size(int w, int h, unsigned int format) {
  const size_t block = format == HAP_TEXTURE_FORMAT_RGB_DXT1 || format == HAP_TEXTURE_FORMAT_A_RGTC1 ? 8 : 16;
  return static_cast<size_t>((w + 3) / 4) * ((h + 3) / 4) * block;
}

inline void serial_chunks(hap_decode_work_function work, t_hap_chunk* chunks, unsigned int count, void*) {
  for (unsigned int i = 0; i < count; ++i) work(chunks, i);
}

// One thread per chunk, in reverse order of starting.
inline void parallel_chunks(hap_decode_work_function work, t_hap_chunk* chunks, unsigned int count, void*) {
  std::vector<std::thread> threads;
  for (unsigned int i = count; i-- > 0;) threads.emplace_back([=] { work(chunks, i); });
  for (std::thread& t : threads) t.join();
}

// Texture `index` of a frame; empty when decoding fails.
inline bytes decode_texture(const bytes& frame, unsigned int index, hap_decode_callback callback = serial_chunks) {
  bytes out(1 << 20);
  size_t used = 0;
  unsigned int format = 0;
  if (hap_decode(frame.data(), frame.size(), index, callback, nullptr, out.data(), out.size(), &used, &format) != 0) {
    return {};
  }
  out.resize(used);
  return out;
}

inline bytes encode_one(const bytes& texture, unsigned int format, unsigned int compressor, unsigned int chunks) {
  const size_t size = texture.size();
  bytes out(hap_max_encoded_length(1, &size, &format, &chunks));
  const void* input = texture.data();
  size_t used = 0;
  if (hap_encode(1, &input, &size, &format, &compressor, &chunks, out.data(), out.size(), &used) != 0) return {};
  out.resize(used);
  return out;
}

// One texture of a two-texture (multiple-images) frame: its data, format, compressor and chunks.
struct hap_texture_input {
  const bytes& data;
  unsigned int format;
  unsigned int compressor;
  unsigned int chunks;
};

// A two-texture frame; empty when the encoder refuses.
inline bytes encode_two(const hap_texture_input& a, const hap_texture_input& b) {
  const void* inputs[2] = {a.data.data(), b.data.data()};
  const size_t sizes[2] = {a.data.size(), b.data.size()};
  const unsigned int formats[2] = {a.format, b.format};
  const unsigned int compressors[2] = {a.compressor, b.compressor};
  const unsigned int chunks[2] = {a.chunks, b.chunks};
  bytes frame(hap_max_encoded_length(2, sizes, formats, chunks));
  size_t used = 0;
  if (hap_encode(2, inputs, sizes, formats, compressors, chunks, frame.data(), frame.size(), &used) != 0) return {};
  frame.resize(used);
  return frame;
}

inline bytes snappy(const bytes& data) {
  bytes out(snappy_max_compressed_length(data.size()));
  size_t length = out.size();
  snappy_compress(reinterpret_cast<const char*>(data.data()), data.size(), reinterpret_cast<char*>(out.data()),
                  &length);
  out.resize(length);
  return out;
}

inline void append_le32(bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A section with a 4-byte header; an empty body needs the 8-byte header (a 24-bit size of 0 means
// that the size follows in 32 bits).
inline void append_section(bytes& b, unsigned int type, const bytes& body) {
  append_le32(b, body.empty() ? 0u : static_cast<uint32_t>(body.size()));
  b[b.size() - 1] = static_cast<uint8_t>(type);
  if (body.empty()) append_le32(b, 0);
  b.insert(b.end(), body.begin(), body.end());
}

// A chunked texture section of the given type: chunk i holds stored[i] with compressor
// compressors[i]. With a storage order, the chunks lie in that order and an offset table finds them;
// without one they lie back to back.
inline bytes complex_section(unsigned int type, const std::vector<bytes>& stored, const bytes& compressors,
                             const std::vector<size_t>& storage_order) {
  bytes sizes, offsets, data;
  for (const bytes& c : stored) append_le32(sizes, static_cast<uint32_t>(c.size()));
  std::vector<uint32_t> offset_of(stored.size());
  if (!storage_order.empty()) {
    for (size_t i : storage_order) {
      offset_of[i] = static_cast<uint32_t>(data.size());
      data.insert(data.end(), stored[i].begin(), stored[i].end());
    }
    for (uint32_t o : offset_of) append_le32(offsets, o);
  } else {
    for (const bytes& c : stored) data.insert(data.end(), c.begin(), c.end());
  }
  bytes instructions;
  append_section(instructions, 0x02, compressors);
  append_section(instructions, 0x03, sizes);
  if (!storage_order.empty()) append_section(instructions, 0x04, offsets);
  bytes body;
  append_section(body, 0x01, instructions);
  body.insert(body.end(), data.begin(), data.end());
  bytes frame;
  append_section(frame, type, body);
  return frame;
}

// Memory whose last byte lies right before an inaccessible page.
class guarded_buffer {
 public:
  explicit guarded_buffer(size_t size) : size_(size) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    mapped_ = (size + page - 1) / page * page + page;
    base_ = static_cast<uint8_t*>(mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    mprotect(base_ + mapped_ - page, page, PROT_NONE);
    data_ = base_ + mapped_ - page - size;
  }
  ~guarded_buffer() { munmap(base_, mapped_); }
  guarded_buffer(const guarded_buffer&) = delete;
  guarded_buffer& operator=(const guarded_buffer&) = delete;
  uint8_t* data() { return data_; }
  size_t size() const { return size_; }

 private:
  size_t size_;
  size_t mapped_ = 0;
  uint8_t* base_ = nullptr;
  uint8_t* data_ = nullptr;
};

}  // namespace ktv::test
