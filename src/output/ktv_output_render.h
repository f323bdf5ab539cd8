#pragma once
// The output render: once per frame it lets the layers render their clips and the tracks blend
// them, mixes the track pictures with a generated program whose per-track terms follow each track's
// wipe mode, applies the output transforms (opacity, scale, aspect scale, translation, rotation,
// all about the lower-left corner of the output), runs the result through the final effect and hands
// it to the projection mapping. It publishes the mixed and the mapped output, an output history for
// delayed pictures and the averaged output luminance. GUI thread only, main GL context current.
//
// Textures come from the media cache's pool: the mix target and the mapped output for one frame
// (t_pool_owner::frame_temporary), the history pictures and the 16 x 16 luminance texture kept
// (t_pool_owner::kept).
//
// The render is also the "Output" window of the right column (ktv_output_panel), answers IO under
// "/ktv/render" and keeps its transforms, final effect and faders in the element "RenderOutput".

#include "clips/ktv_previewable.h"
#include "controls/ktv_combo.h"
#include "controls/ktv_slider.h"
#include "gl/ktv_framebuffer.h"
#include "gl/ktv_glslproxy.h"
#include "gl/ktv_glstate.h"
#include "gl/ktv_pbo_readback.h"
#include "imgui/ktv_imgui_sizer.h"
#include "media/ktv_pooled_texture.h"
#include "output/ktv_output_sharing.h"
#include "output/ktv_video_sender.h"
#include "output/ktv_render.h"

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

inline constexpr const char* kNoFinalEffect = "0-No-Effect";

// The luminance of count BGRA pixels: the sum of their blue, green and red bytes over the sum a
// white picture gives, so black measures 0 and white 1.
float output_luminance_of_bgra(const uint8_t* pixels, int count);

// The size the output is rendered at (the host's render size, 480 x 270 without a host), at least
// 1 x 1.
void output_render_size(int& width, int& height);

// The projection mapping of one output frame when the program has no surface: the picture bound on
// unit 0 is copied over the whole target.
void keystone_render_output(GLuint target);

class ktv_output_panel;
class ktv_output_faders;
class ktv_ipc_memory;
class ktv_render_avirecorder;

