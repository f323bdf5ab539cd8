// ktv_bench_citp_server: what the CITP media server costs the GUI thread, in one run.
//  - JPEG encoding of one 1280 x 720 picture (ffmpeg's testsrc2) at quality 75, 4:2:0, beside
//    Debian's tjbench (libjpeg-turbo-progs) compressing the same picture the same way (goal: within
//    1.5 x of its time per picture).
//  - The server's frame work with a console on loopback asking for a 320 x 240 and then a
//    1280 x 720 stream, beside the same frame work without a stream. The preview's render and read
//    back are stood in by a filled picture: this is the encoding and sending.
//  - The GUI thread's frame work (the server's frame, a layer status, library lookups) p99 while the
//    library thread crawls a base folder of 1,000 generated files without pause, beside idle (goal:
//    within 1.1 x).

#include "bench_compare.h"
#include "bench_ffmpeg.h"
#include "bench_sandbox.h"
#include "core/ktv_configuration.h"
#include "platform/process_priority.h"
#include "protocols/ktv_citp_mediaserver.h"
#include "protocols/ktv_citp_peer.h"

#include <FreeImage.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

double ms_since(clock_type::time_point start) {
  return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

double p99(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[std::min(v.size() - 1, v.size() * 99 / 100)];
}

// A console connected to the server that reads (and drops) whatever comes.
struct sink {
  explicit sink(uint16_t port) {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    reader = std::thread([this] {
      char buffer[65536];
      while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
      }
    });
  }
  ~sink() {
    ::shutdown(fd, SHUT_RDWR);
    reader.join();
    ::close(fd);
  }
  void send(const std::vector<uint8_t>& m) const { (void)::send(fd, m.data(), m.size(), MSG_NOSIGNAL); }
  int fd = -1;
  bool ok = false;
  std::thread reader;
};

std::vector<uint8_t> request(const char* type, const std::vector<uint8_t>& body) {
  citp_writer w(kCitpMsexHeaderSize);
  w.raw(body.data(), body.size());
  uint32_t kind = 0;
  for (int i = 3; i >= 0; --i) kind = kind << 8 | static_cast<uint8_t>(type[i]);
  citp_finish_msex_header(w.bytes(), kind);
  return std::move(w.bytes());
}

std::vector<uint8_t> rqst(int w, int h, int timeout) {
  return request("RqSt", {0, 0, 'J', 'P', 'E', 'G', static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8),
                          static_cast<uint8_t>(h), static_cast<uint8_t>(h >> 8), 25, static_cast<uint8_t>(timeout)});
}

}  // namespace

