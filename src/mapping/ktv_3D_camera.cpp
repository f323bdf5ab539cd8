/*
 * Places a video projector in the 3D scene, draws it as a frustum with two draggable handles, and
 * computes its pose and lens from model vertices matched to picture positions. Dragging, editing,
 * loading and calibrating all write the same state: the positions of camera_handle and
 * target_handle, column 1 of the camera handle's rotation as the up direction, fov and aspect.
 * get_projection_and_view() builds both matrices from that state, and the frustum and the mouse
 * handling start from its result. The calibration runs the other way and turns a solved camera
 * matrix and pose back into that state.
 */
#include "mapping/ktv_3D_camera.h"

#include <imgui.h>
#include <tinyxml.h>
#include <wx/log.h>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

#include <glm/gtc/type_ptr.hpp>

#include <cfloat>
#include <cmath>
#include <set>

#include "core/ktv_host.h"
#include "core/ktv_log.h"
#include "core/ktv_xml_attr.h"
#include "dialogs/ktv_messagebox.h"
#include "gl/ktv_gl_draw.h"
#include "gl/ktv_glstate.h"

static constexpr ktv_logger logger{"3D camera"};

namespace {

// glm stores a matrix column after column, as OpenGL expects it, so the 16 floats are copied
// without a transpose.
t_gl_matrix to_gl(const glm::mat4& m) {
  t_gl_matrix out;
  std::copy(glm::value_ptr(m), glm::value_ptr(m) + 16, out.begin());
  return out;
}

// Fewer points than this leave the four distortion terms under-determined together with the
// intrinsics and the pose (2 equations per point, 13 or 14 unknowns): they are held at 0 then, and
// the principal point at the image centre (where the projection takes it anyway).
constexpr int kPointsForDistortion = 7;

}  // namespace

ktv_widget3D_camera::ktv_widget3D_camera()
    : camera_handle(std::make_unique<ktv_widget3D_translation_handle>(this)),
      target_handle(std::make_unique<ktv_widget3D_translation_handle>(this)) {
  // reset() reads these defaults and the transforms stored in the handles, so both must be filled
  // before the call at the end. That call also sets the pivots and ring flags, which are not part
  // of the stored defaults.
  default_fov = fov;
  default_aspect = aspect;
  camera_handle->set_position({0.5f, 1, 10, 0});
  target_handle->set_position({0.5f, 0.5f, 5, 0});
  camera_handle->store_default_transform();
  target_handle->store_default_transform();
  reset();
}

// The handles were built with this camera as their owner, so they are released while it is still
// whole.
ktv_widget3D_camera::~ktv_widget3D_camera() {
  camera_handle.reset();
  target_handle.reset();
}

std::string ktv_widget3D_camera::get_display_name() const { return keystone3D_tr("Video Projector"); }

// ImGui shows the text before the ## and takes the rest into the window's identity, so cameras
// with the same title can still have separate windows.
std::string ktv_widget3D_camera::get_id_string() const {
  return keystone3D_tr("Camera") + "##" + ktv_3D_selectable_object::get_id_string();
}

void ktv_widget3D_camera::get_projection_and_view(glm::mat4& projection, glm::mat4& view) const {
  // fov is the vertical angle in degrees and t the tangent of its half. At 90 degrees t is 1, so
  // with aspect 2 the picture reaches 1 unit up and 2 units sideways at distance 1.
  const float t = std::tan(fov * 0.017453292f * 0.5f);
  projection = glm::mat4(0.0f);
  projection[0][0] = 1 / (t * aspect);
  projection[1][1] = 1 / t;
  // The depth terms belong to a near plane at 0.1 and a far plane at about 500: -0.20004 /
  // (-1.0004 - 1) gives 0.1 and -0.20004 / (-1.0004 + 1) gives 500.1.
  projection[2][2] = -1.0004f;
  projection[2][3] = -1;
  projection[3][2] = -0.20004f;
  const glm::vec3 eye(camera_handle->position), centre(target_handle->position);
  // Because up is a column of the camera handle's rotation, turning that handle's z ring rolls the
  // picture. lookAtRH needs eye and centre to differ and up not to be parallel to the line between
  // them.
  const glm::vec3 up(camera_handle->rotation[1]);
  view = glm::lookAtRH(eye, centre, up);
}

