// The frame compressor: the picture turned bottom row first, DXT5 at the four qualities or kept as
// it is (Lossless), packed so that KTV's unpacker restores it; a frame that cannot be compressed
// gives no record.

#include "ktvse_framecompressor.h"

#include "media/ktv_dxt.h"
#include "media/ktv_mt_utils.h"

#include <gtest/gtest.h>

namespace {

std::vector<uint8_t> pattern(int w, int h) {
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(i * 37 + i / 4 * 11);
  return px;
}

std::vector<uint8_t> unpack(const std::vector<uint8_t>& packed, size_t bytes) {
  std::vector<uint8_t> out(bytes);
  out.resize(mt_decompress(packed.data(), packed.size(), out.data(), out.size(), 1));
  return out;
}

TEST(encoder_framecompressor, qualities_and_lossless_give_records_ktv_unpacks) {
  const int w = 8, h = 4;
  const std::vector<uint8_t> px = pattern(w, h);
  std::vector<std::vector<uint8_t>> dxt;
  for (int quality : {ENC_FAST, ENC_QUALITY, ENC_HIGH, ENC_ULTRA}) {
    ktvse_framecompressor c({w, h, 1, 40}, quality, px.data());
    c.start();
    ASSERT_TRUE(c.wait()) << quality;
    dxt.push_back(unpack(c.packed(), dxt5_image_bytes(w, h)));
    EXPECT_EQ(dxt.back().size(), dxt5_image_bytes(w, h)) << quality;
  }
  // Fast is our own coder on the flipped picture in red, green, blue, alpha order.
  std::vector<uint8_t> rgba = px;
  mt_flip_rgba_image_vertical(rgba.data(), w, h);
  mt_flip_it_bgra(rgba.data(), rgba.size());
  std::vector<uint8_t> expected(dxt5_image_bytes(w, h));
  mt_compress_dxt5_fastdxtc(rgba.data(), expected.data(), w, h);
  EXPECT_EQ(dxt[0], expected);
  EXPECT_EQ(encoder_dxt5_coder(ENC_ULTRA), &mt_compress_dxt5_squish_slow);

  // Lossless keeps the pixels in their order, bottom row first.
  const std::vector<uint8_t> small = pattern(2, 2);
  ktvse_framecompressor lossless({2, 2, 1, 40}, ENC_LOSSLESS, small.data());
  ASSERT_TRUE(lossless.compress());
  const std::vector<uint8_t> restored = unpack(lossless.packed(), 16);
  ASSERT_EQ(restored.size(), 16u);
  EXPECT_TRUE(std::equal(restored.begin(), restored.begin() + 8, small.begin() + 8));
  EXPECT_TRUE(std::equal(restored.begin() + 8, restored.end(), small.begin()));
}

TEST(encoder_framecompressor, a_frame_without_pixels_gives_no_record) {
  ktvse_framecompressor empty({0, 0, 1, 40}, ENC_FAST, nullptr);
  empty.start();
  EXPECT_FALSE(empty.wait());
  EXPECT_TRUE(empty.packed().empty());
}

}  // namespace
