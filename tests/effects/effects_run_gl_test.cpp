// End-to-end: the real program loads the shipped effect packs without a missing or unloadable
// effect, and Ctrl+Shift+R reads a pack changed on disk again.

#include "effect_pack_maker.h"
#include "support/ktv_frame_watch.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_screen_grab.h"
#include "support/ktv_test_env.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace std::chrono_literals;
using ktv::test::program_runner;
using ktv::test::run_xdotool;

namespace {

// The texts the effects report when a pack is missing, refused or does not compile.
const char* const kEffectFailures[] = {"FX002",
                                       "FX003",
                                       "Shader Load Error",
                                       "shader corrupt",
                                       "unknown uniform named",
                                       "ill formatted number",
                                       "unknown effect widget type",
                                       "corrupt shader missing aux texture",
                                       "accumulation buffer number out of range",
                                       "Effect pack cannot be read"};

TEST(effects_run, the_shipped_packs_load_without_a_missing_or_unloadable_effect) {
  ASSERT_TRUE(ktv::test::gui_available());
  // A display of its own: the window never lands on top of another test's.
  const ktv::test::private_x_display display;
  ASSERT_TRUE(display.ok());
  program_runner ktv("ktv", ktv::test::fresh_folder("effects_shipped"));
  ASSERT_TRUE(ktv.start_with_window("^Palcora 7", 30s)) << ktv.stderr_text();
  // Once the main window shows frames the start-up is over and the packs are loaded.
  ASSERT_TRUE(ktv::test::main_window_draws(ktv)) << ktv.stderr_text();
  ASSERT_TRUE(ktv.terminate(20s).has_value());
  const std::string log = ktv.stderr_text();
  for (const char* failure : kEffectFailures) EXPECT_EQ(log.find(failure), std::string::npos) << failure << "\n" << log;
  // The packs were compiled: the shader cache that the program leaves holds their programs (the
  // sixteen shipped packs and the program's own shaders).
  size_t programs = 0;
  const std::filesystem::path cache = ktv.cache_folder() + "/ktv_shadercache";
  if (std::filesystem::is_directory(cache)) {
    for (const auto& entry : std::filesystem::directory_iterator(cache)) programs += entry.is_regular_file();
  }
  EXPECT_GE(programs, 16u) << log;
}

TEST(effects_run, ctrl_shift_r_reads_a_changed_effect_pack_again) {
  ASSERT_TRUE(ktv::test::gui_available());
  const ktv::test::private_x_display display;
  ASSERT_TRUE(display.ok());
  // A program folder of its own: the build's data folders, and an effects folder with the shipped
  // packs and a probe pack that the test changes.
  const std::string folder = ktv::test::program_folder_with_packs(
      "reload_program", {{"probe.fxpack", {{"effects/probe.kqf", ktv::test::kPlainFragment}}}});
  ASSERT_FALSE(folder.empty());
  const std::string probe = folder + "/effects/probe.fxpack";

  program_runner ktv("ktv", ktv::test::fresh_folder("effects_reload"));
  ktv.set_working_folder(folder);
  ASSERT_TRUE(ktv.start_with_window("^Palcora 7", 30s)) << ktv.stderr_text();
  // Once the main window shows frames the start-up is over and the packs are loaded.
  ASSERT_TRUE(ktv::test::main_window_draws(ktv)) << ktv.stderr_text();
  const char* const refused = "unknown uniform named reloadprobe probe";
  EXPECT_EQ(ktv.stderr_text().find(refused), std::string::npos) << ktv.stderr_text();

  // The probe now declares a uniform that does not exist: the reload reads it and refuses it.
  ASSERT_TRUE(ktv::test::make_pack(
      probe, {{"effects/probe.kqf", "#version 120\nuniform float ktv_reloadprobe_ktv;\nvoid main() {}\n"}}));
  const unsigned long window = ktv.wait_for_window("^Palcora 7");
  ASSERT_NE(window, 0u);
  run_xdotool("windowfocus --sync " + std::to_string(window));
  run_xdotool("key --delay 150 ctrl+shift+r");
  EXPECT_TRUE(ktv::test::wait_until([&] { return ktv.stderr_text().find(refused) != std::string::npos; }, 20s))
      << ktv.stderr_text();
  EXPECT_TRUE(ktv.running());
  ASSERT_TRUE(ktv.terminate(20s).has_value());
}

}  // namespace
