#pragma once
// Widgets for the widget framework's tests: a registry per test and a widget that counts what the
// registry and its children do to it.

#include "widgets/ktv_widget.h"
#include "widgets/ktv_widgetregistry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ktv::test {

// A fresh widget registry for every test; destroyed (with what it still holds) afterwards.
class widget_test : public ::testing::Test {
 protected:
  void SetUp() override { g_widgetregistry = new ktv_widgetregistry; }
  void TearDown() override {
    delete g_widgetregistry;
    g_widgetregistry = nullptr;
  }
};

struct counting_widget : ktv_widget {
  explicit counting_widget(t_widget_type kind = WIDGET_TYPE_PANEL) : kind(kind) {}
  ~counting_widget() override {
    if (destroyed) ++*destroyed;
  }
  t_widget_type get_type() const override { return kind; }
  void update() override {
    ++updates;
    if (on_update) on_update();
    ktv_widget::update();
  }
  void draw() override {
    ++draws;
    if (on_draw) on_draw();
  }
  void on_child_event(const t_widget_event& e) override { events.push_back(e); }
  void on_mouse(const t_pointer_event& e) override {
    codes.push_back(e.code);
    ktv_widget::on_mouse(e);
  }
  bool drop_widget(const ktv_wptr<ktv_widget>& onto, uint32_t index) override {
    drops.push_back({onto.raw(), index});
    return true;
  }
  void undo() override { ++undos; }
  void redo() override { ++redos; }

  t_widget_type kind;
  int updates = 0, draws = 0, undos = 0, redos = 0;
  int* destroyed = nullptr;
  std::function<void()> on_update, on_draw;
  std::vector<t_widget_event> events;
  std::vector<int32_t> codes;
  std::vector<std::pair<ktv_widget*, uint32_t>> drops;
};

}  // namespace ktv::test
