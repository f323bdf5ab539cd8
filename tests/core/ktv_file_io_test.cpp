// Files written piece by piece appear whole or not at all.

#include "core/ktv_file_io.h"

#include "support/ktv_test_env.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// Counts the direct entries of a folder, hidden ones included, so a leftover temporary file beside
// the target raises the result above 1.
size_t files_in(const std::string& folder) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++n;
  return n;
}

TEST(atomic_file_writer, replaces_the_file_only_when_committed) {
  const std::string folder = ktv::test::fresh_folder("atomic");
  const std::string path = folder + "/chunk.kqc";
  ktv::test::write_file(path, "old");
  {
    // The inner scope ends this writer without a commit, so its destructor has to discard the
    // temporary file.
    ktv::atomic_file_writer writer(path);
    ASSERT_TRUE(writer.is_open());
    EXPECT_TRUE(writer.write("new "));
    EXPECT_TRUE(writer.write("bytes"));
    // Position adds up over writes: 4 bytes of "new " and 5 of "bytes".
    EXPECT_EQ(writer.position(), 9u);
    EXPECT_EQ(ktv::test::read_file(path), "old") << "nothing shows before the commit";
  }
  EXPECT_EQ(ktv::test::read_file(path), "old") << "an unfinished writer leaves the file";
  EXPECT_EQ(files_in(folder), 1u) << "and no temporary file";

  ktv::atomic_file_writer writer(path);
  EXPECT_TRUE(writer.write("new bytes"));
  std::string error;
  ASSERT_TRUE(writer.commit(&error)) << error;
  EXPECT_EQ(ktv::test::read_file(path), "new bytes");
  EXPECT_EQ(files_in(folder), 1u);

  // The parent folder does not exist, so opening fails. Later calls must then report failure, and
  // commit must still explain it in the error text.
  ktv::atomic_file_writer nowhere(folder + "/missing/sub/file");
  EXPECT_FALSE(nowhere.is_open());
  EXPECT_FALSE(nowhere.write("x"));
  EXPECT_FALSE(nowhere.commit(&error));
  EXPECT_FALSE(error.empty());
}

TEST(atomic_file_writer, temporary_files_of_a_killed_run_are_removed_and_nothing_else) {
  const std::string folder = ktv::test::fresh_folder("unfinished-saves");
  // A leftover is a name ending in .xml or .ini followed by a dot and exactly six letters or
  // digits.
  const char* stale[] = {"config.xml.Ab3dE9", "imgui_en_US_V7.ini.XXXXXX", "other.xml.000000"};
  // These come close to the pattern but miss it: a longer suffix, another extension, four
  // characters, a dash among the six. The last, photo.backup, does end in six letters, but no .xml
  // or .ini stands before them.
  const char* kept[] = {"config.xml",       "imgui_en_US_V7.ini", "config.xml.damaged-20260101-120000",
                        "notes.txt.Ab3dE9", "config.xml.Ab3d",    "config.xml.Ab3-E9",
                        "photo.backup"};
  for (const char* name : stale) ktv::test::write_file(folder + "/" + name, "partial");
  for (const char* name : kept) ktv::test::write_file(folder + "/" + name, "whole");
  // The folder's name fits the pattern, so only its type can save it from removal.
  std::filesystem::create_directory(folder + "/folder.xml.Ab3dE9");

  // The result counts removed files: the three stale ones, without the matching folder.
  EXPECT_EQ(ktv::remove_unfinished_saves(folder), 3);
  for (const char* name : stale) EXPECT_FALSE(std::filesystem::exists(folder + "/" + name)) << name;
  for (const char* name : kept) EXPECT_TRUE(std::filesystem::exists(folder + "/" + name)) << name;
  EXPECT_TRUE(std::filesystem::is_directory(folder + "/folder.xml.Ab3dE9")) << "only regular files go";
}

}  // namespace
