// projsim: answers PJLink class 1 requests like one projector, so that projector control can be tried
// without one.
//
//   projsim [--hide] [--bind ADDRESS] [--host-effects]
//
// --hide         no screen: the log and the state's changes go to standard error
// --bind ADDRESS the IPv4 address the server listens on (default 0.0.0.0, every local address)
// --host-effects requests also switch this computer's displays off and on (xset) and mute its
//                sound output (pactl); off by default
// Other arguments are ignored.

#include "projsim_console.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  projsim::t_options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--hide") {
      options.hide = true;
    } else if (arg == "--host-effects") {
      options.host_effects = true;
    } else if (arg == "--bind" || arg.rfind("--bind=", 0) == 0) {
      std::string address;
      if (arg == "--bind") {
        if (i + 1 >= argc) {
          std::fprintf(stderr, "projsim: --bind needs an IPv4 address\n");
          return 2;
        }
        address = argv[++i];
      } else {
        address = arg.substr(7);
      }
      in_addr parsed{};
      if (inet_pton(AF_INET, address.c_str(), &parsed) != 1) {
        std::fprintf(stderr, "projsim: not an IPv4 address: %s\n", projsim::printable(address).c_str());
        return 2;
      }
      options.bind_address = address;
    }
  }
  projsim::emulator_app::instance().run(options);
}
