// The 3D mapping element without GL: id colours, the vertex numbering, OBJ reading and its bounds,
// the element's slot defaults, rectangles and record, the camera's defaults and its calibration.

#include <tinyxml.h>

#include <opencv2/calib3d.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <istream>
#include <random>
#include <streambuf>
#include <string>
#include <vector>

#include "clips/ktv_show_services.h"
#include "core/ktv_background_work.h"
#include "core/ktv_conversions.h"
#include "core/ktv_host.h"
#include "mapping/ktv_3D_camera.h"
#include "mapping/ktv_keystone2.h"
#include "mapping/ktv_keystone2element_3D.h"
#include "mapping_test_support.h"
#include "support/ktv_log_capture.h"
#include "support/ktv_peak_memory.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_test_env.h"

namespace {

using ktv::test::log_capture;
using ktv::test::mapping_test;

// ---- ids ----

TEST(keystone3D_ids, colours_and_read_backs_agree_at_every_byte_boundary) {
  // The ids stand on both sides of each carry: 255 fills the first byte and 256 starts the second,
  // 65535 and 65536 do the same for the third, and 16777215 is the largest number three bytes
  // hold. 0 is left out because it stands for the background.
  for (uint32_t id : {1u, 255u, 256u, 65535u, 65536u, 16777215u}) {
    const glm::vec4 c = keystone3D_id_colour(id);
    // Rounds the float channel to a byte as an 8-bit colour target does. Truncating instead could
    // turn a channel that lands just under a whole step into the byte below, and so into another
    // id.
    const auto byte = [](float v) { return static_cast<uint8_t>(std::lround(v * 255)); };
    EXPECT_EQ(keystone3D_decode_id(byte(c.r), byte(c.g), byte(c.b)), id) << id;
    EXPECT_EQ(c.a, 1.0f);
  }
  // The loop above would also pass if encoder and decoder both swapped their channels. This pins
  // the byte order itself: 256 has an empty low byte, which is red, and a 1 in the second byte,
  // which is green.
  const glm::vec4 c = keystone3D_id_colour(256);
  EXPECT_EQ(c.r, 0.0f);
  EXPECT_FLOAT_EQ(c.g, 1.0f / 255);
}

// The least that can be picked: an id and a place in a group, with no mesh. The group may be null,
// as the toggling test below uses it.
struct member : ktv_3D_selectable_group_member {
  explicit member(ktv_3D_selectable_group* g) : ktv_3D_selectable_group_member(g) {}
};

TEST(keystone3D_ids, picks_enter_and_leave_groups_and_ignore_destroyed_objects) {
  ktv_3D_selectable_group g, h;
  // The groups are declared before their members, so the members are destroyed first and do not
  // outlive the group they point to.
  member a(&g), b(&h);
  // A reference, not a copy: the count further down has to see the stack as the pick changes leave
  // it.
  auto& stack = ktv_mutual_exclusive_eventreceiver<wxMouseEvent>::grab_stack();
  // The pick values are static and outlive a test, so this one starts and ends by storing 0,
  // "nothing picked". The first argument chooses the kind of pick: 0 is used here for objects, 2
  // below for vertices.
  ktv_3D_selectable_object::store_pick_value(0, 0);
  // The two calls are separate steps: object_pick_changed tells the groups which id was left and
  // which entered, store_pick_value records the id. Here the groups hear of the change first, then
  // the value is stored.
  ktv_3D_selectable_object::object_pick_changed(0, a.get_id());
  ktv_3D_selectable_object::store_pick_value(0, a.get_id());
  EXPECT_TRUE(g.has_grab());
  // Moving from a to b crosses from group g to group h, so two things must follow: h gains the
  // grab, and g is gone from the stack altogether, not just lower down in it.
  ktv_3D_selectable_object::object_pick_changed(a.get_id(), b.get_id());
  ktv_3D_selectable_object::store_pick_value(0, b.get_id());
  EXPECT_TRUE(h.has_grab());
  EXPECT_EQ(std::count(stack.begin(), stack.end(), &g), 0);
  EXPECT_EQ(ktv_3D_selectable_object::picked_object(), &b);
  uint32_t gone = 0;
  {
    member c(&g);
    gone = c.get_id();
  }
  // A stale id (the object was destroyed since it was drawn) picks nothing and calls nothing.
  ktv_3D_selectable_object::store_pick_value(0, gone);
  // The stored id is not 0 here, yet there is no picked object: both answers depend on finding a
  // living object for the id, not on the id alone.
  EXPECT_EQ(ktv_3D_selectable_object::picked_object(), nullptr);
  EXPECT_FALSE(ktv_3D_selectable_object::has_picked_object());
  // Storing the stale id did not go through object_pick_changed, so h still holds the grab from b.
  // It is given up here while both groups, which are locals, still exist.
  ktv_3D_selectable_group::release_all_mice();
  EXPECT_FALSE(h.has_grab());
  ktv_3D_selectable_object::store_pick_value(0, 0);
}

TEST(keystone3D_ids, toggling_the_hovered_vertex_twice_restores_the_selection) {
  member a(nullptr);
  // A stored vertex value is the vertex index plus one, so that 0 can mean none: 6 is vertex 5.
  ktv_3D_selectable_object::store_pick_value(2, 6);  // vertex 5
  // Both flags start at the opposite of what the first toggle must write, so a toggle that leaves
  // them untouched fails the two checks.
  bool after = false, before = true;
  a.toggle_hovered_vertex(&after, &before);
  EXPECT_TRUE(after);
  EXPECT_FALSE(before);
  // The count is asserted before the subscript on the next line, because a subscript on a map adds
  // a missing entry and would hide the failure.
  ASSERT_EQ(a.selected_vertices.count(5), 1u);
  EXPECT_FALSE(a.selected_vertices[5].is_positioned);
  a.toggle_hovered_vertex(&after, &before);
  EXPECT_TRUE(a.selected_vertices.empty());
  EXPECT_FALSE(ktv_3D_selectable_object::has_hovered_vertex());
}

// ---- vertex numbering ----

TEST(keystone3D_numbering, the_same_positions_give_the_same_list_in_any_order) {
  // Near-equal neighbours merge; the case that no ordering with a tolerance can sort safely
  // (a.z < b.z exactly, but b before a by y) gives one list whatever the input order.
  std::vector<glm::vec3> points = {{0, 1, 0},          {0, 0, 1e-8f}, {1, 1, 1}, {1, 1, 1 + 1e-9f},
                                   {0.5f, 0.5f, 0.5f}, {-1, -1, -1},  {0, 1, 0}, {2, 0, 0}};
  // Traced by z, then y, then x, the eight points become (-1, -1, -1), (2, 0, 0), (0, 1, 0), (0,
  // 0, 1e-8), (0.5, 0.5, 0.5), (1, 1, 1). In float 1 + 1e-9 rounds to exactly 1, so that pair is
  // equal once stored.
  const std::vector<glm::vec3> first = keystone3D_number_vertices(points);
  std::mt19937 random(7);
  for (int i = 0; i < 50; ++i) {
    // Each round shuffles the order the last one left, so the list meets many input orders, while
    // the fixed seed keeps a failure repeatable.
    std::shuffle(points.begin(), points.end(), random);
    const std::vector<glm::vec3> again = keystone3D_number_vertices(points);
    // Asserted, not just expected: the loop below indexes both lists up to the size of the first.
    ASSERT_EQ(again.size(), first.size());
    for (size_t k = 0; k < first.size(); ++k) EXPECT_EQ(again[k], first[k]) << k;
  }
  // The duplicates (0, 1, 0) and (1, 1, 1 + 1e-9) are merged.
  EXPECT_EQ(first.size(), 6u);
  EXPECT_EQ(first.front(), glm::vec3(-1, -1, -1));
}

TEST(keystone3D_numbering, thousands_of_nearly_equal_points_sort_without_fault) {
  std::vector<glm::vec3> points;
  std::mt19937 random(3);
  // With points this close, "equal within a tolerance" does not carry over: a may equal b and b
  // equal c while a is less than c. Such a comparison is no strict weak ordering, and std::sort
  // given one may read outside its range. 20000 points give it ample chance to.
  std::uniform_real_distribution<float> tiny(0, 4e-7f);
  for (int i = 0; i < 20000; ++i) points.emplace_back(tiny(random), tiny(random), tiny(random));
  const std::vector<glm::vec3> kept = keystone3D_number_vertices(points);
  // How many points are kept depends on the merging tolerance and the random values, so the count
  // is bounded only from below. What must hold exactly is the order, checked next without any
  // tolerance.
  EXPECT_GE(kept.size(), 1u);
  EXPECT_TRUE(std::is_sorted(kept.begin(), kept.end(), [](const glm::vec3& a, const glm::vec3& b) {
    return a.z != b.z ? a.z < b.z : a.y != b.y ? a.y < b.y : a.x < b.x;
  }));
}

// ---- OBJ ----

const char* const kCube =
    "o cube\n"
    "v -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\nv -1 -1 1\nv 1 -1 1\nv 1 1 1\nv -1 1 1\n"
    "f 1 2 3 4\nf 5 8 7 6\nf 1 5 6 2\nf 2 6 7 3\nf 3 7 8 4\nf 5 1 4 8\n";

class keystone3D_obj : public ::testing::Test {
 protected:
  // Returns what the assimp command prints about a model, or an empty string when it cannot be
  // started. The path is put in single quotes for the shell, so it may hold spaces but no single
  // quote. Error output is dropped.
  static std::string assimp_info(const std::string& path) {
    std::string out;
    if (FILE* f = popen(("assimp info '" + path + "' 2>/dev/null").c_str(), "r")) {
      char line[256];
      while (fgets(line, sizeof line, f)) out += line;
      pclose(f);
    }
    return out;
  }
  void SetUp() override { folder_ = ktv::test::fresh_folder("keystone3D_obj"); }
  // Returns the full path so that a test can write a model and load it in one expression.
  std::string write(const std::string& name, const std::string& text) {
    const std::string p = folder_ + "/" + name;
    ktv::test::write_file(p, text);
    return p;
  }
  std::string folder_;
};

TEST_F(keystone3D_obj, shapes_get_one_vertex_per_index_triple) {
  // The expected counts follow from distinct index triples. In the row with a normal per face,
  // positions 1 and 3 are each used with two normals, so four positions give six vertices: 1//1,
  // 2//1, 3//1, 1//2, 3//2, 4//2. The cube's six quads are cut into twelve triangles.
  struct row {
    const char* name;
    std::string text;
    size_t shapes, vertices, triangles;
    bool normals, texcoords;
  } rows[] = {
      {"positions only", kCube, 1, 8, 12, false, false},
      {"a normal per face makes corners distinct",
       "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvn 0 0 1\nvn 0 0 -1\nf 1//1 2//1 3//1\nf 1//2 3//2 4//2\n", 1, 6, 2, true,
       false},
      {"texture coordinates", "v 0 0 0\nv 1 0 0\nv 1 1 0\nvt 0 0\nvt 1 0\nvt 1 1\nf 1/1 2/2 3/3\n", 1, 3, 1, false,
       true},
      {"two objects", std::string(kCube) + "o second\nv 5 5 5\nv 6 5 5\nv 6 6 5\nf 9 10 11\n", 2, 11, 13, false, false},
      {"an index past the positions is skipped", "v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 3\nf 1 2 99\n", 1, 3, 1, false,
       false},
  };
  for (const row& r : rows) {
    std::vector<t_obj_shape> shapes;
    std::string error, warning;
    ASSERT_TRUE(keystone3D_read_obj(write("m.obj", r.text), shapes, error, warning)) << r.name << error;
    ASSERT_EQ(shapes.size(), r.shapes) << r.name;
    size_t v = 0, t = 0;
    for (const auto& s : shapes) {
      v += s.vertex_count();
      t += s.indices.size() / 3;
      // Indices are local to their shape. The second object's face reads 9 10 11 in the file, but
      // its shape has three vertices, so the indices must come out below 3.
      for (uint32_t i : s.indices) EXPECT_LT(i, s.vertex_count()) << r.name;
      EXPECT_EQ(!s.normals.empty(), r.normals) << r.name;
      EXPECT_EQ(!s.texcoords.empty(), r.texcoords) << r.name;
    }
    EXPECT_EQ(v, r.vertices) << r.name;
    EXPECT_EQ(t, r.triangles) << r.name;
    // assimp counts the same vertices and faces (it refuses a file with a bad index).
    if (std::strstr(r.name, "skipped") || std::system("command -v assimp > /dev/null") != 0) continue;
    // The comparison depends on the row's name: one containing "skipped" leaves it out, as does a
    // machine without the assimp command. Renaming such a row changes what is tested.
    const std::string info = assimp_info(folder_ + "/m.obj");
    // The label's padding must match the command's output exactly. The newline after the number
    // keeps a count of 1 from matching 12.
    EXPECT_NE(info.find("Vertices:           " + std::to_string(v) + "\n"), std::string::npos) << r.name << info;
    EXPECT_NE(info.find("Faces:              " + std::to_string(t) + "\n"), std::string::npos) << r.name << info;
  }
}

TEST_F(keystone3D_obj, the_model_reports_and_bounds_contain_the_origin) {
  log_capture log;
  ktv_obj_object m;
  // load_file returns true even for a file that does not exist, so its result does not tell
  // whether a model was loaded. The log and the shapes do.
  EXPECT_TRUE(m.load_file(folder_ + "/missing.obj"));
  EXPECT_TRUE(log.contains("ME005: OBJ load issue, file"));
  EXPECT_TRUE(
      m.load_file(write("two.obj", std::string(kCube) + "o second\nv 10 5 5\nv 12 5 5\nv 12 6 5\nf 9 10 11\n")));
  EXPECT_TRUE(log.contains("ME006: OBJ has more than one shape."));
  // The file has no vt lines, so the model asks for generated coordinates. The bounds checked next
  // span both shapes: x = 12 comes from the second one, not from the cube.
  EXPECT_EQ(m.needs_generated_texture_coordinates, 1);
  EXPECT_EQ(m.bounds_max, glm::vec3(12, 6, 5));
  m.build_unique_vertices();
  EXPECT_EQ(m.unique_vertices.size(), 11u);
  ktv_obj_object far;
  // The points alone would give a box starting at (10, 1, 1). A minimum of 0 on every axis shows
  // that the origin is counted in.
  far.load_file(write("far.obj", "v 10 1 1\nv 12 1 1\nv 12 2 1\nf 1 2 3\n"));
  EXPECT_EQ(far.bounds_min, glm::vec3(0, 0, 0));
  EXPECT_EQ(far.bounds_max.x, 12);
}

TEST_F(keystone3D_obj, hostile_files_load_what_is_sound_or_nothing) {
  log_capture log;
  ktv_obj_object m;
  // Faces of two corners, indices past the positions either way, a line of 100 000 characters.
  EXPECT_TRUE(m.load_file(write("bad.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 3\nf 1 2\n" + std::string(100000, 'v') +
                                               "\nf 1 2 2147483647\nf -9 -8 -7\nf 3 2 1\n")));
  size_t triangles = 0;
  for (const auto& s : m.shapes) {
    triangles += s.indices.size() / 3;
    for (uint32_t i : s.indices) EXPECT_LT(i, s.vertex_count());
  }
  // The two survivors are "f 1 2 3" and "f 3 2 1". Dropped are the face of two corners, the one
  // with index 2147483647, and the one counting back 9, 8 and 7 positions from the end when only
  // three exist.
  EXPECT_EQ(triangles, 2u);
  EXPECT_TRUE(log.contains("ME005: OBJ load issue:"));
  // A face the loader cannot read ends its reading without a model, and says so.
  EXPECT_TRUE(m.load_file(write("worse.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 3\nf a b c\n")));
  // Even the sound first face is gone, and so are the shapes m held from the file before: a failed
  // load leaves the model empty instead of keeping the old one.
  EXPECT_TRUE(m.shapes.empty());
  EXPECT_TRUE(log.contains("Failed parse"));
}

// An OBJ text made as it is read: a head, then one line repeated, never held whole.
class repeating_text : public std::streambuf {
 public:
  // The read area points into this object's own strings, so the object must stay where it is while
  // a stream uses it. An empty head gives an empty area, and the first read then goes straight to
  // underflow.
  repeating_text(std::string head, std::string line, uint64_t times)
      : head_(std::move(head)), line_(std::move(line)), left_(times) {
    setg(head_.data(), head_.data(), head_.data() + head_.size());
  }
  // Counts lines handed out, not lines the reader has worked through, which is why a reader taking
  // whole blocks may stand a block past the line that stopped it.
  uint64_t lines_read() const { return read_; }

