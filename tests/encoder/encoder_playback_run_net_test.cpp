// End-to-end through the real programs: KTV_ENCODER converts two H.264 clips (ffmpeg's testsrc2,
// 150 frames) as an operator does it (Ctrl+O, Run), and KTV plays them from the chunks:
// - no decoder thread of the clip runs (read from /proc), and frame 100, held there over OSC
//   (speed 0, then the position), shows in the output window within DXT5's tolerance of ffmpeg's
//   own decode of frame 100;
// - "Internal Codec" (asked with "prefer_external" off) plays a converted clip from its chunks, and
//   a clip without a cache decoded, naming why and forgetting the choice;
// - a clip touched after its conversion is decoded again, and the program says why;
// - a picture sequence whose quarters differ (red top left, green top right, blue bottom left, black
//   bottom right), converted in the same run, shows each quarter where it belongs from the chunks
//   alone (its pictures have turned white since, keeping an older time).
// The test process runs in a network namespace of its own that holds only loopback.

#include "encoder_program_run.h"

#include "media/ffmpeg_test_media.h"
#include "support/ktv_net_run.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_screen_grab.h"
#include "support/ktv_test_env.h"
#include "support/ktv_window_keys.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace ktv::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int kW = 320, kH = 180;  // clip, output window and render size
constexpr int kCell = 4;           // pictures are compared as averages of 4 x 4 pixels
// Mean difference of the cells (0..255) within which a DXT5 frame counts as the frame.
constexpr double kDxt5Tolerance = 12;

using t_cells = std::vector<double>;

template <class Pixel>
t_cells cells_of(Pixel pixel) {
  t_cells c(static_cast<size_t>(kW / kCell) * (kH / kCell) * 3, 0.0);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      for (int k = 0; k < 3; ++k)
        c[((y / kCell) * (kW / kCell) + x / kCell) * 3 + k] += pixel(x, y, k) / double(kCell * kCell);
  return c;
}

double difference(const t_cells& a, const t_cells& b) {
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += std::abs(a[i] - b[i]);
  return a.empty() ? 1e9 : sum / a.size();
}

// ffmpeg's decode of every frame of the clip, top row first.
std::vector<t_cells> reference_frames(const std::string& clip, const std::string& scratch) {
  std::vector<t_cells> frames;
  if (!run_ffmpeg({"-i", clip, "-f", "rawvideo", "-pix_fmt", "rgb24", scratch})) return frames;
  const std::string bytes = read_file(scratch);
  const size_t size = static_cast<size_t>(kW) * kH * 3;
  for (size_t at = 0; at + size <= bytes.size(); at += size) {
    frames.push_back(cells_of([&](int x, int y, int k) {
      return static_cast<uint8_t>(bytes[at + (static_cast<size_t>(y) * kW + x) * 3 + k]);
    }));
  }
  fs::remove(scratch);
  return frames;
}

// The frame the picture is nearest to.
int nearest_frame(const t_cells& picture, const std::vector<t_cells>& frames) {
  int best = -1;
  double least = 1e9;
  for (size_t i = 0; i < frames.size(); ++i) {
    if (const double d = difference(picture, frames[i]); d < least) {
      least = d;
      best = static_cast<int>(i);
    }
  }
  return best;
}

t_cells output_cells(program_runner& ktv, const std::string& save_path) {
  const unsigned long window = ktv.window_id("^Palcora Output$");
  int x = 0, y = 0, w = 0, h = 0;
  if (!window || !window_geometry(window, x, y, w, h) || w != kW || h != kH) return {};
  const wxImage shot = grab_screen(x, y, kW, kH, save_path);
  if (!shot.IsOk()) return {};
  return cells_of([&](int px, int py, int k) { return shot.GetData()[(static_cast<size_t>(py) * kW + px) * 3 + k]; });
}

// The decoding threads of the clip (named after it without its extension) in the process.
int pipeline_threads(int pid, const std::string& clip_name) {
  int n = 0;
  const std::string folder = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = opendir(folder.c_str());
  if (!dir) return -1;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    std::string name;
    std::ifstream(folder + "/" + entry->d_name + "/comm") >> name;
    // Thread names are cut to 15 characters.
    for (const std::string prefix : {"ffdecoder_" + clip_name, "ffunpacker_" + clip_name}) {
      if (name == prefix.substr(0, 15)) ++n;
    }
  }
  closedir(dir);
  return n;
}

