// KTV_ENCODER's tables: time texts, estimates, the multiple-of-four rule, the chunk header's byte
// layout, the video information file and the cache folder rules.

#include "ktvse_files.h"
#include "ktvse_job.h"

#include "core/ktv_configuration.h"
#include "core/ktv_file_io.h"
#include "media/ktv_filecache_settings.h"
#include "media/ktv_framecache_writer.h"
#include "support/ktv_test_env.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace {

// Reads a signed 32-bit number stored low byte first, whatever the byte order of the machine:
// bytes 88 13 00 00 give 0x1388, which is 5000. The cast to uint8_t comes before the widening
// because a plain char of 0x80 or more may be negative and would then set all the higher bits.
// Nothing checks the length, so b must hold at least at + 4 bytes.
int32_t get32(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(b[at + i])) << (8 * i);
  return static_cast<int32_t>(v);
}

TEST(encoder_tables, time_texts_and_estimates) {
  // The fields are days, hours, minutes and seconds, and part seconds are dropped, not rounded:
  // 999 ms still reads as zero. 3661000 ms is one hour, one minute and one second.
  const struct {
    int64_t ms;
    const char* text;
  } times[] = {{0, "0:00:00:00"},
               {999, "0:00:00:00"},
               {13000, "0:00:00:13"},
               {3600000 + 61000, "0:01:01:01"},
               {86400000LL * 3 + 23 * 3600000LL, "3:23:00:00"}};
  for (const auto& t : times) EXPECT_EQ(encoder_time_text(t.ms), t.text) << t.ms;

  // The info is width, height, frame count and milliseconds per frame. An info of zeros must give
  // an estimate of 0.
  const struct {
    t_encoder_video_info info;
    int quality;
    int ms;
  } estimates[] = {
      {{1920, 1080, 250, 40}, ENC_FAST, 13000},    {{1920, 1080, 250, 40}, ENC_LOSSLESS, 13000},
      {{1920, 1080, 250, 40}, ENC_QUALITY, 17000}, {{1920, 1080, 250, 40}, ENC_HIGH, 150000},
      {{1920, 1080, 250, 40}, ENC_ULTRA, 184000},  {{0, 0, 0, 0}, ENC_FAST, 0},
  };
  for (const auto& e : estimates) EXPECT_EQ(encoder_estimate_ms(e.info, e.quality), e.ms) << e.quality;

  // Width and height are each checked: 1918 and 1082 both leave 2 when divided by 4. Lossless is
  // exempt from the rule and takes even the odd height 1081.
  EXPECT_TRUE(encoder_size_fits_quality(1920, 1080, ENC_FAST));
  EXPECT_FALSE(encoder_size_fits_quality(1918, 1080, ENC_FAST));
  EXPECT_FALSE(encoder_size_fits_quality(1920, 1082, ENC_ULTRA));
  EXPECT_TRUE(encoder_size_fits_quality(1918, 1081, ENC_LOSSLESS));
  EXPECT_STREQ(encoder_quality_name(ENC_HIGH), "High Quality");
  EXPECT_STREQ(encoder_state_name(JOB_DISABLED), "Disabled");
  EXPECT_EQ(encoder_picture_rate(5), 100);
  // An index below the list gives 0 rather than a read outside it.
  EXPECT_EQ(encoder_picture_rate(-1), 0);
}

