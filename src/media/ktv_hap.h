#pragma once
// The HAP frame codec: one HAP frame (as stored in a video container packet) to GPU-compressed
// texture data (DXT1, DXT5, scaled YCoCg DXT5, RGTC1 alpha, BPTC) and back.
//
// Plain functions without state; all memory is given by the caller, except one temporary chunk
// array per decode. Every outcome is a t_hap_result; nothing throws. Every section header, chunk
// table, chunk offset and chunk size read from a frame is checked against the frame's length
// before it is used, so truncated or malformed frames give HAP_RESULT_BAD_FRAME and nothing is read
// outside the frame.
//
// A frame is a sequence of sections; each has a 4-byte header (24-bit little-endian size, then the
// type) or, when the 24-bit size is 0, an 8-byte header whose bytes 4-7 hold the size as 32 bits.

#include <cstddef>
#include <cstdint>

enum t_hap_result : int {
  HAP_RESULT_NO_ERROR = 0,
  HAP_RESULT_BAD_ARGUMENTS = 1,
  HAP_RESULT_BUFFER_TOO_SMALL = 2,
  HAP_RESULT_BAD_FRAME = 3,      // malformed, truncated or unknown content
  HAP_RESULT_INTERNAL_ERROR = 4  // a snappy failure other than invalid input, or no memory
};

// Texture formats as reported by the codec: OpenGL internal-format values, and 1 for scaled YCoCg
// stored as DXT5.
enum t_hap_texture_format : unsigned int {
  HAP_TEXTURE_FORMAT_YCOCG_DXT5 = 1,
  HAP_TEXTURE_FORMAT_RGB_DXT1 = 0x83F0,
  HAP_TEXTURE_FORMAT_RGBA_DXT5 = 0x83F3,
  HAP_TEXTURE_FORMAT_A_RGTC1 = 0x8DBB,
  HAP_TEXTURE_FORMAT_RGBA_BPTC_UNORM = 0x8E8C
};

// Compressors the encoder is asked for.
enum t_hap_compressor : unsigned int { HAP_COMPRESSOR_NONE = 0, HAP_COMPRESSOR_SNAPPY = 1 };

// One chunk of a complex (chunked) texture. Positions point into the caller's frame and output.
struct t_hap_chunk {
  uint32_t result;      // t_hap_result of this chunk's decode
  uint32_t compressor;  // 0x0A none, 0x0B snappy
  const uint8_t* compressed_data;
  uint64_t compressed_size;
  uint8_t* output;
  uint64_t uncompressed_size;
};

// The work function handed to the callback: decodes chunk `index` of the array.
using hap_decode_work_function = void (*)(t_hap_chunk* chunks, unsigned int index);
// Supplied by the caller of hap_decode: must call work(chunks, i) once for every i in 0 .. count - 1,
// in any order and on any threads, and return only when every call has finished.
using hap_decode_callback = void (*)(hap_decode_work_function work, t_hap_chunk* chunks, unsigned int count,
                                     void* info);

// 1 when the top section is a texture; else the number of complete sections inside the
// multiple-images section.
t_hap_result hap_get_texture_count(const void* frame, size_t length, unsigned int* out_count);
// The format constant of texture `index` (0 or 1).
t_hap_result hap_get_texture_format(const void* frame, size_t length, unsigned int index, unsigned int* out_format);
// The number of chunks of texture `index`: 1 for uncompressed and snappy textures.
t_hap_result hap_get_chunk_count(const void* frame, size_t length, unsigned int index, unsigned int* out_count);

// The bytes texture `index` decodes to, as the frame's own section headers give them (the stored
// size, snappy's length header, or the sum over the chunks), without decoding it.
t_hap_result hap_get_texture_bytes(const void* frame, size_t length, unsigned int index, uint64_t* out_bytes);

// Decodes texture `index` of the frame into output (output_size bytes of room). out_bytes_used may
// be null. The chunks of a chunked texture go through the callback when there is more than one.
t_hap_result hap_decode(const void* frame, size_t length, unsigned int index, hap_decode_callback callback,
                        void* callback_info, void* output, size_t output_size, size_t* out_bytes_used,
                        unsigned int* out_format);

// The work function: decodes one chunk and stores its result in the chunk.
void hap_decode_chunk(t_hap_chunk* chunks, unsigned int index);

// The room hap_encode needs at most: 8 + the per-texture maximum with the snappy compressor; 0 when
// the count is not 1 or 2, an array is missing or a chunk count is 0.
size_t hap_max_encoded_length(unsigned int count, const size_t* input_sizes, const unsigned int* formats,
                              const unsigned int* chunk_counts);

// Encodes one texture, or two (scaled YCoCg and/or RGTC1 alpha) into a multiple-images frame.
// compressors[i] is a t_hap_compressor; chunk_counts[i] the requested chunk count (snappy only).
t_hap_result hap_encode(unsigned int count, const void* const* inputs, const size_t* input_sizes,
                        const unsigned int* formats, const unsigned int* compressors, const unsigned int* chunk_counts,
                        void* output, size_t output_size, size_t* out_bytes_used);

// The steps the above are built from, for the encoder's callers and for tests.
// Chunk count actually used for a texture: the requested count (at most 3355431) lowered until it
// divides the number of blocks.
unsigned int hap_chunk_count_for_size(size_t texture_bytes, unsigned int format, unsigned int requested_count);
size_t hap_texture_max_encoded_length(size_t texture_bytes, unsigned int format, unsigned int compressor,
                                      unsigned int requested_chunks);
