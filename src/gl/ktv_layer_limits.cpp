/*
 * Caps the configured layer count by the driver's varying floats and keeps the answer in a
 * function-local static.
 */
#include "gl/ktv_layer_limits.h"

#include <GL/glew.h>

#include <algorithm>

#include "core/ktv_configuration.h"
#include "core/ktv_log.h"

int ktv_limit_layer_count(int configured, int varying_floats) {
  int layers = std::max(configured, 1);
  // At four floats per layer, 24 varyings turn a configured 8 into 6, while 3 give 0, raised to 1.
  const int carried = std::max(varying_floats / 4, 1);
  if (varying_floats > 0 && carried < layers) {
    layers = carried;
    KTV_INFO("P002: Hardware limits the configured amount of layers, reduced number of layers to " +
             std::to_string(layers));
  }
  return layers;
}

int ktv_layer_count_per_track() {
  static const int count = [] {
    int layers;
    {
      ktv_singleton_ref<ktv_configuration> config;
      layers = config->get_int("/windows/misc/", "layer_count", kDefaultLayerCount);
    }
    // Stays 0 if the query fails, so the configured count stands.
    GLint varyings = 0;
    glGetIntegerv(GL_MAX_VARYING_FLOATS, &varyings);
    return ktv_limit_layer_count(layers, varyings);
  }();
  return count;
}
