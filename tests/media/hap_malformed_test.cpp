// Truncated, malformed and randomly damaged HAP frames are rejected without reading outside the
// frame or writing outside the output: every frame lies at the end of its memory, right before an
// inaccessible page, and so does the output buffer.

#include "media/hap_test_support.h"
#include "media/ktv_hap.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using namespace ktv::test;

constexpr size_t kTexture = 2048;  // 256 DXT1 blocks, 128 DXT5 blocks

bytes sample_texture() {
  bytes t(kTexture);
  for (size_t i = 0; i < t.size(); ++i) t[i] = static_cast<uint8_t>(i % 16 < 4 ? i / 16 : 0x33);
  return t;
}

// Valid frames of every layout the decoder knows.
std::vector<bytes> valid_frames() {
  const bytes t = sample_texture();
  const bytes half_a(t.begin(), t.begin() + kTexture / 2), half_b(t.begin() + kTexture / 2, t.end());
  std::vector<bytes> frames = {
      encode_one(t, HAP_TEXTURE_FORMAT_RGB_DXT1, HAP_COMPRESSOR_NONE, 1),
      encode_one(t, HAP_TEXTURE_FORMAT_RGBA_DXT5, HAP_COMPRESSOR_SNAPPY, 1),
      encode_one(t, HAP_TEXTURE_FORMAT_YCOCG_DXT5, HAP_COMPRESSOR_SNAPPY, 8),
      complex_section(0xCC, {snappy(half_b), half_a}, {0x0B, 0x0A}, {1, 0}),
  };
  // A plain snappy section (the whole texture one stream).
  bytes whole;
  append_section(whole, 0xBE, snappy(t));
  frames.push_back(whole);
  // Two textures.
  frames.push_back(encode_two({t, HAP_TEXTURE_FORMAT_YCOCG_DXT5, HAP_COMPRESSOR_SNAPPY, 4},
                              {half_a, HAP_TEXTURE_FORMAT_A_RGTC1, HAP_COMPRESSOR_SNAPPY, 2}));
  for (const bytes& f : frames) EXPECT_FALSE(f.empty());
  return frames;
}

// Runs every reading entry point on the frame, placed at the end of guarded memory, with a guarded
// output of exactly one texture. Returns the result of decoding texture 0.
int probe(const bytes& frame, size_t length, hap_decode_callback callback = serial_chunks) {
  guarded_buffer input(length);
  if (length) std::memcpy(input.data(), frame.data(), length);
  guarded_buffer output(kTexture);
  unsigned int value = 0;
  hap_get_texture_count(input.data(), length, &value);
  int result = 0;
  for (unsigned int index = 0; index < 2; ++index) {
    hap_get_texture_format(input.data(), length, index, &value);
    hap_get_chunk_count(input.data(), length, index, &value);
    size_t used = 0;
    unsigned int format = 0;
    const int r =
        hap_decode(input.data(), length, index, callback, nullptr, output.data(), output.size(), &used, &format);
    if (r == 0) {
      EXPECT_LE(used, output.size());
    }
    if (index == 0) result = r;
  }
  return result;
}

TEST(hap_malformed, every_truncation_of_a_valid_frame_is_rejected) {
  for (const bytes& frame : valid_frames()) {
    ASSERT_EQ(probe(frame, frame.size()), 0);
    for (size_t length = 0; length < frame.size(); ++length) {
      ASSERT_NE(probe(frame, length), 0) << "a frame of " << frame.size() << " bytes cut to " << length;
    }
  }
}

