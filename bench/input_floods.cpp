// Input floods against the real program, each from the tests' flood peer (tests/fixtures/flood_peer.py,
// python3, written from the public layouts): TUIO 2Dcur bundles of 20 touches, sACN with every level
// moving, Art-Net with two universes of 512 moving levels, text lines on one TCP connection, and OSC
// messages from 200 senders at once (each its own socket, taken in turn), each sent as fast as the
// peer can. In the many-senders case the "info" asker is the controller among the flooders. One program runs them one
// after the other, every input mapped to the first track's fader. Per protocol, in the same run:
// - the frame time before the flood (idle), during it and in the seconds after it, from the live
//   sign's frame clock and frame count (the mean period over each second), and flood / idle;
// - "info" asked every 100 ms during the flood: how many were answered and the median answer time;
// - after the flood: how soon "info" is answered again;
// - the latency of the newest value to the output: from asking the peer to stop (it then sends its
//   final state) until "info" reads that value, beside the same single change sent at idle.
// The goal: flood / idle at most 1.2, "info" answered within 200 ms during a flood and within 1 s
// after it.
//
// Needs an X display (make bench starts Xvfb) and a network of loopback only: outside
// /work/shared/tools/loopback-only it makes a network namespace of its own where it may, else it says
// so and ends.
//
//   ktv_bench_input_floods [flood seconds] [frame rate] [only the floods whose name holds this text]

#include "bench_ffmpeg.h"
#include "bench_loopback.h"
#include "bench_osc_replies.h"
#include "bench_sandbox.h"
#include "bench_program.h"

#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;
using namespace std::chrono_literals;

// What arrives on the reply port: live signs (frame clock ms, frames drawn) and "info" answers by id.
struct replies {
  struct t_sign {
    clock_type::time_point at;
    double clock_ms;
    double frames;
  };
  struct t_answer {
    clock_type::time_point at;
    std::string id;
    double value;
  };
  std::mutex lock;
  std::vector<t_sign> signs;
  std::vector<t_answer> answers;

  void on_reply(const osc::ReceivedMessage& m, clock_type::time_point at) {
    auto it = m.ArgumentsBegin();
    const std::string first = (it++)->AsString();
    std::lock_guard hold(lock);
    if (first == "livesign") {
      const double clock_ms = static_cast<double>((it++)->AsInt64());
      signs.push_back({at, clock_ms, static_cast<double>(it->AsInt64())});
    } else {
      ++it;  // the address asked
      ++it;  // the time
      double value = -1;
      for (; it != m.ArgumentsEnd(); ++it) {
        if (it->IsFloat()) value = it->AsFloat();
        if (it->IsDouble()) value = it->AsDouble();
      }
      answers.push_back({at, first, value});
    }
  }
  // The mean frame period (ms) of the live signs that arrived between the two moments.
  double frame_ms(clock_type::time_point from, clock_type::time_point to) {
    std::lock_guard hold(lock);
    const t_sign* first = nullptr;
    const t_sign* last = nullptr;
    for (const t_sign& s : signs) {
      if (s.at < from || s.at > to) continue;
      if (!first) first = &s;
      last = &s;
    }
    if (!first || last == first || last->frames <= first->frames) return -1;
    return (last->clock_ms - first->clock_ms) / (last->frames - first->frames);
  }
  bool answer(const std::string& id, t_answer& out) {
    std::lock_guard hold(lock);
    for (const t_answer& a : answers) {
      if (a.id == id) {
        out = a;
        return true;
      }
    }
    return false;
  }
  bench_reply_listener listener{4096,
                                [this](const osc::ReceivedMessage& m, clock_type::time_point at) { on_reply(m, at); }};
};

// "info" of the fader with an id of its own; answers the moment it left.
struct asker {
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  int port;
  int n = 0;
  explicit asker(int program_port) : port(program_port) {}
  ~asker() { ::close(fd); }
  std::string ask(clock_type::time_point& sent) {
    const std::string id = "MSGID" + std::to_string(++n);
    char buffer[256];
    osc::OutboundPacketStream p(buffer, sizeof buffer);
    p << osc::BeginMessage("/ktv/track/1/Fader") << id.c_str() << "info" << osc::EndMessage;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sent = clock_type::now();
    ::sendto(fd, p.Data(), p.Size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    return id;
  }
};

// The flood peer in the background, its output in a file.
struct peer {
  pid_t pid = -1;
  std::string out;
  peer(const std::string& file, std::vector<std::string> arguments) : out(file) {
    arguments.insert(arguments.begin(), {"python3", KTV_FLOOD_PEER});
    pid = bench_spawn(arguments, file + ".err", file);
  }
  bool shows(const std::string& text) const { return bench_read_text(out).find(text) != std::string::npos; }
  bool wait_for(const std::string& text, std::chrono::milliseconds within) const {
    const auto end = clock_type::now() + within;
    while (clock_type::now() < end) {
      if (shows(text)) return true;
      std::this_thread::sleep_for(10ms);
    }
    return shows(text);
  }
  void finish() {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
  }
  ~peer() { finish(); }
};

struct protocol {
  const char* name;
  // The peer's arguments for a run of `seconds` (below 0: a single change) ending in `value` (0..1).
  std::function<std::vector<std::string>(double seconds, double value)> arguments;
};

std::string seconds_text(double s) { return std::to_string(s); }
std::string level_text(double v) { return std::to_string(static_cast<int>(std::lround(v * 255))); }

}  // namespace

