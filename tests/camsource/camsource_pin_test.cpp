// The camera source's pin: the size and rate it takes from the registry (a table, rates of 0 and
// below included), the media type and capability agreeing with each other, the pin category, and
// samples filled from a frame block of this test process.

#include "camsource_stream.h"
#include "camsource_output.h"

#include "platform/camera_frame_block.h"
#include "platform/ktv_ipc_memory.h"
#include "platform/shared_memory_block.h"
#include "platform/user_registry.h"

#include "support/ktv_program_runner.h"
#include "support/ktv_test_env.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <set>
#include <optional>
#include <vector>

namespace {

using namespace camsource;
namespace block = ktv::camera_block;
using ktv::platform::user_registry;

struct t_registry_case {
  std::optional<int> width, height, rate;
  int want_width, want_height;
  int64_t want_interval;
};

// A registry file of the case's own, the values given written, the rest missing.
user_registry registry_for(const t_registry_case& c, const std::string& folder) {
  user_registry registry(ktv::test::fresh_folder(folder) + "/KTVBase.registry");
  if (c.width) registry.write_int(block::kWidthKey, *c.width);
  if (c.height) registry.write_int(block::kHeightKey, *c.height);
  if (c.rate) registry.write_int(block::kRateKey, *c.rate);
  return registry;
}

TEST(camsource_pin, size_rate_media_type_and_capability_follow_the_registry) {
  const t_registry_case cases[] = {
      {{}, {}, {}, 320, 240, 333333},        // nothing stored: the defaults
      {0, 480, 30, 320, 240, 333333},        // a zero width keeps 320 x 240
      {640, -1, 25, 320, 240, 400000},       //
      {1920, 1080, 60, 1920, 1080, 166666},  //
      {64, 48, 0, 64, 48, 333333},           // rate 0: never divided by
      {64, 48, -5, 64, 48, 333333},          // a negative rate: no negative intervals
      {64, 48, 1, 64, 48, 10000000},         //
      {100000, 48, 240, 320, 240, 41666},    // an absurd side
  };
  int index = 0;
  for (const t_registry_case& c : cases) {
    SCOPED_TRACE("case " + std::to_string(index));
    user_registry registry = registry_for(c, "pin" + std::to_string(index++));
    Cktv_Stream pin(registry, "Lumeranta_01");
    EXPECT_EQ(pin.width(), c.want_width);
    EXPECT_EQ(pin.height(), c.want_height);
    EXPECT_EQ(pin.frame_interval(), c.want_interval);
    // Missing values are recorded with their defaults; stored ones stay as they were.
    EXPECT_EQ(registry.read_int(block::kWidthKey), c.width.value_or(320));
    EXPECT_EQ(registry.read_int(block::kRateKey), c.rate.value_or(30));

    t_media_type type;
    ASSERT_EQ(pin.GetMediaType(0, &type), kOk);
    EXPECT_EQ(pin.GetMediaType(1, &type), kNoMoreItems);
    EXPECT_EQ(pin.GetMediaType(-1, &type), kInvalidArg);
    EXPECT_EQ(type.major_type, kMediaTypeVideo);
    EXPECT_EQ(type.subtype, kMediaSubtypeRgb32);
    EXPECT_TRUE(type.fixed_size_samples);
    EXPECT_EQ(type.sample_size, uint32_t(c.want_width) * c.want_height * 4);
    const std::optional<t_video_info> info = type.video_info();
    ASSERT_TRUE(info);
    EXPECT_EQ(type.format.size(), 88u);
    EXPECT_EQ(info->width, c.want_width);
    EXPECT_EQ(info->height, c.want_height);  // positive: bottom-up rows
    EXPECT_EQ(info->bit_count, 32);
    EXPECT_EQ(info->header_size, 40u);
    EXPECT_EQ(info->average_time_per_frame, c.want_interval);

    int count = 0, size = 0;
    ASSERT_EQ(pin.GetNumberOfCapabilities(&count, &size), kOk);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(size, 128);
    std::unique_ptr<t_media_type> caps_type, caps_type_5;
    t_video_caps caps{}, caps_5{};
    ASSERT_EQ(pin.GetStreamCaps(0, &caps_type, &caps), kOk);
    ASSERT_EQ(pin.GetStreamCaps(5, &caps_type_5, &caps_5), kOk);
    EXPECT_EQ(std::memcmp(&caps, &caps_5, sizeof caps), 0);
    // The capability's type is the pin's type: it passes the check, and SetFormat changes nothing.
    EXPECT_EQ(pin.CheckMediaType(*caps_type), kOk);
    EXPECT_EQ(pin.SetFormat(caps_type.get()), kOk);
    EXPECT_TRUE(pin.media_type().same_as(type));
    // Interval and bit rate of the rate the type carries.
    EXPECT_EQ(caps.min_frame_interval, c.want_interval);
    EXPECT_EQ(caps.max_frame_interval, c.want_interval);
    EXPECT_EQ(caps.max_output_width, c.want_width);
    EXPECT_EQ(caps.input_height, c.want_height);
    const int64_t rate = 10000000 / c.want_interval;
    EXPECT_EQ(caps.max_bits_per_second,
              std::min<int64_t>(int64_t{c.want_width} * c.want_height * 32 * rate, INT32_MAX));
  }
}

TEST(camsource_pin, another_type_is_refused_and_the_pin_category_is_capture) {
  user_registry registry(ktv::test::fresh_folder("category") + "/KTVBase.registry");
  Cktv_Stream pin(registry, "Lumeranta_01");
  t_media_type other = pin.media_type();
  t_video_info info = *other.video_info();
  info.width = 321;
  other.set_video_info(info);
  EXPECT_EQ(pin.CheckMediaType(other), kInvalidArg);
  other = pin.media_type();
  other.subtype = kNullGuid;
  EXPECT_EQ(pin.CheckMediaType(other), kInvalidArg);

  uint8_t data[16] = {};
  uint32_t returned = 0;
  EXPECT_EQ(pin.Get(kNullGuid, 0, data, 16, &returned), kPropSetUnsupported);
  EXPECT_EQ(pin.Get(kPropSetPin, 1, data, 16, &returned), kPropIdUnsupported);
  EXPECT_EQ(pin.Get(kPropSetPin, 0, nullptr, 16, nullptr), kPointer);
  EXPECT_EQ(pin.Get(kPropSetPin, 0, data, 15, &returned), kUnexpected);
  EXPECT_EQ(returned, 16u);
  returned = 0;
  EXPECT_EQ(pin.Get(kPropSetPin, 0, nullptr, 0, &returned), kOk);
  EXPECT_EQ(returned, 16u);
  ASSERT_EQ(pin.Get(kPropSetPin, 0, data, 16, nullptr), kOk);
  EXPECT_EQ(std::memcmp(data, &kPinCategoryCapture, 16), 0);
  uint32_t support = 0;
  EXPECT_EQ(pin.QuerySupported(kPropSetPin, 0, &support), kOk);
  EXPECT_EQ(support, kPropertySupportGet);
  EXPECT_EQ(pin.QuerySupported(kPropSetPin, 2, &support), kPropIdUnsupported);
}

// A frame block of this process's own name, removed around each case.
class camsource_samples : public ::testing::Test {
 protected:
  std::string name = "ktv-test-camsource-" + std::to_string(::getpid());
  void SetUp() override { ktv::platform::shared_memory_block::remove(name); }
  void TearDown() override { ktv::platform::shared_memory_block::remove(name); }

