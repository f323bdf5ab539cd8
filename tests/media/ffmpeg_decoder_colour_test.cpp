// BGRA pictures of sources tagged with each colour matrix and range, against ffmpeg's own conversion
// of the same files: the decoder's packed pictures and the pipeline's converter, bit for bit.

#include "media/ffmpeg_test_media.h"
#include "media/ktv_ffmpeg_decoder.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
}

namespace {

using ktv::test::ffmpeg_test_clips;
using ktv::test::md5_hex;

struct colour_case {
  const char* codec;         // ffmpeg encoder
  const char* pixel_format;  // of the coded pictures
  const char* matrix;        // "-colorspace" tag; empty: untagged
  const char* range;         // "-color_range" tag; empty: untagged
};

std::string name_of(const colour_case& c) {
  return std::string(c.codec) + "_" + c.pixel_format + "_" + (*c.matrix ? c.matrix : "untagged") + "_" +
         (*c.range ? c.range : "untagged");
}

// Makes a three-frame clip with the tags (a DNxHR clip needs 256 x 120 pixels at least).
std::string make_clip(const colour_case& c) {
  auto& clips = ffmpeg_test_clips::get();
  const bool dnxhr = std::string(c.codec) == "dnxhd";
  const std::string path = clips.folder() + "/colour_" + name_of(c) + (dnxhr ? ".mxf" : ".mkv");
  std::vector<std::string> args = {
      "-f",        "lavfi",       "-i",   dnxhr ? "testsrc2=size=256x120:rate=25" : "testsrc2=size=64x48:rate=25",
      "-frames:v", "3",           "-c:v", c.codec,
      "-pix_fmt",  c.pixel_format};
  if (dnxhr) args.insert(args.end(), {"-profile:v", "dnxhr_hq"});
  if (*c.matrix) args.insert(args.end(), {"-colorspace", c.matrix});
  if (*c.range) args.insert(args.end(), {"-color_range", c.range});
  args.push_back(path);
  EXPECT_TRUE(ktv::test::run_ffmpeg(args)) << "ffmpeg could not make " << path;
  return path;
}

TEST(ffmpeg_decoder_colour, bgra_pictures_follow_the_tagged_matrix_and_range_as_ffmpeg_converts_them) {
  std::vector<colour_case> cases;
  // Every matrix with every range on 4:2:0 pictures whose format says nothing about the range, and
  // the rarer matrices once.
  for (const char* matrix : {"", "bt709", "smpte170m", "bt2020nc"}) {
    for (const char* range : {"", "tv", "pc"}) cases.push_back({"ffv1", "yuv420p", matrix, range});
  }
  for (const char* matrix : {"bt470bg", "fcc", "smpte240m"}) cases.push_back({"ffv1", "yuv420p", matrix, "tv"});
  // Formats of their own: H.264's full-range pictures arrive in the JPEG formats, DNxHR as 4:2:2 in
  // BT.709, and 10-bit 4:2:2.
  cases.push_back({"libx264", "yuvj420p", "", ""});
  cases.push_back({"libx264", "yuvj420p", "bt709", ""});
  cases.push_back({"libx264", "yuv420p", "bt709", "tv"});
  cases.push_back({"dnxhd", "yuv422p", "bt709", "tv"});
  cases.push_back({"libx264", "yuv422p10le", "bt2020nc", "pc"});

  auto& clips = ffmpeg_test_clips::get();
  // One converter for every clip: most share size and format, so its scaler is kept between them and
  // must take each picture's tags all the same.
  ktv_ffmpeg_bgra_converter converter;
  std::vector<std::string> first_hashes;
  for (const colour_case& c : cases) {
    SCOPED_TRACE(name_of(c));
    const std::string clip = make_clip(c);
    const std::vector<std::string> expected =
        ktv::test::ffmpeg_framemd5(clip, {"-pix_fmt", "bgra"}, clips.folder() + "/colour_hashes.txt");
    ASSERT_EQ(expected.size(), 3u);
    if (std::string(c.codec) == "ffv1") first_hashes.push_back(expected[0]);

    ktv_ffmpeg_decoder d(clip);
    ASSERT_EQ(d.open(), 0);
    const int w = d.get_width(), h = d.get_height();
    std::vector<uint8_t> copy(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < expected.size(); ++i) {
      ASSERT_EQ(d.decode_next_video_frame(), 0) << "frame " << i;
      const uint8_t* packed = d.get_frame_bgra_packed();
      ASSERT_NE(packed, nullptr);
      EXPECT_EQ(md5_hex(packed, copy.size()), expected[i]) << "decoder, frame " << i;
      AVFrame* frame = nullptr;
      ASSERT_EQ(d.take_current_frame(&frame, nullptr), 0);
      ASSERT_TRUE(converter.copy(frame, w, h, copy.data()));
      ktv_ffmpeg_decoder::free_frame(&frame);
      EXPECT_EQ(md5_hex(copy.data(), copy.size()), expected[i]) << "converter, frame " << i;
    }
  }
  // The tags matter: untagged, BT.709 and BT.2020 limited-range pictures all look different.
  ASSERT_EQ(first_hashes.size(), 15u);
  EXPECT_NE(first_hashes[0], first_hashes[4]);
  EXPECT_NE(first_hashes[4], first_hashes[10]);
}

}  // namespace