// Also makes this place the one reset() returns to. The editor's sliders go to the handle directly
// and leave that default alone.
void ktv_widget3D_camera::set_position(const glm::vec3& p) {
  camera_handle->set_position({p, 0});
  camera_handle->store_default_transform();
}

void ktv_widget3D_camera::set_target(const glm::vec3& p) {
  target_handle->set_position({p, 0});
  target_handle->store_default_transform();
}

// Replaces column 1 alone, the one get_projection_and_view() reads as up. handle_event() rebuilds
// the whole rotation from the view at the next left button release.
void ktv_widget3D_camera::set_up(const glm::vec3& up) {
  glm::mat4 r = camera_handle->rotation;
  r[1] = glm::vec4(up, r[1].w);
  camera_handle->set_rotation(r);
}

// Stops at the first flag that is set and leaves the later ones for the next call, so one change
// can be reported more than once. After construction both handles are flagged: the first call
// takes the camera handle's flag, the second the target's, and the third returns false.
bool ktv_widget3D_camera::take_changed() {
  bool result = changed;
  if (!result) result = camera_handle->take_changed();
  if (!result) result = target_handle->take_changed();
  changed = false;
  return result;
}

void ktv_widget3D_camera::reset() {
  camera_handle->reset_transform();
  target_handle->reset_transform();
  fov = default_fov;
  aspect = default_aspect;
  camera_handle->pivot = target_handle->pivot = glm::vec4(0, 0, 0.3f, 0);
  camera_handle->ring_flags = 4;
  target_handle->ring_flags = 0;
}

int ktv_widget3D_camera::count_positioned(const t_selected_vertices& vertices) {
  int n = 0;
  for (const auto& [index, v] : vertices) n += v.is_positioned ? 1 : 0;
  return n;
}

void ktv_widget3D_camera::draw_mesh() {
  if (!keystone3D_gl_ready()) return;
  glLineWidth(4);
  {
    const ktv_gl_enable_scope no_texture(GL_TEXTURE_2D, false);
    gl_push_matrix();
    glm::mat4 p, v;
    get_projection_and_view(p, v);
    // The inverse view leads from camera space to the world, so a frustum drawn around the origin
    // appears at the eye, facing the target.
    gl_mult_matrix(to_gl(glm::inverse(v)));
    gl_draw_frustum(fov, aspect, 0.2f, 0.8f, {0.6f, 0, 0, 1}, {1, 0, 0, 0.5f},
                    t_fill_faces::near_face | t_fill_faces::far_face | t_fill_faces::sides);
    glLineWidth(1);
    gl_pop_matrix();
  }
  if (show_handles) {
    for (auto* h : {camera_handle.get(), target_handle.get()}) {
      gl_push_matrix();
      h->draw_mesh();
      gl_pop_matrix();
    }
  }
}

void ktv_widget3D_camera::render_object_ids() {
  if (show_handles) {
    camera_handle->render_object_ids();
    target_handle->render_object_ids();
  }
  // The handles have just written their own ids, so they are switched off in case the base class
  // calls draw_mesh(). The call names the base class because this class's render_object_id() leads
  // back here and would recurse without end.
  const bool shown = show_handles;
  show_handles = false;
  ktv_3D_selectable_object::render_object_id();
  show_handles = shown;
}

t_eventreceiver_event_result ktv_widget3D_camera::handle_event(wxMouseEvent event) {
  if (event.ButtonDClick()) {
    show_handles = !show_handles;
    editor_open = show_handles;
    changed = true;
  } else if (event.RightUp()) {
    editor_open = true;
  } else if (event.LeftUp()) {
    // After a drag the eye, target or roll may have changed. Both handles get the orientation of
    // the resulting view, with the translation column cleared because the handles keep their
    // position separately.
    glm::mat4 p, v;
    get_projection_and_view(p, v);
    glm::mat4 r = glm::inverse(v);
    r[3] = glm::vec4(0, 0, 0, 1);
    camera_handle->set_rotation(r);
    target_handle->set_rotation(r);
  }
  return EVENT_PASSED_ON;
}

