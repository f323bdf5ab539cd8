// The widget base: the value protocol, names and children, clipboard, layout limits, pointer
// gestures, picking, OSC commands, the saved element and the pending drop.

#include "widgets/ktv_eventlistener.h"
#include "widgets/ktv_widget.h"
#include "widgets/ktv_widget_input.h"

#include "core/ktv_globals.h"
#include "core/ktv_frame_clock.h"
#include "core/ktv_osc_reply.h"
#include "support/ktv_expect_box.h"
#include "support/ktv_log_capture.h"
#include "widget_test_support.h"

#include <tinyxml.h>
#include <wx/cursor.h>
#include <wx/translation.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>

namespace {

using ktv::test::counting_widget;
using widget = ktv::test::widget_test;

using ktv::test::expect_box;

// Other tests build on these defaults: saving leaves out box values equal to the unit square, and
// in the range 0 to 1 a scaled value equals the plain one.
TEST_F(widget, starts_with_the_documented_state) {
  counting_widget w;
  expect_box(w.bbox, 0, 0, 1, 1);
  EXPECT_EQ(w.parent_index, KTV_MARKER_ACTIVE);
  EXPECT_TRUE(w.enabled);
  EXPECT_TRUE(w.draggable);
  EXPECT_EQ(w.get_value_range(), std::make_pair(0.0, 1.0));
  EXPECT_FALSE(w.animation || w.conditions || w.parser || w.children || w.outgoing_routes || w.incoming_routes)
      << "capabilities are created on first use";
}

// Counts every notification and passes it on to the base, which gathers the senders in collected.
// Five calls from one widget leave a single entry there, so the two numbers tell notifications and
// distinct senders apart.
struct value_listener : ktv_eventlistener_t<ktv_wptr<ktv_widget>> {
  value_listener() : ktv_eventlistener_t(WIDGET_EVENT_VALUE_SET) {}
  void on_condition(const std::string& event, const ktv_wptr<ktv_widget>& sender) override {
    ++calls;
    ktv_eventlistener_t::on_condition(event, sender);
  }
  int calls = 0;
};

TEST_F(widget, set_value_clamps_stores_nan_as_zero_and_tells_the_listeners_every_time) {
  counting_widget w;
  value_listener listener;
  ktv::test::log_capture log;
  const struct {
    float in, stored;
  } cases[] = {{-0.5f, 0}, {1.7f, 1}, {0.25f, 0.25f}, {0.25f, 0.25f}, {std::numeric_limits<float>::quiet_NaN(), 0}};
  // 0.25 appears twice in a row, so the second pass changes nothing and must still reach the
  // listener.
  for (const auto& c : cases) {
    w.setValue(c.in);
    EXPECT_EQ(w.value, c.stored) << c.in;
  }
  EXPECT_EQ(listener.calls, 5) << "also when the value stays the same";
  EXPECT_EQ(listener.collected.size(), 1u);
  EXPECT_TRUE(log.contains("NaN in ktv_widget::setValue"));
}

TEST_F(widget, scaled_values_follow_the_value_range) {
  counting_widget w;
  w.set_value_range(1, 0);
  EXPECT_EQ(w.get_value_range(), std::make_pair(0.0, 1.0)) << "swapped";
  w.set_value_range(10, 20);
  // In the range 10 to 20, 15 maps to (15 - 10) / 10 = 0.5 and 12.5 to 0.25, while 25 and 5 give
  // 1.5 and -0.5 and are clamped to 1 and 0.
  const struct {
    double in;
    float value;
  } cases[] = {{15, 0.5f}, {25, 1}, {5, 0}, {12.5, 0.25f}};
  for (const auto& c : cases) {
    w.set_scaled_value(c.in, false);
    EXPECT_FLOAT_EQ(w.getValue(), c.value) << c.in;
  }
  w.set_value_range(-1, 1);
  w.setValue(0.25f);
  // The way back is low + value * width: -1 + 0.25 * 2 = -0.5.
  EXPECT_FLOAT_EQ(w.get_scaled_value(), -0.5f);
  w.set_value_range(5, 5);
  // Starting from a value other than 0 shows that the 0 below comes from the call: (5 - 5) / (5 -
  // 5) is NaN, which setValue stores as 0.
  w.setValue(0.5f);
  w.set_scaled_value(5, false);
  EXPECT_EQ(w.getValue(), 0) << "a range of zero width gives NaN, stored as 0";
}

TEST_F(widget, set_scaled_value_calls_the_override_only_when_asked) {
  // The override counts and forwards, so a call that skips it, as with false, leaves the counter
  // alone.
  struct override_counter : counting_widget {
    void setValue(float v) override {
      ++overridden;
      counting_widget::setValue(v);
    }
    int overridden = 0;
  } w;
  w.set_scaled_value(0.5, false);
  EXPECT_EQ(w.overridden, 0);
  w.set_scaled_value(0.5, true);
  EXPECT_EQ(w.overridden, 1);
}

TEST(widget_index_value, turns_values_into_entry_indices) {
  const struct {
    double x;
    float index;
  } cases[] = {{-0.1, 0}, {0.3, 1}, {0.99, 4}, {3, 2}, {7, 3}, {0.125, 1}};
  // With four entries a fraction is scaled and rounded: 0.3 * 4 = 1.2 gives 1, and 0.125 * 4 = 0.5
  // goes up to 1. A negative input gives 0, and 7 ends at the last index, 3.
  for (const auto& c : cases) {
    const t_widget_io_value v = widget_index_value_from_float(4, c.x);
    EXPECT_EQ(v.value, c.index) << c.x;
    EXPECT_EQ(v.raw_value, c.index);
    EXPECT_EQ(v.kind, 0);
    EXPECT_EQ(v.source, 0);
  }
}

TEST_F(widget, children_are_found_by_the_name_before_the_colon) {
  counting_widget owner, speed(WIDGET_TYPE_SLIDER), lower(WIDGET_TYPE_SLIDER);
  // What follows the colon is display text and no part of the lookup name. Names are
  // case-sensitive, so "Speed" and "speed" are two children.
  owner.add_child("Speed:1.00x", &speed);
  owner.add_child("speed", &lower);
  EXPECT_EQ(owner.find_child("Speed").raw(), &speed);
  EXPECT_EQ(owner.find_child("speed").raw(), &lower);
  EXPECT_TRUE(owner.find_child("SPEED").empty());
  EXPECT_EQ(owner.get_child_names(), std::vector<std::string>({"Speed", "speed"}));
  EXPECT_EQ(speed.get_owner().raw(), &owner);
  EXPECT_EQ(owner.get_child(1).raw(), &lower);
  EXPECT_TRUE(owner.get_child(2).empty());
  {
    // The child dies at the end of this block while its entry stays with the owner, so the lookup
    // has to cope with a pointer that has become empty.
    counting_widget gone;
    owner.add_child("gone", &gone);
  }
  EXPECT_TRUE(owner.find_child("gone").empty()) << "a destroyed child is skipped";
}

// A plain TEST, without the fixture that provides a registry. Making a weak pointer to a widget
// needs the registry and throws without one, so code that hands out such pointers can run only
// while it exists.
TEST(widget_without_registry, cannot_be_pointed_to) {
  ASSERT_EQ(g_widgetregistry, nullptr);
  counting_widget orphan;
  counting_widget* p = &orphan;
  EXPECT_THROW(ktv_wptr<ktv_widget> w(p), std::runtime_error);
}

// A message catalogue in memory with one entry, "Layers" -> "Ebenen".
class catalogue_loader : public wxTranslationsLoader {
 public:
  // Builds a gettext .mo file by hand: a 28-byte header, one 8-byte length and offset pair for the
  // original at 28, one for the translation at 36, then the strings at 44 and 52.
  wxMsgCatalog* LoadCatalog(const wxString& domain, const wxString&) override {
    const std::string original = "Layers", translation = "Ebenen";
    // The size is 28 + 16 + 16 = 60 bytes. Each text of 6 characters has 8 bytes to itself, and
    // the zero fill supplies its terminator as well as the header fields not written below.
    std::string mo(28 + 16 + 16, '\0');
    const auto put = [&](size_t at, uint32_t v) { std::memcpy(&mo[at], &v, 4); };
    // The magic number of the .mo format. All numbers are copied in the machine's own byte order,
    // which a reader recognises from this value.
    put(0, 0x950412de);
    put(8, 1);    // one string
    put(12, 28);  // originals table
    put(16, 36);  // translations table
    put(28, static_cast<uint32_t>(original.size()));
    put(32, 44);
    put(36, static_cast<uint32_t>(translation.size()));
    put(40, 52);
    mo.replace(44, original.size(), original);
    mo.replace(52, translation.size(), translation);
    // The buffer made below does not own its bytes, so they are kept in a member that lives as
    // long as the loader rather than in the local string.
    data_ = mo;
    return wxMsgCatalog::CreateFromData(wxScopedCharBuffer::CreateNonOwned(data_.data(), data_.size()), domain);
  }
  // Catalogue lookup chooses among the languages a loader reports, so "de" has to be listed for
  // the catalogue to be loaded.
  wxArrayString GetAvailableTranslations(const wxString&) const override {
    wxArrayString languages;
    languages.Add("de");
    return languages;
  }