class ktv_output_render : public ktv_render,
                          public ktv_previewable,
                          public ktv_glslproxy,
                          public t_ktv_imgui_sizer_member_base {
 public:
  // The wipe functions and wipe-mode names are the track manager's, copied here.
  ktv_output_render(const std::string& wipe_functions, const std::vector<std::string>& wipe_mode_names);
  ~ktv_output_render() override;

  // The per-frame step: the fader upkeep, then the output.
  void render_frame() override;
  // The "Output" window (inside a GUI frame), showing the picture of this frame's step.
  void draw() override;
  // The widget value and the output opacity.
  void setValue(float v) override;

  // Reset (5, a release) resets the transforms, the effect list (11, a choice) sets the final
  // effect, the running-time button (3) restarts the running time.
  void on_child_event(const t_widget_event& event) override;
  // "preview" answers with a picture of the output; anything else as any widget (a number sets the
  // opacity).
  bool handle_command(const osc::ReceivedMessage& message, const std::string& id_string) override;
  // "RenderOutput": the six transform sliders, "FinalFX" with the final effect and its parameters,
  // one "slider_audio_<i>" per fader and the widget part.
  void save_xml(TiXmlNode* parent) override;
  // Reads what save_xml writes; missing or empty children keep what they would set. A "FinalFX"
  // that is missing or names an effect that is not installed keeps the final effect, with a notice.
  void load_xml(const TiXmlElement* element, uint32_t load_tag) override;
  // The output (the mix with the final effect) into the preview texture.
  void render_preview(int width, int height) override;
  void reset_running_time() override;

  ktv_output_panel& panel() { return *panel_; }
  // The transform sliders in the order the panel shows them: Opacity, TranslationX, TranslationY,
  // Scale, ScaleXY, Rotation.
  std::vector<ktv_slider_ext*> transform_list();
  // What the panel's Normal view shows: the plain mix, or the mix with the final effect while
  // "Preview Final Effect" is on.
  GLuint get_canvas_texture() const { return canvas_texture_; }
  ktv_output_faders& faders();
  // The effect list follows the effects the final-effect hook offers; the list's selection shows
  // the final effect.
  void refresh_effect_list();

  ktv_wptr<ktv_widget> get_final_effect_param_widget(int index) override;
  ktv_wptr<ktv_widget> get_final_effect_color_widget(int index) override;
  void bind_output_texture(bool mixed) override;
  GLuint get_output_texture(bool mixed) override { return mixed ? mixed_output_ : mapped_output_.get(); }
  GLuint get_delayed_output_texture(int offset) override;
  // Asks for a measurement in the next frame and averages the last one into the queue of the
  // setting "/performance/engine/" "output_luminance_averageing_queue" (default 5).
  float get_output_luminance() override;
  float get_opacity() override { return opacity.getValue(); }
  const std::string& get_wipe_functions() const override { return wipe_functions_; }

  // Builds the mix program for the current tracks and their wipe modes; clears recompile_pending.
  void compile();
  // The track work of a frame: program rebuild when asked, the layers' clips, the tracks' blend
  // passes, then the mix program in use with every mixed track's picture and fader.
  void prepare_tracks();
  // This frame's mix target; with an output history, its newest picture.
  GLuint acquire_mix_target();
  // Measures the luminance of this frame's mix when it was asked for (the value arrives one
  // measurement late).
  void measure_output_luminance();
  // The six transform sliders back to their defaults.
  void reset_transforms();

  // The output sharing: opened with the render (camera size from the registry, the frame block, the
  // virtual senders), run at the end of each frame while "/media/virtual/" "open" is on.
  void open_output_sharing();
  void close_output_sharing();
  // The camera texture (the shared output stretched to the camera size), the frame block with
  // "pure_internal" off (and with it the recorder), then a pending screenshot.
  void send_virtual_camera_frame();
  // The mixed output while "Record before keystone" is checked, else the mapped output.
  GLuint get_shared_output_texture();
  void request_screenshot(const std::string& name, int x, int y, int width, int height, bool operators_choice) override;
  void write_screenshot(GLuint texture);
  // Where the pending screenshot goes: the render's folder, else the stored "/render/"
  // "screenshot_directory", else (for a script's screenshot) the user's desktop folder.
  std::string screenshot_folder() const;
  const ktv_ipc_memory* camera_block() const { return camera_block_.get(); }

  // AVI recording of what the frame block gets.
  bool start_avi_recording() override;
  bool stop_avi_recording() override;
  // One frame block picture (bottom-up BGRA rows) for the recorder; null when there was none this
  // frame.
  bool push_recorder_frame(const uint8_t* bytes, int64_t length);
  ktv_render_avirecorder* recorder() { return recorder_.get(); }

  // How many pictures the output history keeps; 0 until a delayed output is asked for.
  int get_history_depth() const { return history_depth_; }
  // Tracks the mix program takes (fewer than the track count when the driver offers fewer units).
  int get_mixed_track_count() const { return mixed_tracks_; }

  // The final effect; kNoFinalEffect for none.
  std::string final_effect_name = kNoFinalEffect;

  ktv_combo effect;
  ktv_slider_ext opacity, scale, scale_xy, translation_x, translation_y, rotation;

 private:
  void apply_output_transforms(int width, int height);
  void apply_final_effect(int width, int height);
  void render_mapped_output(int width, int height);

  std::unique_ptr<ktv_output_panel> panel_;
  std::string wipe_functions_;
  std::vector<std::string> wipe_mode_names_;
  wxArrayString effect_names_;

  std::deque<float> luminance_queue_;
  std::array<float, 4> output_luminance_{};
  bool luminance_request_ = true;

  GLuint mixed_output_ = 0;
  ktv_pooled_texture mapped_output_;
  GLuint canvas_texture_ = 0;
  ktv_pooled_texture luminance_texture_;
  ktv_pbo_readback luminance_readback_;
  FramebufferObject framebuffer_;

  std::deque<ktv_pooled_texture> history_;
  int history_depth_ = 0;

  int mixed_tracks_ = 0;
  bool track_limit_noticed_ = false;

  void write_camera_block();
  // A pooled RGBA8 texture of the size kept until its handle gives it back.
  ktv_pooled_texture kept_texture(int width, int height);
  // Draws into the target from here on: viewport of its size, cleared, projection 0..1.
  void begin_pass(GLuint target, int width, int height);
  // One configured virtual sender.
  struct t_sender {
    std::string address;
    std::unique_ptr<ktv_video_sender> sender;
    bool flipped = true;  // network sources get the picture top row first, at the opening's size
    int width = 0, height = 0;
    ktv_pbo_readback readback;
    // The pixels of the frame in flight and of the one being filled: a frame stays untouched until
    // the next send on the sender has been issued.
    std::vector<uint8_t> copies[2];
    int next = 0;
  };
  void open_virtual_senders(const std::vector<std::string>& entries);
  void send_virtual_senders();
  std::vector<std::unique_ptr<t_sender>> senders_;
  int sender_rate_ = 30;
  int camera_width_ = 4096, camera_height_ = 4096;
  std::unique_ptr<ktv_ipc_memory> camera_block_;
  ktv_pooled_texture camera_texture_;
  ktv_pbo_readback camera_readback_;
  bool camera_readback_sized_ = false;
  bool camera_lock_recovery_noticed_ = false;
  bool screenshot_request_ = false;
  bool screenshot_operators_choice_ = false;
  std::string screenshot_name_;
  t_screenshot_region screenshot_region_;

  std::unique_ptr<ktv_render_avirecorder> recorder_;
  bool recording_ = false;
  int recording_file_counter_ = 0;
  int capture_items_state_ = -1;
};
