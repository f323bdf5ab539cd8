// The IO programming map's logic: face kinds and line defaults, face layouts read from damaged
// files, the shipped maps, the faces' listening, posting, lighting, connecting and clearing.
#include "io/io_test_support.h"
#include "preload/ktv_mapfacet.h"
#include "preload/ktv_programmablemap.h"
#include "support/ktv_log_capture.h"
#include "support/ktv_test_env.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <algorithm>
#include <map>
#include <set>
#include <utility>

namespace ktv::test {
namespace {

// Ends in a slash because the loader takes folder and name separately, while the direct read below
// simply appends the file name to it.
const std::string kFixtures = std::string(KTV_TEST_FIXTURES) + "/iomap/";

// A bare widget of whatever type a test needs, since the connection code picks its line defaults
// by widget type. An empty name skips the registration, which gives a widget without an address of
// its own.
struct typed_widget : ktv_widget {
  typed_widget(t_widget_type type, const std::string& name) : type(type) {
    if (!name.empty()) set_registry_name(name);
  }
  t_widget_type get_type() const override { return type; }
  t_widget_type type;
};

TEST(mapfacet_logic, face_kind_follows_map_type_claviature_and_shape) {
  struct row {
    int32_t map_type;
    int64_t w, h;
    const char* claviature;
    t_iomap_face_kind kind;
  };
  // For MIDI a claviature value wins over the shape: 20 x 20 is a knob, but a black key once
  // marked "black". Without one, 10 x 60 is six times as tall as wide and becomes a slider, while
  // 10 x 40 is exactly four times and stays a button. Keyboard and DMX faces keep one kind
  // whatever their shape or claviature.
  const row rows[] = {
      {IOMAP_MIDI, 10, 60, "", FACE_VSLIDER},        {IOMAP_MIDI, 20, 20, "", FACE_KNOB},
      {IOMAP_MIDI, 20, 30, "", FACE_BUTTON},         {IOMAP_MIDI, 10, 40, "", FACE_BUTTON},  // 4 x is not taller
      {IOMAP_MIDI, 10, 60, "white", FACE_WHITE_KEY}, {IOMAP_MIDI, 20, 20, "black", FACE_BLACK_KEY},
      {IOMAP_KEYBOARD, 10, 60, "", FACE_BUTTON},     {IOMAP_KEYBOARD, 20, 20, "black", FACE_BUTTON},
      {IOMAP_DMX, 20, 20, "", FACE_FADER},           {IOMAP_DMX, 20, 30, "white", FACE_FADER},
  };
  for (const row& r : rows)
    EXPECT_EQ(iomap_face_kind(r.map_type, r.w, r.h, r.claviature), r.kind)
        << r.map_type << " " << r.w << "x" << r.h << " " << r.claviature;
}

TEST(mapfacet_logic, connect_defaults_by_map_type_face_kind_and_widget) {
  struct row {
    int32_t map_type, face_kind, widget_type;
    // Its values are type, delta and time in that order, so {8, 0.1, 100} is a type 8 line with
    // delta 0.1 and time 100.
    t_iomap_line_defaults expected;
  };
  const row rows[] = {
      {IOMAP_KEYBOARD, FACE_BUTTON, WIDGET_TYPE_SLIDER, {8, 0.1, 100}},
      {IOMAP_KEYBOARD, FACE_BUTTON, WIDGET_TYPE_TRACK, {8, 0.1, 100}},
      {IOMAP_MIDI, FACE_KNOB, WIDGET_TYPE_CHOICE, {3, 0, 100}},
      {IOMAP_KEYBOARD, FACE_BUTTON, WIDGET_TYPE_PATCH, {3, 4, 0}},
      {IOMAP_DMX, FACE_FADER, WIDGET_TYPE_PATCH, {3, 4, 0}},
      {IOMAP_MIDI, FACE_BUTTON, WIDGET_TYPE_PATCH, {3, 4, 0}},
      {IOMAP_MIDI, FACE_WHITE_KEY, WIDGET_TYPE_PATCH, {3, 4, 0}},
      {IOMAP_MIDI, FACE_BLACK_KEY, WIDGET_TYPE_PATCH, {3, 4, 0}},
      // Not listed: pass the value.
      {IOMAP_MIDI, FACE_KNOB, WIDGET_TYPE_PATCH, {1, 0, 0}},
      {IOMAP_MIDI, FACE_VSLIDER, WIDGET_TYPE_SLIDER, {1, 0, 0}},
      {IOMAP_DMX, FACE_FADER, WIDGET_TYPE_CHOICE, {1, 0, 0}},
      {IOMAP_KEYBOARD, FACE_BUTTON, WIDGET_TYPE_BUTTON, {1, 0, 0}},
  };
  for (const row& r : rows) {
    // The final 4 is the patch index. It comes back as the delta in the {3, 4, 0} rows; a MIDI
    // knob on a patch ignores it and gets {1, 0, 0}.
    const t_iomap_line_defaults d = connect_defaults(r.map_type, r.face_kind, r.widget_type, 4);
    EXPECT_EQ(d, r.expected) << r.map_type << "/" << r.face_kind << " onto " << r.widget_type << ": " << d.type << " "
                             << d.delta << " " << d.time;
  }
}

class programmablemap : public io_test {};

TEST_F(programmablemap, a_damaged_layout_keeps_the_faces_it_can_place) {
  // Declared before the page, so it is destroyed after it: the faces take themselves off the
  // device's listener lists when they go and need it alive until then.
  test_device device;
  t_iomap_panel page;
  page.device = &device;
  log_capture log;
  iomap_panel_load(page, kFixtures, "damaged_faces");
  // No picture of that name: the first error; the faces are read for any size, but not placed.
  EXPECT_TRUE(log.contains("cannot load skin texture"));
  ASSERT_EQ(page.faces.size(), 3u);
  EXPECT_EQ(page.faces[0]->bbox.x2, 0) << "a page without a picture places nothing";

  // The page had no picture and so no size to place faces by. The same file is therefore read once
  // more with a given size of 200 x 100, which makes the pixel corners and the kinds derived from
  // them checkable.
  TiXmlDocument doc;
  ASSERT_TRUE(doc.LoadFile((kFixtures + "damaged_faces.xml").c_str()));
  // Starts at -1 so that a reader which never sets the type fails the check below.
  int32_t type = -1;
  std::vector<t_iomap_face_spec> faces;
  ASSERT_TRUE(iomap_read_face_layout(doc, 200, 100, type, faces));
  EXPECT_EQ(type, IOMAP_MIDI);
  // Stops the test on a wrong count, because the lines below index all three faces.
  ASSERT_EQ(faces.size(), 3u);
  // Swapped pairs come ordered: 10 x 60, a vertical slider.
  EXPECT_EQ((std::vector<int32_t>{faces[0].x1, faces[0].y1, faces[0].x2, faces[0].y2}),
            (std::vector<int32_t>{10, 10, 20, 70}));
  EXPECT_EQ(faces[0].kind, FACE_VSLIDER);
  EXPECT_EQ(faces[1].kind, FACE_KNOB);
  EXPECT_EQ(faces[1].comment, "");
  EXPECT_EQ(faces[2].kind, FACE_BLACK_KEY);
  EXPECT_EQ(faces[2].keyA, 15);
  EXPECT_EQ(faces[2].keyB, 60);
}

TEST_F(programmablemap, unusable_layouts_give_their_errors_and_an_empty_page) {
  test_device device;
  struct row {
    const char* name;
    const char* error;
  };
  for (const row& r : {row{"missing", "no keymap file"}, row{"truncated", "no keymap file"},
                       row{"unknown_type", "please specify type of map"}}) {
    // Page and log are new for each name, so an error or a face from one layout cannot satisfy the
    // checks of the next.
    t_iomap_panel page;
    page.device = &device;
    log_capture log;
    iomap_panel_load(page, kFixtures, r.name);
    EXPECT_TRUE(log.contains(r.error)) << r.name;
    EXPECT_TRUE(log.contains("cannot load skin texture")) << r.name;
    EXPECT_TRUE(page.faces.empty()) << r.name;
    EXPECT_EQ(page.texture, 0u);
  }
}

TEST_F(programmablemap, huge_layouts_are_bounded) {
  const std::string folder = fresh_folder("iomap-huge");
  std::string faces;
  // The key codes run from 0 to 4999, so no two faces share one and the count below cannot shrink
  // by merging duplicates.
  for (int i = 0; i < 5000; ++i)
    faces += "<face x1=\"0\" y1=\"0\" x2=\"2\" y2=\"2\" keyA=\"0\" keyB=\"" + std::to_string(i) + "\"/>";
  write_file(folder + "/many.xml", "<m iotype=\"keyboard\">" + faces + "</m>");
  // Two MiB of blanks inside a well-formed element: nothing but its length sets this file apart
  // from an acceptable empty map.
  write_file(folder + "/big.xml", "<m iotype=\"keyboard\">" + std::string(2u << 20, ' ') + "</m>");
  std::string nested;
  for (int i = 0; i < 100; ++i) nested += "<face>";
  write_file(folder + "/deep.xml", "<m iotype=\"keyboard\">" + nested + "</m>");
  test_device device;
  {
    t_iomap_panel page;
    page.device = &device;
    iomap_panel_load(page, folder + "/", "many");
    // Too many faces cut the list at the limit; the page itself still loads, unlike the two files
    // below, which are refused whole.
    EXPECT_EQ(page.faces.size(), ktv_programmablemap::kMaxFaces);
  }
  for (const char* name : {"big", "deep"}) {
    t_iomap_panel page;
    page.device = &device;
    log_capture log;
    iomap_panel_load(page, folder + "/", name);
    EXPECT_TRUE(log.contains("no keymap file")) << name;
    EXPECT_TRUE(page.faces.empty()) << name;
  }
}

TEST_F(programmablemap, the_shipped_maps_load_with_their_pictures) {
  struct row {
    const char* type;
    const char* name;
    int32_t map_type;
    t_iomap_face_kind some_kind;
  };
  for (const row& r :
       {row{"keyboard", "Keyboardmap_DE", IOMAP_KEYBOARD, FACE_BUTTON},
        row{"keyboard", "Keyboardmap_US", IOMAP_KEYBOARD, FACE_BUTTON},
        row{"midi", "Midimap_Standard", IOMAP_MIDI, FACE_BLACK_KEY}, row{"dmx", "dmxmap", IOMAP_DMX, FACE_FADER}}) {
    test_device device;
    t_iomap_panel page;
    page.device = &device;
    log_capture log;
    iomap_panel_load(page, std::string(KTV_BIN_DIR) + "/skin/io/" + r.type + "/", r.name);
    EXPECT_TRUE(log.errors().empty()) << r.name << ": " << (log.errors().empty() ? "" : log.errors()[0]);
    EXPECT_GT(page.width, 0) << r.name;
    EXPECT_EQ(page.map_type, r.map_type) << r.name;
    EXPECT_GE(page.faces.size(), 20u) << r.name;
    // One kind expected of each map shows that the shipped shapes and claviature marks still lead
    // to the right faces.
    EXPECT_TRUE(std::any_of(page.faces.begin(), page.faces.end(), [&](const auto& f) {
      return f->face_kind() == r.some_kind;
    })) << r.name;
    for (const auto& f : page.faces) {
      // Boxes are fractions of the picture, from 0 to 1. The strict x1 < x2 also catches a face
      // that was never placed, whose x2 stays 0.
      EXPECT_TRUE(f->bbox.x1 >= 0 && f->bbox.x2 <= 1 && f->bbox.y1 >= 0 && f->bbox.y2 <= 1 && f->bbox.x1 < f->bbox.x2)
          << r.name << " " << f->get_name();
    }
  }
  // The MIDI map has every kind of MIDI face.
  test_device device;
  t_iomap_panel page;
  page.device = &device;
  iomap_panel_load(page, std::string(KTV_BIN_DIR) + "/skin/io/midi/", "Midimap_Standard");
  for (t_iomap_face_kind kind : {FACE_BUTTON, FACE_KNOB, FACE_VSLIDER, FACE_WHITE_KEY, FACE_BLACK_KEY})
    EXPECT_TRUE(std::any_of(page.faces.begin(), page.faces.end(), [&](const auto& f) {
      return f->face_kind() == kind;
    })) << kind;
}

// The keyboard pictures of both layouts: the key right of T posts the layout's own letter (Z on the
// German keyboard, Y on the English one), and every letter, digit and function key has its face on
// both, so the stored key mappings show whichever map is chosen.
TEST_F(programmablemap, the_keyboard_maps_place_the_keys_of_their_layout) {
  // Returns copies of the boxes, as the page and its faces end with the call. They are keyed by
  // keyB alone, so a later face with the same code replaces an earlier one.
  const auto faces_of = [](const char* name, test_device& device) {
    t_iomap_panel page;
    page.device = &device;
    iomap_panel_load(page, std::string(KTV_BIN_DIR) + "/skin/io/keyboard/", name);
    std::map<int32_t, t_bbox> faces;
    for (const auto& f : page.faces) faces[f->keyB()] = f->bbox;
    return faces;
  };
  // 26 letters, 10 digits and the 12 function keys from 340 to 351: 48 codes that both layouts
  // must have.
  std::set<int32_t> codes;
  for (int32_t c = 'A'; c <= 'Z'; ++c) codes.insert(c);
  for (int32_t c = '0'; c <= '9'; ++c) codes.insert(c);
  for (int32_t c = 340; c < 352; ++c) codes.insert(c);
  for (const auto& [name, right_of_t] : {std::pair{"Keyboardmap_DE", 'Z'}, std::pair{"Keyboardmap_US", 'Y'}}) {
    test_device device;
    const std::map<int32_t, t_bbox> faces = faces_of(name, device);
    // A map holds a code at most once, so this asks whether the key is present, not whether it has
    // a single face.
    for (int32_t c : codes) EXPECT_EQ(faces.count(c), 1u) << name << " " << c;
    // The loop above has already reported a missing key without stopping the test; skipping here
    // keeps at() from throwing and lets the other layout be checked.
    if (!faces.count('T') || !faces.count(right_of_t)) continue;
    const t_bbox t = faces.at('T'), next = faces.at(right_of_t);
    // Equal top edges put both keys in one row. The gap must be above zero and under a hundredth
    // of the picture's width, which leaves no room for another key between them.
    EXPECT_NEAR(next.y1, t.y1, 1e-6) << name;
    EXPECT_GT(next.x1, t.x2) << name;
    EXPECT_LT(next.x1 - t.x2, 0.01) << name << ": the next key";
  }
}

TEST_F(programmablemap, a_face_connects_with_the_defaults_and_the_status_area_clears_it) {
  test_device device;
  typed_widget slider(WIDGET_TYPE_SLIDER, "/ktv/test/slider");
  typed_widget patch(WIDGET_TYPE_PATCH, "");
  typed_widget nameless(WIDGET_TYPE_BUTTON, "");
  typed_widget status(WIDGET_TYPE_LINKSUNTEN, "");
  // The source refers to the local patch, so it has to be taken out again at the end of the test,
  // before that widget is gone. It answers 4 for the patch and -1 for other widgets.
  mapfacet_set_patch_index_source([&](const ktv_widget& w) { return &w == &patch ? 4 : -1; });
  // Reads the lines from the XML the device would store, each as "keyA keyB receiver delta time
  // type", so the expected strings below follow that order and not the order of the defaults.
  const auto lines = [&] {
    std::vector<std::string> out;
    const TiXmlElement element = iobase_get_mappings_xml(&device);
    for (const TiXmlElement* e = element.FirstChildElement("iomapline"); e; e = e->NextSiblingElement("iomapline")) {
      out.push_back(std::string(e->Attribute("keyA")) + " " + e->Attribute("keyB") + " " + e->Attribute("receiver") +
                    " " + e->Attribute("delta") + " " + e->Attribute("time") + " " + e->Attribute("type"));
    }
    return out;
  };
  ktv_mapfacet key(&device, IOMAP_KEYBOARD, FACE_BUTTON, 0, 65);
  ktv_mapfacet knob(&device, IOMAP_MIDI, FACE_KNOB, 1, 20);
  ktv_mapfacet pad(&device, IOMAP_MIDI, FACE_BUTTON, 1, 40);
  // Dropped on the slider (through the slider's drop target), twice: one line.
  EXPECT_TRUE(key.drop_widget(ktv_wptr<ktv_widget>(&slider), 0));
  key.connect_widget(slider);
  // The patch has no registered name either, yet it can be connected: its lines go to /ktv/set.
  // The button-shaped pad carries index 4 as its delta, while the knob passes its value on with
  // delta 0.
  knob.connect_widget(patch);
  pad.connect_widget(patch);
  nameless.set_parent({}, 0);
  key.connect_widget(nameless);  // no address: nothing
  // Three lines from five connections: the repeated slider adds none, and neither does the widget
  // without an address.
  EXPECT_EQ(lines(), (std::vector<std::string>{"0 65 /ktv/test/slider 0.1 100 8", "1 20 /ktv/set 0 0 1",
                                               "1 40 /ktv/set 4 0 3"}));
  EXPECT_TRUE(device.is_mapped(0, 65));
  // A widget that is neither the status area nor one to drive is refused.
  typed_widget other(WIDGET_TYPE_LAYER, "/ktv/test/layer");
  // The layer has an address, so it is its type that gets it refused. The next list also shows
  // that the refusal added no line.
  EXPECT_FALSE(key.drop_widget(ktv_wptr<ktv_widget>(&other), 0));
  EXPECT_TRUE(key.drop_widget(ktv_wptr<ktv_widget>(&status), 0));
  // Clearing works per key: the line of 0/65 is gone, while those of the other two faces on the
  // same device remain.
  EXPECT_EQ(lines(), (std::vector<std::string>{"1 20 /ktv/set 0 0 1", "1 40 /ktv/set 4 0 3"}));
  EXPECT_FALSE(device.is_mapped(0, 65));
  mapfacet_set_patch_index_source({});
}

}  // namespace
}  // namespace ktv::test
