// Decoding half of the HAP frame codec: finds a texture section and turns it into compressed
// texture data in the caller's buffer, chunk by chunk.

#include "media/ktv_hap.h"
#include "media/ktv_hap_sections.h"

#include <snappy-c.h>

#include <cstring>
#include <new>
#include <vector>

namespace {

using namespace ktv::hap;

// The decode instructions of a complex texture. The tables point into the section; each holds
// exactly `count` entries.
struct t_decode_instructions {
  // Entry count shared by all the tables, taken from the first one read and matched against the
  // others.
  unsigned int count = 0;
  const uint8_t* compressors = nullptr;
  const uint8_t* sizes = nullptr;
  // Null when the table is absent; the chunks then lie back to back in frame_data.
  const uint8_t* offsets = nullptr;  // optional
  // First byte behind the container. Chunk positions count from here, not from the start of the
  // section.
  const uint8_t* frame_data = nullptr;
  size_t frame_data_size = 0;
};

// Finds the section of texture `index`: the top section, or the index-th section inside a
// multiple-images section.
t_hap_result hap_find_section(const uint8_t* frame, size_t length, unsigned int index, t_section& out) {
  out = {};
  // A section header takes at least 4 bytes, so a shorter frame cannot hold one.
  if (length <= 3) return HAP_RESULT_BAD_FRAME;
  t_section top;
  if (t_hap_result r = read_section(frame, length, top)) return r;
  if (top.type != kSectionMultipleImages) {
    if (index != 0) return HAP_RESULT_BAD_ARGUMENTS;
    out = top;
    return HAP_RESULT_NO_ERROR;
  }
  size_t offset = 0;
  t_section inner;
  // Sections carry no index, so those before the wanted one are read and stepped over. For index
  // 1, a section 0 with a 4-byte header and 100 bytes of body moves offset to 104, where section 1
  // is read.
  for (unsigned int i = 0; i <= index; ++i) {
    if (offset >= top.size) return HAP_RESULT_BAD_ARGUMENTS;  // no such texture
    if (t_hap_result r = read_section(top.body + offset, top.size - offset, inner)) return r;
    offset += inner.header_length + inner.size;
  }
  out = inner;
  return HAP_RESULT_NO_ERROR;
}

// Reads the decode-instructions container at the start of a complex texture's body.
t_hap_result hap_read_decode_instructions(const uint8_t* body, size_t length, t_decode_instructions& out) {
  out = {};
  if (length <= 3) return HAP_RESULT_BAD_FRAME;
  t_section container;
  if (t_hap_result r = read_section(body, length, container)) return r;
  if (container.type != kSectionDecodeInstructions) return HAP_RESULT_BAD_FRAME;
  // The chunk data is whatever follows the container. In a body of 100 bytes whose container has a
  // 4-byte header and 18 bytes of tables, it starts at byte 22 and is 78 bytes long.
  out.frame_data = container.body + container.size;
  out.frame_data_size = length - container.header_length - container.size;

  bool have_count = false;
  size_t offset = 0;
  // The tables may come in any order.
  while (offset < container.size) {
    t_section s;
    if (t_hap_result r = read_section(container.body + offset, container.size - offset, s)) return r;
    // Advanced before the switch because the default case jumps straight to the next round, which
    // would otherwise read the same section again without end.
    offset += s.header_length + s.size;
    size_t count;
    switch (s.type) {
      case kSectionChunkCompressors:
        out.compressors = s.body;
        count = s.size;
        break;
      case kSectionChunkSizes:
        out.sizes = s.body;
        // Entries are 4 bytes wide and a remainder is dropped, so a table of 10 bytes counts as 2
        // entries.
        count = s.size / 4;
        break;
      case kSectionChunkOffsets:
        out.offsets = s.body;
        count = s.size / 4;
        break;
      default:
        continue;  // other sections inside the container are skipped
    }
    // Every table must hold the same number of entries, or the reads below would leave it.
    if (count > 0xFFFFFFFFu || (have_count && count != out.count)) return HAP_RESULT_BAD_FRAME;
    out.count = static_cast<unsigned int>(count);
    have_count = true;
  }
  if (!out.compressors || !out.sizes) return HAP_RESULT_BAD_FRAME;
  return HAP_RESULT_NO_ERROR;
}

t_hap_result snappy_length(const uint8_t* data, size_t size, size_t* out) {
  snappy_status s = snappy_uncompressed_length(reinterpret_cast<const char*>(data), size, out);
  if (s == SNAPPY_OK) return HAP_RESULT_NO_ERROR;
  return s == SNAPPY_INVALID_INPUT ? HAP_RESULT_BAD_FRAME : HAP_RESULT_INTERNAL_ERROR;
}

t_hap_result snappy_decompress(const uint8_t* data, size_t size, uint8_t* output, size_t room) {
  // snappy takes this as the room in output and replaces it with the bytes written. Data that
  // needs more room makes it fail with a status that ends up as HAP_RESULT_INTERNAL_ERROR, so
  // callers measure with snappy_length first.
  size_t written = room;
  snappy_status s =
      snappy_uncompress(reinterpret_cast<const char*>(data), size, reinterpret_cast<char*>(output), &written);
  if (s == SNAPPY_OK) return HAP_RESULT_NO_ERROR;
  return s == SNAPPY_INVALID_INPUT ? HAP_RESULT_BAD_FRAME : HAP_RESULT_INTERNAL_ERROR;
}

// The chunk table of a complex texture: each chunk's compressor, place in the frame and decoded size,
// every chunk checked to lie inside the section; total is the sum of the decoded sizes. No output
// positions are set.
t_hap_result read_chunk_table(const t_section& section, std::vector<t_hap_chunk>& chunks, uint64_t& total) {
  total = 0;
  t_decode_instructions di;
  if (t_hap_result r = hap_read_decode_instructions(section.body, section.size, di)) return r;
  // The count comes from the frame, so failing to get memory for it is turned into a result here
  // and does not leave the codec as an exception.
  try {
    chunks.assign(di.count, t_hap_chunk{});
  } catch (const std::bad_alloc&) {
    return HAP_RESULT_INTERNAL_ERROR;
  }
  uint64_t running_input = 0;
  for (unsigned int i = 0; i < di.count; ++i) {
    t_hap_chunk& c = chunks[i];
    c.result = HAP_RESULT_NO_ERROR;
    c.compressor = di.compressors[i];
    c.compressed_size = read_le32(di.sizes + 4 * static_cast<size_t>(i));
    // Without an offset table each chunk starts where the one before it ended: sizes of 10, 20 and
    // 5 give the positions 0, 10 and 30.
    uint64_t position = di.offsets ? read_le32(di.offsets + 4 * static_cast<size_t>(i)) : running_input;
    // The chunk must lie inside the section's frame data.
    if (position > di.frame_data_size || c.compressed_size > di.frame_data_size - position) {
      // The position is tested first so that the subtraction cannot wrap below zero. With 100
      // bytes of frame data, a chunk at 90 may have 10 bytes but not 11.
      return HAP_RESULT_BAD_FRAME;
    }
    running_input += c.compressed_size;
    c.compressed_data = di.frame_data + position;
    if (c.compressor == kCompressorSnappy) {
      size_t length = 0;
      // Only the length stored at the front of the snappy data is read here; damage further in
      // shows up when hap_decode_chunk runs.
      if (t_hap_result r = snappy_length(c.compressed_data, c.compressed_size, &length)) return r;
      c.uncompressed_size = length;
    } else {
      // An unknown compressor value also lands here and counts with its stored size;
      // hap_decode_chunk is what rejects it.
      c.uncompressed_size = c.compressed_size;
    }
    total += c.uncompressed_size;
  }
  return HAP_RESULT_NO_ERROR;
}

// Builds the chunk table of a complex texture and decodes it.
t_hap_result decode_complex(const t_section& section, hap_decode_callback callback, void* info, uint8_t* output,
                            size_t output_size, size_t* out_used) {
  // The workers write into this array, and it dies with this call. That is why the callback may
  // return only after every chunk is finished.
  std::vector<t_hap_chunk> chunks;
  uint64_t total = 0;
  if (t_hap_result r = read_chunk_table(section, chunks, total)) return r;
  if (chunks.empty()) {
    *out_used = 0;
    return HAP_RESULT_NO_ERROR;
  }
  // Tested before output positions are handed out, so each chunk's range lies inside output.
  if (total > output_size) return HAP_RESULT_BUFFER_TOO_SMALL;
  uint64_t out_position = 0;
  // Output ranges follow table order, wherever the compressed data lies. Decoded sizes of 64, 64
  // and 32 start at 0, 64 and 128; the ranges do not overlap, so the workers need no lock.
  for (t_hap_chunk& c : chunks) {
    c.output = output + out_position;
    out_position += c.uncompressed_size;
  }
  const auto count = static_cast<unsigned int>(chunks.size());
  // A single chunk is decoded on the calling thread, which spares the trip through the callback.
  if (count == 1) {
    hap_decode_chunk(chunks.data(), 0);
  } else {
    callback(hap_decode_chunk, chunks.data(), count, info);
  }
  // The first failed chunk in table order decides the result. By then output may already hold the
  // data of the chunks that succeeded.
  for (const t_hap_chunk& c : chunks) {
    if (c.result != HAP_RESULT_NO_ERROR) return static_cast<t_hap_result>(c.result);
  }
  *out_used = total;
  return HAP_RESULT_NO_ERROR;
}

// The bytes a texture section decodes to, from its headers alone.
t_hap_result texture_bytes(const t_section& section, uint64_t* out_bytes) {
  // The low four bits of the type select the texture format and the bits above them the
  // compressor: 0xAE splits into format 0x0E and compressor 0x0A, which is plain storage.
  if (hap_format_for_identifier(section.type & 0x0F) == 0) return HAP_RESULT_BAD_FRAME;
  switch (section.type >> 4) {
    case kCompressorComplex: {
      std::vector<t_hap_chunk> chunks;
      // The sum is built up directly in out_bytes, so its value counts only together with
      // HAP_RESULT_NO_ERROR.
      return read_chunk_table(section, chunks, *out_bytes);
    }
    case kCompressorSnappy: {
      size_t length = 0;
      if (t_hap_result r = snappy_length(section.body, section.size, &length)) return r;
      *out_bytes = length;
      return HAP_RESULT_NO_ERROR;
    }
    case kCompressorNone:
      *out_bytes = section.size;
      return HAP_RESULT_NO_ERROR;
    default:
      return HAP_RESULT_BAD_FRAME;
  }
}

// Splits the type the same way as texture_bytes. The two must stay in step, because buffers sized
// with one are filled by the other.
t_hap_result hap_decode_texture(const t_section& section, hap_decode_callback callback, void* info, uint8_t* output,
                                size_t output_size, size_t* out_used, unsigned int* out_format) {
  *out_format = hap_format_for_identifier(section.type & 0x0F);
  if (*out_format == 0) return HAP_RESULT_BAD_FRAME;
  switch (section.type >> 4) {
    case kCompressorComplex:
      return decode_complex(section, callback, info, output, output_size, out_used);
    case kCompressorSnappy: {
      size_t length = 0;
      if (t_hap_result r = snappy_length(section.body, section.size, &length)) return r;
      // The room given to snappy below is the decoded length, not output_size, so this test is
      // what keeps the write inside output.
      if (length > output_size) return HAP_RESULT_BUFFER_TOO_SMALL;
      if (t_hap_result r = snappy_decompress(section.body, section.size, output, length)) return r;
      *out_used = length;
      return HAP_RESULT_NO_ERROR;
    }
    case kCompressorNone:
      if (section.size > output_size) return HAP_RESULT_BUFFER_TOO_SMALL;
      if (section.size) std::memcpy(output, section.body, section.size);
      *out_used = section.size;
      return HAP_RESULT_NO_ERROR;
    default:
      return HAP_RESULT_BAD_FRAME;
  }
}

}  // namespace

