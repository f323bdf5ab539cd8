// End-to-end with the real program: a picture sequence made by ffmpeg, placed on track 1, asks in
// "Compress To Hardware"; the operator picks a quality and a frame rate with the keys and presses
// "Import"; the chunks appear in the sequence's cache folder and the answer is in config.xml. One
// picture touched afterwards makes the next open ask again and rebuild only that picture's chunk.

#include "media/ffmpeg_test_media.h"
#include "playlist/playlist_run_support.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_screen_grab.h"
#include "support/ktv_test_env.h"
#include "support/ktv_window_keys.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

using namespace std::chrono_literals;

namespace ktv::test {
namespace {

struct t_chunk_file {
  std::string path;
  int64_t modified_ns = -1;
};

// The chunk files below the folder, by file name ("__0.kqc").
std::map<std::string, t_chunk_file> chunk_files(const std::string& folder) {
  std::map<std::string, t_chunk_file> found;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    const std::string path = it->path().string();
    if (it->path().extension() == ".kqc") found[it->path().filename().string()] = {path, modified_ns(path)};
  }
  return found;
}

// Starts the program with the sequence's first picture on track 1, layer 1, and waits for the
// question; 0 when it does not come.
unsigned long start_until_asked(program_runner& ktv, const std::string& first_picture) {
  if (!ktv.start_with_window("^Palcora 7", 60s, {"--place", "1", "1", first_picture})) return 0;
  const unsigned long dialog = ktv.wait_for_window("^Compress To Hardware$", 60s);
  if (dialog) run_xdotool("windowfocus --sync " + std::to_string(dialog));
  return dialog;
}

TEST(picture_folder_compression_run, import_writes_the_chunks_and_a_touched_picture_rebuilds_only_its_chunk) {
  ASSERT_TRUE(gui_available());
  if (std::system("command -v xmllint >/dev/null") != 0) GTEST_SKIP() << "no xmllint";
  private_x_display display;
  ASSERT_TRUE(display.ok());
  const std::string home = fresh_folder("compression-run");
  const std::string pictures = home + "/sequence";
  std::filesystem::create_directories(pictures);
  // 60 pictures: chunk 0 holds 50 of them, chunk 50 the last 10.
  ASSERT_TRUE(
      run_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25", "-frames:v", "60", pictures + "/shot_%03d.png"}));
  const std::string first = pictures + "/shot_001.png";
  program_runner ktv("ktv_clips_driver", home);
  write_file(ktv.settings_folder() + "/config/config.xml", quiet_settings_file());

  ASSERT_NE(start_until_asked(ktv, first), 0u) << ktv.stderr_text();
  // The slider has the focus: one step right is "Fast". The frame-rate box is next in the focus
  // order: the arrow moves the focus to 30, the space bar chooses it. Then the Import button.
  keys("Right Tab Right space Tab Return");
  ASSERT_TRUE(gone(ktv, "Compress To Hardware"));
  EXPECT_TRUE(wait_until([&] { return ktv.stderr_text().find("driver placed 1 1 1") != std::string::npos; }, 30s))
      << ktv.stderr_text();
  ASSERT_TRUE(wait_until([&] { return chunk_files(pictures + "/cache").size() == 2; }, 120s))
      << "the chunks are written\n"
      << ktv.stderr_text();
  const std::map<std::string, t_chunk_file> built = chunk_files(pictures + "/cache");
  ASSERT_EQ(built.count("__0.kqc"), 1u);
  ASSERT_EQ(built.count("__50.kqc"), 1u);
  const t_chunk_file chunk0 = built.at("__0.kqc");
  const std::string chunk0_bytes = read_file(chunk0.path);
  ASSERT_TRUE(ktv.terminate(30s).has_value());
  const std::string config = ktv.settings_folder() + "/config/config.xml";
  EXPECT_EQ(xpath(config, "string(//Configuration0/compression/@quality)"), "1") << read_file(config);
  EXPECT_EQ(xpath(config, "string(//Configuration0/compression/@framespersecond)"), "1") << read_file(config);

  // A picture of the second chunk is touched: the next open asks again, and only that chunk is built
  // anew; the first chunk keeps its file, time and bytes.
  ASSERT_EQ(std::system(("touch '" + pictures + "/shot_055.png'").c_str()), 0);
  ASSERT_NE(start_until_asked(ktv, first), 0u) << ktv.stderr_text();
  keys("Tab Tab Return");
  ASSERT_TRUE(gone(ktv, "Compress To Hardware"));
  ASSERT_TRUE(wait_until(
      [&] {
        const auto now = chunk_files(pictures + "/cache");
        const auto it = now.find("__50.kqc");
        return it != now.end() && it->second.modified_ns != built.at("__50.kqc").modified_ns;
      },
      120s))
      << "chunk 50 is built again\n"
      << ktv.stderr_text();
  // Chunks are built in ascending order: had chunk 0 been found out of date too, it would have been
  // written before chunk 50.
  EXPECT_EQ(modified_ns(chunk0.path), chunk0.modified_ns) << "chunk 0 is left as it was";
  EXPECT_TRUE(read_file(chunk0.path) == chunk0_bytes);
  ASSERT_TRUE(ktv.terminate(30s).has_value());
  // The question started from the stored answer, which Import kept.
  EXPECT_EQ(xpath(config, "string(//Configuration0/compression/@quality)"), "1") << read_file(config);
  EXPECT_EQ(xpath(config, "string(//Configuration0/compression/@framespersecond)"), "1");
}

}  // namespace
}  // namespace ktv::test
