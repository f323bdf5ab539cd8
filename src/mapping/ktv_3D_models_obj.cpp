// OBJ models: tinyobjloader's shared attribute arrays turned into per-shape arrays, the GL buffers,
// drawing and the records of the model and its group-member form.

#include <tinyxml.h>
#include <tiny_obj_loader.h>
#include <wx/intl.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <istream>
#include <streambuf>
#include <tuple>

#include "clips/ktv_show_services.h"
#include "core/ktv_background_work.h"
#include "core/ktv_crash.h"
#include "core/ktv_log.h"
#include "core/ktv_xml_attr.h"
#include "gl/ktv_glstate.h"
#include "mapping/ktv_3D_models.h"

// ---- paths in records ----

std::string keystone3D_stored_model_path(const std::string& path) {
  // Without show services the path is stored as given. With them, the call that makes it relative
  // comes first and the separators are changed afterwards, so a result such as "models\arrow.obj"
  // is stored as "models/arrow.obj".
  std::string stored = show_services() ? show_services()->make_relative_path(path) : path;
  std::replace(stored.begin(), stored.end(), '\\', '/');
  return stored;
}

std::string keystone3D_resolved_model_path(const std::string& stored) {
  std::string path = stored;
  // Separators are changed before the path is resolved, so the show services receive "/" even for
  // a record that holds backslashes. This is the reverse of the order used when storing.
  std::replace(path.begin(), path.end(), '\\', '/');
  return show_services() ? show_services()->resolve_relative_path(path) : path;
}

// ---- reading ----

std::string keystone3D_obj_beyond_bounds(std::istream& in) {
  // One line at a time, by its first word: "v", "vn", "vt" count one each, "f" its corners (the
  // words after it). Nothing of a line is kept but its first word.
  uint64_t positions = 0, normals = 0, texcoords = 0, triangles = 0, line_bytes = 0, corners = 0;
  std::string word;  // the line's first word while it is read
  bool in_word = false, past_first = false;
  bool in_corner = false;
  // Closes one line: counts it by its first word, then clears the per-line state while the totals
  // run on. It returns the reason once a total passes its bound, otherwise an empty string. A
  // blank line, or the empty one between "\r" and "\n", has no first word and counts nothing.
  const auto end_line = [&]() -> std::string {
    if (past_first || in_word) {
      if (word == "v" && ++positions > KTV_OBJ_MAX_VERTICES)
        return "more than " + std::to_string(KTV_OBJ_MAX_VERTICES) + " vertex positions";
      if (word == "vn" && ++normals > KTV_OBJ_MAX_VERTICES)
        return "more than " + std::to_string(KTV_OBJ_MAX_VERTICES) + " normals";
      if (word == "vt" && ++texcoords > KTV_OBJ_MAX_VERTICES)
        return "more than " + std::to_string(KTV_OBJ_MAX_VERTICES) + " texture coordinates";
      // A polygon of n corners makes n - 2 triangles: "f 1 2 3 4" has 4 corners and adds 2. The
      // corners >= 3 test comes first because the counts are unsigned, and 1 - 2 would wrap to a
      // huge number.
      if (word == "f" && corners >= 3 && (triangles += corners - 2) > KTV_OBJ_MAX_TRIANGLES)
        return "more than " + std::to_string(KTV_OBJ_MAX_TRIANGLES) + " triangles";
    }
    word.clear();
    in_word = past_first = in_corner = false;
    line_bytes = corners = 0;
    return {};
  };
  char buffer[1 << 16];
  while (in) {
    // The last read usually comes up short and sets the stream's fail state, yet gcount still
    // tells how many bytes arrived. They are handled before the loop condition ends the pass.
    in.read(buffer, sizeof buffer);
    const std::streamsize n = in.gcount();
    for (std::streamsize i = 0; i < n; ++i) {
      const char c = buffer[i];
      if (c == '\n' || c == '\r') {
        if (std::string why = end_line(); !why.empty()) return why;
        continue;
      }
      // Blanks and the first word count towards the length too. The test runs per byte, so an
      // endless line is refused while it is being read and not after.
      if (++line_bytes > KTV_OBJ_MAX_LINE_BYTES)
        return "a line longer than " + std::to_string(KTV_OBJ_MAX_LINE_BYTES) + " bytes";
      const bool blank = c == ' ' || c == '\t';
      if (!past_first) {
        if (!blank) {
          in_word = true;
          // Three characters are enough to tell the counted words from longer ones: "vnx" or
          // "vertex" is kept as "vnx" or "ver" and matches none of them. The word therefore stays
          // tiny whatever the line holds.
          if (word.size() < 3) word += c;  // longer first words are none of those counted
        } else if (in_word) {
          past_first = true;
        }
        continue;
      }
      if (word != "f") continue;
      if (blank) {
        // A corner is a run of non-blank characters, so "1/2/3" is one corner and several blanks
        // in a row separate just once. Leaving the run here lets the next non-blank character
        // count a new corner.
        in_corner = false;
      } else if (!in_corner) {
        in_corner = true;
        if (++corners > KTV_OBJ_MAX_FACE_CORNERS)
          return "a face of more than " + std::to_string(KTV_OBJ_MAX_FACE_CORNERS) + " corners";
      }
    }
  }
  // A last line without a line break has not been closed by the loop. It is counted here, so a
  // file ending in "f 1 2 3" does not lose that face.
  return end_line();
}

