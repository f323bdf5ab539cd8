// Live capture through the tests' lavfi capture layer: every format reads back through its shipped
// shader as the frames ffmpeg itself converts, upright; the source's rate; pause keeps the last
// picture; names with occurrence numbers and their sections; the size and rate asked of a device
// and their fallbacks; a vanished device; open and close cycles leave no threads; and, where the
// v4l2loopback module is loaded, a real Video4Linux2 device that ffmpeg feeds.

#include "clips/ktv_clip.h"
#include "core/ktv_configuration.h"
#include "media/live/ktv_capture_graph.h"
#include "media/live/ktv_livecapture.h"
#include "support/ktv_effects_gl_fixture.h"
#include "support/ktv_lavfi_capture_layer.h"
#include "support/ktv_log_capture.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_test_env.h"

#include "platform/video_devices.h"

#include <GL/glew.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using namespace std::chrono_literals;
using ktv::test::lavfi_capture_scope;
using ktv::test::lavfi_device;

constexpr int kW = 64, kH = 48, kFps = 25;

int thread_count() {
  int n = 0;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (const dirent* e = readdir(dir)) n += e->d_name[0] != '.';
    closedir(dir);
  }
  return n;
}

// ffmpeg's own pictures of the source in a pixel format, converted to RGB, top row first.
std::vector<std::vector<uint8_t>> reference_frames(t_video_subtype subtype, int count) {
  const std::string file = ktv::test::fresh_folder("live-reference") + "/frames.rgb";
  const lavfi_device d{"ref"};
  if (!ktv::test::run_ffmpeg({"-f", "lavfi", "-i", ktv::test::lavfi_graph(d, subtype, kW, kH, kFps, false), "-frames:v",
                              std::to_string(count), "-pix_fmt", "rgb24", "-f", "rawvideo", file}))
    return {};
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::vector<uint8_t>> frames;
  const size_t size = static_cast<size_t>(kW) * kH * 3;
  for (size_t at = 0; at + size <= bytes.size(); at += size)
    frames.emplace_back(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + size));
  return frames;
}

// Mean absolute difference of a picture read bottom row first against a top-row-first reference.
double upright_difference(const std::vector<uint8_t>& bottom_first, const std::vector<uint8_t>& top_first) {
  double sum = 0;
  for (int y = 0; y < kH; ++y)
    for (int i = 0; i < kW * 3; ++i)
      sum += std::abs(bottom_first[static_cast<size_t>((kH - 1 - y) * kW * 3 + i)] -
                      top_first[static_cast<size_t>(y * kW * 3 + i)]);
  return sum / (kW * kH * 3);
}

class livecapture_gl : public ktv::test::effects_gl_test {
 protected:
  void TearDown() override {
    clip_.reset();
    effects_gl_test::TearDown();
  }

  std::unique_ptr<ktv_livecapture> open(const std::string& name) {
    auto live = std::make_unique<ktv_livecapture>();
    if (!live->openVerifyInit(name)) ADD_FAILURE() << name << ": " << live->error_text();
    return live;
  }

  // The live picture through the media's shader, read back (bottom row first, RGB).
  std::vector<uint8_t> draw(ktv_livecapture& live) {
    if (!clip_) clip_ = std::make_unique<ktv_clip>();
    std::vector<uint8_t> rgb(static_cast<size_t>(kW) * kH * 3);
    const std::optional<GLuint> made = manager().renderWithFx(&live, 0, live.get_shader_name(), clip_.get(), {kW, kH});
    if (!made) return {};
    glBindTexture(GL_TEXTURE_2D, *made);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    return rgb;
  }

  // Draws (as the GUI thread does once per frame) until the sample count reaches count.
  bool draw_until_samples(ktv_livecapture& live, uint32_t count, std::vector<uint8_t>* shown = nullptr) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
      const uint32_t before = live.sample_count();
      std::vector<uint8_t> picture = draw(live);
      if (before >= count) {
        if (shown) *shown = std::move(picture);
        return true;
      }
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }

  ktv_effectmanager& manager() { return *manager_; }
  std::unique_ptr<ktv_clip> clip_;
};

