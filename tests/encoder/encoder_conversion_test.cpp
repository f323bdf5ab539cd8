// Converting jobs on ffmpeg-made inputs: the chunk and information file counts against ffprobe, the
// Lossless frames read back as KTV plays a converted video (from its frame cache) against ffmpeg's
// framemd5, picture sequences, skipped and rewritten chunks, cancelled and killed jobs, and bad input.

#include "encoder_test_support.h"

#include "ktvse_conversion.h"
#include "ktvse_files.h"

#include "media/ktv_cachedmediaframe.h"
#include "media/ktv_ffmpegmedia.h"
#include "media/ktv_framecache_file.h"
#include "media/ktv_memcachefile.h"
#include "media/ktv_pooledmedia.h"
#include "support/ktv_program_runner.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;
using namespace ktv::test;

namespace {

// Feeds small generated inputs to encoder_convert and judges a job by the text it returns, by
// job.state and by the files left in the cache folder beside the input. A conversion makes two
// passes, a prerun and then the compression, and reports both as texts to the test_host; the
// cancel and kill tests use those texts as their trigger. The expected names and counts rest on
// one layout: a chunk holds up to 50 frames and is named after its first frame, counted from 0.
// Two tests form a pair: one runs the other in a child process and passes it the video through an
// environment variable.
class encoder_conversion : public encoder_fixture {};

TEST_F(encoder_conversion, a_video_gives_chunks_that_ktv_reads_as_the_source_frames) {
  const std::string video = folder + "/clip.mkv";
  ASSERT_TRUE(make_lossless_video(video, 64, 48, 120));
  ASSERT_EQ(ffprobe_frame_count(video), 120);

  t_encoder_job job = waiting_job(video, ENC_LOSSLESS);
  test_host host;
  ASSERT_EQ(encoder_convert(job, host), kEncoderNoError);
  EXPECT_EQ(job.state, JOB_READY);
  EXPECT_FALSE(host.progress_texts.empty());
  EXPECT_EQ(host.progress_texts.front(), "Prerun, Frame 5");
  EXPECT_EQ(host.progress_texts.back(), "Compress, Frame 120");

  const std::string cache = folder + "/cache/clipmkv/";
  // The names come in text order, so "__100" stands before "__50". 120 frames give chunks starting
  // at 0, 50 and 100, the last with the remaining 20.
  EXPECT_EQ(chunk_names(cache), (std::vector<std::string>{"__0.kqc", "__100.kqc", "__50.kqc"}));
  EXPECT_EQ(chunk_frame_count(cache + "__0.kqc"), 50);
  EXPECT_EQ(chunk_frame_count(cache + "__100.kqc"), 20);
  EXPECT_EQ(videoinfo_length(cache), 120);

  // The video opened as KTV opens a video plays from these chunks, and every frame read from them is
  // the source frame (its rows bottom first).
  const std::vector<std::string> md5 = ffmpeg_framemd5(video, {"-pix_fmt", "bgra"}, folder + "/md5.txt");
  // Guards md5[i] below, which is indexed up to 119.
  ASSERT_EQ(md5.size(), 120u);
  ktv_ffmpegmedia media;
  ASSERT_TRUE(media.openVerifyInit(video)) << media.error_text();
  // Without this check the frames could come from decoding the video itself, and the comparison
  // would say nothing about the chunks.
  ASSERT_EQ(media.pictures(), ktv_ffmpegmedia::t_pictures::frame_cache);
  ASSERT_EQ(media.cache_folder(), cache);
  EXPECT_EQ(media.frame_count(), 120u);
  EXPECT_FLOAT_EQ(media.frame_ms(), 40.0f);
  // The three chunks cover frames 0 to 119 and are read before the loop asks for a frame.
  for (uint32_t chunk : {0u, 50u, 100u}) ASSERT_TRUE(ktv_readcache(&media, chunk)) << chunk;
  for (uint32_t i = 0; i < 120; ++i) {
    std::vector<uint8_t> pixels(64 * 48 * 4);
    ASSERT_EQ(media.get_frame(i)->copy_pixels(pixels.data(), pixels.size()), pixels.size()) << i;
    // ffmpeg hashes the top row first while the chunk keeps the bottom row first, so the rows are
    // turned back before hashing.
    EXPECT_EQ(md5_hex(flipped_rows(pixels, 64, 48).data(), pixels.size()), md5[i]) << "frame " << i;
  }
  release_chunk_files_of(&media);
}

// DXT5 loses detail, so an exact hash cannot match; the decoded chunk is measured against the
// source by its signal-to-noise ratio instead. 12 frames fit into the single chunk __0.kqc.
TEST_F(encoder_conversion, dxt5_qualities_stay_close_to_the_source) {
  const std::string video = folder + "/clip.mkv";
  ASSERT_TRUE(make_lossless_video(video, 64, 48, 12));
  const struct {
    int quality;
    double min_psnr;
  } qualities[] = {{ENC_FAST, 25}, {ENC_QUALITY, 25}, {ENC_HIGH, 24}, {ENC_ULTRA, 25}};  // testsrc2's sharp edges
  for (const auto& q : qualities) {
    t_encoder_job job = waiting_job(video, q.quality);
    // The four qualities write to the same chunk path. With overwrite off, the second job would
    // keep the first one's chunk and the wrong quality would be measured.
    job.overwrite = 1;
    test_host host;
    ASSERT_EQ(encoder_convert(job, host), kEncoderNoError) << q.quality;
    const std::string hap = folder + "/hap" + std::to_string(q.quality) + ".mov";
    // The chunk is wrapped as a Hap movie so that ffprobe and ffmpeg can read its frames.
    ASSERT_TRUE(wrap_chunk_as_hap(folder + "/cache/clipmkv/__0.kqc", hap, 25)) << q.quality;
    EXPECT_EQ(ffprobe_frame_count(hap), 12);
    EXPECT_GT(ffmpeg_psnr(hap, video, folder + "/psnr.txt"), q.min_psnr) << encoder_quality_name(q.quality);
  }
}

TEST_F(encoder_conversion, a_picture_sequence_converts_in_name_order_at_its_rate) {
  const std::string shots = folder + "/shots";
  fs::create_directories(shots);
  ASSERT_TRUE(
      run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=32x16:rate=25", "-frames:v", "60", shots + "/shot_%04d.png"}));
  // A two-digit number among four-digit ones: the name shares the prefix but not the digit count,
  // so it must stay out of the sequence.
  fs::copy_file(shots + "/shot_0001.png", shots + "/shot_01.png");
  t_encoder_job job = waiting_job(shots + "/shot_0001.png", ENC_FAST);
  job.rate_index = 1;  // 30 per second
  test_host host;
  ASSERT_EQ(encoder_convert(job, host), kEncoderNoError);
  // The cache folder takes the name of the picture the job was given, without its dot.
  const std::string cache = shots + "/cache/shot_0001png/";
  EXPECT_EQ(chunk_names(cache), (std::vector<std::string>{"__0.kqc", "__50.kqc"}));
  // 60 pictures leave 60 - 50 = 10 for the second chunk; had shot_01.png been taken in, there
  // would be 11.
  EXPECT_EQ(chunk_frame_count(cache + "__50.kqc"), 10) << "shot_01.png is no part of the sequence";
  // At 30 per second a frame lasts 1000000 / 30 = 33333 microseconds; the information file below
  // carries the same duration as 33 whole milliseconds.
  EXPECT_EQ(chunk_int(cache + "__0.kqc", 64), 33333);
  EXPECT_EQ(videoinfo_length(cache), 60);
  EXPECT_NE(read_file(encoder_videoinfo_path(cache)).find("millisperframe=\"33\""), std::string::npos);
}

TEST_F(encoder_conversion, existing_chunks_are_kept_unless_overwrite_is_on) {
  const std::string video = folder + "/clip.mkv";
  ASSERT_TRUE(make_lossless_video(video, 32, 16, 60));
  t_encoder_job job = waiting_job(video, ENC_FAST);
  test_host host;
  ASSERT_EQ(encoder_convert(job, host), kEncoderNoError);
  const std::string chunk = folder + "/cache/clipmkv/__0.kqc";
  const auto first_time = fs::last_write_time(chunk);
  // The inode tells a replaced file from an untouched one even when both writes fall within the
  // clock's resolution.
  const auto first_inode = file_inode(chunk);
  t_encoder_job again = waiting_job(video, ENC_FAST);
  ASSERT_EQ(encoder_convert(again, host), kEncoderNoError);
  EXPECT_EQ(again.state, JOB_READY);
  EXPECT_EQ(file_inode(chunk), first_inode) << "overwrite off writes nothing again";
  EXPECT_EQ(fs::last_write_time(chunk), first_time);
  again.overwrite = 1;
  ASSERT_EQ(encoder_convert(again, host), kEncoderNoError);
  // This holds only if the chunk is put in place as a new file; rewriting the old file in place
  // would keep its inode.
  EXPECT_NE(file_inode(chunk), first_inode) << "overwrite on writes the chunk again";
  EXPECT_EQ(chunk_frame_count(chunk), 50);
}

TEST_F(encoder_conversion, a_cancelled_job_ends_as_error_and_leaves_only_complete_chunks) {
  const std::string video = folder + "/clip.mkv";
  ASSERT_TRUE(make_lossless_video(video, 32, 16, 120));
  const struct {
    const char* stop_at;
    const char* result;
  } cases[] = {{"Prerun, Frame 10", "User canceled first decoding loop"},
               {"Compress, Frame 70", "User canceled second encoding loop"}};
  for (const auto& c : cases) {
    // Chunks left by the case before would be kept, as overwrite is off, and would blur what this
    // case wrote.
    fs::remove_all(folder + "/cache");
    t_encoder_job job = waiting_job(video, ENC_LOSSLESS);
    test_host host;
    host.stop_at = c.stop_at;
    EXPECT_EQ(encoder_convert(job, host), c.result);
    EXPECT_EQ(job.state, JOB_ERROR);
    const std::vector<std::string> left = chunk_names(folder + "/cache/clipmkv/");
    // Stopped at frame 70, frames 1 to 50 are complete and the second chunk has only 20 of its 50.
    // The loop also accepts an empty list, which suits a stop in the prerun.
    for (const std::string& name : left) EXPECT_EQ(name, "__0.kqc") << "only the complete first chunk: " << c.stop_at;
    EXPECT_FALSE(fs::exists(folder + "/cache/clipmkv/ktvvideoinfo.ktvvideoinfo"));
  }
}

// Run in a child process by the next test: converts and kills itself in the middle of a chunk.
TEST_F(encoder_conversion, killed_child) {
  // Without the variable, as in an ordinary run of the whole suite, the test skips itself instead
  // of killing the test program.
  const char* video = std::getenv("KTV_ENCODER_KILL_VIDEO");
  if (!video) GTEST_SKIP() << "run by killing_the_encoder_mid_job_leaves_only_complete_chunks";
  (*config)->set_int("/filecache/", "usecache", 1);
  t_encoder_job job = waiting_job(video, ENC_LOSSLESS);
  test_host host;
  host.on_text = [](const std::string& text) {
    // SIGKILL cannot be caught, so no destructor or clean-up code runs, unlike in the cancelled
    // job.
    if (text == "Compress, Frame 70") std::raise(SIGKILL);
  };
  encoder_convert(job, host);
  ADD_FAILURE() << "the conversion was not killed";
}

TEST_F(encoder_conversion, killing_the_encoder_mid_job_leaves_only_complete_chunks) {
  const std::string video = folder + "/clip.mkv";
  ASSERT_TRUE(make_lossless_video(video, 32, 16, 120));
  // The video lies in this test's folder, so the child's cache lands there too and can be examined
  // after its death.
  run_cases_in_child("encoder_conversion.killed_child", {"KTV_ENCODER_KILL_VIDEO=" + video});
  const std::string cache = folder + "/cache/clipmkv/";
  ASSERT_TRUE(fs::exists(cache + "__0.kqc")) << "the child got as far as the second chunk";
  EXPECT_FALSE(fs::exists(cache + "__50.kqc")) << "the chunk it was writing is not in place";
  // A later run with overwrite off completes the rest; every chunk is whole.
  t_encoder_job job = waiting_job(video, ENC_LOSSLESS);
  test_host host;
  // The surviving first chunk needs no overwrite; the job has to add the chunks at 50 and 100,
  // giving 50 + 50 + 20 = 120 frames.
  ASSERT_EQ(encoder_convert(job, host), kEncoderNoError);
  EXPECT_EQ(chunk_frame_count(cache + "__0.kqc"), 50);
  EXPECT_EQ(chunk_frame_count(cache + "__50.kqc"), 50);
  EXPECT_EQ(chunk_frame_count(cache + "__100.kqc"), 20);
  ktv_ffmpegmedia media;
  ASSERT_TRUE(media.openVerifyInit(video)) << media.error_text();
  EXPECT_EQ(media.pictures(), ktv_ffmpegmedia::t_pictures::frame_cache) << "the cache is whole";
  for (uint32_t chunk : {0u, 50u, 100u}) EXPECT_TRUE(ktv_readcache(&media, chunk)) << chunk;
  release_chunk_files_of(&media);
}

TEST_F(encoder_conversion, bad_input_ends_the_job_as_error_with_its_reason) {
  const std::string text_file = folder + "/notes.mov";
  write_file(text_file, "this is no video\n");
  const std::string video = folder + "/clip.mkv";
  ASSERT_TRUE(make_lossless_video(video, 32, 16, 30));
  const std::string cut = folder + "/cut.mkv";
  // The first 200 bytes keep the start of a real video but not its frames. The expected text is
  // just "FFMPeg ", leaving open which step refuses it.
  write_file(cut, read_file(video).substr(0, 200));
  const std::string odd = folder + "/odd.mkv";
  // 30 is no multiple of four (30 % 4 = 2), and DXT5 codes blocks of 4 x 4 pixels.
  ASSERT_TRUE(make_lossless_video(odd, 30, 16, 5));
  const std::string shots = folder + "/shots";
  fs::create_directories(shots);
  ASSERT_TRUE(
      run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=32x16:rate=25", "-frames:v", "5", shots + "/s_%02d.png"}));
  // The third of five pictures is bad, so the job starts on a good one and fails along the way;
  // broken_01.png below fails as the very first picture and gives a different text.
  write_file(shots + "/s_03.png", "no picture");
  write_file(folder + "/broken_01.png", "no picture");

  const struct {
    std::string file;
    int quality;
    std::string result_start;
  } cases[] = {
      {text_file, ENC_FAST, "FFMPeg open error: "},
      {cut, ENC_FAST, "FFMPeg "},
      {folder + "/missing.mov", ENC_FAST, "FFMPeg open error: "},
      {odd, ENC_FAST,
       "Compressed media must be multiple of four in width and height.\nUse 'Lossless' or rescale media."},
      {shots + "/s_01.png", ENC_FAST, "FreeImage opening error"},
      {folder + "/broken_01.png", ENC_FAST, "FreeImage open error"},
  };
  for (const auto& c : cases) {
    t_encoder_job job = waiting_job(c.file, c.quality);
    test_host host;
    const std::string result = encoder_convert(job, host);
    // Only the start is compared, because some reasons go on with details. substr shortens itself
    // to a result that is shorter than the expected start, so this cannot throw.
    EXPECT_EQ(result.substr(0, c.result_start.size()), c.result_start) << c.file << ": " << result;
    EXPECT_EQ(job.state, JOB_ERROR) << c.file;
  }
  // The same 30 x 16 video that was refused above: the size limit comes from the block coding,
  // which Lossless does not use.
  t_encoder_job lossless = waiting_job(odd, ENC_LOSSLESS);
  test_host host;
  EXPECT_EQ(encoder_convert(lossless, host), kEncoderNoError) << "Lossless takes any size";
}

}  // namespace
