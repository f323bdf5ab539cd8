// The frame packing and DXT5 compression library: lossless packing, the pixel reordering and the three
// DXT5 compressors measured against a decoder of DXT5 blocks.

#include "media/ktv_dxt.h"
#include "media/ktv_framecache_writer.h"
#include "media/ktv_media_types.h"
#include "media/ktv_mt_utils.h"
#include "media/ktv_media_test_images.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace {

using bytes = std::vector<uint8_t>;

// The standard fixes the sequence std::mt19937 gives for a seed, so the same size and seed give
// the same noise in every run. Each byte is the low eight bits of one draw.
bytes random_bytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  bytes b(n);
  for (auto& v : b) v = static_cast<uint8_t>(rng());
  return b;
}

// Sizes the buffer for the worst case, then cuts it to the count mt_compress returned. A count of
// 0 therefore comes out as an empty vector, which a caller can test as a failure.
bytes pack(const bytes& raw) {
  bytes packed(mt_compress_bound(raw.size()));
  const size_t n = mt_compress(raw.data(), raw.size(), packed.data(), packed.size(), 1);
  packed.resize(n);
  return packed;
}

// Restores into a buffer with a guard zone behind the capacity, which must stay untouched.
size_t unpack_guarded(const bytes& packed, size_t capacity, bytes& out) {
  // Refilling on each call wipes what the previous call left, so old output cannot make a later
  // comparison pass.
  out.assign(capacity + 64, 0xA5);
  // The call is told the capacity alone, not the 64 bytes behind it, so a write just past the
  // limit lands in memory the test owns and can inspect.
  const size_t n = mt_decompress(packed.data(), packed.size(), out.data(), capacity, 1);
  for (size_t i = capacity; i < out.size(); ++i) EXPECT_EQ(out[i], 0xA5) << "written beyond the capacity at " << i;
  // Drops the guard zone so that callers can compare out with the source directly. After a refusal
  // out still holds capacity bytes, so only the returned count tells success from failure.
  out.resize(capacity);
  return n;
}

TEST(mt_packing, restores_exactly_what_it_packed) {
  const bytes frame = ktv::test::test_frame_rgba(640, 360);
  // The inputs range from no bytes and one byte over 65536 and 65537 bytes to several megabytes,
  // and mix data that repeats with noise that does not.
  const bytes cases[] = {
      {},
      {42},
      bytes(100, 7),
      random_bytes(65536, 1),
      random_bytes(65537, 2),
      bytes(8 * 1024 * 1024, 0),
      frame,
      random_bytes(3 * 1024 * 1024 + 5, 3),
  };
  for (const bytes& raw : cases) {
    const bytes packed = pack(raw);
    // Even the empty input must give a record. Its expected count below is 0, the same value as a
    // refusal, so for that input this check is what shows that packing worked.
    ASSERT_FALSE(packed.empty()) << raw.size();
    EXPECT_LE(packed.size(), mt_compress_bound(raw.size()));
    bytes out;
    ASSERT_EQ(unpack_guarded(packed, raw.size(), out), raw.size());
    EXPECT_EQ(out, raw) << raw.size();
  }
  // The round trips above would also pass if nothing got smaller. Here 8388608 zero bytes must end
  // below 200000, a ratio of about 42 to 1.
  EXPECT_LT(pack(bytes(8 * 1024 * 1024, 0)).size(), 200000u) << "zeros shrink";
}

TEST(mt_packing, output_never_exceeds_the_capacity) {
  const bytes noise = random_bytes(200000, 4);
  // The buffer is 64 bytes longer than the capacity given to the first call. The call may fill
  // what it was given before it answers 0, but the 0x5A bytes behind must survive.
  bytes out(noise.size() + 64, 0x5A);
  EXPECT_EQ(mt_compress(noise.data(), noise.size(), out.data(), noise.size(), 1), 0u)
      << "incompressible bytes plus the slice table do not fit their own size";
  for (size_t i = noise.size(); i < out.size(); ++i) ASSERT_EQ(out[i], 0x5A);
  EXPECT_EQ(mt_compress(noise.data(), noise.size(), out.data(), 10, 1), 0u);
}

