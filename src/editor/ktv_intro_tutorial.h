#pragma once
// The help addresses the intro tutorial's last step offers: "/windows/misc/preload"
// "intro_tutorial_help_addresses" (blank-separated, empty by default), or the README shipped with
// the program when none is set. Only http, https and file addresses are offered and opened, through
// xdg-open. GUI thread.

#include <string>
#include <vector>

bool intro_tutorial_address_allowed(const std::string& address);
std::vector<std::string> intro_tutorial_addresses();
// False when the address is refused or xdg-open did not start.
bool intro_tutorial_open_address(const std::string& address);
