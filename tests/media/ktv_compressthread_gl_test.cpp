// The compression thread: its queue, and chunks built from an ffmpeg-made picture sequence that play
// back close to the pictures; frames that never arrive and chunks that cannot be written fail alone.

#include "media/ktv_compressthread.h"

#include "media/ktv_cachedmediaframe.h"
#include "media/ktv_framecache_file.h"
#include "media/ktv_media_cache_fixture.h"
#include "media/ktv_pooledmedia.h"
#include "media/ktv_texturepool.h"
#include "support/ktv_log_capture.h"
#include "support/ktv_test_env.h"

#include <FreeImage.h>
#include <GL/glew.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

using strings = std::vector<std::string>;

// Records what the thread reports. The mutex is needed because the callbacks can arrive on the
// compression thread while the test reads the lists.
class recording_listener : public ktv_compression_listener {
 public:
  void compression_jobs_changed(const t_compression_jobs& jobs) override {
    std::lock_guard lock(mutex);
    job_tables.push_back(jobs.size());
  }
  void compression_progress(const ktv_cached_media*, int32_t total, int32_t done) override {
    std::lock_guard lock(mutex);
    // Stored as done, then total, the reverse of the callback's parameter order.
    progress.push_back({done, total});
  }
  std::mutex mutex;
  std::vector<size_t> job_tables;
  std::vector<std::pair<int32_t, int32_t>> progress;
};

bool file_exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

class compress_test : public ktv::test::media_cache_gl_test {
 protected:
  // No test here answers dialogs, so message boxes are off and failures are read from the log.
  void configure(ktv_configuration& c) override { c.set_bool("/stability/", "open_error_message_boxes", false); }
  ktv_compressthread& thread() { return cache().compress_thread(); }
};

// Walks one queue through adding, suspending, taking and removing. The total counts the frames of
// the queued chunks, not the number of requests.
TEST_F(compress_test, queue_counts_frames_once_per_chunk_and_skips_suspended_media) {
  ktv_cachedpicturefolder a, b;
  ASSERT_TRUE(a.open_media(8, 8, 120, 40.0f, true));
  ASSERT_TRUE(b.open_media(8, 8, 60, 40.0f, true));
  ktv_dummymedia video;
  ASSERT_TRUE(video.openVerifyInit("x.mov"));
  ktv_compressthread q;  // not started
  recording_listener listener;
  q.set_listener(&listener);
  struct t_step {
    const ktv_cached_media* media;
    uint32_t frame;
    int32_t total_of_a;
  };
  // Frame 73 lies in chunk 50 and adds 50 frames. Frame 110 lies in chunk 100, which holds the
  // remaining 20 of 120, so the total is 70. Frame 99 is in chunk 50 again and adds nothing. The
  // video and frame 500, past the end, are ignored.
  const t_step steps[] = {{&a, 73, 50}, {&a, 110, 70}, {&a, 99, 70}, {&video, 3, 70}, {&a, 500, 70}};
  for (const t_step& s : steps) {
    q.queue_chunk(s.media, s.frame);
    EXPECT_EQ(q.jobs().at(&a).total, s.total_of_a) << s.frame;
  }
  EXPECT_EQ(q.jobs().count(&video), 0u) << "only picture folders are queued";
  EXPECT_EQ(q.jobs().at(&a).chunks, std::set<int32_t>({50, 100}));
  EXPECT_EQ(listener.job_tables.size(), 2u) << "only changes reach the view";
  q.queue_chunk(&b, 10);
  EXPECT_EQ(q.count_active_media(), 2);

  // Table order is by media address; suspend the first so the other is taken.
  const ktv_cached_media* first = q.jobs().begin()->first;
  const ktv_cached_media* second = first == &a ? &b : &a;
  q.toggle_suspend(first);
  EXPECT_EQ(q.count_active_media(), 1);
  const ktv_cached_media* got = nullptr;
  int32_t start = -1;
  // Taking a job removes its chunk from the queue, and the lowest chunk of a media goes first.
  // That is why a gives 50 before 100.
  ASSERT_TRUE(q.next_job(got, start));
  EXPECT_EQ(got, second);
  q.toggle_suspend(first);
  ASSERT_TRUE(q.next_job(got, start));
  EXPECT_EQ(got, first);
  EXPECT_EQ(start, first == &a ? 50 : 0);

  // Chunk 100 of a is still queued here, so an empty queue cannot be the reason why next_job
  // refuses.
  a.set_opening(true);
  b.set_opening(true);
  EXPECT_FALSE(q.next_job(got, start)) << "media still opening keep their chunks";
  a.set_opening(false);
  b.set_opening(false);
  // Both folders are locals and the queue is keyed by their addresses, so they are removed before
  // they are destroyed.
  q.remove_media(&a);
  q.remove_media(&b);
  EXPECT_TRUE(q.jobs().empty());
  q.set_listener(nullptr);
}

