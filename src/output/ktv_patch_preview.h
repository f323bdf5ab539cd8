#pragma once
// The stored form of a patch's preview picture: "PreviewPic" "data" holds a 256 x 256 JPEG as base64
// text (standard alphabet, "=" padding, no line breaks).
//
// Channel order, as every stored set file has it: the texture's read-back bytes (R, G, B per pixel,
// bottom row first) go unchanged into a 24-bit picture, whose bytes the codec takes as B, G, R; so
// the JPEG shows red and blue exchanged, and reading copies the decoded bytes back unchanged, which
// gives the texture's colours again.
//
// The codec works on plain bytes; only patch_preview_read_texture and patch_preview_upload touch GL
// (GUI thread, context current).

#include <GL/glew.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

inline constexpr int kPatchPreviewSize = 256;
inline constexpr size_t kPatchPreviewBytes = static_cast<size_t>(kPatchPreviewSize) * kPatchPreviewSize * 3;
// The most base64 text a stored picture may have, and the largest picture side it may decode to;
// anything bigger is refused before it is decoded.
inline constexpr size_t kPatchPreviewMaxText = 4u << 20;
inline constexpr unsigned kPatchPreviewMaxSide = 4096;

// The 196608 bytes as base64 JPEG text; nothing when the picture cannot be encoded or the buffer
// has another size.
std::optional<std::string> patch_preview_encode(const std::vector<uint8_t>& rgb);

// Decodes the text into exactly 196608 bytes (256 x 256, three bytes per pixel, bottom row first):
// any picture the codec reads is converted to 24 bits and rescaled bilinearly. False, with rgb
// untouched and why saying what was wrong, for text that is not strict base64, too large, of no
// known picture format, or a picture that cannot be converted.
bool patch_preview_decode(const std::string& base64, std::vector<uint8_t>& rgb, std::string& why);

// The texture's level 0 as 196608 bytes; nothing when it is not 256 x 256 (or texture is 0).
std::optional<std::vector<uint8_t>> patch_preview_read_texture(GLuint texture);
// Uploads 196608 bytes into the 256 x 256 texture; false (nothing uploaded) for another size.
bool patch_preview_upload(GLuint texture, const std::vector<uint8_t>& rgb);
