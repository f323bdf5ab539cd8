#pragma once
// ktv_widget: the base of every object the program draws in its main canvas or in GUI windows and
// that can be addressed, routed, animated, saved and driven from IO (panels, controls, tracks,
// layers, clips, preload places, cue items, mapping elements, routes, the managers).
//
// A widget carries a value in 0..1 with a range for scaled access, a bounding box in its parent's GL
// units and the screen rectangle of its last draw, a name and an optional registry name, its
// registry id, parent, owner, named children and a drop delegate (all weak pointers), outgoing and
// incoming routes, a value animation and timing or value conditions.
//
// Ownership: the widget registry holds the one strong reference of every widget from the end of the
// base constructor to the start of the base destructor, so a ktv_wptr to a widget works exactly while
// it is registered. Whoever created a widget owns it and ends it, normally through
// ktv_widgetregistry::delete_later, which destroys it at the start of the next update pass. The base
// never destroys its children.
//
// Coordinates: the main canvas is 17 GL units wide with y up; bounding boxes are in the GL units
// current when the widget draws; screen rectangles and pointer positions are canvas pixels with y
// from the bottom. Texts are UTF-8. GUI thread only.
//
// This header is the one definition of the widget's operations and types; every widget kind derives
// from it and overrides these operations (buttons, pivots, routes, clips, cue items, layers, the
// colour picker and the spline control through a virtual base).

#include "core/ktv_ptr.h"
#include "core/ktv_values.h"

#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class TiXmlElement;
class TiXmlNode;
struct ImVec2;
namespace osc {
class OutboundPacketStream;
class ReceivedMessage;
}  // namespace osc
namespace mu {
class Parser;
}
class ktv_widget;
class ktv_route_link;
struct t_widget_condition_regex;

// The kinds of widget; get_type answers one of them. Numbers above 60 are handles that are dragged
// on top of other widgets.
enum t_widget_type : int32_t {
  WIDGET_TYPE_BUTTON = 1,
  WIDGET_TYPE_SLIDER = 2,
  WIDGET_TYPE_LINKSUNTEN = 3,
  WIDGET_TYPE_AUDIOANALYZER = 4,
  WIDGET_TYPE_CLIP_AUDIOCHANNELS = 5,
  WIDGET_TYPE_LAYERMANAGER = 6,
  WIDGET_TYPE_LAYER = 7,
  WIDGET_TYPE_RENDER = 8,
  WIDGET_TYPE_PATCH = 9,
  WIDGET_TYPE_SET = 10,
  WIDGET_TYPE_EDITOR = 11,
  WIDGET_TYPE_TRACK = 12,
  WIDGET_TYPE_CHOICE = 13,
  WIDGET_TYPE_TRACKMANAGER = 14,
  WIDGET_TYPE_PRELOADCLIP = 15,
  WIDGET_TYPE_PRELOADBUTTON = 16,
  WIDGET_TYPE_LAYERPREVIEWBUTTON = 17,
  WIDGET_TYPE_PROGRAMMABLEMAP = 18,
  WIDGET_TYPE_MAPFACET = 20,
  WIDGET_TYPE_SPINCTRL = 21,
  WIDGET_TYPE_COMBO = 22,
  WIDGET_TYPE_SCROLLBAR = 23,
  WIDGET_TYPE_PANEL = 24,
  WIDGET_TYPE_PLAYLIST = 25,
  WIDGET_TYPE_PLAYLISTCONTAINER = 27,
  WIDGET_TYPE_PLAYLISTITEM = 28,
  WIDGET_TYPE_INTCONTROL = 29,
  WIDGET_TYPE_COMPRESSIONPROGRESS = 30,
  WIDGET_TYPE_KEYSTONE2 = 31,
  WIDGET_TYPE_KEYSTONE2PIVOT = 32,
  WIDGET_TYPE_KEYSTONE2PIVOTCONTROL = 33,
  WIDGET_TYPE_KEYSTONE2ELEMENT = 34,
  WIDGET_TYPE_KEYSTONE2ELEMENTCONTROL = 35,
  WIDGET_TYPE_COLORPICKER = 36,
  WIDGET_TYPE_COLORMATRIX_CONTROL = 37,
  WIDGET_TYPE_BITMASK = 38,
  WIDGET_TYPE_IORECEIVER = 39,
  WIDGET_TYPE_NAVIGATOR = 40,
  WIDGET_TYPE_ANIMATIONCONTROLLER = 41,
  WIDGET_TYPE_SPLINECONTROL = 42,
  WIDGET_TYPE_PRELOADBANK = 43,
  WIDGET_TYPE_PRELOADSCANVAS = 44,
  WIDGET_TYPE_PRELOADTABSCONTAINER = 45,
  WIDGET_TYPE_PRELOADSPACEBASE = 46,
  WIDGET_TYPE_ZOOMPANCTRL = 47,
  WIDGET_TYPE_BEATCIRCLE = 55,
  WIDGET_TYPE_FILEBROWSER = 56,
  WIDGET_TYPE_FILEBROWSERITEM = 57,
  WIDGET_TYPE_FILEBROWSERITEM_FLAGGED = 58,
  WIDGET_TYPE_DRAGGEABLEAREA = 59,
  WIDGET_TYPE_IMGUI_DUMMY = 60,
  WIDGET_TYPE_PIVOT = 62,
  WIDGET_TYPE_ROUTE = 63,
  WIDGET_TYPE_CLIP = 64,
};

