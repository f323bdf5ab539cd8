// One OSC datagram as the receive thread hands it on: queued, then validated, parsed and
// dispatched by the frame's OSC phase to the special addresses and the widgets its address names
// (the IO tests' faders), with replies and state updates sent to loopback.

#include "io_world.h"

#include "io/ktv_osc.h"

#include <memory>

namespace {
ktv::fuzz::io_world* g_world = nullptr;           // kept until the process ends
ktv::test::loopback_socket* g_replies = nullptr;  // kept until the process ends
ktv_osc* g_device = nullptr;                      // kept until the process ends
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // No socket of its own: packets come from the target. Every reply and update goes to loopback.
  g_device = ktv::fuzz::start_osc_target(g_world, [](ktv_configuration* config) {
    g_replies = new ktv::test::loopback_socket;
    config->set_bool("/osc/", "sendingreply", true);
    config->set_bool("/osc/sendingreply/", "sendlivesign", false);
    for (const char* section : {"/osc/sendingreply/", "/osc/sending/"}) {
      config->set_string(section, "address", "127.0.0.1");
      config->set_int(section, "port", g_replies->port);
    }
    config->set_string("/osc/broadcast/", "address", "127.0.0.1");
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  g_device->queue_received_packet(reinterpret_cast<const char*>(data), size, {0x7F000001u, 9000});
  g_device->update();
  g_world->frame();
  return 0;
}
