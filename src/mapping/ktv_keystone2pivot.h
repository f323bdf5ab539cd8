#pragma once
// Keystone pivots: the n x n control points of a mapping element's warp patch.
//
// A keystone pivot is a draggable handle with a position relative to its element's own pivot, a
// vertex colour, a normalised grid place (s, t) and a texture coordinate, which is itself a draggable
// handle (the UV pivot, a member). It also holds animation keys (whole pivot states) that the pivot
// animation controller blends. Every change is reported to the element (its widget parent) as
// kind 48; while g_keystone2_sync_depth is above 0 those reports are held back, so that a writer of
// many pivots (an undo step, a panel) does not hear its own changes.
//
// Ownership: g_keystone2_pivots holds the one owning reference of every keystone pivot from its
// creation (keystone2_make_pivot) until the mapping surface goes (keystone2_clear_pivot_registry).
// Elements, selections, undo states and the animation controller refer to pivots through ktv_wptr
// or plain pointers, so a pivot that an element replaced when it rebuilt its grid stays alive and an
// element undo state can bring it back.
//
// GUI thread only; the globals here have no lock.

#include <cstdint>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "core/ktv_col4f.h"
#include "controls/ktv_selectablepivot.h"

class TiXmlElement;
class ktv_animateablebase;
class ktv_keystone2element;
class ktv_keystone2pivot;

// ---- animation keys ----

// One animation key of a keystone pivot.
struct t_keystone_pivot_animateable {
  double transX = 0;
  double transY = 0;
  t_col4f color;
};

// One undo state of a keystone pivot.
struct t_keystone_pivot_undoable {
  double u = 0, v = 0;
  double x = 0, y = 0;
  t_col4f color;
};

// The member set of an animation controller, as its members see it: a member that goes takes itself
// out.
class ktv_animation_member_set {
 public:
  virtual void remove_member(ktv_animateablebase* member) = 0;

 protected:
  ~ktv_animation_member_set() = default;
};

class ktv_animateablebase {
 public:
  explicit ktv_animateablebase(ktv_animation_member_set* controller = nullptr) : controller(controller) {}
  ktv_animateablebase(const ktv_animateablebase&) = delete;
  ktv_animateablebase& operator=(const ktv_animateablebase&) = delete;
  // Leaves the controller's member set when it is in one.
  virtual ~ktv_animateablebase() {
    if (controller) controller->remove_member(this);
  }
  virtual void store_key(int32_t /*index*/) {}
  virtual void clear_keys() {}
  virtual void apply_at(float /*t*/) {}

  ktv_animation_member_set* controller = nullptr;  // not owned; set by the controller
};

template <class T>
class ktv_animateable : public ktv_animateablebase {
 public:
  ktv_animateable() = default;

  // The current state as a key. (Named apart from the undo history's get_state, which owners of
  // both have as well.)
  virtual T get_key_state() = 0;
  virtual void save_animation(TiXmlElement& parent) = 0;
  virtual void load_animation(const TiXmlElement& element, uint32_t load_tag) = 0;

  // Stores the current state as key index, first filling the keys up to it with the same state, so
  // that key 1 stored into an empty list leaves keys 0 and 1. A negative index stores nothing.
  void store_key(int32_t index) override {
    if (index < 0) return;
    const T state = get_key_state();
    while (keys.size() <= static_cast<size_t>(index)) keys.push_back(state);
    keys[static_cast<size_t>(index)] = state;
  }
  void clear_keys() override { keys.clear(); }

  std::vector<T> keys;
};

// ---- the UV pivot ----

class ktv_keystone2pivot_uv : public ktv_selectablepivot<ktv_keystone2pivot_uv> {
 public:
  explicit ktv_keystone2pivot_uv(const ktv_wptr<ktv_keystone2pivot>& keystone_pivot);

  t_widget_type get_type() const override { return WIDGET_TYPE_PIVOT; }
  // Selects the UV pivot (exclusive unless Control is held), then the pivot's drag handling.
  void on_mouse(const t_pointer_event& event) override;
  // Marks the keystone pivot's element changed; throws "Null pointer" without a keystone pivot.
  void notify_owner_secondary(int32_t axis = 0) override;

  ktv_wptr<ktv_keystone2pivot> keystone_pivot;
};

