// projsim's PJLink requests, as a client's byte stream brings them: cut into requests by the framer
// (in pieces, as reads split them) and each answered by the projector, which changes its state.

#include "fuzz_support.h"
#include "projsim_projector.h"

#include <memory>
#include <vector>

namespace {

using namespace projsim;

struct t_quiet_sink : t_status_sink {
  void log(const std::string&) override {}
  void draw_status() override {}
};

t_quiet_sink g_sink;
Projector* g_projector = nullptr;  // kept until the process ends; its server never starts

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ktv::fuzz::start();
  // The host effects of the base class do nothing: no display or sound is touched.
  g_projector = new Projector(g_sink, std::make_unique<t_host_effects>(), "127.0.0.1");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  t_request_framer framer;
  std::vector<std::string> requests;
  // The first byte gives the size of the reads the stream arrives in.
  const size_t piece = size ? 1 + data[0] % 64 : 1;
  for (size_t at = size ? 1 : 0; at < size; at += piece)
    framer.feed(reinterpret_cast<const char*>(data) + at, std::min(piece, size - at), requests);
  for (const std::string& request : requests) g_projector->answer(request);
  return 0;
}