// Runs on whatever thread the callback picks and touches only the entry at index and its output
// range. The entry must already have its output position, which decode_complex sets.
void hap_decode_chunk(t_hap_chunk* chunks, unsigned int index) {
  t_hap_chunk& c = chunks[index];
  if (c.compressor == kCompressorSnappy) {
    c.result = snappy_decompress(c.compressed_data, c.compressed_size, c.output, c.uncompressed_size);
  } else if (c.compressor == kCompressorNone) {
    if (c.compressed_size) std::memcpy(c.output, c.compressed_data, c.compressed_size);
    c.result = HAP_RESULT_NO_ERROR;
  } else {
    c.result = HAP_RESULT_BAD_FRAME;
  }
}

t_hap_result hap_get_texture_count(const void* frame, size_t length, unsigned int* out_count) {
  if (!frame || !out_count) return HAP_RESULT_BAD_ARGUMENTS;
  const auto* bytes = static_cast<const uint8_t*>(frame);
  t_section top;
  if (length <= 3) return HAP_RESULT_BAD_FRAME;
  if (t_hap_result r = read_section(bytes, length, top)) return r;
  if (top.type != kSectionMultipleImages) {
    *out_count = 1;
    return HAP_RESULT_NO_ERROR;
  }
  unsigned int count = 0;
  size_t offset = 0;
  t_section inner;
  // A section that cannot be read ends the count without an error: one whole section followed by a
  // cut one gives 1, and an empty top section gives 0.
  while (offset < top.size && read_section(top.body + offset, top.size - offset, inner) == HAP_RESULT_NO_ERROR) {
    ++count;
    offset += inner.header_length + inner.size;
  }
  *out_count = count;
  return HAP_RESULT_NO_ERROR;
}