TEST_F(livecapture_gl, each_format_reads_back_upright_through_its_shader) {
  struct t_case {
    const char* what;
    std::vector<t_video_subtype> offered;
    bool allow_yuv;
    const char* shader;
    t_video_subtype reference;  // the format whose ffmpeg conversion the picture matches
    double tolerance;           // mean difference per channel
  };
  using s = t_video_subtype;
  const t_case cases[] = {
      {"RGB32", {s::rgb32}, true, "sys_live_remove_alpha_flip_vertical", s::rgb32, 1.0},
      {"NV12, offered before RGB32", {s::rgb32, s::nv12}, true, "sys_NV12_BGRA", s::nv12, 6.0},
      {"YUY2", {s::yuy2}, true, "sys_YUY2_BGRA", s::yuy2, 6.0},
      {"MJPEG only: decoded to BGRA", {s::mjpeg}, true, "sys_live_remove_alpha_flip_vertical", s::mjpeg, 6.0},
      {"NV12 without allow_yuv: RGB32",
       {s::nv12, s::rgb32},
       false,
       "sys_live_remove_alpha_flip_vertical",
       s::rgb32,
       1.0},
      {"YUY2 only without allow_yuv: converted to BGRA",
       {s::yuy2},
       false,
       "sys_live_remove_alpha_flip_vertical",
       s::yuy2,
       3.0},
  };
  for (const t_case& c : cases) {
    SCOPED_TRACE(c.what);
    config().set_bool("/media/live/", "allow_yuv", c.allow_yuv);
    const lavfi_capture_scope devices({{"Pattern", c.offered, kW, kH, kFps}});
    const std::vector<std::vector<uint8_t>> reference = reference_frames(c.reference, 150);
    ASSERT_EQ(reference.size(), 150u);
    auto live = open("Pattern");
    ASSERT_TRUE(live);
    EXPECT_EQ(live->get_shader_name(), c.shader);
    EXPECT_EQ(live->width(), kW);
    EXPECT_EQ(live->height(), kH);
    live->set_running(1);
    std::vector<uint8_t> shown;
    ASSERT_TRUE(draw_until_samples(*live, 3, &shown));
    ASSERT_FALSE(shown.empty());
    // The picture is one of the source's frames: the nearest of ffmpeg's is close, and it is upright.
    double best = std::numeric_limits<double>::max();
    for (const auto& frame : reference) best = std::min(best, upright_difference(shown, frame));
    EXPECT_LE(best, c.tolerance);
  }
}

TEST_F(livecapture_gl, samples_arrive_at_the_source_pace_and_pause_keeps_the_last_picture) {
  const lavfi_capture_scope devices({{"Pattern", {t_video_subtype::rgb32}, kW, kH, kFps}});
  auto live = open("Pattern");
  ASSERT_TRUE(live);
  EXPECT_FLOAT_EQ(live->frame_ms(), 40.0f);
  auto source = std::static_pointer_cast<ktv_capture_source_filter>(live->graph()->GetFilter("Pattern"));
  ASSERT_TRUE(source);
  live->set_running(1);
  ASSERT_TRUE(draw_until_samples(*live, 1));
  // Every sample read while running reaches the texture's producer, never ahead of the source's
  // pace: 50 samples take at least the time the source takes for them (a slow machine only makes
  // them take longer).
  const uint32_t first = live->sample_count();
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(draw_until_samples(*live, first + 50));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GT(seconds, 50.0 / kFps * 0.8) << "not faster than the source";
  EXPECT_EQ(source->delivered_count(), live->sample_count());

  double speed = 0.4;
  live->limit_speed({}, speed);
  EXPECT_EQ(speed, 0.0);
  const std::vector<uint8_t> paused = draw(*live);
  const uint32_t held = live->sample_count();
  const uint64_t read = source->read_count();
  // The device goes on delivering: the picture stays.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (source->read_count() < read + 10 && std::chrono::steady_clock::now() < deadline) {
    draw(*live);
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_GE(source->read_count(), read + 10);
  EXPECT_EQ(live->sample_count(), held);
  EXPECT_EQ(draw(*live), paused);
  speed = 0.6;
  live->limit_speed({}, speed);
  EXPECT_EQ(speed, 1.0);
  ASSERT_TRUE(draw_until_samples(*live, held + 3));
  EXPECT_NE(draw(*live), paused) << "the pattern moves again";
}

