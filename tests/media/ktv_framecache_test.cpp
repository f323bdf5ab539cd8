// Frame-cache chunk files: names, the header layout, writing and reading back through the mapped
// chunk, and the rules by which damaged, truncated, locked, stale and empty chunks are refused.

#include "media/ktv_framecache_file.h"

#include "core/ktv_configuration.h"
#include "media/ktv_cachedmediaframe.h"
#include "media/ktv_dxt.h"
#include "media/ktv_framecache_writer.h"
#include "media/ktv_memcachefile.h"
#include "media/ktv_mt_utils.h"
#include "media/ktv_pooledmedia.h"
#include "media/ktv_media_test_images.h"
#include "support/ktv_log_capture.h"
#include "support/ktv_test_env.h"

#include <gtest/gtest.h>
#include <lzf.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <thread>

namespace {

namespace fmt = ktv_frame_format;
using bytes = std::vector<uint8_t>;
// Both sizes are multiples of 4, so a frame splits into whole DXT5 blocks: 4 x 2 blocks of 16
// bytes make 128 bytes, against 16 * 8 * 4 = 512 bytes as BGRA.
constexpr int kW = 16, kH = 8;

// A picture folder whose frames have a source time (stale chunks are older than it).
class test_folder : public ktv_cachedpicturefolder {
 public:
  // Milliseconds since the epoch, as the stale test fills it. The default 0 lies before any chunk
  // written here, so chunks count as fresh unless a test raises it.
  int64_t source_time_ms = 0;
  int64_t get_frame_timestamp(uint32_t) override { return source_time_ms; }
};

// Reads four bytes with the lowest first, so 4D 01 00 00 gives 333. Each char goes through uint8_t
// because a negative one would otherwise spread its sign bits over the higher bytes. The caller
// makes sure that at + 3 lies inside the string.
int32_t get32(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(b[at + i])) << (8 * i);
  return static_cast<int32_t>(v);
}
// Overwrites four bytes in place and never lengthens the string, so callers that build a record
// append the four bytes first. Negative values work too: -5 is stored as FB FF FF FF.
void put32(std::string& b, size_t at, int32_t value) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(static_cast<uint32_t>(value) >> (8 * i));
}

class framecache : public ::testing::Test {
 protected:
  void SetUp() override {
    ktv::test::reset_settings();
    config = std::make_unique<ktv_singleton_ref<ktv_configuration>>();
    folder_path = ktv::test::fresh_folder("framecache");
    media.set_file_name(folder_path + "/shot_0001.png");
    ASSERT_TRUE(media.open_media(kW, kH, 120, 40.0f, true));
    // Taken after open_media, so whatever opening the folder adds belongs to the baseline and
    // later differences come from chunks alone.
    total_before = g_media_memory_total.load();
  }
  // Runs after each test, so a test may leave its chunks mapped. The total is compared only once
  // they are released.
  void TearDown() override {
    release_chunk_files_of(&media);
    EXPECT_EQ(g_media_memory_total.load(), total_before) << "released chunks leave the total as it was";
  }

  // The frame as the picture folder delivers it (BGRA) for frame i.
  static bytes frame_bgra(uint32_t i) { return ktv::test::rgba_to_bgra(ktv::test::test_frame_rgba(kW, kH, i + 1)); }

  // Writes the chunk holding frame first; every frame DXT5 (ktv6) or as delivered (ktv5).
  std::string write_chunk(uint32_t first, bool lossless) {
    // Set before the writer is made from the media, and the same value goes to
    // framecache_pack_frame below, so the header's kind and the packing of the records agree.
    media.set_cache_lossless(lossless);
    ktv_framecache_writer writer(media, first);
    EXPECT_TRUE(writer.ok());
    // The path stays locked from the writer's construction until finish(). A reader that came in
    // between would be refused, as the test of locked chunks shows.
    EXPECT_EQ(cache_write_locked_file(), writer.path());
    bytes work, packed;
    // first has to be the start of a chunk. For 100 the loop covers frames 100 to 119, because the
    // last chunk of 120 frames holds only 20.
    for (uint32_t i = first; i < first + framecache_chunk_frames(media.frame_count(), first); ++i) {
      const bytes px = frame_bgra(i);
      EXPECT_TRUE(framecache_pack_frame(px.data(), px.size(), fmt::bgra, kW, kH, lossless, 0, work, packed));
      EXPECT_TRUE(writer.add_record(packed.data(), packed.size()));
    }
    std::string error;
    EXPECT_TRUE(writer.finish(&error)) << error;
    EXPECT_EQ(cache_write_locked_file(), "");
    return writer.path();
  }

