// A model file of the 3D mapping element as the model with its handle opens it: an OBJ mesh
// (per-shape arrays and the vertex numbering) or an SVG drawing (paths, flattening and
// triangulation), each bounded by its reader's limits.
//
// Input: one byte choosing the kind (even OBJ, odd SVG), then the file.

#include "fuzz_support.h"

#include "core/ktv_configuration.h"
#include "mapping/ktv_3D_models.h"

namespace {
ktv_singleton_ref<ktv_configuration>* g_config = nullptr;  // kept until the process ends
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ktv::fuzz::start();
  g_config = new ktv_singleton_ref<ktv_configuration>;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool svg = data[0] & 1;
  const std::string path = ktv::fuzz::write_input(svg ? "fuzz.svg" : "fuzz.obj", data + 1, size - 1);
  if (svg) {
    ktv_svg3D_object model;
    model.load_file(path);
  } else {
    ktv_obj_object model;
    model.load_file(path);
    model.build_unique_vertices();
  }
  return 0;
}
