#include "media/ktv_media_types.h"

int64_t gl_compressed_image_size(int32_t width, int32_t height, int32_t depth, uint32_t gl_format) {
  if (width <= 0 || height <= 0) return 0;
  const int64_t pixels = static_cast<int64_t>((width + 3) / 4 * 4) * ((height + 3) / 4 * 4) * (depth > 0 ? depth : 1);
  switch (gl_format) {
    case 0x83F0:  // DXT1 RGB
    case 0x83F1:  // DXT1 RGBA
    case 0x8DBB:  // RGTC1 red
    case 0x8DBC:  // RGTC1 signed red
      return pixels / 2;
    case 0x83F2:  // DXT3
    case 0x83F3:  // DXT5
    case 0x8E8C:  // BPTC unorm
    case 0x8E8D:  // BPTC sRGB
    case 0x8E8E:  // BPTC signed float
    case 0x8E8F:  // BPTC unsigned float
      return pixels;
    default:
      return 0;
  }
}
