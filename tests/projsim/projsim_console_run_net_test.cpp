// The real projsim on its console, driven through tmux (keys in, the screen read back) in a
// network namespace that holds only loopback: the state keys change the screen, the port command
// refuses ports outside 16 bits and moves the listener once the server is closed and opened again
// ("o" twice), a PJLink request from nc shows on the screen, the log scrolls to its top and back,
// and "q" ends the program.
#include "support/ktv_loopback.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_test_env.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>

namespace ktv::test {
namespace {

using namespace std::chrono_literals;

class tmux_console {
 public:
  tmux_console() : socket_("/tmp/projsim-tmux-" + std::to_string(getpid())) {}
  ~tmux_console() { std::system(("tmux -S '" + socket_ + "' kill-server 2>/dev/null").c_str()); }
  bool start(const std::string& command) {
    return std::system(("tmux -S '" + socket_ + "' new-session -d -s sim -x 80 -y 24 '" + command + "'").c_str()) == 0;
  }
  // Literal text typed into the pane.
  void type(const std::string& text) { tmux("send-keys -t sim -l '" + text + "'"); }
  void key(const std::string& name) { tmux("send-keys -t sim " + name); }
  std::string screen() const { return command_output("tmux -S '" + socket_ + "' capture-pane -p -t sim 2>/dev/null"); }
  // The screen line that holds the text, empty when none does.
  std::string line_with(const std::string& text) const {
    std::istringstream lines(screen());
    for (std::string line; std::getline(lines, line);) {
      if (line.find(text) != std::string::npos) return line;
    }
    return {};
  }
  bool shows(const std::string& label, const std::string& value) const {
    return wait_until([&] { return line_with(label).find(value) != std::string::npos; }, 10s);
  }
  std::string pane_pid() const {
    std::string pid = command_output("tmux -S '" + socket_ + "' display-message -p -t sim '#{pane_pid}' 2>/dev/null");
    while (!pid.empty() && (pid.back() == '\n' || pid.back() == '\r')) pid.pop_back();
    return pid;
  }
  bool alive() const { return std::system(("tmux -S '" + socket_ + "' has-session -t sim 2>/dev/null").c_str()) == 0; }