t_hap_result hap_get_texture_format(const void* frame, size_t length, unsigned int index, unsigned int* out_format) {
  if (!frame || !out_format || index > 1) return HAP_RESULT_BAD_ARGUMENTS;
  t_section section;
  if (t_hap_result r = hap_find_section(static_cast<const uint8_t*>(frame), length, index, section)) return r;
  *out_format = hap_format_for_identifier(section.type & 0x0F);
  // An unknown format identifier leaves 0 in out_format.
  return *out_format ? HAP_RESULT_NO_ERROR : HAP_RESULT_BAD_FRAME;
}

t_hap_result hap_get_chunk_count(const void* frame, size_t length, unsigned int index, unsigned int* out_count) {
  if (out_count) *out_count = 0;
  if (!frame || !out_count || index > 1) return HAP_RESULT_BAD_ARGUMENTS;
  t_section section;
  if (t_hap_result r = hap_find_section(static_cast<const uint8_t*>(frame), length, index, section)) return r;
  switch (section.type >> 4) {
    case kCompressorNone:
    case kCompressorSnappy:
      *out_count = 1;
      return HAP_RESULT_NO_ERROR;
    case kCompressorComplex: {
      // Only the tables are read, not the chunk positions, so a frame that gets a count here can
      // still be rejected by hap_decode.
      t_decode_instructions di;
      if (t_hap_result r = hap_read_decode_instructions(section.body, section.size, di)) return r;
      *out_count = di.count;
      return HAP_RESULT_NO_ERROR;
    }
    default:
      return HAP_RESULT_BAD_FRAME;
  }
}

