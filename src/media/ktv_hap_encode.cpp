// Encoding half of the HAP frame codec: compressed texture data to one HAP frame, split into chunks
// on block boundaries so that decoders can decompress them in parallel.

#include "media/ktv_hap.h"
#include "media/ktv_hap_sections.h"

#include <snappy-c.h>

#include <algorithm>
#include <cstring>

namespace {

using namespace ktv::hap;

// Header lengths switch to 8 bytes from this size on.
constexpr size_t kLongHeaderLimit = 0x1000000;
// A complex section keeps a 4-byte header while input and decode instructions stay below this.
constexpr size_t kComplexShortLimit = 0xFFFFFC;

// Length of chunk i when `bytes` is split into n chunks; the last one takes what division leaves.
size_t chunk_length(size_t bytes, unsigned int n, unsigned int i) {
  // Ten bytes in three chunks give 3, 3 and 4. hap_chunk_count_for_size picks a count that divides
  // the blocks, so whole-block textures split evenly.
  size_t even = bytes / n;
  return i + 1 == n ? bytes - even * (n - 1) : even;
}

t_hap_result hap_encode_texture(const uint8_t* input, size_t bytes, unsigned int format, unsigned int compressor,
                                unsigned int requested_chunks, uint8_t* output, size_t output_size, size_t* out_used) {
  unsigned int identifier = identifier_for_format(format);
  if (!input || !output || bytes == 0 || identifier == 0 || compressor > HAP_COMPRESSOR_SNAPPY ||
      bytes > 0xFFFFFFFFu - 64) {
    return HAP_RESULT_BAD_ARGUMENTS;
  }
  // Asks for the worst case up front, even if the result would turn out smaller. This also covers
  // the fallback to plain storage, which needs only the input and its header.
  if (output_size < hap_texture_max_encoded_length(bytes, format, compressor, requested_chunks)) {
    return HAP_RESULT_BUFFER_TOO_SMALL;
  }
  // A short header holds a 24-bit size: 16777215 bytes still fit, 16777216 need the 8-byte form.
  const size_t plain_header = bytes < kLongHeaderLimit ? 4 : 8;
  size_t header = plain_header;
  size_t size = bytes;
  unsigned int section_compressor = kCompressorNone;

  if (compressor == HAP_COMPRESSOR_SNAPPY) {
    const unsigned int n = hap_chunk_count_for_size(bytes, format, requested_chunks);
    // One compressor byte and one 4-byte size per chunk, plus the two 4-byte table headers: 2
    // chunks take 18 bytes.
    const size_t instructions = 5 * static_cast<size_t>(n) + 8;
    // The header length must be fixed now, because the chunks are written right behind it. No
    // chunk is stored larger than its input, so the section is at most the input, the instructions
    // and the container's 4-byte header; below 0xFFFFFC that sum stays within 24 bits.
    header = bytes + instructions < kComplexShortLimit ? 4 : 8;
    uint8_t* container = output + header;
    hap_write_section_header(container, 4, instructions, kSectionDecodeInstructions);
    uint8_t* compressors = container + 4;
    hap_write_section_header(compressors, 4, n, kSectionChunkCompressors);
    uint8_t* size_table = compressors + 4 + n;
    hap_write_section_header(size_table, 4, 4 * static_cast<size_t>(n), kSectionChunkSizes);
    // The chunks follow the size table without gaps and no offset table is written, so a decoder
    // adds up the sizes to find them. With 2 chunks the first starts 22 bytes into the container.
    uint8_t* cursor = size_table + 4 + 4 * static_cast<size_t>(n);
    const uint8_t* end = output + output_size;
    const uint8_t* in = input;
    for (unsigned int i = 0; i < n; ++i) {
      const size_t length = chunk_length(bytes, n, i);
      const size_t room = static_cast<size_t>(end - cursor);
      // snappy_compress wants room for its worst case, even when the data would shrink.
      if (room < snappy_max_compressed_length(length)) return HAP_RESULT_BUFFER_TOO_SMALL;
      size_t compressed = room;
      if (snappy_compress(reinterpret_cast<const char*>(in), length, reinterpret_cast<char*>(cursor), &compressed) !=
          SNAPPY_OK) {
        return HAP_RESULT_INTERNAL_ERROR;
      }
      // An equal size counts as no gain too, since a stored chunk decodes by a plain copy. The
      // copy overwrites what snappy has just put at cursor.
      if (compressed >= length) {  // snappy could not shrink it: store the chunk as it is
        if (length) std::memcpy(cursor, in, length);
        compressed = length;
        compressors[4 + i] = kCompressorNone;
      } else {
        compressors[4 + i] = kCompressorSnappy;
      }
      write_le32(size_table + 4 + 4 * static_cast<size_t>(i), static_cast<uint32_t>(compressed));
      cursor += compressed;
      in += length;
    }
    const size_t complex_size = static_cast<size_t>(cursor - container);
    // The whole sections are compared, headers and tables included. With many small chunks the
    // tables can eat up the gain, and a tie goes to plain storage.
    if (header + complex_size < plain_header + bytes) {
      size = complex_size;
      section_compressor = kCompressorComplex;
    } else {
      header = plain_header;
    }
  }
  // Overwrites a rejected chunked attempt from its start, at the plain header's length.
  if (section_compressor == kCompressorNone) std::memcpy(output + header, input, bytes);
  // Written last, because size, header length and compressor are settled only now. Snappy input is
  // stored as a complex section even with a single chunk.
  hap_write_section_header(output, header, size, section_compressor << 4 | identifier);
  *out_used = header + size;
  return HAP_RESULT_NO_ERROR;
}

}  // namespace

