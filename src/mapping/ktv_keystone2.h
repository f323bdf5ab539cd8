#pragma once
// ktv_keystone2: the projection-mapping surface, the one object that owns the projection mapping of a
// show. It holds the ordered element list (first drawn first), renders it into the output once per
// frame, is the ".ktvkeystone2" document and keeps the list's own undo history, and answers the
// addresses below "/ktv/keystone".
//
// The elements are owned by g_keystone2_elements; the list, the selection and the undo states hold
// ktv_wptr, so an element taken out of the list stays alive for undo until the surface goes.
//
// Nothing is made in GL before the first output frame: the shaders and targets are made there, with
// the main GL context current. GUI thread only.

#include <GL/glew.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/ktv_filesaveable.h"
#include "controls/ktv_draggeablearea_navigatable.h"
#include "core/ktv_undoable.h"
#include "gl/ktv_framebuffer.h"
#include "gl/ktv_gl_object.h"
#include "gl/ktv_glslproxy.h"
#include "mapping/ktv_keystone2_bitmask.h"
#include "mapping/ktv_keystone2_panels.h"
#include "mapping/ktv_keystone2element.h"
#include "widgets/ktv_eventreceiver.h"
#include "widgets/ktv_widget.h"
#include "widgets/ktv_widgetresolver.h"

class TiXmlDocument;
class TiXmlElement;
class ktv_object_selection_render_helper;
class ktv_animationcontroller;
class ktv_keystone2pivotcontrol;
class ktv_keystone2elementcontrol;
class ktv_keystone2grabbercontrol_dmx;

// Orders words without regard to ASCII case.
struct t_nocase_less {
  bool operator()(const std::string& a, const std::string& b) const;
};

using t_keystone2_element_list = std::vector<ktv_wptr<ktv_keystone2element>>;

// The file format's version, written into every file.
constexpr int32_t KEYSTONE2_FILE_VERSION = 5006;
// What a file may hold: the number of element records (its size and nesting are those of every
// document the program reads).
constexpr size_t KEYSTONE2_FILE_MAX_ELEMENTS = 4096;
// What its elements may cost together, as their records ask (inumpivots and iprecision as the
// reader clamps them): every pivot of an n x n grid is a widget of its own, and every vertex of a
// mesh of grade p ((p + 1) x (p + 1)) is evaluated and kept in GL buffers. A file beyond either is
// refused before any element is made.
constexpr int64_t KEYSTONE2_FILE_MAX_PIVOTS = 65536;
constexpr int64_t KEYSTONE2_FILE_MAX_MESH_VERTICES = int64_t(1) << 21;

