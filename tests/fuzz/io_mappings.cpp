// An IO mapping file (MIDI, DMX, keyboard mappings) as a device loads it, then the device's mapping
// table rebuilt from it (each line's stored script decoded), and one frame of events through it.

#include "io_world.h"

#include "io/ktv_iobase.h"

#include <memory>

namespace {
ktv::fuzz::io_world* g_world = nullptr;  // kept until the process ends
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ktv::fuzz::start();
  g_world = new ktv::fuzz::io_world;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = ktv::fuzz::write_input("fuzz.midimappings", data, size);
  for (ktv_iobase* device :
       {static_cast<ktv_iobase*>(&g_world->device), static_cast<ktv_iobase*>(g_world->keyboard.get())}) {
    if (!device->load_file(path)) continue;
    iobase_rebuild_mappings(device);
    device->post_event(1, 2, t_widget_io_value{1, 1, IO_VALUE_SET, device->type_id()});
  }
  g_world->frame();
  return 0;
}