unsigned int hap_chunk_count_for_size(size_t texture_bytes, unsigned int format, unsigned int requested_count) {
  const size_t blocks = texture_bytes / block_bytes(format);
  unsigned int count = std::min(requested_count, kMaxChunkCount);
  // A request of 0, or less than one block of data, still gives one chunk, so callers can divide
  // by the result.
  if (count == 0 || blocks == 0) return 1;
  while (count > 1 && blocks % count != 0) --count;
  // Reached at 1 at the latest, which divides everything: 512 blocks with 6 chunks requested step
  // down through 5 to 4.
  return count;
}

size_t hap_texture_max_encoded_length(size_t texture_bytes, unsigned int format, unsigned int compressor,
                                      unsigned int requested_chunks) {
  const unsigned int n = hap_chunk_count_for_size(texture_bytes, format, requested_chunks);
  size_t data;
  if (compressor == HAP_COMPRESSOR_SNAPPY) {
    const size_t even = texture_bytes / n;
    // The bound is taken for each chunk, because snappy's worst case has a fixed part that every
    // chunk adds again.
    data = (n - 1) * snappy_max_compressed_length(even) +
           snappy_max_compressed_length(chunk_length(texture_bytes, n, n - 1));
  } else {
    data = texture_bytes;
  }
  // The instructions take 5 bytes per chunk plus 8; the 12 are a long section header of 8 and the
  // container's header of 4.
  return data + 5 * static_cast<size_t>(n) + 8 + 12;
}

size_t hap_max_encoded_length(unsigned int count, const size_t* input_sizes, const unsigned int* formats,
                              const unsigned int* chunk_counts) {
  if ((count != 1 && count != 2) || !input_sizes || !formats || !chunk_counts) return 0;
  // Room for a long header around two textures; it is counted for a single texture as well.
  size_t total = 8;
  for (unsigned int i = 0; i < count; ++i) {
    if (chunk_counts[i] == 0) return 0;
    total += hap_texture_max_encoded_length(input_sizes[i], formats[i], HAP_COMPRESSOR_SNAPPY, chunk_counts[i]);
  }
  return total;
}

t_hap_result hap_encode(unsigned int count, const void* const* inputs, const size_t* input_sizes,
                        const unsigned int* formats, const unsigned int* compressors, const unsigned int* chunk_counts,
                        void* output, size_t output_size, size_t* out_bytes_used) {
  if ((count != 1 && count != 2) || !inputs || !input_sizes || !formats || !compressors || !chunk_counts || !output ||
      output_size == 0 || !out_bytes_used) {
    return HAP_RESULT_BAD_ARGUMENTS;
  }
  for (unsigned int i = 0; i < count; ++i) {
    if (chunk_counts[i] == 0) return HAP_RESULT_BAD_ARGUMENTS;
  }
  auto* out = static_cast<uint8_t*>(output);
  if (count == 1) {
    return hap_encode_texture(static_cast<const uint8_t*>(inputs[0]), input_sizes[0], formats[0], compressors[0],
                              chunk_counts[0], out, output_size, out_bytes_used);
  }
  auto is_second_texture_kind = [](unsigned int f) {
    return f == HAP_TEXTURE_FORMAT_YCOCG_DXT5 || f == HAP_TEXTURE_FORMAT_A_RGTC1;
  };
  // At least one of the two must be scaled YCoCg or RGTC1 alpha; their order is free.
  if (!is_second_texture_kind(formats[0]) && !is_second_texture_kind(formats[1])) return HAP_RESULT_BAD_ARGUMENTS;

  // The top header's length has to be known before the textures are written behind it. Two
  // textures of 1000 bytes with one chunk each are estimated at 1017 bytes apiece, 2034 together,
  // so 4 bytes suffice.
  size_t estimate = 0;
  for (unsigned int i = 0; i < 2; ++i) estimate += 5 * static_cast<size_t>(chunk_counts[i]) + 8 + input_sizes[i] + 4;
  const size_t top_header = estimate < kLongHeaderLimit ? 4 : 8;
  // Also keeps the subtraction for the remaining room from wrapping.
  if (output_size <= top_header) return HAP_RESULT_BUFFER_TOO_SMALL;
  size_t total = 0;
  for (unsigned int i = 0; i < 2; ++i) {
    size_t used = 0;
    t_hap_result r =
        hap_encode_texture(static_cast<const uint8_t*>(inputs[i]), input_sizes[i], formats[i], compressors[i],
                           chunk_counts[i], out + top_header + total, output_size - top_header - total, &used);
    if (r != HAP_RESULT_NO_ERROR) return r;
    // The second texture starts directly behind the first one's real end, not behind its worst
    // case.
    total += used;
  }
  // The estimate bounds the real size, so a short header always has room; checked all the same.
  if ((top_header == 4 && total >= kLongHeaderLimit) || total > 0xFFFFFFFFu) return HAP_RESULT_INTERNAL_ERROR;
  hap_write_section_header(out, top_header, total, kSectionMultipleImages);
  *out_bytes_used = top_header + total;
  return HAP_RESULT_NO_ERROR;
}