class ktv_keystone2 : public ktv_widget,
                      public ktv_mutual_exclusive_eventreceiver<ktv_wxkeyevent>,
                      public ktv_filesaveable,
                      public ktv_undoable<t_keystone2_element_list> {
 public:
  ktv_keystone2();
  ~ktv_keystone2() override;

  // ---- widget ----
  t_widget_type get_type() const override { return WIDGET_TYPE_KEYSTONE2; }
  void update() override;
  // The two views with their elements (the Mapping View after picking the hovered element).
  void draw() override;
  // A dragged divider (kinds 12 and 13 from a view) keeps both views usable.
  void on_child_event(const t_widget_event& event) override;
  // Pointer work is done by the views and the elements.
  void on_mouse(const t_pointer_event& /*event*/) override {}
  void undo() override { ktv_undoable<t_keystone2_element_list>::undo(); }
  void redo() override { ktv_undoable<t_keystone2_element_list>::redo(); }

  // ---- addressing ----
  // An element by kind and index text: a number m is the m-th element (from 1) of the group whose
  // word is the kind ("Element", "Softedge", "Grabber", "Black", "Bitmask"); "active" is the first
  // selected element whose kind name is the kind, for plain elements, soft edges and grabbers only.
  // Words are compared without case.
  virtual ktv_wptr<ktv_widget> find_element(const std::string& kind, const std::string& id);
  // The i-th element (from 0) of a group; empty when there is none.
  ktv_wptr<ktv_keystone2element> find_element_in_group(const std::string& group, int64_t i);
  // The elements in list order under their kind name up to its first blank. Words are compared
  // without case.
  std::map<std::string, t_keystone2_element_list, t_nocase_less> group_elements_by_kind();
  // The first listed element of that name; empty when none.
  ktv_wptr<ktv_keystone2element> find_element_by_name(const std::string& name);
  // A pivot of an element by its position elements ("col", "1", "row", "1"); empty when none.
  virtual ktv_wptr<ktv_widget> find_pivot(const ktv_wptr<ktv_widget>& element, t_address_elements position);
  // The elements after "keystone": none names the surface, one its child; a kind and an id an
  // element; then a name the element's child, or "pivot" with four position elements a pivot and a
  // further name the pivot's child.
  ktv_wptr<ktv_widget> resolve_path(t_address_elements elements);
  // For the groups "Element", "Softedge", "Grabber" and "Black": the 1-based place of the last
  // selected element of the group (-1), its name, the group's size and its names each followed by ",".
  void write_reply(osc::OutboundPacketStream& reply) override;

  // ---- selection and keys ----
  // After a rubber band in a view: whole elements in Element Mode from the Mapping View, else the
  // pivots of elements in Pivot Mode (Mapping View) and their UV pivots (UV View).
  void select_in_rectangle();
  void select_pivots_in_rectangle();
  void select_elements_in_rectangle();
  // Ctrl + arrow: the pivot (or UV pivot) selection of the last selected pivot's element moves one
  // column or row, wrapping around.
  void step_pivot_selection(int key_code);
  // Character events while the Keystone tab has the key focus: Escape drops the mask polygon, Ctrl +
  // arrows step the selection, arrows nudge the selected pivots by one output pixel (ten with
  // Shift), every other character without Ctrl is taken.
  t_eventreceiver_event_result handle_key(const ktv_wxkeyevent& event);
  t_eventreceiver_event_result handle_event(ktv_wxkeyevent event) override { return handle_key(event); }
  // False while a hovered view pans.
  bool views_accept_pointer();
  // Who takes the Mapping View's pointer: the mask painter while the "Bitmap" header is open (and
  // no hovered view pans), the hovered element otherwise.
  bool painter_takes_pointer() { return bitmask_panel_open && views_accept_pointer(); }
  bool element_takes_pointer(const ktv_wptr<ktv_keystone2element>& e) const {
    return !bitmask_panel_open && is_hovered_element(e);
  }
  void forward_key_to_views(const wxKeyEvent& event);
  void forward_mouse_to_views(const wxMouseEvent& event);
  // The pointer is over the view (its hover time is not 0).
  virtual bool is_view_hovered(ktv_draggeablearea_navigatable& view);
  // The control bar re-reads the element selection when it changed.
  void follow_element_selection();
  // The Keystone tab was left: the key focus goes.
  void deactivate();
  // The widget id text of the element whose popup opens with this frame's drawing.
  std::string popup_request;
  // Between activate and deactivate: the editor shows the Keystone tab.
  bool keystone_tab_active = false;
  // Called when the pivot selection changed or a pivot moved: the pivot inspector re-reads it.
  std::function<void()> on_pivot_selection_changed;

  // ---- elements ----
  // Replaces all elements by a grid of columns x rows plain elements (left to right, top row first
  // in each column), with soft edges on the sides between cells and black levels inside them when
  // asked, without an undo step. Listed: black levels, plain elements, soft edges.
  void build_grid(int columns, int rows, bool softedge, bool blacklevel);
  // build_grid with recording suspended, then one snapshot.
  void create_grid(int columns, int rows, bool softedge, bool blacklevel);
  // One new element of a kind of element_kind_names, then one snapshot (also for a kind that adds
  // nothing).
  void add_element(const std::string& kind);
  // One plain element, with recording suspended, then one snapshot.
  void reset();
  // The Keystone tab became active: one snapshot in an undo group of its own.
  void activate();
  bool is_hovered_element(const ktv_wptr<ktv_keystone2element>& e) const { return e && e == hovered_element; }
  bool is_unlisted_element(const ktv_wptr<ktv_keystone2element>& e) const;

  // ---- list editing and undo ----
  void remove_element(const ktv_wptr<ktv_keystone2element>& e);
  void remove_all_elements();
  void delete_element(const ktv_wptr<ktv_keystone2element>& e);
  void duplicate_selected();
  // Modes: 0 the selection to the end, 1 one place towards the end, 2 one place towards the start,
  // 3 to the start.
  void swap_elements(int mode);
  void move_element_to(const ktv_wptr<ktv_keystone2element>& moved, const ktv_wptr<ktv_keystone2element>& target);
  // One undo step of the list, the bitmask and every element and pivot, in one undo group.
  void store_undo_snapshot(int32_t mode);
  // One undo step of the list alone.
  void store_step_with_owner(int32_t mode) { store_undo_step(mode); }
  t_keystone2_element_list get_state() override { return elements; }
  void set_state(t_keystone2_element_list state) override;

  // ---- document ----
  bool save_file(const std::string& path) override { return save_to_path(path); }
  bool load_file(const std::string& path) override { return load_from_path(path); }
  bool save_to_path(const std::string& path);
  void write_xml(TiXmlDocument& document);
  // Reads the file and replaces the mapping, then one snapshot. A file that is missing, unreadable,
  // not XML or not a projection-mapping file is reported and changes nothing: false, no undo step.
  // Never asks the operator anything (cue, IO and command-line loads come here).
  bool load_from_path(const std::string& path);
  // Rebuilds elements, bitmask and animation from a projection-mapping root, elements in document
  // order. False (and nothing changed) when the document has no such root.
  bool read_xml(const TiXmlDocument& document);

  // ---- output ----
  // Draws the listed elements of output-visible types into the target (a GL_TEXTURE_2D of the render
  // size), multiplied by the bitmask, with the black levels on top. The caller has the viewport,
  // an orthographic unit-square projection and the mixed output bound on unit 0.
  void render_output(GLuint target);
  // The passes a frame's picture needs: all three (the black levels read the composition), the
  // composition made in the target, or the elements drawn into the target (the mask is white).
  enum t_output_route {
    OUTPUT_ROUTE_ALL_PASSES,
    OUTPUT_ROUTE_COMPOSITION_INTO_TARGET,
    OUTPUT_ROUTE_ELEMENTS_INTO_TARGET
  };
  t_output_route output_route();
  bool draws_output_black_levels() const;
  bool dome_projection_on();
  void prepare_output_targets();
  void draw_output_elements();
  GLuint apply_dome_projection(int width, int height);
  // The dome correction of surface_texture into the bound framebuffer (dome_texture attached).
  bool render_domepro_correction(int width, int height);
  void compose_bitmask(GLuint source);
  void finish_output(GLuint target, GLuint composition, int width, int height);
  void release_multisample_targets();
  // Whether the multisample targets are in use (false after an incomplete framebuffer).
  bool multisampling_active() const {
    return multisample_samples > 0 && multisample_framebuffer && !multisample_failed_;
  }

  // ---- views ----
  // Maps output space (the unit square, y up) into the view: the output square centred in the
  // part the view's side panel leaves free, two thirds of the view's height tall at zoom 1.
  t_gl_matrix view_matrix(const ktv_draggeablearea_navigatable& view) const;
  // The UV View keeps at least 0.25 units, the Mapping View below it at least 0.5.
  void clamp_view_divider();
  void draw_mapping_view();
  void draw_output_frame();
  void pick_hovered_element();

  // ---- side panels ----
  void imgui_uv_view_panel();
  void imgui_mapping_view_panel();
  void imgui_create_panel();
  void imgui_pivot_animation_panel();
  void imgui_elements_panel();
  // The common values of the pivots: output pixels, UV and colour; an edit writes its own field only.
  void imgui_pivot_inspector(const t_keystone2_pivot_set& pivots, bool show_uv, bool show_position, bool show_color);

  // ---- picking ----
  // The listed element of an editor-visible type whose triangle mesh covers the GL window pixel
  // (x, y) under the current matrices (the last drawn wins); empty when none. The ids are drawn into
  // the bound framebuffer.
  ktv_wptr<ktv_keystone2element> pick_element_at(int x, int y);

  // ---- data ----
  t_keystone2_element_list elements;
  t_keystone2_element_list selected_elements;
  int multisample_samples = 0;
  int grid_overlap_percent = 10;
  std::vector<std::string> element_kind_names;
  std::set<int32_t> editor_visible_types{0, 1, 2, 3, 4, 5};
  std::set<int32_t> output_visible_types{0, 1, 2, 3, 4, 5};
  bool bitmask_panel_open = false;
  bool grid_softedge = false;
  bool grid_blacklevel = false;
  ktv_bitmask bitmask;
  // Made by the constructor; destroyed after the pivots.
  std::unique_ptr<ktv_animationcontroller> animation;
  // The element control bar in the Mapping View; it follows the element selection.
  std::unique_ptr<ktv_keystone2elementcontrol> element_control;
  // The grabbers' bar, shown beside the element control bar while exactly one grabber is selected.
  std::unique_ptr<ktv_keystone2grabbercontrol_dmx> dmx_grabber_control;
  // The legacy pivot inspector, refreshed on every pivot change and selection.
  std::unique_ptr<ktv_keystone2pivotcontrol> pivot_control;
  ktv_wptr<ktv_keystone2element> hovered_element;
  // IO receivers "select_elements_indexed", "select_softedges_indexed", "select_grabbers_indexed"
  // and "select_blacklevel_indexed" (child ids 0 to 3); their values take no action yet.
  ktv_ioreceiver_widget_indexed select_elements_receiver{10}, select_softedges_receiver{10};
  ktv_ioreceiver_widget_indexed select_grabbers_receiver{10}, select_blacklevel_receiver{10};
  ktv_draggeablearea_navigatable uv_view{L"UV View"};
  ktv_draggeablearea_navigatable mapping_view{L"Mapping View"};
  // Answers an operator's action ("M001: No element selected"); the default shows a message box.
  std::function<void(const std::string&)> message_box;

  ktv_gl_texture surface_texture;
  ktv_gl_texture composition_texture;
  ktv_gl_framebuffer multisample_framebuffer;
  ktv_gl_renderbuffer multisample_color;
  ktv_gl_renderbuffer multisample_depth;
  ktv_gl_texture dome_texture;
  ktv_glslproxy dome_shader;

 private:
  void ensure_gl_objects();
  void layout_views();
  void append_plain_element(const t_bbox& corners, const t_bbox& uv, int32_t precision, const std::string& name);
  // The element list of a root's children in document order; throws on an unknown tag.
  void read_elements(const TiXmlElement& root, uint32_t load_tag);

  std::unique_ptr<FramebufferObject> surface_framebuffer_;
  std::unique_ptr<ktv_object_selection_render_helper> pick_renderer_;
  ktv_glslproxy bitmask_shader_;
  bool shaders_loaded_ = false;
  bool bitmask_ready_ = false;
  int output_w_ = 0, output_h_ = 0;            // what surface_texture and the multisample targets have
  int composition_w_ = 0, composition_h_ = 0;  // what composition_texture has
  bool multisample_failed_ = false;
  int dome_w_ = 0, dome_h_ = 0;  // what dome_texture has
  int dome_enabled_ = -1;        // the setting, read on the first frame (a change needs a restart)
  bool multisample_failure_logged_ = false;
  bool sources_rendered_ = false;  // by update, since the last output frame
};

// One group's part of the surface's reply: int32 the 1-based place of the group's last element that
// is in the selected set (-1 when none is), its name (empty), int32 the group's size and the names of
// the group, each followed by ",".
void keystone2_reply_element_block(osc::OutboundPacketStream& reply, const t_keystone2_element_list& group,
                                   const std::set<ktv_wptr<ktv_keystone2element>>& selected);

// The program's one surface while it exists (the editor's), else null.
extern ktv_keystone2* g_keystone2_surface;

// A new element for a record tag: the plain element for "Keystone2Element", a soft edge or black
// level for theirs, a stand-in that keeps its record for the tags of the other kinds; throws "M012: Unknown element
// type in keystone file: "
// + name for any other name.
ktv_wptr<ktv_keystone2element> keystone2_create_element(const std::string& name);
