#pragma once
// The Datapath fields of a live capture (ktv_livecapture_direct.cpp has their use).

#include <atomic>
#include <cstdint>
#include <mutex>

#include "gl/ktv_gl_object.h"

constexpr int32_t kNoBuffer = 255;
constexpr int kBuffers = 4;

namespace ktv::platform {
struct rgbeasy_bitmap_header;
}

// The DMA path of one card input: four buffers rotate between the card and the GUI thread.
struct t_datapath_block {
  uint64_t input = 0;
  int32_t index = 0;
  int32_t signal_type = 0;
  std::atomic<int32_t> ready{kNoBuffer};
  std::mutex buffer_lock;
  bool set_up = false;
  std::atomic<bool> running{false};
  std::atomic<bool> reinit{false};
  ktv_gl_buffer buffers[kBuffers];
  uint32_t gl_buffers[kBuffers] = {};  // the names of buffers, as the card's driver takes them
  ktv_gl_texture textures[kBuffers];
  int32_t bits_per_pixel = 32;
  uint32_t gl_format = 0x80E1u;
  uint32_t gl_type = 0x1401u;
  int32_t rgb_pixel_format = 3;
  int32_t bytes_per_pixel = 4;
  uint32_t current = 0;
  void** buffer_addresses = nullptr;  // filled by RGBDirectGPUInit
  ktv::platform::rgbeasy_bitmap_header* headers[kBuffers] = {};
  std::mutex dma_lock;
  int width = 0, height = 0;
  float frame_ms = 33.333332f;
};
