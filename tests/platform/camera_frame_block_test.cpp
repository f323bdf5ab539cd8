// The virtual camera's frame block between two handles (as the render and the camera source hold
// them) and two processes: sizes of new, existing, smaller, larger and foreign objects, the lock
// across processes and a peer that died holding it; and the registry's camera size rule.

#include "platform/camera_frame_block.h"
#include "platform/ktv_ipc_memory.h"
#include "platform/shared_memory_block.h"
#include "platform/user_registry.h"

#include "support/ktv_test_env.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

namespace {

namespace block = ktv::camera_block;
using ktv::platform::shared_memory_block;

// A name of this test process only, removed again after the case.
class frame_block : public ::testing::Test {
 protected:
  std::string name = "ktv-test-block-" + std::to_string(::getpid());
  void SetUp() override { shared_memory_block::remove(name); }
  void TearDown() override { shared_memory_block::remove(name); }

  // An object of the name that no frame block made: size bytes, the first ones given.
  void make_foreign(size_t size, int64_t stored_size = 0, uint32_t state = 0) {
    const int fd = shm_open(("/" + name).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);
    if (size >= 16) {
      ASSERT_EQ(pwrite(fd, &stored_size, 8, 0), 8);
      ASSERT_EQ(pwrite(fd, &state, 4, 8), 4);
    }
    close(fd);
  }
};

TEST_F(frame_block, a_second_handle_sees_the_pixels_and_adopts_the_stored_size) {
  struct t_case {
    int64_t created, asked, adopted;
  } cases[] = {
      {320 * 240 * 4, 320 * 240 * 4, 320 * 240 * 4},
      {64 * 48 * 4, 320 * 240 * 4, 64 * 48 * 4},      // made smaller by the other side
      {640 * 480 * 4, 320 * 240 * 4, 640 * 480 * 4},  // made larger by the other side
  };
  for (const t_case& c : cases) {
    SCOPED_TRACE(c.created);
    shared_memory_block::remove(name);
    ktv_ipc_memory writer, reader;
    ASSERT_TRUE(writer.open(name, c.created, 1000)) << writer.error();
    EXPECT_FALSE(writer.existed());
    EXPECT_FALSE(writer.open(name, c.created, 1000)) << "an opened handle refuses a second open";
    ASSERT_TRUE(reader.open(name, c.asked, 1000)) << reader.error();
    EXPECT_TRUE(reader.existed());
    EXPECT_EQ(reader.data_size(), c.adopted);
    uint8_t* pixels = writer.lock();
    ASSERT_NE(pixels, nullptr);
    std::memset(pixels, 0x5A, static_cast<size_t>(c.created));
    writer.unlock();
    const uint8_t* seen = reader.lock();
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(seen[0], 0x5A);
    EXPECT_EQ(seen[c.adopted - 1], 0x5A);
    reader.unlock();
  }
}

TEST_F(frame_block, the_last_handle_to_close_removes_the_block_so_the_next_opener_sets_its_size) {
  const std::string file = "/dev/shm/" + name;
  {
    ktv_ipc_memory writer, reader;
    ASSERT_TRUE(writer.open(name, 320 * 240 * 4, 1000));
    ASSERT_TRUE(reader.open(name, 64 * 4, 1000));
    EXPECT_EQ(reader.data_size(), 320 * 240 * 4);
    writer.close();
    EXPECT_EQ(access(file.c_str(), F_OK), 0) << "the reader still has it open";
    // Closed and opened again: counted again, so the block stays while it is open.
    ASSERT_TRUE(writer.open(name, 64 * 4, 1000));
    EXPECT_TRUE(writer.existed());
    reader.close();
    EXPECT_EQ(access(file.c_str(), F_OK), 0);
  }
  EXPECT_NE(access(file.c_str(), F_OK), 0) << "both handles closed";
  // A later side (KTV started again with another camera size) makes the block at its own size.
  ktv_ipc_memory later;
  ASSERT_TRUE(later.open(name, 1280 * 720 * 4, 1000));
  EXPECT_FALSE(later.existed());
  EXPECT_EQ(later.data_size(), 1280 * 720 * 4);
}

TEST_F(frame_block, a_stored_size_beyond_the_object_is_cut_to_what_the_object_holds) {
  // Another side's header claims far more than the object has: only the real room is used (under
  // AddressSanitizer a copy past the view would be reported).
  struct t_case {
    int64_t stored;
  } cases[] = {{int64_t{1} << 40}, {-5}, {0}};
  for (const t_case& c : cases) {
    SCOPED_TRACE(c.stored);
    shared_memory_block::remove(name);
    make_foreign(block::kHeaderSize + 4096, c.stored, 0);
    {
      // The foreign object carries no lock yet: refused.
      ktv_ipc_memory handle;
      EXPECT_FALSE(handle.open(name, 4096, 100));
      EXPECT_NE(handle.error().find("no frame block"), std::string::npos) << handle.error();
    }
    // Once it carries one (a creator of an older build that wrote a wrong size), the size is cut.
    shared_memory_block raw;
    ASSERT_TRUE(raw.open(name, 1));
    ASSERT_TRUE(ktv::platform::named_mutex::initialise(raw.base() + block::kMutexOffset));
    std::memcpy(raw.base() + block::kStateOffset, &block::kBlockReady, 4);
    ktv_ipc_memory handle;
    ASSERT_TRUE(handle.open(name, 4096, 100)) << handle.error();
    EXPECT_EQ(handle.data_size(), 4096);
    uint8_t* pixels = handle.lock();
    ASSERT_NE(pixels, nullptr);
    std::memset(pixels, 1, static_cast<size_t>(handle.data_size()));
    handle.unlock();
  }
}

TEST_F(frame_block, objects_too_small_for_a_block_are_refused) {
  for (size_t size : {size_t{0}, size_t{100}, block::kHeaderSize}) {
    SCOPED_TRACE(size);
    shared_memory_block::remove(name);
    make_foreign(size);
    ktv_ipc_memory handle;
    EXPECT_FALSE(handle.open(name, 4096, 50));
    EXPECT_FALSE(handle.opened());
    EXPECT_EQ(handle.lock(), nullptr);
  }
}

TEST_F(frame_block, the_lock_waits_for_the_other_process_and_is_recovered_when_the_holder_died) {
  // A wait long enough for any machine: the peer dies while this side waits.
  ktv_ipc_memory mine;
  ASSERT_TRUE(mine.open(name, 4096, 60000)) << mine.error();
  int ready[2], die[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(die), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The peer: its own handle, holds the lock, writes half a frame and, once told, dies without
    // unlocking.
    close(die[1]);
    ktv_ipc_memory peer;
    if (!peer.open(name, 4096, 1000)) _exit(2);
    uint8_t* pixels = peer.lock();
    if (!pixels) _exit(3);
    std::memset(pixels, 7, 100);
    const char c = 'x';
    if (write(ready[1], &c, 1) != 1) _exit(4);
    char told = 0;
    if (read(die[0], &told, 1) != 1) _exit(5);
    _exit(0);
  }
  close(ready[1]);
  close(die[0]);
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  close(ready[0]);
  // While the peer lives and holds it, a short wait times out...
  ktv_ipc_memory short_wait;
  ASSERT_TRUE(short_wait.open(name, 4096, 50));
  EXPECT_EQ(short_wait.lock(), nullptr);
  EXPECT_FALSE(short_wait.locked());
  // ...and a long one gets it once the peer died, recovered.
  ASSERT_EQ(write(die[1], &c, 1), 1);
  close(die[1]);
  uint8_t* pixels = mine.lock();
  ASSERT_NE(pixels, nullptr);
  EXPECT_TRUE(mine.recovered());
  EXPECT_EQ(pixels[99], 7);
  mine.unlock();
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // From then on the lock works as before, for every side.
  ASSERT_NE(short_wait.lock(), nullptr);
  EXPECT_FALSE(short_wait.recovered());
  short_wait.unlock();
  ASSERT_NE(mine.lock(), nullptr);
  mine.unlock();
}

TEST(camera_registry, size_and_rate_come_from_the_registry_with_one_rule) {
  struct t_case {
    const char* width;
    const char* height;
    const char* rate;
    int w, h, r;
    bool notice;
  } cases[] = {
      {nullptr, nullptr, nullptr, 320, 240, 30, false},  // nothing stored: the defaults, quietly
      {"640", "360", "25", 640, 360, 25, false},
      {"0", "240", nullptr, 320, 240, 30, true},
      {"-640", "480", nullptr, 320, 240, 30, true},
      {"640", "-480", nullptr, 320, 240, 30, true},
      {"100000", "100000", nullptr, 320, 240, 30, true},
      {"64x", "48", nullptr, 320, 240, 30, true},
      {"321", "17", "0", 321, 17, 30, true},
      {"8192", "8192", "240", 8192, 8192, 240, false},
  };
  for (const t_case& c : cases) {
    SCOPED_TRACE(std::string(c.width ? c.width : "-") + " " + (c.height ? c.height : "-"));
    ktv::platform::user_registry registry(ktv::test::fresh_folder("registry") + "/KTVBase.registry");
    if (c.width) ASSERT_TRUE(registry.write(block::kWidthKey, c.width));
    if (c.height) ASSERT_TRUE(registry.write(block::kHeightKey, c.height));
    if (c.rate) ASSERT_TRUE(registry.write(block::kRateKey, c.rate));
    const block::t_camera_format format = block::camera_format_from(registry);
    EXPECT_EQ(format.width, c.w);
    EXPECT_EQ(format.height, c.h);
    EXPECT_EQ(format.rate, c.r);
    EXPECT_EQ(!format.notice.empty(), c.notice) << format.notice;
    EXPECT_EQ(format.data_size(), int64_t{c.w} * c.h * 4);
  }
}

TEST(camera_registry, a_damaged_file_keeps_the_lines_it_can_read) {
  const std::string file = ktv::test::fresh_folder("registry-damaged") + "/KTVBase.registry";
  ktv::test::write_file(file, std::string("garbage\n/media/virtual/width=400\n=5\n/media/virtual/height=300\r\n") +
                                  std::string(100000, 'x'));
  ktv::platform::user_registry registry(file);
  EXPECT_EQ(registry.read_int(block::kWidthKey), 400);
  EXPECT_EQ(registry.read_int(block::kHeightKey), 300);
  EXPECT_TRUE(registry.write(block::kRateKey, "25"));
  EXPECT_EQ(registry.read_int(block::kWidthKey), 400) << "a write keeps the other keys";
  EXPECT_FALSE(registry.write("bad=key", "1"));
  EXPECT_FALSE(registry.write(block::kRateKey, "two\nlines"));
}

}  // namespace