namespace {

// The file in blocks, for the two passes of a reading: at its end, or as if there once the reading
// is stopped; every block read is counted.
class t_watched_file : public std::streambuf {
 public:
  // A failed open leaves file_ null. The object can still be used then: is_open() tells the
  // caller, and a read gives end of file at once.
  t_watched_file(const std::string& path, const t_obj_read_control* control, uint64_t& bytes_read)
      : file_(std::fopen(path.c_str(), "rb")), control_(control), bytes_read_(bytes_read) {}
  ~t_watched_file() override {
    if (file_) std::fclose(file_);
  }
  // The object owns the FILE and closes it in its destructor; a copy would close it a second time.
  t_watched_file(const t_watched_file&) = delete;
  t_watched_file& operator=(const t_watched_file&) = delete;
  bool is_open() const { return file_ != nullptr; }
  // A stopped reading looks just like the end of the file to whoever reads the stream, so callers
  // have to ask here to tell a complete pass from one cut short.
  bool stopped() const { return control_ && control_->stop && control_->stop->load(); }

 protected:
  // Called by the stream when the current block is used up. Stop is looked at once per block, so
  // at most one more block of 64 KB is delivered after it is set.
  int_type underflow() override {
    if (!file_ || stopped()) return traits_type::eof();
    const size_t n = std::fread(block_, 1, sizeof block_, file_);
    if (n == 0) return traits_type::eof();
    // The counter belongs to the caller and is shared by both passes, so the second continues
    // where the first ended: for a 10 MB file the reports run to 10 MB and then on to 20 MB.
    bytes_read_ += n;
    if (control_ && control_->progress) control_->progress(bytes_read_);
    setg(block_, block_, block_ + n);
    return traits_type::to_int_type(block_[0]);
  }

 private:
  FILE* file_;
  const t_obj_read_control* control_;
  uint64_t& bytes_read_;
  char block_[1 << 16];
};

}  // namespace

