#pragma once
// Mapping elements for the tests: a widget registry per test, a square 100 x 100 output, and the
// element and pivot registries emptied afterwards as the surface empties them.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>

#include "core/ktv_configuration.h"
#include "core/ktv_folders.h"
#include "core/ktv_undoable.h"
#include "mapping/ktv_keystone2_dome.h"
#include "mapping/ktv_keystone2element.h"
#include "support/ktv_test_env.h"
#include "widgets/ktv_widget_input.h"
#include "widgets/ktv_widgetregistry.h"

namespace ktv::test {

// A plain element of n x n pivots over the rectangle, UVs over the unit square.
inline ktv_keystone2element* make_test_element(int32_t n, const t_bbox& area = t_bbox(-0.5f, -0.5f, 0.5f, 0.5f)) {
  return keystone2_make_element<ktv_keystone2element>(area, t_bbox(0, 0, 1, 1), n, 10, KEYSTONE2_ELEMENT);
}

// The merged dome maps go beside the program (the test's working folder): a test that writes them
// takes them away again, with the folder when nothing else is in it.
inline void remove_dome_maps() {
  const std::string folder = keystone2_domepro_folder();
  std::error_code ec;
  for (const char* name : {"warpmap.png", "blendmap.png", "blackadjustmap.png"})
    std::filesystem::remove(folder + "/" + name, ec);
  if (std::filesystem::is_empty(folder, ec)) std::filesystem::remove(folder, ec);
}

// The state every mapping test starts from and leaves behind.
struct mapping_state {
  ktv_singleton_ref<ktv_configuration> config;

  void begin() {
    g_widgetregistry = new ktv_widgetregistry;
    set_output_size(100, 100);
    config->set_int("/performance/", "undo_steps", 25);
    set_widget_control_source([] { return false; });
    reset_undo();
  }
  void end() {
    keystone2_clear_element_registry();
    keystone2_clear_pivot_registry();
    reset_undo();
    set_widget_control_source({});
    delete g_widgetregistry;
    g_widgetregistry = nullptr;
  }
  static void reset_undo() {
    { ktv_undo_group_scope commit(0); }
    undo_groups_clear();
  }
  void set_output_size(int w, int h) {
    config->set_int("/windows/out/", "sizeX", w);
    config->set_int("/windows/out/", "sizeY", h);
  }
};

class mapping_test : public ::testing::Test {
 protected:
  void SetUp() override { state_.begin(); }
  void TearDown() override { state_.end(); }
  void set_output_size(int w, int h) { state_.set_output_size(w, h); }

  static ktv_keystone2element* make_element(int32_t n, const t_bbox& area = t_bbox(-0.5f, -0.5f, 0.5f, 0.5f)) {
    return make_test_element(n, area);
  }
  static ktv_keystone2pivot& pivot(ktv_keystone2element& e, int32_t column, int32_t row) {
    return *e.pivots.at(static_cast<size_t>(row + column * e.inumpivots));
  }
  static std::pair<double, double> position(const ktv_keystone2pivot& p) { return {p.x, p.y}; }

  mapping_state state_;
};

}  // namespace ktv::test