// The program-wide marker for a missing or "active" value: an address index that is not a number,
// the unknown last value of an IO key, a Live Editor position meaning "at the mouse pointer".
constexpr int32_t KTV_MARKER_ACTIVE = -33;

// A value that arrives from IO.
enum t_widget_io_kind : int32_t { IO_VALUE_SET = 1, IO_VALUE_INCREMENT = 2, IO_VALUE_DECREMENT = 3 };
constexpr int32_t IO_SOURCE_OSC = 8;
struct t_widget_io_value {
  float value = 0;
  float raw_value = 0;
  int32_t kind = 0;    // t_widget_io_kind
  int32_t source = 0;  // the IO kind that sent it
};

// What a child event tells. Every name is one happening of one sender and has a number of its own;
// a widget that passes a pointer event on sends the kind of its pointer code, which keeps that code's
// number (widget_event_kind_of_pointer). The numbers stay inside the program: no file, script or IO
// value carries them.
enum class t_widget_event_kind : int32_t {
  // Pointer codes passed on by buttons, sliders, draggable areas and the other pointer widgets.
  POINTER_MOVE = -2,
  POINTER_DRAG = -1,  // also one drag step of a panel's resize handle
  POINTER_PRESS = 0,
  POINTER_RELEASE = 1,
  POINTER_DOUBLE_CLICK = 2,
  POINTER_LEFT = 3,
  POINTER_PRESSED_ELSEWHERE = 5,
  POINTER_RIGHT_PRESS = 6,
  POINTER_RIGHT_RELEASE = 7,
  POINTER_WHEEL_REST = 10,
  POINTER_DRAGGED_OUT = 14,
  VALUE_CHANGED = 4,  // a value arrived from IO, or a slider's value changed
  // The widget base's gestures.
  RELEASED_OVER = 9,  // something was released over this child
  EDGE_ARMED = 11,
  EDGE_DRAGGED = 12,
  EDGE_DRAG_END = 13,
  LABEL_EDIT_OPENED = 16,  // an editable button's label dialog opens
  LABEL_CHANGED = 17,      // an editable button's label was set (or cleared)
  COLOR_SAMPLED = 18,      // the colour picker's hue wheel was sampled
  COLOR_RELEASED = 19,     // the colour picker's wheel or swatch was released
  NUMBER_DRAGGED = 22,     // a number field is being dragged
  NUMBER_CHANGED = 23,     // a number field's number changed
  SPIN_EDITED = 24,        // a spin control's value was entered
  ZOOM_CHANGED = 45,       // the zoom-and-pan control's zoom changed
  PAN_CHANGED = 46,        // the zoom-and-pan control's pan changed
  PIVOT_MOVING = 47,       // a pivot is being moved
  PIVOT_MOVED = 48,        // a pivot's position was set for good
  SPLINE_DRAGGED = 50,     // a spline control's pivot is dragged
  SPLINE_EDITED = 51,      // a spline control's curve was edited
  SPLINE_TYPE_CHANGED = 53,
  CONDITION_FIRED = 100,  // a condition registered with this listener held
  BUTTON_SET = 101,       // a button's value was set above 0.001
  BUTTON_CLICKED = 102,   // a button's value was set to (nearly) 0, or its ImGui face was clicked
  COMBO_SELECTED = 103,   // a combo's entry was selected
  CUE_CHANGED = 1013,     // a playlist container's cue changed
};

