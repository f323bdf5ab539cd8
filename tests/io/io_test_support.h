#pragma once
// IO device tests: fresh settings and a widget registry per test, a device with "a/b" key texts that
// records what it sends, and a widget that records the values it takes.
#include "core/ktv_frame_clock.h"
#include "io/ktv_iobase.h"
#include "media/ktv_unattended_load.h"
#include "support/ktv_config_fixture.h"
#include "widgets/ktv_widgetregistry.h"
#include "widgets/ktv_widgetresolver.h"

#include <tinyxml.h>

#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

namespace ktv::test {

struct test_device : ktv_iobase {
  test_device() : ktv_iobase("midi", 3) {}
  std::string get_display_name() override { return "Midi"; }
  std::string key_to_text(int32_t a, int32_t b) override { return std::to_string(a) + "/" + std::to_string(b); }
  void text_to_key(const std::string& text, int32_t& a, int32_t& b) override {
    int x = 0, y = 0;
    if (std::sscanf(text.c_str(), "%d/%d", &x, &y) == 2) a = x, b = y;
  }
  bool send(int32_t a, int32_t b, float v) override {
    sent.emplace_back(a, b, v);
    return true;
  }
  std::vector<std::tuple<int32_t, int32_t, float>> sent;
};

struct value_widget : ktv_widget {
  explicit value_widget(const std::string& name) { set_registry_name(name); }
  t_widget_type get_type() const override { return WIDGET_TYPE_SLIDER; }
  void set_value_from_io(const t_widget_io_value& v) override {
    from_io.push_back(v.value);
    unattended.push_back(ktv_unattended_load_scope::active());
    ktv_widget::set_value_from_io(v);
  }
  void setValue(float v) override {
    set_values.push_back(v);
    unattended.push_back(ktv_unattended_load_scope::active());
    ktv_widget::setValue(v);
  }
  std::vector<float> from_io;
  std::vector<float> set_values;
  std::vector<bool> unattended;  // per value taken: whether a load then would ask nobody
};

class io_test : public config_test {
 protected:
  void SetUp() override {
    config_test::SetUp();
    frame_clock_set(0);
    g_widgetregistry = new ktv_widgetregistry;
    resolver_ = widget_resolver_acquire();
    g_io_held_widgets.clear();
  }
  void TearDown() override {
    widget_resolver_release();
    delete g_widgetregistry;
    g_widgetregistry = nullptr;
    config_test::TearDown();
  }
  // Makes the text (iomapline elements) the device's lines and rebuilds its table.
  static void set_lines(ktv_iobase& device, const std::string& lines) {
    TiXmlElement element("copycontainer");
    TiXmlDocument doc;
    doc.Parse(("<x>" + lines + "</x>").c_str());
    for (const TiXmlElement* c = doc.RootElement()->FirstChildElement(); c; c = c->NextSiblingElement()) {
      element.InsertEndChild(*c);
    }
    iobase_set_mappings_xml(&device, element);
    iobase_rebuild_mappings(&device);
  }
  // One frame: the clock moves on 20 ms and every device drains.
  static void frame() {
    frame_clock_set(g_frame_clock.millis_exact + 20);
    iobase_process_all();
  }
  static t_widget_io_value value(float v, int32_t kind = IO_VALUE_SET) { return {v, v, kind, 3}; }
  ktv_widgetresolver* resolver_ = nullptr;
};

}  // namespace ktv::test