TEST(mt_packing, damaged_or_foreign_records_are_refused_without_reading_out_of_bounds) {
  const bytes raw = ktv::test::test_frame_rgba(256, 256);
  const bytes good = pack(raw);
  bytes out;
  // The intact record has to restore first. Otherwise the zeros expected below could come from a
  // bad record to begin with and not from the damage.
  ASSERT_EQ(unpack_guarded(good, raw.size(), out), raw.size());

  bytes cut(good.begin(), good.end() - 1);
  EXPECT_EQ(unpack_guarded(cut, raw.size(), out), 0u) << "one byte short";
  bytes header_only(good.begin(), good.begin() + 19);
  EXPECT_EQ(unpack_guarded(header_only, raw.size(), out), 0u);
  bytes magic = good;
  magic[0] = 'X';
  EXPECT_EQ(unpack_guarded(magic, raw.size(), out), 0u);
  // The guard zone starts one byte earlier here, so restoring the whole frame regardless of the
  // capacity would overwrite its first byte.
  EXPECT_EQ(unpack_guarded(good, raw.size() - 1, out), 0u) << "a capacity below the unpacked size";
  bytes slice_count = good;
  // Flipping the lowest bit moves this byte up or down by one, so the count disagrees only
  // slightly with the slices that follow.
  slice_count[16] ^= 1;
  EXPECT_EQ(unpack_guarded(slice_count, raw.size(), out), 0u);
  EXPECT_EQ(unpack_guarded(random_bytes(5000, 9), raw.size(), out), 0u);

  // Flipped bytes inside the packed slices: either refused or restored into the buffer, never beyond.
  std::mt19937 rng(11);
  for (int i = 0; i < 200; ++i) {
    bytes damaged = good;
    // The first 24 bytes stay intact, so the damage falls behind the fields altered above.
    const size_t at = 24 + rng() % (damaged.size() - 24);
    // The mask runs from 1 to 255 and is never 0, so each pass really changes a byte: a draw of
    // 254 gives 255, a draw of 255 gives 1.
    damaged[at] ^= static_cast<uint8_t>(1 + rng() % 255);
    const size_t n = unpack_guarded(damaged, raw.size(), out);
    // The restored bytes are not compared with the source, because a flipped byte may unpack to
    // other content of the right length. The guard check inside unpack_guarded does the rest.
    EXPECT_TRUE(n == 0 || n == raw.size());
  }
}

TEST(mt_packing, thread_count_changes_speed_not_results) {
  const bytes raw = ktv::test::test_frame_rgba(1024, 512);
  // The thread count is set without any pool or handle, so it outlasts this test. It is saved here
  // and put back before the first ASSERT, which could leave the function early.
  const unsigned threads = mt_get_thread_count();
  mt_set_thread_count(1);
  const bytes single = pack(raw);
  // At least four threads are asked for, so the second run differs from the single-threaded one
  // even if the saved count was 1. Only the restored bytes are compared, not the packed ones.
  mt_set_thread_count(std::max(4u, threads));
  const bytes multi = pack(raw);
  mt_set_thread_count(threads);
  bytes out;
  ASSERT_EQ(unpack_guarded(single, raw.size(), out), raw.size());
  EXPECT_EQ(out, raw);
  ASSERT_EQ(unpack_guarded(multi, raw.size(), out), raw.size());
  EXPECT_EQ(out, raw);
}

TEST(mt_flip, swaps_the_first_and_third_byte_of_every_pixel) {
  bytes px = {1, 2, 3, 4, 10, 20, 30, 40, 7};
  mt_flip_it_bgra(px.data(), px.size());
  EXPECT_EQ(px, (bytes{3, 2, 1, 4, 30, 20, 10, 40, 7})) << "a trailing partial pixel stays";
  const bytes frame = ktv::test::test_frame_rgba(700, 300);
  bytes flipped = frame;
  mt_flip_it_bgra(flipped.data(), flipped.size());
  EXPECT_EQ(flipped, ktv::test::rgba_to_bgra(frame));
  // The copy that swaps on its way gives the same pixels and leaves its source as it was, the last
  // pixels of a count that is no multiple of four included.
  for (size_t pixels : {size_t{700} * 300, size_t{7}}) {
    // Seven pixels are 28 bytes: one group of four pixels and three left over, the case a loop
    // working on whole groups has to finish separately.
    const bytes source(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(pixels * 4));
    bytes copy(source.size(), 0);
    mt_copy_bgra_swapped(source.data(), copy.data(), source.size());
    EXPECT_EQ(copy, ktv::test::rgba_to_bgra(source)) << pixels;
    EXPECT_EQ(source, bytes(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(pixels * 4)));
  }
}

using compressor = void (*)(const uint8_t*, uint8_t*, int, int);
struct compressor_case {
  const char* name;
  compressor compress;
  double max_rms_colour;  // per colour channel, over the test frame (whose own noise is +-4)
  double max_rms_alpha;
};

// Each row is run by both tests that loop over this table, so a compressor added here needs bounds
// that hold for the small odd sizes too.
const compressor_case kCompressors[] = {
    {"fastdxtc", mt_compress_dxt5_fastdxtc, 4.0, 1.0},
    {"squish_fast", mt_compress_dxt5_squish_fast, 4.0, 1.0},
    {"stb", mt_compress_dxt5_stb, 3.5, 1.0},
};

