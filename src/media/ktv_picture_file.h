#pragma once
// Reading a picture file from outside with FreeImage, bounded: the file's header is read first,
// without its pixels, and a picture wider or higher than the GL texture limit, or whose 32-bit
// pixels would take more than "/media/images/" "image_maxbytes_to_open" (default 512 MiB), is
// refused before any pixel is decoded. A small file can claim a huge picture, so the file's size says
// nothing. Any thread.

#include <cstdint>
#include <memory>
#include <string>

struct FIBITMAP;

struct t_picture_bitmap_deleter {
  void operator()(FIBITMAP* b) const;
};
using t_picture_bitmap = std::unique_ptr<FIBITMAP, t_picture_bitmap_deleter>;

struct t_picture_bounds {
  int32_t max_side = 16384;
  uint64_t max_bytes = uint64_t(512) << 20;
};

// The texture limit of the media cache's GL context (16384 before there is one) and the setting.
t_picture_bounds picture_bounds();
// The media cache tells the texture limit of its GL context once it has asked it.
void picture_set_texture_limit(int32_t max_side);

// Why a picture of that size may not be opened; empty when it may.
std::string picture_size_refusal(uint64_t width, uint64_t height, const t_picture_bounds& bounds);

// format is FreeImage's (FREE_IMAGE_FORMAT).
// The picture's width and height from its header, without decoding its pixels. False when the
// header cannot be read (formats whose FreeImage reader needs the pixels: src/media/ktv_picture_header.h).
bool read_picture_size(int format, const std::string& path, uint32_t& width, uint32_t& height);

// The decoded picture (flags 0), once its header passed the bounds; null with why otherwise (why then
// starts with the picture's own error text "cannot open image format ").
t_picture_bitmap load_bounded_picture(int format, const std::string& path, std::string& why,
                                      const t_picture_bounds& bounds = picture_bounds());
