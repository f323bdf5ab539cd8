#include "platform/termination_signals.h"

#include <csignal>
#include <initializer_list>

namespace ktv::platform {
namespace {
volatile std::sig_atomic_t g_requested = 0;
extern "C" void on_termination_signal(int) { g_requested = 1; }
}  // namespace

void install_termination_watch() {
  struct sigaction action {};
  action.sa_handler = on_termination_signal;
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &action, nullptr);
}

bool termination_requested() { return g_requested != 0; }

}  // namespace ktv::platform
