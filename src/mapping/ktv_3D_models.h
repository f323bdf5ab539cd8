#pragma once
// The model files of the 3D scene: Wavefront OBJ meshes (read with tinyobjloader) and SVG drawings,
// whose closed paths become flat polygons in the x-y plane. ktv_obj_object and ktv_svg3D_object
// fill the GL objects, bounds and unique vertices of their base; the group-member forms are also
// selectable objects, saved with their selection.
//
// Both readers bound what they accept (file size, vertex and triangle counts, corners per face, SVG
// numbers, path lengths and nesting) and report a file past a bound with a coded notice instead of
// loading it; an OBJ file is counted before it is parsed, and read as a stream, never held whole.
// GUI thread, with the scene's GL context current (without one only the lists are filled); a large
// OBJ file is read on a thread of its own (ktv_obj_object::load_file).

#include <atomic>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "mapping/ktv_3D_objects.h"

// One OBJ shape with its own de-indexed arrays: one vertex per distinct (position, normal, texture
// coordinate) index triple, numbered in order of first use; three indices per triangle.
struct t_obj_shape {
  std::string name;
  std::vector<float> positions;  // 3 per vertex
  std::vector<float> normals;    // 3 per vertex, or empty
  std::vector<float> texcoords;  // 2 per vertex, or empty
  std::vector<uint32_t> indices;
  size_t vertex_count() const { return positions.size() / 3; }
};

// What an OBJ file may hold.
constexpr uint64_t KTV_OBJ_MAX_FILE_BYTES = 512ull << 20;
constexpr uint64_t KTV_OBJ_MAX_VERTICES = (1u << 24) - 2;   // vertex pick ids are 24-bit
constexpr uint64_t KTV_OBJ_MAX_TRIANGLES = (1u << 24) - 2;  // so are facet pick ids
// The loader cuts a polygon into triangles in time that grows with the square of its corners.
constexpr uint64_t KTV_OBJ_MAX_FACE_CORNERS = 256;
// No line of a model comes near this (a face of the most corners takes a few kilobytes); the loader
// holds one line at a time.
constexpr uint64_t KTV_OBJ_MAX_LINE_BYTES = 1u << 20;

// Why the OBJ text is past a bound, found by one pass that reads it as a stream and stops at the
// first bound passed: positions, normals and texture coordinates each at most KTV_OBJ_MAX_VERTICES,
// the triangles its faces make at most KTV_OBJ_MAX_TRIANGLES, faces of at most
// KTV_OBJ_MAX_FACE_CORNERS corners, lines of at most KTV_OBJ_MAX_LINE_BYTES. Empty when within them.
std::string keystone3D_obj_beyond_bounds(std::istream& text);

// A reading that may be ended early (stop set: the file reads as if it ended there) and reports the
// bytes read so far over both of its passes (twice the file's size in all). Any thread.
struct t_obj_read_control {
  const std::atomic<bool>* stop = nullptr;
  std::function<void(uint64_t bytes_read)> progress;
};

// Reads the file into per-shape arrays. False, with the reason in error, when the file cannot be
// read, is past a bound (checked before the loader parses it) or the reading was stopped; the
// loader's own complaints (bad indices, unknown lines) go to warning, and what could be read is
// kept. Any thread: it touches only its arguments.
bool keystone3D_read_obj(const std::string& path, std::vector<t_obj_shape>& shapes, std::string& error,
                         std::string& warning, const t_obj_read_control* control = nullptr);

// Files larger than this are read on a thread of their own.
constexpr uint64_t KTV_OBJ_FOREGROUND_BYTES = 4u << 20;

class ktv_obj_object : public virtual ktv_filebased_3D_object {
 public:
  ktv_obj_object() = default;
  ~ktv_obj_object() override;  // ends and joins a reading still running
  virtual void draw();
  virtual void save_xml(TiXmlNode* parent);
  virtual void load_xml(const TiXmlElement* element);
  void build_unique_vertices() override;
  // Reports problems through the notices ME005 to ME007 and answers true (a missing file too). A
  // file of more than KTV_OBJ_FOREGROUND_BYTES is read on the thread "obj model load" while the
  // status strip shows the progress: until the GUI thread takes the result (finish_loading, at the
  // next draw) the model has no shapes and draws nothing.
  bool load_file(const std::string& path) override;
  // Takes the result of a reading that has ended: shapes, bounds, GL buffers and notices, then
  // on_loaded. GUI thread; nothing while none has ended.
  void finish_loading();
  // Called by finish_loading once the shapes of a file read on its thread are in (the owner's pivot
  // follows the model's bounds).
  std::function<void()> on_loaded;

  std::vector<t_obj_shape> shapes;

 private:
  struct t_reading;
  // The model's state after a reading: notices, bounds and buffers.
  void take_shapes(bool read, const std::string& error, const std::string& warning);
  void stop_reading();
  std::shared_ptr<t_reading> reading_;  // shared with the reading thread
  std::thread reader_;
};

class ktv_svg3D_object : public virtual ktv_filebased_3D_object {
 public:
  virtual void draw();
  virtual void save_xml(TiXmlNode* parent);
  virtual void load_xml(const TiXmlElement* element);
  void build_unique_vertices() override;
  // False when the file does not parse as SVG.
  bool load_file(const std::string& path) override;

  // Per closed path the triangle corners (x, y), in model units.
  std::vector<std::vector<float>> polygons;
};

class ktv_3D_selectable_group_member_obj : public ktv_filebased_3D_selectable_group_member, public ktv_obj_object {
 public:
  ktv_3D_selectable_group_member_obj(ktv_3D_selectable_group* owner, const std::string& path);
  void draw_mesh() override { ktv_obj_object::draw(); }
  void draw_selected() override;
  void draw_pick_vertices() override;
  void save_xml(TiXmlNode* parent) override;
  void load_xml(const TiXmlElement* element, uint32_t load_tag) override;
  void load_xml(const TiXmlElement* element) override { load_xml(element, 0); }
};

class ktv_3D_selectable_group_member_svg3D : public ktv_filebased_3D_selectable_group_member, public ktv_svg3D_object {
 public:
  ktv_3D_selectable_group_member_svg3D(ktv_3D_selectable_group* owner, const std::string& path);
  void draw_mesh() override { ktv_svg3D_object::draw(); }
  void draw_selected() override;
  void draw_pick_vertices() override;
  void save_xml(TiXmlNode* parent) override;
  void load_xml(const TiXmlElement* element, uint32_t load_tag) override;
  void load_xml(const TiXmlElement* element) override { load_xml(element, 0); }
};

struct t_svg_path;
// A path of cubic segments as a polyline: the first point, then each segment subdivided until its
// midpoint lies within the tolerance of its chord (at most 12 levels; a piece still too curved
// there adds no point), an end point equal to the last one not repeated.
std::vector<std::pair<float, float>> keystone3D_flatten_path(const t_svg_path& path, float tolerance);

// Paths in model records: relative to the show where it lies below it, "/" as separator; a stored
// path with backslashes (written on Windows) reads with them as separators.
std::string keystone3D_stored_model_path(const std::string& path);
std::string keystone3D_resolved_model_path(const std::string& stored);
// The record of a model file (tag with "filename"), and its reading into the model.
void keystone3D_save_model_record(TiXmlNode* parent, const char* tag, const std::string& filename);
void keystone3D_load_model_record(const TiXmlElement* element, ktv_filebased_3D_object& model, const char* failure);