// What a widget tells its parent (or a condition its listener) through on_child_event. index is the
// sender's parent_index or the condition id; spare is always 0. index, value and spare are floats
// as the record has them; receivers read the index as the whole number it is (`child`).
struct t_widget_event {
  float index = 0;
  float value = 0;
  float spare = 0;
  t_widget_event_kind kind = t_widget_event_kind::POINTER_PRESS;
  int32_t child() const { return static_cast<int32_t>(index); }
};

// A pointer event for on_mouse: canvas pixels with y from the bottom, clamped to the canvas.
enum t_pointer_code : int32_t {
  POINTER_MOVE = -2,    // moved with no button held
  POINTER_DRAG = -1,    // dragged with a button held
  POINTER_PRESS = 0,    // left or middle button pressed
  POINTER_RELEASE = 1,  // left or middle button released
  POINTER_DOUBLE_CLICK = 2,
  POINTER_LEFT = 3,               // the pointer left the widget
  POINTER_PRESSED_ELSEWHERE = 5,  // a button was pressed on another widget
  POINTER_RIGHT_PRESS = 6,
  POINTER_RIGHT_RELEASE = 7,
  POINTER_WHEEL_REST = 10,   // the wheel came to rest one second after its last step
  POINTER_DRAGGED_OUT = 14,  // dragged out of the canvas; ends a press like a release
};
struct t_pointer_event {
  int32_t x = 0;
  int32_t y = 0;
  int32_t code = 0;    // t_pointer_code
  int32_t button = 0;  // 0 left, 1 middle, 2 right, -1 none
};
// The kind under which a widget passes a pointer event on to its parent: the kind of the same number.
constexpr t_widget_event_kind widget_event_kind_of_pointer(int32_t code) {
  return static_cast<t_widget_event_kind>(code);
}
static_assert(widget_event_kind_of_pointer(POINTER_MOVE) == t_widget_event_kind::POINTER_MOVE &&
                  widget_event_kind_of_pointer(POINTER_DRAG) == t_widget_event_kind::POINTER_DRAG &&
                  widget_event_kind_of_pointer(POINTER_PRESS) == t_widget_event_kind::POINTER_PRESS &&
                  widget_event_kind_of_pointer(POINTER_RELEASE) == t_widget_event_kind::POINTER_RELEASE &&
                  widget_event_kind_of_pointer(POINTER_DOUBLE_CLICK) == t_widget_event_kind::POINTER_DOUBLE_CLICK &&
                  widget_event_kind_of_pointer(POINTER_LEFT) == t_widget_event_kind::POINTER_LEFT &&
                  widget_event_kind_of_pointer(POINTER_PRESSED_ELSEWHERE) ==
                      t_widget_event_kind::POINTER_PRESSED_ELSEWHERE &&
                  widget_event_kind_of_pointer(POINTER_RIGHT_PRESS) == t_widget_event_kind::POINTER_RIGHT_PRESS &&
                  widget_event_kind_of_pointer(POINTER_RIGHT_RELEASE) == t_widget_event_kind::POINTER_RIGHT_RELEASE &&
                  widget_event_kind_of_pointer(POINTER_WHEEL_REST) == t_widget_event_kind::POINTER_WHEEL_REST &&
                  widget_event_kind_of_pointer(POINTER_DRAGGED_OUT) == t_widget_event_kind::POINTER_DRAGGED_OUT,
              "a pointer code passed on keeps its number as a kind");

