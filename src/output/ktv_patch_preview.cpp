/*
 * Turns a patch's 256 x 256 preview between raw bytes, base64 JPEG text and a GL texture. For
 * storing, patch_preview_read_texture fetches the texels and patch_preview_encode makes the text;
 * for loading, patch_preview_decode checks, decodes and scales the text and patch_preview_upload
 * puts the bytes into the texture. A buffer of kPatchPreviewBytes passes between the steps with
 * its rows in one order throughout, so no step flips the picture. The two GL functions put back
 * the texture binding and pixel alignment they change.
 */
#include "output/ktv_patch_preview.h"

// clang-format off
#include <wx/base64.h>
#include <FreeImage.h>  // after the wx headers: it defines _WINDOWS_
// clang-format on

#include <cstring>
#include <memory>
#include <mutex>

namespace {

// unique_ptr skips the deleter for null, so the result of a failed FreeImage call can be stored
// directly and tested afterwards, and early returns free what was made.
struct bitmap_deleter {
  void operator()(FIBITMAP* b) const { FreeImage_Unload(b); }
};
using bitmap = std::unique_ptr<FIBITMAP, bitmap_deleter>;

struct memory_deleter {
  void operator()(FIMEMORY* m) const { FreeImage_CloseMemory(m); }
};
using memory = std::unique_ptr<FIMEMORY, memory_deleter>;

// call_once lets both encode and decode call this, from any thread, with a single initialisation.
void ensure_codec() {
  static std::once_flag once;
  std::call_once(once, [] { FreeImage_Initialise(FALSE); });
}

// A standard bitmap of 24 bits per pixel made from any picture FreeImage reads; null when it has no
// conversion (complex or floating-point pictures).
bitmap as_24_bits(FIBITMAP* picture) {
  const FREE_IMAGE_TYPE type = FreeImage_GetImageType(picture);
  if (type == FIT_BITMAP) {
    // A clone rather than the picture itself, because the result is freed separately from the
    // caller's picture.
    if (FreeImage_GetBPP(picture) == 24) return bitmap(FreeImage_Clone(picture));
    return bitmap(FreeImage_ConvertTo24Bits(picture));
  }
  if (type == FIT_UINT16) {
    // Grey of 16 bits: the high byte of each value.
    const bitmap grey(FreeImage_ConvertTo8Bits(picture));
    return grey ? bitmap(FreeImage_ConvertTo24Bits(grey.get())) : bitmap();
  }
  if (type == FIT_RGB16 || type == FIT_RGBA16) return bitmap(FreeImage_ConvertTo24Bits(picture));
  return {};
}

}  // namespace

std::optional<std::string> patch_preview_encode(const std::vector<uint8_t>& rgb) {
  if (rgb.size() != kPatchPreviewBytes) return std::nullopt;
  ensure_codec();
  const bitmap picture(FreeImage_Allocate(kPatchPreviewSize, kPatchPreviewSize, 24));
  if (!picture) return std::nullopt;
  constexpr size_t row = static_cast<size_t>(kPatchPreviewSize) * 3;
  for (int y = 0; y < kPatchPreviewSize; ++y)
    std::memcpy(FreeImage_GetScanLine(picture.get(), y), rgb.data() + row * y, row);
  const memory stream(FreeImage_OpenMemory());
  if (!stream || !FreeImage_SaveToMemory(FIF_JPEG, picture.get(), stream.get(), 0)) return std::nullopt;
  // data will point into the stream's own memory, so the text must be made before stream is closed
  // on return.
  BYTE* data = nullptr;
  DWORD size = 0;
  if (!FreeImage_AcquireMemory(stream.get(), &data, &size) || !data || size == 0) return std::nullopt;
  return wxBase64Encode(data, size).utf8_string();
}