// Works in three stages: the count against the bounds, the parse by tinyobjloader, and the
// renumbering of each shape's corners. A stopped reading returns false with no reason of its own
// in error, and the ends by stop or by a bound leave the output empty.
bool keystone3D_read_obj(const std::string& path, std::vector<t_obj_shape>& out, std::string& error,
                         std::string& warning, const t_obj_read_control* control) {
  out.clear();
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    error = "cannot read " + path;
    return false;
  }
  const uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec || size > KTV_OBJ_MAX_FILE_BYTES) {
    error =
        ec ? "cannot read " + path : path + " is larger than " + std::to_string(KTV_OBJ_MAX_FILE_BYTES >> 20) + " MB";
    return false;
  }
  // The file is read as a stream twice, first counted, then parsed, never held whole.
  uint64_t bytes_read = 0;
  {
    t_watched_file counted(path, control, bytes_read);
    std::istream text(&counted);
    if (!counted.is_open()) {
      error = "cannot read " + path;
      return false;
    }
    if (const std::string why = keystone3D_obj_beyond_bounds(text); !why.empty()) {
      error = path + " has " + why;
      return false;
    }
    // Without this test a stopped count would pass as a small file within the bounds, and the
    // parse would start on it.
    if (counted.stopped()) return false;
  }
  t_watched_file parsed(path, control, bytes_read);
  std::istream text(&parsed);
  const auto stopped = [&] { return parsed.stopped(); };
  tinyobj::attrib_t attrib;
  std::vector<tinyobj::shape_t> shapes;
  std::vector<tinyobj::material_t> materials;
  // Materials are not used: no material file is opened.
  tinyobj::LoadObj(&attrib, &shapes, &materials, &warning, &error, &text, nullptr, true);
  // The numbers of whole entries actually read; each index below is checked against them before it
  // reaches into the shared arrays.
  const size_t np = attrib.vertices.size() / 3, nn = attrib.normals.size() / 3, nt = attrib.texcoords.size() / 2;
  // Both totals run over all shapes. Vertices need a bound of their own here although positions
  // were counted before: one position used with three different normals becomes three vertices.
  uint64_t vertices = 0, triangles = 0;
  size_t bad_indices = 0;
  for (const tinyobj::shape_t& s : shapes) {
    if (stopped()) {
      out.clear();
      return false;
    }
    t_obj_shape shape;
    shape.name = s.name;
    // Starts empty for each shape, so numbering begins at 0 again and a corner shared by two
    // shapes is stored once in each.
    std::map<std::tuple<int, int, int>, uint32_t> numbers;
    bool with_normals = false, with_texcoords = false;
    // Whether the shape has normals or texture coordinates must be known before its first vertex
    // is written, since the arrays are filled in step. One valid index anywhere in the shape is
    // enough.
    for (const tinyobj::index_t& i : s.mesh.indices) {
      with_normals = with_normals || (i.normal_index >= 0 && static_cast<size_t>(i.normal_index) < nn);
      with_texcoords = with_texcoords || (i.texcoord_index >= 0 && static_cast<size_t>(i.texcoord_index) < nt);
    }
    size_t first = 0, faces = 0;
    for (const unsigned char corners : s.mesh.num_face_vertices) {
      // Stop is looked at every 65536 faces, so one huge shape does not hold up the thread that
      // waits for the end of the reading.
      if ((++faces & 0xFFFF) == 0 && stopped()) {
        out.clear();
        return false;
      }
      const size_t begin = first;
      // The position moves on before any face is skipped, so a skipped face does not shift the
      // corners of those after it. With faces of 3 corners the third one begins at 6, whatever
      // became of the first two.
      first += corners;
      if (corners != 3 || first > s.mesh.indices.size()) continue;
      // A face is checked whole before any of its corners is stored. One bad corner drops all
      // three, which keeps the index count a multiple of 3.
      bool valid = true;
      for (size_t k = begin; k < first; ++k) {
        const int v = s.mesh.indices[k].vertex_index;
        valid = valid && v >= 0 && static_cast<size_t>(v) < np;
      }
      if (!valid) {
        ++bad_indices;
        continue;
      }
      if (++triangles > KTV_OBJ_MAX_TRIANGLES) {
        error = path + " has more than " + std::to_string(KTV_OBJ_MAX_TRIANGLES) + " triangles";
        out.clear();
        return false;
      }
      for (size_t k = begin; k < first; ++k) {
        const tinyobj::index_t& i = s.mesh.indices[k];
        // An index that is missing or out of range becomes -1. Corners that differ merely in such
        // indices then share one key and one vertex.
        const int n = i.normal_index >= 0 && static_cast<size_t>(i.normal_index) < nn ? i.normal_index : -1;
        const int t = i.texcoord_index >= 0 && static_cast<size_t>(i.texcoord_index) < nt ? i.texcoord_index : -1;
        const auto key = std::make_tuple(i.vertex_index, n, t);
        auto it = numbers.find(key);
        if (it == numbers.end()) {
          if (++vertices > KTV_OBJ_MAX_VERTICES) {
            error = path + " has more than " + std::to_string(KTV_OBJ_MAX_VERTICES) + " vertices";
            out.clear();
            return false;
          }
          // The new number is the count before the position is appended: with 4 vertices stored
          // (12 floats) the next one is number 4.
          it = numbers.emplace(key, static_cast<uint32_t>(shape.vertex_count())).first;
          for (int c = 0; c < 3; ++c) shape.positions.push_back(attrib.vertices[3 * i.vertex_index + c]);
          // A vertex without a normal or texture coordinate in a shape that has them gets zeros, so
          // that the arrays stay parallel.
          if (with_normals)
            for (int c = 0; c < 3; ++c) shape.normals.push_back(n >= 0 ? attrib.normals[3 * n + c] : 0.0f);
          if (with_texcoords)
            for (int c = 0; c < 2; ++c) shape.texcoords.push_back(t >= 0 ? attrib.texcoords[2 * t + c] : 0.0f);
        }
        shape.indices.push_back(it->second);
      }
    }
    out.push_back(std::move(shape));
  }
  // Catches a stop that came during the parse, which may leave no shapes for the loop to run over,
  // or late in the last shape. A partial model would otherwise be returned as a complete one.
  if (stopped()) {
    out.clear();
    return false;
  }
  if (bad_indices)
    warning +=
        (warning.empty() ? "" : " ") + std::to_string(bad_indices) + " faces with vertex indices out of range skipped";
  return true;
}

