// Soft edges and black levels without GL: their records (order, old layouts, the soft edge's axis),
// duplication through the record, and the grid with its soft edges and black levels.

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "mapping/ktv_keystone2.h"
#include "mapping/ktv_keystone2_blacklevel.h"
#include "mapping/ktv_keystone2_softedge.h"
#include "mapping_test_support.h"
#include "support/ktv_log_capture.h"

namespace {

using ktv::test::log_capture;

// Walks the attributes in their stored order. TinyXML appends a new attribute at the end, so
// comparing this list checks the order in which save_xml wrote the fields as well as their names.
std::vector<std::string> attribute_names(const TiXmlElement& e) {
  std::vector<std::string> names;
  for (const TiXmlAttribute* a = e.FirstAttribute(); a; a = a->Next()) names.push_back(a->Name());
  return names;
}

class keystone2_softedge : public ktv::test::mapping_test {
 protected:
  static ktv_keystone2element_softedge* edge() { return keystone2_make_element<ktv_keystone2element_softedge>(); }
  static ktv_keystone2element_blacklevel* level() { return keystone2_make_element<ktv_keystone2element_blacklevel>(); }
  // Returns a deep copy of the root, because the document and its nodes die with this function.
  // The text must hold a root element: the result of RootElement is dereferenced unchecked.
  static TiXmlElement parse(const std::string& text) {
    TiXmlDocument d;
    d.Parse(text.c_str());
    return *d.RootElement();
  }
};

TEST_F(keystone2_softedge, new_elements_have_their_defaults_and_records_list_fields_in_order) {
  ktv_keystone2element_softedge& e = *edge();
  EXPECT_FLOAT_EQ(e.position_bounds.x1, -0.05f);
  EXPECT_FLOAT_EQ(e.position_bounds.x2, 0.05f);
  EXPECT_FLOAT_EQ(e.position_bounds.y1, -0.5f);
  EXPECT_EQ(e.keystone_element_name, "Softedge");
  EXPECT_EQ(e.type, KEYSTONE2_SOFTEDGE);
  // save_xml appends the record as a child of the element it is given, so a throwaway parent is
  // needed to read it back.
  TiXmlElement parent("p");
  e.save_xml(&parent);
  const TiXmlElement& record = *parent.FirstChildElement("Keystone2ElementSoftedge");
  EXPECT_EQ(attribute_names(record), (std::vector<std::string>{"soft_gamma_bw", "soft_intensity_noise", "red_shift",
                                                               "green_shift", "blue_shift", "softedge_vertical"}));
  double gamma = 0;
  record.QueryDoubleAttribute("soft_gamma_bw", &gamma);
  EXPECT_EQ(gamma, 1.0);
  // The base class fields sit in a nested record of their own, which is why none of them show up
  // in the attribute list above.
  EXPECT_STREQ(record.FirstChildElement()->Value(), "Keystone2Element");

  ktv_keystone2element_blacklevel& b = *level();
  EXPECT_EQ(b.keystone_element_name, "Black Level");
  EXPECT_FLOAT_EQ(b.position_bounds.x1, -0.25f);
  EXPECT_FLOAT_EQ(b.position_bounds.x2, 0.0f);
  EXPECT_FLOAT_EQ(b.opacity, 0.15f);
  EXPECT_FLOAT_EQ(b.saturation, 0.2f);
  EXPECT_FLOAT_EQ(b.power, 1.5f);
  EXPECT_FALSE(b.bshow_in_uv);
  TiXmlElement holder("p");
  b.save_xml(&holder);
  const TiXmlElement& level_record = *holder.FirstChildElement("Keystone2ElementBlacklevel");
  EXPECT_EQ(attribute_names(level_record), (std::vector<std::string>{"edge_smooth", "opacity", "power", "saturation"}));
  EXPECT_STREQ(level_record.FirstChildElement()->Value(), "Keystone2Element");
}

TEST_F(keystone2_softedge, a_record_with_only_some_fields_keeps_the_others) {
  ktv_keystone2element_blacklevel& b = *level();
  // Moves the element off its default place first. A load that reset missing fields instead of
  // keeping them would then show in the position check below.
  b.set_xy(0.3f, 0.3f);
  const TiXmlElement only_power = parse("<Keystone2ElementBlacklevel power=\"3\"/>");
  b.load_xml(&only_power, 1);
  EXPECT_FLOAT_EQ(b.power, 3.0f);
  EXPECT_FLOAT_EQ(b.opacity, 0.15f);
  EXPECT_FLOAT_EQ(b.edge_smooth, 0.0f);
  EXPECT_FLOAT_EQ(b.get_position().first, 0.3f);
  ktv_keystone2element_softedge& e = *edge();
  const TiXmlElement only_red = parse("<Keystone2ElementSoftedge red_shift=\"0.125\"/>");
  e.load_xml(&only_red, 1);
  EXPECT_FLOAT_EQ(e.red_shift, 0.125f);
  EXPECT_FLOAT_EQ(e.soft_gamma_bw, 1.0f);
}

TEST_F(keystone2_softedge, old_layouts_are_read_with_their_ramp_direction) {
  // A record of a soft edge whose first pivot is off the regular grid and whose u starts at 0.2.
  ktv_keystone2element_softedge& source = *edge();
  // The bounds only reach the pivots through rebuild_pivots, and the single pivot is moved after
  // it, because a later rebuild would put it back on the regular grid.
  source.uv_bounds = t_bbox(0.2f, 0, 1, 1);
  source.rebuild_pivots(true);
  source.pivots[0]->set_xy(0.4f, 0.4f);
  TiXmlElement holder("p");
  source.save_xml(&holder);
  const TiXmlElement& current = *holder.FirstChildElement();
  struct old_case {
    const char* type;  // on the old layout's record; null: the current layout
    bool notice;
    double first_u;  // of the first pivot
    bool fresh;      // the grid was rebuilt regularly
  };
  // Types 5, 6 and 7 all rebuild the grid, but differ in the u of the first pivot: 5 gives 0.0, 6
  // gives 1.0 and 7 keeps the saved 0.2. The text "five" is no number: the notice still appears,
  // yet the saved pivots stay, so u is 0.2 and x remains 0.4.
  const old_case cases[] = {
      {nullptr, false, 0.2, false}, {"6", true, 1.0, true},     {"5", true, 0.0, true},
      {"7", true, 0.2, true},       {"five", true, 0.2, false},
  };
  for (const old_case& c : cases) {
    SCOPED_TRACE(c.type ? c.type : "current layout");
    // The old layout: the base attributes and pivots on the record itself.
    TiXmlElement record = *current.FirstChildElement("Keystone2Element");
    // The record is a fresh copy for each case, so the type set here does not leak into the next
    // one.
    if (c.type) record.SetAttribute("type", c.type);
    ktv_keystone2element_softedge& e = *edge();
    log_capture log;
    e.load_xml(c.type ? &record : &current, 1);
    EXPECT_EQ(log.contains("M013: Warning: keystone file was stored with a lower software version(V5 and lower), "
                           "import softedge"),
              c.notice);
    // The notice is a warning, so reading an old layout must leave the error list empty.
    EXPECT_TRUE(log.errors().empty());
    EXPECT_NEAR(e.pivots[0]->get_uv_position().first, c.first_u, 1e-6);
    // A kept pivot reads back as exactly the 0.4f that was saved; another x means that the regular
    // grid replaced it.
    EXPECT_EQ(e.pivots[0]->x != 0.4f, c.fresh);
  }
}

TEST_F(keystone2_softedge, the_ramp_axis_survives_saving_and_duplicating_and_old_files_read_horizontal) {
  ktv_keystone2element_softedge& e = *edge();
  e.softedge_vertical = true;
  e.soft_gamma_bw = 2.5f;
  e.set_xy(0.25f, 0.75f);
  const ktv_wptr<ktv_keystone2element> copy = e.duplicate();
  // The cast gives null if the copy were only a base element, so the assertion below also checks
  // that duplicating keeps the kind.
  auto* twin = dynamic_cast<ktv_keystone2element_softedge*>(copy.get());
  ASSERT_NE(twin, nullptr);
  EXPECT_NE(twin, &e);
  EXPECT_TRUE(twin->softedge_vertical);
  EXPECT_FLOAT_EQ(twin->soft_gamma_bw, 2.5f);
  EXPECT_EQ(twin->get_position(), e.get_position());

  TiXmlElement parent("p");
  e.save_xml(&parent);
  ktv_keystone2element_softedge& read = *edge();
  read.load_xml(parent.FirstChildElement(), 1);
  EXPECT_TRUE(read.softedge_vertical);

  ktv_keystone2element_softedge& old = *edge();
  // The record was saved from a vertical edge. Once its attribute is removed, nothing else in the
  // record may turn the flag on, so it has to stay false after loading.
  old.softedge_vertical = false;
  TiXmlElement old_record = *parent.FirstChildElement();
  old_record.RemoveAttribute("softedge_vertical");
  old.load_xml(&old_record, 1);
  EXPECT_FALSE(old.softedge_vertical);

  ktv_keystone2element_blacklevel& b = *level();
  b.opacity = 0.5f;
  auto* level_copy = dynamic_cast<ktv_keystone2element_blacklevel*>(b.duplicate().get());
  ASSERT_NE(level_copy, nullptr);
  EXPECT_FLOAT_EQ(level_copy->opacity, 0.5f);
}

TEST_F(keystone2_softedge, a_grid_with_soft_edges_and_black_levels_lists_levels_elements_then_edges) {
  ktv_keystone2 surface;
  // The arguments are columns, rows, soft edges and black levels.
  surface.build_grid(2, 1, true, true);
  std::vector<std::string> names;
  for (const auto& e : surface.elements) names.push_back(e->keystone_element_name);
  // The indexes used below depend on this order: 0 and 1 are levels, 2 and 3 elements, 4 and 5
  // edges.
  EXPECT_EQ(names, (std::vector<std::string>{"Black Level 1", "Black Level 2", "Element 1", "Element 2",
                                             "Softedge 1 Right", "Softedge 2 Left"}));
  const ktv_keystone2element& first = *surface.elements[2];
  const ktv_keystone2element& second = *surface.elements[3];
  // Without soft edges the cells would meet at u = 0.5. Each is widened by 0.05, a tenth of its
  // width, so both show the strip from 0.45 to 0.55.
  EXPECT_NEAR(first.uv_bounds.x2, 0.55, 1e-6);
  EXPECT_NEAR(second.uv_bounds.x1, 0.45, 1e-6);
  // The right strip of cell 1: 10 % of the cell wide on its right border, ramping along u.
  const ktv_keystone2element& right = *surface.elements[4];
  // Bounds are relative to the element's position. The strip shares the cell's centre at 0.25, so
  // it covers 0.45 to 0.5 on the surface, up to the cell's right border.
  EXPECT_NEAR(right.position_bounds.x1, 0.2, 1e-6);
  EXPECT_NEAR(right.position_bounds.x2, 0.25, 1e-6);
  EXPECT_NEAR(right.get_position().first, 0.25, 1e-6);
  EXPECT_FLOAT_EQ(surface.elements[5]->uv_bounds.x1, 1.0f);
  EXPECT_FALSE(dynamic_cast<const ktv_keystone2element_softedge&>(right).softedge_vertical);
  // The black level leaves out the soft-edge strip.
  EXPECT_NEAR(surface.elements[0]->position_bounds.x2, 0.2, 1e-6);

  // Building again replaces the whole list. Without black levels two elements and two edges
  // remain, so the edges now start at index 2.
  surface.build_grid(1, 2, true, false);
  ASSERT_EQ(surface.elements.size(), 4u);
  // A cast to a reference throws for another kind, so a wrong order ends the test here.
  const auto& bottom = dynamic_cast<const ktv_keystone2element_softedge&>(*surface.elements[2]);
  const auto& top = dynamic_cast<const ktv_keystone2element_softedge&>(*surface.elements[3]);
  EXPECT_EQ(bottom.keystone_element_name, "Softedge 1 Bottom");  // cell 1 is the upper one
  EXPECT_EQ(top.keystone_element_name, "Softedge 2 Top");
  EXPECT_TRUE(bottom.softedge_vertical);
  EXPECT_TRUE(top.softedge_vertical);
  // v falls from 1 at y1 to 0 at y2, so this strip ramps along v, which matches its vertical flag.
  EXPECT_FLOAT_EQ(bottom.uv_bounds.y1, 1.0f);
  EXPECT_FLOAT_EQ(bottom.uv_bounds.y2, 0.0f);

  // The add command's kinds.
  surface.add_element(surface.element_kind_names[2]);
  // Entries 2 and 3 of the kind names stand for soft edge and black level. Both are appended, so
  // they are the last two of the list.
  surface.add_element(surface.element_kind_names[3]);
  EXPECT_EQ(surface.elements[surface.elements.size() - 2]->type, KEYSTONE2_SOFTEDGE);
  EXPECT_EQ(surface.elements.back()->type, KEYSTONE2_BLACKLEVEL);
  EXPECT_FLOAT_EQ(surface.elements.back()->get_position().first, 0.5f);
}

}  // namespace
