// The faces of the IO programming map under the pointer (the pointer handling reads the keyboard's
// modifier state from the GUI toolkit): lighting, hovering, pressing and leaving the device.
#include "io/io_test_support.h"
#include "preload/ktv_mapfacet.h"

#include <gtest/gtest.h>

namespace ktv::test {
namespace {

class mapfacet_pointer : public io_test {};

TEST_F(mapfacet_pointer, a_face_listens_lights_for_a_second_and_leaves_the_device_when_it_goes) {
  test_device device;
  auto face = std::make_unique<ktv_mapfacet>(&device, IOMAP_MIDI, FACE_BUTTON, 0, 7);
  EXPECT_EQ(face->activity(), 0);
  device.post_event(0, 7, value(0.5f));
  frame();
  EXPECT_FLOAT_EQ(face->last_value(), 0.5f);
  EXPECT_FLOAT_EQ(face->activity(), 1.0f);
  frame_clock_set(g_frame_clock.millis_exact + 500);
  EXPECT_NEAR(face->activity(), 0.5f, 1e-3);
  frame_clock_set(g_frame_clock.millis_exact + 500);
  EXPECT_EQ(face->activity(), 0);
  // Hovering keeps it lit.
  face->on_mouse({0, 0, POINTER_MOVE, -1});
  EXPECT_FLOAT_EQ(face->activity(), 1.0f);
  face.reset();
  EXPECT_TRUE(device.mapping_table().at(0).at(7).listeners.empty());
  device.post_event(0, 7, value(1));
  frame();  // no listener is called any more
}

TEST_F(mapfacet_pointer, pressing_a_face_posts_one_then_zero_as_the_maps_own_events) {
  test_device device;
  value_widget target("/ktv/test/target");
  set_lines(device, R"(<iomapline keyA="0" keyB="65" receiver="/ktv/test/target" type="1"/>)");
  struct source_tap : ktv_iokey_listener {
    void note_event(float v) override { values.push_back(v); }
    std::vector<float> values;
  } tap;
  device.add_listener(&tap, 0, 65);
  ktv_mapfacet key(&device, IOMAP_KEYBOARD, FACE_BUTTON, 0, 65);
  ktv_mapfacet fader(&device, IOMAP_DMX, FACE_FADER, 0, 65);
  key.on_mouse({0, 0, POINTER_PRESS, 0});
  fader.on_mouse({0, 0, POINTER_PRESS, 0});  // a fader posts only by dragging
  frame();
  key.on_mouse({0, 0, POINTER_RELEASE, 0});
  frame();
  EXPECT_EQ(target.from_io, (std::vector<float>{1, 0}));
  EXPECT_EQ(tap.values, (std::vector<float>{1, 0}));
  EXPECT_EQ(device.mapping_table().at(0).at(65).last_event.source, 1);
  device.remove_listener(&tap, 0, 65);
}

}  // namespace
}  // namespace ktv::test