  // The size is what the caller expects. The result is cut to the count copy_pixels reports, so a
  // short or missing frame shows up as a difference in size instead of as trailing zeros.
  bytes frame_bytes(uint32_t i, size_t size) {
    bytes out(size);
    out.resize(media.get_frame(i)->copy_pixels(out.data(), out.size()));
    return out;
  }

  // Held by pointer so that SetUp can create it after the settings are reset.
  std::unique_ptr<ktv_singleton_ref<ktv_configuration>> config;
  std::string folder_path;
  test_folder media;
  int64_t total_before = 0;
};

TEST_F(framecache, chunks_are_named_after_their_first_frame_in_the_media_cache_folder) {
  EXPECT_EQ(media.cache_folder(), folder_path + "/cache/shot_0001png/");
  EXPECT_TRUE(std::filesystem::is_directory(media.cache_folder()));
  EXPECT_EQ(cachefile_chunk_path(media, 0), media.cache_folder() + "__0.kqc");
  // Frame 73 belongs to the chunk of frames 50 to 99, so the name carries 50 and not the frame
  // asked for.
  EXPECT_EQ(cachefile_chunk_path(media, 73), media.cache_folder() + "__50.kqc");
  EXPECT_EQ(cachefile_chunk_path(media, 119), media.cache_folder() + "__100.kqc");
  EXPECT_EQ(framecache_chunk_frames(120, 0), 50u);
  EXPECT_EQ(framecache_chunk_frames(120, 50), 50u);
  EXPECT_EQ(framecache_chunk_frames(120, 100), 20u);
  // A start behind the last frame gives 0; a plain unsigned 120 - 150 would wrap to a huge count.
  EXPECT_EQ(framecache_chunk_frames(120, 150), 0u);
}

// Uses the short last chunk, so that the stored frame count (20) differs from the usual 50.
TEST_F(framecache, header_and_records_have_their_layout) {
  const std::string file = ktv::test::read_file(write_chunk(100, false));
  ASSERT_GT(file.size(), 333u);
  // The length is passed explicitly, since a plain string literal would end at its zero byte and
  // the terminator would go unchecked.
  EXPECT_EQ(std::string(file.data(), 10), std::string("lumeranta\0", 10));
  EXPECT_EQ(file.substr(9, 23), std::string(23, '\0'));
  EXPECT_EQ(get32(file, 32), 7);
  EXPECT_EQ(get32(file, 36), 5006);
  EXPECT_EQ(get32(file, 44), 20) << "frames in the last chunk of 120";
  EXPECT_EQ(get32(file, 48), 333) << "the first record starts behind byte 332";
  EXPECT_EQ(file.substr(52, 4), "ktv6");
  EXPECT_EQ(get32(file, 56), kW);
  EXPECT_EQ(get32(file, 60), kH);
  EXPECT_EQ(get32(file, 64), 40000);
  EXPECT_EQ(std::string(file.data() + 68), "shot_0001.png");
  EXPECT_EQ(std::string(file.data() + 324, 6), std::string("win32\0", 6));
  EXPECT_EQ(file[332], '\0');
  // Each record begins with the absolute offset of its own end, which is also where the next
  // record begins. Twenty steps from 333 must therefore land exactly on the file size.
  int32_t at = 333;
  for (int i = 0; i < 20; ++i) {
    const int32_t end = get32(file, at);
    // A record needs at least one byte behind its four-byte end offset.
    ASSERT_GT(end, at + 4);
    at = end;
  }
  EXPECT_EQ(at, static_cast<int32_t>(file.size()));
}