 protected:
  // The stream calls this when the current text is used up. Each call points the area back to the
  // start of the same line, so millions of lines cost no memory. The count is tested before
  // line_[0] is read, which lets rows with no repeats pass an empty line.
  int_type underflow() override {
    if (left_ == 0) return traits_type::eof();
    --left_;
    ++read_;
    setg(line_.data(), line_.data(), line_.data() + line_.size());
    // The conversion keeps a character with its top bit set from being taken for the end of the
    // stream.
    return traits_type::to_int_type(line_[0]);
  }

 private:
  std::string head_, line_;
  uint64_t left_, read_ = 0;
};

// What a model may cost is counted from the file as a stream before the loader parses it: corners
// per face, triangles, positions, line length and file size, each a row.
TEST_F(keystone3D_obj, files_past_a_bound_are_refused_before_they_are_parsed) {
  std::string circle, corners_at_bound = "f";
  // A unit circle of 100,000 distinct positions, shared by both corner rows, so that each index in
  // their faces names a position that exists.
  for (int k = 0; k < 100000; ++k) {
    circle += "v " + std::to_string(std::cos(6.2831853 * k / 100000)) + " " +
              std::to_string(std::sin(6.2831853 * k / 100000)) + " 0\n";
  }
  std::string face = "f";
  // Corner numbers start at 1, as OBJ indices do.
  for (int k = 1; k <= 100000; ++k) face += " " + std::to_string(k);
  for (uint64_t k = 1; k <= KTV_OBJ_MAX_FACE_CORNERS; ++k) corners_at_bound += " " + std::to_string(k);
  struct row {
    const char* what;
    std::string head, line;
    uint64_t times;
    std::string refusal;  // empty: within the bounds
  };
  const uint64_t past = KTV_OBJ_MAX_TRIANGLES + 1;
  // A quad counts as two triangles, so past / 2 + 1 quads are enough to cross the bound: for 7
  // triangles that is 4 quads, or 8 triangles. The quad row ends its lines in CR LF and the
  // normals row starts them with a tab, so the count has to cope with both.
  const row rows[] = {
      {"a face of 100,000 corners", circle + face + "\n", "", 0, "a face of more than 256 corners"},
      {"a face at the corner bound", circle + corners_at_bound + "\n", "", 0, ""},
      {"52 million triangles", "v 0 0 0\nv 1 0 0\nv 0 1 0\n", "f 1 2 3\n", 52000000,
       "more than " + std::to_string(KTV_OBJ_MAX_TRIANGLES) + " triangles"},
      {"triangles at the bound", "v 0 0 0\nv 1 0 0\nv 0 1 0\n", "f 1 2 3\n", KTV_OBJ_MAX_TRIANGLES, ""},
      {"quads past the bound", "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\n", "f 1 2 4 3\r\n", past / 2 + 1,
       "more than " + std::to_string(KTV_OBJ_MAX_TRIANGLES) + " triangles"},
      {"positions past the bound", "", "v 0 0 0\n", KTV_OBJ_MAX_VERTICES + 1, "vertex positions"},
      {"normals past the bound", "", "\tvn 0 0 1\n", KTV_OBJ_MAX_VERTICES + 1, "normals"},
      {"a line past its bound", "# " + std::string(KTV_OBJ_MAX_LINE_BYTES, 'x') + "\n", "", 0, "a line longer than"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    // Made anew for each row, because reading uses it up, and declared before the stream that
    // holds a pointer to it.
    repeating_text text(r.head, r.line, r.times);
    std::istream in(&text);
    const std::string why = keystone3D_obj_beyond_bounds(in);
    if (r.refusal.empty()) {
      EXPECT_EQ(why, "");
      // A file within the bounds has to be counted to its last line; stopping early could miss a
      // bound crossed near the end.
      EXPECT_EQ(text.lines_read(), r.times);
    } else {
      EXPECT_NE(why.find(r.refusal), std::string::npos) << why;
      // The stream is read in blocks of 64 KiB: a block past the bound at most.
      EXPECT_LE(text.lines_read(), std::min<uint64_t>(r.times, KTV_OBJ_MAX_TRIANGLES + 1 + 65536))
          << "the count stops at the bound";
    }
  }
  // Files: the loader never sees one past a bound, and reading it holds no copy of it.
  log_capture log;
  ktv_obj_object m;
  EXPECT_TRUE(m.load_file(write("corners.obj", circle + face + "\n")));
  EXPECT_TRUE(m.shapes.empty());
  EXPECT_TRUE(log.contains("ME007: OBJ model not loaded: " + folder_ + "/corners.obj has a face of more than 256"));
  const std::string many = folder_ + "/many.obj";
  {
    // The inner scope closes the file before it is read, so that the last buffered lines are on
    // disk.
    std::ofstream out(many, std::ios::binary);
    out << "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
    const std::string block = [] {
      std::string b;
      for (int i = 0; i < 65536; ++i) b += "f 1 2 3\n";
      return b;
    }();
    // Whole blocks are written, so the file runs past the bound by less than one block of 65536
    // faces.
    for (uint64_t written = 0; written < past; written += 65536) out << block;
  }
  // What the test holds already, such as the circle's text, is measured first and allowed for
  // below. Nothing large may be created between the reset of the peak and the check, or it would
  // count against the reader.
  const uint64_t held = ktv::test::memory_held_bytes();
  ktv::test::reset_peak_memory();
  std::vector<t_obj_shape> shapes;
  std::string error, warning;
  EXPECT_FALSE(keystone3D_read_obj(many, shapes, error, warning));
  EXPECT_NE(error.find("triangles"), std::string::npos) << error;
  EXPECT_LT(ktv::test::peak_memory_bytes(), held + (64u << 20)) << "the 134 MB file is not held";
  std::remove(many.c_str());
  EXPECT_TRUE(keystone3D_read_obj(write("at.obj", circle + corners_at_bound + "\n"), shapes, error, warning));
  ASSERT_EQ(shapes.size(), 1u);
  // A face of n corners is cut into n - 2 triangles: 256 corners give 254 triangles and 762
  // indices.
  EXPECT_EQ(shapes[0].indices.size(), 3 * (KTV_OBJ_MAX_FACE_CORNERS - 2));
}

// A model file larger than KTV_OBJ_FOREGROUND_BYTES is read on a thread of its own: the model has no
// shapes until a draw takes the reading's result, and a later load or the model's end stops it.
TEST_F(keystone3D_obj, a_large_file_is_read_on_its_own_thread_and_taken_by_the_gui_thread) {
  std::string text = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
  while (text.size() <= KTV_OBJ_FOREGROUND_BYTES) text += "f 1 2 3\n";
  // Undoes the text above by its size: three position lines of 8 bytes make 24, and each face line
  // is 8 more. Changing either line means changing these numbers.
  const size_t faces = (text.size() - 24) / 8;
  const std::string path = write("large.obj", text);
  // Declared outside the block because the callback refers to it, and it is read again after the
  // model has ended.
  int loaded = 0;
  {
    ktv_obj_object m;
    m.on_loaded = [&] { ++loaded; };
    // For a large file true comes back while the reading still runs, so it says nothing yet about
    // the outcome.
    EXPECT_TRUE(m.load_file(path));
    EXPECT_TRUE(m.shapes.empty()) << "nothing before the GUI thread takes it";
    ASSERT_TRUE(ktv::test::wait_until(
        [&] {
          // Polled, since the result enters the model here and not on the reading thread. A call
          // made before the reading is done leaves the model as it was.
          m.finish_loading();
          return loaded == 1;
        },
        std::chrono::seconds(60)));
    ASSERT_EQ(m.shapes.size(), 1u);
    EXPECT_EQ(m.shapes[0].indices.size(), 3 * faces);
    EXPECT_EQ(m.bounds_max, glm::vec3(1, 1, 0));
    // Loaded again, and at once a small file in its place: the large one never lands.
    EXPECT_TRUE(m.load_file(path));
    // The small file is read at once, so the cube is there without finish_loading. The call to
    // finish_loading further down would be the moment for the large file's result to replace it,
    // if the new load had not stopped that reading.
    EXPECT_TRUE(m.load_file(write("cube.obj", kCube)));
    EXPECT_EQ(m.shapes.size(), 1u);
    EXPECT_EQ(m.shapes[0].vertex_count(), 8u);
    m.finish_loading();
    EXPECT_EQ(m.shapes[0].vertex_count(), 8u);
    // Ended while it reads.
    EXPECT_TRUE(m.load_file(path));
  }
  // One call for four loads: the small file read in the foreground does not call on_loaded, and
  // neither do the reading that was replaced and the one the model's end cut short. The empty text
  // that follows shows that no reading is left running.
  EXPECT_EQ(loaded, 1);
  EXPECT_EQ(background_work_text(), "");
}

// ---- the element ----

class fake_show : public ktv_show_services {
 public:
  explicit fake_show(std::string folder) : folder_(std::move(folder)) {}
  int get_preload_place_count() override { return 0; }
  ktv_wptr<ktv_preloadclip> get_preload_clip(int) override { return {}; }
  bool is_playlist_tab_active() const override { return false; }
  // rfind with position 0 tests for a prefix. The slash belongs to it, so that a folder "/a/show"
  // does not claim a file in "/a/show2". Paths outside the folder stay as they are.
  std::string make_relative_path(const std::string& path) const override {
    return path.rfind(folder_ + "/", 0) == 0 ? path.substr(folder_.size() + 1) : path;
  }
  // The way back from make_relative_path: absolute and empty paths pass unchanged, others are put
  // under the folder.
  std::string resolve_relative_path(const std::string& stored) const override {
    return stored.empty() || stored[0] == '/' ? stored : folder_ + "/" + stored;
  }
  void keystone_render_output(unsigned int) override {}

 private:
  std::string folder_;
};

class keystone3D_element : public mapping_test {
 protected:
  void SetUp() override {
    mapping_test::SetUp();
    folder_ = ktv::test::fresh_folder("keystone3D_element");
    ktv::test::write_file(folder_ + "/models/cube.obj", kCube);
    show_ = std::make_unique<fake_show>(folder_);
    // Only a plain pointer is handed over and show_ stays the owner, so TearDown takes it back
    // before the fixture and show_ are destroyed.
    set_show_services(show_.get());
  }
  void TearDown() override {
    set_show_services(nullptr);
    mapping_test::TearDown();
  }
  static std::string record_of(ktv_keystone2element& e) {
    TiXmlElement root("root");
    e.save_xml(&root);
    TiXmlPrinter printer;
    root.Accept(&printer);
    return printer.CStr();
  }
  // Cuts whole id attributes whose value begins with 0. The value starts 5 characters after the
  // space, so the search for the closing quote begins there: in ` id="012"` it is found at 8, and
  // 9 characters go.
  static std::string without_ids(std::string text) {
    for (size_t at = text.find(" id=\"0"); at != std::string::npos; at = text.find(" id=\"0", at + 1))
      text.erase(at, text.find('"', at + 5) - at + 1);
    return text;
  }
  // Takes either a bare element record or the text of record_of, which wraps it in "root". The
  // parsed document ends with this function, so whatever the element writes back later, unknown
  // parts included, has to be its own.
  static ktv_keystone2element_3D* read(const std::string& xml) {
    TiXmlDocument doc;
    doc.Parse(xml.c_str());
    if (doc.RootElement() && doc.RootElement()->ValueStr() == "root") {
      TiXmlElement inner(*doc.RootElement()->FirstChildElement());
      auto* e = keystone2_make_element<ktv_keystone2element_3D>();
      e->load_xml(&inner, 1);
      return e;
    }
    auto* e = keystone2_make_element<ktv_keystone2element_3D>();
    e->load_xml(doc.RootElement(), 1);
    return e;
  }
  std::string folder_;
  std::unique_ptr<fake_show> show_;
};

TEST_F(keystone3D_element, slot_defaults_follow_the_configured_count) {
  // Slot 0 gets no content, so a count of 3 means slots 1 and 2, and smaller counts give no fewer.
  // A negative count acts like one that is too large: -5 and 12 both end at slot 7.
  struct row {
    int count;
    std::vector<int> slots;
  } rows[] = {{3, {1, 2}}, {1, {1, 2}}, {0, {1, 2}}, {-5, {1, 2, 3, 4, 5, 6, 7}}, {12, {1, 2, 3, 4, 5, 6, 7}}};
  for (const row& r : rows) {
    // Set before the element is made, because its defaults are filled in on construction.
    state_.config->set_int("/keystone/", "facet_assignment_slot_count", r.count);
    auto* e = keystone2_make_element<ktv_keystone2element_3D>();
    std::vector<int> slots;
    for (const auto& [slot, c] : e->facet_content) slots.push_back(slot);
    EXPECT_EQ(slots, r.slots) << r.count;
    EXPECT_EQ(e->facet_content[1], (t_facet_slot_content{1, 0, 0}));
    EXPECT_EQ(e->facet_content[2], (t_facet_slot_content{1, 1, 1}));
    // Counted first, since a subscript would add the slot. The last number of a default is the
    // slot less one: 6 for slot 7.
    if (e->facet_content.count(7)) EXPECT_EQ(e->facet_content[7], (t_facet_slot_content{2, 0, 6}));
    EXPECT_LE(e->facet_slot_count, 8u);
  }
}

TEST_F(keystone3D_element, set_up_rectangles_for_displays_on_every_side) {
  // Displays count y downward, the result upward: a quarter at the top, 0 to 25 of 100, becomes
  // 0.75 to 1. With a frame its corner is taken off first, so x = 1950 less 1900 is 50, or 0.5. A
  // display that does not fit gets the whole output and a logged error.
  struct row {
    const char* name;
    t_rect4i display;
    bool frame;
    int fx, fy;
    t_bbox expected;
    bool m004;
  } rows[] = {
      {"the whole output", {0, 0, 100, 100}, false, 0, 0, t_bbox(0, 0, 1, 1), false},
      {"left half, top quarter", {0, 0, 50, 25}, false, 0, 0, t_bbox(0, 0.75f, 0.5f, 1), false},
      {"right of the frame", {1950, 0, 50, 50}, true, 1900, 0, t_bbox(0.5f, 0.5f, 1, 1), false},
      {"left of the frame keeps its x and does not fit", {-100, 0, 50, 50}, true, 0, 0, t_bbox(0, 0, 1, 1), true},
      {"below the frame, y corrected like x", {0, 1130, 100, 50}, true, 0, 1080, t_bbox(0, 0, 1, 0.5f), false},
      {"above the output does not fit", {0, -50, 100, 50}, true, 0, 0, t_bbox(0, 0, 1, 1), true},
      {"no size", {10, 10, 0, 0}, false, 0, 0, t_bbox(0, 0, 1, 1), true},
  };
  for (const row& r : rows) {
    // One capture per row, so that an error logged by one row is not found by the next.
    log_capture log;
    const t_bbox b = keystone3D_element_rect(r.display, 100, 100, r.frame, r.fx, r.fy);
    EXPECT_TRUE(b.equals(r.expected)) << r.name << ": " << b.x1 << " " << b.y1 << " " << b.x2 << " " << b.y2;
    EXPECT_EQ(log.contains("M004: 3D keystone element error: size either null or too large"), r.m004) << r.name;
  }
}

TEST_F(keystone3D_element, create_falls_back_to_the_render_size_for_a_vanished_display) {
  // Display 5 does not exist here: the list of outputs checked below has one entry, the simulated
  // one, and its size is what the element gets.
  state_.config->set_int("/keystone/", "widget3D_monitordefault", 5);
  state_.config->set_string("/keystone/", "widget3D_obj_default", folder_ + "/models/cube.obj");
  ktv_keystone2element_3D* e = ktv_keystone2element_3D::create();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->render_rect, (t_rect4i{0, 0, 100, 100}));
  EXPECT_EQ(e->keystone_element_name, "3D Element cube.obj");
  EXPECT_EQ(e->current_projector_mode, KEYSTONE3D_UV_FROM_PROJECTOR);
  // Pivots form a square grid, so 8 a side make 64.
  EXPECT_EQ(e->inumpivots, 8);
  EXPECT_EQ(e->pivots.size(), 64u);
  const wxArrayString outputs = ktv_keystone2element_3D::list_outputs();
  ASSERT_EQ(outputs.size(), 1u);
  EXPECT_EQ(outputs[0].utf8_string(), "1: 100x100 at 0x0 Simulate with render size");
  EXPECT_THROW(e->duplicate(), std::runtime_error);
}

TEST_F(keystone3D_element, the_surface_creates_keystone_3D_and_its_file_round_trips) {
  state_.config->set_string("/keystone/", "widget3D_obj_default", folder_ + "/models/cube.obj");
  ktv_keystone2 surface;
  surface.add_element("Keystone 3D");
  // A new surface already has one element; the one just added is the last.
  ASSERT_EQ(surface.elements.size(), 2u);
  auto* e = dynamic_cast<ktv_keystone2element_3D*>(surface.elements.back().get());
  ASSERT_NE(e, nullptr);
  e->facet_assignments[3] = {0, 5, 11};
  e->facet_assignments[4] = {};  // emptied by painting: absent after reading back
  e->camera->fov = 42;
  e->eye = {1, 2, 3};
  // The value 3 stands for vertex 2. Toggling selects it without a position, while
  // position_model_vertex selects vertex 6 and places it in one call, so the file holds one vertex
  // of each kind.
  ktv_3D_selectable_object::store_pick_value(2, 3);
  e->model->toggle_hovered_vertex(nullptr, nullptr);
  e->model->position_model_vertex(6, {0.25f, 0.75f});
  const std::string path = folder_ + "/show.ktvkeystone2";
  ASSERT_TRUE(surface.save_to_path(path));
  TiXmlDocument doc;
  ASSERT_TRUE(doc.LoadFile(path.c_str()));
  const TiXmlElement* r = doc.RootElement()->FirstChildElement("Keystone2Element3D");
  ASSERT_NE(r, nullptr);
  EXPECT_STREQ(r->FirstChildElement("FilebasedObjectWithHandle3D")
                   ->FirstChildElement("SelectableGroupMemberOBJObject3D")
                   ->FirstChildElement("OBJObject3D")
                   ->Attribute("filename"),
               "models/cube.obj");
  EXPECT_NE(r->FirstChildElement("Filebased3DCamera"), nullptr);
  EXPECT_NE(r->FirstChildElement("facet_content"), nullptr);

  ktv_keystone2 again;
  ASSERT_TRUE(again.load_path(path));
  // Two, not three: loading replaces the element a new surface starts with instead of adding to
  // it.
  ASSERT_EQ(again.elements.size(), 2u);
  auto* back = dynamic_cast<ktv_keystone2element_3D*>(again.elements.back().get());
  ASSERT_NE(back, nullptr);
  // The size is checked before the subscript on the next line, which would add a missing slot.
  EXPECT_EQ(back->facet_assignments.size(), 1u);
  EXPECT_EQ(back->facet_assignments[3], (std::set<int32_t>{0, 5, 11}));
  EXPECT_FLOAT_EQ(back->camera->fov, 42);
  EXPECT_EQ(back->eye, glm::vec3(1, 2, 3));
  EXPECT_EQ(back->view_mode, KEYSTONE3D_VIEW_SETUP);
  EXPECT_EQ(back->selected_slot, 1);
  const t_selected_vertices v = back->model->get_selected_vertices(true);
  ASSERT_EQ(v.size(), 2u);
  EXPECT_FALSE(v.at(2).is_positioned);
  EXPECT_TRUE(v.at(6).is_positioned);
  EXPECT_EQ(v.at(6).vertex, glm::vec3(-1, 1, 1));  // vertex 6 of the numbering: z, then y, then x
  // A second save of what was read gives the same record (widget ids aside).
  auto* third = read(record_of(*back));
  EXPECT_EQ(without_ids(record_of(*third)), without_ids(record_of(*back)));
}

TEST_F(keystone3D_element, records_with_absent_oversized_or_unknown_parts) {
  {
    // Nothing but the tag: zeros everywhere, no render size.
    ktv_keystone2element_3D* e = read("<Keystone2Element3D/>");
    // Attributes missing from a record read as zero, not as the defaults of a newly created
    // element.
    EXPECT_EQ(e->render_rect, t_rect4i{});
    EXPECT_EQ(e->current_projector_mode, 0);
    EXPECT_EQ(e->eye, glm::vec3(0));
    EXPECT_FALSE(e->show_projector_with_target);
  }
  {
    log_capture log;
    const std::vector<int32_t> three = {1, 2, 3};
    TiXmlElement slot("facet_assignment_slot");
    // 12 bytes are three 32-bit indices. Slot 4 states that same count; slot 1 claims two billion
    // and slot 2 claims five, which would need 20 bytes, so neither may be kept.
    xml_write_lzf_base64(12, three.data(), "data", slot);
    const std::string data = slot.Attribute("data");
    ktv_keystone2element_3D* e = read(
        "<Keystone2Element3D render_res_x=\"2000000000\" render_res_y=\"10\" eye.x=\"4\" future=\"kept\">"
        "<facet_assignments>"
        "<facet_assignment_slot slot_index=\"1\" facet_count=\"2000000000\" data=\"" +
        data +
        "\"/>"
        "<facet_assignment_slot slot_index=\"2\" facet_count=\"5\" data=\"" +
        data +
        "\"/>"
        "<facet_assignment_slot slot_index=\"3\" facet_count=\"0\"/>"
        "<facet_assignment_slot slot_index=\"4\" facet_count=\"3\" data=\"" +
        data +
        "\"/>"
        "</facet_assignments><LaterPart a=\"1\"><Inner/></LaterPart></Keystone2Element3D>");
    // One side out of range discards the whole render size, though the other side is sound. The
    // rest of the record is still read, as eye.x shows.
    EXPECT_EQ(e->render_rect, t_rect4i{});
    EXPECT_EQ(e->eye.x, 4);
    EXPECT_EQ(e->facet_assignments.size(), 1u);
    EXPECT_EQ(e->facet_assignments[4], (std::set<int32_t>{1, 2, 3}));
    EXPECT_EQ(log.errors().size(), 3u);
    for (const std::string& error : log.errors()) EXPECT_EQ(error.rfind("LS002: Cannot load keystone element.", 0), 0u);
    // Attributes and nested elements the reader does not know are written back, so a record that
    // has more in it survives being opened and saved here.
    const std::string saved = record_of(*e);
    EXPECT_NE(saved.find("future=\"kept\""), std::string::npos);
    EXPECT_NE(saved.find("<LaterPart a=\"1\">"), std::string::npos);
    EXPECT_NE(saved.find("<Inner />"), std::string::npos);
  }
}

// ---- camera ----

TEST(keystone3D_camera, defaults_reset_and_changes) {
  ktv_widget3D_camera camera;
  glm::mat4 p, v;
  camera.get_projection_and_view(p, v);
  // GLM indexes column first. With a near plane of 0.1 and a far plane of 500 the terms are
  // -(500.1 / 499.9) = -1.0004 and -(2 * 500 * 0.1 / 499.9) = -0.20004. The next term, -1, marks a
  // right-handed perspective.
  EXPECT_FLOAT_EQ(p[2][2], -1.0004f);
  EXPECT_FLOAT_EQ(p[3][2], -0.20004f);
  EXPECT_FLOAT_EQ(p[2][3], -1);
  EXPECT_NEAR(p[1][1], 1 / std::tan(glm::radians(15.0f)), 1e-4);
  EXPECT_NEAR(p[1][1] / p[0][0], 16.0f / 9.0f, 1e-5);
  const glm::mat4 expected = glm::lookAtRH(glm::vec3(0.5f, 1, 10), glm::vec3(0.5f, 0.5f, 5), glm::vec3(0, 1, 0));
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) EXPECT_NEAR(v[c][r], expected[c][r], 1e-6);
  // A new camera has three changes waiting and each call reports and clears one, so all three must
  // be taken before a later report can be tied to an edit.
  camera.take_changed();
  camera.take_changed();
  camera.take_changed();
  EXPECT_FALSE(camera.take_changed());
  camera.fov = 50;  // editing FOV does not count as a change
  EXPECT_FALSE(camera.take_changed());
  camera.camera_handle->set_position({3, 3, 3, 0});
  camera.reset();
  EXPECT_FLOAT_EQ(camera.fov, 30);
  EXPECT_EQ(camera.camera_handle->position, glm::vec4(0.5f, 1, 10, 0));
  EXPECT_EQ(camera.camera_handle->ring_flags, 4);
  EXPECT_EQ(camera.target_handle->ring_flags, 0);
}

