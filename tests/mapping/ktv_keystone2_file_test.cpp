// The projection-mapping file: what a save writes, round trips in drawing order (also inside the
// show archive), the old numbering, the version notice, files that cannot be loaded and values out
// of range.

#include <tinyxml.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/ktv_file_io.h"
#include "editor/ktv_editor.h"
#include "mapping/ktv_keystone2.h"
#include "mapping_test_support.h"
#include "support/ktv_log_capture.h"
#include "support/ktv_peak_memory.h"
#include "support/ktv_test_env.h"
#include "support/ktv_observer_scope.h"

namespace {

using ktv::test::log_capture;
using ktv::test::mapping_test;

class keystone2_file : public mapping_test {
 protected:
  void SetUp() override {
    mapping_test::SetUp();
    folder_ = ktv::test::fresh_folder("keystone2_file");
    // Unlike in the editing tests, the surface keeps the element it is made with, so a test can
    // save it or change elements.front() without adding one.
    surface_ = std::make_unique<ktv_keystone2>();
  }
  void TearDown() override {
    surface_.reset();
    mapping_test::TearDown();
  }
  std::string path(const std::string& name) const { return folder_ + "/" + name; }
  // A file of the given root children.
  std::string write(const std::string& name, const std::string& children, const std::string& version = "5006") {
    const std::string p = path(name);
    ktv::test::write_file(p, "<LumerantaKeystone2File Version=\"" + version + "\">" + children +
                                 "<Bitmask/><AnimationController/></LumerantaKeystone2File>");
    return p;
  }
  // Kind and name of each listed element, "Element:A Softedge:S".
  std::string list() const {
    std::string out;
    for (const auto& e : surface_->elements)
      out += (out.empty() ? "" : " ") + e->get_type_name() + ":" + e->keystone_element_name;
    return out;
  }
  // `extra` is pasted in as raw attribute text, so the caller has to bring complete name="value"
  // pairs.
  static std::string plain(const std::string& name, const std::string& extra = "") {
    return "<Keystone2Element keystone_element_name=\"" + name + "\" " + extra + "/>";
  }
  // Reads the file with TinyXML and not through the surface, so a mistake shared by save and load
  // can't hide. Just the root's direct children are listed: a soft edge appears by its outer tag,
  // without the record inside. A root without a version gives nothing after the "@".
  static std::string children_of(const std::string& file) {
    TiXmlDocument doc;
    doc.LoadFile(file.c_str());
    std::string out;
    const TiXmlElement* root = doc.RootElement();
    if (!root) return "no root";
    out = root->ValueStr() + "@" + (root->Attribute("Version") ? root->Attribute("Version") : "") + ":";
    for (const TiXmlElement* c = root->FirstChildElement(); c; c = c->NextSiblingElement()) out += " " + c->ValueStr();
    return out;
  }