// ---- the keystone pivot ----

// Child index of the UV pivot under its keystone pivot.
constexpr int32_t KEYSTONE2PIVOT_UV_CHILD = 8;

class ktv_keystone2pivot : public ktv_animateable<t_keystone_pivot_animateable>,
                           public ktv_selectablepivot<ktv_keystone2pivot> {
 public:
  // Use keystone2_make_pivot: the pivot registry must own every keystone pivot.
  ktv_keystone2pivot(ktv_keystone2element* owner, int32_t number);
  ~ktv_keystone2pivot() override;

  // ---- animation keys ----
  t_keystone_pivot_animateable get_key_state() override;
  // Blends key floor(t) towards key ceil(t) by the fraction of t; nothing for t < 0, for t at or
  // beyond the key count or without keys. Ends with notify_owner_primary.
  void apply_at(float t) override;
  void save_animation(TiXmlElement& parent) override;
  // Appends one key per "AnimateableState" (the keys held before stay).
  void load_animation(const TiXmlElement& element, uint32_t load_tag) override;

  // ---- undo ----
  std::shared_ptr<void> get_state() override;
  // Position, colour and UV position restored without a report, then one kind-48 report.
  void set_state(std::shared_ptr<void> state) override;
  // Kind 48 to the element, unless g_keystone2_sync_depth is above 0.
  void notify_owner_primary(int32_t axis = 0) override;
  // Marks the element changed, then kind 47 (whatever the sync depth).
  void notify_owner_secondary(int32_t axis = 0) override;

  // ---- widget ----
  t_widget_type get_type() const override { return WIDGET_TYPE_KEYSTONE2PIVOT; }
  void on_mouse(const t_pointer_event& event) override;
  void draw() override;
  void on_child_event(const t_widget_event& event) override;
  // x, y, z, u, v, s, t as floats, then the colour as an OSC RGBA colour.
  void write_reply(osc::OutboundPacketStream& reply) override;
  void save_xml(TiXmlNode* parent) override;
  void load_xml(const TiXmlElement* element, uint32_t load_tag) override;

  // ---- accessors ----
  double get_u() const { return uv.x; }
  double get_v() const { return uv.y; }
  std::pair<double, double> get_uv_position() const { return uv.get_position(); }
  void set_u(double u);
  void set_v(double v);
  void set_uv_position(double u, double v);
  // Moves the UV pivot as a move of its own (it reports to this pivot), then reports.
  void move_uv_to(double u, double v);
  std::pair<double, double> get_grid_position() const { return {grid_s, grid_t}; }
  void set_grid_position(double s, double t);
  t_col4f get_color() const { return color; }
  void set_color(float r, float g, float b, float a);
  void set_color(const t_col4f& c) { set_color(c.r, c.g, c.b, c.a); }
  // Position plus the element position.
  std::pair<double, double> get_absolute_position() const;
  void set_absolute_position(const std::pair<double, double>& point);
  bool is_owner_in_pivot_mode() const;
  void mark_owner_changed();
  // The UV handle, the size of this pivot's handle, in the current colour set to green.
  void draw_uv_handle();

  ktv_keystone2element* owner;  // not owned
  ktv_keystone2pivot_uv uv;
  double grid_s = 0, grid_t = 0;
  t_col4f color;
};

// ---- program-wide state ----

// Owns every keystone pivot, ordered by address.
extern std::set<std::shared_ptr<ktv_keystone2pivot>> g_keystone2_pivots;
// While above 0, keystone pivots do not report kind 48.
extern int32_t g_keystone2_sync_depth;

// Raises g_keystone2_sync_depth while it lives.
class ktv_keystone2_sync_scope {
 public:
  ktv_keystone2_sync_scope() { ++g_keystone2_sync_depth; }
  ~ktv_keystone2_sync_scope() { --g_keystone2_sync_depth; }
  ktv_keystone2_sync_scope(const ktv_keystone2_sync_scope&) = delete;
  ktv_keystone2_sync_scope& operator=(const ktv_keystone2_sync_scope&) = delete;
};

// A new keystone pivot, owned by g_keystone2_pivots (emptied by keystone2_clear_pivot_registry).
ktv_keystone2pivot* keystone2_make_pivot(ktv_keystone2element* owner, int32_t number);