// ---- the model ----

struct ktv_obj_object::t_reading {
  std::atomic<bool> stop{false};
  std::atomic<bool> done{false};  // the fields below are final
  bool read = false;
  std::vector<t_obj_shape> shapes;
  std::string error, warning;
};

ktv_obj_object::~ktv_obj_object() { stop_reading(); }

// Blocks until the thread has ended, which the stop flag brings forward. The result is dropped,
// not taken over, and a call with no reading under way does nothing.
void ktv_obj_object::stop_reading() {
  if (reading_) reading_->stop = true;
  if (reader_.joinable()) reader_.join();
  reading_.reset();
}

bool ktv_obj_object::load_file(const std::string& path) {
  stop_reading();  // the reading of an earlier file ends first
  // Set before the file is looked for, so a model whose file is missing still saves its path with
  // the show.
  filename = path;
  release_gl();
  shapes.clear();
  unique_vertices.clear();
  has_normals = has_texture_coordinates = false;
  if (path.empty()) return true;
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    KTV_INFO("ME005: OBJ load issue, file " + path + " does not exist");
    return true;
  }
  const uintmax_t size = std::filesystem::file_size(path, ec);
  // A file above the upper bound goes to the direct call below, which refuses it by its size
  // without reading it. A file whose size cannot be told takes that way too.
  if (!ec && size > KTV_OBJ_FOREGROUND_BYTES && size <= KTV_OBJ_MAX_FILE_BYTES) {
    // A large model is read while the show goes on; the stop ends the loader's reading at its next
    // block and the numbering at its next shape.
    reading_ = std::make_shared<t_reading>();
    // The thread holds its own share of the reading and copies of path and size, not the model
    // itself. The model's shapes therefore stay untouched by it until the GUI thread takes them
    // over.
    reader_ = std::thread([reading = reading_, path, size] {
      install_se_translator();
      set_thread_name("obj model load");
      try {
        ktv_background_work work(wxGetTranslation("Reading the model").utf8_string() + " " +
                                 std::filesystem::path(path).filename().string());
        const t_obj_read_control control{&reading->stop, [&work, size](uint64_t bytes) {
                                           // Both passes together read twice the size, so the
                                           // count ends at 0.5 and the parse at 1.
                                           work.set_progress(static_cast<float>(bytes) / (2.0f * size));
                                         }};
        reading->read = keystone3D_read_obj(path, reading->shapes, reading->error, reading->warning, &control);
      } catch (...) {
        reading->read = false;
        reading->shapes.clear();
        reading->error = "cannot read " + path;
      }
      // Has to be the last write. Its release pairs with the acquire in finish_loading, so a GUI
      // thread that sees done also sees the shapes and texts written before it.
      reading->done.store(true, std::memory_order_release);
    });
    return true;
  }
  std::string error, warning;
  const bool read = keystone3D_read_obj(path, shapes, error, warning);
  take_shapes(read, error, warning);
  return true;
}

