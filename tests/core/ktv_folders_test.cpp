/*
 * Checks the folder helpers: the climb test for relative paths, cache subfolders, thumbnail keys,
 * paths relative to the starting folder, emptying the cache, and opening a folder on the desktop.
 * The tests work on real files and change process-wide state such as the working folder and PATH,
 * which they put back before later tests run. Failures are observed through captured log lines.
 * The result of opening a folder arrives later through the event queue, so that test has to pump
 * events itself.
 */
#include "core/ktv_folders.h"

#include "core/ktv_values.h"
#include "platform/user_folders.h"
#include "support/ktv_log_capture.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_test_env.h"

#include <gtest/gtest.h>
#include <wx/app.h>

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace {

TEST(path_stays_inside, table) {
  // A path fails as soon as it climbs above its start, even if it comes back down. In a/../../b
  // the depth goes 1, 0, -1, which is refused, while a/b/../.. ends at 0 and passes. Empty parts
  // add no depth, an absolute path is refused, and a backslash is an ordinary character, so
  // a\..\.. is one plain name.
  struct {
    const char* path;
    bool inside;
  } rows[] = {
      {"a/../b", true},  {"../a", false},        {"a/../../b", false}, {"a//b", true},
      {"", true},        {"./..", false},  // "." stays where it is, so this climbs above the start
      {"./../x", false}, {"/etc/passwd", false}, {"a/b/../..", true},  {"a\\..\\..", true},
      {"..", false},     {"./a/./../b", true},
  };
  for (const auto& row : rows) EXPECT_EQ(path_stays_inside(row.path), row.inside) << row.path;
}

TEST(folders, local_subfolders_live_in_the_cache_tree_not_beside_settings) {
  const std::string folder = user_local_data_subdir("fileinfo_cache");
  // The returned path ends in a slash, so callers can append a file name directly.
  EXPECT_EQ(folder, ktv::platform::cache_folder() + "/fileinfo_cache/");
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(fileinfo_cache_folder(), folder);
  EXPECT_NE(ktv::platform::cache_folder(), ktv::platform::settings_folder());
  EXPECT_NE(ktv::platform::data_folder(), ktv::platform::cache_folder());
}

TEST(folders, a_subfolder_that_cannot_be_made_reports_s001) {
  // A file where the cache folder should be makes the folder impossible to create.
  const std::string blocker = ktv::platform::cache_folder() + "/blocked";
  ktv::test::write_file(blocker, "x");
  ktv::test::log_capture log;
  // An empty string is the failure result, so a caller must check it before appending a file name.
  EXPECT_EQ(user_local_data_subdir("blocked"), "");
  EXPECT_TRUE(log.contains("S001:Thumbnail directory does not exist ( cannot create? )"));
}

TEST(file_info_hash, depends_on_path_and_modification_second) {
  const std::string folder = ktv::test::fresh_folder("hash");
  const std::string a = folder + "/a.mov", b = folder + "/b.mov";
  ktv::test::write_file(a, "1");
  ktv::test::write_file(b, "1");
  // Sets access and modification time to a fixed second, which makes the expected hash computable
  // and equal for both files apart from the path.
  utimbuf times{1000000, 1000000};
  ASSERT_EQ(utime(a.c_str(), &times), 0);
  ASSERT_EQ(utime(b.c_str(), &times), 0);
  const uint64_t ha = file_info_hash(a);
  // The key is the modification second XORed with the 32-bit hash of the path, seed 0. The file's
  // content plays no part.
  EXPECT_EQ(ha, static_cast<uint64_t>(1000000) ^ murmur_hash2(a.data(), a.size(), 0));
  EXPECT_NE(ha, file_info_hash(b));
  times = {1000001, 1000001};
  ASSERT_EQ(utime(a.c_str(), &times), 0);
  EXPECT_NE(file_info_hash(a), ha) << "a later modification second gives a new key";
  EXPECT_EQ(thumbnail_path_for_file(a), fileinfo_cache_folder() + std::to_string(file_info_hash(a)) + ".thumbnail");

  const std::string missing = folder + "/missing.mov";
  const uint64_t hm = file_info_hash(missing);
  // A missing file counts as having modification time -1, which is 64 one bits. XOR with a 32-bit
  // hash leaves the upper half all ones and inverts the lower half.
  EXPECT_EQ(hm >> 32, 0xffffffffu);
  EXPECT_EQ(static_cast<uint32_t>(hm), ~murmur_hash2(missing.data(), missing.size(), 0));
}

TEST(app_relative_path, keeps_the_first_working_folder) {
  // The first call must come before the chdir below, because the folder remembered from it is what
  // the second call has to use.
  const std::string first = app_relative_path("KQ5.ico");
  const std::string cwd = fs::current_path().string();
  ASSERT_EQ(first, cwd + "/KQ5.ico");
  const std::string other = ktv::test::fresh_folder("cwd");
  ASSERT_EQ(chdir(other.c_str()), 0);
  EXPECT_EQ(app_relative_path("skin/x"), cwd + "/skin/x");
  // The working folder belongs to the whole process, so later tests need it restored.
  ASSERT_EQ(chdir(cwd.c_str()), 0);
}

}  // namespace