bytes decode(const bytes& blocks, int w, int h) {
  bytes out(static_cast<size_t>(w) * h * 4);
  dxt5_decode_image(blocks.data(), w, h, out.data());
  return out;
}

TEST(dxt5_compressors, stay_within_error_bounds_of_the_source) {
  // DXT5 stores blocks of 4x4 pixels, so the last two sizes need partly filled blocks: 37x21 takes
  // 10x6 blocks, and 3x5 takes 1x2, or 32 bytes.
  for (const auto& [w, h] : {std::pair{256, 144}, std::pair{37, 21}, std::pair{3, 5}}) {
    const bytes source = ktv::test::test_frame_rgba(w, h, 1, 256, 144);
    for (const compressor_case& c : kCompressors) {
      // The extra 16 bytes are one whole block, so a compressor that rounds a side up once too
      // often writes into the 0xEE bytes.
      bytes blocks(dxt5_image_bytes(w, h) + 16, 0xEE);
      c.compress(source.data(), blocks.data(), w, h);
      for (size_t i = blocks.size() - 16; i < blocks.size(); ++i) ASSERT_EQ(blocks[i], 0xEE) << c.name << " overran";
      blocks.resize(blocks.size() - 16);
      const auto e = ktv::test::compare_rgba(source, decode(blocks, w, h));
      for (int ch = 0; ch < 3; ++ch)
        EXPECT_LT(e.rms[ch], c.max_rms_colour) << c.name << " " << w << "x" << h << " channel " << ch;
      EXPECT_LT(e.rms[3], c.max_rms_alpha) << c.name << " alpha";
      // The mean bound above could hide a few bad pixels, so the largest single alpha error is
      // limited as well.
      EXPECT_LE(e.max[3], 10) << c.name << " alpha";
    }
  }
}

TEST(dxt5_compressors, flat_blocks_come_back_nearly_exact_and_threads_do_not_change_blocks) {
  const int w = 64, h = 32;
  bytes flat(static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i < flat.size(); i += 4) {
    flat[i] = 200, flat[i + 1] = 40, flat[i + 2] = 90, flat[i + 3] = 128;
  }
  const bytes frame = ktv::test::test_frame_rgba(300, 200);
  const unsigned threads = mt_get_thread_count();
  for (const compressor_case& c : kCompressors) {
    bytes blocks(dxt5_image_bytes(w, h));
    c.compress(flat.data(), blocks.data(), w, h);
    const auto e = ktv::test::compare_rgba(flat, decode(blocks, w, h));
    // DXT colour end points have 5 or 6 bits per channel. Red 200 is nearest to 24 of 31, which
    // widens to 198, hence a tolerance. Alpha end points have 8 bits, so 128 must come back
    // exactly.
    for (int ch = 0; ch < 3; ++ch) EXPECT_LE(e.max[ch], 4) << c.name;
    EXPECT_EQ(e.max[3], 0) << c.name;

    bytes multi(dxt5_image_bytes(300, 200)), single(multi.size());
    mt_set_thread_count(std::max(4u, threads));
    c.compress(frame.data(), multi.data(), 300, 200);
    mt_set_thread_count(1);
    c.compress(frame.data(), single.data(), 300, 200);
    // Restored in each pass before the comparison, so the next compressor codes its flat picture
    // with the original count.
    mt_set_thread_count(threads);
    EXPECT_EQ(single, multi) << c.name;
  }
}

// DXT1 switches to three colours plus black when the first end point is not greater than the
// second, while DXT5 colour is read with four colours. Equal results mean no pixel depends on that
// difference.
TEST(dxt5_compressors, fast_coder_blocks_read_the_same_under_both_colour_conventions) {
  const bytes frame = ktv::test::test_frame_rgba(128, 64, 5);
  bytes blocks(dxt5_image_bytes(128, 64));
  mt_compress_dxt5_fastdxtc(frame.data(), blocks.data(), 128, 64);
  for (size_t b = 0; b < blocks.size(); b += 16) {
    uint8_t as_dxt5[64], as_dxt1[64];
    dxt5_decode_block(&blocks[b], as_dxt5);
    // A DXT5 block holds 8 bytes of alpha and then 8 bytes of colour laid out like a DXT1 block,
    // hence the offset.
    dxt1_decode_block(&blocks[b + 8], as_dxt1);
    // Only three of each pixel's four bytes are compared, since the DXT1 decoder never sees the
    // alpha half.
    for (int i = 0; i < 16; ++i) ASSERT_EQ(std::memcmp(as_dxt5 + i * 4, as_dxt1 + i * 4, 3), 0) << "block " << b / 16;
  }
}