// Runs four rounds: both packings, each read with the SSD option on and off, which must make no
// difference to the frames.
TEST_F(framecache, dxt5_and_lossless_chunks_read_back_as_written) {
  for (bool lossless : {false, true}) {
    for (bool mapped : {true, false}) {
      (*config)->set_bool("/performance/", "checkbox_optimize_ssd", mapped);
      release_chunk_files_of(&media);
      // Cleared beforehand, so that finding it set after the read proves that the chunk's header
      // set it.
      media.set_flag_b(false);
      write_chunk(50, lossless);
      // Asking for one frame binds the whole chunk around it, here frames 50 to 99.
      ASSERT_TRUE(ktv_readcache(&media, 73));
      EXPECT_TRUE(media.get_flag_b());
      EXPECT_EQ(media.get_cache_lossless(), lossless);
      EXPECT_EQ(chunk_file_count(), 1u);
      const auto records = chunk_records_of(&media);
      ASSERT_EQ(records.size(), 1u);
      EXPECT_EQ(records[0].first_frame, 50u);
      EXPECT_EQ(records[0].last_frame, 99u);
      EXPECT_EQ(g_media_memory_total.load() - total_before, records[0].bytes);
      // The first, an inner and the last frame of the chunk, to catch records bound one place off.
      for (uint32_t i : {50u, 77u, 99u}) {
        ktv_cachedmediaframe* frame = media.get_frame(i);
        EXPECT_EQ(frame->format(), lossless ? fmt::lossless_mt : fmt::dxt5_mt);
        const bytes source = frame_bgra(i);
        if (lossless) {
          EXPECT_EQ(frame_bytes(i, source.size()), source) << i;
        } else {
          // DXT5 loses detail, so the frame is compared with the same source compressed here. The
          // source is BGRA and has to be turned into RGBA before the compressor sees it.
          bytes expected(dxt5_image_bytes(kW, kH));
          bytes rgba = source;
          mt_flip_it_bgra(rgba.data(), rgba.size());
          mt_compress_dxt5_fastdxtc(rgba.data(), expected.data(), kW, kH);
          EXPECT_EQ(frame_bytes(i, expected.size()), expected) << i;
        }
      }
      EXPECT_FALSE(media.get_frame(49)->has_data()) << "another chunk's frame";
    }
  }
  release_chunk_file(&media, 50);
  EXPECT_FALSE(media.get_frame(50)->has_data()) << "a released chunk empties its frames";
}

// Changes one header field at a time in a good chunk. The version limit lies between 1543 and
// 1544, while the kind must be the expected 7 and a first record at 331 is too early.
TEST_F(framecache, headers_are_checked_by_magic_kind_version_and_first_record) {
  const std::string path = write_chunk(0, false);
  const std::string good = ktv::test::read_file(path);
  struct row {
    const char* what;
    size_t at;
    int32_t value;
    bool accepted;
  };
  for (const row& r : {row{"version 1543", 36, 1543, false}, row{"version 1544", 36, 1544, true},
                       row{"encoder version 5000", 36, 5000, true}, row{"kind 8", 32, 8, false},
                       row{"first record 331", 48, 331, false}}) {
    // Each row starts from the intact file, so only its own field can decide the outcome.
    std::string changed = good;
    put32(changed, r.at, r.value);
    ktv::test::write_file(path, changed);
    // An accepted row leaves its chunk mapped; releasing it makes the next row start without bound
    // frames.
    release_chunk_files_of(&media);
    EXPECT_EQ(ktv_readcache(&media, 10), r.accepted) << r.what;
  }
  std::string capitals = good;
  std::memcpy(capitals.data(), "LUMERANTA", 9);
  ktv::test::write_file(path, capitals);
  EXPECT_FALSE(ktv_readcache(&media, 10)) << "the magic in capitals";
  EXPECT_TRUE(std::filesystem::exists(path)) << "a refused chunk stays for the compression thread";
}

TEST_F(framecache, records_that_do_not_fit_the_file_refuse_the_chunk_with_a_notice) {
  const std::string path = write_chunk(0, false);
  const std::string good = ktv::test::read_file(path);
  // The first record's end offset, stored at 333, is the position of the second record and so of
  // the field damaged below.
  const int32_t second = get32(good, 333);
  // One byte past the file, a value close to the 32-bit limit, an end inside the record's own
  // offset field, and a negative end.
  for (const int32_t bad_end : {static_cast<int32_t>(good.size()) + 1, 0x7FFFFFF0, second + 2, -5}) {
    std::string damaged = good;
    put32(damaged, second, bad_end);  // the second record's end offset
    ktv::test::write_file(path, damaged);
    ktv::test::log_capture log;
    // Frame 0 has an undamaged record, yet it is refused as well: a chunk is taken whole or not at
    // all.
    EXPECT_FALSE(ktv_readcache(&media, 0)) << bad_end;
    EXPECT_TRUE(log.contains("P006: Cannot load cache file - damaged frame records in " + path)) << bad_end;
    EXPECT_FALSE(media.get_frame(0)->has_data()) << "no frame of a refused chunk is bound";
    EXPECT_EQ(chunk_file_count(), 0u);
  }
  // A chunk holds 1 to 50 frames; these are the nearest counts outside that range.
  for (const int32_t frames : {0, 51}) {
    std::string damaged = good;
    put32(damaged, 44, frames);
    ktv::test::write_file(path, damaged);
    EXPECT_FALSE(ktv_readcache(&media, 0)) << frames << " frames in a chunk";
  }
}

