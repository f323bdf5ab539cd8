// Buttons: what they report to the parent, how a text button fits its label, the skinned button's
// fade, the "Button" element and the label reply.

#include "controls/ktv_button.h"

#include "core/ktv_frame_clock.h"
#include "widgets/widget_test_support.h"

#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>
#include <tinyxml.h>

#include <cmath>

namespace {

using ktv::test::counting_widget;

// The kinds are compared as numbers because a pointer event reaches the parent under the same
// number as its pointer code, so the tests can list codes directly.
std::vector<int> kinds(const counting_widget& parent) {
  std::vector<int> out;
  for (const t_widget_event& e : parent.events) out.push_back(static_cast<int>(e.kind));
  return out;
}

class button : public ktv::test::widget_test {
 protected:
  void TearDown() override {
    // A test may install a connector that captures its own locals by reference. It is removed here
    // because those locals no longer exist once the test body has ended.
    button_set_io_key_connector({});
    // The frame clock is global, so a time set by one test would otherwise carry over into the
    // next.
    frame_clock_set(0);
    widget_test::TearDown();
  }
};

TEST_F(button, every_set_value_is_reported_as_a_press_or_a_release) {
  struct set_case {
    float v;
    t_widget_event_kind kind;
    float stored;
  };
  constexpr t_widget_event_kind set = t_widget_event_kind::BUTTON_SET, clicked = t_widget_event_kind::BUTTON_CLICKED;
  // The limit lies at 0.001: that value still counts as a release, 0.0011 as a press. Small values
  // are stored as they are, while 5 is limited to 1 and -1 to 0. NaN becomes 0 and so reports a
  // release.
  const set_case cases[] = {{1, set, 1}, {0, clicked, 0},  {0.001f, clicked, 0.001f}, {0.0011f, set, 0.0011f},
                            {5, set, 1}, {-1, clicked, 0}, {NAN, clicked, 0}};
  counting_widget parent;
  ktv_button b;
  EXPECT_FALSE(b.draggable);
  b.set_parent(&parent, 3);
  for (const set_case& c : cases) {
    parent.events.clear();
    b.setValue(c.v);
    // Exactly one event for each call, also when the value is a release again. Asserted because
    // the next checks read events[0].
    ASSERT_EQ(parent.events.size(), 1u) << c.v;
    EXPECT_EQ(parent.events[0].index, 3);
    EXPECT_EQ(parent.events[0].kind, c.kind) << c.v;
    EXPECT_FLOAT_EQ(parent.events[0].value, c.stored) << c.v;
  }
  ktv_button orphan;
  orphan.setValue(1);  // nothing to report to
  EXPECT_FLOAT_EQ(orphan.getValue(), 1);
}

TEST_F(button, pointer_gestures_are_reported_first_and_never_change_the_value) {
  counting_widget parent;
  ktv_button b;
  b.set_parent(&parent, 0);
  // Set on the field directly, so the list of events holds nothing but the gestures.
  b.value = 0.25f;
  struct step {
    int code;
    bool hovered, press_held;
  };
  frame_clock_set(500);
  // Code -2 sets hovered, and 3 clears it but keeps the press held, as when dragging off the
  // button. Code 14 clears both. The press after it is held without hovering, so a press alone
  // does not mark the button as hovered. Code 1 ends the press.
  const step steps[] = {{-2, true, false},  {0, true, true},  {3, false, true}, {-2, true, true},
                        {14, false, false}, {0, false, true}, {1, false, false}};
  for (const step& s : steps) b.on_mouse({10, 10, s.code, 0});
  EXPECT_EQ(kinds(parent), (std::vector<int>{-2, 0, 3, -2, 14, 0, 1}));
  for (const t_widget_event& e : parent.events) EXPECT_FLOAT_EQ(e.value, 0.25f);
  EXPECT_FLOAT_EQ(b.getValue(), 0.25f);
  // The hover start is taken from the frame clock, which stands at 500 for the whole sequence.
  EXPECT_EQ(b.hover_begin, 500u);

  // A second button without a parent goes through the same steps, this time checked after each
  // one.
  ktv_button again;
  for (const step& s : steps) {
    again.on_mouse({0, 0, s.code, 0});
    EXPECT_EQ(again.hovered, s.hovered) << "code " << s.code;
    EXPECT_EQ(again.press_held, s.press_held) << "code " << s.code;
  }
}

TEST_F(button, a_release_over_an_io_key_connects_it_and_over_the_button_itself_connects_nothing) {
  std::vector<std::pair<ktv_widget*, ktv_widget*>> connected;
  // Records the pairs instead of connecting anything, with the key first and the button second.
  button_set_io_key_connector([&](ktv_widget& key, ktv_widget& target) { connected.push_back({&key, &target}); });
  ktv_button b;
  counting_widget key(WIDGET_TYPE_MAPFACET), other(WIDGET_TYPE_PANEL);

  // The button itself and an empty pointer are refused. A widget of another type is accepted as a
  // drop, but only an IO key leads to a connection.
  EXPECT_FALSE(b.drop_widget(&b, 0));
  EXPECT_FALSE(b.drop_widget({}, 0));
  EXPECT_TRUE(b.drop_widget(&other, 0));
  EXPECT_TRUE(connected.empty());

  // The widget under the pointer at the release is taken from the registry, not from the event's
  // coordinates, so setting it here is enough to aim the drop.
  g_widgetregistry->hover_widget = &key;
  b.on_mouse({0, 0, 0, 0});
  b.on_mouse({0, 0, 1, 0});
  ASSERT_EQ(connected.size(), 1u);
  EXPECT_EQ(connected[0].first, &key);
  EXPECT_EQ(connected[0].second, &b);

  g_widgetregistry->hover_widget = &b;
  // A normal click ends over the button itself and must not add a second connection.
  b.on_mouse({0, 0, 1, 0});
  EXPECT_EQ(connected.size(), 1u);
  // The hover target is a local of this test, so the registry is left without one.
  g_widgetregistry->hover_widget = {};
}

TEST(button_label, a_long_label_is_cut_to_its_file_name_and_scrolls_while_hovered) {
  struct label_case {
    const char* label;
    // The number of characters that fit. A label that has to be cut keeps one less and gets two
    // dots: with 10, "opening_long_name.mov" becomes "opening_l..".
    int capacity;
    bool full;
    // Only matters for the full label. The text has moved on by (hover time - 1000) / 250 whole
    // characters: none at 1249 ms, one at 1250 ms.
    int64_t hover_ms;
    wxUniChar separator;
    const char* shown;
  };
  // The scrolling stops when the end is visible. The full label has 18 characters and 10 fit, so
  // it moves by at most 8, reached at 3000 ms, and looks the same at 100000 ms. The + 1 on the
  // expected text skips its first letter and leaves "/intro.mov".
  const label_case cases[] = {
      {"short", 10, false, 0, '/', "short"},
      {"C:\\media\\clips\\intro.mov", 10, false, 0, '\\', "intro.mov"},
      {"C:\\media\\clips\\intro.mov", 10, false, 0, '/', "C:\\media\\.."},  // no '/' in it: cut
      {"/home/show/clips/opening_long_name.mov", 10, false, 0, '/', "opening_l.."},
      {"/media/a/b/intro.mov", 12, false, 0, '/', "intro.mov"},
      // The full label: still for the first second, then one character every 250 ms.
      {"/media/a/intro.mov", 10, true, 600, '/', "/media/a/i"},
      {"/media/a/intro.mov", 10, true, 1249, '/', "/media/a/i"},
      {"/media/a/intro.mov", 10, true, 1250, '/', "media/a/in"},
      {"/media/a/intro.mov", 10, true, 1000 + 8 * 250, '/', "a/intro.mov" + 1},
      {"/media/a/intro.mov", 10, true, 100000, '/', "a/intro.mov" + 1},
      {"abcdef", 1, false, 0, '/', "a.."},  // at least two characters of room
  };
  for (const label_case& c : cases) {
    EXPECT_EQ(
        button_shown_label(wxString::FromUTF8(c.label), c.capacity, c.full, c.hover_ms, c.separator).utf8_string(),
        c.shown)
        << c.label << " in " << c.capacity << (c.full ? " full" : "");
  }
}

TEST_F(button, a_skinned_button_fades_within_a_second_after_the_last_pointer_over) {
  ktv_skinnedbutton fading(443, 512, 64, 119, true), steady(443, 512, 64, 119, false);
  frame_clock_set(10000);
  fading.on_mouse({0, 0, -2, 0});
  steady.on_mouse({0, 0, -2, 0});
  // The stamp is the frame clock at the last pointer-over, and the fade is measured from it.
  EXPECT_DOUBLE_EQ(fading.hover_stamp, 10000);
  EXPECT_DOUBLE_EQ(steady.hover_stamp, 0) << "only a fading button keeps the stamp";
  struct fade_case {
    double now;
    float alpha;
  };
  // The alpha falls in a straight line over 1000 ms from the stamp: at 10750 it is 1 - 750 / 1000
  // = 0.25. From 11000 on it stays at 0 and does not go negative.
  for (const fade_case& c : {fade_case{10000, 1}, fade_case{10500, 0.5f}, fade_case{10750, 0.25f}, fade_case{11000, 0},
                             fade_case{20000, 0}}) {
    EXPECT_FLOAT_EQ(fading.fade_alpha(c.now), c.alpha) << c.now;
    EXPECT_FLOAT_EQ(steady.fade_alpha(c.now), 1) << c.now;
  }
}

TEST_F(button, the_button_element_keeps_the_value_and_bad_values_load_as_zero) {
  ktv_button saved;
  saved.value = 0.75f;
  TiXmlElement root("Root");
  saved.save_xml(&root);
  const TiXmlElement* element = root.FirstChildElement("Button");
  ASSERT_NE(element, nullptr);
  // The base widget's settings sit in an element of their own inside "Button".
  ASSERT_NE(element->FirstChildElement("InnerWidget"), nullptr);
  ktv_button loaded;
  loaded.load_xml(element, 1);
  EXPECT_FLOAT_EQ(loaded.getValue(), 0.75f);

  // A missing value, "nan" and a text that is no number load as 0, while 7 is a number and is
  // limited to 1.
  for (const char* text : {"<Button><InnerWidget/></Button>", "<Button value=\"nan\"/>", "<Button value=\"x\"/>",
                           "<Button value=\"7\"/>"}) {
    TiXmlDocument doc;
    doc.Parse(text);
    ktv_button b;
    // Starts at 0.5 so that a load which leaves the old value in place is noticed.
    b.value = 0.5f;
    b.load_xml(doc.RootElement(), 1);
    // The row with the 7 is the one that expects 1.
    EXPECT_FLOAT_EQ(b.getValue(), std::string(text).find('7') != std::string::npos ? 1.0f : 0.0f) << text;
  }
}

TEST_F(button, a_text_button_replies_with_its_label) {
  ktv_textbutton b;
  // The label has a letter outside ASCII, so the test also covers its way through the label and
  // the OSC string as UTF-8.
  b.set_label("Öffnen");
  EXPECT_EQ(b.get_label(), "Öffnen");
  char buffer[256];
  osc::OutboundPacketStream stream(buffer, sizeof buffer);
  stream << osc::BeginMessage("/reply");
  b.write_reply(stream);
  stream << osc::EndMessage;
  osc::ReceivedMessage message(
      osc::ReceivedPacket(stream.Data(), static_cast<osc::osc_bundle_element_size_t>(stream.Size())));
  ASSERT_EQ(message.ArgumentCount(), 1u);
  EXPECT_STREQ(message.ArgumentsBegin()->AsString(), "Öffnen");
}

}  // namespace
