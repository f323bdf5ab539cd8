// Event texts ("keyboard (f5) 1, midi 1/2 0.5 Increment"), as the command line, OSC and the
// IO panel give them: parsed, posted to their device and dispatched through the mapping lines.

#include "io_world.h"

#include "io/ktv_io_services.h"

#include <memory>

namespace {
ktv::fuzz::io_world* g_world = nullptr;  // kept until the process ends
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ktv::fuzz::start();
  g_world = new ktv::fuzz::io_world;
  // Lines that map a key of each device to a fader, so that posted events reach a widget.
  g_world->base.set_lines(g_world->device,
                          "<iomapline keyA=\"1\" keyB=\"2\" type=\"1\" receiver=\"/ktv/test/fader\"/>");
  g_world->base.set_lines(*g_world->keyboard,
                          "<iomapline keyA=\"0\" keyB=\"342\" type=\"2\" receiver=\"/ktv/test/button\"/>");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  iobase_simulate_event_list(std::string(ktv::fuzz::text_of(data, size)));
  g_world->frame();
  return 0;
}