void ktv_widget3D_camera::draw() {
  draw_mesh();
  if (!editor_open) {
    window_shown_ = false;
    return;
  }
  const auto [x, y] = mouse_position_canvas_pixels();
  // ImGuiCond_Once places the window at the mouse the first time only; later openings keep the
  // place the user gave it.
  ImGui::SetNextWindowPos(ImVec2(static_cast<float>(x), static_cast<float>(y)), ImGuiCond_Once, ImVec2(-0.5f, -0.5f));
  ImGui::Begin(get_id_string().c_str(), nullptr, ImGuiWindowFlags_NoFocusOnAppearing);
  // This applies to the next item, the collapsing header in imgui_editor(), so nothing may be
  // drawn in between. It expands the header on the first frame after each opening and leaves it to
  // the user from then on.
  if (!window_shown_) ImGui::SetNextItemOpen(true);
  window_shown_ = true;
  imgui_editor();
  if (ImGui::Button(keystone3D_label("Close", 196).c_str())) show_handles = editor_open = false;
  ImGui::End();
}

void ktv_widget3D_camera::imgui_editor() {
  if (!ImGui::CollapsingHeader((get_display_name() + "##281").c_str())) return;
  glm::vec4 p = camera_handle->position;
  if (ImGui::DragFloat3(keystone3D_label("Camera", 285).c_str(), glm::value_ptr(p), 0.01f, -10, 10, "%.3f"))
    camera_handle->set_position(p);
  glm::vec4 t = target_handle->position;
  if (ImGui::DragFloat3(keystone3D_label("Target", 291).c_str(), glm::value_ptr(t), 0.01f, -10, 10, "%.3f"))
    target_handle->set_position(t);
  ImGui::PushItemWidth(80 * main_window_scale_factor());
  ImGui::DragFloat(keystone3D_label("FOV", 297).c_str(), &fov, 0.01f, 1, 120, "%.3f");
  ImGui::SameLine();
  ImGui::DragFloat(keystone3D_label("Aspect", 299).c_str(), &aspect, 0.01f, 0.1f, 10, "%.3f");
  if (ImGui::Checkbox(keystone3D_label("Show handles", 300).c_str(), &show_handles)) changed = true;
  ImGui::PopItemWidth();
  if (ImGui::Button(keystone3D_label("Reset Camera", 307).c_str())) reset();
}

void ktv_widget3D_camera::save_xml(TiXmlNode* parent) {
  if (!parent) return;
  TiXmlElement e("Filebased3DCamera");
  xml_attr_write_float(e, "FOV", fov);
  xml_attr_write_float(e, "aspect", aspect);
  // Both handles write the same element name and load_xml() tells them apart by order: camera
  // first, target second.
  camera_handle->save_xml(&e);
  target_handle->save_xml(&e);
  parent->InsertEndChild(e);
}

void ktv_widget3D_camera::load_xml(const TiXmlElement* element, uint32_t load_tag) {
  if (!element) return;
  keystone3D_guarded_load(
      [&] {
        if (const TiXmlElement* h = element->FirstChildElement("ObjectHandle3D")) {
          camera_handle->load_xml(h, load_tag);
          if (const TiXmlElement* t = h->NextSiblingElement("ObjectHandle3D")) target_handle->load_xml(t, load_tag);
        }
        float v = 0;
        // A missing or unusable value leaves the present one in place. The projection divides by
        // aspect and by the tangent of half the field of view, hence the open range from 0 to 180
        // degrees.
        if (xml_attr_read_float(*element, "aspect", v) && std::isfinite(v) && v > 0) aspect = v;
        if (xml_attr_read_float(*element, "FOV", v) && std::isfinite(v) && v > 0 && v < 180) fov = v;
      },
      "LS002: Cannot load Filebased3DCamera. Possibly corrupted file.");
}