TEST(hap_malformed, damaged_chunk_tables_are_bad_frames) {
  const bytes t = sample_texture();
  const bytes a(t.begin(), t.begin() + kTexture / 2), b(t.begin() + kTexture / 2, t.end());
  bytes out(kTexture);
  auto decode = [&](const bytes& frame) {
    guarded_buffer input(frame.size());
    std::memcpy(input.data(), frame.data(), frame.size());
    size_t used = 0;
    unsigned int format = 0;
    return hap_decode(input.data(), frame.size(), 0, serial_chunks, nullptr, out.data(), out.size(), &used, &format);
  };
  auto instructions = [](const std::vector<std::pair<unsigned int, bytes>>& tables, const bytes& data) {
    bytes inner;
    for (const auto& [type, body] : tables) append_section(inner, type, body);
    bytes body;
    append_section(body, 0x01, inner);
    body.insert(body.end(), data.begin(), data.end());
    bytes frame;
    append_section(frame, 0xCB, body);
    return frame;
  };
  bytes data = a;
  data.insert(data.end(), b.begin(), b.end());
  bytes two_sizes, one_size, offsets_out, offsets_wrap;
  append_le32(two_sizes, static_cast<uint32_t>(a.size()));
  append_le32(two_sizes, static_cast<uint32_t>(b.size()));
  append_le32(one_size, static_cast<uint32_t>(a.size()));
  append_le32(offsets_out, 0);
  append_le32(offsets_out, static_cast<uint32_t>(a.size() + 1));  // chunk 1 would end past the data
  append_le32(offsets_wrap, 0);
  append_le32(offsets_wrap, 0xFFFFFFF0u);
  bytes big_sizes = two_sizes;
  big_sizes[4] = 0xFF;  // chunk 1 bigger than the section
  const bytes two_plain = {0x0A, 0x0A};

  EXPECT_EQ(decode(instructions({{0x02, two_plain}, {0x03, two_sizes}}, data)), 0);  // the sound one
  EXPECT_EQ(decode(instructions({{0x02, two_plain}, {0x03, big_sizes}}, data)), HAP_RESULT_BAD_FRAME);
  EXPECT_EQ(decode(instructions({{0x02, two_plain}, {0x03, two_sizes}, {0x04, offsets_out}}, data)),
            HAP_RESULT_BAD_FRAME);
  EXPECT_EQ(decode(instructions({{0x02, two_plain}, {0x03, two_sizes}, {0x04, offsets_wrap}}, data)),
            HAP_RESULT_BAD_FRAME);
  // Tables of different lengths, an empty size table beside a full compressor table, no size table.
  EXPECT_EQ(decode(instructions({{0x02, two_plain}, {0x03, one_size}}, data)), HAP_RESULT_BAD_FRAME);
  EXPECT_EQ(decode(instructions({{0x02, two_plain}, {0x03, {}}}, {})), HAP_RESULT_BAD_FRAME);  // at the very end
  EXPECT_EQ(decode(instructions({{0x02, two_plain}}, data)), HAP_RESULT_BAD_FRAME);
  // An unknown chunk compressor, a damaged snappy chunk, an unknown inner section (skipped).
  EXPECT_EQ(decode(instructions({{0x02, {0x0A, 0x0C}}, {0x03, two_sizes}}, data)), HAP_RESULT_BAD_FRAME);
  EXPECT_NE(decode(instructions({{0x02, {0x0B, 0x0A}}, {0x03, two_sizes}}, data)), 0);
  EXPECT_EQ(decode(instructions({{0x07, {1, 2, 3}}, {0x02, two_plain}, {0x03, two_sizes}}, data)), 0);
  // A snappy chunk that claims far more than the output holds.
  const bytes claim = {0xFF, 0xFF, 0xFF, 0x7F, 0x00};
  bytes claim_size;
  append_le32(claim_size, static_cast<uint32_t>(claim.size()));
  EXPECT_EQ(decode(instructions({{0x02, {0x0B}}, {0x03, claim_size}}, claim)), HAP_RESULT_BUFFER_TOO_SMALL);
  // The container must be decode instructions.
  bytes wrong = instructions({{0x02, two_plain}, {0x03, two_sizes}}, data);
  wrong[7] = 0x05;
  EXPECT_EQ(decode(wrong), HAP_RESULT_BAD_FRAME);
}

TEST(hap_malformed, randomly_damaged_frames_never_read_or_write_out_of_bounds) {
  const std::vector<bytes> frames = valid_frames();
  std::mt19937 random(20240611);
  int rejected = 0;
  for (int round = 0; round < 4000; ++round) {
    bytes frame = frames[round % frames.size()];
    const int changes = 1 + static_cast<int>(random() % 4);
    for (int c = 0; c < changes; ++c) {
      // Mostly the headers and tables at the front, sometimes anywhere.
      const size_t span = random() % 4 == 0 ? frame.size() : std::min<size_t>(frame.size(), 48);
      const size_t at = random() % span;
      frame[at] =
          random() % 3 == 0 ? static_cast<uint8_t>(frame[at] ^ (1u << (random() % 8))) : static_cast<uint8_t>(random());
    }
    if (random() % 5 == 0) frame.resize(random() % (frame.size() + 1));
    if (probe(frame, frame.size(), round % 2 ? parallel_chunks : serial_chunks) != 0) ++rejected;
  }
  EXPECT_GT(rejected, 1000);  // most damage is noticed; none may crash
}

}  // namespace
