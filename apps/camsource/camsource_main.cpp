// camsource: KTV's output as a camera. It creates the camera source filter through its module's
// class factory, connects the filter's pin (which opens the virtual camera frame block), and then,
// once per frame interval, fills a sample from the block and hands it on, rows top-down: to the
// v4l2loopback device named on the command line, else as raw BGRA frames to standard output.
//
//   camsource [DEVICE]            frames to DEVICE (/dev/videoN) or standard output
//   camsource --register [user]   registers the module (per user with "user")
//   camsource --unregister [user] removes that registration

#include "camsource_entry.h"
#include "camsource_output.h"
#include "camsource_server.h"
#include "camsource_stream.h"

#include "platform/video_devices.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace camsource;

namespace {

// Written by the signal handler and polled by the frame loop and write_all. The volatile
// sig_atomic_t type is what the language lets a handler store to.
volatile std::sig_atomic_t g_stop = 0;

void on_stop(int) { g_stop = 1; }

void usage(FILE* to) {
  std::fputs(
      "usage: camsource [DEVICE]             KTV's output as raw BGRA frames (rows from the top) to the\n"
      "                                      v4l2loopback device DEVICE, else to standard output\n"
      "       camsource --register [user]    register the camera source (per user with \"user\")\n"
      "       camsource --unregister [user]  remove that registration\n",
      to);
}

std::string result_text(HRESULT result) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(result));
  return text;
}

// Goes through DllInstall rather than DllRegisterServer because only that path understands "user"
// and rolls back a registration that failed halfway.
int run_registration(bool install, const char* command_line) {
  const HRESULT result = DllInstall(install ? 1 : 0, command_line);
  // The module keeps the classes root it wrote to; the same rule names it here.
  const std::string where =
      per_user_command_line(command_line) ? ktv::platform::user_registry().file() : machine_classes_file();
  if (failed(result)) {
    std::fprintf(stderr, "camsource: %s failed (%s)%s; the classes file is %s\n",
                 install ? "registration" : "unregistration", result_text(result).c_str(),
                 result == kAccessDenied ? ", it cannot be written" : "", where.c_str());
    return 1;
  }
  std::fprintf(stderr, "camsource: %s in %s\n", install ? "registered" : "unregistered", where.c_str());
  return 0;
}

