#pragma once
// What the end-to-end tests that start the real program with a network feature share: the test's
// own X display, started before the test process enters a network namespace that holds only
// loopback, and "info" asked of the program over OSC with the reply read from oscdump.

#include "support/ktv_loopback.h"
#include "support/ktv_screen_grab.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ktv::test {

class program_runner;

// The display server starts before the network namespace is entered: a server started inside it
// would not see the other servers' sockets and could take a display number that is in use. The
// programs the test starts from then on run on this display and in that namespace.
class net_run_display {
 public:
  // Skips the test where there is no display or no namespace of our own can be made, fails it when
  // the server does not start; true when the run can go on (else the test returns).
  bool open();

 private:
  void try_open();
  std::unique_ptr<private_x_display> display_;
};

// "info" asked of the program over OSC, a fresh id string each time ("MSGID1", "MSGID2" ...), and
// the reply with that id read from oscdump on the program's reply port. The program may not listen
// yet, and an IO event reaches its widget in the frame after the message: the waits ask again (a
// second for each reply) until they hold or their time is up.
class osc_info {
 public:
  // The program's receiving port, read at each ask (it is the same after a restart).
  osc_info(const program_runner& program, const oscdump& replies);
  osc_info(int port, const oscdump& replies);

  // One ask: the value its reply carries, or a negative number when none came within a second.
  double ask(const std::string& address);
  // Asks until a reply carries the value (to the tolerance); false when the time ran out. each runs
  // before every ask.
  bool reads(const std::string& address, double expected, std::chrono::milliseconds within, double tolerance = 0,
             const std::function<void()>& each = {});
  // Asks until a reply carries a value: that value, or a negative number when none came in time.
  double value(const std::string& address, std::chrono::milliseconds within);
  // Asks until any reply with the id comes (a text answers as well as a number).
  bool answers(const std::string& address, std::chrono::milliseconds within);
  // Asks until the latest reply line with the id holds the text.
  bool answers_with(const std::string& address, const std::string& text, std::chrono::milliseconds within);

 private:
  std::string send(const std::string& address);
  const program_runner* program_ = nullptr;
  int port_ = 0;
  const oscdump& replies_;
  int asked_ = 0;
};

// The live signs in an oscdump's text ("livesign" on the reply port, one a second while switched on),
// oldest first: the frame clock in milliseconds and the frames drawn by then.
std::vector<std::pair<long long, long long>> live_signs(const std::string& dump);

}  // namespace ktv::test
