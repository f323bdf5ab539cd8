// Positioning of ktv_ffmpeg_decoder: frame-exact seeks forward and back (within a group of pictures,
// across key frames, beyond the decode-ahead distance, in containers whose streams start late), the
// key-frame seek, and their result codes. Pictures are compared with ffmpeg's own hashes.

#include "media/ffmpeg_test_media.h"
#include "media/ktv_ffmpeg_decoder.h"

#include <gtest/gtest.h>

namespace {

using ktv::test::ffmpeg_test_clips;
using ktv::test::md5_hex;

std::string bgra_hash(ktv_ffmpeg_decoder& d) {
  const uint8_t* p = d.get_frame_bgra_packed();
  return p ? md5_hex(p, static_cast<size_t>(d.get_width()) * d.get_height() * 4) : "(no picture)";
}

struct exact_case {
  const char* name;
  const std::string& (ffmpeg_test_clips::*clip)();
  std::vector<int> frames;  // visited in this order
};

TEST(ffmpeg_decoder_seek, seek_exact_lands_on_every_requested_frame) {
  auto& clips = ffmpeg_test_clips::get();
  const std::vector<exact_case> cases = {
      // Within and across groups of 12 pictures with B-frames, back and forth, the ends.
      {"mp4", &ffmpeg_test_clips::h264_clip, {37, 5, 12, 11, 49, 0, 24, 23, 30, 31, 1}},
      // Streams that start 1.4 s late.
      {"ts", &ffmpeg_test_clips::ts_clip, {30, 2, 13, 48}},
      // More than the decode-ahead distance forward, then back, with key frames every 2 s.
      {"long", &ffmpeg_test_clips::long_clip, {3, 180, 149, 151, 60, 199}},
      // One key frame only: every seek decodes from the start of the file.
      {"one key", &ffmpeg_test_clips::one_key_clip, {190, 20, 150}},
  };
  for (const exact_case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string& clip = (clips.*c.clip)();
    const std::vector<std::string>& expected = clips.bgra_hashes(clip);
    ASSERT_FALSE(expected.empty());
    ktv_ffmpeg_decoder d(clip);
    ASSERT_EQ(d.open(), 0);
    for (int n : c.frames) {
      SCOPED_TRACE(n);
      ASSERT_LT(static_cast<size_t>(n), expected.size());
      ASSERT_EQ(d.seek_exact(static_cast<int64_t>(d.frame_index_to_ms(n))), 0);
      EXPECT_EQ(d.get_current_frame_index(), static_cast<uint64_t>(n));
      EXPECT_EQ(bgra_hash(d), expected[n]);
      // Decoding goes on from there.
      if (static_cast<size_t>(n) + 1 < expected.size()) {
        ASSERT_EQ(d.decode_next_video_frame(), 0);
        EXPECT_EQ(bgra_hash(d), expected[n + 1]);
      }
    }
  }
}

TEST(ffmpeg_decoder_seek, seek_ms_lands_on_key_frames_and_checks_its_target) {
  auto& clips = ffmpeg_test_clips::get();
  const std::vector<std::string>& expected = clips.bgra_hashes(clips.h264_clip());
  ktv_ffmpeg_decoder d(clips.h264_clip());
  ASSERT_EQ(d.open(), 0);
  // Before any decode: the first picture is decoded (and the duration known) on the way.
  EXPECT_EQ(d.seek_ms(2001), FFMPEG_DECODER_INCORRECT_ARGUMENTS);
  EXPECT_EQ(d.get_duration_ms(), 2000);
  EXPECT_EQ(d.seek_previous_frame(), FFMPEG_DECODER_INCORRECT_ARGUMENTS);  // at frame 0
  // Key frames are every 12 pictures: 24 is one.
  ASSERT_EQ(d.seek_frame(24), 0);
  EXPECT_EQ(d.get_current_frame_index(), 24u);
  EXPECT_EQ(bgra_hash(d), expected[24]);
  // Within half a frame of where it is: nothing moves.
  ASSERT_EQ(d.seek_ms(24 * 40 + 15), 0);
  EXPECT_EQ(d.get_position_ms(), 24 * 40);
  // Back to the start, and before it.
  ASSERT_EQ(d.seek_ms(0), 0);
  EXPECT_EQ(bgra_hash(d), expected[0]);
  ASSERT_EQ(d.seek_ms(480), 0);
  ASSERT_EQ(d.seek_ms(-300), 0);
  EXPECT_EQ(d.get_position_ms(), 0);
  EXPECT_EQ(bgra_hash(d), expected[0]);
  ASSERT_EQ(d.seek_seconds(1.44), 0);  // frame 36, a key frame
  EXPECT_EQ(bgra_hash(d), expected[36]);
  ASSERT_EQ(d.seek_previous_frame(), 0);  // back to frame 35: the key frame before it
  EXPECT_EQ(d.get_current_frame_index(), 24u);
  EXPECT_EQ(d.seek_exact(2500), FFMPEG_DECODER_INCORRECT_ARGUMENTS);
}

TEST(ffmpeg_decoder_seek, sound_catches_up_with_the_picture_after_a_seek) {
  auto& clips = ffmpeg_test_clips::get();
  ktv_ffmpeg_decoder d(clips.h264_clip());
  ASSERT_EQ(d.open(), 0);
  ASSERT_EQ(d.seek_ms(1440), 0);
  ASSERT_EQ(d.decode_next_audio(), 0);
  EXPECT_NEAR(static_cast<double>(d.get_audio_position_ms()), 1440.0, 50.0);
  // Forward from the next key packet.
  ASSERT_EQ(d.seek_ms(0), 0);
  ASSERT_EQ(d.seek_forward(1000), 0);
  EXPECT_EQ(d.get_current_frame_index(), 25u);
  EXPECT_EQ(bgra_hash(d), clips.bgra_hashes(clips.h264_clip())[25]);
  EXPECT_NEAR(static_cast<double>(d.get_audio_position_ms()), 1000.0, 50.0);
}

// ffmpeg's SWF demuxer knows no duration, cannot seek and marks no packet as key: the file is
// read from its start after its length was found, and seeks decode on from the start again.
TEST(ffmpeg_decoder_seek, a_file_that_cannot_seek_plays_from_its_start_and_seeks_from_there) {
  const std::string path = ktv::test::fresh_folder("ffmpeg_swf") + "/counter.swf";
  ASSERT_TRUE(ktv::test::run_ffmpeg(
      {"-f", "lavfi", "-i", "testsrc=size=32x32:rate=10", "-frames:v", "6", "-c:v", "flv1", "-f", "swf", path}));
  ktv_ffmpeg_decoder d(path);
  ASSERT_EQ(d.open(), FFMPEG_DECODER_OK);
  for (int64_t ms = 0; ms <= 500; ms += 100) {
    ASSERT_EQ(d.decode_next_video_frame(), FFMPEG_DECODER_OK) << ms;
    EXPECT_EQ(d.get_position_ms(), ms);
  }
  EXPECT_EQ(d.get_duration_ms(), 500);
  EXPECT_EQ(d.decode_next_video_frame(), FFMPEG_DECODER_VIDEO_END);
  for (int64_t ms : {200, 0, 400}) {
    ASSERT_EQ(d.seek_exact(ms), FFMPEG_DECODER_OK) << ms;
    EXPECT_EQ(d.get_position_ms(), ms);
  }
}

}  // namespace