// Points seen by a known camera: the projector looks from (1, 2, 8) at (0, 0.5, 0), 1280 x 720.
struct known_camera {
  // A focal length of 1400 pixels with the centre at (640, 360) means a vertical field of view of
  // 2 * atan(360 / 1400), about 28.8 degrees, which the calibration has to find again.
  cv::Matx33d K{1400, 0, 640, 0, 1400, 360, 0, 0, 1};
  glm::vec3 eye{1, 2, 8};
  glm::mat4 view = glm::lookAtRH(eye, glm::vec3(0, 0.5f, 0), glm::vec3(0, 1, 0));

  t_selected_vertices project(const std::vector<glm::vec3>& points) const {
    // OpenGL view to OpenCV camera axes (y down, z forward).
    const glm::mat4 E = glm::scale(glm::mat4(1.0f), glm::vec3(1, -1, -1)) * view;
    // GLM stores columns first and OpenCV rows first, hence the swapped indices below. Turning two
    // axes round keeps the matrix a true rotation, which cv::Rodrigues needs to make a rotation
    // vector of it.
    cv::Matx33d R;
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) R(r, c) = E[c][r];
    cv::Vec3d rvec, tvec(E[3][0], E[3][1], E[3][2]);
    cv::Rodrigues(R, rvec);
    std::vector<cv::Point3f> object;
    for (const auto& p : points) object.emplace_back(p.x, p.y, p.z);
    std::vector<cv::Point2f> image;
    cv::projectPoints(object, rvec, tvec, K, cv::noArray(), image);
    t_selected_vertices out;
    for (size_t i = 0; i < points.size(); ++i) {
      t_selected_vertex& v = out[static_cast<int32_t>(i)];
      v.id = static_cast<int32_t>(i);
      v.is_positioned = true;
      v.vertex = points[i];
      // Pixels become fractions of the picture, with y turned to run upward as the calibration
      // takes it.
      v.p2D = {image[i].x / 1280.0f, 1 - image[i].y / 720.0f};
    }
    return out;
  }
};

