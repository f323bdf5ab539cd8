// One HAP frame as a HAP media reads it: its textures' count, formats and chunk counts, whether it
// fits the stream's tag and size by its own section headers, and the decode of each texture into
// a buffer of exactly the stream's size through the decode pool.
//
// Input: one byte choosing the tag, one byte each for the stream's width and height in blocks of 4
// pixels (minus 1), then the frame.

#include "fuzz_support.h"

#include "media/ktv_decode_pool.h"
#include "media/ktv_hap.h"
#include "media/ktv_hap_probe.h"

#include <vector>

namespace {
const char* const kTags[] = {"Hap1", "Hap5", "HapY", "HapM", "Hap7"};
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ktv::fuzz::start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const std::string tag = kTags[data[0] % std::size(kTags)];
  const int width = (data[1] + 1) * 4, height = (data[2] + 1) * 4;
  const uint8_t* frame = data + 3;
  const size_t length = size - 3;

  unsigned int count = 0;
  if (hap_get_texture_count(frame, length, &count) == HAP_RESULT_NO_ERROR) {
    for (unsigned int index = 0; index < 2; ++index) {
      unsigned int value = 0;
      uint64_t bytes = 0;
      hap_get_texture_format(frame, length, index, &value);
      hap_get_chunk_count(frame, length, index, &value);
      hap_get_texture_bytes(frame, length, index, &bytes);
    }
  }
  std::string why;
  if (!hap_frame_fits(frame, length, tag, width, height, why)) return 0;
  for (unsigned int index = 0; index < (tag == "HapM" ? 2u : 1u); ++index) {
    std::vector<uint8_t> out(static_cast<size_t>(hap_texture_bytes_of_tag(tag, index, width, height)));
    size_t used = 0;
    unsigned int format = 0;
    hap_decode(frame, length, index, hap_pool_decode_callback, nullptr, out.data(), out.size(), &used, &format);
  }
  return 0;
}
