// The serial line's byte stream, as a show controller sends it: cut into lines (in pieces, as the
// reads of the line split them), each line made into a message by the OSC device's text form and
// dispatched to the addresses it names.

#include "io_world.h"

#include "io/ktv_osc.h"
#include "io/ktv_tcpgeneric.h"

#include <algorithm>

namespace {
ktv::fuzz::io_world* g_world = nullptr;  // kept until the process ends
ktv_osc* g_device = nullptr;             // kept until the process ends
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_device = ktv::fuzz::start_osc_target(g_world);
  // The serial line counts as open for the dispatch; the target feeds its bytes itself.
  g_world->base.config()->set_bool("/osc/rs232/", "receive_osc_rs232", true);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ktv_line_framer framer(ktv_osc::kMaxSerialLineBytes);
  const auto line = [](const std::string& text) { g_device->parse_text_command(text); };
  // The first byte gives the size of the reads the stream arrives in.
  const size_t piece = size ? 1 + data[0] % 64 : 1;
  for (size_t at = size ? 1 : 0; at < size; at += piece) {
    osc_serial_lines(framer, ktv::fuzz::text_of(data + at, std::min(piece, size - at)), line, [] {});
  }
  g_device->update();
  g_world->frame();
  return 0;
}
