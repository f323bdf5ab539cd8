#pragma once
// For end-to-end tests that talk to the program over the network: the test process in a network
// namespace of its own that holds only the loopback interface, and OSC messages sent with
// liblo's oscsend to 127.0.0.1 and read with its oscdump.

#include <sys/types.h>

#include <string>

namespace ktv::test {

// Enters a fresh network namespace with loopback up (unless already in one that has nothing else);
// false when none can be made here.
bool confine_to_loopback();

// oscsend 127.0.0.1 <port> <arguments> (fixed texts of the tests); a failed send fails the test.
void oscsend(int port, const std::string& arguments);

// oscdump listening on a loopback port while the object lives, its lines going to a file.
struct oscdump {
  oscdump(int port, const std::string& file);
  ~oscdump();
  oscdump(const oscdump&) = delete;
  oscdump& operator=(const oscdump&) = delete;
  std::string text() const;
  bool shows(const std::string& part) const { return text().find(part) != std::string::npos; }
  std::string file;
  pid_t pid = -1;
};

}  // namespace ktv::test