  // A pin over the test's block with the registry size (and rate) given, connected.
  std::unique_ptr<Cktv_Stream> connected_pin(const std::string& folder, int width, int height, int rate = 30) {
    registry_ = std::make_unique<user_registry>(ktv::test::fresh_folder(folder) + "/KTVBase.registry");
    registry_->write_int(block::kWidthKey, width);
    registry_->write_int(block::kHeightKey, height);
    registry_->write_int(block::kRateKey, rate);
    auto pin = std::make_unique<Cktv_Stream>(*registry_, "Lumeranta_01", name);
    heap_allocator allocator;
    EXPECT_EQ(pin->DecideBufferSize(allocator, properties), kOk);
    return pin;
  }
  std::unique_ptr<user_registry> registry_;
  t_allocator_properties properties;
};

TEST_F(camsource_samples, the_pin_adopts_a_block_of_its_size_stamps_samples_and_copies_at_most_its_size) {
  // KTV runs first with the camera's 4 x 2.
  ktv_ipc_memory writer;
  ASSERT_TRUE(writer.open(name, 4 * 2 * 4, 1000));
  std::unique_ptr<Cktv_Stream> connected = connected_pin("samples", 4, 2, 0);
  Cktv_Stream& pin = *connected;
  heap_allocator allocator;
  EXPECT_EQ(properties.buffers, 1);
  EXPECT_EQ(properties.buffer_size, 4 * 2 * 4);
  EXPECT_EQ(pin.block_data_size(), 4 * 2 * 4);  // adopted from the writer
  EXPECT_EQ(pin.take_block_notice(), "");
  // A second connection goes on with the open block.
  ASSERT_EQ(pin.DecideBufferSize(allocator, properties), kOk);

  uint8_t* pixels = writer.lock();
  ASSERT_NE(pixels, nullptr);
  for (int i = 0; i < 4 * 2 * 4; ++i) pixels[i] = static_cast<uint8_t>(i + 1);
  writer.unlock();

  EXPECT_EQ(pin.FillBuffer(nullptr), kPointer);
  t_media_sample empty;
  EXPECT_EQ(pin.FillBuffer(&empty), kOk);  // no buffer: nothing done, the counter unchanged
  std::vector<uint8_t> buffer(4 * 2 * 4, 0xEE);
  t_media_sample sample;
  sample.buffer = buffer.data();
  sample.size = buffer.size();
  const int64_t interval = pin.frame_interval();
  EXPECT_EQ(interval, 333333);
  ASSERT_EQ(pin.OnThreadCreate(), kOk);
  for (int64_t k = 0; k < 3; ++k) {
    ASSERT_EQ(pin.FillBuffer(&sample), kOk);
    EXPECT_EQ(sample.time_start, k * interval);
    EXPECT_EQ(sample.time_end, (k + 1) * interval);
    EXPECT_EQ(sample.media_start, k);
    EXPECT_EQ(sample.media_end, k + 1);
    EXPECT_TRUE(sample.sync_point);
  }
  for (size_t i = 0; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], i + 1) << i;
  // A restart of the stream starts the times at 0 again.
  pin.OnThreadCreate();
  ASSERT_EQ(pin.FillBuffer(&sample), kOk);
  EXPECT_EQ(sample.time_start, 0);