std::string keystone3D_calibration_message(const t_calibration_result& r) {
  if (r.status == t_calibration_result::TOO_FEW_POINTS)
    return keystone3D_tr("For calibration you need to select and position at least four vertices\n\n") +
           keystone3D_tr("Selected") + ": " + std::to_string(r.selected) + "\n" + keystone3D_tr("Positioned (green)") +
           ": " + std::to_string(r.positioned) + "\n";
  if (r.status == t_calibration_result::FAILED)
    return keystone3D_tr("The projector could not be calibrated from the positioned vertices.") + "\n\n" + r.message;
  return {};
}

// Solves for lens and pose from the positioned vertices and takes the result over through
// set_position(), set_target() and set_up(), so the solved place also becomes the handles' default
// position. A failed run leaves the camera as it was.
t_calibration_result ktv_widget3D_camera::calibrate_2D3D_openCV(const t_selected_vertices& vertices, int w, int h,
                                                                bool quiet) {
  t_calibration_result result;
  result.selected = static_cast<int>(vertices.size());
  std::vector<cv::Point2f> image_points;
  std::vector<cv::Point3f> object_points;
  std::set<float> zs;
  for (const auto& [index, v] : vertices) {
    if (!v.is_positioned) continue;
    // p2D runs from 0 to 1 with y upwards, while image rows count downwards. In a picture of 1920
    // x 1080, (0.5, 0.25) becomes pixel (960, 810).
    image_points.emplace_back(static_cast<float>(w) * v.p2D.x, (1 - v.p2D.y) * static_cast<float>(h));
    object_points.emplace_back(v.vertex.x, v.vertex.y, v.vertex.z);
    // Heights are compared as exact floats: 0 and 0.0001 count as two values and make the points
    // non-planar.
    zs.insert(v.vertex.z);
  }
  result.positioned = static_cast<int>(image_points.size());
  const auto tell = [&] {
    if (quiet || result.status == t_calibration_result::DONE) return;
    ktv_messagebox box(ktv_host_main_window(), wxString::FromUTF8(keystone3D_calibration_message(result)),
                       wxString::FromUTF8(result.status == t_calibration_result::TOO_FEW_POINTS
                                              ? keystone3D_tr("Not enough vertices selected")
                                              : keystone3D_tr("Calibration failed")),
                       wxOK);
    box.ShowModal();
  };
  if (result.positioned < 4) {
    result.status = t_calibration_result::TOO_FEW_POINTS;
    // A quiet call goes on to the solver even with too few points; if OpenCV throws then, the
    // handler below reports TOO_FEW_POINTS again.
    if (!quiet) {
      tell();
      return result;
    }
  }
  // Planar: no z at all, or one common z not above 0.1 (a model drawn on the plane z = 0 give or take
  // a little). The solver gets the points at z = 0 and the pose is moved back to their plane, so a
  // common z below 0 is met exactly too. Points of one common z above that are solved as a body.
  result.planar = zs.empty() || (zs.size() == 1 && *zs.begin() <= 0.1f);
  const float plane_z = zs.size() == 1 ? *zs.begin() : 0.0f;
  cv::Mat K;
  if (!result.planar) {
    KTV_INFO(
        "M005: Positioned vertices are not planar. Use planar points at '0' in the z-axis for a better calibration "
        "result.");
    const int f = std::max(w, h);
    // OpenCV needs a starting camera matrix for non-planar points. For 1920 x 1080 the guess is a
    // focal length of 1920 with the centre at (960, 540), and the fixed ratio keeps both focal
    // lengths equal.
    K = (cv::Mat_<double>(3, 3) << f, 0, w / 2, 0, f, h / 2, 0, 0, 1);
    result.flags = cv::CALIB_USE_INTRINSIC_GUESS | cv::CALIB_FIX_ASPECT_RATIO;
  } else {
    for (auto& p : object_points) p.z = 0;
    // For planar points OpenCV finds its own starting values, so the matrix serves as output here.
    K = cv::Mat::zeros(3, 3, CV_64F);
    result.flags = 0;
  }
  // Four planar points give 8 equations. With these terms held, 8 unknowns remain: two focal
  // lengths and six values for the pose.
  if (result.positioned < kPointsForDistortion) {
    result.distortion_fixed = true;
    result.flags |= cv::CALIB_ZERO_TANGENT_DIST | cv::CALIB_FIX_K1 | cv::CALIB_FIX_K2 | cv::CALIB_FIX_K3 |
                    cv::CALIB_FIX_PRINCIPAL_POINT;
  }
  // The solver may fill these terms, but they are not kept: the projection built from fov and
  // aspect has no lens distortion.
  cv::Mat distortion = cv::Mat::zeros(1, 4, CV_32F);
  try {
    std::vector<cv::Mat> rvecs, tvecs;
    cv::calibrateCamera(std::vector<std::vector<cv::Point3f>>{object_points},
                        std::vector<std::vector<cv::Point2f>>{image_points}, cv::Size(w, h), K, distortion, rvecs,
                        tvecs, result.flags,
                        cv::TermCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 30, DBL_EPSILON));
    if (rvecs.empty() || tvecs.empty()) throw cv::Exception(0, "no pose", "calibrateCamera", __FILE__, __LINE__);
    cv::Mat R;
    cv::Rodrigues(rvecs[0], R);
    glm::mat4 E(1.0f);
    for (int r = 0; r < 3; ++r) {
      // glm indexes column first and OpenCV row first, hence the swapped indices.
      for (int c = 0; c < 3; ++c) E[c][r] = static_cast<float>(R.at<double>(r, c));
      E[3][r] = static_cast<float>(tvecs[0].at<double>(r));
    }
    // The solver's world had the plane at z = 0: world' = world - (0, 0, plane_z).
    if (result.planar) E = E * glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, -plane_z));
    // OpenCV's camera looks along +z with y down, OpenGL's along -z with y up. Negating the y and
    // z rows of the pose converts one into the other.
    const glm::mat4 flip = glm::scale(glm::mat4(1.0f), glm::vec3(1, -1, -1));
    const glm::mat4 V = flip * E;
    // Focal length over principal point equals the projection's diagonal term when that point is
    // the picture's centre. With fx = fy = 1080 and the centre at (960, 540), p00 is 1.125 and p11
    // is 2, which gives a field of view of about 53.13 degrees and an aspect of 1.778.
    const double p00 = K.at<double>(0, 0) / K.at<double>(0, 2);
    const double p11 = K.at<double>(1, 1) / K.at<double>(1, 2);
    if (!std::isfinite(p00) || !std::isfinite(p11) || p00 <= 0 || p11 <= 0)
      throw cv::Exception(0, "degenerate camera matrix", "calibrateCamera", __FILE__, __LINE__);
    const float new_fov = static_cast<float>(2 * std::atan(1 / p11) * 180 / M_PI);
    const float new_aspect = static_cast<float>(p11 / p00);
    const glm::mat4 Vi = glm::inverse(V);
    const glm::vec3 eye(Vi * glm::vec4(0, 0, 0, 1));
    // A pose has a direction but no target distance, so the target is put 3 units in front of the
    // eye.
    const glm::vec3 target(Vi * glm::vec4(0, 0, -3, 1));
    // Row 1 of the view matrix is the camera's up direction in world coordinates.
    const glm::vec3 up = glm::normalize(glm::vec3(V[0][1], V[1][1], V[2][1]));
    // Every value is checked before the first setter runs, so a degenerate solution cannot leave
    // the camera half updated.
    for (float x : {eye.x, eye.y, eye.z, target.x, target.y, target.z, up.x, up.y, up.z})
      if (!std::isfinite(x)) throw cv::Exception(0, "degenerate pose", "calibrateCamera", __FILE__, __LINE__);
    set_position(eye);
    set_target(target);
    set_up(up);
    aspect = new_aspect;
    changed = true;
    fov = new_fov;
    result.status = t_calibration_result::DONE;
  } catch (const cv::Exception& e) {
    wxLogDebug("%s", e.what());
    result.status = result.positioned < 4 ? t_calibration_result::TOO_FEW_POINTS : t_calibration_result::FAILED;
    result.message = e.what();
  } catch (...) {
    logger.caught("calibration");
    result.status = t_calibration_result::FAILED;
  }
  tell();
  return result;
}
