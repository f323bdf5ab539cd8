// The frame compressor: the picture turned bottom row first, DXT5 at the four qualities or kept as
// it is (Lossless), packed so that KTV's unpacker restores it; a frame that cannot be compressed
// gives no record; one compressor serves a job's frames one after the other.

#include "ktvse_framecompressor.h"

#include "media/ktv_dxt.h"
#include "media/ktv_framecache_writer.h"
#include "media/ktv_media_types.h"
#include "media/ktv_mt_utils.h"

#include "support/ktv_log_capture.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace {

std::vector<uint8_t> pattern(int w, int h) {
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(i * 37 + i / 4 * 11);
  return px;
}

std::vector<uint8_t> unpack(const ktvse_framecompressor& c, size_t bytes) {
  std::vector<uint8_t> out(bytes);
  out.resize(mt_decompress(c.packed(), c.packed_size(), out.data(), out.size(), 1));
  return out;
}

TEST(encoder_framecompressor, qualities_and_lossless_give_records_ktv_unpacks) {
  const int w = 8, h = 4;
  const std::vector<uint8_t> px = pattern(w, h);
  std::vector<std::vector<uint8_t>> dxt;
  for (int quality : {ENC_FAST, ENC_QUALITY, ENC_HIGH, ENC_ULTRA}) {
    ktvse_framecompressor c({w, h, 1, 40}, quality);
    c.start(px.data());
    ASSERT_TRUE(c.wait()) << quality;
    dxt.push_back(unpack(c, dxt5_image_bytes(w, h)));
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
  ktvse_framecompressor lossless({2, 2, 1, 40}, ENC_LOSSLESS);
  ASSERT_TRUE(lossless.compress(small.data()));
  const std::vector<uint8_t> restored = unpack(lossless, 16);
  ASSERT_EQ(restored.size(), 16u);
  EXPECT_TRUE(std::equal(restored.begin(), restored.begin() + 8, small.begin() + 8));
  EXPECT_TRUE(std::equal(restored.begin() + 8, restored.end(), small.begin()));
}

// Compressors serve frame after frame of a job, several at once sharing their DXT5 work: each
// record is the one KTV's own packing gives that frame turned bottom row first, whatever frame came
// before (nothing left over from it) and whoever coded its blocks.
TEST(encoder_framecompressor, frames_side_by_side_give_the_records_of_ktvs_packing) {
  const int w = 64, h = 72;  // three bands of block rows
  std::vector<std::vector<uint8_t>> frames = {pattern(w, h), std::vector<uint8_t>(static_cast<size_t>(w) * h * 4, 7)};
  frames.push_back(frames[0]);
  for (size_t i = 0; i < frames[1].size(); ++i) frames[1][i] = static_cast<uint8_t>(i % 5 * 40 + i / 1024);
  for (int quality : {ENC_FAST, ENC_QUALITY, ENC_HIGH, ENC_ULTRA, ENC_LOSSLESS}) {
    std::vector<std::vector<uint8_t>> expected;
    for (const auto& frame : frames) {
      std::vector<uint8_t> flipped = frame, work;
      mt_flip_rgba_image_vertical(flipped.data(), w, h);
      expected.emplace_back();
      ASSERT_TRUE(framecache_pack_frame(flipped.data(), flipped.size(), ktv_frame_format::bgra, w, h,
                                        quality == ENC_LOSSLESS, encoder_dxt5_coder(quality), work, expected.back()));
    }
    ktvse_shared_bands bands;
    std::vector<std::unique_ptr<ktvse_framecompressor>> batch;
    for (int i = 0; i < 2; ++i) {
      batch.push_back(std::make_unique<ktvse_framecompressor>(t_encoder_video_info{w, h, 3, 40}, quality, &bands));
    }
    for (int round = 0; round < 3; ++round) {
      for (size_t k = 0; k < batch.size(); ++k) batch[k]->start(frames[(round + k) % frames.size()].data());
      for (size_t k = 0; k < batch.size(); ++k) {
        ASSERT_TRUE(batch[k]->wait()) << quality << " round " << round;
        const auto& c = *batch[k];
        EXPECT_EQ(std::vector<uint8_t>(c.packed(), c.packed() + c.packed_size()), expected[(round + k) % frames.size()])
            << quality << " round " << round << " compressor " << k;
      }
    }
  }
}

TEST(encoder_framecompressor, a_frame_without_pixels_gives_no_record) {
  ktvse_framecompressor empty({0, 0, 1, 40}, ENC_FAST);
  empty.start(nullptr);
  EXPECT_FALSE(empty.wait());
  ktvse_framecompressor missing({4, 4, 1, 40}, ENC_FAST);
  missing.start(nullptr);
  EXPECT_FALSE(missing.wait());
}

// A coder that fails fails its frame, and the log says why.
TEST(encoder_framecompressor, a_failing_coder_fails_its_frame_and_the_log_names_the_cause) {
  ktv::test::log_capture log;
  ktvse_shared_bands bands;
  ktvse_shared_bands::t_frame frame;
  std::vector<uint8_t> rgba(16 * 8 * 4, 1), blocks(4 * 2 * 16);
  const t_dxt5_compressor failing = [](const uint8_t*, uint8_t*, int, int) {
    throw std::runtime_error("no blocks today");
  };
  EXPECT_FALSE(bands.code(frame, rgba.data(), blocks.data(), 16, 8, failing));
  log.Flush();
  EXPECT_TRUE(log.contains("Frame compressor: coding a band of DXT5 blocks: no blocks today"));
}

}  // namespace
