// The heap manager of large frame buffers: rounding, reuse within twice the size, last-in first-out
// lists, one-block purges by age on the 64-bit frame clock, and the RAII block.

#include "core/ktv_heapmanager.h"

#include "core/ktv_frame_clock.h"
#include "support/ktv_log_capture.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// The frame clock is global, so it is set to 0 before and after each test. Otherwise block ages
// would depend on which test ran earlier.
class heapmanager : public ::testing::Test {
 protected:
  void SetUp() override { frame_clock_set(0); }
  void TearDown() override { frame_clock_set(0); }
  ktv_heapmanager heap;
};

TEST_F(heapmanager, rounds_requests_to_4096_and_reports_inefficient_ones) {
  struct row {
    size_t request;
    size_t block;
    bool inefficient;
  };
  // Requests round up to a multiple of 4096, so 4097 takes 8192. A request below a fifth of its
  // block is inefficient: 4096 / 5 is 819.2, which puts 819 on one side and 820 on the other.
  for (const row& r : {row{100, 4096, true}, row{1000, 4096, false}, row{4097, 8192, false},
                       row{8294400, 8294400, false}, row{819, 4096, true}, row{820, 4096, false}}) {
    ktv::test::log_capture log;
    EXPECT_EQ(ktv_heapmanager::block_size_for(r.request), r.block) << r.request;
    EXPECT_EQ(ktv_heapmanager::is_inefficient_size(r.request), r.inefficient) << r.request;
    void* block = heap.cachemalloc(r.request);
    ASSERT_NE(block, nullptr);
    // Blocks must start on a 64-byte boundary.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 64, 0u);
    EXPECT_EQ(log.contains("ktv_heapmanager::cachemalloc - inefficient malloc of " + std::to_string(r.request)),
              r.inefficient);
    heap.cachefree(block);
  }
  // A request for nothing yields null instead of a minimal block.
  EXPECT_EQ(heap.cachemalloc(0), nullptr);
}

TEST_F(heapmanager, reuses_blocks_of_about_the_same_size_last_given_back_first) {
  void* frame = heap.cachemalloc(8294400);
  heap.cachefree(frame);
  // 8290000 rounds up to 8290304, and the free block of 8294400 is well within twice that, so it
  // is handed out again.
  EXPECT_EQ(heap.cachemalloc(8290000), frame) << "rounds to the same block size";
  heap.cachefree(frame);

  void* a = heap.cachemalloc(10000);
  void* b = heap.cachemalloc(10000);
  heap.cachefree(a);
  heap.cachefree(b);
  // The block given back last comes out first, so b precedes a.
  EXPECT_EQ(heap.cachemalloc(10000), b);
  EXPECT_EQ(heap.cachemalloc(10000), a);

  // The limit works on rounded sizes. The big block holds 20000768 bytes. 8000000 rounds to
  // 8003584, and twice that is 16007168, too little to accept it. 12000000 rounds to 12001280, and
  // twice that is 24002560, which is enough.
  void* big = heap.cachemalloc(20 * 1000 * 1000);
  heap.cachefree(big);
  void* eight = heap.cachemalloc(8 * 1000 * 1000);
  EXPECT_NE(eight, big) << "a free block more than twice too large is never used";
  void* twelve = heap.cachemalloc(12 * 1000 * 1000);
  EXPECT_EQ(twelve, big) << "within twice the block size it is";
  heap.cachefree(eight);
  heap.cachefree(twelve);
  heap.cachefree(a);
  heap.cachefree(b);
}

TEST_F(heapmanager, purge_gives_back_one_old_block_per_call_smallest_first) {
  void* small = heap.cachemalloc(4096);
  void* middle = heap.cachemalloc(8192);
  void* large = heap.cachemalloc(16384);
  // Given back largest first, so removing the smallest first can't be mistaken for plain order of
  // return.
  for (void* p : {large, middle, small}) heap.cachefree(p);
  frame_clock_set(3000);
  // The blocks were given back at 0 and are exactly 3000 old. The comparison is strict, so they
  // stay until 3001.
  heap.purge(3000);
  EXPECT_EQ(heap.free_block_count(), 3u) << "not older than the age yet";
  frame_clock_set(3001);
  heap.purge(3000);
  EXPECT_EQ(heap.free_block_count(), 2u);
  // A block of exactly twice the size is still accepted.
  EXPECT_EQ(heap.cachemalloc(4096), middle) << "the smallest block went first; 8192 serves 4096 now";
  heap.cachefree(middle);
  // This scope ignores the age: the middle block was given back in this same millisecond and goes
  // too.
  heap.purge(3000, ktv_heapmanager::t_purge_scope::every_block);
  EXPECT_EQ(heap.free_block_count(), 0u);
  EXPECT_EQ(heap.known_block_count(), 0u);
}

