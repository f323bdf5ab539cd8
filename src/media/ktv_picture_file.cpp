/*
 * Opens picture files through FreeImage in stages, each of which can refuse the file before the
 * next one costs more. The bounds come from the shared texture limit and the configuration; the
 * header gives the claimed size, which is measured against them, and the full decode comes after
 * that. The decoded bitmap is measured once more and handed to the caller, who owns it.
 */
#include "media/ktv_picture_file.h"

#include <FreeImage.h>

#include <atomic>

#include "core/ktv_configuration.h"
#include "media/ktv_picture_header.h"

namespace {
// Read by loader threads, written once by the media cache on the GUI thread.
std::atomic<int32_t> g_texture_limit{16384};
}  // namespace

// Zero or a negative limit is ignored and the one in force stays.
void picture_set_texture_limit(int32_t max_side) {
  if (max_side > 0) g_texture_limit = max_side;
}

void t_picture_bitmap_deleter::operator()(FIBITMAP* b) const {
  if (b) FreeImage_Unload(b);
}

t_picture_bounds picture_bounds() {
  t_picture_bounds bounds;
  bounds.max_side = g_texture_limit.load();
  ktv_singleton_ref<ktv_configuration> config;
  const int64_t bytes = config->get_int("/media/images/", "image_maxbytes_to_open", 536870912);
  // A setting of zero or less keeps the structure's own default of 512 MiB.
  if (bytes > 0) bounds.max_bytes = static_cast<uint64_t>(bytes);
  return bounds;
}

std::string picture_size_refusal(uint64_t width, uint64_t height, const t_picture_bounds& bounds) {
  const std::string size = std::to_string(width) + " x " + std::to_string(height) + " pixels";
  if (width > static_cast<uint64_t>(bounds.max_side) || height > static_cast<uint64_t>(bounds.max_side)) {
    return size + ", beyond the texture limit of " + std::to_string(bounds.max_side);
  }
  // The sides are checked first, so this 64-bit product cannot overflow. With 512 MiB allowed,
  // 16384 x 8192 needs exactly 536870912 bytes and passes, while one more row is refused.
  if (width * height * 4 > bounds.max_bytes) {
    return size + ", more than " + std::to_string(bounds.max_bytes >> 20) + " MiB in memory";
  }
  return {};
}

bool read_picture_size(int fif, const std::string& path, uint32_t& width, uint32_t& height) {
  width = height = 0;
  const auto format = static_cast<FREE_IMAGE_FORMAT>(fif);
  // Without FreeImage's support for loading a header alone, the load below could decode the
  // pixels, so the size is parsed from the file's bytes instead.
  if (!FreeImage_FIFSupportsNoPixels(format)) return read_header_only_size(format, path, width, height);
  const t_picture_bitmap header(FreeImage_Load(format, path.c_str(), FIF_LOAD_NOPIXELS));
  if (!header) return false;
  width = FreeImage_GetWidth(header.get());
  height = FreeImage_GetHeight(header.get());
  return true;
}

t_picture_bitmap load_bounded_picture(int fif, const std::string& path, std::string& why,
                                      const t_picture_bounds& bounds) {
  why.clear();
  const auto format = static_cast<FREE_IMAGE_FORMAT>(fif);
  if (format == FIF_UNKNOWN || !FreeImage_FIFSupportsReading(format)) {
    // Failures without a specific reason leave this bare text, while refusals add theirs in
    // brackets. The picture sequence code compares with the bare text to decide whether to log, so
    // the two must stay identical.
    why = "cannot open image format ";
    return nullptr;
  }
  if (std::string refusal = picture_header_refusal(format, path); !refusal.empty()) {
    why = "cannot open image format (" + refusal + ")";
    return nullptr;
  }
  uint32_t width = 0, height = 0;
  if (!read_picture_size(format, path, width, height)) {
    why = "cannot open image format ";
    return nullptr;
  }
  if (std::string refusal = picture_size_refusal(width, height, bounds); !refusal.empty()) {
    why = "cannot open image format (" + refusal + ")";
    return nullptr;
  }
  // Needs the width and height just read, and must come before the decode that it guards.
  if (std::string refusal = picture_data_refusal(format, path, width, height); !refusal.empty()) {
    why = "cannot open image format (" + refusal + ")";
    return nullptr;
  }
  t_picture_bitmap picture(FreeImage_Load(format, path.c_str(), 0));
  if (!picture) {
    why = "cannot open image format ";
    return nullptr;
  }
  // A format without a header of its own to read says its size only now.
  if (std::string refusal =
          picture_size_refusal(FreeImage_GetWidth(picture.get()), FreeImage_GetHeight(picture.get()), bounds);
      !refusal.empty()) {
    why = "cannot open image format (" + refusal + ")";
    return nullptr;
  }
  return picture;
}