  std::string folder_;
  std::unique_ptr<ktv_keystone2> surface_;
};

TEST_F(keystone2_file, a_saved_surface_has_its_root_then_elements_mask_and_animation) {
  const std::string p = path("one.ktvkeystone2");
  ASSERT_TRUE(surface_->save_to_path(p));
  EXPECT_EQ(children_of(p), "LumerantaKeystone2File@5006: Keystone2Element Bitmask AnimationController");
  // The single quotes keep a path with spaces in one piece for the shell. xmllint has to be
  // installed: if it can't be run, the result is not 0 and the test fails.
  EXPECT_EQ(std::system(("xmllint --noout '" + p + "' 2>/dev/null").c_str()), 0);
}

TEST_F(keystone2_file, elements_load_in_document_order_and_other_kinds_keep_their_records) {
  // The outer tag decides the kind here, whatever number the inner record's type holds. The name
  // is in the inner record, the kind's own values are on the outer tag.
  const std::string edge =
      "<Keystone2ElementSoftedge soft_gamma_bw=\"2.5\"><Keystone2Element keystone_element_name=\"S\" type=\"2\"/>"
      "</Keystone2ElementSoftedge>";
  const std::string grabber =
      "<Keystone2Grabber_DMX dmx_start_value=\"3\"><Keystone2Element keystone_element_name=\"D\" "
      "type=\"4\"/></Keystone2Grabber_DMX>";
  const std::string p = write("order.ktvkeystone2", plain("A") + edge + plain("B") + grabber);
  ASSERT_TRUE(surface_->load_from_path(p));
  EXPECT_EQ(list(), "Element:A Softedge:S Element:B Grabber DMX:D");

  // Saved and loaded again: the same list, and the soft edge's and the grabber's own records.
  const std::string again = path("again.ktvkeystone2");
  ASSERT_TRUE(surface_->save_to_path(again));
  EXPECT_EQ(children_of(again),
            "LumerantaKeystone2File@5006: Keystone2Element Keystone2ElementSoftedge "
            "Keystone2Element Keystone2Grabber_DMX Bitmask AnimationController");
  const std::string text = *ktv::read_whole_file(again);
  // The closing quote is left out of the search so that trailing zeros, as in 2.500000, match too.
  EXPECT_NE(text.find("soft_gamma_bw=\"2.5"), std::string::npos);
  EXPECT_NE(text.find("dmx_start_value=\"3\""), std::string::npos);
  // The input had no fixture record, so this one must have been written by the save itself.
  EXPECT_NE(text.find("<KTV_DMX_Fixture"), std::string::npos);
  // Loading into the same surface must replace the list; if it added to it, eight entries would be
  // listed.
  ASSERT_TRUE(surface_->load_from_path(again));
  EXPECT_EQ(list(), "Element:A Softedge:S Element:B Grabber DMX:D");
}

TEST_F(keystone2_file, a_plain_record_round_trips_its_geometry) {
  ktv_keystone2element& e = *surface_->elements.front();
  e.set_xy(0.25f, 0.75f);
  e.pivots[3]->set_xy(0.6f, 0.4f);
  e.iprecision = 40;
  e.video_track_number = 2;
  const std::string p = path("geometry.ktvkeystone2");
  ASSERT_TRUE(surface_->save_to_path(p));
  ASSERT_TRUE(surface_->load_from_path(p));
  ASSERT_EQ(surface_->elements.size(), 1u);
  const ktv_keystone2element& back = *surface_->elements.front();
  // A new address shows that the values below come from an element made by the load and not from
  // the old one left in place.
  EXPECT_NE(&back, &e);
  // The positions are compared without a tolerance. 0.6 and 0.4 have no exact float, so the file
  // must carry enough digits to give the same value back.
  EXPECT_EQ(back.get_position(), e.get_position());
  EXPECT_EQ(back.pivots[3]->get_position(), e.pivots[3]->get_position());
  EXPECT_EQ(back.iprecision, 40);
  EXPECT_EQ(back.video_track_number, 2);
}

TEST_F(keystone2_file, old_records_are_read_as_the_kinds_their_type_numbered) {
  struct old_case {
    std::string type;
    std::string kind;  // empty: left out
  };
  // Types 5 and 6 both become soft edges. Types 7 and 9 are dropped with a notice. A number
  // outside the known ones, like 11, and a text that is no number are read as plain elements.
  const old_case cases[] = {{"0", "Element"},     {"5", "Softedge"}, {"6", "Softedge"},         {"7", ""},
                            {"8", "Grabber DMX"}, {"9", ""},         {"10", "Grabber Art-Net"}, {"11", "Element"},
                            {"x", "Element"}};
  for (const old_case& c : cases) {
    SCOPED_TRACE("type " + c.type);
    // The old record stands between two plain ones, so a kind that is left out must neither end
    // the load nor take a neighbour with it.
    const std::string p = write("old.ktvkeystone2", plain("A") + plain("O", "type=\"" + c.type + "\"") + plain("B"));
    log_capture log;
    ASSERT_TRUE(surface_->load_from_path(p));
    if (c.kind.empty()) {
      EXPECT_EQ(list(), "Element:A Element:B");
      EXPECT_TRUE(log.contains("M015: Warning: V5 keystone element not supported"));
    } else {
      EXPECT_EQ(list(), "Element:A " + c.kind + ":O Element:B");
    }
  }
}

TEST_F(keystone2_file, a_newer_version_is_noticed_and_loaded) {
  // 5006 is the version a save writes: just the number above it is noticed. An older version and
  // none at all load silently.
  const std::pair<std::string, bool> cases[] = {{"5007", true}, {"5006", false}, {"4000", false}, {"", false}};
  for (const auto& [version, notice] : cases) {
    const std::string p = version.empty() ? path("none.ktvkeystone2") : write("v.ktvkeystone2", plain("A"), version);
    if (version.empty())
      ktv::test::write_file(p, "<LumerantaKeystone2File>" + plain("A") + "</LumerantaKeystone2File>");
    log_capture log;
    ASSERT_TRUE(surface_->load_from_path(p)) << version;
    EXPECT_EQ(list(), "Element:A");
    EXPECT_EQ(log.contains("M014: Warning: keystone file was stored with a higher software version: 5007"), notice)
        << version;
  }
}

TEST_F(keystone2_file, a_file_that_cannot_be_loaded_changes_nothing_and_says_so) {
  ktv::test::write_file(path("broken.ktvkeystone2"), "<LumerantaKeystone2File><Keystone2Element");
  ktv::test::write_file(path("other.ktvkeystone2"), "<OtherFile/>");
  ktv::test::write_file(path("empty.ktvkeystone2"), "");
  // Five thousand tags opened and not closed: a reader that recursed without a limit could run out
  // of stack here. It must refuse the file like the others.
  std::string deep;
  for (int i = 0; i < 5000; ++i) deep += "<a>";
  ktv::test::write_file(path("deep.ktvkeystone2"), "<LumerantaKeystone2File>" + deep);
  // The first name is not written above, so that file doesn't exist. The empty name at the end
  // makes the path the folder itself, which can be found but not read as a file.
  const std::string names[] = {"missing.ktvkeystone2", "broken.ktvkeystone2", "other.ktvkeystone2",
                               "empty.ktvkeystone2",   "deep.ktvkeystone2",   ""};
  surface_->store_undo_snapshot(UNDO_MODE_NORMAL);
  // The list holds handles, so the later comparison asks for the very same elements and not just
  // for equal ones.
  const t_keystone2_element_list before = surface_->elements;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const size_t steps = surface_->undo_state_count();
    log_capture log;
    EXPECT_FALSE(surface_->load_from_path(path(name)));
    EXPECT_TRUE(log.contains("M016: Cannot load keystone file"));
    EXPECT_EQ(surface_->elements, before);
    // A failed load must not leave an undo step that would undo nothing.
    EXPECT_EQ(surface_->undo_state_count(), steps);
  }
}