std::vector<glm::vec3> grid(int n, float z, bool bumpy) {
  std::vector<glm::vec3> points;
  // Four points or fewer go in two columns: in a row of four they would all lie on one line and
  // fix no camera. Twelve points make 4 by 3. The bumps move points up to 0.7 off the plane.
  const int columns = n <= 4 ? 2 : 4;
  for (int i = 0; i < n; ++i) {
    const float x = static_cast<float>(i % columns) - 1.5f, y = static_cast<float>(i / columns) * 0.8f;
    points.emplace_back(x, y, bumpy ? z + 0.7f * std::sin(1.3f * i) : z);
  }
  return points;
}

TEST(keystone3D_calibration, solves_a_known_camera_or_leaves_it_unchanged) {
  const known_camera truth;
  // Three points are refused by their number; the same point four times passes that count and
  // fails in the solving. Distortion is held fixed for the rows of three and four points and left
  // free for those of eight and twelve.
  struct row {
    const char* name;
    std::vector<glm::vec3> points;
    t_calibration_result::t_status status;
    bool planar, distortion_fixed;
    double eye_tolerance;
  } rows[] = {
      {"non-planar, 12 points", grid(12, 0, true), t_calibration_result::DONE, false, false, 0.05},
      {"planar at z = 0, 12 points", grid(12, 0, false), t_calibration_result::DONE, true, false, 0.05},
      {"planar at z = -2, 12 points", grid(12, -2, false), t_calibration_result::DONE, true, false, 0.05},
      // One common z counts as planar only up to 0.1; above it the points are solved as a body.
      {"planar at z = 0.1, 8 points", grid(8, 0.1f, false), t_calibration_result::DONE, true, false, 0.5},
      {"all at z = 0.5, 4 points", grid(4, 0.5f, false), t_calibration_result::DONE, false, true, 0.5},
      {"three points", grid(3, 0, false), t_calibration_result::TOO_FEW_POINTS, true, true, 0},
      {"one point four times", std::vector<glm::vec3>(4, glm::vec3(0.3f, 0.3f, 0)), t_calibration_result::FAILED, true,
       true, 0},
  };
  for (const row& r : rows) {
    ktv_widget3D_camera camera;
    camera.take_changed();
    camera.take_changed();
    camera.take_changed();
    // The picture size must be the one project divides by, or the fractions turn back into other
    // pixels.
    const t_calibration_result result = camera.calibrate_2D3D_openCV(truth.project(r.points), 1280, 720, true);
    EXPECT_EQ(result.status, r.status) << r.name << " " << result.message;
    // Both flags are checked for failed rows too, so they have to be set even when no camera comes
    // out.
    EXPECT_EQ(result.planar, r.planar) << r.name;
    EXPECT_EQ(result.distortion_fixed, r.distortion_fixed) << r.name;
    if (r.status != t_calibration_result::DONE) {
      // A failed calibration may not leave a half-written camera: place, field of view and change
      // reports must be as before the call.
      EXPECT_EQ(camera.camera_handle->position, glm::vec4(0.5f, 1, 10, 0)) << r.name;
      EXPECT_FLOAT_EQ(camera.fov, 30) << r.name;
      EXPECT_FALSE(camera.take_changed()) << r.name;
      continue;
    }
    EXPECT_NEAR(glm::distance(glm::vec3(camera.camera_handle->position), truth.eye), 0, r.eye_tolerance) << r.name;
    EXPECT_NEAR(camera.fov, glm::degrees(2 * std::atan(360.0 / 1400)), 0.2) << r.name;
    EXPECT_NEAR(camera.aspect, 1280.0 / 720, 0.01) << r.name;
    // Three changes are reported: the camera's own, then each handle's.
    EXPECT_TRUE(camera.take_changed());
    EXPECT_TRUE(camera.take_changed());
    EXPECT_TRUE(camera.take_changed());
    EXPECT_FALSE(camera.take_changed());
  }
}

