#pragma once
// What every fuzz target shares: a sandbox of folders per process (settings, cache and data go to a
// fresh temporary folder, as in the test programs), the toolkit's base without a display, a log that
// keeps the operator's messages out of the fuzzer's output, and the unit tests' fixtures set up once
// for the whole run. The targets keep their fixtures until the process ends and never tear them
// down: at exit the program's function-local statics they use are already gone.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ktv::fuzz {

// Once per process, from LLVMFuzzerInitialize: the sandbox, the toolkit's base and the quiet log.
void start();
// For targets whose loads make clips: the audio manager held for the whole run, as the program's
// canvas holds it (else every clip would make it, with its output thread, and end it again).
void hold_audio_manager();
// Hands the notices that other threads logged to the quiet log: they wait for the GUI thread,
// whose event loop flushes them in the program. A target whose code logs on threads calls it after
// each input.
void flush_log();
// The sandbox folder of this process.
const std::string& sandbox();
// Writes the input to the file (in the sandbox, parents made) and answers its path.
std::string write_input(const std::string& name, const uint8_t* data, size_t size);
inline std::string_view text_of(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// A unit test fixture outside of a test run: set up when made, torn down when it goes, its
// protected members reachable by the target.
template <class Fixture>
class fixture_instance : public Fixture {
 public:
  fixture_instance() { this->SetUp(); }
  ~fixture_instance() override { this->TearDown(); }
  void TestBody() override {}
  using Fixture::SetUp;
};

}  // namespace ktv::fuzz