void ktv_obj_object::finish_loading() {
  if (!reading_ || !reading_->done.load(std::memory_order_acquire)) return;
  reader_.join();
  // Moving the pointer out leaves reading_ empty, so later draws return at the first test and
  // on_loaded may itself start another load.
  const std::shared_ptr<t_reading> reading = std::move(reading_);
  shapes = std::move(reading->shapes);
  take_shapes(reading->read, reading->error, reading->warning);
  if (on_loaded) on_loaded();
}

void ktv_obj_object::take_shapes(bool read, const std::string& error, const std::string& warning) {
  if (!read) {
    shapes.clear();
    KTV_INFO("ME007: OBJ model not loaded: " + error);
    return;
  }
  // Text in error does not mean failure here: the loader may complain and still deliver shapes,
  // and those are kept.
  if (!error.empty()) KTV_INFO("ME005: OBJ load issue: " + error);
  if (!warning.empty()) KTV_INFO("ME005: OBJ load issue: " + warning);
  if (shapes.size() > 1)
    KTV_INFO(
        "ME006: OBJ has more than one shape. This my lead to problems when selecting faces or vertices. Please "
        "export object as one OBJ shape.");
  // The float totals size the buffer and also give the offsets of its normal and texture
  // coordinate blocks.
  size_t position_floats = 0, normal_floats = 0, texcoord_floats = 0, index_count = 0;
  for (const t_obj_shape& s : shapes) {
    has_normals = has_normals || !s.normals.empty();
    has_texture_coordinates = has_texture_coordinates || !s.texcoords.empty();
  }
  for (t_obj_shape& s : shapes) {
    // A shape without normals among shapes with them gets zero normals (likewise texture
    // coordinates), so that every shape's attributes start where its positions say.
    if (has_normals && s.normals.empty()) s.normals.assign(s.vertex_count() * 3, 0.0f);
    if (has_texture_coordinates && s.texcoords.empty()) s.texcoords.assign(s.vertex_count() * 2, 0.0f);
    position_floats += s.positions.size();
    normal_floats += s.normals.size();
    texcoord_floats += s.texcoords.size();
    index_count += s.indices.size();
    for (size_t v = 0; v + 2 < s.positions.size(); v += 3) {
      const glm::vec3 p(s.positions[v], s.positions[v + 1], s.positions[v + 2]);
      bounds_min = glm::min(bounds_min, p);
      bounds_max = glm::max(bounds_max, p);
    }
  }
  if (has_texture_coordinates) needs_generated_texture_coordinates = 0;
  // Bounds, flags and shapes are complete at this point; what follows needs a context. Without one
  // the vertex array stays unset and draw() shows nothing.
  if (!keystone3D_gl_ready()) return;
  std::vector<float> vertices;
  vertices.reserve(position_floats + normal_floats + texcoord_floats);
  // The buffer holds all positions, then all normals, then all texture coordinates. With 4
  // vertices in total the normals begin at byte 48 and the texture coordinates at byte 96. Each
  // block keeps the order of the shapes, so one vertex number fits all three.
  for (const auto& s : shapes) vertices.insert(vertices.end(), s.positions.begin(), s.positions.end());
  for (const auto& s : shapes) vertices.insert(vertices.end(), s.normals.begin(), s.normals.end());
  for (const auto& s : shapes) vertices.insert(vertices.end(), s.texcoords.begin(), s.texcoords.end());
  std::vector<uint32_t> indices;
  indices.reserve(index_count);
  // Indices are joined unchanged and still count from 0 in each shape; draw() adds the shape's
  // base vertex.
  for (const auto& s : shapes) indices.insert(indices.end(), s.indices.begin(), s.indices.end());
  glBindVertexArray(vertex_array.create());
  glBindBuffer(GL_ARRAY_BUFFER, vertex_buffer.create());
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(float)), vertices.data(),
               GL_STATIC_DRAW);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, index_buffer.create());
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(uint32_t)), indices.data(),
               GL_STATIC_DRAW);
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(3, GL_FLOAT, 12, nullptr);
  const size_t position_bytes = position_floats * sizeof(float), normal_bytes = normal_floats * sizeof(float);
  if (has_normals) {
    glEnableClientState(GL_NORMAL_ARRAY);
    glNormalPointer(GL_FLOAT, 12, reinterpret_cast<const void*>(position_bytes));
  }
  if (has_texture_coordinates) {
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, 8, reinterpret_cast<const void*>(position_bytes + normal_bytes));
  }
  // The vertex array is released first because it records the element buffer binding. Unbinding
  // the index buffer while it was still bound would take the indices away from the model.
  glBindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

