// End-to-end: the real program loads the shipped effect packs without a missing or unloadable
// effect.

#include "support/ktv_program_runner.h"
#include "support/ktv_screen_grab.h"
#include "support/ktv_test_env.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

using namespace std::chrono_literals;
using ktv::test::program_runner;

namespace {

// The texts the effects report when a pack is missing, refused or does not compile.
const char* const kEffectFailures[] = {"FX002", "FX003", "Shader Load Error", "shader corrupt",
                                       "unknown uniform named", "ill formatted number",
                                       "unknown effect widget type", "corrupt shader missing aux texture",
                                       "accumulation buffer number out of range", "Effect pack cannot be read"};

TEST(effects_run, the_shipped_packs_load_without_a_missing_or_unloadable_effect) {
  ASSERT_TRUE(ktv::test::gui_available());
  // A display of its own: the window never lands on top of another test's.
  const ktv::test::private_x_display display;
  ASSERT_TRUE(display.ok());
  program_runner ktv("ktv", ktv::test::fresh_folder("effects_shipped"));
  ASSERT_TRUE(ktv.start_with_window("^Palcora 7", 30s)) << ktv.stderr_text();
  std::this_thread::sleep_for(1s);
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

}  // namespace