namespace {

TEST(clear_cache_folder, deletes_every_file_keeps_filled_folders_and_never_follows_links) {
  namespace fs = std::filesystem;
  const std::string root = ktv::test::fresh_folder("clear-caches");
  const std::string cache = root + "/cache";
  const std::string outside = root + "/outside";
  ktv::test::write_file(cache + "/fileinfo_cache/123.thumbnail", "x");
  ktv::test::write_file(cache + "/ktv_shadercache/.hidden", "x");
  ktv::test::write_file(cache + "/top.txt", "x");
  fs::create_directories(cache + "/empty");
  ktv::test::write_file(outside + "/precious.xml", "keep");
  // One link points to a folder and one to a file. Following the first while deleting would
  // destroy precious.xml outside the cache.
  fs::create_directory_symlink(outside, cache + "/link_to_outside");
  fs::create_symlink(outside + "/precious.xml", cache + "/file_link");

  // Counted are 123.thumbnail, .hidden, top.txt and the two links. The empty folder is removed too
  // but is not part of the number.
  EXPECT_EQ(clear_cache_folder(cache), 5u) << "three files and two links, as the operator is told";

  std::vector<std::string> left;
  for (const auto& entry : fs::recursive_directory_iterator(cache)) {
    left.push_back(fs::relative(entry.path(), cache).string());
  }
  // Directory iteration has no defined order, so the names are sorted before the comparison.
  std::sort(left.begin(), left.end());
  // The folders that held files are still there, emptied; the empty one and both links are gone.
  EXPECT_EQ(left, (std::vector<std::string>{"fileinfo_cache", "ktv_shadercache"}));
  EXPECT_TRUE(fs::exists(outside + "/precious.xml")) << "nothing behind a link is touched";
}

}  // namespace

namespace {

// A stand-in for the desktop's opener on PATH: notes its arguments beside itself, then ends with the
// status given. The folder is this test's alone.
std::string fake_opener_folder(const std::string& name, int status) {
  const std::string folder = ktv::test::fresh_folder(name);
  const std::string opener = folder + "/xdg-open";
  // The script writes each argument followed by a bar, so a path split at its blanks would show up
  // as several pieces. It uses its own path plus .args as the output file.
  ktv::test::write_file(opener, "#!/bin/sh\nprintf '%s|' \"$@\" > \"$0.args\"\nexit " + std::to_string(status) + "\n");
  // Without the execute permission the PATH search would not accept the script.
  EXPECT_EQ(::chmod(opener.c_str(), 0755), 0);
  return folder;
}

TEST(folders, a_folder_command_says_what_the_opener_came_to_once_it_ended) {
  const struct {
    int status;
    bool opened;
  } rows[] = {{3, false}, {0, true}, {4, false}};
  // The blanks in the name test that the path reaches the opener unsplit.
  const std::string folder = ktv::test::fresh_folder("a folder with blanks") + "/";
  // Copied into a string because setenv may invalidate the pointer from getenv, which is also null
  // when PATH is unset.
  const std::string path = getenv("PATH") ? getenv("PATH") : "";
  for (const auto& row : rows) {
    SCOPED_TRACE(row.status);
    const std::string bin = fake_opener_folder("opener_" + std::to_string(row.status), row.status);
    ktv::test::log_capture log;
    // The fake's folder comes first, so it is found before a real opener, while the rest of PATH
    // stays usable.
    setenv("PATH", (bin + ":" + path).c_str(), 1);
    // True means that the opener was started, not that it succeeded: rows with status 3 and 4 get
    // true as well and report S023 later.
    const bool started = open_folder_or_report(folder, "the minidumps");
    setenv("PATH", path.c_str(), 1);
    EXPECT_TRUE(started);
    // The answer comes through the application's event queue once the opener has ended.
    EXPECT_TRUE(ktv::test::wait_until(
        [&] {
          // The outcome is delivered as a pending event, so without this call it would stay queued
          // and the wait would time out.
          wxAppConsole::GetInstance()->ProcessPendingEvents();
          return log.contains("S023") || log.contains("Opened the folder");
        },
        std::chrono::seconds(30)))
        << "nothing was said";
    EXPECT_EQ(ktv::test::read_file(bin + "/xdg-open.args"), folder + "|") << "the folder is one argument";
    if (row.opened) {
      EXPECT_TRUE(log.contains("Opened the folder of the minidumps in the file manager: " + folder));
      EXPECT_FALSE(log.contains("S023"));
    } else {
      EXPECT_TRUE(log.contains("S023: Cannot open the folder of the minidumps (" + folder +
                               "): xdg-open could not show it (it ended with status " + std::to_string(row.status) +
                               ")"));
      EXPECT_FALSE(log.contains("Opened the folder"));
    }
  }
  // No opener at all: said at once.
  ktv::test::log_capture log;
  // PATH now names a single folder without programs, so starting fails. The error is expected
  // right after the call, with no events pumped.
  setenv("PATH", ktv::test::fresh_folder("no_programs").c_str(), 1);
  EXPECT_FALSE(open_folder_or_report(folder, "config.xml"));
  setenv("PATH", path.c_str(), 1);
  EXPECT_TRUE(
      log.contains("S023: Cannot open the folder of config.xml (" + folder + "): no file manager could be started"));
}

}  // namespace