TEST_F(framecache, a_chunk_cut_short_is_refused_and_removed) {
  const std::string path = write_chunk(0, false);
  const std::string good = ktv::test::read_file(path);
  // Follows two end offsets: the one at 333 leads to the second record, whose own offset leads to
  // the third.
  const int32_t third = get32(good, get32(good, 333));
  struct t_cut {
    size_t at;
    bool removed;  // else kept with the notice of damaged records
  };
  // Inside the third record's end offset, right before it, and inside the last frame's data.
  for (const t_cut cut : {t_cut{static_cast<size_t>(third) + 2, true}, t_cut{static_cast<size_t>(third), true},
                          t_cut{good.size() - 1, false}}) {
    ktv::test::write_file(path, good.substr(0, cut.at));
    EXPECT_EQ(framecache_read_chunk(&media, 0), t_chunk_read::refused) << cut.at;
    EXPECT_FALSE(media.get_frame(0)->has_data()) << "its frames would never all come from the cache";
    EXPECT_EQ(chunk_file_count(), 0u);
    EXPECT_EQ(std::filesystem::exists(path), !cut.removed) << cut.at;
  }
}

TEST_F(framecache, frames_unpack_by_their_own_chunk_whatever_the_chunk_read_last) {
  write_chunk(0, false);  // "ktv6": DXT5 blocks packed by mt_compress
  ASSERT_TRUE(ktv_readcache(&media, 0));
  const size_t dxt = dxt5_image_bytes(kW, kH);
  // Read before the second chunk is loaded, as the reference for the check at the end.
  const bytes first = frame_bytes(0, dxt);
  ASSERT_EQ(first.size(), dxt);
  // A chunk of an older writer beside it ("xyz5": DXT5 blocks packed with LZF) turns the media's
  // second-stage flag off.
  t_cachefile_header header = cachefile_header_for(media, 50, kCacheVersionEncoder);
  std::memcpy(header.fourcc.data(), "xyz5", 4);
  // A header announcing one frame lets the single record below make a complete chunk.
  header.frames = 1;
  std::string file = cachefile_encode_header(header);
  // This zero is byte 332, which puts the first record at 333.
  file.push_back('\0');
  const bytes record(dxt, 0x5A);
  std::string packed(dxt + 64, '\0');
  packed.resize(
      lzf_compress(record.data(), static_cast<unsigned>(dxt), packed.data(), static_cast<unsigned>(packed.size())));
  std::string end(4, '\0');
  // The stored end is absolute, so it counts the header, these four bytes and the packed data.
  put32(end, 0, static_cast<int32_t>(file.size() + 4 + packed.size()));
  ktv::test::write_file(cachefile_chunk_path(media, 50), file + end + packed);
  ASSERT_TRUE(ktv_readcache(&media, 50));
  EXPECT_FALSE(media.get_flag_b());
  EXPECT_EQ(frame_bytes(50, dxt), record);
  EXPECT_EQ(media.get_frame(0)->format(), fmt::dxt5_mt);
  // Would fail if unpacking went by the media's flag, which the second chunk has just changed,
  // instead of by the frame's own format.
  EXPECT_EQ(frame_bytes(0, dxt), first) << "the first chunk's frames still unpack with their own packing";
}

// The loader thread sets the media's storage flags from every chunk it maps while the GUI thread
// reads them (ThreadSanitizer watches).
TEST_F(framecache, storage_flags_are_read_while_the_loader_sets_them) {
  write_chunk(0, false);
  // The second chunk is lossless, so the flags really change as the loader goes back and forth.
  write_chunk(50, true);
  std::atomic<bool> done{false};
  std::thread loader([&] {
    // Odd rounds load the chunk at 50, even rounds the chunk at 0.
    for (int i = 0; i < 200; ++i) ktv_readcache(&media, i % 2 ? 60 : 10);
    done = true;
  });
  int seen = 0;
  while (!done) {
    seen += media.get_dxt() + media.get_flag_b() + media.get_cache_lossless() + (media.frame_bytes() > 0);
  }
  // Joined before the final checks, so they read settled flags.
  loader.join();
  EXPECT_GT(seen, 0);
  EXPECT_TRUE(media.get_dxt());
  EXPECT_TRUE(media.get_flag_b());
}