// Bits of option_bits: which edges may be dragged (0-3) and which are armed now (4-7).
enum t_widget_option_bit : unsigned {
  OPTION_RESIZE_X1 = 0,
  OPTION_RESIZE_X2 = 1,
  OPTION_RESIZE_Y2 = 2,
  OPTION_RESIZE_Y1 = 3,
  OPTION_ARMED_X1 = 4,
  OPTION_ARMED_X2 = 5,
  OPTION_ARMED_Y2 = 6,
  OPTION_ARMED_Y1 = 7,
};
// Sides of border_sides that draw_borders draws.
enum t_widget_border_side : uint32_t { BORDER_RIGHT = 1, BORDER_LOWER = 2, BORDER_LEFT = 4, BORDER_UPPER = 8 };

// The event name under which setValue announces every value change to the event listeners.
inline constexpr const char* WIDGET_EVENT_VALUE_SET = "ktv_widget value set";

// One entry of a widget's condition list: "millis > 5000", "value>=0.5". When it holds, the listener
// gets on_child_event {id, 0, 0, CONDITION_FIRED}.
struct t_widget_condition {
  int32_t id = 0;
  ktv_wptr<ktv_widget> listener;
  std::string text;
  bool remove_when_fired = false;
};
// The condition that holds once the frame clock has passed a time in milliseconds (64-bit, so a
// run of more than 24.8 days keeps its order): "millis > 123456".
std::string widget_condition_millis_after(int64_t millis);

// The motions of a widget's value animation, by the numbers scripts and IO lines give them. The
// fixed underlying type keeps any other number a caller gives: it reads 0 while running and ends
// where the last motion ended.
enum t_animation_type : int32_t {
  ANIMATION_IDLE = 0,
  ANIMATION_HOLD_THEN_JUMP = 1,           // hold, then jump to the second value
  ANIMATION_HOLD_THEN_JUMP_INVERTED = 2,  // hold, then jump to 1 - the second value
  ANIMATION_RAMP = 3,                     // linear ramp to param
  ANIMATION_DARK_TO_PARAM_4 = 4,          // 0 while running, then param
  ANIMATION_DARK_TO_PARAM_5 = 5,
  ANIMATION_RATE_CLAMPED = 6,        // ramp by the rate param per duration, held to 0..1
  ANIMATION_RATE_WRAPPING = 7,       // the same, wrapping around 1
  ANIMATION_PING_PONG = 8,           // a triangle wave continued over the starts of a series
  ANIMATION_RAMP_JITTERING = 9,      // the ramp with up to 0.1 of noise
  ANIMATION_RANDOM = 10,             // a random value each frame, then the second value
  ANIMATION_DARK_TO_SECOND_11 = 11,  // 0 while running, then the second value
  ANIMATION_DARK_TO_PARAM_12 = 12,
  ANIMATION_DARK_TO_PARAM_13 = 13,
};
// The motion of a number from a script or an IO line; one without a name is kept as it is.
constexpr t_animation_type animation_type_of_number(int32_t number) { return static_cast<t_animation_type>(number); }

// A widget's value animation against the frame clock.
struct t_widget_animation {
  double start_value = 0;
  double start_time = 0;
  double second_value = 0;
  double param = 0;
  double duration = 0;
  t_animation_type type = ANIMATION_IDLE;
  int32_t repeat_count = 0;
  double series_start_value = 0;
  double series_param = 0;
  double series_duration = 0;
  double end_time = 0;
  double end_value = 0;

  // Starts a motion; answers the end time, or the end value for the inverted jump, the rates and the
  // ping-pong.
  double start(double start_time_ms, double start_value, double second_value, double duration_ms, double param,
               t_animation_type type);
  // The value at the current frame clock; at or after the end time the end value, and idle.
  double evaluate();
  // Ends at the next evaluation with the end value.
  void stop();
  // Ends where it stands now.
  void freeze();
};
// The triangle wave between 0 and 1 with period 2 that the ping-pong type follows.
double animation_triangle(double x);