  // A buffer larger than the block gets only the block's bytes; the rest stays as it was.
  std::vector<uint8_t> large(4 * 2 * 4 + 16, 0xEE);
  sample.buffer = large.data();
  sample.size = large.size();
  ASSERT_EQ(pin.FillBuffer(&sample), kOk);
  EXPECT_EQ(large[4 * 2 * 4 - 1], uint8_t(4 * 2 * 4));
  for (size_t i = 4 * 2 * 4; i < large.size(); ++i) ASSERT_EQ(large[i], 0xEE);
}

TEST_F(camsource_samples, a_block_of_another_size_is_refused_naming_both_and_the_pin_waits_for_one_of_its_size) {
  // KTV runs first with 8 x 4 pixels; the camera's registry says 4 x 2.
  auto writer = std::make_unique<ktv_ipc_memory>();
  ASSERT_TRUE(writer->open(name, 8 * 4 * 4, 1000));
  uint8_t* pixels = writer->lock();
  ASSERT_NE(pixels, nullptr);
  std::memset(pixels, 0x77, 8 * 4 * 4);
  writer->unlock();
  std::unique_ptr<Cktv_Stream> connected = connected_pin("other-size", 4, 2);
  Cktv_Stream& pin = *connected;
  EXPECT_EQ(pin.take_block_notice(),
            "the frame block holds 128 bytes, the camera's 4 x 2 x 4 pixels are 32 bytes: waiting for a frame block "
            "of that size (black until then)");
  EXPECT_EQ(pin.block_data_size(), 0);

  // Black samples meanwhile, none cut from the other picture; the notice is given once.
  std::vector<uint8_t> buffer(4 * 2 * 4, 0xEE);
  t_media_sample sample{buffer.data(), buffer.size()};
  const auto black = [&] { return std::all_of(buffer.begin(), buffer.end(), [](uint8_t b) { return b == 0; }); };
  ASSERT_EQ(pin.FillBuffer(&sample), kOk);
  EXPECT_TRUE(black());
  EXPECT_EQ(pin.take_block_notice(), "");

  // The writer goes; one of the camera's size comes: the pin takes it within its next looks.
  writer.reset();
  ktv_ipc_memory right;
  ASSERT_TRUE(right.open(name, 4 * 2 * 4, 1000));
  pixels = right.lock();
  ASSERT_NE(pixels, nullptr);
  std::memset(pixels, 0x42, 4 * 2 * 4);
  right.unlock();
  ASSERT_TRUE(ktv::test::wait_until([&] { return pin.FillBuffer(&sample) == kOk && buffer[0] == 0x42; },
                                    std::chrono::seconds(30)));
  EXPECT_EQ(pin.block_data_size(), 4 * 2 * 4);
  for (uint8_t b : buffer) ASSERT_EQ(b, 0x42);
}

