// DMX input as it arrives from outside: the first byte picks the reader (Art-Net packets, sACN
// packets with the merge they feed, or the ENTTEC Pro's byte stream in two reads), the rest is the
// datagram or the bytes.

#include "protocols/ktv_artnet.h"
#include "protocols/ktv_enttec.h"
#include "protocols/ktv_sacn.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t* body = data + 1;
  const size_t n = size - 1;
  std::string reason;
  switch (data[0] % 3) {
    case 0: {
      t_artnet_dmx dmx;
      if (artnet_parse(body, n, dmx, reason) == t_artnet_packet_kind::dmx) {
        volatile uint8_t sum = 0;
        for (size_t i = 0; i < dmx.count; ++i) sum = static_cast<uint8_t>(sum + dmx.levels[i]);
      }
      break;
    }
    case 1: {
      static ktv_sacn_merge merge;
      t_sacn_packet packet;
      if (sacn_parse(body, n, packet, reason) == t_sacn_parse::ok && !packet.discovery) {
        merge.take(packet, ktv_sacn_merge::clock::now());
        (void)merge.merged();
      }
      break;
    }
    default: {
      ktv_enttec_parser parser;
      const size_t half = n / 2;
      size_t total = 0;
      const auto message = [&](uint8_t, const uint8_t* d, size_t length) {
        for (size_t i = 0; i < length; ++i) total += d[i];
      };
      const auto problem = [](const std::string&) {};
      parser.feed(body, half, message, problem);
      parser.feed(body + half, n - half, message, problem);
      break;
    }
  }
  return 0;
}