std::string settings(const std::string& cache, const std::string& extra = {}) {
  return output_window_settings_file(
      1200, 700, kW, kH,
      "<filecache usecache=\"2\" abspath_x64=\"" + cache + "\"/><osc receive=\"1\" sendingreply=\"1\"/>" + extra);
}

// The codec choice the configuration file remembers for the file ("<none>" without an entry).
std::string remembered_codec(const program_runner& ktv, const std::string& file) {
  const std::string text = read_file(ktv.settings_folder() + "/config/config.xml");
  const size_t at = text.find("filename=\"" + file + "\"");
  if (at == std::string::npos) return "<none>";
  const size_t element = text.rfind('<', at);
  const size_t value = text.find("internal_externalcodec=\"", element);
  return value == std::string::npos ? "<missing>" : text.substr(value + 24, text.find('"', value + 24) - value - 24);
}

bool placed(program_runner& ktv, int layer) {
  return wait_until(
      [&] { return ktv.stderr_text().find("driver placed 1 " + std::to_string(layer) + " 1") != std::string::npos; },
      60s);
}

TEST(encoder_playback_run, ktv_plays_the_encoders_chunks_of_videos_and_sequences_and_decodes_a_touched_clip) {
  net_run_display display;
  if (!display.open()) return;
  const std::string home = fresh_folder("encoder_playback");
  const std::string cache = home + "/framecache/";
  fs::create_directories(cache);
  const std::string clip = home + "/clip.mp4", inside = home + "/inside.mp4", uncached = home + "/uncached.mp4";
  for (const std::string& file : {clip, inside}) {
    ASSERT_TRUE(run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25", "-frames:v", "150", "-c:v", "libx264",
                            "-pix_fmt", "yuv420p", file}));
  }
  fs::copy_file(clip, uncached);
  // The sources an hour older than their chunks will be.
  for (const std::string& file : {clip, inside, uncached}) set_file_times(file, std::time(nullptr) - 3600);
  const std::vector<t_cells> frames = reference_frames(clip, home + "/frames.rgb");
  ASSERT_EQ(frames.size(), 150u);

  const std::string shots = home + "/shots";
  fs::create_directories(shots);
  ASSERT_TRUE(make_quarter_pictures(shots + "/shot_%04d.png", 55));

  // KTV_ENCODER and KTV share the settings of the sandbox.
  program_runner encoder("ktv_encoder", home);
  write_file(encoder.settings_folder() + "/config/config.xml", settings(cache));
  ASSERT_EQ(convert_with_the_encoder(encoder, {clip, inside, shots + "/shot_0001.png"},
                                     {cache + "clipmp4/", cache + "insidemp4/", shots + "/cache/shot_0001png/"}),
            "");
  for (const char* chunk : {"clipmp4/__0.kqc", "clipmp4/__50.kqc", "clipmp4/__100.kqc"}) {
    EXPECT_TRUE(fs::exists(cache + chunk)) << chunk;
  }

  // The converted clip plays from its chunks: nothing decodes it.
  program_runner ktv("ktv_clips_driver", home);
  write_file(ktv.settings_folder() + "/config/config.xml", settings(cache));
  ASSERT_TRUE(ktv.start({"--place", "1", "1", clip})) << ktv.stderr_text();
  ASSERT_TRUE(placed(ktv, 1)) << ktv.stderr_text();
  std::string quarters;
  ASSERT_TRUE(wait_until([&] { return (quarters = output_window_quarters(ktv)) != "????" && quarters != "kkkk"; }, 30s))
      << "the output shows " << quarters << "\n"
      << ktv.stderr_text();
  EXPECT_EQ(pipeline_threads(ktv.pid(), "clip"), 0) << "no decoder thread of the clip";
  EXPECT_EQ(ktv.stderr_text().find("ME027"), std::string::npos) << ktv.stderr_text();

  // Held at frame 100 over OSC: speed 0, then the position 100 / 150.
  const int port = ktv.osc_port("receiving");
  oscdump replies(ktv.osc_port("sendingreply"), home + "/replies.txt");
  ASSERT_GT(replies.pid, 0);
  osc_info info(ktv, replies);
  // (The clip's controls answer by their names as the program gives them: "Speed", "Position".)
  ASSERT_TRUE(info.reads("/ktv/track/1/layer/1/clip/Speed", 0.5, 30s, 0.001,
                         [&] { oscsend(port, "/ktv/track/1/layer/1/clip/Speed f 0.5"); }))
      << replies.text() << ktv.stderr_text();
  oscsend(port, "/ktv/track/1/layer/1/clip/Position f 0.66667");
  double shown = 1e9;
  int nearest = -1;
  EXPECT_TRUE(wait_until(
      [&] {
        const t_cells output = output_cells(ktv, home + "/frame100_shown.png");
        shown = difference(output, frames[100]);
        nearest = nearest_frame(output, frames);
        return nearest == 100 && shown < kDxt5Tolerance;
      },
      30s))
      << "the output differs from frame 100 by " << shown << " and is nearest to frame " << nearest;
  EXPECT_EQ(pipeline_threads(ktv.pid(), "clip"), 0) << "still none after the jump";
  ASSERT_TRUE(ktv.terminate(30s).has_value());

  // "Internal Codec" for both: the converted clip plays from its chunks, the other is decoded.
  write_file(ktv.settings_folder() + "/config/config.xml",
             settings(cache, "<media><ffmpeg prefer_external=\"0\"/></media>"));
  ASSERT_TRUE(ktv.start({"--place", "1", "1", inside, "--place", "1", "2", uncached})) << ktv.stderr_text();
  for (const char* title : {"inside.mp4", "uncached.mp4"}) {
    ASSERT_NE(focus(ktv, title), 0u) << title << "\n" << ktv.stderr_text();
    keys("Tab space");  // from "External Codec" (the default) to "Internal Codec"
    ASSERT_TRUE(gone(ktv, title));
  }
  ASSERT_TRUE(placed(ktv, 1) && placed(ktv, 2)) << ktv.stderr_text();
  EXPECT_TRUE(wait_until([&] { return pipeline_threads(ktv.pid(), "uncached") > 0; }, 30s))
      << "the uncached clip decodes";
  EXPECT_EQ(pipeline_threads(ktv.pid(), "inside"), 0) << "the converted one does not";
  EXPECT_NE(
      ktv.stderr_text().find("ME028: \"Internal Codec\" plays uncached.mp4 from the frame cache KTV_ENCODER makes "
                             "of it, and there is none: the video is decoded, and a remembered choice for the "
                             "file is cleared"),
      std::string::npos)
      << ktv.stderr_text();
  EXPECT_TRUE(wait_until([&] { return (quarters = output_window_quarters(ktv)) != "????" && quarters != "kkkk"; }, 30s))
      << "the output shows a picture: " << quarters;
  ASSERT_TRUE(ktv.terminate(30s).has_value());
  EXPECT_EQ(remembered_codec(ktv, inside), "internal");
  EXPECT_EQ(remembered_codec(ktv, uncached), "unknown") << "an answer that cannot play the file is forgotten";

  // Touched after its conversion, the clip is decoded again, and the program says why.
  set_file_times(clip, std::time(nullptr));
  write_file(ktv.settings_folder() + "/config/config.xml", settings(cache));
  ASSERT_TRUE(ktv.start({"--place", "1", "1", clip})) << ktv.stderr_text();
  ASSERT_TRUE(placed(ktv, 1)) << ktv.stderr_text();
  EXPECT_NE(ktv.stderr_text().find("ME027: The frame cache of clip.mp4 is not used: the video is newer than its frame "
                                   "cache; the video is decoded"),
            std::string::npos)
      << ktv.stderr_text();
  EXPECT_TRUE(wait_until([&] { return pipeline_threads(ktv.pid(), "clip") > 0; }, 30s)) << "the clip decodes";
  ASSERT_TRUE(ktv.terminate(30s).has_value());

  // The sequence from the encoder's chunks: its pictures turned white, an hour older than the chunks.
  ASSERT_TRUE(
      run_ffmpeg({"-f", "lavfi", "-i", "color=c=white:s=320x180", "-frames:v", "55", shots + "/shot_%04d.png"}));
  set_file_times(shots, std::time(nullptr) - 3600);
  ASSERT_TRUE(ktv.start({"--place", "1", "1", shots + "/shot_0001.png"})) << ktv.stderr_text();
  ASSERT_TRUE(placed(ktv, 1)) << ktv.stderr_text();
  EXPECT_TRUE(wait_until([&] { return (quarters = output_window_quarters(ktv)) == "rgbk"; }, 30s))
      << "the output shows " << quarters << " (top left, top right, bottom left, bottom right)";
  ASSERT_TRUE(ktv.terminate(30s).has_value());
}

}  // namespace
}  // namespace ktv::test
