#pragma once
// The model files of the 3D scene: Wavefront OBJ meshes (read with tinyobjloader) and SVG drawings,
// whose closed paths become flat polygons in the x-y plane. ktv_obj_object and ktv_svg3D_object
// fill the GL objects, bounds and unique vertices of their base; the group-member forms are also
// selectable objects, saved with their selection.
//
// Both readers bound what they accept (file size, vertex and triangle counts, SVG numbers, path
// lengths and nesting) and report a file past a bound with a coded notice instead of loading it.
// GUI thread, with the scene's GL context current (without one only the lists are filled).

#include <cstdint>
#include <string>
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

// Reads the file into per-shape arrays. False, with the reason in error, when the file cannot be
// read or is past a bound; the loader's own complaints (bad indices, unknown lines) go to warning,
// and what could be read is kept.
bool keystone3D_read_obj(const std::string& path, std::vector<t_obj_shape>& shapes, std::string& error,
                         std::string& warning);

class ktv_obj_object : public virtual ktv_filebased_3D_object {
 public:
  virtual void draw();
  virtual void save_xml(TiXmlNode* parent);
  virtual void load_xml(const TiXmlElement* element);
  void build_unique_vertices() override;
  // Reports problems through the notices ME005 to ME007 and answers true (a missing file too).
  bool load_file(const std::string& path) override;

  std::vector<t_obj_shape> shapes;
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