TEST(dxt5_compressors, default_coder_is_within_a_third_of_a_decibel_of_stb_on_every_kind_of_frame) {
  using ktv::test::dxt_scene;
  struct frame_case {
    const char* name;
    bytes rgba;
  };
  const int w = 320, h = 180;
  const frame_case frames[] = {
      {"smooth", ktv::test::dxt_scene_rgba(dxt_scene::smooth, w, h)},
      {"detailed", ktv::test::dxt_scene_rgba(dxt_scene::detailed, w, h)},
      {"noisy", ktv::test::dxt_scene_rgba(dxt_scene::noisy, w, h)},
      {"alpha", ktv::test::dxt_scene_rgba(dxt_scene::alpha, w, h)},
      {"photo-like", ktv::test::test_frame_rgba(w, h, 1, 1920, 1080)},
  };
  for (const frame_case& f : frames) {
    bytes ours(dxt5_image_bytes(w, h)), stb(ours.size());
    mt_compress_dxt5_by_quality(0, f.rgba.data(), ours.data(), w, h);
    mt_compress_dxt5_stb(f.rgba.data(), stb.data(), w, h);
    const auto p_ours = ktv::test::psnr_rgba(f.rgba, decode(ours, w, h));
    const auto p_stb = ktv::test::psnr_rgba(f.rgba, decode(stb, w, h));
    // A higher PSNR is better, so this is a one-sided limit: if stb reaches 40 dB, 39.7 passes,
    // and any better result passes too.
    EXPECT_GE(p_ours.rgb, p_stb.rgb - 0.3) << f.name;
    EXPECT_GE(p_ours.alpha, p_stb.alpha - 0.3) << f.name;
  }
}

TEST(dxt5_compressors, quality_setting_selects_the_compressor) {
  const bytes frame = ktv::test::test_frame_rgba(64, 64, 3);
  // 7 stands for a value without a compressor of its own and must give the same blocks as 1.
  const std::pair<int, compressor> cases[] = {{0, mt_compress_dxt5_fastdxtc},
                                              {1, mt_compress_dxt5_stb},
                                              {2, mt_compress_dxt5_squish_fast},
                                              {7, mt_compress_dxt5_stb}};
  for (const auto& [quality, expected] : cases) {
    bytes chosen(dxt5_image_bytes(64, 64)), direct(chosen.size());
    mt_compress_dxt5_by_quality(quality, frame.data(), chosen.data(), 64, 64);
    expected(frame.data(), direct.data(), 64, 64);
    EXPECT_EQ(chosen, direct) << "quality " << quality;
  }
}

TEST(framecache_packing, packs_bgra_frames_as_dxt5_and_lossless_frames_as_they_are) {
  const int w = 96, h = 54;
  const bytes rgba = ktv::test::test_frame_rgba(w, h);
  const bytes bgra = ktv::test::rgba_to_bgra(rgba);
  bytes work, packed, out;

  ASSERT_TRUE(framecache_pack_frame(bgra.data(), bgra.size(), ktv_frame_format::bgra, w, h, false, 0, work, packed));
  // Built from the RGBA pixels although the call received BGRA, so a skipped channel swap would
  // show as different blocks.
  bytes expected(dxt5_image_bytes(w, h));
  mt_compress_dxt5_fastdxtc(rgba.data(), expected.data(), w, h);
  ASSERT_EQ(unpack_guarded(packed, expected.size(), out), expected.size());
  EXPECT_EQ(out, expected) << "flipped to RGBA, then compressed";

  // With the lossless flag set the pixels must come back in BGRA order, neither swapped nor
  // compressed to DXT5. The work and packed buffers still hold the previous frame and are reused.
  ASSERT_TRUE(framecache_pack_frame(bgra.data(), bgra.size(), ktv_frame_format::bgra, w, h, true, 0, work, packed));
  ASSERT_EQ(unpack_guarded(packed, bgra.size(), out), bgra.size());
  EXPECT_EQ(out, bgra);

  ASSERT_TRUE(
      framecache_pack_frame(expected.data(), expected.size(), ktv_frame_format::dxt5, w, h, false, 0, work, packed));
  ASSERT_EQ(unpack_guarded(packed, expected.size(), out), expected.size());
  EXPECT_EQ(out, expected) << "DXT frames are packed as they are";

  // A 96x54 frame needs 96 * 54 * 4 = 20736 bytes. A source of 100 must be refused, not read past
  // its end.
  EXPECT_FALSE(framecache_pack_frame(bgra.data(), 100, ktv_frame_format::bgra, w, h, false, 0, work, packed));
}

}  // namespace