void ktv_obj_object::draw() {
  // The result of a background reading is taken here because the GL buffers need the context that
  // is current while drawing.
  finish_loading();
  if (!vertex_array) return;
  // Facet programs number the triangles across shapes: each shape's draw starts its primitive ids
  // at 0, so the program gets the triangles of the shapes before it.
  GLint program = 0;
  glGetIntegerv(GL_CURRENT_PROGRAM, &program);
  // Stays -1 with no program in use or with one that lacks the uniform, and the loop then sets
  // nothing.
  const GLint facet_base = program ? glGetUniformLocation(static_cast<GLuint>(program), "facet_base") : -1;
  glBindVertexArray(vertex_array.get());
  size_t first_index = 0, base_vertex = 0;
  for (const t_obj_shape& s : shapes) {
    // With a first shape of 12 triangles (36 indices) and 24 vertices, the second is drawn with
    // facet_base 12, from byte 144 of the index buffer, and with base vertex 24.
    if (facet_base >= 0) glUniform1i(facet_base, static_cast<GLint>(first_index / 3));
    glDrawElementsBaseVertex(GL_TRIANGLES, static_cast<GLsizei>(s.indices.size()), GL_UNSIGNED_INT,
                             reinterpret_cast<const void*>(first_index * sizeof(uint32_t)),
                             static_cast<GLint>(base_vertex));
    first_index += s.indices.size();
    base_vertex += s.vertex_count();
  }
  glBindVertexArray(0);
}

// Passes on the vertices of all shapes in order, including positions that occur several times
// because their normals or texture coordinates differ.
void ktv_obj_object::build_unique_vertices() {
  std::vector<glm::vec3> points;
  for (const t_obj_shape& s : shapes)
    for (size_t v = 0; v + 2 < s.positions.size(); v += 3)
      points.emplace_back(s.positions[v], s.positions[v + 1], s.positions[v + 2]);
  set_unique_vertices(std::move(points));
}

void ktv_obj_object::save_xml(TiXmlNode* parent) { keystone3D_save_model_record(parent, "OBJObject3D", filename); }

void ktv_obj_object::load_xml(const TiXmlElement* element) {
  keystone3D_load_model_record(element, *this, "LS002: Cannot load ktv_obj_object. Possibly corrupted file.");
}

void keystone3D_save_model_record(TiXmlNode* parent, const char* tag, const std::string& filename) {
  if (!parent) return;
  TiXmlElement e(tag);
  xml_attr_write_string(e, "filename", keystone3D_stored_model_path(filename));
  parent->InsertEndChild(e);
}

void keystone3D_load_model_record(const TiXmlElement* element, ktv_filebased_3D_object& model, const char* failure) {
  if (!element) return;
  keystone3D_guarded_load(
      [&] {
        std::string stored;
        // A record without "filename" leaves the model as it was.
        if (xml_attr_read_string(*element, "filename", stored)) model.load_file(keystone3D_resolved_model_path(stored));
      },
      failure);
}

// ---- the group member ----

ktv_3D_selectable_group_member_obj::ktv_3D_selectable_group_member_obj(ktv_3D_selectable_group* owner,
                                                                       const std::string& path)
    : ktv_filebased_3D_selectable_group_member(owner) {
  load_file(path);
}