TEST_F(camsource_samples, without_ktv_the_pin_makes_the_block_and_delivers_black) {
  std::unique_ptr<Cktv_Stream> connected = connected_pin("black", 320, 240);
  Cktv_Stream& pin = *connected;
  EXPECT_EQ(pin.block_data_size(), 320 * 240 * 4);
  std::vector<uint8_t> buffer(320 * 240 * 4, 0x55);
  t_media_sample sample{buffer.data(), buffer.size()};
  ASSERT_EQ(pin.FillBuffer(&sample), kOk);
  for (uint8_t b : buffer) ASSERT_EQ(b, 0);
  // KTV starting later adopts the camera's size.
  ktv_ipc_memory writer;
  ASSERT_TRUE(writer.open(name, 1920 * 1080 * 4, 1000));
  EXPECT_EQ(writer.data_size(), 320 * 240 * 4);
}

// An allocator that gives less than asked, or fails.
class short_allocator : public t_allocator {
 public:
  explicit short_allocator(HRESULT result) : result_(result) {}
  HRESULT set_properties(const t_allocator_properties& request, t_allocator_properties& actual) override {
    actual = request;
    actual.buffer_size = request.buffer_size - 1;
    return result_;
  }

 private:
  HRESULT result_;
};

TEST_F(camsource_samples, an_allocator_that_falls_short_and_a_block_that_cannot_open_fail_the_connection) {
  user_registry registry(ktv::test::fresh_folder("short") + "/KTVBase.registry");
  Cktv_Stream pin(registry, "Lumeranta_01", name);
  short_allocator smaller(kOk), failing(kOutOfMemory);
  EXPECT_EQ(pin.DecideBufferSize(smaller, properties), kFail);
  EXPECT_EQ(pin.DecideBufferSize(failing, properties), kOutOfMemory);

  // A block the system cannot make (a name longer than it allows).
  Cktv_Stream other(registry, "Lumeranta_01", std::string(300, 'k'));
  heap_allocator allocator;
  EXPECT_EQ(other.DecideBufferSize(allocator, properties), kOutOfMemory);
  EXPECT_FALSE(other.block_error().empty());
}

TEST_F(camsource_samples,
       a_writer_process_beside_the_pin_never_tears_a_sample_and_one_killed_holding_the_lock_is_recovered) {
  constexpr int kSide = 64;
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    // KTV's side: creates the block at its own size and writes whole frames of one value each.
    ktv_ipc_memory block;
    if (!block.open(name, kSide * kSide * 4, 5000)) _exit(1);
    (void)!write(ready[1], "r", 1);
    for (uint8_t value = 1;; value = static_cast<uint8_t>(value % 250 + 1)) {
      uint8_t* pixels = block.lock();
      if (!pixels) _exit(2);
      for (int64_t i = 0; i < block.data_size(); ++i) pixels[i] = value;
      block.unlock();
    }
  }
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  std::unique_ptr<Cktv_Stream> connected = connected_pin("concurrent", kSide, kSide);
  Cktv_Stream& pin = *connected;
  EXPECT_EQ(pin.block_data_size(), kSide * kSide * 4);  // the writer's size, adopted
  std::vector<uint8_t> buffer(kSide * kSide * 4);
  t_media_sample sample{buffer.data(), buffer.size()};
  // At least 300 samples, and on until they have caught the writer at three frames: on a busy
  // machine the writer may get no time at all during the first few hundred.
  std::set<uint8_t> seen;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (int n = 0; n < 300 || (seen.size() <= 2 && std::chrono::steady_clock::now() < deadline); ++n) {
    ASSERT_EQ(pin.FillBuffer(&sample), kOk);
    for (uint8_t b : buffer) ASSERT_EQ(b, buffer[0]) << "sample " << n << " mixes two frames";
    seen.insert(buffer[0]);
  }
  EXPECT_GT(seen.size(), 2u) << "the writer never wrote beside the samples";
  kill(writer, SIGKILL);
  waitpid(writer, nullptr, 0);

  // A writer that dies holding the lock: the pin's next sample takes the lock over (one left held
  // would fail the sample after the time-out).
  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    ktv_ipc_memory block;
    if (!block.open(name, kSide * kSide * 4, 5000) || !block.lock()) _exit(1);
    _exit(0);
  }
  int status = 0;
  waitpid(holder, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(pin.FillBuffer(&sample), kOk);
  EXPECT_EQ(pin.FillBuffer(&sample), kOk);
  close(ready[0]);
  close(ready[1]);
}

TEST(camsource_output, rows_are_turned_top_down) {
  // 2 x 3 pixels, bottom row first.
  std::vector<uint8_t> bottom_up(2 * 3 * 4), top_down(bottom_up.size());
  for (size_t i = 0; i < bottom_up.size(); ++i) bottom_up[i] = static_cast<uint8_t>(i);
  flip_rows(bottom_up.data(), top_down.data(), 2, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(top_down[y * 8 + x], bottom_up[(2 - y) * 8 + x]);
}

}  // namespace
