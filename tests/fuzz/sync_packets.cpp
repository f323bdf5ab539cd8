// What other instances of a synchronised group and touch trackers send: one datagram, from a lower
// address (the master, whose time signals are read into the clip table) or a higher one (a slave),
// handed to the flip-signal reader of the receive thread and then queued and dispatched as the OSC
// device does, with the TUIO device taking "/tuio" messages.

#include "io_world.h"

#include "io/ktv_iotuio.h"
#include "io/ktv_osc.h"

namespace {
ktv::fuzz::io_world* g_world = nullptr;        // kept until the process ends
ktv::test::loopback_socket* g_sync = nullptr;  // kept until the process ends
ktv_iotuio* g_touch = nullptr;                 // kept until the process ends
ktv_osc* g_device = nullptr;                   // kept until the process ends
constexpr uint32_t kOwn = 0x7F00000Au;         // 127.0.0.10
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_device = ktv::fuzz::start_osc_target(g_world, [](ktv_configuration* config) {
    g_sync = new ktv::test::loopback_socket;
    config->set_bool("/osc/", "receive", true);
    config->set_int("/osc/receiving/", "port", 0);
    config->set_string("/osc/broadcast/", "address", "127.0.0.1");
    for (const char* key : {"timesync", "synchronize_clips", "distribute_io_events"}) {
      config->set_bool("/osc/broadcast/", key, true);
    }
    g_iotuio = g_touch = new ktv_iotuio;
    g_world->base.set_lines(*g_touch, "<iomapline keyA=\"1\" keyB=\"0\" type=\"1\" receiver=\"/ktv/test/fader\"/>");
  });
  ktv_configuration* config = g_world->base.config();
  // Sync traffic (a time signal while leading, distributed events) goes to the test's socket.
  config->set_int("/osc/receiving/", "port", g_sync->port);
  config->set_int("/osc/receiving/", "address", static_cast<int32_t>(kOwn));
  osc_sync_links().clips = [](std::vector<t_osc_clip_sample>& clips) {
    clips.push_back({"/ktv/track/1/layer/1/clip/position", 0.5, 1, 0.01});
  };
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint32_t sender = (data[0] & 1) ? kOwn + 1 : kOwn - 1;
  const char* packet = reinterpret_cast<const char*>(data + 1);
  g_device->handle_flip_signal(packet, size - 1);
  g_device->queue_received_packet(packet, size - 1, {sender, 7000});
  g_device->update();
  g_device->advance_clip_sync("/ktv/track/1/layer/1/clip/position");
  (void)g_device->get_clip_sync_time("/ktv/track/1/layer/1/clip/position");
  g_world->frame();
  while (!g_sync->receive(0).empty()) {
  }
  return 0;
}