class ktv_widget : public ktv_ptrbase {
 public:
  // Registers the widget as its last step; from then on weak pointers to it can be made.
  ktv_widget();
  ktv_widget(const ktv_widget&) = delete;
  ktv_widget& operator=(const ktv_widget&) = delete;

  // ---- lifetime and kind ----
  virtual ~ktv_widget();
  virtual t_widget_type get_type() const = 0;
  virtual std::string get_id_string() const;  // the registry id in decimal

  // ---- geometry: bounding box, layout and pixel sizes ----
  virtual void set_bbox_x2(float x2);
  virtual void set_bbox_y2(float y2);
  virtual float get_bbox_width() const;
  virtual float get_bbox_height() const;
  virtual t_bbox& set_bbox(const t_bbox& box);
  virtual void set_layout_rect(const t_bbox& rect);     // within bbox_inner_limit .. bbox_outer_limit
  virtual void scale_to_pixels(double w, double h);     // GL scale so that bbox spans w x h pixels
  virtual void set_size_pixels(double w, double h);     // bbox x2, y2 from a size in pixels
  virtual void translate_pixels(double dx, double dy);  // GL translation by a pixel offset

  // ---- value ----
  virtual float getValue() const;
  virtual void setValue(float v);  // clamps to 0..1, NaN as 0, tells the listeners
  virtual void set_value_from_io(const t_widget_io_value& v);
  virtual float get_default_value() const;
  virtual void set_default_value(float v);
  virtual void reset_to_default();

  // ---- names and labels ----
  virtual void set_name(const std::string& text);  // translated, except for addressing kinds
  virtual std::string get_name() const;
  virtual std::string get_label() const;
  virtual void set_label(const std::string& text);

  // ---- parent, owner and named children ----
  virtual void set_parent(const ktv_wptr<ktv_widget>& parent, int32_t index);
  virtual void on_child_event(const t_widget_event& event);
  virtual void set_owner(const ktv_wptr<ktv_widget>& owner);
  virtual ktv_wptr<ktv_widget> get_owner() const;
  virtual ktv_wptr<ktv_widget> find_child(const std::string& name) const;  // by the name before ":"
  virtual std::vector<std::string> get_child_names() const;

  // ---- per-frame work: animation, routes, conditions, the pending drop ----
  virtual void update();
  // Asks the processor for the state the base update reads, ahead of the update pass reaching
  // the widget. Only a hint: it reads and changes nothing.
  [[gnu::always_inline]] void prefetch_update_state() const {
    __builtin_prefetch(this);
    __builtin_prefetch(&conditions);
    __builtin_prefetch(&animation);
  }
  virtual void add_condition(const std::string& text, const ktv_wptr<ktv_widget>& listener, int32_t id,
                             bool remove_when_fired);
  virtual bool has_conditions() const;
  // A condition of this id with this listener waits in the list.
  bool has_condition(int32_t id, const ktv_widget* listener) const;

  // ---- drawing ----
  virtual void draw();  // screen rectangle, pick entry, fill
  virtual void draw_outline();
  virtual void draw_borders(float thickness_px);
  virtual void scissor_to_screen_rect();
  virtual void scissor_to_visible_rect();
  virtual bool imgui_draw(const std::string& label, const ImVec2& size);
  virtual void start_drag();  // the floating "Drag" label
  // The GL texture an IO mapping line to this widget shows in the IO window: a preload's clip its
  // preview (IO_PREVIEW_PRELOAD), a set the preview of the patch the line's delta names
  // (IO_PREVIEW_SET). 0, as here, for none.
  enum t_io_preview_kind : int32_t { IO_PREVIEW_PRELOAD = 0, IO_PREVIEW_SET = 1 };
  virtual unsigned int get_io_preview_texture(t_io_preview_kind kind, double delta) { return 0; }

