#pragma once
// Translation handles of the 3D scene and the objects they place.
//
// ktv_widget3D_translation_handle: seven small meshes (three arrows, a scale knob, three rotation
// rings) drawn at a constant size on screen; dragging one moves, scales or turns the transform it
// edits. Record "ObjectHandle3D" (after an empty "SelectableObject3D").
// ktv_filebased_3D_object_with_handle: a model file (OBJ or SVG) placed by a handle, with "Auto
// Scale", "Auto Center" and "Open file"; record "FilebasedObjectWithHandle3D".
// ktv_widget3D_texture_projector_shape_planar: the "UV Projector", a fixed plane placed by a handle.
//
// GUI thread, with the scene's GL context current for drawing.

#include <functional>
#include <memory>
#include <string>

#include <glm/gtc/matrix_transform.hpp>

#include "mapping/ktv_3D_models.h"

class ktv_widget3D_translation_handle : public ktv_3D_selectable_group, public ktv_3D_selectable_group_member {
 public:
  explicit ktv_widget3D_translation_handle(ktv_3D_selectable_group* owner = nullptr);
  ~ktv_widget3D_translation_handle() override;

  // ---- group ----
  void render_object_ids() override;
  std::string get_display_name() const override;
  virtual bool toggle_editor_window();
  t_eventreceiver_event_result handle_event(wxMouseEvent event) override;

  // ---- selectable ----
  void draw_mesh() override { draw_handle(); }
  void render_object_id() override { render_object_ids(); }
  void save_xml(TiXmlNode* parent) override;
  void load_xml(const TiXmlElement* element, uint32_t load_tag) override;

  void set_position(const glm::vec4& p);
  void set_scale(const glm::vec4& s);
  void set_rotation(const glm::mat4& r);
  void reset_transform();
  void store_default_transform();
  bool take_changed();
  void mark_changed() { changed = true; }
  // Translate, rotate about the pivot, and (when asked) scale about the pivot, on the modelview.
  void apply_transform(bool with_scale);
  // S * T(position) * R (no pivot, no auto scale or centre).
  glm::mat4 world_matrix() const;
  void draw_handle();
  void screen_constant_scale();
  void imgui_edit();
  void imgui_window();
  // The drag of one mesh (by its index 0..6) by dx, dy pixels from the press; the pointer code
  // reaches it through handle_event.
  bool drag_mesh(int mesh, int dx, int dy);
  // The press state: position along the rotated axes, rotation, scale and the mouse.
  void press(int mouse_x, int mouse_y);

  bool handle_visible = false;
  bool editor_window_open = false;
  std::function<void()> on_edit;
  bool changed = false;
  int32_t ring_flags = 7;  // bit 1: x ring, bit 0: y ring, bit 2: z ring
  std::vector<std::unique_ptr<ktv_3D_selectable_group_member_obj>> meshes;
  int32_t press_mouse[2] = {0, 0};
  glm::vec4 default_position{0, 0, 0, 0};
  glm::vec4 default_scale{1, 1, 1, 0};
  glm::mat4 default_rotation{1.0f};
  glm::vec4 position{0, 0, 0, 0};
  glm::vec4 press_position{0, 0, 0, 0};
  glm::vec4 scale{1, 1, 1, 0};
  glm::vec4 press_scale{1, 1, 1, 0};
  glm::mat4 rotation{1.0f};
  glm::mat4 press_rotation{1.0f};
  glm::vec4 pivot{0, 0, 0, 0};
  bool auto_scale = false;
  bool auto_center = false;

 protected:
  bool window_opened_ = false;
};

class ktv_filebased_3D_object_with_handle : public ktv_widget3D_translation_handle {
 public:
  ktv_filebased_3D_object_with_handle();
  ~ktv_filebased_3D_object_with_handle() override;

  void render_object_ids() override;
  std::string get_display_name() const override;
  // False for an extension other than obj or svg (any case) or a model that did not load; then
  // there is no model.
  virtual bool set_model_file(const std::string& path);
  virtual void update_pivot();
  t_eventreceiver_event_result handle_event(wxMouseEvent event) override;

  void draw_selected() override;
  void draw_facet_overlay(int lookup_edge_size) override;
  void render_facet_ids() override;
  void render_vertex_ids() override;
  void save_xml(TiXmlNode* parent) override;
  void load_xml(const TiXmlElement* element, uint32_t load_tag) override;
  std::string get_id_string() const override;
  void clear_selected_vertices() override;

  void set_active_vertex(int index) override;
  void erase_model_vertex(int index);
  void toggle_hovered_vertex(bool* selected_after, bool* selected_before) override;
  void set_selected_vertices(const t_selected_vertices& vertices);
  void position_model_vertex(uint32_t index, const glm::vec2& p2D);
  t_selected_vertices get_selected_vertices(bool model_space) const;
  int32_t needs_generated_texture_coordinates() const;
  std::string get_model_filename() const;
  void draw(bool with_gui);
  // The model's bounds, zero without a model.
  glm::vec3 model_bounds_min() const;
  glm::vec3 model_bounds_max() const;
  // The model's operation under push, apply_transform(true), auto scale and auto centre, pop.
  void with_model_transform(const std::function<void()>& operation);
  void open_file_button();
  // The "ObjectHandle3D" child into the handle, then the pivot from the model.
  void load_handle_and_pivot(const TiXmlElement* element, uint32_t load_tag);

  ktv_3D_vao_object* mesh() const;
  ktv_3D_selectable_object* model_object() const;

  std::unique_ptr<ktv_3D_selectable_group_member_obj> obj_model;
  std::unique_ptr<ktv_3D_selectable_group_member_svg3D> svg_model;
};

class ktv_widget3D_texture_projector_shape_planar : public ktv_filebased_3D_object_with_handle {
 public:
  ktv_widget3D_texture_projector_shape_planar();
  std::string get_display_name() const override;
  bool set_model_file(const std::string& path) override;
  void update_pivot() override;
  void load_xml(const TiXmlElement* element, uint32_t load_tag) override;
  void draw_plane(bool with_handle);
  glm::mat4 projection_matrix() const;
};

// The program folder's handle meshes: "skin/objects/" + name.
std::string keystone3D_skin_object_path(const std::string& name);
