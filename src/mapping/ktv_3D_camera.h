#pragma once
// ktv_widget3D_camera: the video projector of a 3D mapping element's scene, a pickable group whose
// own mesh is its viewing frustum. Placed by two translation handles (camera position and target)
// or computed from the model by the calibration: at least four model vertices positioned where
// they lie in the projector's picture give the projector's intrinsics and pose (OpenCV's camera
// calibration), turned back into position, target, up, field of view and aspect.
// Record "Filebased3DCamera". GUI thread.

#include <memory>
#include <string>

#include "mapping/ktv_3D_handles.h"

// How a calibration ended.
struct t_calibration_result {
  enum t_status { DONE, TOO_FEW_POINTS, FAILED } status = FAILED;
  int selected = 0;               // selected vertices handed in
  int positioned = 0;             // of them positioned, the points used
  bool planar = false;            // all points at one z (moved to z = 0 for the solver, and the pose back)
  bool distortion_fixed = false;  // too few points for the distortion terms: they were held at 0
  int flags = 0;                  // the solver's flags
  std::string message;            // the solver's complaint when it failed
};

class ktv_widget3D_camera : public ktv_3D_selectable_group, public ktv_3D_selectable_object {
 public:
  ktv_widget3D_camera();
  ~ktv_widget3D_camera() override;

  void render_object_ids() override;
  std::string get_display_name() const override;
  t_eventreceiver_event_result handle_event(wxMouseEvent event) override;

  void draw_mesh() override;
  void render_object_id() override { render_object_ids(); }
  void save_xml(TiXmlNode* parent) override;
  void load_xml(const TiXmlElement* element, uint32_t load_tag) override;
  void on_pick_enter() override { grab_mouse(); }
  void on_pick_leave() override { release_mouse(); }
  std::string get_id_string() const override;

  void get_projection_and_view(glm::mat4& projection, glm::mat4& view) const;
  void set_position(const glm::vec3& p);
  void set_target(const glm::vec3& p);
  void set_up(const glm::vec3& up);
  bool take_changed();
  void reset();
  static int count_positioned(const t_selected_vertices& vertices);
  void draw();
  void imgui_editor();
  // The calibration. Quiet (the element's own recalibration) reports nothing to the operator; an
  // interactive call shows a message box when there are too few points or the solver fails.
  t_calibration_result calibrate_2D3D_openCV(const t_selected_vertices& vertices, int width, int height, bool quiet);

  float fov = 30;
  float default_fov = 30;
  float aspect = 16.0f / 9.0f;
  float default_aspect = 16.0f / 9.0f;
  std::unique_ptr<ktv_widget3D_translation_handle> camera_handle;
  std::unique_ptr<ktv_widget3D_translation_handle> target_handle;
  bool show_handles = false;
  bool editor_open = false;
  bool changed = false;

 private:
  bool window_shown_ = false;
};

// The points of a calibration whose result the operator should see: the message box text.
std::string keystone3D_calibration_message(const t_calibration_result& result);