TEST_F(framecache, an_empty_record_refuses_the_chunk_unless_it_is_the_last) {
  const std::string path = write_chunk(0, false);
  std::string file = ktv::test::read_file(path);
  const int32_t second = get32(file, 333);
  std::string empty_second = file.substr(0, static_cast<size_t>(second));
  // Room for the end offset comes first, because put32 only overwrites. The record ends right
  // behind its own offset and so carries no data.
  empty_second.append(4, '\0');
  put32(empty_second, second, second + 4);
  ktv::test::write_file(path, empty_second);
  EXPECT_FALSE(ktv_readcache(&media, 0)) << "49 more frames were expected";

  // With a count of 2 in the header the empty record becomes the last one expected, and the same
  // bytes are accepted.
  put32(empty_second, 44, 2);
  ktv::test::write_file(path, empty_second);
  EXPECT_TRUE(ktv_readcache(&media, 0)) << "only the last expected record is empty";
  EXPECT_FALSE(media.get_frame(1)->has_data());
}

TEST_F(framecache, locked_stale_missing_and_empty_chunks_are_not_used) {
  EXPECT_FALSE(ktv_readcache(&media, 0)) << "missing";
  const std::string path = write_chunk(0, false);
  // finish() has already cleared the lock, so it is put back by hand.
  set_cache_write_locked_file(path);
  EXPECT_FALSE(ktv_readcache(&media, 0)) << "being written";
  set_cache_write_locked_file("");
  // Sets the source an hour ahead of the chunk just written. The cast comes first so that the
  // multiplication to milliseconds is done in 64 bits.
  media.source_time_ms = (static_cast<int64_t>(std::time(nullptr)) + 3600) * 1000;
  EXPECT_FALSE(ktv_readcache(&media, 0)) << "older than its source";
  media.source_time_ms = 0;
  // The same file now loads, which shows that the lock and the source time alone caused the
  // refusals above.
  EXPECT_TRUE(ktv_readcache(&media, 0));
  // Lets go of the mapped chunk before its file is emptied underneath it.
  release_chunk_files_of(&media);

  ktv::test::write_file(path, "");
  EXPECT_FALSE(ktv_readcache(&media, 0));
  EXPECT_FALSE(std::filesystem::exists(path)) << "a 0-byte chunk is deleted";
}

TEST_F(framecache, lzf_chunks_of_older_writers_read_too) {
  // "ktv4": frames as delivered, packed with LZF; any other FourCC: DXT5 blocks with LZF.
  for (const char* fourcc : {"ktv4", "xyz5"}) {
    const bool lossless = std::string(fourcc) == "ktv4";
    const size_t raw = lossless ? static_cast<size_t>(kW) * kH * 4 : dxt5_image_bytes(kW, kH);
    t_cachefile_header header = cachefile_header_for(media, 0, kCacheVersionEncoder);
    std::memcpy(header.fourcc.data(), fourcc, 4);
    header.frames = 2;
    std::string file = cachefile_encode_header(header);
    file.push_back('\0');
    std::vector<bytes> frames;
    for (uint32_t i = 0; i < 2; ++i) {
      bytes record = frame_bgra(i);
      record.resize(raw);
      frames.push_back(record);
      std::string packed(raw + 64, '\0');
      packed.resize(
          lzf_compress(record.data(), static_cast<unsigned>(raw), packed.data(), static_cast<unsigned>(packed.size())));
      // lzf_compress returns 0 when the output does not fit, which would leave an empty record.
      ASSERT_FALSE(packed.empty());
      std::string end(4, '\0');
      // Worked out before the record is appended, while file.size() is still the record's start.
      put32(end, 0, static_cast<int32_t>(file.size() + 4 + packed.size()));
      file += end + packed;
    }
    ktv::test::write_file(cachefile_chunk_path(media, 0), file);
    release_chunk_files_of(&media);
    ASSERT_TRUE(ktv_readcache(&media, 1)) << fourcc;
    EXPECT_FALSE(media.get_flag_b());
    EXPECT_EQ(media.get_frame(0)->format(), lossless ? fmt::lossless_lzf : fmt::dxt5);
    EXPECT_EQ(frame_bytes(1, raw), frames[1]) << fourcc;
  }
}

// Frames 0 and 3 share a chunk, so the second call maps it anew. The total must not grow by a
// second copy, and the frames must point into the new mapping.
TEST_F(framecache, a_chunk_loaded_again_replaces_the_first_and_counts_once) {
  write_chunk(0, false);
  ASSERT_TRUE(ktv_readcache(&media, 0));
  const int64_t once = g_media_memory_total.load() - total_before;
  ktv::test::log_capture log;
  ASSERT_TRUE(ktv_readcache(&media, 3));
  EXPECT_EQ(g_media_memory_total.load() - total_before, once);
  EXPECT_EQ(chunk_file_count(), 1u);
  EXPECT_TRUE(media.get_frame(3)->has_data());
}

}  // namespace