TEST(encoder_tables, chunk_headers_have_the_byte_layout) {
  // A chunk is named after its first frame, a multiple of 50, so frame 73 belongs to the chunk
  // that starts at 50.
  EXPECT_EQ(encoder_cache_chunk_suffix(0), "__0.kqc");
  EXPECT_EQ(encoder_cache_chunk_suffix(73), "__50.kqc");
  EXPECT_EQ(encoder_cache_chunk_suffix(100), "__100.kqc");

  const std::string path = "/cache/intromov/__100.kqc";
  // A clip of 120 frames at 40 ms each, and its chunk from frame 100 on: the frame count at offset
  // 44 is therefore the 20 that remain, not a full 50.
  const std::string h = cachefile_encode_header(encoder_cache_header(path, 1920, 1080, 120, 40.0f, 100, ENC_HIGH));
  ASSERT_EQ(h.size(), 332u);
  EXPECT_EQ(h.substr(0, 32), std::string("lumeranta") + std::string(23, '\0'));
  EXPECT_EQ(get32(h, 32), 7);
  EXPECT_EQ(get32(h, 36), 5000);
  EXPECT_GT(get32(h, 40), 0);
  EXPECT_EQ(get32(h, 44), 20);
  // Records start one byte after the 332 header bytes.
  EXPECT_EQ(get32(h, 48), 333);
  EXPECT_EQ(h.substr(52, 4), "ktv6");
  EXPECT_EQ(get32(h, 56), 1920);
  EXPECT_EQ(get32(h, 60), 1080);
  // The frame time is stored in thousandths of a millisecond, so 40.0 becomes 40000 and 1000 / 30
  // becomes 33333 below.
  EXPECT_EQ(get32(h, 64), 40000);
  EXPECT_EQ(h.substr(68, path.size() + 1), path + '\0');
  // The length is passed because the literal holds zero bytes, at which the string would otherwise
  // end.
  EXPECT_EQ(h.substr(324, 8), std::string("win32\0\0\0", 8));

  const std::string lossless =
      cachefile_encode_header(encoder_cache_header(path, 8, 8, 10, 1000.0f / 30, 0, ENC_LOSSLESS));
  EXPECT_EQ(lossless.substr(52, 4), "ktv5");
  EXPECT_EQ(get32(lossless, 64), 33333);
  EXPECT_EQ(get32(lossless, 44), 10);

  // A path of 300 bytes fills the name field, without a terminator.
  const std::string long_path = "/" + std::string(299, 'a');
  const std::string full = cachefile_encode_header(encoder_cache_header(long_path, 8, 8, 1, 40, 0, ENC_FAST));
  // The name field runs from 68 to 324, which is 256 bytes. The text after it must still be
  // intact, which shows that the longer path was cut and did not run over.
  EXPECT_EQ(full.substr(68, 256), long_path.substr(0, 256));
  EXPECT_EQ(full.substr(324, 5), "win32");
  ASSERT_TRUE(cachefile_decode_header(reinterpret_cast<const uint8_t*>(full.data()), full.size()).has_value())
      << "KTV's reader accepts the header";
}

TEST(encoder_tables, a_chunk_counts_the_frames_it_holds_and_appears_only_when_finished) {
  const std::string folder = ktv::test::fresh_folder("chunk_writer") + "/";
  const std::string path = folder + encoder_cache_chunk_suffix(50);
  const uint8_t record[3] = {1, 2, 3};
  {
    // Cancelled: nothing is left under the chunk's name.
    ktv_framecache_writer writer(folder, 50, encoder_cache_header(path, 8, 8, 120, 40, 50, ENC_FAST));
    ASSERT_TRUE(writer.ok());
    ASSERT_TRUE(writer.add_record(record, sizeof record));
  }
  // The writer above went out of scope without finish(). An empty folder also means that no
  // partial file under another name stays behind.
  EXPECT_TRUE(std::filesystem::is_empty(folder));
  // The source ended after three of the 50 frames its header expected.
  ktv_framecache_writer writer(folder, 50, encoder_cache_header(path, 8, 8, 120, 40, 50, ENC_FAST));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(writer.add_record(record, sizeof record));
  ASSERT_TRUE(writer.finish());
  const std::string file = ktv::test::read_file(path);
  // The count starts as 50, since 70 frames remain from frame 50 and a chunk holds 50 at most;
  // finish() has to replace it with the records really added.
  EXPECT_EQ(get32(file, 44), 3);
  EXPECT_EQ(file.size(), 333u + 3 * (4 + 3));
  // Each record is a four-byte end offset followed by its data. The first starts at 333 and ends
  // at 333 + 4 + 3 = 340; three of them make the file 354 bytes long.
  EXPECT_EQ(get32(file, 333), 333 + 7) << "a record's end offset";
}