 private:
  void tmux(const std::string& arguments) { std::system(("tmux -S '" + socket_ + "' " + arguments).c_str()); }
  std::string socket_;
};

// User and system CPU time of a process so far, in clock ticks (fields 14 and 15 of its stat line).
long cpu_ticks(const std::string& pid) {
  std::istringstream stat(read_file("/proc/" + pid + "/stat"));
  std::string field;
  long ticks = 0;
  for (int i = 1; i <= 15 && stat >> field; ++i) {
    if (i >= 14) ticks += std::stol(field);
  }
  return ticks;
}

bool listens(int port) { return std::system(("nc -z -w 2 127.0.0.1 " + std::to_string(port)).c_str()) == 0; }

TEST(projsim_run, keys_change_the_screen_and_the_port_command_moves_the_listener) {
  if (std::system("command -v tmux >/dev/null && command -v nc >/dev/null") != 0) GTEST_SKIP() << "no tmux or nc";
  if (!confine_to_loopback()) GTEST_SKIP() << "no network namespace of our own can be made here";
  tmux_console sim;
  ASSERT_TRUE(sim.start(KTV_BIN_DIR "/projsim --bind 127.0.0.1"));
  ASSERT_TRUE(sim.shows("PJLink Device Emulator", "PJLink")) << sim.screen();
  ASSERT_TRUE(sim.shows("Power:", "Listening")) << sim.screen();
  EXPECT_TRUE(sim.shows("Input:", "Port: 4352")) << sim.screen();
  EXPECT_TRUE(sim.shows("Power:", " On ")) << sim.screen();
  EXPECT_TRUE(sim.shows("Quit |", "Quit")) << sim.screen();

  // 1 then the grave accent: power off. 2 3 4: Digital 4; 2 6 changes nothing. 3 1: A/V muted.
  sim.type("1");
  EXPECT_TRUE(sim.shows("Warming |", "0 Off")) << sim.screen();
  sim.type("`");
  EXPECT_TRUE(sim.shows("Power:", "Off")) << sim.screen();
  sim.type("234");
  EXPECT_TRUE(sim.shows("Input:", "Digital 4")) << sim.screen();
  sim.type("26");
  EXPECT_TRUE(sim.shows("Quit |", "Quit")) << sim.screen();
  EXPECT_TRUE(sim.shows("Input:", "34")) << sim.screen();
  sim.type("31");
  EXPECT_TRUE(sim.shows("Mute:", "A/V Muted")) << sim.screen();
  // 6: the lamp hours from the number at the start of the typed line.
  sim.type("6");
  EXPECT_TRUE(sim.shows("Lamp Hours:", "Lamp Hours:")) << sim.screen();
  sim.type("12x");
  sim.key("Enter");
  EXPECT_TRUE(sim.shows("Hours:", "12")) << sim.screen();

  // A port past 16 bits is refused; 5000 is shown at once and used from the next open.
  sim.type(":port 70000");
  sim.key("Enter");
  EXPECT_TRUE(sim.shows("out of range", "70000")) << sim.screen();
  EXPECT_TRUE(sim.shows("Input:", "Port: 4352")) << sim.screen();
  // Escape drops the typed line; backspace takes back the last character.
  sim.type(":port 6000");
  EXPECT_TRUE(sim.shows(":port", "6000")) << sim.screen();
  sim.key("Escape");
  EXPECT_TRUE(sim.shows("Quit |", "Quit")) << sim.screen();
  sim.type(":port 50009");
  sim.key("BSpace");
  sim.key("Enter");
  EXPECT_TRUE(sim.shows("Input:", "Port: 5000")) << sim.screen();
  EXPECT_TRUE(listens(4352));
  sim.type("o");
  EXPECT_TRUE(sim.shows("Power:", "Closed")) << sim.screen();
  sim.type("o");
  EXPECT_TRUE(sim.shows("Power:", "Listening")) << sim.screen();
  EXPECT_TRUE(listens(5000));
  EXPECT_FALSE(listens(4352));

  // A request from the network: its answer, and the screen shows the change and the log lines.
  EXPECT_EQ(command_output("printf '%%1POWR 1\\r' | nc -N -w 5 127.0.0.1 5000"), "PJLINK 0\r\n%1POWR=OK\r\n");
  EXPECT_TRUE(sim.shows("Power:", " On ")) << sim.screen();
  EXPECT_TRUE(sim.shows("< POWR 1", "POWR")) << sim.screen();
  EXPECT_TRUE(sim.shows("> %1POWR=OK", "OK")) << sim.screen();

  // More messages than the log's 12 rows: "g" shows the first, "G" follows the newest again.
  command_output("printf '%%1CLSS ?\\r%%1CLSS ?\\r%%1CLSS ?\\r%%1CLSS ?\\r%%1CLSS ?\\r' | nc -N -w 5 127.0.0.1 5000");
  EXPECT_TRUE(sim.shows("> %1CLSS=1", "CLSS")) << sim.screen();
  sim.type("g");
  EXPECT_TRUE(sim.shows("   1:  Port 70000", "out of range")) << sim.screen();
  sim.type("G");
  EXPECT_TRUE(wait_until([&] { return sim.line_with("   1:  ").empty(); }, 10s)) << sim.screen();

  sim.type("q");
  EXPECT_TRUE(wait_until([&] { return !sim.alive(); }, 10s)) << sim.screen();
}

TEST(projsim_run, with_its_input_at_an_end_it_stops_reading_keys_and_serves_on_without_using_the_cpu) {
  if (std::system("command -v tmux >/dev/null && command -v nc >/dev/null") != 0) GTEST_SKIP() << "no tmux or nc";
  if (!confine_to_loopback()) GTEST_SKIP() << "no network namespace of our own can be made here";
  tmux_console sim;
  ASSERT_TRUE(sim.start("exec " KTV_BIN_DIR "/projsim --bind 127.0.0.1 </dev/null"));
  ASSERT_TRUE(sim.shows("Power:", "Listening")) << sim.screen();
  ASSERT_TRUE(sim.shows("Standard input ended", "keys are no longer read")) << sim.screen();
  const std::string pid = sim.pane_pid();
  ASSERT_FALSE(pid.empty());
  // Idle with nothing to read, the console waits: over two seconds it uses (almost) no CPU time,
  // where a loop that kept reading the ended input would use a core's worth of it.
  const long before = cpu_ticks(pid);
  std::this_thread::sleep_for(2s);
  EXPECT_LE(cpu_ticks(pid) - before, 5) << "clock ticks of CPU time in two idle seconds";
  // The server goes on and the screen still follows it.
  EXPECT_EQ(command_output("printf '%%1POWR 0\\r' | nc -N -w 5 127.0.0.1 4352"), "PJLINK 0\r\n%1POWR=OK\r\n");
  EXPECT_TRUE(sim.shows("Power:", "Off")) << sim.screen();
}

}  // namespace
}  // namespace ktv::test