 private:
  std::string data_;
};

TEST_F(widget, names_are_translated_except_for_the_addressing_kinds) {
  auto* translations = new wxTranslations;
  // Set takes ownership of the object, as SetLoader does of the loader, so neither is deleted
  // here.
  wxTranslations::Set(translations);
  translations->SetLoader(new catalogue_loader);
  translations->SetLanguage("de");
  ASSERT_TRUE(translations->AddCatalog("ktv"));
  counting_widget panel(WIDGET_TYPE_PANEL), slider(WIDGET_TYPE_SLIDER), combo(WIDGET_TYPE_COMBO);
  panel.set_name("Layers");
  slider.set_name("Layers");
  combo.set_label("Layers");
  // The catalogue is gone before any name is read back, so the German text below proves that the
  // translation happens when the name is set, not when it is asked for.
  wxTranslations::Set(nullptr);
  EXPECT_EQ(panel.get_name(), "Ebenen");
  EXPECT_EQ(slider.get_name(), "Layers");
  EXPECT_EQ(combo.get_label(), "Layers");
}

TEST_F(widget, paste_takes_the_value_of_another_widget_of_the_same_kind) {
  counting_widget a(WIDGET_TYPE_SLIDER), b(WIDGET_TYPE_SLIDER), other(WIDGET_TYPE_BUTTON);
  EXPECT_FALSE(b.can_paste()) << "nothing copied";
  a.setValue(0.6f);
  // The clipboard refers to the widget itself, which is how paste can compare kinds and recognise
  // a paste onto the same widget.
  g_widgetregistry->clipboard_widget = ktv_wptr<ktv_widget>(&a);
  EXPECT_FALSE(a.can_paste()) << "not onto itself";
  EXPECT_FALSE(other.paste()) << "not onto another kind";
  // A refused paste leaves the value as it was.
  EXPECT_EQ(other.getValue(), 0);
  EXPECT_TRUE(b.paste());
  EXPECT_FLOAT_EQ(b.getValue(), 0.6f);
  EXPECT_TRUE(a.copy());
  EXPECT_TRUE(a.cut());
}

TEST_F(widget, layout_rectangles_stay_within_the_limits) {
  counting_widget w;
  w.set_layout_rect({0.2f, 0.2f, 0.8f, 0.8f});
  expect_box(w.bbox, 0, 0, 0, 0);  // limits still zero: no area
  // The call above collapsed the box to nothing, so it is given an area again before real limits
  // are tried.
  w.set_bbox({0, 0, 1, 1});
  w.set_bbox_limits({0, 0, 1, 1}, {0, 0, 1000, 1});
  w.set_layout_rect({0.5f, 0.5f, 0.5f, 2});
  expect_box(w.bbox, 0, 0, 1, 1);  // zero width: unchanged
  // x1 and y1 are pulled back from 0.5 and 0.25 to 0 so that the box still covers the inner limit.
  // x2 = 20 lies within the outer limit of 1000 and stays, while y2 = 3 is cut to 1.
  w.set_layout_rect({0.5f, 0.25f, 20, 3});
  expect_box(w.bbox, 0, 0, 20, 1);  // clipped to the outer limit, holding the inner one
}

TEST_F(widget, reference_texts_and_option_bits) {
  counting_widget w;
  w.id = 42;
  EXPECT_EQ(w.get_id_string(), "42");
  // The number is padded to six digits but never shortened, as the seven-digit id below shows. A
  // registry name takes precedence over both.
  EXPECT_EQ(w.get_ref_id(), "000042");
  w.id = 1234567;
  EXPECT_EQ(w.get_ref_id(), "1234567");
  w.set_registry_name("/ktv/beatbutton");
  EXPECT_EQ(w.get_ref_id(), "/ktv/beatbutton");
  w.set_option_bit(OPTION_ARMED_Y1);
  // This option is bit 7, the last of the eight, so index 8 is the first one that throws.
  EXPECT_TRUE(w.option_bits[7]);
  w.clear_option_bit(OPTION_ARMED_Y1);
  EXPECT_FALSE(w.option_bits.any());
  EXPECT_THROW(w.set_option_bit(8), std::out_of_range);
}

TEST_F(widget, hover_time_starts_at_one_and_ends_when_the_pointer_leaves) {
  counting_widget w;
  w.screen_rect = {10, 10, 50, 50};
  set_mouse_position_gl_pixels(20, 20);
  frame_clock_set(1000);
  EXPECT_EQ(w.get_hover_frames(), 1u);
  frame_clock_set(1250);
  // The time counts from one, 1250 - 1000 + 1 = 251, which keeps 0 free to mean that the pointer
  // is not over the widget.
  EXPECT_EQ(w.get_hover_frames(), 251u);
  set_mouse_position_gl_pixels(60, 20);
  EXPECT_EQ(w.get_hover_frames(), 0u);
  // Asking while the pointer is outside also clears the start time, so the next visit counts from
  // one again.
  EXPECT_EQ(w.hover_start, 0u);
  // x = 60 is 10 pixels right of the edge at 50, and 71 below is 21 pixels away, just too far.
  EXPECT_TRUE(w.is_pointer_near()) << "within 20 pixels";
  set_mouse_position_gl_pixels(71, 20);
  EXPECT_FALSE(w.is_pointer_near());
  // The clock is shared by all tests, so it is put back.
  frame_clock_set(0);
}

TEST_F(widget, a_resizable_edge_is_armed_near_the_pointer_dragged_and_released) {
  counting_widget parent, w;
  w.set_parent(ktv_wptr<ktv_widget>(&parent), 3);
  w.set_bbox({0, 0, 2, 1});
  w.set_bbox_limits({0, 0, 0.5f, 0.5f}, {0, 0, 10, 10});
  // The rectangle a draw would have stored is set by hand: 200 pixels for a box 2 units wide.
  w.screen_rect = {100, 100, 300, 200};  // 100 pixels per unit
  w.set_option_bit(OPTION_RESIZE_X2);
  // The pointer is 10 pixels inside the right edge at 300, near enough to arm it.
  w.on_mouse({290, 150, POINTER_MOVE, -1});
  EXPECT_TRUE(w.option_bits[OPTION_ARMED_X2]);
  EXPECT_EQ(widget_requested_cursor(), wxCURSOR_SIZEWE);
  ASSERT_EQ(parent.events.size(), 1u);
  EXPECT_EQ(parent.events[0].kind, t_widget_event_kind::EDGE_ARMED);
  EXPECT_EQ(parent.events[0].index, 3);
  w.on_mouse({340, 150, POINTER_DRAG, 0});
  // 340 is 40 pixels beyond the old edge, yet the box grows by the pointer's own way from 290 to
  // 340: 50 pixels, or 0.5 units.
  EXPECT_FLOAT_EQ(w.bbox.x2, 2.5f);
  EXPECT_EQ(parent.events.back().kind, t_widget_event_kind::EDGE_DRAGGED);
  w.on_mouse({340, 150, POINTER_RELEASE, 0});
  EXPECT_FALSE(w.option_bits[OPTION_ARMED_X2]);
  // The release disarms the edge but leaves it resizable, so it can be armed again.
  EXPECT_TRUE(w.option_bits[OPTION_RESIZE_X2]);
  EXPECT_EQ(parent.events.back().kind, t_widget_event_kind::EDGE_DRAG_END);
  w.on_mouse({0, 0, POINTER_LEFT, 0});
  EXPECT_EQ(widget_requested_cursor(), wxCURSOR_ARROW);

  // Twelve pixels wide with both x edges resizable: the x2 edge, tested first, wins everywhere.
  counting_widget narrow;
  narrow.screen_rect = {100, 100, 112, 200};
  narrow.set_option_bit(OPTION_RESIZE_X1);
  narrow.set_option_bit(OPTION_RESIZE_X2);
  // The pointer is 1 pixel from the x1 edge and 11 from the x2 edge, so the order of the tests
  // decides and not the distance.
  narrow.on_mouse({101, 150, POINTER_MOVE, -1});
  EXPECT_TRUE(narrow.option_bits[OPTION_ARMED_X2]);
  EXPECT_FALSE(narrow.option_bits[OPTION_ARMED_X1]);
}

TEST_F(widget, base_gestures_press_release_and_the_show_wire_toggle) {
  counting_widget panel_parent, panel, w;
  // The parent and index given here are what identify the panel in the event, which goes to
  // panel_parent and not to the panel.
  panel.set_parent(ktv_wptr<ktv_widget>(&panel_parent), 5);
  w.on_mouse({0, 0, POINTER_PRESS, 0});
  EXPECT_TRUE(w.is_pressed());
  // Released while another widget is under the pointer: that widget's parent is told.
  g_widgetregistry->hover_widget = ktv_wptr<ktv_widget>(&panel);
  w.on_mouse({0, 0, POINTER_RELEASE, 0});
  EXPECT_FALSE(w.is_pressed());
  ASSERT_EQ(panel_parent.events.size(), 1u);
  EXPECT_EQ(panel_parent.events[0].kind, t_widget_event_kind::RELEASED_OVER);
  EXPECT_EQ(panel_parent.events[0].index, 5);
  w.on_mouse({0, 0, POINTER_DOUBLE_CLICK, 0});
  EXPECT_TRUE(w.show_wire);
  // Any start other than 0 will do; it shows that leaving the widget resets it.
  w.hover_start = 77;
  w.on_mouse({0, 0, POINTER_LEFT, 0});
  EXPECT_EQ(w.hover_start, 0u);
}

// Lets a test decide whether the widget accepts the pointer, which picking asks before it returns
// a widget.
struct pickable : counting_widget {
  bool input = true;
  bool is_input_enabled(const t_pointer_event&) const override { return input; }
};

TEST_F(widget, picking_finds_the_nearest_accepting_widget_and_hover_tracking_tells_the_one_left) {
  pickable back, front, refusing;
  // Held on the heap so that it can be destroyed while its pick entry is still in the list.
  auto gone = std::make_unique<pickable>();
  refusing.input = false;
  widget_pick_list_clear();
  // Smaller depths are nearer. The refusing widget at 0.1 and the destroyed one at 0.0 would both
  // come before the front widget at 0.2 if picking did not drop them. Entries carry ids, so one
  // whose widget has gone merely finds nothing.
  widget_pick_list_add({{0, 0, 100, 100}, 0.5, back.id});
  widget_pick_list_add({{50, 50, 150, 150}, 0.2, front.id});
  widget_pick_list_add({{0, 0, 200, 200}, 0.1, refusing.id});
  widget_pick_list_add({{0, 0, 200, 200}, 0.0, gone->id});
  gone.reset();
  const std::vector<ktv_wptr<ktv_widget>> at = widget_pick_widgets_at(60, 60);
  ASSERT_EQ(at.size(), 2u);
  EXPECT_EQ(at[0].raw(), &front);
  EXPECT_EQ(at[1].raw(), &back);
  // (100, 100) is the corner of the back widget and lies inside the front one.
  EXPECT_EQ(widget_pick_widgets_at(100, 100).size(), 2u) << "edges belong to the rectangle";
  set_mouse_position_gl_pixels(60, 60);
  EXPECT_TRUE(front.is_topmost_under_pointer());
  EXPECT_FALSE(back.is_topmost_under_pointer());

  widget_hover_track(ktv_wptr<ktv_widget>(&back));
  // Tracking the same widget again sends nothing; only the change to another one tells the widget
  // that was left, hence the single code below.
  widget_hover_track(ktv_wptr<ktv_widget>(&back));
  widget_hover_track(ktv_wptr<ktv_widget>(&front));
  EXPECT_EQ(back.codes, std::vector<int32_t>({POINTER_LEFT}));
  // An empty pointer means that nothing is under the pointer any more. It also leaves no tracked
  // widget behind when the locals go.
  widget_hover_track({});
  EXPECT_EQ(front.codes, std::vector<int32_t>({POINTER_LEFT}));
  widget_pick_list_clear();
}

// ---- OSC ----

std::vector<char> osc_message(const char* address, const std::function<void(osc::OutboundPacketStream&)>& args) {
  std::vector<char> buffer(1024);
  osc::OutboundPacketStream stream(buffer.data(), buffer.size());
  stream << osc::BeginMessage(address);
  args(stream);
  stream << osc::EndMessage;
  buffer.resize(stream.Size());
  return buffer;
}

// Records what arrives and forwards it, so a test can check both the incoming value with its kind
// and source and its effect on the widget.
struct io_recorder : counting_widget {
  void set_value_from_io(const t_widget_io_value& v) override {
    received.push_back(v);
    counting_widget::set_value_from_io(v);
  }
  std::vector<t_widget_io_value> received;
};

TEST_F(widget, osc_info_answers_with_the_value_and_a_number_sets_it) {
  io_recorder w;
  w.setValue(0.5f);
  std::vector<char> sent;
  // The sink copies the packet into sent, so the reply can be parsed after the handler has
  // returned.
  osc_set_reply_sink([&](const char* data, std::size_t size) { sent.assign(data, data + size); });
  frame_clock_set(1234);

  const auto info = osc_message("/ktv/render/opacity", [](auto& s) {
    s << "abc"
      << "info";
  });
  const osc::ReceivedPacket info_packet(info.data(), info.size());
  // The second parameter repeats the id string of the message, which tells the handler that the
  // first argument is an id and the command comes after it.
  EXPECT_TRUE(w.handle_osc_message(osc::ReceivedMessage(info_packet), "abc"));
  ASSERT_FALSE(sent.empty());
  const osc::ReceivedPacket reply_packet(sent.data(), sent.size());
  ASSERT_TRUE(reply_packet.IsBundle());
  const osc::ReceivedBundle bundle(reply_packet);
  // The reply is a bundle, and its first element carries in order the id, the address asked about,
  // the clock time and the value.
  const osc::ReceivedMessage reply(*bundle.ElementsBegin());
  EXPECT_STREQ(reply.AddressPattern(), "/ktv/reply");
  auto arg = reply.ArgumentsBegin();
  EXPECT_STREQ((arg++)->AsString(), "abc");
  EXPECT_STREQ((arg++)->AsString(), "/ktv/render/opacity");
  EXPECT_EQ((arg++)->AsInt64(), 1234);
  EXPECT_FLOAT_EQ((arg++)->AsFloat(), 0.5f);

  // 0.25 is a double literal, so this covers the OSC double type. With an empty id string the
  // first argument is itself the command or the number.
  const auto number = osc_message("/x", [](auto& s) { s << 0.25; });
  const osc::ReceivedPacket number_packet(number.data(), number.size());
  EXPECT_TRUE(w.handle_osc_message(osc::ReceivedMessage(number_packet), ""));
  ASSERT_EQ(w.received.size(), 1u);
  EXPECT_FLOAT_EQ(w.received[0].value, 0.25f);
  EXPECT_EQ(w.received[0].kind, IO_VALUE_SET);
  EXPECT_EQ(w.received[0].source, IO_SOURCE_OSC);
  EXPECT_FLOAT_EQ(w.getValue(), 0.25f);

  const auto word = osc_message("/x", [](auto& s) { s << "play"; });
  const osc::ReceivedPacket word_packet(word.data(), word.size());
  EXPECT_FALSE(w.handle_osc_message(osc::ReceivedMessage(word_packet), "")) << "the base knows no named command";

  ktv::test::log_capture log;
  const auto only_id = osc_message("/x", [](auto& s) { s << "abc"; });
  const osc::ReceivedPacket only_id_packet(only_id.data(), only_id.size());
  EXPECT_FALSE(w.handle_osc_message(osc::ReceivedMessage(only_id_packet), "abc"));
  EXPECT_TRUE(log.contains("IO018: OSC message received with idstring but no command"));
  // A message without arguments is declined instead of being read past its end.
  const auto empty = osc_message("/x", [](auto&) {});
  const osc::ReceivedPacket empty_packet(empty.data(), empty.size());
  EXPECT_FALSE(w.handle_osc_message(osc::ReceivedMessage(empty_packet), ""));
  // The sink refers to the local sent, so it has to be removed before this test returns.
  osc_set_reply_sink(nullptr);
  frame_clock_set(0);
}

// ---- the saved element ----

TEST_F(widget, the_saved_element_holds_the_id_and_only_the_box_values_that_differ) {
  counting_widget w;
  w.id = 42;
  TiXmlElement parent("Button");
  w.save_xml(&parent);
  const TiXmlElement* inner = parent.FirstChildElement("InnerWidget");
  ASSERT_NE(inner, nullptr);
  EXPECT_STREQ(inner->Attribute("id"), "000042");
  // The id comes first, and no attribute after it means that nothing else was written.
  EXPECT_EQ(inner->FirstAttribute()->Next(), nullptr) << "a default box writes no box attribute";

  // Against the default (0, 0, 1, 1) only x1 and y2 differ, so exactly those two attributes are
  // expected.
  w.set_bbox({0.25f, 0, 1, 0.5f});
  TiXmlElement second("Button");
  w.save_xml(&second);
  inner = second.FirstChildElement("InnerWidget");
  EXPECT_STREQ(inner->Attribute("bboxx1"), "0.25");
  EXPECT_STREQ(inner->Attribute("bboxy2"), "0.5");
  EXPECT_EQ(inner->Attribute("bboxx2"), nullptr);
  EXPECT_EQ(inner->Attribute("bboxy1"), nullptr);

  counting_widget loaded;
  // Only bboxx1 is in the element loaded below. The other three sides keep what the widget already
  // has, so y2 stays 3 and does not return to the default of 1.
  loaded.set_bbox({0, 0, 3, 3});
  TiXmlElement element("InnerWidget");
  element.SetAttribute("bboxx1", "0.25");
  element.SetAttribute("id", "000009");
  // With a decimal comma the C library's number parsing would stop at the point and read "0.25" as
  // 0. If the locale is missing, setlocale changes nothing and the test still holds.
  std::setlocale(LC_NUMERIC, "de_DE.UTF-8");  // when installed, a comma locale must not matter
  loaded.load_xml(&element, 77);
  std::setlocale(LC_NUMERIC, "C");
  expect_box(loaded.bbox, 0.25f, 0, 3, 3);
  // The second number keeps loads apart: a saved id is looked up together with the load it came
  // from, here 9 in load 77.
  EXPECT_EQ(g_widgetregistry->find_loaded_widget(9, 77).raw(), &loaded);
  TiXmlElement bad("InnerWidget");
  bad.SetAttribute("id", "seven");
  loaded.load_xml(&bad, 78);
  // "seven" is not a number, so it is mapped as 0 in load 78, just like an id that is absent.
  EXPECT_EQ(g_widgetregistry->find_loaded_widget(0, 78).raw(), &loaded) << "a missing id maps as 0";
}

// ---- the pending drop ----

TEST_F(widget, a_drop_accepted_while_gui_windows_draw_happens_in_the_next_update_pass) {
  counting_widget dragged, target, any;
  // Neither the dragged widget nor the target is in the update list: the pending drop is carried
  // out by whichever widget is updated next.
  g_widgetregistry->add_update_widget(ktv_wptr<ktv_widget>(&any));
  widget_schedule_deferred_drop(ktv_wptr<ktv_widget>(&dragged), &target, 0);
  widget_schedule_deferred_drop(ktv_wptr<ktv_widget>(&dragged), &target, 4);  // replaces the first
  EXPECT_TRUE(dragged.drops.empty());
  g_widgetregistry->update_widgets();
  // There is one pending slot, not a queue, so only the second drop with its 4 arrives.
  ASSERT_EQ(dragged.drops.size(), 1u);
  EXPECT_EQ(dragged.drops[0].first, &target);
  EXPECT_EQ(dragged.drops[0].second, 4u);
  EXPECT_FALSE(widget_deferred_drop_pending());

  // A dragged widget that has gone fails once ("Null pointer") and does not block later updates.
  auto short_lived = std::make_unique<counting_widget>();
  widget_schedule_deferred_drop(ktv_wptr<ktv_widget>(short_lived.get()), &target, 1);
  short_lived.reset();
  // The failing update also empties the slot, which is why the same call passes on the next line.
  EXPECT_THROW(any.update(), std::runtime_error);
  EXPECT_NO_THROW(any.update());
}

TEST_F(widget, screen_rectangles_for_gui_windows_count_y_from_the_top) {
  counting_widget w;
  w.screen_rect = {10, 20, 30, 60};
  const int previous = g_canvas_height.exchange(100);
  // Both y values are taken from the canvas height: 100 - 60 = 40 becomes the top and 100 - 20 =
  // 80 the bottom, so y1 stays the smaller one. x is unchanged.
  expect_box(w.get_screen_rect_topdown(), 10, 40, 30, 80);
  g_canvas_height = previous;
}

}  // namespace