TEST(encoder_tables, the_video_information_file) {
  const std::string folder = ktv::test::fresh_folder("videoinfo") + "/";
  // The frame time is written as a whole number, so 33.333 appears as 33.
  ASSERT_TRUE(encoder_write_videoinfo(folder, {1920, 1080, 120, 33.333f}));
  EXPECT_EQ(ktv::test::read_file(encoder_videoinfo_path(folder)),
            "<KTVVideoinfo ktvversion=\"5000\">\n  <videoinfo width=\"1920\" height=\"1080\" length=\"120\" "
            "millisperframe=\"33\" />\n</KTVVideoinfo>\n");
}

// The configuration reference is held by pointer so that it is taken only after the settings are
// reset, and let go in TearDown before the next test resets them again.
class encoder_cache_folder_rules : public ::testing::Test {
 protected:
  void SetUp() override {
    ktv::test::reset_settings();
    config = std::make_unique<ktv_singleton_ref<ktv_configuration>>();
    root = ktv::test::fresh_folder("cache_rules");
  }
  void TearDown() override { config.reset(); }
  std::unique_ptr<ktv_singleton_ref<ktv_configuration>> config;
  std::string root;
};

TEST_F(encoder_cache_folder_rules, modes_separators_and_names) {
  const std::string video = root + "/clips/intro.mov";
  const std::string picture = root + "/shots/img_0001.png";
  const std::string abs = root + "/cachefolder/";
  // Mode 1, or the relative flag in any mode, puts the cache beside the source; modes 0 and 2 use
  // the absolute folder. The last part is the file name without its dot: intro.mov gives intromov.
  const struct {
    int usecache;
    std::string abspath;
    std::string source;
    bool relative;
    std::string folder;
  } cases[] = {
      {2, abs, video, false, abs + "intromov/"},
      {0, abs, video, false, abs + "intromov/"},
      {2, abs, picture, true, root + "/shots/cache/img_0001png/"},
      {1, abs, video, false, root + "/clips/cache/intromov/"},
      {1, abs, picture, true, root + "/shots/cache/img_0001png/"},
      // A stored folder without its final separator keeps its last part.
      {2, root + "/cachefolder", video, false, abs + "intromov/"},
      // A source without extension gets a folder named like the file.
      {2, abs, root + "/clips/intro", false, abs + "intro/"},
  };
  for (const auto& c : cases) {
    (*config)->set_int("/filecache/", "usecache", c.usecache);
    (*config)->set_string("/filecache/", "abspath_x64", c.abspath);
    // The call also creates the folder it returns, parents included, which the next check relies
    // on. The source files themselves are not made here.
    EXPECT_EQ(encoder_cache_folder(c.source, c.relative), c.folder) << c.usecache << " " << c.source;
    EXPECT_TRUE(std::filesystem::is_directory(c.folder)) << c.folder;
  }
  struct stat st {};
  ASSERT_EQ(::stat((abs + "intromov").c_str(), &st), 0);
  // 0022 picks out the write permission of group and others.
  EXPECT_EQ(st.st_mode & 0022, 0u) << "no folder that others may write into";

  // The default is KTV's own frame-cache folder.
  (*config)->remove_section("/filecache/");
  EXPECT_EQ(encoder_absolute_cache_folder(), filecache_default_folder());
  EXPECT_TRUE(encoder_cache_path_usable());
  EXPECT_EQ(encoder_cache_folder(video, false), filecache_default_folder() + "intromov/");
}

TEST_F(encoder_cache_folder_rules, a_chosen_folder_is_stored_with_a_separator_and_saved) {
  const std::string chosen = root + "/chosen";
  ASSERT_TRUE(encoder_store_cache_folder(chosen));
  EXPECT_EQ(encoder_absolute_cache_folder(), chosen + "/");
  // Storing the path does not create the folder, and a path counts as usable only once its folder
  // exists.
  EXPECT_FALSE(encoder_cache_path_usable()) << "not yet made";
  // Read back from the file on disk, since the getter alone could be answering from memory.
  const std::string saved = ktv::test::read_file((*config)->file_path());
  EXPECT_NE(saved.find("abspath_x64=\"" + chosen + "/\""), std::string::npos) << saved;
}

}  // namespace
