// A console's CITP byte stream as the media server receives it: cut into messages by the peer's
// framer (in pieces, as reads split them), each message checked and handed to the MSEX and PINF
// handlers of the media server, whose readers and replies run as for a connected console (the
// replies go nowhere: no console is connected). The library is one folder with two files.

#include "fuzz_support.h"
#include "protocols/ktv_citp_mediaserver.h"
#include "protocols/ktv_citp_peer.h"
#include "support/ktv_config_fixture.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

namespace {

struct world {
  world() {
    ktv::fuzz::start();
    config.emplace();
    const std::filesystem::path base = std::filesystem::path(ktv::fuzz::sandbox()) / "citp_library";
    std::filesystem::create_directories(base / "clips");
    std::ofstream(base / "clips" / "a.mp4") << "x";
    std::ofstream(base / "clips" / "b.png") << "x";
    (*config)->set_string("/windows/misc/preload", "media_base_lib_path", base.string());
    ktv_citp_peer peer("KTV", "Running");
    ktv_iodmx_citp_mediaserver(peer, {}, false).crawl();
  }
  std::optional<ktv_singleton_ref<ktv_configuration>> config;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static world* w = new world;
  (void)w;
  // One connection per input.
  ktv_citp_peer peer("KTV", "Running");
  ktv_iodmx_citp_mediaserver server(peer, {}, false);
  server.set_video_sources({{"Render", "/ktv/render", 320, 240, 0}, {"Track 1", "/ktv/track/1", 320, 240, 1}});
  // The first byte gives the size of the reads the stream arrives in.
  const size_t piece = size ? 1 + data[0] * 8u : 1;
  for (size_t at = size ? 1 : 0; at < size; at += piece) {
    if (!peer.receive(data + at, std::min(piece, size - at))) break;
  }
  // The frame's work answers what was asked (thumbnails are made a few a frame).
  for (int frame = 1; frame <= 4; ++frame) server.process(frame, 30);
  server.send_stream_frame(0, data, size, 16, 16);
  ktv::fuzz::flush_log();
  return 0;
}
