// File information: probes of a picture and of ffmpeg-made clips (a short one too), the cache file
// round trip, damaged and truncated cache files, cache files of another file, forbidden files.

#include "editor/ktv_fileinfo.h"

#include "core/ktv_folders.h"
#include "support/ktv_config_fixture.h"
#include "support/ktv_test_env.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <functional>

#include <sys/stat.h>
#include <utime.h>

namespace {

// Any failure of stat counts as absent, not just a missing file, and a folder counts as present.
bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// A clip (seconds > 0) or a one-frame picture made by ffmpeg from a test source.
std::string make_clip(const std::string& folder, const std::string& name, const std::string& source, double seconds) {
  const std::string path = folder + "/" + name;
  // Zero seconds chooses the picture branch. For a clip, std::to_string writes six decimals, so
  // 0.12 becomes "-t 0.120000".
  const std::string timing = seconds > 0 ? " -t " + std::to_string(seconds) + " -pix_fmt yuv420p" : " -frames:v 1";
  // Only the path stands in single quotes, so a folder or name with a quote in it would break the
  // command, and a source must hold nothing the shell would interpret.
  const std::string command = "ffmpeg -loglevel error -y -f lavfi -i " + source + timing + " '" + path + "'";
  // An ASSERT cannot be used in a function that returns a value. A failing ffmpeg is therefore
  // recorded here with its command line, and the test runs on into its own checks.
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return path;
}

class fileinfo_test : public ktv::test::config_test {
 protected:
  // Runs before each test; the base fixture is set up first, before anything of the file
  // information code is called.
  void SetUp() override {
    config_test::SetUp();
    fileinfo_forget_failures();
    folder = ktv::test::fresh_folder("fileinfo");
  }
  std::string folder;
};

TEST_F(fileinfo_test, probes_pictures_and_clips_and_answers_from_the_cache) {
  struct row {
    const char* name;
    const char* lavfi;
    double seconds;
    // The expected rate is a whole number: 30000/1001 is about 29.97 and is expected as 29. Ten
    // seconds of it make about 299.7 pictures, which is why the frame count below may differ by
    // one. A picture counts as one frame at rate 1.
    uint64_t width, height, fps, frames;
    const char* codec;
  };
  const row rows[] = {
      {"wide.png", "testsrc=size=300x20:rate=1", 0, 300, 20, 1, 1, "png"},
      {"clip.mp4", "testsrc=size=160x120:rate=25", 10, 160, 120, 25, 250, "h264"},
      {"ntsc.mp4", "testsrc=size=160x120:rate=30000/1001", 10, 160, 120, 29, 299, "h264"},
      // Too short for eight pictures after the tenth of its length: it still gets its information.
      {"short.mp4", "testsrc=size=64x48:rate=25", 0.12, 64, 48, 25, 3, "h264"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string path = make_clip(folder, r.name, r.lavfi, r.seconds);
    ktv_fileinfo info;
    ASSERT_TRUE(ktv_fileinfo::generate_fileinfo(info, path));
    EXPECT_EQ(info.width, r.width);
    EXPECT_EQ(info.height, r.height);
    EXPECT_EQ(info.fps, r.fps);
    EXPECT_NEAR(static_cast<double>(info.frame_count), static_cast<double>(r.frames), 1.0);
    EXPECT_EQ(info.video_codec, r.codec);
    EXPECT_TRUE(info.has_pixels());
    EXPECT_FALSE(info.from_cache);
    // The test stores the information itself; the second probe of the same path must then be
    // answered from that stored record.
    ASSERT_TRUE(ktv_fileinfo::save_to_cache(info));
    ktv_fileinfo again;
    ASSERT_TRUE(ktv_fileinfo::generate_fileinfo(again, path));
    EXPECT_TRUE(again.from_cache);
    EXPECT_EQ(again.size_text, info.size_text);
    // Both sides are dereferenced, so this compares the thumbnails' bytes and not the pointers.
    EXPECT_EQ(*again.pixels, *info.pixels);
  }
}

TEST_F(fileinfo_test, cache_content_round_trip_and_every_cut_is_refused) {
  ktv_fileinfo info;
  info.version = kFileInfoVersion;
  info.path = folder + "/a.mov";
  info.thumbnail_path = "x.thumbnail";
  info.modified = 1234567;
  info.width = 1920;
  info.height = 1080;
  info.fps = 25;
  info.frame_count = 250;
  info.video_codec = "h264";
  info.audio_codec = "aac";
  info.thumb_width = info.thumb_height = kThumbnailSize;
  info.size_text = "1.5 MB";
  // The pixel buffer must have exactly the thumbnail's size, because the offsets used below count
  // back kThumbnailBytes from the end of the content.
  ASSERT_TRUE(ktv_fileinfo::alloc_pixels(info, kThumbnailBytes));
  const std::string content = fileinfo_cache_content(info);
  ktv_fileinfo back;
  ASSERT_TRUE(fileinfo_parse_cache_content(content, back, true));
  EXPECT_EQ(back.path, info.path);
  EXPECT_EQ(back.modified, info.modified);
  EXPECT_EQ(back.audio_codec, "aac");
  EXPECT_EQ(back.size_text, "1.5 MB");
  EXPECT_TRUE(back.has_pixels());
  // The pixels are the last part of the content, so they start kThumbnailBytes before its end.
  EXPECT_EQ(back.pixel_offset, content.size() - kThumbnailBytes);
  // Every truncation, and a text length that claims more than is there, is refused.
  for (size_t cut :
       {size_t(0), size_t(5), size_t(12), size_t(40), content.size() - kThumbnailBytes, content.size() - 1}) {
    // The small cuts end within the leading fields, the cut at size minus kThumbnailBytes keeps
    // everything but the pixels, and the last one lacks a single pixel byte.
    EXPECT_FALSE(fileinfo_parse_cache_content(content.substr(0, cut), back, true)) << cut;
  }
  std::string lying = content;
  lying[8] = char(0xFF);  // the path's byte count
  EXPECT_FALSE(fileinfo_parse_cache_content(lying, back, false));
  std::string other_size = content;
  // Changes the first of the eight bytes directly before the pixels; the length of the content
  // stays right, so only the count itself can give it away.
  other_size[content.size() - kThumbnailBytes - 8] = 1;  // a pixel count that is not the thumbnail's
  EXPECT_FALSE(fileinfo_parse_cache_content(other_size, back, false));
}

TEST_F(fileinfo_test, damaged_other_version_and_foreign_cache_files) {
  const std::string path = make_clip(folder, "p.png", "testsrc=size=32x32", 0);
  const std::string cache = thumbnail_path_for_file(path);
  // Packs content into a valid zlib stream, so that unpacking succeeds and only the record inside
  // can be the reason for refusing it.
  const auto write_packed = [&](const std::string& content) {
    uLongf size = compressBound(content.size());
    std::string packed(size, '\0');
    compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(content.data()),
             content.size());
    // compress has set size to the bytes really written; without the cut the unused rest of the
    // compressBound buffer would land in the file as zeros.
    packed.resize(size);
    ktv::test::write_file(cache, packed);
  };
  ktv_fileinfo probe;
  ASSERT_TRUE(ktv_fileinfo::generate_fileinfo(probe, path));
  ASSERT_TRUE(ktv_fileinfo::save_to_cache(probe));
  const std::string packed = ktv::test::read_file(cache);

  struct row {
    const char* what;
    std::function<void()> damage;
    // True where the probe must also delete the cache file. For false nothing is checked about the
    // file afterwards.
    bool removed;
  };
  ktv_fileinfo old_version = probe;
  old_version.version = 5000;
  ktv_fileinfo foreign = probe;
  // The record is intact and current but names another path, while it lies where the cache file of
  // p.png belongs.
  foreign.path = folder + "/someone-else.png";
  const row rows[] = {
      {"truncated", [&] { ktv::test::write_file(cache, packed.substr(0, packed.size() / 2)); }, true},
      {"empty", [&] { ktv::test::write_file(cache, ""); }, true},
      {"not zlib", [&] { ktv::test::write_file(cache, "plain text"); }, true},
      {"version 5000", [&] { write_packed(fileinfo_cache_content(old_version)); }, true},
      {"another file's record", [&] { write_packed(fileinfo_cache_content(foreign)); }, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    // Each row writes the cache file anew, so it does not matter that the probe of an earlier row
    // may have deleted it.
    r.damage();
    ktv_fileinfo info;
    EXPECT_TRUE(ktv_fileinfo::generate_fileinfo(info, path));
    EXPECT_FALSE(info.from_cache);
    EXPECT_EQ(info.path, path);
    EXPECT_EQ(info.width, 32u);
    if (r.removed) EXPECT_FALSE(exists(cache));
  }
}

TEST_F(fileinfo_test, cleanup_keeps_current_cache_files_only) {
  const std::string kept = make_clip(folder, "kept.png", "testsrc=size=16x16", 0);
  const std::string changed = make_clip(folder, "changed.png", "testsrc=size=16x16", 0);
  for (const std::string& p : {kept, changed}) {
    ktv_fileinfo info;
    ASSERT_TRUE(ktv_fileinfo::generate_fileinfo(info, p));
    ASSERT_TRUE(ktv_fileinfo::save_to_cache(info));
  }
  // Taken before the file's time is changed, so it names the cache file that was just saved.
  const std::string changed_cache = thumbnail_path_for_file(changed);
  utimbuf times{1000000, 1000000};
  // Moves the modification time to 1000000 seconds after the epoch, so it no longer matches the
  // time at which the information was saved.
  ASSERT_EQ(::utime(changed.c_str(), &times), 0);
  ktv::test::write_file(fileinfo_cache_folder() + "junk.thumbnail", "junk");
  // At least the junk file and the outdated record must go; the lower bound allows for further
  // files in the folder.
  EXPECT_GE(fileinfo_clean_cache_folder(fileinfo_cache_folder()), 2);
  EXPECT_FALSE(exists(fileinfo_cache_folder() + "junk.thumbnail"));
  EXPECT_TRUE(exists(thumbnail_path_for_file(kept)));
  EXPECT_FALSE(exists(changed_cache));
}

TEST_F(fileinfo_test, forbidden_files_by_exact_extension_and_name) {
  struct row {
    const char* path;
    bool forbidden;
  };
  // Case matters: file.txt is forbidden but FILE.TXT is not. A bare Thumbs passes too, although
  // thumbs.db is refused.
  for (const row& r : {row{"/m/file.txt", true}, row{"/m/data.db", true}, row{"/m/thumbs.db", true},
                       row{"/m/.DS_Store", true}, row{"/m/Thumbs", false}, row{"/m/FILE.TXT", false},
                       row{"/m/show.ktvkeystone2", true}, row{"/m/clip.mov", false}, row{"/m/a.c", true}}) {
    EXPECT_EQ(ktv_fileinfo::is_forbidden_file(r.path), r.forbidden) << r.path;
  }
  ktv_fileinfo info;
  EXPECT_FALSE(ktv_fileinfo::generate_fileinfo(info, folder + "/missing.mov"));
  // A failed probe of a missing file must leave nothing marked as pending.
  EXPECT_EQ(info.pending, 0u);
}

TEST(fileinfo_pixels, flip_exchanges_the_first_and_third_byte_of_each_pixel) {
  // Seven bytes are two whole pixels of three bytes and one left over: 1 2 3 becomes 3 2 1, 4 5 6
  // becomes 6 5 4, and the incomplete 7 must stay untouched.
  uint8_t p[] = {1, 2, 3, 4, 5, 6, 7};
  mt_flip_it(p, sizeof p);
  const uint8_t want[] = {3, 2, 1, 6, 5, 4, 7};
  EXPECT_EQ(0, std::memcmp(p, want, sizeof p));
}

}  // namespace