bool patch_preview_decode(const std::string& base64, std::vector<uint8_t>& rgb, std::string& why) {
  if (base64.empty()) {
    why = "no picture data";
    return false;
  }
  // 4194304 characters are about 3 MiB of picture bytes.
  if (base64.size() > kPatchPreviewMaxText) {
    why = "picture data larger than " + std::to_string(kPatchPreviewMaxText) + " characters";
    return false;
  }
  size_t error_at = 0;
  // Strict mode refuses white space and other characters outside the alphabet; the buffer is then
  // empty, which the next test catches.
  wxMemoryBuffer bytes = wxBase64Decode(base64.data(), base64.size(), wxBase64DecodeMode_Strict, &error_at);
  if (bytes.IsEmpty()) {
    why = "picture data is not base64";
    return false;
  }
  ensure_codec();
  // The stream reads from bytes without copying them; bytes is declared earlier and so is
  // destroyed after the stream.
  const memory stream(
      FreeImage_OpenMemory(static_cast<BYTE*>(bytes.GetData()), static_cast<DWORD>(bytes.GetDataLen())));
  if (!stream) {
    why = "picture data cannot be read";
    return false;
  }
  const FREE_IMAGE_FORMAT format = FreeImage_GetFileTypeFromMemory(stream.get(), 0);
  if (format == FIF_UNKNOWN || !FreeImage_FIFSupportsReading(format)) {
    why = "unknown picture format";
    return false;
  }
  // The size first, without the pixels, where the format can tell it so.
  if (FreeImage_FIFSupportsNoPixels(format)) {
    // A load starts at the stream's current position, so it is rewound here and again before the
    // full load.
    FreeImage_SeekMemory(stream.get(), 0, SEEK_SET);
    const bitmap header(FreeImage_LoadFromMemory(format, stream.get(), FIF_LOAD_NOPIXELS));
    if (!header) {
      why = "picture cannot be decoded";
      return false;
    }
    // A short text can announce a huge picture: 60000 x 60000 at 24 bits would need over 10 GB, so
    // the size is judged before pixels are allocated.
    if (FreeImage_GetWidth(header.get()) > kPatchPreviewMaxSide ||
        FreeImage_GetHeight(header.get()) > kPatchPreviewMaxSide) {
      why = "picture larger than " + std::to_string(kPatchPreviewMaxSide) + " pixels";
      return false;
    }
  }
  FreeImage_SeekMemory(stream.get(), 0, SEEK_SET);
  const bitmap picture(FreeImage_LoadFromMemory(format, stream.get(), 0));
  if (!picture || !FreeImage_HasPixels(picture.get())) {
    why = "picture cannot be decoded";
    return false;
  }
  const unsigned w = FreeImage_GetWidth(picture.get()), h = FreeImage_GetHeight(picture.get());
  // Covers the formats that skipped the header pass, and sides of zero.
  if (w == 0 || h == 0 || w > kPatchPreviewMaxSide || h > kPatchPreviewMaxSide) {
    why = "picture of " + std::to_string(w) + " x " + std::to_string(h) + " pixels";
    return false;
  }
  const bitmap converted = as_24_bits(picture.get());
  if (!converted || FreeImage_GetBPP(converted.get()) != 24) {
    why = "picture of " + std::to_string(FreeImage_GetBPP(picture.get())) + " bits per pixel cannot be converted";
    return false;
  }
  // The sides are scaled independently: a 512 x 128 picture also fills 256 x 256, without keeping
  // its proportions.
  bitmap sized;
  if (w == kPatchPreviewSize && h == kPatchPreviewSize) {
    sized.reset(FreeImage_Clone(converted.get()));
  } else {
    sized.reset(FreeImage_Rescale(converted.get(), kPatchPreviewSize, kPatchPreviewSize, FILTER_BILINEAR));
  }
  if (!sized || FreeImage_GetBPP(sized.get()) != 24 || FreeImage_GetWidth(sized.get()) != kPatchPreviewSize ||
      FreeImage_GetHeight(sized.get()) != kPatchPreviewSize) {
    why = "picture cannot be scaled";
    return false;
  }
  constexpr size_t row = static_cast<size_t>(kPatchPreviewSize) * 3;
  // Filled apart from rgb and swapped in last, so a failure above leaves the caller's picture as
  // it was.
  std::vector<uint8_t> out(kPatchPreviewBytes);
  for (int y = 0; y < kPatchPreviewSize; ++y)
    std::memcpy(out.data() + row * y, FreeImage_GetScanLine(sized.get(), y), row);
  rgb.swap(out);
  return true;
}

std::optional<std::vector<uint8_t>> patch_preview_read_texture(GLuint texture) {
  if (!texture) return std::nullopt;
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  glBindTexture(GL_TEXTURE_2D, texture);
  GLint w = 0, h = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
  std::optional<std::vector<uint8_t>> rgb;
  // For another size rgb stays empty, and the binding is still restored below.
  if (w == kPatchPreviewSize && h == kPatchPreviewSize) {
    rgb.emplace(kPatchPreviewBytes);
    GLint alignment = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Expects no buffer bound to GL_PIXEL_PACK_BUFFER; with one bound, GL would take the pointer
    // as an offset into it.
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, rgb->data());
    glPixelStorei(GL_PACK_ALIGNMENT, alignment);
  }
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
  return rgb;
}

// The texture must already have a 256 x 256 level 0: glTexSubImage2D replaces texels and allocates
// no storage.
bool patch_preview_upload(GLuint texture, const std::vector<uint8_t>& rgb) {
  if (!texture || rgb.size() != kPatchPreviewBytes) return false;
  GLint bound = 0, alignment = 4;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kPatchPreviewSize, kPatchPreviewSize, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
  glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
  return true;
}
