// Cue items: the factory's type table, the base attributes through an XML round trip, the empty
// item's undo and colour, and the cell fill.

#include "core/ktv_conversions.h"
#include "playlist/items/ktv_playlistitem_none.h"
#include "playlist_test_support.h"
#include "support/ktv_log_capture.h"

#include <gtest/gtest.h>

#include <set>
#include <tinyxml.h>

namespace ktv::test {
namespace {

using item_test = playlist_test;

// The returned std::string is a copy, which matters because CStr() points into the local printer
// and would dangle once the function ends.
std::string xml_text(const TiXmlNode& node) {
  TiXmlPrinter printer;
  node.Accept(&printer);
  return printer.CStr();
}

// Walks ids from below the table to above it, so the test catches a kind that is missing as well
// as an id that makes an item it should not.
TEST_F(item_test, the_factory_makes_every_kind_of_the_table_and_nothing_else) {
  playlistitem_register_class(PLAYLISTITEM_FADE, {});
  playlistitem_register_class(PLAYLISTITEM_TRIGGER, {});
  ktv_playlistcontainer grid;
  const struct {
    int32_t id;
    // Kinds 3, 7 and 8 share the element name "PlaylistItemAdvance" and differ in colour key, so
    // the element name alone does not identify a kind; the numeric id does.
    const char* element;
    const char* colour_key;
    int r, g, b;
  } kinds[] = {
      {0, "PlaylistItemNone", "PlaylistItemNone", 115, 115, 115},
      {1, "PlaylistItemTrigger", "PlaylistItemTrigger", 34, 145, 66},
      {3, "PlaylistItemAdvance", "PlaylistItemAdvance", 26, 188, 156},
      {7, "PlaylistItemAdvance", "PlaylistItemCondTime", 155, 89, 182},
      {8, "PlaylistItemAdvance", "PlaylistItemCondData", 142, 68, 173},
      {10, "PlaylistItemSendMIDI", "PlaylistItemSendMIDI", 44, 62, 80},
      {17, "PlaylistItemPJLINKCommand", "PlaylistItemPJLINKCommand", 6, 64, 155},
      {19, "PlaylistItemLoadShow", "PlaylistItemLoadShow", 255, 146, 0},
      {23, "PlaylistItemPTZCam", "PlaylistItemPTZCam", 200, 180, 0},
  };
  for (const auto& k : kinds) {
    const t_playlistitem_type_info* info = playlistitem_type_info(k.id);
    ASSERT_NE(info, nullptr) << k.id;
    EXPECT_STREQ(info->element, k.element);
    EXPECT_STREQ(info->colour_key, k.colour_key);
    // The table stores colours as floats from 0 to 1. Adding 0.5 before the truncating cast rounds
    // to the nearest byte; without it a product such as 33.99999 would give 33 instead of 34.
    EXPECT_EQ(static_cast<int>(info->r * 255 + 0.5f), k.r) << k.id;
    EXPECT_EQ(static_cast<int>(info->b * 255 + 0.5f), k.b) << k.id;
  }
  // Ids 0 to 23 without 21 make 23 entries, the same set that names_a_class describes below.
  EXPECT_EQ(playlistitem_types().size(), 23u);
  // The ids -1, 21, 24 and 25 are the probes that must give an empty pointer; the other 23 must
  // give an item.
  for (int32_t id = -1; id <= 25; ++id) {
    const ktv_wptr<ktv_playlistitem> item = playlistitem_create(&grid, id, {1, 2});
    const bool names_a_class = id >= 0 && id <= 23 && id != 21;
    ASSERT_EQ(static_cast<bool>(item), names_a_class) << id;
    // An empty pointer is the correct result for an unknown id, so the loop moves on before the
    // item is dereferenced.
    if (!item) continue;
    EXPECT_EQ(item->type, id);
    EXPECT_EQ(item->get_position(), (t_cue_position{1, 2}));
    EXPECT_EQ(item->get_type(), WIDGET_TYPE_PLAYLISTITEM);
    // Every kind of the table has its class; 0 is the empty item.
    EXPECT_TRUE(playlistitem_class_available(id)) << id;
    // The comparison works both ways: id 0 must be the empty item, and no other kind may quietly
    // fall back to it.
    EXPECT_EQ(dynamic_cast<ktv_playlistitem_none*>(item.raw()) != nullptr, id == 0) << id;
  }
  // The configured colour: the built-in one written on first use, a changed text for new items.
  EXPECT_EQ(config()->get_string("/windows/misc/playlistgrid/plitemcolor", "PlaylistItemFade", ""),
            col4f_to_string({39 / 255.0f, 174 / 255.0f, 96 / 255.0f, 1}));
  // Colours are read from the configuration when an item is made, so the change must come before
  // the next create. Built-in grey has a green part of about 0.45, so a green of 0 proves the
  // configured text was used.
  config()->set_string("/windows/misc/playlistgrid/plitemcolor", "PlaylistItemNone", "1 0 0 1");
  EXPECT_EQ(playlistitem_create(&grid, 0, {0, 0})->cell_color.g, 0.0f);
}

// Saves an item with changed attributes, loads the element into a second item and compares, then
// loads a sparse element to see what absent or odd attributes do.
TEST_F(item_test, every_base_attribute_survives_a_round_trip) {
  ktv_playlistcontainer grid;
  ktv_playlistitem* item = grid.create_item({2, 5}, PLAYLISTITEM_NONE).raw();
  // The cell text and the label are two separate values, stored as CellText and Comment. Both hold
  // characters outside ASCII, so a conversion through a local code page would damage them and fail
  // the test.
  item->cell_text = wxString::FromUTF8("Überblende – 東京");
  item->set_text(wxString::FromUTF8("Label ä"));
  item->cell_color = {0.25f, 0.5f, 0.75f, 1.0f};
  item->action_skip_always = true;
  item->action_skip_in_rehearsal = true;
  TiXmlElement parent("cells");
  item->save_xml(&parent);
  const TiXmlElement* element = parent.FirstChildElement("PlaylistItemNone");
  ASSERT_NE(element, nullptr) << xml_text(parent);
  EXPECT_STREQ(element->Attribute("PreviousPosCol"), "2");
  EXPECT_STREQ(element->Attribute("PreviousPosCue"), "5");
  EXPECT_STREQ(element->Attribute("Type"), "0");
  EXPECT_STREQ(element->Attribute("Comment"), "Label ä");
  EXPECT_STREQ(element->Attribute("CellText"), "Überblende – 東京") << "texts are UTF-8";
  EXPECT_STREQ(element->Attribute("ActionSkipAlways"), "1");
  ASSERT_NE(element->FirstChildElement("CellColor"), nullptr);
  EXPECT_NE(element->FirstChildElement("CellColor")->FirstChildElement("color"), nullptr);

  ktv_playlistitem* loaded = grid.create_item({0, 0}, PLAYLISTITEM_NONE).raw();
  // The target item sits in cell {0, 0} while the element says column 2, cue 5. Loading must leave
  // the item where the grid put it.
  loaded->load_xml(element, 1);
  EXPECT_EQ(loaded->cell_text, item->cell_text);
  EXPECT_EQ(loaded->get_text(), item->get_text());
  EXPECT_FLOAT_EQ(loaded->cell_color.b, 0.75f);
  EXPECT_TRUE(loaded->action_skip_always);
  EXPECT_TRUE(loaded->action_skip_in_rehearsal);
  EXPECT_EQ(loaded->get_position(), (t_cue_position{0, 0})) << "the stored position matters only to paste";

  // Missing attributes keep the values; a flag reads its low byte; a colour element without a
  // child keeps the colour.
  TiXmlElement sparse("PlaylistItemNone");
  // A value of 2 has a nonzero low byte and reads as true. 256 is 0x100, whose low byte is 0, so
  // it reads as false although the number itself is not zero.
  sparse.SetAttribute("ActionSkipAlways", "2");
  sparse.SetAttribute("ActionSkipInRehearsal", "256");
  sparse.InsertEndChild(TiXmlElement("CellColor"));
  ktv_playlistitem* fresh = grid.create_item({1, 1}, PLAYLISTITEM_NONE).raw();
  fresh->load_xml(&sparse, 1);
  EXPECT_TRUE(fresh->action_skip_always);
  EXPECT_FALSE(fresh->action_skip_in_rehearsal);
  // 0.45 is the default grey: 0.45 * 255 = 114.75, which rounds to the 115 of the type table.
  EXPECT_FLOAT_EQ(fresh->cell_color.r, 0.45f);
  EXPECT_TRUE(fresh->cell_text.empty());
}

TEST_F(item_test, the_empty_item_undoes_its_own_state) {
  ktv_playlistcontainer grid;
  auto* item = dynamic_cast<ktv_playlistitem_none*>(grid.create_item({0, 0}, PLAYLISTITEM_NONE).raw());
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->undo_state_count(), 1u) << "construction records one step";
  EXPECT_TRUE(item->get_description().empty()) << "an empty cell shows no tooltip";
  item->cell_text = "first";
  // A step is stored after the change it records. The history is then construction, "first",
  // "second", so one undo from "second" lands on "first".
  item->store_undo_step();
  item->cell_text = "second";
  item->store_undo_step();
  item->undo();
  EXPECT_EQ(item->cell_text, "first");
  EXPECT_EQ(item->get_text(), "first") << "the label follows the restored text";
  item->redo();
  EXPECT_EQ(item->cell_text, "second");
}

// Expected bytes are truncated, not rounded. In an odd column the channels and the alpha shrink by
// 0.95: 145 * 0.95 = 137.75 gives 137, and 255 * 0.95 = 242.25 gives 242. The pulse adds an offset
// that rises from -0.15 at 0 ms through 0 at 500 ms: grey 0.45 becomes 0.30, or 76, and then 0.45,
// or 114.
TEST_F(item_test, cell_fill_shades_odd_columns_and_pulses_within_bounds) {
  const t_col4f green{34 / 255.0f, 145 / 255.0f, 66 / 255.0f, 1};
  const t_col4f white{1, 1, 1, 1};
  const struct {
    t_col4f colour;
    int column;
    bool pulsing;
    int64_t clock_ms;
    uint8_t r, g, b, a;
  } cases[] = {
      {green, 0, false, 0, 34, 145, 66, 255},           {green, 1, false, 0, 32, 137, 62, 242},
      {white, 0, true, 999, 255, 255, 255, 255},  // +0.1497: clamped, never wraps
      {kPlaylistItemGrey, 0, true, 0, 76, 76, 76, 255}, {kPlaylistItemGrey, 0, true, 500, 114, 114, 114, 255},
  };
  for (const auto& c : cases) {
    // White at 999 ms would reach 1.1497 * 255 = 293, which stored in a byte without clamping
    // would wrap to 37 and show as nearly black.
    const t_cell_fill f = playlistitem_cell_fill(c.colour, c.column, c.pulsing, c.clock_ms);
    EXPECT_EQ(f.r, c.r) << c.column << " " << c.clock_ms;
    EXPECT_EQ(f.g, c.g) << c.column << " " << c.clock_ms;
    EXPECT_EQ(f.b, c.b) << c.column << " " << c.clock_ms;
    EXPECT_EQ(f.a, c.a) << c.column << " " << c.clock_ms;
  }
}

}  // namespace
}  // namespace ktv::test
