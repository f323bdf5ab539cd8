/*
 * Prepares the display and the network of an end-to-end run, and asks the running program for
 * values over OSC. Each ask sends a new id and looks in the oscdump text for that id, so a late
 * reply to an earlier ask is never taken for the current one. The methods with a time limit repeat
 * whole asks, since a message sent before the program listens is lost.
 */
#include "support/ktv_net_run.h"

#include "support/ktv_program_runner.h"
#include "support/ktv_test_env.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>

namespace ktv::test {

using namespace std::chrono_literals;

// Kept apart from open because the gtest macros that skip or fail return from the function without
// a value, which only a void function allows; open then reads the outcome from the test's state.
void net_run_display::try_open() {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  display_ = std::make_unique<private_x_display>();
  ASSERT_TRUE(display_->ok());
  if (!confine_to_loopback()) GTEST_SKIP() << "no network namespace of our own can be made here";
}

bool net_run_display::open() {
  try_open();
  return !::testing::Test::IsSkipped() && !::testing::Test::HasFatalFailure();
}

osc_info::osc_info(const program_runner& program, const oscdump& replies) : program_(&program), replies_(replies) {}

osc_info::osc_info(int port, const oscdump& replies) : port_(port), replies_(replies) {}

std::string osc_info::send(const std::string& address) {
  const std::string id = "MSGID" + std::to_string(++asked_);
  oscsend(program_ ? program_->osc_port("receiving") : port_, address + " ss " + id + " info");
  return id;
}

double osc_info::ask(const std::string& address) {
  const std::string id = send(address);
  double v = -1;
  // A value of zero or more ends the wait, as a negative one stands for no reply.
  wait_until([&] { return (v = replies_.replied_value(id)) >= 0; }, 1s);
  return v;
}

bool osc_info::reads(const std::string& address, double expected, std::chrono::milliseconds within, double tolerance,
                     const std::function<void()>& each) {
  return wait_until(
      [&] {
        if (each) each();
        const double v = ask(address);
        // Without a tolerance the match is exact. With 0.5 expected and a tolerance of 0.01, 0.495
        // passes and 0.52 does not.
        return tolerance > 0 ? std::fabs(v - expected) < tolerance : v == expected;
      },
      within);
}

double osc_info::value(const std::string& address, std::chrono::milliseconds within) {
  double v = -1;
  wait_until([&] { return (v = ask(address)) >= 0; }, within);
  return v;
}

bool osc_info::answers(const std::string& address, std::chrono::milliseconds within) {
  return wait_until(
      [&] {
        const std::string id = send(address);
        return wait_until([&] { return replies_.shows("\"" + id + "\""); }, 1s);
      },
      within);
}

bool osc_info::answers_with(const std::string& address, const std::string& text, std::chrono::milliseconds within) {
  return wait_until(
      [&] {
        const std::string id = send(address);
        // No reply within the second ends this ask only; the outer wait then sends another with a
        // new id.
        if (!wait_until([&] { return replies_.shows("\"" + id + "\""); }, 1s)) return false;
        std::istringstream lines(replies_.text());
        std::string found;
        for (std::string line; std::getline(lines, line);) {
          if (line.find("\"" + id + "\"") != std::string::npos) found = line;
        }
        return found.find(text) != std::string::npos;
      },
      within);
}

std::vector<std::pair<long long, long long>> live_signs(const std::string& dump) {
  std::vector<std::pair<long long, long long>> signs;
  std::istringstream lines(dump);
  for (std::string line; std::getline(lines, line);) {
    const size_t at = line.find("\"livesign\"");
    if (at == std::string::npos) continue;
    // Skips the 10 characters of "livesign" with its quotes: a line going on with 2000 120 gives
    // the pair (2000, 120). A line without two numbers is left out.
    std::istringstream numbers(line.substr(at + 10));
    long long ms = -1, frames = -1;
    if (numbers >> ms >> frames) signs.emplace_back(ms, frames);
  }
  return signs;
}

}  // namespace ktv::test