// The age counts from the latest return, not the first. Given back again at 10000, the block is
// 2000 old at 12000 and stays, then 3001 old at 13001 and goes.
TEST_F(heapmanager, a_block_handed_out_again_survives_later_purges) {
  void* p = heap.cachemalloc(4096);
  heap.cachefree(p);
  frame_clock_set(10000);
  EXPECT_EQ(heap.cachemalloc(4096), p);
  heap.cachefree(p);
  frame_clock_set(12000);
  heap.purge(3000);
  EXPECT_EQ(heap.free_block_count(), 1u);
  frame_clock_set(13001);
  heap.purge(3000);
  EXPECT_EQ(heap.free_block_count(), 0u);
}

TEST_F(heapmanager, ages_stay_right_after_24_days_of_running) {
  // 2^31 ms after the start a 32-bit stamp changes sign: a block given back just before would look
  // younger than any threshold and never be freed.
  const double before_wrap = 2147483648.0 - 1000;
  frame_clock_set(before_wrap);
  void* p = heap.cachemalloc(4096);
  heap.cachefree(p);
  // The clock is now past 2^31 but the block is just 2000 old, so it must stay. At 4000 it must
  // go.
  frame_clock_set(before_wrap + 2000);
  heap.purge(3000);
  EXPECT_EQ(heap.free_block_count(), 1u);
  frame_clock_set(before_wrap + 4000);
  heap.purge(3000);
  EXPECT_EQ(heap.free_block_count(), 0u);
  // A multiple of 2^32, where a stamp cut to 32 bits would read 0. A double still holds this value
  // exactly.
  frame_clock_set(4294967296.0 * 3);
  void* q = heap.cachemalloc(4096);
  heap.cachefree(q);
  heap.purge(3000);
  EXPECT_EQ(heap.free_block_count(), 1u) << "a block given back this millisecond is young";
}

TEST_F(heapmanager, foreign_blocks_are_kept_and_never_handed_out) {
  // A static array that the manager didn't allocate, aligned and sized like a real block so that
  // nothing but its origin tells it apart.
  alignas(64) static uint8_t foreign[4096];
  heap.cachefree(foreign);
  heap.cachefree(nullptr);
  // One byte rounds to 4096, the size of the foreign array, so this request would pick it if it
  // had entered the free list.
  void* own = heap.cachemalloc(1);
  EXPECT_NE(own, static_cast<void*>(foreign));
  heap.cachefree(own);
  frame_clock_set(100000);
  heap.purge(0, ktv_heapmanager::t_purge_scope::every_block);  // must not hand the array to free()
  // Getting here without a crash is the result being tested.
  SUCCEED();
}

TEST(heapblock, owns_a_block_and_keeps_the_manager_alive) {
  using ref = ktv_singleton_ref<ktv_heapmanager>;
  // The reference count is shared by the whole process, so the checks below mean something only if
  // nobody holds the manager at the start.
  ASSERT_EQ(ref::count(), 0);
  {
    ktv_heapblock block(100000);
    ASSERT_TRUE(block);
    EXPECT_EQ(block.size(), 100000u);
    EXPECT_EQ(ref::count(), 1);
    // Moving hands over both the memory and the reference to the manager: the source becomes empty
    // and the count stays at 1.
    ktv_heapblock moved = std::move(block);
    EXPECT_FALSE(block);
    EXPECT_TRUE(moved);
    EXPECT_EQ(ref::count(), 1);
    // Writes the last of the 100000 bytes, so the moved block must still own its full size.
    moved.data()[99999] = 1;
  }
  EXPECT_EQ(ref::count(), 0) << "the last block took the manager with it";
}

}  // namespace
