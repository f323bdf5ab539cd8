// The frame cache KTV_ENCODER makes of a video: where it is looked for by the file-cache settings,
// and when it is whole and the video's own (a table of damaged, incomplete, stale and foreign caches).

#include "media/ktv_video_framecache.h"

#include "core/ktv_configuration.h"
#include "media/ktv_video_cache_maker.h"
#include "support/ktv_test_env.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <functional>

namespace fs = std::filesystem;

namespace {

// 120 frames make three chunks, __0 and __50 with 50 frames and __100 with 20. The short last
// chunk is what the final check of this file builds on.
constexpr int kW = 8, kH = 4, kFrames = 120;

// Whole milliseconds, the rest cut off: 12 s and 345678901 ns give 12345.
int64_t modified_ms(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}

// Counts in whole seconds and so may lie up to 999 ms behind the clock. The stale case adds 1000
// to it to be sure of passing the times of the cache files just written.
int64_t modified_ms_now() { return static_cast<int64_t>(std::time(nullptr)) * 1000; }

// Gives each test a fresh folder with a small source file, settings that point to an absolute
// cache folder, and the facts a reader of the video would report. No cache exists until a test
// calls write_cache(). The source holds plain text, so what is known of the video comes from facts
// alone.
class video_framecache : public ::testing::Test {
 protected:
  void SetUp() override {
    // The settings are reset before the configuration is referenced, and the changes below are
    // made through that reference.
    ktv::test::reset_settings();
    config = std::make_unique<ktv_singleton_ref<ktv_configuration>>();
    folder = ktv::test::fresh_folder("video-framecache");
    source = folder + "/clip.mp4";
    ktv::test::write_file(source, "a video");
    // The source an hour older than its cache.
    ktv::test::set_file_times(source, std::time(nullptr) - 3600);
    (*config)->set_int("/filecache/", "usecache", 2);
    (*config)->set_string("/filecache/", "abspath_x64", folder + "/frames/");
    // The folder's name is the video's file name without the dot of its extension. The closing
    // separator is needed, because file names are appended to this string as they are.
    cache = folder + "/frames/clipmp4/";
    // Read after the file time was set back, so the facts carry the older time; the cache written
    // later is then newer than the video.
    facts = {kW, kH, 25.0, kFrames, modified_ms(source)};
  }
  // A whole cache of the clip, 25 frames per second.
  void write_cache(uint32_t info_length = 0) {
    // Uniform grey frames, as the checks look at sizes, counts and times rather than at pictures.
    // 40 ms per frame matches the 25 frames per second in facts, and an info_length of 0 writes
    // the true count of 120.
    std::vector<std::vector<uint8_t>> frames(kFrames, std::vector<uint8_t>(kW * kH * 4, 0x80));
    ASSERT_TRUE(ktv::test::write_video_cache(cache, kW, kH, frames, 40.0f, true, info_length));
  }
  // Held by pointer so that the reference is taken in SetUp() after the reset and not when the
  // fixture is constructed.
  std::unique_ptr<ktv_singleton_ref<ktv_configuration>> config;
  std::string folder, source, cache;
  t_video_source_facts facts;
};

TEST_F(video_framecache, the_folder_follows_the_settings_the_encoder_writes_by) {
  // usecache picks the place: 2 the absolute folder, 1 a folder beside the video named by relpath
  // ("cache" unless set), 0 none at all, which gives an empty string.
  EXPECT_EQ(video_cache_folder(source), cache);
  (*config)->set_string("/filecache/", "abspath_x64", folder + "/frames");  // stored without a separator
  EXPECT_EQ(video_cache_folder(source), cache);
  (*config)->set_int("/filecache/", "usecache", 1);
  EXPECT_EQ(video_cache_folder(source), folder + "/cache/clipmp4/");
  (*config)->set_string("/filecache/", "relpath", "frames");
  EXPECT_EQ(video_cache_folder(source), folder + "/frames/clipmp4/");
  (*config)->set_int("/filecache/", "usecache", 0);
  EXPECT_EQ(video_cache_folder(source), "") << "no file cache: every video is decoded";
  // Only the last dot goes, so take.1.mkv keeps its first one. A dot that begins the name is kept,
  // because there is no extension after it.
  EXPECT_EQ(filecache_folder_leaf("/a/intro.mov"), "intromov");
  EXPECT_EQ(filecache_folder_leaf("/a/.clip"), ".clip");
  EXPECT_EQ(filecache_folder_leaf("/a/take.1.mkv"), "take.1mkv");
  EXPECT_FALSE(fs::exists(cache)) << "looking creates nothing";
}

TEST_F(video_framecache, a_whole_cache_of_the_video_is_used_with_its_frame_count_and_rate) {
  // Asked before write_cache(): a missing folder is a state of its own, apart from an incomplete
  // or damaged cache.
  EXPECT_EQ(check_video_cache(source, facts).state, t_video_cache_state::none) << "no cache: nothing to say";
  write_cache();
  const t_video_cache_check check = check_video_cache(source, facts);
  EXPECT_EQ(check.state, t_video_cache_state::usable) << check.why;
  EXPECT_EQ(check.folder, cache);
  EXPECT_EQ(check.frames, 120u);
  EXPECT_FLOAT_EQ(check.frame_ms, 40.0f);
  // A count the file gives by its duration may be a frame off; an unknown count is not compared.
  for (int64_t count : {119, 121, -1}) {
    // Against the 120 frames of the cache, 119 and 121 are one off and accepted; -1 stands for
    // unknown. The table of the next test shows 150 refused.
    facts.frame_count = count;
    EXPECT_EQ(check_video_cache(source, facts).state, t_video_cache_state::usable) << count;
  }
}

TEST_F(video_framecache, caches_that_are_not_whole_or_not_the_videos_are_refused_with_the_reason) {
  const struct {
    const char* what;
    // Spoils either the files in the cache folder or the facts about the video, so that a case can
    // go wrong from both sides.
    std::function<void(const std::string& cache, t_video_source_facts& facts)> spoil;
    t_video_cache_state state;
    // The beginning of the expected reason; whatever text follows it is not compared.
    const char* why;
  } cases[] = {
      {"no information file",
       [](const std::string& c, t_video_source_facts&) { fs::remove(c + "ktvvideoinfo.ktvvideoinfo"); },
       t_video_cache_state::incomplete, "its video information file is missing (the conversion did not finish)"},
      {"a chunk missing", [](const std::string& c, t_video_source_facts&) { fs::remove(c + "__50.kqc"); },
       t_video_cache_state::incomplete, "the chunk __50.kqc is missing"},
      {"the video touched",
       [](const std::string&, t_video_source_facts& f) { f.modified_ms = modified_ms_now() + 1000; },
       t_video_cache_state::stale, "the video is newer than its frame cache"},
      {"an information file of rubbish",
       [](const std::string& c, t_video_source_facts&) {
         ktv::test::write_file(c + "ktvvideoinfo.ktvvideoinfo", "<x");
       },
       t_video_cache_state::damaged, "its video information file is damaged"},
      {"a length of 0",
       [](const std::string& c, t_video_source_facts&) {
         // Well-formed and right in size and rate, so the length of 0 is what makes it damaged.
         ktv::test::write_file(c + "ktvvideoinfo.ktvvideoinfo",
                               "<KTVVideoinfo><videoinfo width=\"8\" height=\"4\" length=\"0\" millisperframe=\"40\"/>"
                               "</KTVVideoinfo>");
       },
       t_video_cache_state::damaged, "its video information file is damaged"},
      {"a header in capitals",
       [](const std::string& c, t_video_source_facts&) {
         // The last of the three chunks, so the headers have to be checked beyond the first. Nine
         // bytes replace nine, which leaves the file's length as it was.
         std::string bytes = ktv::test::read_file(c + "__100.kqc");
         bytes.replace(0, 9, "LUMERANTA");
         ktv::test::write_file(c + "__100.kqc", bytes);
       },
       t_video_cache_state::damaged, "the chunk __100.kqc has no valid header"},
      {"a chunk of one byte",
       [](const std::string& c, t_video_source_facts&) { ktv::test::write_file(c + "__0.kqc", "x"); },
       t_video_cache_state::damaged, "the chunk __0.kqc has no valid header"},
      {"another size", [](const std::string&, t_video_source_facts& f) { f.width = 16; }, t_video_cache_state::mismatch,
       "it was made of a video of 8 x 4, this one is 16 x 4"},
      {"another rate", [](const std::string&, t_video_source_facts& f) { f.fps = 30; }, t_video_cache_state::mismatch,
       "it was made at 40 ms per frame"},
      {"more frames", [](const std::string&, t_video_source_facts& f) { f.frame_count = 150; },
       t_video_cache_state::mismatch, "it holds 120 frames, the video 150"},
  };
  for (const auto& c : cases) {
    // Each case deletes or overwrites something, so the cache is built anew to keep one case's
    // damage out of the next. The facts are copied for the same reason.
    fs::remove_all(cache);
    write_cache();
    t_video_source_facts spoilt = facts;
    c.spoil(cache, spoilt);
    const t_video_cache_check check = check_video_cache(source, spoilt);
    EXPECT_EQ(check.state, c.state) << c.what << ": " << check.why;
    // rfind with position 0 can find a match only at the start, which makes this a prefix test.
    EXPECT_EQ(check.why.rfind(c.why, 0), 0u) << c.what << ": " << check.why;
  }
  // An information file that counts more frames than the chunks hold.
  fs::remove_all(cache);
  // The information file says 170 while the chunks still hold 120 frames. The facts say 170 too,
  // so the two counts agree and the chunks have to give it away: of 170 frames, 70 remain from
  // frame 100 on, so __100 should be full with 50 but holds 20.
  write_cache(170);
  facts.frame_count = 170;
  const t_video_cache_check longer = check_video_cache(source, facts);
  EXPECT_EQ(longer.state, t_video_cache_state::damaged) << longer.why;
  EXPECT_EQ(longer.why, "the chunk __100.kqc holds 20 frames, 50 belong there");
}

}  // namespace