// One write may take only part of a frame, as a pipe often does: of 307200 bytes the first call
// might take 65536, and the loop then goes on with the other 241664.
bool write_all(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) {
      // Retrying without this test would block again on a reader that has stopped reading, and the
      // stop request would go unnoticed.
      if (g_stop) return false;
      continue;
    }
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Returns 0 after a stop signal or when the reader of standard output closes it, 1 when the camera
// or the device fails, and 2 when the frames would land on a terminal.
int run_camera(const std::string& device) {
  if (device.empty() && ::isatty(STDOUT_FILENO)) {
    std::fputs(
        "camsource: standard output is a terminal; name a v4l2loopback device or pipe the frames into a program\n",
        stderr);
    return 2;
  }
  void* factory_object = nullptr;
  if (failed(DllGetClassObject(&kCameraClass, &kClassFactoryInterface, &factory_object))) {
    std::fputs("camsource: the camera class is not available\n", stderr);
    return 1;
  }
  auto* factory = static_cast<class_factory*>(factory_object);
  void* filter_object = nullptr;
  // The base-filter interface yields the filter itself, which the cast to Cktv_VidCamsource below
  // relies on; the stream interfaces would yield the pin.
  const HRESULT created = factory->CreateInstance(nullptr, kBaseFilterInterface, &filter_object);
  // The filter does not refer to its factory, so the factory can go at once; releasing it before
  // the check covers the failure path too.
  factory->Release();
  if (failed(created)) {
    std::fprintf(stderr, "camsource: the camera source cannot be created (%s)\n", result_text(created).c_str());
    return 1;
  }
  auto* filter = static_cast<Cktv_VidCamsource*>(filter_object);
  // The filter owns the pin, so this reference is good only until filter->Release() at the end.
  Cktv_Stream& pin = filter->pin();
  if (!pin.notice().empty()) std::fprintf(stderr, "camsource: %s\n", pin.notice().c_str());

  int code = 0;
  ktv::platform::video_output_device output;
  t_media_type type;
  heap_allocator allocator;
  t_allocator_properties properties;
  // Each step runs only if the one before it succeeded. The last one opens the frame block and
  // fills in properties, whose buffer_size sets the size of the frame buffers below.
  HRESULT result = pin.GetMediaType(0, &type);
  if (!failed(result)) result = pin.CheckMediaType(type);
  if (!failed(result)) result = pin.SetMediaType(type);
  if (!failed(result)) result = pin.DecideBufferSize(allocator, properties);
  if (failed(result)) {
    std::fprintf(stderr, "camsource: the camera cannot connect (%s)%s%s\n", result_text(result).c_str(),
                 result == kOutOfMemory ? ": the frame block: " : "",
                 result == kOutOfMemory ? pin.block_error().c_str() : "");
    code = 1;
  } else if (!device.empty() && !output.open(device, pin.width(), pin.height())) {
    std::fprintf(stderr, "camsource: %s\n", output.error().c_str());
    code = 1;
  }
  if (code == 0) {
    // The interval was rounded down, so dividing back does not fall below the rate: 10000000 /
    // 333333 gives 30.
    const int rate = static_cast<int>(10000000 / pin.frame_interval());
    std::fprintf(stderr, "camsource: %d x %d BGRA at %d frames per second to %s (the frame block holds %lld bytes)\n",
                 pin.width(), pin.height(), rate, device.empty() ? "standard output" : device.c_str(),
                 static_cast<long long>(pin.block_data_size()));
    std::vector<uint8_t> buffer(static_cast<size_t>(properties.buffer_size)), flipped(buffer.size());
    t_media_sample sample;
    sample.buffer = buffer.data();
    sample.size = buffer.size();
    // Sets the frame counter to zero, so it has to come before the first FillBuffer.
    pin.OnThreadCreate();
    // The first deadline counts from construction, hence the pacer is made right before the loop.
    frame_pacer pacer(pin.frame_interval());
    while (!g_stop) {
      result = pin.FillBuffer(&sample);
      // Read before the result is judged: after a failed copy the notice holds the cause, which
      // the break below would otherwise lose.
      if (const std::string notice = pin.take_block_notice(); !notice.empty()) {
        std::fprintf(stderr, "camsource: %s\n", notice.c_str());
      }
      // Compared with kOk because FillBuffer reports a copy that threw as kFalse, and as kFail a
      // block it could not lock.
      if (result != kOk) {
        std::fprintf(
            stderr, "camsource: %s; the stream ends\n",
            result == kFail ? "the frame block's lock was not free within 5 seconds" : "a frame cannot be copied");
        code = 1;
        break;
      }
      flip_rows(buffer.data(), flipped.data(), pin.width(), pin.height());
      const bool written = device.empty() ? write_all(STDOUT_FILENO, flipped.data(), flipped.size())
                                          : output.write_frame(flipped.data(), flipped.size());
      if (!written) {
        // The reader went away (a closed pipe) or the run was stopped: an ordinary end.
        if (!device.empty() && !g_stop) {
          std::fprintf(stderr, "camsource: %s\n", output.error().c_str());
          code = 1;
        }
        break;
      }
      pacer.wait();
    }
  }
  // Drops the last reference, which deletes the filter with its pin and closes the block. The
  // unload test below counts living filters, so it must come after this.
  filter->Release();
  if (DllCanUnloadNow() != kOk) std::fputs("camsource: objects of the camera source are still alive\n", stderr);
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
    usage(stdout);
    return 0;
  }
  if (!args.empty() && (args[0] == "--register" || args[0] == "--unregister")) {
    if (args.size() > 2) {
      usage(stderr);
      return 2;
    }
    return run_registration(args[0] == "--register", args.size() == 2 ? args[1].c_str() : nullptr);
  }
  // rfind from position 0 tests whether the argument starts with a dash, so a mistyped option is
  // refused instead of being opened as a device.
  if (args.size() > 1 || (!args.empty() && args[0].rfind("-", 0) == 0)) {
    usage(stderr);
    return 2;
  }
  struct sigaction stop {};
  // The flags stay zero, without SA_RESTART, so a signal makes a blocked write return EINTR and
  // write_all gets to look at g_stop.
  stop.sa_handler = on_stop;
  sigaction(SIGINT, &stop, nullptr);
  sigaction(SIGTERM, &stop, nullptr);
  // With SIGPIPE ignored, writing to a closed pipe fails with an error instead of killing the
  // process, and run_camera can still release the filter.
  std::signal(SIGPIPE, SIG_IGN);
  return run_camera(args.empty() ? std::string() : args[0]);
}
