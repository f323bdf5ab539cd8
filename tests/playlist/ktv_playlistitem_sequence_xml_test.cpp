// The sequence items' elements: every kind saved, checked by xmllint, read into a new item and saved
// again unchanged; attribute order; the words stored untranslated and the messages for words of
// another language; what each reader keeps of odd values, dates after 2038 and old date files.

#include "playlist/items/ktv_playlistitem_advance.h"
#include "playlist/items/ktv_playlistitem_clear.h"
#include "playlist/items/ktv_playlistitem_cond_date.h"
#include "playlist/items/ktv_playlistitem_cond_time.h"
#include "playlist/items/ktv_playlistitem_fade.h"
#include "playlist/items/ktv_playlistitem_goto_start.h"
#include "sequence_test_support.h"
#include "support/ktv_log_capture.h"
#include "support/ktv_test_env.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cstdlib>
#include <functional>

namespace ktv::test {
namespace {

using sequence_xml_test = sequence_test;

// Prints a node to text through the TinyXML printer, so two elements can be compared as one
// string, with values, children and attribute order all counting.
std::string xml_text(const TiXmlNode& node) {
  TiXmlPrinter printer;
  node.Accept(&printer);
  return printer.CStr();
}

// Lists the names in the order the element holds them. They are copied into strings, so the list
// outlives a temporary element such as the one saved() returns.
std::vector<std::string> attribute_names(const TiXmlElement& e) {
  std::vector<std::string> names;
  for (const TiXmlAttribute* a = e.FirstAttribute(); a; a = a->Next()) names.push_back(a->Name());
  return names;
}

// The item's element alone.
TiXmlElement saved(ktv_playlistitem& item) {
  // The item appends its element to this local root, and the return copies it out before the root
  // is destroyed. The item must write at least one element, as the pointer is dereferenced
  // unchecked.
  TiXmlElement root("root");
  item.save_xml(&root);
  return *root.FirstChildElement();
}

TEST_F(sequence_xml_test, every_kind_survives_a_round_trip_through_a_checked_file) {
  ktv_playlistcontainer grid;
  // 2040-01-01 UTC in milliseconds. The seconds already exceed the signed 32-bit limit of
  // 2147483647, and int64_t keeps the multiplication in 64 bits.
  const int64_t y2040 = int64_t{2208988800} * 1000;
  // One row per kind: the type to create, the element name expected in the file, and an edit
  // giving the item values to carry through. Three kinds share the name PlaylistItemAdvance.
  const struct {
    int32_t type;
    const char* element;
    std::function<void(ktv_playlistitem&)> edit;
  } kinds[] = {
      {PLAYLISTITEM_ADVANCE, "PlaylistItemAdvance",
       [](ktv_playlistitem& i) {
         // A cast to a reference throws std::bad_cast when the created item is of another kind, so
         // a wrong item fails the test instead of being edited.
         auto& a = dynamic_cast<ktv_playlistitem_advance&>(i);
         a.delay_ms = 2500;
         a.jump_direction = "Go to";
         // Non-ASCII letters plus a quote, an ampersand and a less-than sign, which have to be
         // escaped inside an attribute value.
         a.jump_cue_name = wxString::FromUTF8("Finale – 東京 \"&<");
         a.jump_amount = 3;
       }},
      {PLAYLISTITEM_COND_TIME, "PlaylistItemAdvance",
       [](ktv_playlistitem& i) {
         auto& t = dynamic_cast<ktv_playlistitem_cond_time&>(i);
         t.condition_time_ms = 64800000;
         t.condition_switch = "After";
         t.jump_direction = "Go back";
         t.jump_amount_list = "2,3x2";  // every entry 2: the amount drawn at load is known
         t.jump_amount = 2;
       }},
      {PLAYLISTITEM_COND_DATE, "PlaylistItemAdvance",
       [&](ktv_playlistitem& i) {
         auto& d = dynamic_cast<ktv_playlistitem_cond_date&>(i);
         d.condition_date = y2040;
         d.condition_switch = "After";
       }},
      {PLAYLISTITEM_FADE, "PlaylistItemFade",
       [](ktv_playlistitem& i) {
         auto& f = dynamic_cast<ktv_playlistitem_fade&>(i);
         f.fade_target_time = 4000;
         // 0.25 is exact in binary, so the trip through decimal text brings no rounding
         // difference.
         f.fade_target_value = 0.25;
         f.clear_after_fade = true;
       }},
      {PLAYLISTITEM_CLEAR, "PlaylistItemClear", [](ktv_playlistitem& i) { i.cell_text = "Stop"; }},
      {PLAYLISTITEM_GOTO_START, "PlaylistItemGotoStart",
       [](ktv_playlistitem& i) { dynamic_cast<ktv_playlistitem_goto_start&>(i).issue_play_command = true; }},
  };
  const std::string folder = fresh_folder("sequence-xml");
  for (const auto& k : kinds) {
    ktv_playlistitem* item = grid.create_item({1, 2}, k.type).raw();
    ASSERT_NE(item, nullptr) << k.type;
    k.edit(*item);
    // Set outside the edits, so the round trip covers this shared field for each kind.
    item->action_skip_in_rehearsal = true;
    TiXmlDocument document;
    TiXmlElement root("root");
    item->save_xml(&root);
    document.InsertEndChild(root);
    // Named by type number, because the element name would give three kinds the same file.
    const std::string path = folder + "/" + std::to_string(k.type) + ".xml";
    ASSERT_TRUE(document.SaveFile(path.c_str()));
    // A second parser judges the file: xmllint exits with 0 only if it is well formed. The test
    // therefore needs xmllint on the path; without it the shell's status is not 0 either.
    EXPECT_EQ(std::system(("xmllint --noout '" + path + "'").c_str()), 0) << k.element;

    TiXmlDocument read;
    ASSERT_TRUE(read.LoadFile(path.c_str()));
    const TiXmlElement* element = read.RootElement()->FirstChildElement();
    ASSERT_NE(element, nullptr);
    EXPECT_STREQ(element->Value(), k.element);
    ktv_playlistitem* loaded = grid.create_item({0, 0}, k.type).raw();
    loaded->load_xml(element, 0);
    // The loaded item was created in another cell. The position is part of what is saved, so it
    // must match the first item's before the texts are compared.
    loaded->set_position({1, 2});
    EXPECT_EQ(xml_text(saved(*loaded)), xml_text(*element)) << k.element;
  }
  // Auto Step's attributes in their order: its own, the jump's, then the common ones.
  ktv_playlistitem* step = grid.create_item({0, 1}, PLAYLISTITEM_ADVANCE).raw();
  const std::vector<std::string> names = attribute_names(saved(*step));
  ASSERT_GE(names.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 6),
            (std::vector<std::string>{"FadeTargetTime", "CondJumpAmount", "CondJumpName", "CondJumpAmountString",
                                      "CondBackforthToken", "PreviousPosCol"}));
  ktv_playlistitem* date = grid.create_item({0, 1}, PLAYLISTITEM_COND_DATE).raw();
  EXPECT_EQ(attribute_names(saved(*date)).front(), "CondDateToken");
  EXPECT_EQ(attribute_names(saved(*date))[1], "CondSwitchToken");
}

TEST_F(sequence_xml_test, readers_keep_what_they_cannot_use_and_read_old_dates) {
  ktv_playlistcontainer grid;
  const auto element = [](std::initializer_list<std::pair<const char*, const char*>> attributes) {
    TiXmlElement e("Item");
    for (const auto& [name, value] : attributes) e.SetAttribute(name, value);
    return e;
  };
  auto* fade = dynamic_cast<ktv_playlistitem_fade*>(grid.create_item({0, 0}, PLAYLISTITEM_FADE).raw());
  TiXmlElement e = element({{"ClearAfterFade", "2"}});
  // Starts from true, so the false expected below can only come from the reader.
  fade->clear_after_fade = true;
  fade->load_xml(&e, 0);
  EXPECT_FALSE(fade->clear_after_fade) << "only 1 is true";
  EXPECT_EQ(fade->fade_target_time, 1000) << "a missing time keeps the default";

  auto* go = dynamic_cast<ktv_playlistitem_goto_start*>(grid.create_item({0, 1}, PLAYLISTITEM_GOTO_START).raw());
  e = element({{"IssuePlayCommand", "2"}});
  go->issue_play_command = true;
  go->load_xml(&e, 0);
  EXPECT_FALSE(go->issue_play_command);

  auto* time = dynamic_cast<ktv_playlistitem_cond_time*>(grid.create_item({0, 2}, PLAYLISTITEM_COND_TIME).raw());
  e = element({{"CondTimeToken", "64800"}});
  time->load_xml(&e, 0);
  // The file holds seconds and the field milliseconds: 64800 becomes 64800000, which is 18:00:00.
  EXPECT_EQ(time->condition_time_ms, 64800000);
  // The item still holds the value from the load above. Reading just the leading digits would give
  // 18 seconds, or 18000.
  e = element({{"CondTimeToken", "18:00"}});
  time->load_xml(&e, 0);
  EXPECT_EQ(time->condition_time_ms, 64800000) << "not an integer: unchanged";
  time->update_cell_label();
  EXPECT_EQ(time->get_text(), "Time Condition | 18:00:00");

  auto* date = dynamic_cast<ktv_playlistitem_cond_date*>(grid.create_item({0, 3}, PLAYLISTITEM_COND_DATE).raw());
  const struct {
    const char* token;
    std::optional<int64_t> read;
    const char* written;
  } dates[] = {
      {"1893456000", int64_t{1893456000} * 1000, "1893456000"},  // 2030-01-01, as old files hold it
      {"-1", std::nullopt, "-1"},
      {"2208988800", int64_t{2208988800} * 1000, "2208988800"},  // 2040 stays 2040
      {"99999999999", int64_t{99999999999} * 1000, "99999999999"},
  };
  // One item takes the tokens in turn, so order matters: -1 must clear the date left by the row
  // before it, and the next row must set one again. The last token exceeds even 32 unsigned bits.
  for (const auto& d : dates) {
    e = element({{"CondDateToken", d.token}});
    date->load_xml(&e, 0);
    EXPECT_EQ(date->condition_date, d.read) << d.token;
    EXPECT_STREQ(saved(*date).Attribute("CondDateToken"), d.written) << d.token;
  }
}

TEST_F(sequence_xml_test, words_of_another_language_fall_back_with_their_message) {
  ktv_playlistcontainer grid;
  log_capture log;
  auto* date = dynamic_cast<ktv_playlistitem_cond_date*>(grid.create_item({1, 2}, PLAYLISTITEM_COND_DATE).raw());
  TiXmlElement e("PlaylistItemAdvance");
  e.SetAttribute("CondBackforthToken", "Vorwärts");
  e.SetAttribute("CondSwitchToken", "Vorher");
  // Both fields start away from the defaults, so the values expected after loading show that the
  // fallback replaced them rather than leaving them alone.
  date->condition_switch = "After";
  date->jump_direction = "Go back";
  date->load_xml(&e, 0);
  EXPECT_EQ(date->jump_direction, "Go forward");
  EXPECT_EQ(date->condition_switch, "Before");
  // The message counts from one and puts the row first: the item at column 1, row 2 is reported as
  // 3/2.
  EXPECT_TRUE(
      log.contains("PL008: Playlist load error. Playlist was stored with translation active and loaded with "
                   "translation inactive. Set CondBackforthToken to default: Go forward (Row/Col:) 3/2"));
  EXPECT_TRUE(
      log.contains("PL009: Playlist load error. Playlist was stored with translation active and loaded with "
                   "translation inactive. Set CondSwitchToken to default: Before (Row/Col:) 3/2"));
  // Saving now writes the default words, so the foreign ones do not return to the file. The named
  // copy keeps the attribute pointers below valid.
  const TiXmlElement written = saved(*date);
  EXPECT_STREQ(written.Attribute("CondBackforthToken"), "Go forward");
  EXPECT_STREQ(written.Attribute("CondSwitchToken"), "Before");
}

}  // namespace
}  // namespace ktv::test
