#pragma once
// ktv_track: one channel of the output mixer. It holds a fixed number of layer slots stacked from
// slot 0 (bottom) upwards; every frame it blends its occupied slots into one texture with a program
// generated from the slots and their layers' render modes, and the output render mixes that texture
// in by the track's fader and wipe mode. Its controls are the fader (its value), the wipe-mode combo
// and the crossfade switch.
//
// Ownership: the track owns its layers. Slots and the deletion queue hold weak pointers; layers
// taken out of a slot are deleted one per frame (the queue, newest first) or by the widget
// registry's next update pass, never in the middle of a frame's work.
//
// GUI thread with the GL context current.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <wx/arrstr.h>

#include "clips/ktv_previewable.h"
#include "compositing/ktv_blend_program.h"
#include "controls/ktv_choice.h"
#include "controls/ktv_combo.h"
#include "controls/ktv_slider.h"
#include "gl/ktv_gl_object.h"
#include "gl/ktv_glslproxy.h"
#include "media/ktv_pooled_texture.h"
#include "widgets/ktv_widget.h"

class ktv_clip;
class ktv_layer;
class ktv_patch_record;
class FramebufferObject;
class TiXmlElement;

class ktv_track : public ktv_widget, public ktv_previewable, public ktv_glslproxy {
 public:
  ktv_track();
  ~ktv_track() override;

  // ---- widget ----
  t_widget_type get_type() const override { return WIDGET_TYPE_TRACK; }
  void on_mouse(const t_pointer_event& event) override;
  bool drop_files(const std::vector<std::string>& files) override;
  void update() override;
  bool imgui_draw(const std::string& label, const ImVec2& size) override;
  void on_child_event(const t_widget_event&) override {}
  bool handle_command(const osc::ReceivedMessage& message, const std::string& id_string) override;
  void setValue(float v) override;
  bool drop_widget(const ktv_wptr<ktv_widget>& onto, uint32_t index) override;

  // ---- preview ----
  void render_preview(int width, int height) override;
  void bind_preview_uniforms(bool on) override;

  // ---- slots ----
  // Empty when the slot is free or the index is past the last slot.
  virtual ktv_wptr<ktv_layer> get_layer(int index);
  virtual int get_active_layer_index() { return active_layer_index; }
  ktv_wptr<ktv_layer> get_active_layer() { return get_layer(get_active_layer_index()); }
  unsigned get_layer_count() const { return static_cast<unsigned>(layer_slots.size()); }
  // The lowest slot holding the layer; -33 when none does or the pointer is empty.
  int find_layer(const ktv_wptr<ktv_layer>& layer) const;
  // slot -33: the lowest free slot (empty result when none is free); another negative slot: slot 0.
  // A slot at or past the slot count throws std::out_of_range before anything changes.
  ktv_wptr<ktv_layer> create_layer(const ktv_wptr<ktv_clip>& clip, int slot);
  // Deferred removal through the deletion queue; only a layer this track holds is taken (false and
  // nothing queued otherwise).
  bool remove_layer(const ktv_wptr<ktv_layer>& layer);
  // Immediate removal of a slot's layer (delayed deletion by the registry); false for a negative
  // index or one past the last slot.
  bool remove_layer_at(int slot);
  bool remove_clip(const ktv_wptr<ktv_layer>& layer);
  void clear();
  void move_layer(int from, int to);
  void select_layer(int index);
  void rebuild_transform_set();
  // Deletes the newest queued layer.
  void flush_deleted_layers();
  size_t deletion_queue_size() const { return deletion_queue.size(); }

  // ---- fader, crossfade, wipe ----
  void set_fader_quiet(float v);
  void set_crossfade_flag(bool on);
  virtual float get_fader_value() const { return fader.getValue(); }
  virtual int get_wipe_mode() const { return wipe_mode_combo.get_selection(); }
  void set_wipe_mode_by_name(const std::string& name);
  void on_active_changed(bool) {}

  // ---- blend ----
  virtual GLuint get_output_texture() const { return output_texture; }
  // The per-frame blend pass into a pooled texture at the render size. A track without layers
  // shows opaque black, the same every frame: it keeps one such picture, drawn once per render
  // size, instead of a pass per frame.
  virtual void generate_blend_shader();
  void compile();
  void on_change_wipemode();
  // The occupied slots with their layers' render modes, bottom first.
  std::vector<t_blend_slot> occupied_slots();

  void collect_state(const std::string& prefix, std::map<std::string, float>& state);

  // ---- documents and patches ----
  // "Track": the wipe-mode combo under "Layermodes", the crossfade switch under "Crossfade", the
  // value as "Value", then the widget part.
  void save_xml(TiXmlNode* parent) override;
  // Reads those three settings back (the value not while the program starts up); a changed wipe
  // mode raises the wipe and the output render's rebuild marks.
  void load_xml(const TiXmlElement* element, uint32_t load_tag) override;
  // Every occupied slot's layer, bottom first, as a "Clip" and a "Layer" element.
  void write_layers_xml(TiXmlElement& element);
  void store_in_patch(ktv_patch_record& patch);
  // Draws the output into strip index of count of the patch's preview picture.
  void render_patch_preview_strip(int count, int index, ktv_patch_record& patch);
  // Applies a patch "Track" element: the plain loader replaces every layer; with the patch's keep
  // running switch on, layers whose clip already shows the stored media keep running. A slot past
  // the slot count throws std::out_of_range; what loaded before stays.
  void load_from_patch(ktv_patch_record& patch, const TiXmlElement& element, uint32_t load_tag);

  // ---- members ----
  bool blend_rebuild = true;
  ktv_slider fader;
  ktv_combo wipe_mode_combo;
  wxArrayString wipe_mode_names;
  ktv_choice crossfade_choice;
  int32_t active_layer_index = 0;  // -33: none
  std::vector<ktv_wptr<ktv_layer>> layer_slots;
  std::vector<ktv_wptr<ktv_layer>> deletion_queue;
  std::unique_ptr<FramebufferObject> frame_buffer;
  GLuint output_texture = 0;
  bool wipe_rebuild = true;
  ktv_glslproxy wipe_program;

 private:
  void changed();
  void renumber_layers();

  // The output texture while no media cache lends one.
  ktv_gl_texture own_texture_;
  int own_width_ = 0, own_height_ = 0;
  // The kept black picture of the track without layers, and its size.
  ktv_pooled_texture empty_texture_;
  int empty_width_ = 0, empty_height_ = 0;
  bool show_empty_picture(int width, int height);
  void release_empty_picture();
};

// The registry name of the track at a 0-based index: "/ktv/track/" and its 1-based number.
std::string track_registry_name(int index);

// The track manager's operations on a track, with the track's own answer while no manager exists.
void track_changed(ktv_track& track);
