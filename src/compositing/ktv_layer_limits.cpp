/*
 * Fixes the layer count at the first call, with the lower bound of 1 applied last.
 */
#include "compositing/ktv_layer_limits.h"

#include "core/ktv_configuration.h"

#include <GL/glew.h>

#include <algorithm>

int ktv_layer_count_per_track() {
  static const int count = [] {
    int layers;
    {
      ktv_singleton_ref<ktv_configuration> config;
      layers = config->get_int("/windows/misc/", "layer_count", 8);
    }
    GLint varyings = 0;
    glGetIntegerv(GL_MAX_VARYING_FLOATS, &varyings);
    // A failed query leaves varyings at 0, so no cap applies.
    if (varyings > 0) layers = std::min(layers, varyings / 4);
    return std::max(layers, 1);
  }();
  return count;
}
