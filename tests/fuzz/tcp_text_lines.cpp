// The TCP text port's byte stream, as a peer sends it: cut into lines by the framer (in pieces, as
// reads split them), each line made into an OSC packet that is then read back as the OSC device
// would.

#include "fuzz_support.h"
#include "io/ktv_tcpgeneric.h"

#include <oscpack/osc/OscReceivedElements.h>

#include <algorithm>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ktv_line_framer framer(ktv_tcpgeneric::kMaxLineBytes);
  std::vector<char> packet;
  const auto line = [&](std::string_view text) {
    bool ignored = false;
    if (!tcpgeneric_build_packet(text, 1, 8192, packet, ignored) || ignored) return;
    osc::ReceivedPacket p(packet.data(), static_cast<osc::osc_bundle_element_size_t>(packet.size()));
    osc::ReceivedBundle bundle(p);
    osc::ReceivedMessage message(*bundle.ElementsBegin());
    for (auto it = message.ArgumentsBegin(); it != message.ArgumentsEnd(); ++it) (void)it->TypeTag();
  };
  const auto too_long = [] {};
  // The first byte gives the size of the reads the stream arrives in.
  const size_t piece = size ? 1 + data[0] % 64 : 1;
  for (size_t at = size ? 1 : 0; at < size; at += piece) {
    framer.feed(ktv::fuzz::text_of(data + at, std::min(piece, size - at)), line, too_long);
  }
  framer.finish(line, too_long);
  return 0;
}
