// The file cache dialog's work on disk, on a scratch cache folder: what the tree lists and what
// deleting removes, with a link out of the folder, a foreign file and an entry that cannot be removed.

#include "app/ktv_dialogfilecache.h"
#include "support/ktv_test_env.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Every entry below the folder, relative, links as links ("@" appended), sorted.
std::vector<std::string> find_all(const std::string& folder) {
  std::vector<std::string> found;
  // The iterator does not follow directory links by default, so a linked folder gives one entry
  // and nothing behind it is listed.
  for (fs::recursive_directory_iterator it(folder), end; it != end; ++it) {
    std::string name = it->path().lexically_relative(folder).string();
    if (it->is_symlink()) name += "@";
    found.push_back(name);
  }
  // Directory order is unspecified, and the tests compare the result with literal lists.
  std::sort(found.begin(), found.end());
  return found;
}

// Each test gets a new cache folder with chunks, foreign files and two links that lead outside it.
// `held_` says whether the set-up managed to make an entry that cannot be removed; a test that
// relies on one has to check it first.
class scratch_cache : public ::testing::Test {
 protected:
  void SetUp() override {
    home = ktv::test::fresh_folder("filecache-scratch");
    // The cache path ends with a slash, so names are appended to it directly; `outside` has none
    // and needs one added.
    cache = home + "/cache/";
    outside = home + "/outside";
    for (const char* f : {"movieA", "movieB", "held"}) fs::create_directories(cache + f);
    fs::create_directories(outside);
    for (const char* f : {"movieA/0.kqc", "movieA/1.kqc", "movieA/notes.txt", "movieB/0.kqc", "loose.kqc",
                          "foreign.txt", "held/stuck.kqc"}) {
      ktv::test::write_file(cache + f, "chunk");
    }
    ktv::test::write_file(outside + "/victim.kqc", "not ours");
    // Both links reach the same outside file. The second also has a chunk's extension, so a check
    // of the name alone would take it for a chunk.
    fs::create_directory_symlink(outside, cache + "out");
    fs::create_symlink(outside + "/victim.kqc", cache + "link.kqc");
    // The entry that cannot be removed: an immutable file for root, a read-only folder otherwise.
    if (geteuid() == 0) {
      // Root passes over permission bits, hence the immutable flag. Where `chattr` is missing or
      // the file system refuses the flag, the status is not 0 and `held_` stays false.
      held_ = std::system(("chattr +i '" + cache + "held/stuck.kqc' 2>/dev/null").c_str()) == 0;
    } else {
      // Removing a file needs write permission on its folder, not on the file. Read and execute
      // stay, so the folder can still be listed.
      fs::permissions(cache + "held", fs::perms::owner_read | fs::perms::owner_exec);
      held_ = true;
    }
  }
  // Undoes the hold, which would otherwise also stop a later clearing of the scratch folder.
  void TearDown() override {
    if (geteuid() == 0) {
      [[maybe_unused]] int ignored = std::system(("chattr -i '" + cache + "held/stuck.kqc' 2>/dev/null").c_str());
    } else {
      fs::permissions(cache + "held", fs::perms::owner_all);
    }
  }
  std::string home, cache, outside;
  bool held_ = false;
};

TEST_F(scratch_cache, the_listing_shows_the_chunks_by_folder_and_the_loose_one_on_the_cache_folder) {
  const std::vector<t_cache_listing_folder> listing = list_cache_folder(cache);
  // The four are the cache folder itself, then held, movieA and movieB by name; the linked folder
  // "out" gets no entry.
  ASSERT_EQ(listing.size(), 4u);
  EXPECT_EQ(listing[0].folder, cache);
  EXPECT_EQ(listing[0].files, (std::vector<std::string>{cache + "loose.kqc"})) << "the link is not listed";
  EXPECT_EQ(listing[1].folder, cache + "held");
  EXPECT_EQ(listing[2].folder, cache + "movieA");
  EXPECT_EQ(listing[2].files, (std::vector<std::string>{cache + "movieA/0.kqc", cache + "movieA/1.kqc"}));
  EXPECT_EQ(listing[3].files, (std::vector<std::string>{cache + "movieB/0.kqc"}));
  EXPECT_TRUE(list_cache_folder(home + "/missing/").empty());
}