int main(int argc, char** argv) {
  const double flood_seconds = argc > 1 ? std::max(2.0, std::atof(argv[1])) : 5.0;
  const int rate = argc > 2 ? std::clamp(std::atoi(argv[2]), 1, 240) : 60;
  const std::string only = argc > 3 ? argv[3] : "";
  if (!bench_program_run_possible()) return 0;
  const std::string root = bench_sandbox();
  const int osc_port = bench_free_udp_port();
  const int tcp_port = bench_free_tcp_port();
  replies in;
  const auto line = [](const char* device, int a, int b) {
    return std::string("<") + device + "mappings currentconfig=\"0\"><config0><iomapline keyA=\"" + std::to_string(a) +
           "\" keyB=\"" + std::to_string(b) +
           "\" receiver=\"/ktv/track/1/Fader\" delta=\"0\" time=\"0\" type=\"1\"/></config0></" + device + "mappings>";
  };
  bench_write_text(
      root + "/ktv/config/config.xml",
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n<LumerantaConfiguration20><Configuration0>"
      "<stability open_error_message_boxes=\"0\"/><windows><misc showsplash=\"0\"/></windows>"
      "<performance framerate=\"" +
          std::to_string(rate) +
          "\"/>"
          "<osc receive=\"1\" sendingreply=\"1\"><receiving port=\"" +
          std::to_string(osc_port) +
          "\"/>"
          "<sending address=\"127.0.0.1\" port=\"9\"/><broadcast address=\"127.0.0.1\"/>"
          "<sendingreply address=\"127.0.0.1\" port=\"" +
          std::to_string(in.listener.port()) +
          "\" sendlivesign=\"1\"/></osc>"
          "<io><dmx><artnet open_artnet=\"1\" networkinterface=\"127.0.0.1\" universe_count=\"2\" "
          "output_targets=\"127.0.0.1:9\"/>"
          "<sacn sacn_open=\"1\" networkinterface=\"127.0.0.1\" sacn_universe_mapping=\"7;1\"/></dmx>"
          "<tcpgeneric tcpgeneric_open=\"1\" tcpgeneric_port=\"" +
          std::to_string(tcp_port) + "\" tcpgeneric_listen_address=\"127.0.0.1\"/></io>" + line("tuio", 0, 1) +
          line("dmx", 0, 1) + "</Configuration0></LumerantaConfiguration20>\n");
  const std::string err = root + "/ktv-stderr.txt";
  const pid_t program = bench_spawn({KTV_PROGRAM}, err);
  // Up once the live signs come and "info" is answered.
  asker info(osc_port);
  bool up = false;
  for (auto end = clock_type::now() + 120s; !up && clock_type::now() < end;) {
    clock_type::time_point sent;
    const std::string id = info.ask(sent);
    std::this_thread::sleep_for(500ms);
    replies::t_answer a;
    up = in.answer(id, a);
  }
  if (!up) {
    std::printf("the program did not answer; nothing measured\n%s\n", bench_read_text(err).c_str());
    bench_end_program(program);
    return 1;
  }
  std::this_thread::sleep_for(3s);  // settled: the show loaded, the first frames drawn

  const std::vector<protocol> protocols = {
      {"TUIO 2Dcur, 20 touches",
       [&](double s, double v) {
         return std::vector<std::string>{"tuio", std::to_string(osc_port), seconds_text(s), "0.5", std::to_string(v)};
       }},
      {"sACN, 512 levels moving",
       [&](double s, double v) {
         return std::vector<std::string>{"sacn", "7", seconds_text(s), "1=" + level_text(v)};
       }},
      {"Art-Net, 2 x 512 levels moving",
       [&](double s, double v) {
         return std::vector<std::string>{"artnet", "6454", seconds_text(s), "2", "1:1=" + level_text(v)};
       }},
      {"TCP text lines, one connection",
       [&](double s, double v) {
         return std::vector<std::string>{"tcp", std::to_string(tcp_port), seconds_text(s), "/ktv/track/1/Fader",
                                         std::to_string(v)};
       }},
      {"OSC, 200 senders",
       [&](double s, double v) {
         return std::vector<std::string>{"osc", std::to_string(osc_port), seconds_text(s),
                                         "200", "/ktv/track/1/Fader",     std::to_string(v)};
       }},
  };
  // Stops the peer and asks "info" every few milliseconds: how soon the first answer came and how
  // soon one read the value (ms from the stop; -1 when none within 20 s).
  struct t_after {
    double answer_ms = -1, newest_ms = -1;
  };
  const auto after_stop = [&](peer& p, double value) {
    t_after after;
    const auto stopped = clock_type::now();
    ::kill(p.pid, SIGTERM);
    std::vector<std::string> ids;
    while (after.newest_ms < 0 && clock_type::now() - stopped < 20s) {
      clock_type::time_point sent;
      ids.push_back(info.ask(sent));
      std::this_thread::sleep_for(5ms);
      for (const std::string& id : ids) {
        replies::t_answer a;
        if (!in.answer(id, a)) continue;
        const double ms = bench_ms_between(stopped, a.at);
        if (after.answer_ms < 0 || ms < after.answer_ms) after.answer_ms = ms;
        if (std::fabs(a.value - value) < 0.003 && (after.newest_ms < 0 || ms < after.newest_ms)) after.newest_ms = ms;
      }
    }
    p.finish();
    return after;
  };

  std::printf("%.0f s floods at %d frames per second; frame times are means over whole seconds of the live sign\n",
              flood_seconds, rate);
  std::printf("%-32s %9s %9s %9s %7s %9s %9s %9s %10s %9s %9s\n", "flood", "idle ms", "flood ms", "after ms", "ratio",
              "sent/s", "info ok", "info ms", "info after", "idle new", "flood new");
  int round = 0;
  for (const protocol& proto : protocols) {
    ++round;
    if (std::string(proto.name).find(only) == std::string::npos) continue;
    const std::string base = root + "/peer" + std::to_string(round);
    // Idle: 3 s of frames, then a single change.
    const auto idle_from = clock_type::now();
    std::this_thread::sleep_for(3s);
    const double idle_ms = in.frame_ms(idle_from, clock_type::now());
    double idle_new = -1;
    {
      peer single(base + "-single.txt", proto.arguments(-1, 0.2));
      if (single.wait_for("waiting", 20s)) idle_new = after_stop(single, 0.2).newest_ms;
    }
    // The flood, with "info" asked every 100 ms while it runs.
    peer flood(base + "-flood.txt", proto.arguments(flood_seconds + 30, 0.6));
    if (!flood.wait_for("flooding", 20s)) {
      std::printf("%-32s the peer did not start: %s\n", proto.name, bench_read_text(base + "-flood.txt.err").c_str());
      continue;
    }
    const auto flood_from = clock_type::now();
    std::vector<std::pair<std::string, clock_type::time_point>> asked;
    while (clock_type::now() - flood_from < std::chrono::duration<double>(flood_seconds)) {
      clock_type::time_point sent;
      const std::string id = info.ask(sent);
      asked.emplace_back(id, sent);
      std::this_thread::sleep_for(100ms);
    }
    const auto flood_to = clock_type::now();
    const double flood_ms = in.frame_ms(flood_from, flood_to);
    const t_after after = after_stop(flood, 0.6);
    const auto settled = clock_type::now();
    std::this_thread::sleep_for(3s);
    const double after_ms = in.frame_ms(settled, clock_type::now());
    std::vector<double> answer_ms;
    for (const auto& [id, sent] : asked) {
      replies::t_answer a;
      if (in.answer(id, a)) answer_ms.push_back(bench_ms_between(sent, a.at));
    }
    long peer_sent = 0;
    std::sscanf(bench_read_text(base + "-flood.txt").c_str(), "flooding\nstopped %ld", &peer_sent);
    std::printf("%-32s %9.1f %9.1f %9.1f %7.2f %9.0f %5zu/%-3zu %9.1f %10.0f %9.1f %9.1f\n", proto.name, idle_ms,
                flood_ms, after_ms, idle_ms > 0 && flood_ms > 0 ? flood_ms / idle_ms : -1.0,
                static_cast<double>(peer_sent) / bench_ms_between(flood_from, flood_to) * 1000.0, answer_ms.size(),
                asked.size(), bench_median(answer_ms), after.answer_ms, idle_new, after.newest_ms);
    std::fflush(stdout);
  }
  std::printf(
      "columns: sent/s = the peer's packets (TCP: 256-line writes) a second; info ok = answered of asked during "
      "the flood; info ms = their median answer time; info after = the first answer after the flood, from its "
      "stop; idle new / flood new = ms from the stop of the peer to \"info\" reading its final value, for a single "
      "change at idle and at the end of the flood; -1 = none within the time\n");
  std::printf("goal: ratio at most 1.2; info within 200 ms during a flood and within 1000 ms after it\n");
  bench_end_program(program);
  return 0;
}
