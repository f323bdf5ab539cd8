// Choices and combos: toggling, the "Choice" and "Choice2" elements, list scrolling, type-ahead, IO
// and OSC.

#include "controls/ktv_choice.h"
#include "controls/ktv_combo.h"

#include "control_test_support.h"
#include "widgets/widget_test_support.h"

#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>
#include <tinyxml.h>

#include <memory>

namespace {

using ktv::test::counting_widget;

// Tests ktv_choice and ktv_combo without drawing, by calling their mouse, wheel, key, IO, OSC and
// XML entry points directly. A combo keeps a selected index and the index of the first shown
// element; opening, scrolling and closing move the latter, while a released row selects first +
// row. Row events arrive from child index 44 upwards. Indexes are zero-based inside the combo and
// in its XML, but numbers sent by OSC count from one. A counting parent records what is reported
// upwards.
class combo : public ktv::test::control_test {
 protected:
  // Labels count from 0, so the number in a label equals the index of its element.
  static wxArrayString numbered(int n) {
    wxArrayString list;
    for (int i = 0; i < n; ++i) list.Add(wxString::Format("item %d", i));
    return list;
  }
  // Builds an OSC message from the arguments and hands it to the combo.
  template <class... Args>
  static bool osc(ktv_combo& c, Args... args) {
    // The stream writes into this buffer and the received message points into it, so it has to
    // live until handle_command returns. Arguments that do not fit into 512 bytes make oscpack
    // throw.
    char buffer[512];
    osc::OutboundPacketStream stream(buffer, sizeof buffer);
    stream << osc::BeginMessage("/ktv/combo");
    (stream << ... << args);
    stream << osc::EndMessage;
    osc::ReceivedMessage message(
        osc::ReceivedPacket(stream.Data(), static_cast<osc::osc_bundle_element_size_t>(stream.Size())));
    return c.handle_command(message, "");
  }
};

TEST_F(combo, a_choice_toggles_on_release_and_a_toggle_button_reports_once) {
  counting_widget parent;
  ktv_choice choice(308, 371, 0, 64);
  choice.set_parent(&parent, 1);
  choice.on_mouse({0, 0, 0, 0});
  choice.on_mouse({0, 0, 1, 0});
  EXPECT_FLOAT_EQ(choice.getValue(), 1);
  // A release toggles even without a press before it, so the value goes back to 0.
  choice.on_mouse({0, 0, 1, 0});
  EXPECT_FLOAT_EQ(choice.getValue(), 0);

  counting_widget owner;
  ktv_toggleabletextbutton toggle;
  toggle.set_parent(&owner, 2);
  EXPECT_EQ(toggle.get_type(), WIDGET_TYPE_CHOICE);
  toggle.on_mouse({0, 0, 1, 0});
  ASSERT_EQ(owner.events.size(), 1u);
  EXPECT_EQ(owner.events[0].index, 2);
  EXPECT_FLOAT_EQ(owner.events[0].value, 1);
  EXPECT_EQ(owner.events[0].kind, t_widget_event_kind::POINTER_RELEASE);
  EXPECT_FALSE(toggle.drop_widget(&owner, 0));

  TiXmlElement root("Root");
  // The toggle button saves under the same element name as a plain choice, which can therefore
  // load it.
  toggle.save_xml(&root);
  ASSERT_NE(root.FirstChildElement("Choice"), nullptr);
  ktv_choice loaded(308, 371, 0, 64);
  loaded.load_xml(root.FirstChildElement("Choice"), 1);
  EXPECT_FLOAT_EQ(loaded.getValue(), 1);
  TiXmlDocument doc;
  doc.Parse("<Choice/>");
  loaded.load_xml(doc.RootElement(), 1);
  EXPECT_FLOAT_EQ(loaded.getValue(), 1) << "without a value the choice keeps its own";
}

TEST_F(combo, the_list_scrolls_only_when_the_elements_do_not_fit) {
  const wxArrayString twenty = numbered(20), three = numbered(3);
  ktv_combo c;
  c.set_elements(&twenty);
  c.set_visible_rows(5);
  EXPECT_TRUE(c.scroll_shown);
  // The thumb shows the visible share of the list: 5 of 20 rows.
  EXPECT_FLOAT_EQ(c.scroll_bar.thumb_size, 0.25f);
  struct scroll_case {
    float value, first;
  };
  // The bar counts from its lower end: first is (1 - value) * 20, held at 20 - 5 = 15 so that the
  // last page stays full. Thus 0.5 gives 10, 0 gives 15 instead of 20, and 1 gives the top.
  for (const scroll_case& s : {scroll_case{0.5f, 10}, scroll_case{0, 15}, scroll_case{1, 0}}) {
    // The base class setter is called by name to place the bar alone; the list moves only with
    // follow_scroll_bar.
    c.scroll_bar.ktv_widget::setValue(s.value);
    c.follow_scroll_bar();
    EXPECT_FLOAT_EQ(c.first, s.first) << s.value;
    EXPECT_EQ(c.row(0)->label, wxString::Format("item %d", static_cast<int>(s.first)));
  }
  c.set_elements(&three);
  c.set_visible_rows(5);
  EXPECT_FALSE(c.scroll_shown);
  EXPECT_EQ(c.row(2)->label, "item 2");
  // Rows beyond the end of a short list are blank, without keeping the labels of the longer list
  // before.
  EXPECT_TRUE(c.row(3)->label.empty());
  EXPECT_TRUE(c.row(4)->label.empty());
}

TEST_F(combo, opening_and_closing_without_a_choice_keeps_the_list_where_it_was) {
  const wxArrayString twenty = numbered(20);
  counting_widget parent;
  ktv_combo c;
  c.set_parent(&parent, 0);
  c.set_elements(&twenty);
  c.set_visible_rows(5);
  c.set_selection(4);
  c.on_mouse({0, 0, 1, 0});
  EXPECT_TRUE(c.open);
  // The open list holds the keyboard for type-ahead, and closing has to give it back.
  EXPECT_TRUE(c.ktv_key_receiver::has_grab());
  c.on_wheel(-1, true);
  c.on_wheel(-1, true);
  // Following the bar after the wheel must not move the list again: opening put the selected 4
  // first, and two wheel steps make it 6.
  c.follow_scroll_bar();
  EXPECT_FLOAT_EQ(c.first, 6);
  c.on_mouse({0, 0, 1, 0});
  EXPECT_FALSE(c.open);
  EXPECT_FALSE(c.ktv_key_receiver::has_grab());
  EXPECT_FLOAT_EQ(c.first, 4);

  c.on_mouse({0, 0, 1, 0});
  // Reopened, the list starts at element 4 again, so the row at offset 2 is element 6.
  c.on_child_event({44 + 2, 0, 0, t_widget_event_kind::POINTER_RELEASE});  // the third row
  EXPECT_FALSE(c.open);
  EXPECT_EQ(c.get_selection(), 6);
  EXPECT_EQ(c.get_text(), "item 6");
  EXPECT_EQ(parent.events.back().kind, t_widget_event_kind::POINTER_RELEASE);
}

TEST_F(combo, type_ahead_matches_lower_case_text_and_tab_cycles_the_matches) {
  wxArrayString list;
  for (const char* e : {"Cab", "Abba", "tab", "zzz"}) list.Add(e);
  ktv_combo c;
  c.set_elements(&list);
  c.set_visible_rows(4);
  c.set_selection(3);
  c.on_mouse({0, 0, 1, 0});
  struct key_case {
    int key;
    const char* selected;
  };
  // A match may lie anywhere in the text: "a" and "ab" both find "Cab" first. Tab goes on to
  // "Abba" and "tab", passes over "zzz" and returns to "Cab". Key 8 takes the last letter off
  // again, and 317 and 315 move one element down and up.
  const key_case keys[] = {{'a', "Cab"}, {'b', "Cab"}, {9, "Abba"},   {9, "tab"},
                           {9, "Cab"},   {8, "Cab"},   {317, "Abba"}, {315, "Cab"}};
  for (const key_case& k : keys) {
    c.on_key(k.key);
    EXPECT_EQ(c.get_text(), k.selected) << "key " << k.key << " after '" << ktv_combo::type_ahead << "'";
  }
  c.close();
  // type_ahead is static and so shared by all combos; text left after closing would go on in the
  // next list opened.
  EXPECT_TRUE(ktv_combo::type_ahead.empty());
  c.on_mouse({0, 0, 1, 0});
  // The selection starts on "zzz", which contains none of the typed text, so an unwanted match
  // would be visible.
  c.set_selection(3);
  c.on_key('A');
  c.on_key('b');
  EXPECT_EQ(c.get_text(), "zzz") << "the typed text is not lower-cased";
  c.on_key(13);
  EXPECT_FALSE(c.open);
}

TEST_F(combo, io_osc_and_xml_select_by_index_and_out_of_range_changes_nothing) {
  const wxArrayString twenty = numbered(20);
  counting_widget parent;
  ktv_combo c;
  c.set_parent(&parent, 0);
  c.set_elements(&twenty);
  c.set_visible_rows(5);
  struct value_case {
    float v;
    int selected;
  };
  // Here 0.5 is a share of the list, 0.5 * 20 = 10, and 7 is a position counted from one, so index
  // 6. Values beyond either end are held at the first or last element.
  for (const value_case& v : {value_case{0.5f, 10}, value_case{7, 6}, value_case{-1, 0}, value_case{99, 19}}) {
    c.setValue(v.v);
    EXPECT_EQ(c.get_selection(), v.selected) << v.v;
  }
  parent.events.clear();
  // Unlike setValue, this route does not hold 25 at the last element; the selection stays.
  c.set_value_from_io({0, 25, 0, 0});
  EXPECT_EQ(c.get_selection(), 19);
  EXPECT_EQ(parent.events.size(), 1u) << "out of range still tells the parent";

  EXPECT_TRUE(osc(c, "select", "item 3"));
  EXPECT_EQ(c.get_selection(), 3);
  // An unknown text still counts as a handled command, so the answer is true although nothing
  // changes.
  EXPECT_TRUE(osc(c, "select", "nothing"));
  EXPECT_EQ(c.get_selection(), 3);
  // OSC numbers count from one: 3 selects index 2, a float 5 index 4, and 0 selects nothing.
  EXPECT_TRUE(osc(c, 3));
  EXPECT_EQ(c.get_selection(), 2);
  EXPECT_TRUE(osc(c, "select", 5.0f));
  EXPECT_EQ(c.get_selection(), 4);
  EXPECT_TRUE(osc(c, 0));
  EXPECT_EQ(c.get_selection(), 4);

  struct xml_case {
    const char* text;
    int selected;
  };
  // A whole number is a zero-based index. A fraction is scaled by the saved number of elements,
  // not by the present list: 0.35 * 10 = 3.5 gives 3, while 20 would give 7. The cases share one
  // combo, so the last three must keep that 3 when the value is out of range, not a number or too
  // large for an int.
  for (const xml_case& x :
       {xml_case{"<Choice2 value=\"7\"/>", 7}, xml_case{"<Choice2 elements=\"10\" value=\"0.35\"/>", 3},
        xml_case{"<Choice2 value=\"40\"/>", 3}, xml_case{"<Choice2 value=\"x\"/>", 3},
        xml_case{"<Choice2 elements=\"10\" value=\"1e300\"/>", 3}}) {
    TiXmlDocument doc;
    doc.Parse(x.text);
    c.load_xml(doc.RootElement(), 1);
    EXPECT_EQ(c.get_selection(), x.selected) << x.text;
  }
  TiXmlElement root("Root");
  c.save_xml(&root);
  int saved = -1;
  ASSERT_EQ(root.FirstChildElement("Choice2")->QueryIntAttribute("value", &saved), TIXML_SUCCESS);
  EXPECT_EQ(saved, 3);

  char buffer[1024];
  osc::OutboundPacketStream stream(buffer, sizeof buffer);
  stream << osc::BeginMessage("/reply");
  wxArrayString two;
  two.Add("a");
  two.Add("b");
  c.set_elements(&two);
  c.set_selection(1);
  c.write_reply(stream);
  stream << osc::EndMessage;
  osc::ReceivedMessage reply(
      osc::ReceivedPacket(stream.Data(), static_cast<osc::osc_bundle_element_size_t>(stream.Size())));
  auto it = reply.ArgumentsBegin();
  // The reply holds the zero-based index, the selected text, the number of elements and the joined
  // list, which has a comma after its last entry too.
  EXPECT_EQ((it++)->AsInt32(), 1);
  EXPECT_STREQ((it++)->AsString(), "b");
  EXPECT_EQ((it++)->AsInt32(), 2);
  EXPECT_STREQ((it++)->AsString(), "a,b,");
}

TEST_F(combo, without_a_list_nothing_is_selected_and_the_value_is_zero) {
  ktv_combo c;
  c.set_selection(2);
  EXPECT_EQ(c.get_selection(), 0);
  EXPECT_FLOAT_EQ(c.getValue(), 0);
  c.set_visible_rows(3);
  // Asking for any row makes all of the visible ones, here three blank rows, as there is no list.
  ASSERT_NE(c.row(2), nullptr);
  EXPECT_EQ(c.rows.size(), 3u);
  EXPECT_EQ(c.row(3), nullptr);
  EXPECT_TRUE(c.row(0)->label.empty());
  c.on_child_event({44, 0, 0, t_widget_event_kind::POINTER_RELEASE});  // an empty row chooses nothing
  EXPECT_EQ(c.get_selection(), 0);
}

TEST_F(combo, rows_are_made_only_when_asked_for_and_a_row_chooses_the_same_without_them) {
  const wxArrayString twenty = numbered(20);
  counting_widget parent;
  ktv_combo c;
  c.set_parent(&parent, 0);
  c.set_elements(&twenty);
  c.set_visible_rows(5);
  c.set_selection(4);
  c.set_bbox_x2(12);
  EXPECT_TRUE(c.rows.empty()) << "a closed combo holds no row buttons";
  // The thumb size comes from the counts alone, so it is right before any row button exists.
  EXPECT_FLOAT_EQ(c.scroll_bar.thumb_size, 0.25f);

  // A row's event before any row was made: the row shows element first + row.
  c.on_mouse({0, 0, 1, 0});
  // Opening puts the selected element 4 first, so the row at offset 1 is element 5.
  c.on_child_event({44 + 1, 0, 0, t_widget_event_kind::POINTER_RELEASE});
  EXPECT_EQ(c.get_selection(), 5);
  EXPECT_EQ(c.get_text(), "item 5");
  EXPECT_EQ(parent.events.back().kind, t_widget_event_kind::POINTER_RELEASE);
  EXPECT_TRUE(c.rows.empty());
  parent.events.clear();
  // Five rows have offsets 0 to 4. Offset 5 must be dropped, although the list does have an
  // element there.
  c.on_child_event({44 + 5, 0, 0, t_widget_event_kind::POINTER_RELEASE});  // past the last row
  EXPECT_TRUE(parent.events.empty());

  // Asked for, the rows are made at the width of the list, labelled from the first shown element.
  ASSERT_NE(c.row(4), nullptr);
  ASSERT_EQ(c.rows.size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(c.row(i)->label, wxString::Format("item %d", static_cast<int>(5 + i)));
    // The rows are one unit narrower than the combo: 12 - 1 = 11.
    EXPECT_FLOAT_EQ(c.row(i)->bbox.x2, 11);
  }
  // A new number of rows lets the made ones go until asked for again.
  c.set_visible_rows(3);
  EXPECT_TRUE(c.rows.empty());
  // Offset 3 is out of range now and answers null, yet the request still makes the three valid
  // rows.
  EXPECT_EQ(c.row(3), nullptr);
  EXPECT_EQ(c.rows.size(), 3u);
}

}  // namespace