TEST_F(livecapture_gl, names_occurrences_sections_and_the_format_asked_for) {
  ktv_configuration& c = config();
  const lavfi_capture_scope devices({{"Cam", {t_video_subtype::rgb32}, kW, kH, 15},
                                     {"Cam", {t_video_subtype::rgb32}, 32, 24, 30},
                                     {"Slow", {t_video_subtype::rgb32}, kW, kH, 0}});
  struct t_case {
    const char* name;
    const char* stored_fps;    // null: none stored
    const char* stored_width;  // null: none stored
    const char* section;
    const char* error;  // null: opens
    int asked_fps, asked_width;
  };
  const t_case cases[] = {
      {"Cam", nullptr, nullptr, "/media/live/cam/", nullptr, 25, kW},  // 15 fps: asked for 25
      {"Cam|1", nullptr, nullptr, "/media/live/cam_1/", nullptr, 30, 32},
      {"Cam|2", nullptr, nullptr, "/media/live/cam_2/", "cannot find media", 0, 0},
      {"Cam|x", nullptr, nullptr, "/media/live/cam_x/", nullptr, 25, kW},  // not a number: the first
      {"Cam", "10", "40", "/media/live/cam/", nullptr, 10, 40},            // stored values win
      {"Cam", "0", "-5", "/media/live/cam/", nullptr, 25, kW},             // no rate, no size: the device's
      {"Cam", "fast", "huge", "/media/live/cam/", nullptr, 25, kW},
      {"Slow", nullptr, nullptr, "/media/live/slow/", nullptr, 25, kW},  // the device tells no rate
      {"Nobody", nullptr, nullptr, "/media/live/nobody/", "cannot find media", 0, 0},
      {"NDI:Studio", nullptr, nullptr, "/media/live/ndi_studio/", "NDI: no NDI runtime on this system", 0, 0},
      {"Spout:Mixer", nullptr, nullptr, "/media/live/spout_mixer/", "Spout: no Spout library on this system", 0, 0},
  };
  for (const t_case& t : cases) {
    SCOPED_TRACE(std::string(t.name) + " fps " + (t.stored_fps ? t.stored_fps : "-"));
    c.set_string(t.section, "fps", t.stored_fps ? t.stored_fps : "");
    c.set_string(t.section, "size_w", t.stored_width ? t.stored_width : "");
    c.set_string(t.section, "size_h", "");
    devices.layer->last_opened = {};
    ktv_livecapture live;
    const bool opened = live.openVerifyInit(t.name);
    EXPECT_EQ(live.config_section(), t.section);
    EXPECT_EQ(c.get_string(t.section, "friendly_name", "-"), make_registry_safe_name(t.name));
    if (t.error) {
      EXPECT_FALSE(opened);
      EXPECT_EQ(live.error_text(), t.error);
      continue;
    }
    ASSERT_TRUE(opened) << live.error_text();
    EXPECT_EQ(devices.layer->last_opened.avg_time_per_frame, kUnitsPerSecond / t.asked_fps);
    EXPECT_EQ(devices.layer->last_opened.width, t.asked_width);
    EXPECT_EQ(live.width(), t.asked_width);
    EXPECT_NEAR(live.frame_ms(), 1000.0 / t.asked_fps, 0.01);
    // What was opened is remembered.
    EXPECT_EQ(c.get_int(t.section, "fps", -1), t.asked_fps);
    EXPECT_EQ(c.get_int(t.section, "size_w", -1), t.asked_width);
  }
}

TEST_F(livecapture_gl, a_vanished_device_keeps_its_last_picture_and_is_logged_once) {
  const lavfi_capture_scope devices({{"Pattern", {t_video_subtype::rgb32}, kW, kH, kFps}});
  auto live = open("Pattern");
  ASSERT_TRUE(live);
  live->set_running(1);
  ASSERT_TRUE(draw_until_samples(*live, 3));
  ktv::test::log_capture log;
  devices.layer->vanish("Pattern");
  const std::string notice = "Live device Pattern: capture ended (No such device)";
  ASSERT_TRUE(ktv::test::wait_until(
      [&] {
        wxTheApp->ProcessPendingEvents();
        wxLog::FlushActive();
        return !log.notices().empty();
      },
      10s));
  EXPECT_EQ(log.notices(), std::vector<std::string>({notice}));
  const std::vector<uint8_t> last = draw(*live);
  const uint32_t count = live->sample_count();
  live->set_running(0);
  live->set_running(1);  // a run does not bring the thread back
  EXPECT_EQ(draw(*live), last);
  EXPECT_EQ(live->sample_count(), count);
  wxLog::FlushActive();
  EXPECT_EQ(log.notices().size(), 1u);
}