TEST(keystone3D_calibration, an_interactive_failure_tells_the_operator) {
  t_calibration_result few;
  few.status = t_calibration_result::TOO_FEW_POINTS;
  few.selected = 5;
  few.positioned = 3;
  const std::string text = keystone3D_calibration_message(few);
  EXPECT_NE(text.find("Selected: 5\n"), std::string::npos);
  EXPECT_NE(text.find("Positioned (green): 3\n"), std::string::npos);
  t_calibration_result failed;
  failed.status = t_calibration_result::FAILED;
  failed.message = "degenerate";
  EXPECT_NE(keystone3D_calibration_message(failed).find("could not be calibrated"), std::string::npos);
  // Success gives an empty text, so a caller can take a non-empty one as the sign that there is
  // something to show.
  EXPECT_TRUE(keystone3D_calibration_message(t_calibration_result{.status = t_calibration_result::DONE}).empty());
}

}  // namespace

namespace {

// ---- handles ----

TEST(keystone3D_handles, drags_move_scale_and_turn_along_the_objects_own_axes) {
  // Pixels turn into amounts at fixed rates: 100 along an arrow move one unit, 50 on the knob add
  // 0.5 to the scale, and 360 on the ring turn 90 degrees. Dragging right moves the z arrow toward
  // -z and turns the x ring negatively.
  struct row {
    const char* name;
    int mesh, dx, dy;
    glm::vec3 position, scale;
    float turn_degrees;  // about the mesh's axis
  } rows[] = {
      {"x arrow 100 px right", 0, 100, 0, {1, 0, 0}, {1, 1, 1}, 0},
      {"y arrow 100 px up", 1, 0, 100, {0, 1, 0}, {1, 1, 1}, 0},
      {"z arrow 100 px right", 2, 100, 0, {0, 0, -1}, {1, 1, 1}, 0},
      {"scale knob 50 px up", 3, 0, 50, {0, 0, 0}, {1.5f, 1.5f, 1.5f}, 0},
      {"x ring 360 px right", 4, 360, 0, {0, 0, 0}, {1, 1, 1}, -90},
  };
  for (const row& r : rows) {
    ktv_widget3D_translation_handle h;
    // Clears the change a new handle reports, so that the check after the drag sees the drag's
    // own.
    h.take_changed();
    h.press(0, 0);
    EXPECT_TRUE(h.drag_mesh(r.mesh, r.dx, r.dy)) << r.name;
    EXPECT_TRUE(h.take_changed()) << r.name;
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(h.position[c], r.position[c], 1e-5) << r.name;
      EXPECT_NEAR(h.scale[c], r.scale[c], 1e-5) << r.name;
    }
    // The x axis serves all rows: the others turn by 0 degrees, which gives the identity about any
    // axis.
    const glm::mat4 expected = glm::rotate(glm::mat4(1.0f), glm::radians(r.turn_degrees), glm::vec3(1, 0, 0));
    for (int c = 0; c < 4; ++c)
      for (int k = 0; k < 4; ++k) EXPECT_NEAR(h.rotation[c][k], expected[c][k], 1e-5) << r.name;
  }
  // An object turned 90 degrees about z moves along its own x axis, which points along world y.
  ktv_widget3D_translation_handle h;
  h.set_rotation(glm::rotate(glm::mat4(1.0f), glm::radians(90.0f), glm::vec3(0, 0, 1)));
  h.press(0, 0);
  h.drag_mesh(0, 100, 0);
  EXPECT_NEAR(h.position.x, 0, 1e-5);
  EXPECT_NEAR(h.position.y, 1, 1e-5);
  // The parts dragged above are 0 to 4. A number that names no part is refused and reported as not
  // handled.
  EXPECT_FALSE(h.drag_mesh(7, 10, 10));
}