  // ---- pointer input ----
  virtual void on_mouse(const t_pointer_event& event);  // press, release, edge resizing, show-wire
  virtual bool is_input_enabled(const t_pointer_event& event) const;
  virtual bool is_pressed() const;
  virtual void set_enabled(bool on);
  virtual uint32_t get_hover_frames();       // milliseconds the pointer has been over it
  virtual uint32_t get_drop_hover_frames();  // the same for a GUI drag over the last item
  virtual bool is_pointer_near() const;      // within 20 pixels of screen_rect
  virtual bool is_other_widget(const ktv_wptr<ktv_widget>& other) const;
  virtual void set_draggable(bool on);

  // ---- clipboard, file drop and widget drag and drop ----
  virtual bool can_paste() const;
  virtual bool paste();
  virtual bool copy();
  virtual bool cut();
  virtual void set_drop_delegate(const ktv_wptr<ktv_widget>& delegate);
  virtual bool drop_files(const std::vector<std::string>& files);
  virtual bool drop_widget(const ktv_wptr<ktv_widget>& onto, uint32_t index);  // called on the dragged one
  virtual bool imgui_drag_drop(const std::function<void()>& preview, uint32_t index, bool deferred);

  // ---- OSC ----
  virtual void write_reply(osc::OutboundPacketStream& reply);
  virtual bool handle_command(const osc::ReceivedMessage& message, const std::string& id_string);

  // ---- persistence ----
  virtual void save_xml(TiXmlNode* parent);
  virtual void load_xml(const TiXmlElement* element, uint32_t load_tag);

  // ---- undo ----
  virtual void undo();
  virtual void redo();

  // ---- non-virtual operations ----

  // Tree and registry name.
  void add_child(const std::string& name, ktv_widget* child);  // throws "No strong pointer yet" when unregistered
  // A named child that reports to this widget under the index (add_child, then set_parent). A widget
  // without a strong owner yet (made while no widget registry exists) only names the child, which
  // then reports to nobody.
  void adopt_child(const std::string& name, ktv_widget& child, int32_t index);
  ktv_wptr<ktv_widget> get_child(uint32_t index) const;
  std::string get_registry_name() const;
  void set_registry_name(const std::string& name);
  bool has_registry_name() const;
  // The reference by which documents name the widget: its registry name, else its id as six digits.
  std::string get_ref_id() const;

  // Value range and scaled value.
  void set_value_range(double a, double b);  // swapped when a > b
  std::pair<double, double> get_value_range() const;
  float get_value_range_width() const;
  float get_scaled_value() const;
  // Sets the value from a number in the value range, through the virtual setValue when asked.
  void set_scaled_value(double x, bool call_virtual);

  // Animation and conditions.
  t_widget_animation& get_animation();  // created on first use; puts the widget into the update set
  void clear_conditions();
  // Evaluates one condition; true when it fired and is to be removed.
  bool evaluate_conditional_callback(t_widget_condition condition);
  // The conditions step of update: every condition in list order, erasing the fired ones that go.
  void run_conditions();

  // Routes.
  ktv_wptr<ktv_route_link> get_outgoing_route(uint32_t index) const;
  ktv_wptr<ktv_route_link> get_incoming_route(uint32_t index) const;
  void add_route(ktv_route_link* route, bool incoming);
  void remove_route(const ktv_route_link* route);
  void store_w(const ktv_wptr<ktv_widget>& target);  // a route from this widget to the target

  // Drawing and screen rectangles.
  void add_to_draw_list();
  t_bbox get_screen_rect() const;
  t_bbox get_screen_rect_topdown() const;  // y from the top of the canvas, for GUI windows
  void set_bbox_limits(const t_bbox& inner, const t_bbox& outer);
  void set_option_bit(unsigned bit);  // bit 0..7; above throws std::out_of_range
  void clear_option_bit(unsigned bit);
  void draw_route_connector(float x, float y);  // GUI pixels, y from the top
  void show_status_on_hover();

  // Pointer.
  bool is_topmost_under_pointer() const;
  void arm_resize_edges(const t_pointer_event& event);

