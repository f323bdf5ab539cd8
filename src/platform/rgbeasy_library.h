#pragma once
// Datapath's RGBEasy capture library as the live capture calls it: its export table (bound by name
// through platform/dynamic_library.h), the signatures of the calls made, the callbacks it calls, and
// the blocks that pass: a bitmap header per DMA buffer and the DirectGPU parameter block.
//
// This system has no RGBEasy: loading "rgbeasy.dll" fails, and no card is found.

#include "platform/dynamic_library.h"

#include <cstdint>

namespace ktv::platform {

#pragma pack(push, 1)
// A BITMAPINFOHEADER followed by the red, green, blue and alpha masks.
struct rgbeasy_bitmap_header {
  uint32_t size = 40;
  int32_t width = 0;
  int32_t height = 0;
  uint16_t planes = 1;
  uint16_t bit_count = 32;
  uint32_t compression = 3;  // BI_BITFIELDS
  uint32_t image_size = 0;
  int32_t x_pels_per_meter = 3000;
  int32_t y_pels_per_meter = 3000;
  uint32_t colours_used = 0;
  uint32_t colours_important = 0;
  uint32_t masks[4] = {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0};
};
static_assert(sizeof(rgbeasy_bitmap_header) == 56);

// RGBDirectGPUInit's parameter block.
struct rgbeasy_directgpu_params {
  uint32_t size = 52;
  uint64_t buffer_addresses_field = 0;  // where RGBEasy stores the array of buffer addresses
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t gl_type = 0x1401;    // GL_UNSIGNED_BYTE
  uint32_t gl_format = 0x80E1;  // GL_BGRA
  uint32_t bytes_per_pixel = 4;
  uint64_t gl_buffers = 0;  // address of the four GL buffer names
  uint32_t buffer_count = 4;
  uint32_t one = 1;
  uint32_t buffer_size = 0;  // out
};
static_assert(sizeof(rgbeasy_directgpu_params) == 52);
#pragma pack(pop)

// RGBEasy's functions as this program calls them (0 is success).
using rgb_error = uint32_t;
using rgb_load_fn = rgb_error (*)(uint64_t* dll);
using rgb_open_input_fn = rgb_error (*)(uint32_t index, uint64_t* input);
using rgb_input_fn = rgb_error (*)(uint64_t input);
using rgb_input_value_fn = rgb_error (*)(uint64_t input, uint32_t value);
using rgb_set_callback_fn = rgb_error (*)(uint64_t input, void* callback, void* user);
using rgb_signal_type_fn = rgb_error (*)(uint32_t index, int32_t* type, uint32_t* width, uint32_t* height,
                                         uint32_t* refresh);
using rgb_directgpu_init_fn = rgb_error (*)(uint64_t input, void* parameters);
using rgb_chain_fn = rgb_error (*)(uint64_t input, void* header, void* buffer, uint32_t flag);
// Callbacks, called on RGBEasy's thread with the user data given when they were set.
using rgb_mode_changed_callback = void (*)(uint64_t input, const void* mode_info, void* user);
using rgb_frame_captured_callback = void (*)(uint64_t input, const void* header, void* buffer, void* user);
using rgb_value_changed_callback = void (*)(uint64_t input, int32_t value_type, void* user);
using rgb_no_signal_callback = void (*)(uint64_t input, void* user);

// The export table, in the library's order (266 entries and the empty one that ends it).
library_function* rgbeasy_function_table();
// The bound function of that name, as the type F; null when unbound or not in the table.
void* rgbeasy_function_named(const char* name);
template <class F>
F rgbeasy_function(const char* name) {
  return reinterpret_cast<F>(rgbeasy_function_named(name));
}

}  // namespace ktv::platform