TEST(keystone3D_handles, reset_returns_to_the_loaded_placement_and_extensions_pick_the_model) {
  ktv_widget3D_translation_handle h;
  TiXmlDocument doc;
  doc.Parse("<ObjectHandle3D transform.x=\"2\" transform.y=\"3\" scale.x=\"nan\" scale.y=\"4\"/>");
  // The placement read here becomes what reset_transform returns to, in place of the one a new
  // handle has. Values missing from the record keep their defaults: 0 for z, 1 for its scale.
  h.load_xml(doc.RootElement(), 0);
  h.set_position({9, 9, 9, 0});
  h.reset_transform();
  EXPECT_EQ(h.position, glm::vec4(2, 3, 0, 0));
  EXPECT_EQ(h.scale, glm::vec4(1, 4, 1, 0));  // a number that is none keeps the value

  const std::string folder = ktv::test::fresh_folder("keystone3D_handles");
  ktv::test::write_file(folder + "/CUBE.OBJ", kCube);
  ktv::test::write_file(folder + "/cube.txt", kCube);
  ktv_filebased_3D_object_with_handle m;
  EXPECT_TRUE(m.set_model_file(folder + "/CUBE.OBJ"));
  EXPECT_NE(m.obj_model, nullptr);
  // The cube reaches z = 1, and the pivot stands 0.05 beyond it.
  EXPECT_FLOAT_EQ(m.pivot.z, 0.05f + 1);
  // The same cube under another extension is refused, so the name decides and not the content,
  // while upper case passes. The refusal also removes the model loaded before, as the empty mesh
  // shows.
  EXPECT_FALSE(m.set_model_file(folder + "/cube.txt"));
  EXPECT_EQ(m.mesh(), nullptr);
  ktv_widget3D_texture_projector_shape_planar projector;
  EXPECT_EQ(projector.ring_flags, 4);
  EXPECT_FALSE(projector.on_edit);
}

}  // namespace

namespace {

TEST_F(keystone3D_element, stored_model_paths_read_backslashes_and_utf8) {
  ktv::test::write_file(folder_ + "/modèles/würfel.obj", kCube);
  // Both spellings must lead to one file, and saving writes the path with forward slashes
  // whichever was read, so a record stored with backslashes is changed by its first save.
  for (const char* stored : {"modèles/würfel.obj", "modèles\\würfel.obj"}) {
    ktv_keystone2element_3D* e = read(std::string("<Keystone2Element3D><FilebasedObjectWithHandle3D>"
                                                  "<SelectableGroupMemberOBJObject3D><OBJObject3D filename=\"") +
                                      stored +
                                      "\"/></SelectableGroupMemberOBJObject3D></FilebasedObjectWithHandle3D>"
                                      "</Keystone2Element3D>");
    EXPECT_EQ(e->model->get_model_filename(), folder_ + "/modèles/würfel.obj") << stored;
    ASSERT_NE(e->model->obj_model, nullptr);
    EXPECT_EQ(e->model->obj_model->shapes.size(), 1u) << stored;
    EXPECT_NE(record_of(*e).find("filename=\"modèles/würfel.obj\""), std::string::npos) << stored;
  }
}

}  // namespace