// A 64 x 48 test pattern of 60 frames: two chunks.
std::string make_sequence(const std::string& name) {
  const std::string dir = ktv::test::fresh_folder(name);
  // ffmpeg numbers the files from 1, so frame f of the folder is the file f + 1: img001.png to
  // img060.png.
  EXPECT_TRUE(ktv::test::run_ffmpeg(
      {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25", "-frames:v", "60", dir + "/img%03d.png"}));
  return dir;
}

// Builds the two chunks of a real sequence, reads frames back from them as textures and compares
// these with the source pictures. Opening the folder is what queues the chunks.
TEST_F(compress_test, a_picture_sequence_becomes_chunks_that_play_like_its_pictures) {
  const std::string dir = make_sequence("compress-seq");
  auto* folder = dynamic_cast<ktv_cachedpicturefolder*>(cache().open(dir + "/img001.png"));
  ASSERT_NE(folder, nullptr);
  ASSERT_EQ(folder->frame_count(), 60u);
  EXPECT_EQ(thread().jobs().at(folder).chunks, std::set<int32_t>({0, 50}));
  EXPECT_EQ(thread().jobs().at(folder).total, 60);

  thread().pause_and_wait();  // the test builds the chunks itself
  recording_listener listener;
  thread().set_listener(&listener);
  const ktv_cached_media* media = nullptr;
  int32_t start = 0;
  for (int32_t expected : {0, 50}) {
    ASSERT_TRUE(thread().next_job(media, start));
    EXPECT_EQ(start, expected);
    EXPECT_TRUE(thread().build_chunk(*folder, start));
  }
  thread().set_listener(nullptr);
  // One report per frame, 50 from the first chunk and 10 from the second. The count runs on across
  // the chunks and ends at 60 of 60.
  ASSERT_EQ(listener.progress.size(), 60u);
  EXPECT_EQ(listener.progress.back(), std::make_pair(60, 60));
  EXPECT_TRUE(file_exists(cachefile_chunk_path(*folder, 0)));
  EXPECT_TRUE(file_exists(cachefile_chunk_path(*folder, 50)));

  // Empty the frames the compression left behind, then play from the chunks.
  for (uint32_t f = 0; f < 60; ++f) folder->get_frame(f)->clear();
  // One frame from each chunk: 7 from the first, 55 from the second.
  for (uint32_t f : {7u, 55u}) {
    ASSERT_TRUE(ktv_readcache(folder, f));
    EXPECT_EQ(folder->get_frame(f)->format(), ktv_frame_format::dxt5_mt);
    unsigned int texture = f;
    folder->loadFrameIntoTexture(texture, {}, 0);
    ASSERT_NE(texture, g_tex_black);
    std::vector<uint8_t> back(64 * 48 * 4);
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_BYTE, back.data());

    char name[32];
    // Frame 7 is img008.png, because the file numbers start at 1.
    std::snprintf(name, sizeof name, "/img%03u.png", f + 1);
    FIBITMAP* source = FreeImage_ConvertTo32Bits(FreeImage_Load(FIF_PNG, (dir + name).c_str(), 0));
    ASSERT_NE(source, nullptr);
    double error = 0;
    // The texture's rows go from the bottom of the picture up, as FreeImage's scan lines do.
    for (int y = 0; y < 48; ++y) {
      const BYTE* row = FreeImage_GetScanLine(source, y);
      for (int x = 0; x < 64 * 4; ++x) {
        // Every fourth byte is alpha and is left out, so the sum is divided by three channels, 64
        // x 48 x 3 = 9216 values.
        if (x % 4 == 3) continue;
        error += std::abs(static_cast<int>(row[x]) - static_cast<int>(back[static_cast<size_t>(y) * 64 * 4 + x]));
      }
    }
    FreeImage_Unload(source);
    // The compressed format loses detail, so the pixels cannot be equal. The mean difference may
    // reach almost 12 of 255 steps, while swapped rows or a wrong frame should stand out.
    EXPECT_LT(error / (64 * 48 * 3), 12.0) << "frame " << f << ": mean error per channel";
  }
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  thread().resume();
}

TEST_F(compress_test, a_failed_chunk_is_logged_and_removed_and_the_next_one_builds) {
  const std::string dir = make_sequence("compress-fail");
  // Opening for writing empties the picture but leaves the file in place, so the numbering of the
  // sequence has no gap.
  FILE* broken = std::fopen((dir + "/img003.png").c_str(), "wb");  // frame 2 never arrives
  ASSERT_NE(broken, nullptr);
  std::fclose(broken);
  auto* folder = dynamic_cast<ktv_cachedpicturefolder*>(cache().open(dir + "/img001.png"));
  ASSERT_NE(folder, nullptr);
  thread().pause_and_wait();
  // build_chunk waits for frames that are not loaded yet. The short limit makes it give up on the
  // broken one without holding up the test.
  thread().set_frame_timeout(std::chrono::milliseconds(1));
  {
    ktv::test::log_capture log;
    EXPECT_FALSE(thread().build_chunk(*folder, 0));
    EXPECT_EQ(log.errors(), strings({"Compression of img001 frames 0-49 failed.\nBuilt in encoder failed. Please use "
                                     "the standalone encoder."}));
  }
  // A failed chunk leaves no file behind, which could otherwise be taken for a finished one later.
  EXPECT_FALSE(file_exists(cachefile_chunk_path(*folder, 0)));
  EXPECT_TRUE(thread().build_chunk(*folder, 50));

  // A sequence whose cache folder cannot be made: each chunk fails on its own.
  const std::string blocked = make_sequence("compress-blocked");
  // A plain file with the name of the cache folder keeps the folder from being created.
  FILE* in_the_way = std::fopen((blocked + "/cache").c_str(), "wb");
  ASSERT_NE(in_the_way, nullptr);
  std::fclose(in_the_way);
  auto* unwritable = dynamic_cast<ktv_cachedpicturefolder*>(cache().open(blocked + "/img001.png"));
  ASSERT_NE(unwritable, nullptr);
  for (int32_t start : {0, 50}) {
    ktv::test::log_capture log;
    EXPECT_FALSE(thread().build_chunk(*unwritable, start));
    EXPECT_EQ(log.errors().size(), 2u) << "the file and the chunk";
  }
  EXPECT_TRUE(thread().build_chunk(*folder, 50)) << "other media still build";
  thread().resume();
}

// A picture folder whose pictures take 100 ms each to load while slow: a chunk takes five seconds.
class slow_folder : public ktv_cachedpicturefolder {
 public:
  void prepare_frame(uint32_t index) override {
    ktv_cachedmediaframe* frame = get_frame(index);
    // A frame that already has data is not loaded again, so prepared counts real loads and not
    // requests.
    if (!frame || frame->has_data()) return;
    if (slow) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Each byte is the frame's index, so the pictures need no files on disk.
    const std::vector<uint8_t> px(static_cast<size_t>(width()) * height() * 4, static_cast<uint8_t>(index));
    frame->set_data(px.data(), static_cast<uint32_t>(px.size()), ktv_frame_format::bgra);
    ++prepared;
  }
  std::atomic<int> prepared{0};
  std::atomic<bool> slow{true};
};

// Pauses the running thread in the middle of a chunk and checks that the chunk goes back into the
// queue whole, then that it is built after the resume with its progress counted from a clean
// start.
TEST_F(compress_test, a_pause_leaves_the_chunk_at_once_and_the_chunk_is_built_after_the_resume) {
  const std::string path = ktv::test::fresh_folder("compress-pause") + "/slow_0001.png";
  auto made = std::make_unique<slow_folder>();
  made->set_file_name(path);
  ASSERT_TRUE(made->open_media(16, 8, 50, 40.0f, true));
  // The cache takes over ownership through the unique pointer. The plain pointer it returns is
  // cast back to reach the counter and the switch of slow_folder.
  auto* folder = static_cast<slow_folder*>(cache().adopt(path, std::move(made)));
  recording_listener listener;
  thread().set_listener(&listener);
  thread().queue_chunk(folder, 0);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (folder->prepared == 0 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  ASSERT_GT(folder->prepared.load(), 0) << "the thread works on the chunk";
  thread().pause_and_wait();  // as a reopen does on the GUI thread
  // Loading the whole chunk would take 50 x 100 ms, five seconds. Fewer than 50 loads shows that
  // the pause broke off between frames.
  EXPECT_LT(folder->prepared.load(), 50) << "the pause did not wait for the whole chunk";
  EXPECT_FALSE(file_exists(cachefile_chunk_path(*folder, 0)));
  EXPECT_EQ(thread().jobs().at(folder).chunks, std::set<int32_t>({0})) << "queued again";

  // Switched off before the resume, so the remaining frames load without the delay.
  folder->slow = false;
  thread().resume();
  // Built once the thread has let the chunk go (its name is no longer locked for writing).
  auto built = [&] { return file_exists(cachefile_chunk_path(*folder, 0)) && cache_write_locked_file().empty(); };
  while (!built() && std::chrono::steady_clock::now() < until + std::chrono::seconds(20)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  thread().set_listener(nullptr);
  ASSERT_TRUE(built());
  {
    std::lock_guard lock(listener.mutex);
    ASSERT_FALSE(listener.progress.empty());
    EXPECT_EQ(listener.progress.back(), std::make_pair(50, 50)) << "frames of the left chunk are not counted twice";
  }
  // Emptied first, so that data found in frame 49 can only come from the chunk file. It is the
  // last frame of the chunk.
  for (uint32_t f = 0; f < 50; ++f) folder->get_frame(f)->clear();
  EXPECT_TRUE(ktv_readcache(folder, 49));
  EXPECT_TRUE(folder->get_frame(49)->has_data());
}

// A chunk file cut to half its size must fail as a whole, go back into the queue and be replaced
// by a complete one.
TEST_F(compress_test, a_chunk_cut_short_is_refused_and_built_again) {
  const std::string dir = make_sequence("compress-cut");
  auto* folder = dynamic_cast<ktv_cachedpicturefolder*>(cache().open(dir + "/img001.png"));
  ASSERT_NE(folder, nullptr);
  thread().pause_and_wait();  // the test builds the chunks itself
  const ktv_cached_media* media = nullptr;
  int32_t start = 0;
  while (thread().next_job(media, start)) ASSERT_TRUE(thread().build_chunk(*folder, start));
  const std::string chunk = cachefile_chunk_path(*folder, 0);
  // The intact file is kept in memory, both to make the half copy and to compare the size of the
  // rebuilt chunk.
  const std::string whole = ktv::test::read_file(chunk);
  ktv::test::write_file(chunk, whole.substr(0, whole.size() / 2));  // a copy that did not finish
  for (uint32_t f = 0; f < 60; ++f) folder->get_frame(f)->clear();

  EXPECT_FALSE(ktv_readcache(folder, 7));
  // Frame 0 lies near the start of the file, where its own data could have survived the cut, yet
  // it must stay empty too.
  EXPECT_FALSE(folder->get_frame(0)->has_data()) << "none of its frames is used";
  ASSERT_TRUE(thread().jobs().count(folder));
  // The failed read put the chunk back by itself; the test queues nothing here. Chunk 50 is intact
  // and stays out of the queue.
  EXPECT_EQ(thread().jobs().at(folder).chunks, std::set<int32_t>({0})) << "queued to be built again";
  ASSERT_TRUE(thread().next_job(media, start));
  EXPECT_EQ(start, 0);
  EXPECT_TRUE(thread().build_chunk(*folder, start));
  EXPECT_EQ(ktv::test::read_file(chunk).size(), whole.size());
  EXPECT_TRUE(ktv_readcache(folder, 49));
  EXPECT_TRUE(folder->get_frame(49)->has_data());
  thread().resume();
}

}  // namespace
