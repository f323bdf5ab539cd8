// The compression thread's progress reaches an OSC listener on the loopback address as
// "/ktv/reply" <int64 clock> "compressionstatus" <path> <float progress>, one message per frame.

#include "media/ktv_compressthread.h"

#include "core/ktv_frame_clock.h"
#include "media/ktv_pooledmedia.h"
#include "core/ktv_osc_reply.h"
#include "support/ktv_test_env.h"

#include <FreeImage.h>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <oscpack/osc/OscReceivedElements.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Ignores both callbacks, because this test reads the progress from the socket and not from the
// listener.
class null_listener : public ktv_compression_listener {
 public:
  void compression_jobs_changed(const t_compression_jobs&) override {}
  void compression_progress(const ktv_cached_media*, int32_t, int32_t) override {}
};

TEST(compress_reply, progress_of_each_frame_reaches_a_loopback_listener) {
  const std::string dir = ktv::test::fresh_folder("reply-seq");
  // Three pictures make a sequence of three frames, so the progress moves in thirds.
  for (int i = 1; i <= 3; ++i) {
    FIBITMAP* bitmap = FreeImage_Allocate(8, 8, 24);
    FreeImage_Save(FIF_PNG, bitmap, (dir + "/r_" + std::to_string(i) + ".png").c_str(), 0);
    FreeImage_Unload(bitmap);
  }
  const int listener = ::socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  // The port was left at 0 for bind, which makes the system choose a free one. Reading the address
  // back gives the sender the real port.
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const int sender = ::socket(AF_INET, SOCK_DGRAM, 0);
  // The sink refers to the local socket and address, so it has to be taken out again before they
  // go; this happens right after the chunk is built.
  osc_set_reply_sink([&](const char* data, std::size_t size) {
    ::sendto(sender, data, size, 0, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  });

  // The value is also above 2147483647, the largest signed 32-bit number, so a clock narrowed to
  // int32 on its way would fail the int64 check below.
  frame_clock_set(3000000000.0);  // beyond 32 bits of milliseconds
  ktv_cachedpicturefolder folder;
  ASSERT_TRUE(folder.openVerifyInit(dir + "/r_1.png")) << folder.error_text();
  ktv_compressthread thread;
  null_listener view;
  thread.set_listener(&view);
  thread.queue_chunk(&folder, 0);
  const ktv_cached_media* media = nullptr;
  int32_t start = 0;
  // The test takes the job and builds the chunk itself, so the messages have been sent by the time
  // it starts to read.
  ASSERT_TRUE(thread.next_job(media, start));
  ASSERT_TRUE(thread.build_chunk(folder, start));
  thread.set_listener(nullptr);
  osc_set_reply_sink(nullptr);

  std::vector<float> progress;
  char buffer[2048];
  for (;;) {
    // Without MSG_DONTWAIT the read after the last message would block for good. Here an empty
    // queue ends the loop.
    const ssize_t n = ::recv(listener, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n <= 0) break;
    osc::ReceivedPacket packet(buffer, static_cast<osc::osc_bundle_element_size_t>(n));
    ASSERT_TRUE(packet.IsBundle());
    osc::ReceivedBundle bundle(packet);
    ASSERT_EQ(bundle.ElementCount(), 1);
    osc::ReceivedMessage message(*bundle.ElementsBegin());
    EXPECT_STREQ(message.AddressPattern(), "/ktv/reply");
    auto arg = message.ArgumentsBegin();
    EXPECT_EQ(arg->AsInt64(), 3000000000LL);
    ++arg;
    EXPECT_STREQ(arg->AsString(), "compressionstatus");
    ++arg;
    EXPECT_EQ(std::string(arg->AsString()), dir + "/r_1.png");
    ++arg;
    progress.push_back(arg->AsFloat());
  }
  // One value per frame, in order: 1/3, 2/3 and 3/3. A lost, doubled or reordered message changes
  // the list.
  EXPECT_EQ(progress, std::vector<float>({1.0f / 3, 2.0f / 3, 1.0f}));
  ::close(sender);
  ::close(listener);
  // The clock is shared by the whole process, so it is put back for the tests that follow.
  frame_clock_set(0);
}

}  // namespace
