#pragma once
// The header of a Flash (SWF) file: "FWS" (plain) or "CWS" (zlib after the first 8 bytes); the
// LZMA form "ZWS" and anything else are refused. Fields: version, declared file length, the frame
// rectangle in twips, the frame rate (8.8 fixed point) and the frame count. Only the header is
// inflated, never the body, and every length is checked before it is used.

#include <cstddef>
#include <cstdint>
#include <string>

struct t_swf_info {
  int version = 0;  // 0: no information
  bool compressed = false;
  int width = 0, height = 0;  // pixels (twips / 20)
  double frames_per_second = 0;
  uint32_t frame_count = 0;
};

// Reads the header from the first size bytes of a file; false with the reason.
bool swf_parse_header(const uint8_t* data, size_t size, t_swf_info& info, std::string& reason);
// The same for a file; reads at most a few kilobytes of it.
bool swf_read_header(const std::string& path, t_swf_info& info, std::string& reason);