t_hap_result hap_get_texture_bytes(const void* frame, size_t length, unsigned int index, uint64_t* out_bytes) {
  if (out_bytes) *out_bytes = 0;
  if (!frame || !out_bytes || index > 1) return HAP_RESULT_BAD_ARGUMENTS;
  t_section section;
  if (t_hap_result r = hap_find_section(static_cast<const uint8_t*>(frame), length, index, section)) return r;
  return texture_bytes(section, out_bytes);
}

t_hap_result hap_decode(const void* frame, size_t length, unsigned int index, hap_decode_callback callback,
                        void* callback_info, void* output, size_t output_size, size_t* out_bytes_used,
                        unsigned int* out_format) {
  // The callback is required even for textures that turn out to have no chunks to share out.
  if (!frame || !callback || !output || !out_format || index > 1) return HAP_RESULT_BAD_ARGUMENTS;
  t_section section;
  if (t_hap_result r = hap_find_section(static_cast<const uint8_t*>(frame), length, index, section)) return r;
  // Kept local so that the caller's byte count is written only on success. out_format, in
  // contrast, is written as soon as the section is found.
  size_t used = 0;
  t_hap_result r = hap_decode_texture(section, callback, callback_info, static_cast<uint8_t*>(output), output_size,
                                      &used, out_format);
  if (r == HAP_RESULT_NO_ERROR && out_bytes_used) *out_bytes_used = used;
  return r;
}
