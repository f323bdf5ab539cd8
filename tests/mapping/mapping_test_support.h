#pragma once
// Mapping elements for the tests: a widget registry per test, a square 100 x 100 output, and the
// element and pivot registries emptied afterwards as the surface empties them.

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

#include "core/ktv_configuration.h"
#include "core/ktv_undoable.h"
#include "mapping/ktv_keystone2element.h"
#include "widgets/ktv_widget_input.h"
#include "widgets/ktv_widgetregistry.h"

namespace ktv::test {

class mapping_test : public ::testing::Test {
 protected:
  void SetUp() override {
    g_widgetregistry = new ktv_widgetregistry;
    set_output_size(100, 100);
    config_->set_int("/performance/", "undo_steps", 25);
    set_widget_control_source([] { return false; });
    reset_undo();
  }
  void TearDown() override {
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
    config_->set_int("/windows/out/", "sizeX", w);
    config_->set_int("/windows/out/", "sizeY", h);
  }
  // A plain element of n x n pivots over the rectangle, UVs over the unit square.
  static ktv_keystone2element* make_element(int32_t n, const t_bbox& area = t_bbox(-0.5f, -0.5f, 0.5f, 0.5f)) {
    return keystone2_make_element<ktv_keystone2element>(area, t_bbox(0, 0, 1, 1), n, 10, KEYSTONE2_ELEMENT);
  }
  static ktv_keystone2pivot& pivot(ktv_keystone2element& e, int32_t column, int32_t row) {
    return *e.pivots.at(static_cast<size_t>(row + column * e.inumpivots));
  }
  static std::pair<double, double> position(const ktv_keystone2pivot& p) { return {p.x, p.y}; }

  ktv_singleton_ref<ktv_configuration> config_;
};

}  // namespace ktv::test