namespace {

// Callers pass one object twice, once as the mesh that owns the buffer and once as the selectable
// that draws from it. The list is built on first use; a model with nothing to mark has no buffer
// and is left out.
void draw_unique_vertex_markers(ktv_3D_vao_object& mesh, ktv_3D_selectable_object& object) {
  if (mesh.unique_vertices.empty()) mesh.build_unique_vertices();
  if (!mesh.unique_vertex_buffer) return;
  glBindBuffer(GL_ARRAY_BUFFER, mesh.unique_vertex_buffer.get());
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(3, GL_FLOAT, 12, nullptr);
  object.draw_vertex_markers();
  glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void draw_unique_vertex_points(ktv_3D_vao_object& mesh) {
  if (mesh.unique_vertices.empty()) mesh.build_unique_vertices();
  if (!mesh.unique_vertex_buffer) return;
  const ktv_gl_enable_scope smooth(GL_POINT_SMOOTH, true);
  // The size is GL state that outlives this call, so it goes back to GL's default of 1 at the end,
  // while the smoothing is restored by its scope object.
  glPointSize(24);
  glBindBuffer(GL_ARRAY_BUFFER, mesh.unique_vertex_buffer.get());
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(3, GL_FLOAT, 12, nullptr);
  glDrawArrays(GL_POINTS, 0, static_cast<GLsizei>(mesh.unique_vertices.size()));
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glPointSize(1);
}

}  // namespace

// A member record: the selection, then the model's record.
static void save_member_record(TiXmlNode* parent, const char* tag, ktv_3D_selectable_object& selection,
                               const std::function<void(TiXmlNode*)>& save_model) {
  if (!parent) return;
  TiXmlElement e(tag);
  // The qualified name switches off virtual dispatch. A plain save_xml would reach the member's
  // own override, which calls this function again without end.
  selection.ktv_3D_selectable_object::save_xml(&e);
  save_model(&e);
  // TinyXML inserts a copy of the element, so the selection and the model have to be in it before
  // this line.
  parent->InsertEndChild(e);
}

// The model first (the selection's indices name its vertices), then the selection.
static void load_member_record(const TiXmlElement* element, const char* model_tag, ktv_3D_selectable_object& selection,
                               const std::function<void(const TiXmlElement*)>& load_model, uint32_t load_tag) {
  if (!element) return;
  if (const TiXmlElement* model = element->FirstChildElement(model_tag)) load_model(model);
  if (const TiXmlElement* s = element->FirstChildElement("SelectableObject3D"))
    selection.ktv_3D_selectable_object::load_xml(s, load_tag);
}

void ktv_3D_selectable_group_member_obj::draw_selected() {
  ktv_3D_selectable_object::draw_selected();
  draw_unique_vertex_markers(*this, *this);
}

void ktv_3D_selectable_group_member_obj::draw_pick_vertices() { draw_unique_vertex_points(*this); }

void ktv_3D_selectable_group_member_obj::save_xml(TiXmlNode* parent) {
  save_member_record(parent, "SelectableGroupMemberOBJObject3D", *this,
                     [this](TiXmlNode* e) { ktv_obj_object::save_xml(e); });
}

void ktv_3D_selectable_group_member_obj::load_xml(const TiXmlElement* element, uint32_t load_tag) {
  load_member_record(
      element, "OBJObject3D", *this, [this](const TiXmlElement* m) { ktv_obj_object::load_xml(m); }, load_tag);
}

ktv_3D_selectable_group_member_svg3D::ktv_3D_selectable_group_member_svg3D(ktv_3D_selectable_group* owner,
                                                                           const std::string& path)
    : ktv_filebased_3D_selectable_group_member(owner) {
  if (!path.empty()) load_file(path);
}

void ktv_3D_selectable_group_member_svg3D::draw_selected() {
  ktv_3D_selectable_object::draw_selected();
  draw_unique_vertex_markers(*this, *this);
}

void ktv_3D_selectable_group_member_svg3D::draw_pick_vertices() { draw_unique_vertex_points(*this); }

void ktv_3D_selectable_group_member_svg3D::save_xml(TiXmlNode* parent) {
  save_member_record(parent, "SelectableGroupMemberSVGObject3D", *this,
                     [this](TiXmlNode* e) { ktv_svg3D_object::save_xml(e); });
}

void ktv_3D_selectable_group_member_svg3D::load_xml(const TiXmlElement* element, uint32_t load_tag) {
  load_member_record(
      element, "SVGObject3D", *this, [this](const TiXmlElement* m) { ktv_svg3D_object::load_xml(m); }, load_tag);
}
