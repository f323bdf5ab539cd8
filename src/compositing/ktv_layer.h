#pragma once
// ktv_layer: one slot of a track that shows one clip, with the picture settings of that slot:
// opacity, scale, scale ratio, translation, rotation, a render mode (the track's blend statement for
// it), a repeat mode, a scale mode (how the clip's pixels are fitted to the output) and a pixel
// rectangle. From them it makes the texture matrix that the track's blend program and the layer's
// preview apply to the clip's texture. It fades itself in and out, knows the preload clip it was
// started from (settings flow back there), saves and loads itself as "Layer", answers IO commands and
// feeds motor faders.
//
// Controls are children of the layer (IO addresses them as the layer's address + "/" + child name)
// and report to the layer through on_child_event with the event ids below.
//
// Ownership: the track owns its layers; the clip, preload and track pointers are weak. The class-wide
// lists (render, repeat and scale modes) and the preview program are shared by every layer, the
// templates of preload clips included; the first live layer makes them and the last one frees them.
//
// GUI thread with the GL context current.

#include <array>
#include <map>
#include <string>
#include <vector>

#include <wx/arrstr.h>

#include "clips/ktv_previewable.h"
#include "compositing/ktv_layer_transform.h"
#include "controls/ktv_button.h"
#include "controls/ktv_button_family.h"
#include "controls/ktv_choice.h"
#include "controls/ktv_combo.h"
#include "controls/ktv_intcontrol.h"
#include "controls/ktv_slider.h"
#include "core/ktv_instancecounted.h"
#include "controls/ktv_pivot.h"
#include "widgets/ktv_widget.h"

struct ImVec2;
class ktv_clip;
class ktv_preloadclip;
class ktv_track;
class ktv_glslproxy;

// Event ids of the layer's controls.
enum t_layer_event : int32_t {
  LAYER_EVENT_RESET = 0,
  LAYER_EVENT_PIVOT_RIGHT = 1,
  LAYER_EVENT_PIVOT_LEFT = 2,
  LAYER_EVENT_MODE = 3,
  LAYER_EVENT_OPACITY = 4,
  LAYER_EVENT_TRANSLATION_X = 5,
  LAYER_EVENT_TRANSLATION_Y = 6,
  LAYER_EVENT_SCALE = 7,
  LAYER_EVENT_SCALE_XY = 8,
  LAYER_EVENT_DELETE = 10,
  LAYER_EVENT_COPY_TO_PRELOAD = 11,
  LAYER_EVENT_FADED_OUT = 12,
  LAYER_EVENT_ROTATION = 13,
  LAYER_EVENT_CHAIN = 14,  // the chain choice changed: the track links its transform set anew
};

