#pragma once
// A single still picture read with FreeImage: one frame, loaded on a thread of its own.
//
// openVerifyInit answers at once with a 1 x 1 placeholder; the loader thread waits for one of the
// process-wide load slots (as many as processors), decodes the file and publishes its pixels. Until
// then, and for a file that does not decode, the picture shows g_tex_black.
//
// A picture opened for the program's own use (internal), or whose RGBA size is at most
// "/media/images/" "image_maxbytes_for_static_texture", goes once into a texture of its own from the
// pool (t_pool_owner::kept) and its pixels are freed. A larger one is kept as DXT5 blocks (its sides
// cut down to multiples of 4) and uploaded each frame into a texture lent for that frame
// (t_pool_owner::frame_temporary).
// Pictures with a side below 4 pixels always go into a texture of their own.

#include "media/ktv_cached_media.h"
#include "media/ktv_pooled_texture.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

class ktv_cached_pic : public ktv_cached_media {
 public:
  ktv_cached_pic() = default;
  // Joins the loader and gives the texture back to the pool (GUI thread, like every media destruction).
  ~ktv_cached_pic() override;

  t_media_type get_type() const override { return MEDIA_TYPE_PICTURE; }
  bool openVerifyInit(const std::string& path) override;
  void loadFrameIntoTexture(unsigned int& texture, user_ptr user, uint32_t slot) override;
  bool is_flag_45() override { return true; }

  // Waits until the loader has finished (the picture is loaded or failed).
  void wait_loaded();
  bool is_compressed() const { return compressed_; }
  // Size of the DXT5 blocks of a compressed picture (the sides cut down to multiples of 4).
  int32_t compressed_width() const { return compressed_width_; }
  int32_t compressed_height() const { return compressed_height_; }

 private:
  struct t_pixels {
    std::vector<uint8_t> bytes;  // BGRA rows bottom row first, or DXT5 blocks of them
  };
  void load();

  std::string path_;
  ktv_pooled_texture texture_;              // static texture lent by the pool
  std::atomic<t_pixels*> pixels_{nullptr};  // published by the loader with release order
  bool compressed_ = false;                 // written by the loader before the pixels are published
  int32_t compressed_width_ = 0, compressed_height_ = 0;
  std::thread loader_;
};

// Sides of a picture kept as DXT5 blocks: each cut down to a multiple of 4. Both are 0 when a side is
// below 4 pixels (such a picture is never compressed).
std::pair<int32_t, int32_t> picture_dxt_size(int32_t width, int32_t height);