TEST_F(keystone2_file, a_file_at_the_element_bound_loads_in_time_proportional_to_it) {
  // Every element's pivots join the undo group of the load: adding each must not look at every one
  // added before (that took minutes at this size).
  const std::string one = path("one.ktvkeystone2");
  ASSERT_TRUE(surface_->save_to_path(one));
  const std::string text = ktv::test::read_file(one);
  // Finds the single record of the saved surface and repeats it. 19 is the length of
  // "</Keystone2Element>", so the cut includes the closing tag, and the text before and after it
  // keeps the file complete.
  const size_t from = text.find("<Keystone2Element"), to = text.find("</Keystone2Element>");
  ASSERT_NE(from, std::string::npos);
  ASSERT_NE(to, std::string::npos);
  const std::string record = text.substr(from, to + 19 - from);
  std::string all;
  for (size_t i = 0; i < KEYSTONE2_FILE_MAX_ELEMENTS; ++i) all += record;
  const std::string p = path("full.ktvkeystone2");
  ktv::test::write_file(p, text.substr(0, from) + all + text.substr(to + 19));
  // Reset after the text is built and just before the load, so that the peak from building it
  // doesn't count.
  ktv::test::reset_peak_memory();
  {
    // The scope makes the load one undo group, the case where adding pivots could become slow. It
    // is closed before the checks.
    ktv_undo_group_scope group;
    ASSERT_TRUE(surface_->load_from_path(p));
  }
  EXPECT_EQ(surface_->elements.size(), KEYSTONE2_FILE_MAX_ELEMENTS);
  EXPECT_LT(ktv::test::peak_memory_bytes(), ktv::test::kHostileInputMemoryBound);
}