int main() {
  const std::string folder = bench_sandbox();
  ktv_singleton_ref<ktv_configuration> config;
  const std::string log = folder + "/ffmpeg.log";
  const std::string ppm = folder + "/picture.ppm";
  if (bench_run({"ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc2=size=1280x720",
                 "-frames:v", "1", ppm},
                log) != 0) {
    std::fprintf(stderr, "ffmpeg could not make the picture\n");
    return 1;
  }

  // ---- JPEG encoding beside tjbench ----
  FIBITMAP* picture = FreeImage_Load(FIF_PPM, ppm.c_str());
  FIBITMAP* bgr = picture ? FreeImage_ConvertTo24Bits(picture) : nullptr;
  if (!bgr) {
    std::fprintf(stderr, "the picture cannot be read\n");
    return 1;
  }
  const int width = static_cast<int>(FreeImage_GetWidth(bgr)), height = static_cast<int>(FreeImage_GetHeight(bgr));
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y)
    std::copy_n(FreeImage_GetScanLine(bgr, y), width * 3, &pixels[static_cast<size_t>(y) * width * 3]);
  std::vector<uint8_t> jpeg;
  double best = 1e9;
  for (int round = 0; round < 5; ++round) {
    const auto start = clock_type::now();
    for (int i = 0; i < 20; ++i) citp_encode_jpeg(pixels.data(), width, height, width * 3, width, height, jpeg, 75);
    best = std::min(best, ms_since(start) / 20);
  }
  std::string tj;
  {
    const std::string out = folder + "/tjbench.txt";
    bench_run(
        {"sh", "-c", "tjbench '" + ppm + "' 75 -subsamp 420 -quiet -benchtime 1 -warmup 0.2 -nowrite > '" + out + "'"},
        log);
    std::ifstream in(out);
    tj.assign(std::istreambuf_iterator<char>(in), {});
  }
  double tj_mpix = 0;
  {
    std::istringstream lines(tj);
    for (std::string line; std::getline(lines, line);) {
      std::istringstream f(line);
      std::string a, b, c, sub;
      int q = 0, w = 0, h = 0;
      double comp = 0;
      if (f >> a >> b >> sub >> q >> w >> h >> comp && w == width) tj_mpix = comp;
    }
  }
  const double tj_ms = tj_mpix > 0 ? (width * static_cast<double>(height) / 1e6) / tj_mpix * 1e3 : 0;
  std::printf("JPEG 1280x720 q75:  ours %7.2f ms  tjbench %7.2f ms  ratio %.2f (goal: at most 1.5)\n", best, tj_ms,
              tj_ms > 0 ? best / tj_ms : 0.0);

  // ---- frame work with streams ----
  t_citp_host host;
  host.render_source = [](const std::string&, int w, int h, std::vector<uint8_t>& out) {
    out.assign(static_cast<size_t>((w * 3 + 3) / 4 * 4) * static_cast<size_t>(h), 0);
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(i * 7 / 5);
    return true;
  };
  citp_set_host(host);
  ktv_citp_peer peer("bench", "Running");
  std::string error;
  if (!peer.listen("127.0.0.1", 0, error)) {
    std::fprintf(stderr, "cannot listen: %s\n", error.c_str());
    return 1;
  }
  ktv_iodmx_citp_mediaserver server(peer, {}, false);
  server.set_video_sources({{"Render", "/ktv/render", 320, 240, 0}});
  sink console(peer.port());
  int32_t frame = 1;
  const auto frames = [&](int n) {
    std::vector<double> t;
    for (int i = 0; i < n; ++i) {
      const auto start = clock_type::now();
      server.process(frame++, 30);
      t.push_back(ms_since(start));
    }
    double sum = 0;
    for (double x : t) sum += x;
    return sum / n;
  };
  frames(30);
  const double none = frames(200);
  console.send(rqst(320, 240, 60));
  frames(30);
  const double small = frames(200);
  console.send(rqst(1280, 720, 60));
  frames(30);
  const double large = frames(100);
  std::printf("frame work, no stream:        %7.3f ms\n", none);
  std::printf("frame work, 320x240 stream:   %7.3f ms\n", small);
  std::printf("frame work, 1280x720 stream:  %7.3f ms\n", large);

  // ---- GUI frame p99 while the library is crawled ----
  const std::string base = folder + "/library";
  for (int lib = 0; lib < 10; ++lib) {
    const std::string dir = base + "/lib" + std::to_string(lib);
    std::filesystem::create_directories(dir);
    for (int i = 0; i < 100; ++i) std::ofstream(dir + "/clip" + std::to_string(i) + ".mp4") << "x";
  }
  config->set_string("/windows/misc/preload", "media_base_lib_path", base);
  console.send(rqst(320, 240, 0));  // ends the long stream request after one frame
  server.crawl();
  const auto gui_frames = [&](int n) {
    std::vector<double> t;
    for (int i = 0; i < n; ++i) {
      const auto start = clock_type::now();
      server.process(frame++, 30);
      for (int k = 0; k < 20; ++k) (void)ktv_iodmx_citp_mediaserver::get_media_path(k % 100, k % 10);
      t.push_back(ms_since(start));
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return p99(t);
  };
  gui_frames(50);
  const double idle = gui_frames(1000);
  std::atomic<bool> stop{false};
  std::atomic<int> crawls{0};
  std::thread crawler([&] {
    // As the server's own library thread: at the lowest priority, here without its pause.
    ktv::platform::lower_current_thread_priority(0);
    while (!stop) {
      server.crawl();
      ++crawls;
    }
  });
  const double busy = gui_frames(1000);
  stop = true;
  crawler.join();
  std::printf(
      "GUI frame p99 idle %7.3f ms, while crawling 1,000 files %7.3f ms (%d crawls): ratio %.2f (goal: at most 1.1)\n",
      idle, busy, crawls.load(), idle > 0 ? busy / idle : 0.0);
  citp_set_host({});
  FreeImage_Unload(bgr);
  FreeImage_Unload(picture);
  std::filesystem::remove_all(folder);
  return 0;
}