TEST_F(livecapture_gl, twelve_open_and_close_cycles_leave_no_threads) {
  const lavfi_capture_scope devices({{"Pattern", {t_video_subtype::mjpeg}, kW, kH, kFps}});
  const auto cycle = [&] {
    auto live = open("Pattern");
    ASSERT_TRUE(live);
    live->set_running(1);
    ASSERT_TRUE(draw_until_samples(*live, 1));
    double speed = 0;
    live->limit_speed({}, speed);  // a paused one
    live->set_running(0);          // and a stopped one end as well
    live->set_running(1);
  };
  cycle();  // FFmpeg's own one-time set-up
  const int before = thread_count();
  for (int i = 0; i < 12; ++i) {
    SCOPED_TRACE(i);
    cycle();
  }
  EXPECT_EQ(thread_count(), before);
}

// The nodes and card names that v4l2-ctl lists for the v4l2loopback devices ("<card> (<bus>):" and
// the nodes below it).
std::vector<ktv::platform::video_device> loopback_devices_by_v4l2_ctl() {
  std::vector<ktv::platform::video_device> found;
  std::istringstream lines(ktv::test::command_output("v4l2-ctl --list-devices 2>/dev/null"));
  std::string card;
  bool loopback = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) continue;
    if (line[0] != '\t') {
      const size_t bus = line.rfind(" (");
      card = bus == std::string::npos ? line : line.substr(0, bus);
      loopback = line.find("v4l2loopback") != std::string::npos;
    } else if (loopback) {
      found.push_back({line.substr(line.find_first_not_of("\t ")), card});
    }
  }
  return found;
}

TEST_F(livecapture_gl, a_v4l2loopback_device_fed_by_ffmpeg_opens_by_its_card_name) {
  struct stat module {};
  if (::stat("/sys/module/v4l2loopback", &module) != 0)
    GTEST_SKIP() << "the v4l2loopback module is not loaded (modprobe v4l2loopback): no Video4Linux2 device to test";
  const std::vector<ktv::platform::video_device> loopbacks = loopback_devices_by_v4l2_ctl();
  if (loopbacks.empty()) GTEST_SKIP() << "v4l2-ctl lists no v4l2loopback device";
  const ktv::platform::video_device target = loopbacks.front();
  // ffmpeg feeds the device for the test's length, paced at the source's rate.
  const std::string source =
      "testsrc2=size=" + std::to_string(kW) + "x" + std::to_string(kH) + ":rate=" + std::to_string(kFps);
  std::vector<std::string> args = {"ffmpeg", "-nostdin", "-loglevel", "error",    "-re",  "-f", "lavfi", "-i",
                                   source,   "-t",       "60",        "-pix_fmt", "bgr0", "-f", "v4l2",  target.node};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t feeder = 0;
  ASSERT_EQ(posix_spawnp(&feeder, "ffmpeg", nullptr, nullptr, argv.data(), environ), 0);
  struct stop_feeder {
    pid_t pid;
    ~stop_feeder() {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  } stop{feeder};

  // The built-in layer lists the node once it captures (a loopback device may capture only while fed).
  set_capture_layer(nullptr);
  std::vector<ktv::platform::video_device> listed;
  const auto lists_target = [&] {
    listed = ktv::platform::list_video_capture_devices();
    for (const auto& d : listed)
      if (d.node == target.node) return true;
    return false;
  };
  ASSERT_TRUE(ktv::test::wait_until(lists_target, 20s)) << target.node << " never captures";
  // The names are the peer's card names, in node order; equal names are counted.
  std::string name;
  int same = 0;
  for (const auto& d : listed) {
    if (d.node == target.node) {
      name = d.card + (same > 0 ? "|" + std::to_string(same) : "");
      break;
    }
    same += d.card == target.card;
  }
  for (const auto& d : listed)
    if (d.node == target.node) EXPECT_EQ(d.card, target.card) << "v4l2-ctl names " << d.node << " so";

  const std::vector<std::vector<uint8_t>> reference = reference_frames(t_video_subtype::rgb32, 1500);
  ASSERT_FALSE(reference.empty());
  auto live = open(name);
  ASSERT_TRUE(live);
  EXPECT_EQ(live->width(), kW);
  EXPECT_EQ(live->height(), kH);
  live->set_running(1);
  std::vector<uint8_t> shown;
  ASSERT_TRUE(draw_until_samples(*live, 5, &shown));
  double best = std::numeric_limits<double>::max();
  for (const auto& frame : reference) best = std::min(best, upright_difference(shown, frame));
  EXPECT_LE(best, 2.0) << "one of the source's pictures, upright";
}

}  // namespace