  // OSC: "info" answers with write_reply, anything else goes to handle_command.
  bool handle_osc_message(const osc::ReceivedMessage& message, const std::string& id_string);

  // ---- data, in declaration order (read and written directly by the input routing and layout) ----
  t_bbox bbox{0, 0, 1, 1};                   // x1, y1, x2, y2 in the parent's GL units
  uint32_t id = 0;                           // registry id
  bool show_wire = false;                    // the widget's route wires are shown
  uint32_t load_tag = 0;                     // tag of the document load that loaded the widget
  int32_t parent_index = KTV_MARKER_ACTIVE;  // sent in every event to the parent
  ktv_wptr<ktv_widget> parent;
  ktv_wptr<ktv_widget> drop_delegate;
  std::unique_ptr<std::vector<t_widget_condition>> conditions;
  std::unique_ptr<mu::Parser> parser;
  std::string name;
  bool enabled = true;
  uint32_t border_sides = 0;  // t_widget_border_side bits
  t_bbox screen_rect;         // of bbox, written by every draw
  uint32_t hover_start = 0;   // frame clock ms - 1 when the pointer came over it; 0 = not hovered
  std::bitset<8> option_bits;
  double resize_offset_x = 0, resize_offset_y = 0;  // GL units of the edge being dragged
  double resize_scale_x = 0, resize_scale_y = 0;    // GL units per pixel while an edge is dragged
  t_bbox bbox_inner_limit;                          // set_layout_rect always includes it
  t_bbox bbox_outer_limit;                          // set_layout_rect clips to it
  bool pressed = false;
  bool draggable = true;
  std::unique_ptr<t_widget_animation> animation;
  std::unique_ptr<std::vector<ktv_wptr<ktv_route_link>>> outgoing_routes;
  std::unique_ptr<std::vector<ktv_wptr<ktv_route_link>>> incoming_routes;
  std::unique_ptr<t_widget_condition_regex> condition_regex;
  ktv_wptr<ktv_widget> owner;
  std::unique_ptr<std::vector<ktv_wptr<ktv_widget>>> children;
  double value = 0;  // always in 0..1
  double value_at_press = 0;
  float default_value = 0;
  double value_range_min = 0, value_range_max = 1;
  std::string registry_name;
};

// ---- free functions of the widget base ----

// A registry id as documents write it: at least six digits, zero-padded ("000042").
std::string widget_id_text(uint32_t id);

// gluProject: a point to window coordinates through modelview, projection and viewport
// (x, y, width, height); no test for w = 0.
struct t_window_point {
  double x, y, z;
};
t_window_point project_to_window(double x, double y, double z, const std::array<float, 16>& modelview,
                                 const std::array<float, 16>& projection, const std::array<float, 4>& viewport);
// Translates the GL matrix by a pixel offset, then scales so that rect spans the pixel size (a
// negative size component gives factor 1 on that axis).
void gl_fit_content_to_rect(double offset_x, double offset_y, double size_x, double size_y, const t_bbox& rect);
// For widgets that select one of count entries from a 0..1 value: x < 0 gives 0, 0 <= x < 1 gives
// round(count x), x >= 1 gives min(x, count) - 1 (a 1-based index). value and raw_value hold it.
t_widget_io_value widget_index_value_from_float(int32_t count, double x);
// True when the widget exists, the pointer is not near it and it has an address: a widget pressed
// in the canvas and dragged out over a GUI window becomes the drag payload.
bool widget_has_address(ktv_widget* widget);
// The widget of a "ktv_widget" GUI drag payload (the 8-byte widget pointer), or empty when the
// payload is malformed or the widget has been destroyed since the drag began.
ktv_wptr<ktv_widget> widget_from_drag_payload(const void* data, int size);

// The program's one pending widget drop: scheduled while GUI windows draw, executed by the first
// widget update of the next pass. A second schedule replaces the first.
void widget_schedule_deferred_drop(const ktv_wptr<ktv_widget>& dragged, ktv_widget* onto, uint32_t index);
void widget_run_deferred_drop();
bool widget_deferred_drop_pending();
