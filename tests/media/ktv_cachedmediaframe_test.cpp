// Cached frames: owned copies and the media memory total, trimming that skips live and marked frames,
// and trimming while other threads fill and clear frames (no lock-order deadlock).

#include "media/ktv_cachedmediaframe.h"

#include "media/ktv_media_types.h"
#include "media/ktv_pooledmedia.h"
#include "media/live/ktv_livecapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>
#include <vector>

namespace {

namespace fmt = ktv_frame_format;

// Gives each test an open folder of ten 4 x 4 frames and the memory total at its start. The total
// is shared by all media, so the tests compare growth and never absolute values. One BGRA frame
// here is 4 x 4 x 4 = 64 bytes.
class cachedmediaframe : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.open_media(4, 4, 10, 40.0f, true));
    // Read after opening, so that anything opening may add is not counted as growth.
    total_before = g_media_memory_total.load();
  }
  int64_t grown() const { return g_media_memory_total.load() - total_before; }

  ktv_cachedpicturefolder folder;
  int64_t total_before = 0;
};

TEST_F(cachedmediaframe, owned_copies_count_in_the_memory_total) {
  ktv_cachedmediaframe* frame = folder.get_frame(3);
  const std::vector<uint8_t> pixels(64, 9);
  frame->set_data(pixels.data(), 64, fmt::bgra);
  EXPECT_EQ(grown(), 64);
  frame->set_data(pixels.data(), 64, fmt::bgra);
  EXPECT_EQ(grown(), 64) << "same size: the block is reused";
  // Three bytes a pixel make 48. The total must follow the new size, not add it to the old 64.
  frame->set_data(pixels.data(), 48, fmt::bgr);
  EXPECT_EQ(grown(), 48);
  // Frames are counted, not calls: three fills of one frame still make one owner.
  EXPECT_EQ(owned_frame_count(), 1u);
  // Null data of size 0 releases the copy and takes the frame out of the count of owners.
  frame->set_data(nullptr, 0, 0);
  EXPECT_EQ(grown(), 0);
  EXPECT_FALSE(frame->has_data());
  EXPECT_EQ(owned_frame_count(), 0u);

  frame->set_data(pixels.data(), 64, fmt::bgra);
  { ktv_cachedpicturefolder gone; }
  folder.get_frame(3)->clear();
  EXPECT_EQ(grown(), 0) << "clearing gives the copy back and leaves the total";
}

TEST_F(cachedmediaframe, copies_never_more_than_either_side_holds) {
  ktv_cachedmediaframe* frame = folder.get_frame(0);
  // The buffer is 16 bytes longer than a frame and filled with 0xCC, so a write past the copied
  // part shows up.
  std::vector<uint8_t> out(80, 0xCC);
  EXPECT_EQ(frame->copy_pixels(out.data(), out.size()), 0u);
  EXPECT_EQ(out, std::vector<uint8_t>(80, 0xCC)) << "an empty frame leaves the destination untouched";

  std::vector<uint8_t> pixels(64);
  // Every byte holds its own position, so out[15] being 15 shows that the 16 bytes arrived in
  // order and to the last one.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i);
  frame->set_data(pixels.data(), 64, fmt::bgra);
  EXPECT_EQ(frame->copy_pixels(out.data(), 16), 16u) << "a smaller destination gets what fits";
  EXPECT_EQ(out[15], 15);
  EXPECT_EQ(out[16], 0xCC);
  EXPECT_EQ(frame->copy_pixels(out.data(), out.size()), 64u) << "a larger one gets the frame";
  EXPECT_EQ(out[64], 0xCC);
  frame->clear();
}

TEST_F(cachedmediaframe, trimming_keeps_live_and_marked_frames) {
  ktv_livecapture live;
  ASSERT_TRUE(live.open_media(4, 4, 2, 40.0f, false));
  const std::vector<uint8_t> pixels(64, 1);
  live.get_frame(0)->set_data(pixels.data(), 64, fmt::bgra);
  folder.get_frame(0)->set_data(pixels.data(), 64, fmt::bgra);
  folder.get_frame(1)->set_data(pixels.data(), 64, fmt::bgra);
  folder.get_frame(1)->set_compression_mark(true);
  folder.get_frame(2)->set_data(pixels.data(), 64, fmt::bgra);
  folder.get_frame(3)->set_data(pixels.data(), 64, fmt::bgra);

  // Five frames hold 320 bytes and the limit allows 256. Dropping one leaves exactly 256, which is
  // not yet below the limit, so a second goes and 192 remain.
  trim_frame_memory(static_cast<double>(total_before + 4 * 64));
  EXPECT_EQ(grown(), 4 * 64 - 64) << "stops once below the limit";
  // No total can fall below -1, so trimming runs until it finds nothing more that it may drop.
  trim_frame_memory(-1.0);
  EXPECT_EQ(grown(), 2 * 64) << "the live frame and the marked frame stay, whatever the total";
  EXPECT_TRUE(live.get_frame(0)->has_data());
  EXPECT_TRUE(folder.get_frame(1)->has_data());
  EXPECT_TRUE(folder.get_frame(1)->compression_mark()) << "filling a frame keeps its mark";
  live.get_frame(0)->clear();
  folder.get_frame(1)->clear();
}

TEST_F(cachedmediaframe, trimming_while_workers_fill_and_clear_frames_never_deadlocks) {
  ktv_cachedpicturefolder many;
  ASSERT_TRUE(many.open_media(16, 16, 64, 40.0f, false));
  const std::vector<uint8_t> pixels(16 * 16 * 4, 3);
  std::atomic<bool> stop{false};
  auto fill = [&](unsigned seed) {
    unsigned s = seed;
    while (!stop) {
      // Unsigned arithmetic wraps without undefined behaviour. Factor and addend are both odd, so
      // the lowest bit flips at every step and each worker fills and clears in turn, while the
      // higher bits choose the frame.
      s = s * 1103515245u + 12345u;
      ktv_cachedmediaframe* frame = many.get_frame((s >> 8) % 64);
      // Hold the frame's lock while taking the set's lock inside, as the loader does.
      std::lock_guard lock(frame->lock());
      if (s & 1) {
        frame->set_data(pixels.data(), static_cast<uint32_t>(pixels.size()), fmt::bgra);
      } else {
        frame->clear();
      }
    }
  };
  // The work runs on a thread of its own so that the test can wait for it with a time limit.
  // Joining the workers directly would hang for good in a deadlock.
  auto run = std::async(std::launch::async, [&] {
    std::vector<std::thread> workers;
    for (unsigned i = 0; i < 4; ++i) workers.emplace_back(fill, i + 1);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (std::chrono::steady_clock::now() < end) trim_frame_memory(-1.0);
    stop = true;
    for (auto& t : workers) t.join();
  });
  if (run.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    ADD_FAILURE() << "trimming and filling frames deadlocked";
    // The future's destructor would wait for the stuck thread, so returning from the test is no
    // way out. _Exit ends the process without running destructors.
    std::_Exit(1);
  }
  // Workers stop at a random point and may leave frames filled. Once these are cleared the growth
  // must be exactly 0, so any update of the total lost between threads shows here.
  for (uint32_t i = 0; i < 64; ++i) many.get_frame(i)->clear();
  EXPECT_EQ(grown(), 0);
}

}  // namespace
