// Cue items keep their files: every kind reads a stored element with a value other than the default
// in each of its fields and writes it back byte for byte, and its undo history gives those values
// back after they were overwritten.

#include "playlist_test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <tinyxml.h>

namespace ktv::test {
namespace {

class item_fields_test : public playlist_test {
 protected:
  void SetUp() override {
    playlist_test::SetUp();
    // The program's own classes, not the recording stand-ins.
    playlistitem_register_class(PLAYLISTITEM_FADE, {});
    playlistitem_register_class(PLAYLISTITEM_TRIGGER, {});
    config()->set_int("/windows/misc/playlistgrid", "cols", 8);
    config()->set_int("/windows/misc/playlistgrid", "cues", 30);
  }
};

std::string printed(const TiXmlNode& node) {
  TiXmlPrinter printer;
  node.Accept(&printer);
  return printer.CStr();
}

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

int attribute_int(const TiXmlElement& element, const char* name) {
  int value = -1;
  element.QueryIntAttribute(name, &value);
  return value;
}

const char* const kFixture = KTV_TEST_FIXTURES "/playlist/cue_items.xml";

// What a kind's undo history holds.
enum class history { everything, common_only, nothing };
history history_of(int32_t type) {
  switch (type) {
    case PLAYLISTITEM_CLEAR:
    case PLAYLISTITEM_RESET_COUNTER:
    case PLAYLISTITEM_JAVASCRIPT:
      return history::nothing;
    case PLAYLISTITEM_PTZCAM:
      return history::common_only;
    default:
      return history::everything;
  }
}

TEST_F(item_fields_test, every_kind_writes_back_what_it_read_byte_for_byte) {
  const std::string stored = read_text(kFixture);
  TiXmlDocument document;
  document.Parse(stored.c_str());
  ASSERT_FALSE(document.Error()) << document.ErrorDesc();
  const TiXmlElement* root = document.RootElement();
  ASSERT_NE(root, nullptr);

  ktv_playlistcontainer grid;
  TiXmlElement written(root->Value());
  std::set<int32_t> kinds;
  for (const TiXmlElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement()) {
    const int32_t type = attribute_int(*e, "Type");
    const t_cue_position at{attribute_int(*e, "PreviousPosCol"), attribute_int(*e, "PreviousPosCue")};
    ktv_playlistitem* item = grid.create_item(at, type).raw();
    ASSERT_NE(item, nullptr) << e->Value() << " type " << type;
    item->load_xml(e, 1);
    item->save_xml(&written);
    EXPECT_EQ(printed(*written.LastChild()), printed(*e)) << "type " << type;
    kinds.insert(type);
  }
  EXPECT_EQ(printed(written), stored);
  for (const t_playlistitem_type_info& info : playlistitem_types()) {
    EXPECT_TRUE(kinds.count(info.type)) << "the fixture lacks " << info.class_name;
  }
}

// The item's element without its cell label ("Comment"), which the cell derives from the state;
// with common_only just what every item has.
std::string state_xml(ktv_playlistitem& item, bool common_only = false) {
  TiXmlElement parent("cells");
  item.save_xml(&parent);
  TiXmlElement* element = parent.FirstChildElement();
  if (!element) return {};
  element->RemoveAttribute("Comment");
  if (!common_only) return printed(*element);
  TiXmlElement common("common");
  for (const char* name : {"CellText", "ActionSkipAlways", "ActionSkipInRehearsal"}) {
    if (const char* value = element->Attribute(name)) common.SetAttribute(name, value);
  }
  if (const TiXmlElement* colour = element->FirstChildElement("CellColor")) common.InsertEndChild(*colour);
  return printed(common);
}

TEST_F(item_fields_test, every_kind_undoes_an_overwrite_back_to_the_stored_values) {
  TiXmlDocument document;
  document.Parse(read_text(kFixture).c_str());
  ASSERT_NE(document.RootElement(), nullptr);
  ktv_playlistcontainer grid;
  for (const TiXmlElement* e = document.RootElement()->FirstChildElement(); e; e = e->NextSiblingElement()) {
    const int32_t type = attribute_int(*e, "Type");
    const t_cue_position at{attribute_int(*e, "PreviousPosCol"), attribute_int(*e, "PreviousPosCue")};
    // A fresh item of the kind at the same cell writes the defaults.
    ktv_playlistitem* fresh = grid.create_item(at, type).raw();
    ASSERT_NE(fresh, nullptr);
    TiXmlElement defaults_parent("cells");
    fresh->save_xml(&defaults_parent);
    const TiXmlElement* default_element = defaults_parent.FirstChildElement();
    const std::string defaults = state_xml(*fresh);

    ktv_playlistitem* item = grid.create_item(at, type).raw();
    item->load_xml(e, 1);
    item->store_undo_step();
    const std::string stored = state_xml(*item);
    const std::string stored_common = state_xml(*item, true);
    ASSERT_NE(stored, defaults) << "type " << type << ": the fixture holds only defaults";
    item->load_xml(default_element, 1);
    item->store_undo_step();
    ASSERT_EQ(state_xml(*item), defaults) << "type " << type;
    // Reading an element may record a step of its own: undo goes back over the steps that hold the
    // defaults.
    int undone = 0;
    for (; undone < 3 && state_xml(*item) == defaults; ++undone) item->undo();
    switch (history_of(type)) {
      case history::everything:
        EXPECT_EQ(state_xml(*item), stored) << "type " << type;
        break;
      case history::common_only:
        EXPECT_EQ(state_xml(*item, true), stored_common) << "type " << type;
        break;
      case history::nothing:
        EXPECT_EQ(state_xml(*item), defaults) << "type " << type;
        break;
    }
    for (int i = 0; i < undone; ++i) item->redo();
    EXPECT_EQ(state_xml(*item), defaults) << "type " << type;
  }
}

}  // namespace
}  // namespace ktv::test
