// The layer manager outside GL: selecting layers by value and by command (never past the last
// slot), the reply and moving rows of the layer list.

#include "compositing/ktv_layermanager_impl.h"

#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>

#include <gtest/gtest.h>

#include "compositing/ktv_layer.h"
#include "compositing/ktv_track.h"
#include "compositing/trackmanager_test_support.h"
#include "output/ktv_patch.h"
#include "output/ktv_set.h"

namespace {

// Track 0 starts with a layer on each of its eight slots, all sharing one clip, so a test can
// select or move any slot without creating layers first.
class layermanager_test : public ktv::test::trackmanager_test {
 protected:
  void SetUp() override {
    trackmanager_test::SetUp();
    layers_.count = 8;
    make(2);
    clip_ = std::make_unique<ktv::test::texture_clip>();
    for (int i = 0; i < 8; ++i) track(0).create_layer(clip(), i);
    manage(8);
  }
  // A layer manager over the tracks; the tracks keep the test's layer count.
  void manage(int count) {
    lm_ = std::make_unique<ktv_layermanager_impl>(count);
    // Set after the construction, so that the global refers to layers_ whatever the constructor
    // does with it.
    g_layermanager = &layers_;
  }
  ktv_wptr<ktv_clip> clip() { return ktv_wptr<ktv_clip>(clip_.get()); }
  void TearDown() override {
    // The layer manager goes before the tracks it works on, and the clip after the layers that
    // refer to it.
    lm_.reset();
    manager_.reset();
    clip_.reset();
    trackmanager_test::TearDown();
  }
  template <typename... A>
  bool command(A... args) {
    // The arguments are packed into an OSC message and parsed back, so each reaches handle_command
    // with the type tag of its C++ type. The parsed message reads from this buffer, which must
    // outlive the call.
    char buffer[512];
    osc::OutboundPacketStream stream(buffer, sizeof buffer);
    stream << osc::BeginMessage("/ktv/layermanager");
    (stream << ... << args);
    stream << osc::EndMessage;
    osc::ReceivedMessage m(
        osc::ReceivedPacket(stream.Data(), static_cast<osc::osc_bundle_element_size_t>(stream.Size())));
    return lm_->handle_command(m, "");
  }
  int selected() { return track(0).get_active_layer_index(); }