TEST_F(scratch_cache, deleting_the_cache_folder_removes_exactly_the_chunks_and_reports_the_refused_one) {
  if (!held_) GTEST_SKIP() << "no entry can be made unremovable here";
  const t_cache_deletion done = delete_cache_path(cache, cache);
  ASSERT_EQ(done.refused.size(), 1u);
  // `rfind` with position 0 matches only at the start, so this checks the path and leaves the
  // wording of the reason open.
  EXPECT_EQ(done.refused[0].rfind(cache + "held/stuck.kqc (", 0), 0u) << done.refused[0];
  // movieB is gone because its only file was a chunk, while movieA and held each keep a file and
  // so stay.
  EXPECT_EQ(find_all(cache), (std::vector<std::string>{"foreign.txt", "held", "held/stuck.kqc", "link.kqc@", "movieA",
                                                       "movieA/notes.txt", "out@"}));
  EXPECT_EQ(find_all(outside), (std::vector<std::string>{"victim.kqc"})) << "nothing behind a link is touched";
  EXPECT_TRUE(fs::exists(cache)) << "the cache folder itself stays";
}

TEST_F(scratch_cache, a_single_item_is_removed_only_when_it_is_a_chunk_inside_the_cache_folder) {
  // The rows run in order on one cache folder. Two of the refused paths begin with the cache
  // folder's text yet lead out of it: "out/" through the link, and "movieA/../../outside" by
  // climbing from movieA to the cache folder and then to `home`.
  const struct {
    std::string path;
    bool removed;
    const char* reason;
  } cases[] = {
      {cache + "movieB/0.kqc", true, ""},
      {cache + "movieA/notes.txt", false, "not a cache file"},
      {cache + "link.kqc", false, "a link"},
      {cache + "out/victim.kqc", false, "not inside"},
      {cache + "movieA/../../outside/victim.kqc", false, "not inside"},
      {outside + "/victim.kqc", false, "not inside"},
  };
  for (const auto& c : cases) {
    const t_cache_deletion done = delete_cache_path(cache, c.path);
    EXPECT_EQ(!done.removed.empty(), c.removed) << c.path;
    if (!c.removed) {
      ASSERT_EQ(done.refused.size(), 1u) << c.path;
      EXPECT_NE(done.refused[0].find(c.reason), std::string::npos) << done.refused[0];
    }
  }
  // The media folder whose chunks went is removed once empty; one with a foreign file stays.
  EXPECT_TRUE(delete_cache_path(cache, cache + "movieA").refused.empty());
  // A foreign file met while its folder is deleted is left without a refusal, unlike one named
  // directly in the rows above.
  EXPECT_EQ(find_all(cache + "movieA"), (std::vector<std::string>{"notes.txt"}));
  // The first row took movieB's only chunk, but deleting a single file leaves its folder, even an
  // empty one. The folder goes when it is named itself, here with a trailing slash.
  EXPECT_TRUE(fs::exists(cache + "movieB"));
  EXPECT_TRUE(delete_cache_path(cache, cache + "movieB/").refused.empty());
  EXPECT_FALSE(fs::exists(cache + "movieB"));
  EXPECT_EQ(find_all(outside), (std::vector<std::string>{"victim.kqc"}));
}

TEST(filecache_files, a_video_folder_goes_with_its_chunks_and_information_file_and_what_stays_is_listed) {
  const std::string cache = ktv::test::fresh_folder("filecache-video") + "/";
  for (const char* f : {"clipmp4/__0.kqc", "clipmp4/__50.kqc", "clipmp4/ktvvideoinfo.ktvvideoinfo",
                        "kept/ktvvideoinfo.ktvvideoinfo", "kept/notes.txt", "other/readme.txt"}) {
    fs::create_directories(fs::path(cache + f).parent_path());
    ktv::test::write_file(cache + f, "x");
  }
  const std::vector<t_cache_listing_folder> before = list_cache_folder(cache);
  // Index 0 is the cache folder, listed although it has no loose chunk, so clipmp4, kept and other
  // follow at 1 to 3.
  ASSERT_EQ(before.size(), 4u);
  EXPECT_EQ(before[1].files, (std::vector<std::string>{cache + "clipmp4/__0.kqc", cache + "clipmp4/__50.kqc",
                                                       cache + "clipmp4/ktvvideoinfo.ktvvideoinfo"}));
  EXPECT_EQ(before[3].folder, cache + "other") << "a folder without cache files is on disk, and listed";
  EXPECT_TRUE(before[3].files.empty());

  const t_cache_deletion video = delete_cache_path(cache, cache + "clipmp4");
  EXPECT_TRUE(video.refused.empty());
  EXPECT_FALSE(fs::exists(cache + "clipmp4")) << "the chunks, the information file and then the folder go";
  EXPECT_TRUE(delete_cache_path(cache, cache + "kept").refused.empty());
  // This folder never had a chunk: the information file is removed on its own account.
  EXPECT_EQ(find_all(cache + "kept"), (std::vector<std::string>{"notes.txt"}));

  const std::vector<t_cache_listing_folder> after = list_cache_folder(cache);
  // With clipmp4 gone the later folders move up one place, so other is now at 2.
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after[1].folder, cache + "kept");
  EXPECT_TRUE(after[1].files.empty());
  EXPECT_EQ(after[2].folder, cache + "other");
}

}  // namespace
