// The "Keystone2Element" record: round trips, attributes that are missing, values out of range and
// pivot records that do not match the grid.

#include <tinyxml.h>

#include <string>

#include "mapping_test_support.h"
#include "support/ktv_log_capture.h"

namespace {

using ktv::test::log_capture;
using ktv::test::mapping_test;

// Sends elements through the whole path of a saved file: save_xml builds the record, a printer
// turns it into text, the text is parsed again and load_xml fills a new default element. Other
// tests feed hand-written records into the same load to see which value replaces a missing or
// impossible one. What load_xml reports is read from a log_capture, which must be created before
// the load. Notices about adjusted values and errors about missing pivots are kept apart there.
class keystone2element_xml : public mapping_test {
 protected:
  // The record of an element, parsed back from its text as a file would hold it.
  static std::string record_text(ktv_keystone2element& e) {
    // save_xml appends its record to a parent, so a throwaway one is needed; only the child is
    // printed.
    TiXmlElement holder("holder");
    e.save_xml(&holder);
    TiXmlPrinter printer;
    holder.FirstChildElement()->Accept(&printer);
    return printer.CStr();
  }
  static ktv_keystone2element& load(const std::string& text) {
    TiXmlDocument doc;
    doc.Parse(text.c_str());
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value.
    EXPECT_FALSE(doc.Error()) << text;
    // Starts from defaults, so whatever differs afterwards came from the record. The registry
    // holds the element, which is why the reference stays valid after the document is gone.
    ktv_keystone2element& e = *keystone2_make_default_element();
    e.load_xml(doc.RootElement(), 7);
    return e;
  }
};

TEST_F(keystone2element_xml, a_record_round_trips_through_its_text) {
  ktv_keystone2element& e = *make_element(3, t_bbox(-0.25f, -0.5f, 0.75f, 0.5f));
  e.set_xy(0.125f, -0.25f);
  e.keystone_element_name = "Bühne links";
  e.helper_texture = "Raster_White";
  e.helper_texture_size = "1920x1080";
  e.video_track_number = 2;
  e.video_layer_number = 3;
  e.iprecision = 24;
  e.fopacity = 0.5f;
  e.bshow_in_uv = false;
  e.set_construction_mode(KEYSTONE2_MODE_PIVOT);
  e.iscale = 50;
  // Scale and rotation are applied before saving, so the recorded pivots already contain them.
  e.apply_scale();
  e.frotation = 4500;
  e.apply_rotation();
  e.uv_pivot.set_xy(0.0625f, 0.125f);
  e.name_pivot.set_xy(-0.25f, 0.625f);
  for (size_t i = 0; i < e.pivots.size(); ++i) {
    ktv_keystone2pivot& p = *e.pivots[i];
    // Eighths, sixteenths and thirty-seconds are exact in binary and short in decimal, so the text
    // loses nothing and the texture coordinates can be compared exactly below.
    p.set_color(i / 8.0f, 1 - i / 8.0f, 0.5f, 1);
    p.set_uv_position(i / 16.0, i / 32.0);
    p.store_key(1);
  }

  const std::string text = record_text(e);
  ktv_keystone2element& back = load(text);
  EXPECT_EQ(back.keystone_element_name, "Bühne links");
  EXPECT_EQ(back.helper_texture, "Raster_White");
  EXPECT_EQ(back.helper_texture_size, "1920x1080");
  EXPECT_EQ(back.video_track_number, 2);
  EXPECT_EQ(back.video_layer_number, 3);
  EXPECT_EQ(back.iprecision, 24);
  EXPECT_EQ(back.inumpivots, 3);
  EXPECT_EQ(back.iscale, 50);
  // The applied scale has to load as 50 together with iscale. If it stayed at 100, the next
  // apply_scale would halve pivots that are already halved; applied_rotation follows the same
  // rule.
  EXPECT_EQ(back.applied_scale, 50);
  EXPECT_EQ(back.frotation, 4500);
  EXPECT_EQ(back.applied_rotation, 4500);
  EXPECT_FLOAT_EQ(back.fopacity, 0.5f);
  EXPECT_FALSE(back.bshow_in_uv);
  EXPECT_EQ(back.construction_mode, KEYSTONE2_MODE_PIVOT);
  EXPECT_EQ(back.get_position(), e.get_position());
  EXPECT_EQ(back.uv_pivot.get_position(), e.uv_pivot.get_position());
  EXPECT_EQ(back.name_pivot.get_position(), e.name_pivot.get_position());
  ASSERT_EQ(back.pivots.size(), 9u);
  for (size_t i = 0; i < 9; ++i) {
    const ktv_keystone2pivot& a = *e.pivots[i];
    const ktv_keystone2pivot& b = *back.pivots[i];
    // A tolerance is needed here, as the turned coordinates are no short decimals and are rounded
    // in the text.
    EXPECT_NEAR(b.x, a.x, 1e-5) << i;
    EXPECT_NEAR(b.y, a.y, 1e-5) << i;
    EXPECT_EQ(b.get_uv_position(), a.get_uv_position()) << i;
    EXPECT_FLOAT_EQ(b.color.r, a.color.r) << i;
    EXPECT_EQ(b.keys.size(), 2u) << i;
    EXPECT_EQ(b.get_grid_position(), a.get_grid_position()) << i;
  }
  // The bounds are those of the loaded pivots.
  float min_x = 10, max_v = -10;
  for (const auto& p : back.pivots) {
    min_x = std::min(min_x, p->x);
    max_v = std::max(max_v, static_cast<float>(p->get_v()));
  }
  // Checks that the bounds were computed again after the pivots were read and are not left over
  // from the default grid.
  EXPECT_FLOAT_EQ(back.position_bounds.x1, min_x);
  EXPECT_FLOAT_EQ(back.uv_bounds.y2, max_v);
}

TEST_F(keystone2element_xml, the_record_is_nested_under_its_parent_in_order) {
  ktv_keystone2element& e = *make_element(3);
  TiXmlElement parent("Keystone2ElementSoftedge");
  // An earlier sibling shows that the record is appended behind existing children and does not
  // replace or precede them.
  parent.InsertEndChild(TiXmlElement("first"));
  e.save_xml(&parent);
  const TiXmlElement* record = parent.FirstChildElement()->NextSiblingElement();
  ASSERT_NE(record, nullptr);
  EXPECT_STREQ(record->Value(), "Keystone2Element");
  std::vector<std::string> children;
  for (const TiXmlElement* c = record->FirstChildElement(); c; c = c->NextSiblingElement())
    children.push_back(c->Value());
  // Twelve children: the element's own position, nine grid pivots, then the texture and the label
  // pivot. The grid pivots carry no index and are matched by their order alone.
  std::vector<std::string> expected{"Pivot"};
  expected.insert(expected.end(), 9, "Keystone2Pivot");
  expected.push_back("BasePivotUV");
  expected.push_back("BasePivotName");
  EXPECT_EQ(children, expected);
  const char* order[] = {"frotation",
                         "fopacity",
                         "iprecision",
                         "inumpivots",
                         "iscale",
                         "video_track_number",
                         "video_layer_number",
                         "keystone_element_name",
                         "helper_texture",
                         "helper_texture_size",
                         "bshow_in_uv",
                         "construction_mode",
                         "type"};
  const TiXmlAttribute* a = record->FirstAttribute();
  for (const char* name : order) {
    ASSERT_NE(a, nullptr) << name;
    EXPECT_STREQ(a->Name(), name);
    a = a->Next();
  }
  // Nothing may follow the thirteenth attribute, so a newly saved attribute has to be added to the
  // list above.
  EXPECT_EQ(a, nullptr);
}

TEST_F(keystone2element_xml, missing_and_empty_attributes_take_their_defaults) {
  struct row {
    const char* record;
    const char* name;
    const char* helper;
    int32_t pivots;
    int32_t mode;
  };
  // An empty name or helper counts as missing and takes the default too, while a given value is
  // kept next to defaulted ones.
  const row rows[] = {
      {R"(<Keystone2Element/>)", "Element", "Video", 2, 0},
      {R"(<Keystone2Element keystone_element_name="" helper_texture=""/>)", "Element", "Video", 2, 0},
      {R"(<Keystone2Element keystone_element_name="Front" construction_mode="1"/>)", "Front", "Video", 2, 1},
  };
  for (const row& r : rows) {
    log_capture log;
    ktv_keystone2element& e = load(r.record);
    EXPECT_EQ(e.keystone_element_name, r.name) << r.record;
    EXPECT_EQ(e.helper_texture, r.helper) << r.record;
    EXPECT_EQ(e.inumpivots, r.pivots) << r.record;
    EXPECT_EQ(e.construction_mode, r.mode) << r.record;
    EXPECT_EQ(e.iprecision, 10) << r.record;
    EXPECT_EQ(e.iscale, 100) << r.record;
  }
}

TEST_F(keystone2element_xml, values_out_of_range_are_clamped_with_a_notice) {
  struct row {
    const char* attributes;
    int32_t pivots, precision, scale;
    const char* notice;  // null: none
  };
  // The limits themselves pass without a notice, as the first row shows; one step beyond, 9 pivots
  // or 1, is moved to the nearest limit and reported with both numbers.
  const row rows[] = {
      {R"(inumpivots="2" iprecision="128" iscale="200")", 2, 128, 200, nullptr},
      {R"(inumpivots="9")", 8, 10, 100, "inumpivots 9 is outside 2..8, 8 is used"},
      {R"(inumpivots="1")", 2, 10, 100, "inumpivots 1 is outside 2..8, 2 is used"},
      {R"(inumpivots="-5")", 2, 10, 100, "inumpivots -5"},
      {R"(iprecision="100000")", 2, 128, 100, "iprecision 100000 is outside 2..128, 128 is used"},
      {R"(iprecision="0")", 2, 2, 100, "iprecision 0"},
      {R"(iscale="0")", 2, 10, 1, "iscale 0 is outside 1..200, 1 is used"},
      {R"(iscale="5000")", 2, 10, 200, "iscale 5000"},
  };
  for (const row& r : rows) {
    log_capture log;
    ktv_keystone2element& e = load(std::string("<Keystone2Element keystone_element_name=\"E\" ") + r.attributes + "/>");
    EXPECT_EQ(e.inumpivots, r.pivots) << r.attributes;
    EXPECT_EQ(e.iprecision, r.precision) << r.attributes;
    EXPECT_EQ(e.iscale, r.scale) << r.attributes;
    // The grid must be built from the clamped count: 9 pivots per side become 8 and thus 64
    // pivots, not 81.
    EXPECT_EQ(e.pivots.size(), static_cast<size_t>(r.pivots * r.pivots)) << r.attributes;
    for (const auto& p : e.pivots) EXPECT_TRUE(std::isfinite(p->x) && std::isfinite(p->y)) << r.attributes;
    if (r.notice) {
      EXPECT_TRUE(log.contains(r.notice)) << r.attributes;
      // The element is named in the log, so a user with many elements can find the record.
      EXPECT_TRUE(log.contains("Keystone2Element \"E\"")) << r.attributes;
    } else {
      // These records contain no pivots, which is logged as an error; it must not appear among the
      // notices.
      EXPECT_TRUE(log.notices().empty()) << r.attributes;
    }
  }
  // A rotation that is no number leaves the pivots alone.
  ktv_keystone2element& e = load(R"(<Keystone2Element frotation="nan" fopacity="inf"/>)");
  // A NaN taken over here would spread into every pivot coordinate with the next rotation. NaN
  // becomes 0 and the infinite opacity 0.2.
  EXPECT_EQ(e.frotation, 0.0f);
  EXPECT_FLOAT_EQ(e.fopacity, 0.2f);
  EXPECT_FLOAT_EQ(e.pivots[3]->x, 0.5f);
}

TEST_F(keystone2element_xml, pivot_records_fill_the_grid_in_order) {
  // Fewer records than pivots: the error, and the pivots read so far keep their values.
  {
    log_capture log;
    ktv_keystone2element& e = load(R"(<Keystone2Element inumpivots="3"/>)");
    EXPECT_TRUE(log.contains("Null pointer at xml_pivot"));
    EXPECT_EQ(e.pivots.size(), 9u);
  }
  {
    log_capture log;
    ktv_keystone2element& e = load(R"(<Keystone2Element inumpivots="2">
        <Keystone2Pivot u_coord="0.5"><Pivot transX="0.25" transY="0.125"/></Keystone2Pivot>
      </Keystone2Element>)");
    EXPECT_TRUE(log.contains("Null pointer at xml_pivot"));
    // The single record fills pivot 0 before the missing second one stops the reading.
    EXPECT_FLOAT_EQ(e.pivots[0]->x, 0.25f);
    EXPECT_FLOAT_EQ(e.pivots[0]->get_u(), 0.5f);
  }
  // A full record written by an element loads exactly its nine pivots; extra siblings are ignored.
  ktv_keystone2element& source = *make_element(3);
  for (size_t i = 0; i < 9; ++i) source.pivots[i]->set_xy(i * 0.125f, -0.0625f * i);
  std::string text = record_text(source);
  // rfind hits the closing tag of the record itself, so the tenth pivot lands behind the last
  // child.
  text.insert(text.rfind("</Keystone2Element>"), "<Keystone2Pivot u_coord=\"9\"/>");
  log_capture log;
  ktv_keystone2element& e = load(text);
  // The extra pivot is not an error; reading ends once the grid is full.
  EXPECT_TRUE(log.errors().empty());
  ASSERT_EQ(e.pivots.size(), 9u);
  for (size_t i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(e.pivots[i]->x, i * 0.125f) << i;
}

}  // namespace
