#pragma once
// DXT (S3TC) blocks: our own fast DXT5 block coder and decoders of DXT1 and DXT5 blocks.
//
// A block codes 4 x 4 pixels: DXT1 in 8 bytes (two RGB565 end points, 2-bit indices), DXT5 in 16
// (an alpha block of two 8-bit end points with 3-bit indices, then a DXT1-style colour block, always
// read as four colours). Pixels are RGBA, 4 bytes each, rows top to bottom.

#include <cstddef>
#include <cstdint>

// Codes one block of 16 RGBA pixels (64 bytes, row after row) into 16 bytes of DXT5: alpha between
// its extremes, each pixel on the nearest decoded value; colour from the extreme pixels along the
// principal axis of the colours, then least-squares end points for the chosen indices while they fit
// better, every pixel on its nearest colour; blocks of one or nearly one colour also try the end
// points that make their mean best. The colour end points are always ordered so that the block reads
// as four colours under either reading convention. As good as stb_dxt's high-quality mode and faster
// (bench/dxt.cpp measures both).
void dxt5_encode_block_fast(const uint8_t rgba[64], uint8_t block[16]);

// The same for the block rows first_row to end_row - 1 of a width x height RGBA image, into their
// place in the image's blocks (rows of (width + 3) / 4 blocks). Processors with AVX2 run a build of
// the coder for it (the same results: only the instructions differ, not the arithmetic).
void dxt5_encode_block_rows_fast(const uint8_t* rgba, int width, int height, int first_row, int end_row,
                                 uint8_t* blocks);

// Decodes 16 bytes of DXT5 into 16 RGBA pixels.
void dxt5_decode_block(const uint8_t block[16], uint8_t rgba[64]);
// Decodes 8 bytes of DXT1 into 16 RGBA pixels (three colours and transparent black when the first
// end point is not above the second).
void dxt1_decode_block(const uint8_t block[8], uint8_t rgba[64]);

// Whole images: width x height RGBA pixels, blocks in rows of (width + 3) / 4.
void dxt5_decode_image(const uint8_t* blocks, int width, int height, uint8_t* rgba);
void dxt1_decode_image(const uint8_t* blocks, int width, int height, uint8_t* rgba);

// Copies the 4 x 4 block at block column bx, block row by out of a width x height RGBA image into
// 64 bytes; pixels beyond the right or bottom edge repeat the last column or row.
void dxt_gather_block(const uint8_t* rgba, int width, int height, int bx, int by, uint8_t block[64]);

// Bytes of the DXT5 (16 per block) and DXT1 (8 per block) forms of a width x height image.
size_t dxt5_image_bytes(int width, int height);
size_t dxt1_image_bytes(int width, int height);
