#pragma once
// The frame packing and DXT5 compression library of the frame caches (KTV and KTV_ENCODER).
//
// - mt_flip_it_bgra reorders 4-byte pixels in place from the frames' BGRA order into the RGBA order
//   the compressors take (a swap of the first and third byte of every pixel).
// - Three DXT5 compressors of a width x height RGBA image into 16-byte blocks, (width + 3) / 4 blocks
//   per row, rows of blocks top to bottom; edge blocks repeat the last column and row. They are the
//   speed and quality levels chosen by "/compression/" "quality": 0 (the default) our own coder, the
//   fastest and at least as good as stb_dxt; 2 libsquish with range fit; any other stb_dxt in its
//   high-quality mode.
// - mt_compress and mt_decompress pack one frame record losslessly: the record is cut into slices
//   packed with LZ4 side by side (a slice that LZ4 cannot shrink is stored as it is). LZ4 is chosen
//   for its unpacking speed: frames are unpacked on the GUI thread as they are drawn.
//
// Everything spreads its work over the library's thread pool (ktv_mt_pool) and may be called from
// any thread; the caller keeps ownership of every buffer and no call keeps a pointer after it returns.
//
// Packed record layout, little-endian: "KTVP", uint32 layout version 1, uint32 unpacked bytes,
// uint32 slice bytes, uint32 slice count, one uint32 per slice (its packed bytes; the top bit set when
// the slice is stored unpacked), then the slices one after the other. Only this layout is readable;
// records packed by other implementations of this library are refused.

#include <cstddef>
#include <cstdint>

void mt_flip_it_bgra(uint8_t* buffer, size_t byte_count);
// The same reorder on the way from source to destination (which must not overlap), on the calling
// thread alone: a copy that would be reordered after does both in one pass over the pixels.
void mt_copy_bgra_swapped(const uint8_t* source, uint8_t* destination, size_t byte_count);
// Reverses the order of the rows of a width x height picture of 4-byte pixels in place.
void mt_flip_rgba_image_vertical(uint8_t* pixels, int width, int height);

void mt_compress_dxt5_fastdxtc(const uint8_t* source, uint8_t* destination, int width, int height);
void mt_compress_dxt5_squish_fast(const uint8_t* source, uint8_t* destination, int width, int height);
void mt_compress_dxt5_stb(const uint8_t* source, uint8_t* destination, int width, int height);
// libsquish with its iterative cluster fit: the slowest and best (KTV_ENCODER's "Ultra Quality").
void mt_compress_dxt5_squish_slow(const uint8_t* source, uint8_t* destination, int width, int height);
// The compressor of a "/compression/" "quality" value.
void mt_compress_dxt5_by_quality(int quality, const uint8_t* source, uint8_t* destination, int width, int height);
using t_dxt5_compressor = void (*)(const uint8_t* source, uint8_t* destination, int width, int height);
t_dxt5_compressor mt_dxt5_compressor_for_quality(int quality);

// Packs byte_count bytes; returns the packed size, or 0 when the packed form would not fit the
// capacity (nothing beyond the capacity is written). mode is always 1.
size_t mt_compress(const uint8_t* source, size_t byte_count, uint8_t* destination, size_t capacity, int mode);
// Restores a record packed by mt_compress; returns the bytes restored, or 0 when the record is not
// in the layout above, is damaged or does not fit the capacity. Never reads beyond packed_bytes of
// the source nor writes beyond the capacity. mode is always 1.
size_t mt_decompress(const uint8_t* source, size_t packed_bytes, uint8_t* destination, size_t capacity, int mode);
// The largest packed size of byte_count bytes.
size_t mt_compress_bound(size_t byte_count);

// Threads the library uses per call, the caller included.
unsigned mt_get_thread_count();
void mt_set_thread_count(unsigned thread_count);
