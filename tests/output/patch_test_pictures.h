#pragma once
// Small pictures for the patch preview tests, made with FreeImage and given as base64 text.

#include <gtest/gtest.h>
// clang-format off
#include <wx/base64.h>
#include <FreeImage.h>  // after the wx headers: it defines _WINDOWS_
// clang-format on

#include <cstdint>
#include <string>
#include <vector>

namespace ktv::test {

// A w x h picture of the type and depth, every pixel's bytes set to fill (in memory order), stored
// in the format and given as base64 text.
inline std::string picture_text(FREE_IMAGE_FORMAT format, FREE_IMAGE_TYPE type, unsigned w, unsigned h, unsigned bpp,
                                std::vector<uint8_t> fill) {
  FIBITMAP* b = FreeImage_AllocateT(type, static_cast<int>(w), static_cast<int>(h), static_cast<int>(bpp));
  EXPECT_NE(b, nullptr);
  if (type == FIT_BITMAP && bpp == 8) {
    RGBQUAD* palette = FreeImage_GetPalette(b);
    for (int i = 0; i < 256; ++i) palette[i].rgbRed = palette[i].rgbGreen = palette[i].rgbBlue = static_cast<BYTE>(i);
  }
  const unsigned step = FreeImage_GetBPP(b) / 8;
  for (unsigned y = 0; y < h; ++y) {
    BYTE* line = FreeImage_GetScanLine(b, static_cast<int>(y));
    for (unsigned x = 0; x < w * step; ++x) line[x] = fill[x % fill.size()];
  }
  FIMEMORY* m = FreeImage_OpenMemory();
  EXPECT_TRUE(FreeImage_SaveToMemory(format, b, m, 0));
  BYTE* data = nullptr;
  DWORD size = 0;
  FreeImage_AcquireMemory(m, &data, &size);
  std::string text = wxBase64Encode(data, size).utf8_string();
  FreeImage_CloseMemory(m);
  FreeImage_Unload(b);
  return text;
}

inline std::string base64(const std::string& bytes) { return wxBase64Encode(bytes.data(), bytes.size()).utf8_string(); }

}  // namespace ktv::test