// The layer's picture as one quad over the output (0..1 both ways, y down as GUI pictures go):
// corners in the order (-, -), (+, -), (+, +), (-, +) of the picture's own axes, and their texture
// coordinates (whole repeats when the picture tiles).
struct t_layer_preview_quad {
  float pos[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  float uv[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
};

// The GUI panel's layout: two columns when the region is lower than ten rows (item spacing + 18)
// and the window padding; the pixel fields four, three or two to a row, each at least 46 wide.
int layer_panel_columns(float available_height, float item_spacing_y, float window_padding_y);
int layer_pixel_fields_per_row(float control_width, float item_spacing_x);

class ktv_layer : public virtual ktv_widget, public ktv_previewable, public ktv_instancecounted<ktv_layer> {
 public:
  ktv_layer();
  ~ktv_layer() override;

  // ---- widget ----
  t_widget_type get_type() const override { return WIDGET_TYPE_LAYER; }
  void draw() override;
  void on_mouse(const t_pointer_event& event) override;
  void on_child_event(const t_widget_event& event) override;
  bool handle_command(const osc::ReceivedMessage& message, const std::string& id_string) override;
  void save_xml(TiXmlNode* parent) override;
  void load_xml(const TiXmlElement* element, uint32_t load_tag) override;
  bool drop_widget(const ktv_wptr<ktv_widget>& onto, uint32_t index) override;

  // ---- preview ----
  void render_preview(int width, int height) override;
  void bind_preview_uniforms(bool bind) override;

  // ---- clip, preload, track ----
  void set_clip(const ktv_wptr<ktv_clip>& clip);
  // A registered copy of the clip pointer (empty without clip).
  virtual ktv_wptr<ktv_clip> get_clip();
  bool shows_clip(const ktv_wptr<ktv_clip>& clip);
  void set_preload(const ktv_wptr<ktv_preloadclip>& preload);
  ktv_wptr<ktv_preloadclip> get_preload() const { return preload_; }
  void set_track(const ktv_wptr<ktv_track>& track);
  ktv_wptr<ktv_track> get_track() const { return track_; }

  // ---- settings ----
  float get_opacity() const;
  float get_scale() const;     // max(1e-7, 5 x scale value)
  float get_scale_xy() const;  // max(1e-7, scale-ratio value)
  float get_rotation_degrees() const;
  void get_translation(double out[2]) const;
  int get_render_mode() const { return mode_combo.get_selection(); }
  int get_scale_mode() const { return scale_mode_combo.get_selection(); }
  int get_repeat_mode() const { return repeat_combo.get_selection(); }
  t_pixel_rect get_pixel_rect() const;
  bool is_transform_set_member() const { return chain_choice.getValue() > 0.5f; }
  void set_transform_set_member(bool member);
  void apply_default_settings();
  void copy_settings_from(ktv_layer& other);
  void set_scale_mode_one_to_one();
  int default_scale_mode() const;
  void reset_pixel_rect();

  // ---- per frame ----
  // The layer's own step before its matrix is read in a pass (the track's blend, the preview, the
  // panel): a selected preset rectangle becomes the pixel controls' values. Changes nothing in the
  // other scale modes or when the preset's text gives no rectangle.
  void apply_scale_preset();
  // Output texture coordinate -> clip texture coordinate; binds the clip texture on the active unit
  // first when the clip has media. The identity without clip or media, with the transparent
  // texture bound (the layer shows nothing). Changes nothing of the layer.
  t_layer_matrix get_transform_matrix() const;
  // The inputs of the matrix as the layer has them now (the clip's media, the sizes, the controls).
  t_layer_transform_input transform_input() const;
  // The output pixels the clip's whole picture spans on this layer (layer_shown_picture_size of
  // the matrix at the render size); the clip converts its picture no smaller than that.
  std::array<double, 2> shown_picture_size() const;
  GLuint bind_clip_texture() const;
  virtual void render_clip();
  void bring_clip_to_front();

  // ---- control panel ----
  // The GUI controls; true when one reported a change.
  bool imgui_draw_controls(bool hide_copy_button);
  // The GUI preview with its drag and its two scale handles, in the current GUI child window.
  bool imgui_draw_pivots(const std::string& id_prefix);
  bool imgui_delete_button(const ImVec2& size);
  // Whether the clip shows a picture of its own (a texture that is none of the cache's placeholders).
  bool has_preview_picture() const;
  // The clip texture through the preview quad as a GUI image of that size; true when clicked.
  bool imgui_preview_image(const ImVec2& size, float frame_padding);
  // The same image at the output's aspect, as large as the box at the cursor allows and centred in
  // it (the Layers window's rows and its content pane); the image is the last item.
  bool imgui_preview_in_box(const ImVec2& box, float frame_padding);
  t_layer_preview_quad get_preview_quad();
  void place_pivots();
  void layout_widgets();
  // The scale value that puts the pivot at the picture's edge.
  void scale_from_pivot(const ktv_pivot& pivot);

  // ---- fades ----
  // -33 takes "layer_default_fadein"; 100 ms or less does nothing.
  void fade_in(int ms);
  void fade_out_and_remove();

  // ---- persistence, IO, preload link ----
  void copy_to_preload(bool force);
  void send_motorfader_feedback();
  void collect_state(const std::string& prefix, std::map<std::string, float>& state);
  std::vector<std::string> get_setting_child_names();
  void save_child_xml(const std::string& child_name, TiXmlNode* parent);
  void load_child_xml(const TiXmlElement* element, uint32_t load_tag);
  // Every single-digit path step ("/3/") of an address written as "/active/".
  static std::string motorfader_address(const std::string& address);

  // Links the six sliders of the members among the layers (chain on), slot by slot.
  static void link_layer_transform_set(const std::vector<ktv_wptr<ktv_layer>>& layers);

  // The class-wide lists (valid while a layer lives).
  static const wxArrayString& render_mode_names();
  static const wxArrayString& scale_mode_names();
  // "/windows/misc/" "layer_affect_preload", read by the first layer.
  static bool affects_preload();
  static void on_first_instance();
  static void on_last_instance();

  // ---- members ----
  ktv_slider_ext scale_slider;
  ktv_slider_ext scale_xy_slider;
  ktv_slider_ext opacity_slider;
  ktv_slider_ext rotation_slider;
  ktv_slider_ext translation_x_slider;
  ktv_slider_ext translation_y_slider;
  std::vector<ktv_slider_ext*> sliders;  // Opacity, TranslationX, TranslationY, Scale, ScaleXY, Rotation
  ktv_textbutton reset_button;
  ktv_textbutton copy_to_preload_button;
  ktv_combo mode_combo;
  ktv_combo scale_mode_combo;
  ktv_combo repeat_combo;
  ktv_choice chain_choice;
  ktv_deletebutton delete_button;
  ktv_intcontrol pixel_x, pixel_y, pixel_width, pixel_height;
  std::vector<ktv_intcontrol*> pixel_controls;  // PX, PY, SX, SY
  ktv_pivot pivot_right;
  ktv_pivot pivot_left;
  double drag_start[4] = {0, 0, 0, 0};   // pointer x, y and translation values of a legacy drag
  float preview_drag_start[2] = {0, 0};  // translation values of a GUI preview drag
  int32_t last_render_mode = 0;
  int32_t position_in_stack = 0;  // -33: not set

 private:
  void mark_track_for_recompile();
  void set_pixel_ranges(int media_width, int media_height);

  ktv_wptr<ktv_clip> clip_;
  ktv_wptr<ktv_preloadclip> preload_;
  ktv_wptr<ktv_track> track_;
  std::vector<std::string> setting_child_names_;
};