// What the element records ask for together is bounded before any element is made: n x n pivots
// and (grade + 1) x (grade + 1) mesh vertices each, as the reader clamps them. A refused file makes
// no pivot, leaves the surface as it was and says so once, naming the bound.
TEST_F(keystone2_file, the_pivots_and_mesh_vertices_of_all_elements_together_are_bounded) {
  struct cost_case {
    const char* what;
    size_t count;
    std::string record;
    const char* refusal;  // nullptr: the file loads
  };
  const auto plain_of = [](const std::string& attributes) { return "<Keystone2Element " + attributes + "/>"; };
  // 8 x 8 = 64 pivots each: 1024 elements give exactly 65536, one more gives 65600. Grade 2 makes
  // just 9 mesh vertices each, which keeps the other bound far away.
  const std::string grid8 = plain_of("inumpivots=\"8\" iprecision=\"2\"");
  // 129 x 129 = 16641 vertices each: 126 elements give 2096766, under 2097152, and 127 give
  // 2113407. With four pivots each, the pivot bound isn't touched.
  const std::string grade128 = plain_of("inumpivots=\"2\" iprecision=\"128\"");
  // The first case is over both bounds, and the refusal names the pivots. The last two give the
  // same total as 127 plain records, so neither a grade beyond the range nor an outer tag changes
  // the count.
  const cost_case cases[] = {
      {"4096 elements of 8 x 8 pivots at grade 128", 4096, plain_of("inumpivots=\"8\" iprecision=\"128\""),
       "ask for 262144 pivots together, more than the 65536 a mapping may have"},
      {"pivots at the bound", 1024, grid8, nullptr},
      {"pivots past the bound", 1025, grid8, "ask for 65600 pivots together"},
      {"mesh vertices at the bound", 126, grade128, nullptr},
      {"mesh vertices past the bound", 127, grade128,
       "ask for 2113407 mesh vertices ((grade + 1) x (grade + 1) each) together, more than the 2097152"},
      {"a grade past its range counts as clamped", 127, plain_of("iprecision=\"100000\""),
       "ask for 2113407 mesh vertices"},
      {"the record nested in another kind counts", 127,
       "<Keystone2ElementSoftedge>" + grade128 + "</Keystone2ElementSoftedge>", "ask for 2113407 mesh vertices"},
  };
  for (const cost_case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string records;
    for (size_t i = 0; i < c.count; ++i) records += c.record;
    const std::string p = write("cost.ktvkeystone2", records);
    surface_->store_undo_snapshot(UNDO_MODE_NORMAL);
    const t_keystone2_element_list before = surface_->elements;
    const size_t pivots = g_keystone2_pivots.size();
    log_capture log;
    EXPECT_EQ(surface_->load_from_path(p), c.refusal == nullptr);
    if (c.refusal) {
      ASSERT_EQ(log.errors().size(), 1u) << log.errors().front();
      EXPECT_NE(log.errors().front().find("M016: Cannot load keystone file"), std::string::npos);
      EXPECT_NE(log.errors().front().find(c.refusal), std::string::npos) << log.errors().front();
      // The global pivot count is compared too, since pivots made and left behind would not show
      // in the surface's list.
      EXPECT_EQ(g_keystone2_pivots.size(), pivots);
      EXPECT_EQ(surface_->elements, before);
    } else {
      EXPECT_GE(surface_->elements.size(), c.count);
    }
  }
}

TEST_F(keystone2_file, values_out_of_range_are_clamped_with_a_notice) {
  struct clamp_case {
    std::string attribute;
    // A pointer to the member lets one table check different fields of the loaded element.
    int32_t ktv_keystone2element::*field;
    int32_t expected;
  };
  // Values are pulled to the nearer end of their range, 20 to 8 and 1 to 2 pivots per side, and
  // the load still succeeds.
  const clamp_case cases[] = {
      {"inumpivots=\"20\"", &ktv_keystone2element::inumpivots, 8},
      {"inumpivots=\"1\"", &ktv_keystone2element::inumpivots, 2},
      {"iscale=\"0\"", &ktv_keystone2element::iscale, 1},
      {"iprecision=\"100000\"", &ktv_keystone2element::iprecision, 128},
  };
  for (const clamp_case& c : cases) {
    SCOPED_TRACE(c.attribute);
    log_capture log;
    ASSERT_TRUE(surface_->load_from_path(write("clamp.ktvkeystone2", plain("A", c.attribute))));
    ASSERT_EQ(surface_->elements.size(), 1u);
    EXPECT_EQ((*surface_->elements.front()).*c.field, c.expected);
    EXPECT_FALSE(log.notices().empty());
  }
}

TEST_F(keystone2_file, one_undo_after_a_load_gives_the_mapping_before_it) {
  // The snapshot gives undo() a state to return to; the load then counts as one step on top of it.
  surface_->store_undo_snapshot(UNDO_MODE_NORMAL);
  const t_keystone2_element_list before = surface_->elements;
  ASSERT_TRUE(surface_->load_from_path(write("two.ktvkeystone2", plain("A") + plain("B"))));
  EXPECT_EQ(surface_->elements.size(), 2u);
  surface_->undo();
  EXPECT_EQ(surface_->elements, before);
}

TEST_F(keystone2_file, the_mapping_travels_inside_the_show_archive) {
  ktv_editor editor;
  // Makes the local editor the global one for the length of the test. Declared after the editor,
  // it is destroyed first, so g_editor doesn't outlive what it refers to.
  ktv::test::observer_scope observe_editor(g_editor, editor);
  editor.links.keystone_document = [this]() -> ktv_filesaveable* { return surface_.get(); };
  surface_->build_grid(2, 1, false, false);
  surface_->elements[1]->keystone_element_name = "right";
  const std::string show = path("show.ktv");
  ASSERT_TRUE(editor.save_path(show));
  // The surface is cut down to one element between save and load, so two elements in the list
  // afterwards, one of them "right", can have come from the archive alone.
  surface_->build_grid(1, 1, false, false);
  ASSERT_TRUE(editor.load_file(show));
  EXPECT_EQ(list(), "Element:Element 1 Element:right");
}

}  // namespace