  std::unique_ptr<ktv::test::texture_clip> clip_;
  std::unique_ptr<ktv_layermanager_impl> lm_;
};

TEST_F(layermanager_test, a_value_or_command_selects_the_same_layer_both_ways_and_never_past_the_last) {
  struct row {
    double x;
    int index;
  };
  // Below 1 a value is a fraction of the eight slots, rounded down: 0.124 x 8 = 0.992 gives slot
  // 0, 0.126 x 8 = 1.008 gives slot 1. From 1 on it is a slot number counted from one: 3 gives
  // index 2, and 12 is held at index 7.
  for (const row r :
       {row{0.5, 4}, row{3, 2}, row{0.95, 7}, row{0.99, 7}, row{0.124, 0}, row{0.126, 1}, row{1, 0}, row{12, 7}}) {
    // No row expects slot 3, so a value that was ignored would fail its row.
    track(0).select_layer(3);
    lm_->setValue(static_cast<float>(r.x));
    EXPECT_EQ(selected(), r.index) << "value " << r.x;
    track(0).select_layer(3);
    EXPECT_TRUE(command(static_cast<float>(r.x)));
    EXPECT_EQ(selected(), r.index) << "command " << r.x;
  }
  track(0).select_layer(3);
  EXPECT_TRUE(command(0.0f));
  EXPECT_EQ(selected(), 3) << "0 selects nothing";
  for (int i = 0; i < 8; ++i) {
    track(0).select_layer(i);
    const float v = lm_->getValue();
    // With slot 0 selected in between, slots 1 to 7 can only come back through setValue(v).
    track(0).select_layer(0);
    lm_->setValue(v);
    EXPECT_EQ(selected(), i);
  }
}

TEST_F(layermanager_test, select_texts) {
  struct row {
    const char* name;
    int index;
  };
  // The number in the name counts from one. A name without a number, or with a capital L, keeps
  // slot 5, yet the command still returns true.
  for (const row r : {row{"layer3", 2}, row{"layerx", 5}, row{"layer", 5}, row{"Layer3", 5}}) {
    track(0).select_layer(5);
    EXPECT_TRUE(command("select", r.name)) << r.name;
    EXPECT_EQ(selected(), r.index) << r.name;
  }
  EXPECT_TRUE(command("clear"));
  // The selection is on slot 5 here, so an empty slot 0 shows that the command reaches past the
  // selected layer.
  EXPECT_FALSE(track(0).get_layer(0));
}

TEST_F(layermanager_test, the_reply_names_the_selection_every_slot_and_the_chained_layers) {
  layers_.count = 4;
  make(1);
  manage(4);
  for (int i : {0, 2, 3}) track(0).create_layer(clip(), i);
  track(0).get_layer(2)->set_transform_set_member(true);
  track(0).create_layer(clip(), 1);  // selects 1
  char buffer[512];
  osc::OutboundPacketStream stream(buffer, sizeof buffer);
  stream << osc::BeginMessage("/reply");
  lm_->write_reply(stream);
  stream << osc::EndMessage;
  osc::ReceivedMessage reply(
      osc::ReceivedPacket(stream.Data(), static_cast<osc::osc_bundle_element_size_t>(stream.Size())));
  auto it = reply.ArgumentsBegin();
  EXPECT_EQ((it++)->AsInt32(), 1);
  EXPECT_STREQ((it++)->AsString(), "layer1");
  EXPECT_EQ((it++)->AsInt32(), 4);
  EXPECT_STREQ((it++)->AsString(), "layer1,layer2,layer3,layer4,");
  // Steps over the opening bracket, so the loop below starts at the first bool and stops at the
  // closing bracket.
  ASSERT_TRUE((it++)->IsArrayBegin());
  std::vector<bool> chained;
  for (; it != reply.ArgumentsEnd() && !it->IsArrayEnd(); ++it) chained.push_back(it->AsBool());
  EXPECT_EQ(chained, (std::vector<bool>{false, false, true, false}));
}

TEST_F(layermanager_test, dragging_a_row_moves_its_layer_and_selects_it) {
  ktv_layer* top = track(0).get_layer(7).raw();
  // With eight slots, row 0 is slot 7 and row 2 is slot 7 - 2 = 5.
  lm_->move_row(0, 2);  // rows count from the top of the stack
  EXPECT_EQ(track(0).get_layer(5).raw(), top);
  EXPECT_EQ(top->position_in_stack, 5);
  EXPECT_EQ(selected(), 5);
}

TEST_F(layermanager_test, a_released_slot_button_selects_moves_or_removes_its_layer) {
  struct status_area : ktv_widget {
    t_widget_type get_type() const override { return WIDGET_TYPE_LINKSUNTEN; }
  };
  status_area deletion_area;
  // The event carries only the slot the drag began on; the target is whatever hover_widget names
  // at the release. It is emptied afterwards so that no later step sees it.
  const auto release = [&](int i, ktv_widget* over) {
    g_widgetregistry->hover_widget = over ? ktv_wptr<ktv_widget>(over) : ktv_wptr<ktv_widget>();
    t_widget_event e;
    e.index = static_cast<float>(i);
    e.kind = t_widget_event_kind::POINTER_RELEASE;
    lm_->on_child_event(e);
    g_widgetregistry->hover_widget = {};
  };
  ASSERT_EQ(lm_->preview_buttons().size(), 8u);
  release(2, nullptr);
  EXPECT_EQ(selected(), 2);
  ktv_layer* moved = track(0).get_layer(2).raw();
  release(2, lm_->preview_buttons()[5].raw());
  EXPECT_EQ(track(0).get_layer(5).raw(), moved);
  EXPECT_EQ(selected(), 5);
  release(5, &deletion_area);
  EXPECT_FALSE(track(0).get_layer(5));
  release(5, nullptr);
  EXPECT_FALSE(track(0).get_layer(5)) << "an empty slot's release changes nothing";
  g_widgetregistry->delete_pending();
}

TEST_F(layermanager_test, dropped_on_a_patch_or_the_set_it_asks_for_a_snapshot) {
  struct counting_set : ktv_set {
    ktv_wptr<ktv_patch> get_patch(int) override { return {}; }
    void request_snapshot() override { ++snapshots; }
    int snapshots = 0;
  };
  counting_set set;
  ktv_patch patch;
  g_set = &set;
  EXPECT_FALSE(lm_->drop_widget(ktv_wptr<ktv_widget>(lm_.get()), 0)) << "not onto itself";
  EXPECT_TRUE(lm_->drop_widget(ktv_wptr<ktv_widget>(&track(0)), 0));
  EXPECT_EQ(set.snapshots, 0);
  EXPECT_TRUE(lm_->drop_widget(ktv_wptr<ktv_widget>(&patch), 0));
  EXPECT_TRUE(lm_->drop_widget(ktv_wptr<ktv_widget>(&set), 0));
  EXPECT_EQ(set.snapshots, 2);
  // The set is a local object, so the global must not keep pointing at it after the test.
  g_set = nullptr;
}

}  // namespace
