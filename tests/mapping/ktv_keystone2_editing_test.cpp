// Editing the mapping in the Keystone tab: addresses and the surface's reply, the rubber band in
// each mode, nudging and stepping pivots with the keys, the pointer gate and the mode cycle, renaming,
// and who takes the Mapping View's pointer: the mask painter while its header is open, the elements
// otherwise.

#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "controls/ktv_control_dialogs.h"
#include "controls/ktv_draggeablearea_navigatable.h"
#include "core/ktv_globals.h"
#include "gl/ktv_gl_draw.h"
#include "mapping/ktv_keystone2.h"
#include "mapping_test_support.h"

namespace {

using ktv::test::mapping_test;

// A surface whose views are hovered when the test says so.
struct test_surface : ktv_keystone2 {
  // Every view other than the mapping view is answered with the UV flag. Nothing links the two
  // flags, so a test that moves the pointer from one view to the other has to clear one and set
  // the other.
  bool is_view_hovered(ktv_draggeablearea_navigatable& view) override {
    return &view == &mapping_view ? mapping_hovered : uv_hovered;
  }
  bool mapping_hovered = false, uv_hovered = false;
};

struct answering_dialogs : ktv_control_dialogs {
  // The three texts are joined with "|" so that one comparison checks message, caption and offered
  // value together. A second call overwrites the first, so `asked` tells about the last question.
  // An empty optional in `answer` means that no text came back, which differs from an empty
  // string.
  std::optional<std::string> enter_text(const std::string& message, const std::string& caption,
                                        const std::string& value) override {
    asked = message + "|" + caption + "|" + value;
    return answer;
  }
  bool ask_yes_no(const std::string&, const std::string&) override { return false; }
  t_number_settings_answer number_settings(const t_number_settings_request&) override { return {}; }
  std::optional<std::string> answer;
  std::string asked;
};

// Fills the public fields of a wxKeyEvent by hand, since no window delivers one here. The event is
// marked KEY_CHAR; handle_key passes KEY_DOWN events on, so a nudge or step has to come from this
// kind.
ktv_wxkeyevent key(int code, bool control = false, bool shift = false) {
  wxKeyEvent e(wxEVT_CHAR);
  e.m_keyCode = code;
  e.m_controlDown = control;
  e.m_shiftDown = shift;
  return ktv_wxkeyevent(e, ktv_wxkeyevent::KEY_CHAR);
}

class keystone2_editing : public mapping_test {
 protected:
  // A new surface already holds one element, which the file tests use. It is removed here so that
  // the first element a test adds is number 1 of its group. The empty message_box keeps a notice
  // from waiting for a click.
  void SetUp() override {
    mapping_test::SetUp();
    surface_ = std::make_unique<test_surface>();
    surface_->message_box = [](const std::string&) {};
    surface_->remove_all_elements();
  }
  // Selections, the dialogs pointer and the Alt source are shared state outside the surface and
  // would reach the next test. The selections go before the surface, while the elements and pivots
  // they refer to still exist. The dialogs pointer may refer to a local of the test that has just
  // ended.
  void TearDown() override {
    clear_all_selections();
    surface_.reset();
    set_control_dialogs(nullptr);
    set_navigatable_alt_source({});
    mapping_test::TearDown();
  }
  // Each pivot type keeps its own selection, so clearing one leaves the other two as they are.
  static void clear_all_selections() {
    ktv_selectablepivot<ktv_keystone2element>::clear_selection(true);
    ktv_selectablepivot<ktv_keystone2pivot>::clear_selection(true);
    ktv_selectablepivot<ktv_keystone2pivot_uv>::clear_selection(true);
  }
  // Name and mode are set before the element joins the list. The list takes over the raw pointer;
  // the returned one is just for the test to look through and must not be deleted.
  ktv_keystone2element* add(ktv_keystone2element* e, const std::string& name, int32_t mode) {
    e->keystone_element_name = name;
    e->set_construction_mode(mode);
    surface_->elements.emplace_back(e);
    return e;
  }
  // `n` is the number of pivots along each side: 2 gives four pivots, 3 gives nine. They are
  // stored column by column, so the index is column * n + row, both counted from zero.
  ktv_keystone2element* add_plain(const std::string& name, int32_t mode = KEYSTONE2_MODE_LOCK, int32_t n = 2) {
    return add(make_element(n), name, mode);
  }
  // The handle returned by keystone2_create_element is a temporary that lives until the whole
  // return expression is done, so add() has put the element into the list before that handle goes.
  ktv_keystone2element* add_kept(const char* tag, const std::string& name, int32_t mode = KEYSTONE2_MODE_LOCK) {
    return add(keystone2_create_element(tag).get(), name, mode);
  }
  // The widget's screen rectangle, as the last draw would have left it.
  static void place(ktv_widget& w, float x1, float y1, float x2, float y2) { w.screen_rect = t_bbox(x1, y1, x2, y2); }
  // Gives raw pointers in the order of the selection. Callers that don't care about the order put
  // the result into a set.
  static std::vector<ktv_keystone2pivot*> selected_pivots() {
    std::vector<ktv_keystone2pivot*> out;
    for (const auto& p : ktv_selectablepivot<ktv_keystone2pivot>::get_selected()) out.push_back(p.get());
    return out;
  }

  std::unique_ptr<test_surface> surface_;
};

// ---- addresses and the reply ----

TEST_F(keystone2_editing, addresses_count_from_one_within_the_group) {
  // The kinds are mixed on purpose: G2 is the fifth element of the list but the second grabber,
  // and K is the third but the first of its group. An address that counted through the whole list
  // would find the wrong one.
  ktv_keystone2element* a = add_plain("A");
  ktv_keystone2element* three_d = add_kept("Keystone2Element3D", "C3D");
  ktv_keystone2element* black = add_kept("Keystone2ElementBlacklevel", "K");
  ktv_keystone2element* dmx = add_kept("Keystone2Grabber_DMX", "G1");
  ktv_keystone2element* dmx2 = add_kept("Keystone2Grabber_DMX", "G2");
  ktv_keystone2element* edge = add_kept("Keystone2ElementSoftedge", "S");
  // The selection holds one element of each of three kinds, so the "active" addresses below have
  // to pick by kind and can't just take the first selected element.
  ktv_selectablepivot<ktv_keystone2element>::set_selected({ktv_wptr<ktv_keystone2element>(black),
                                                           ktv_wptr<ktv_keystone2element>(dmx2),
                                                           ktv_wptr<ktv_keystone2element>(edge)});
  struct address_case {
    const char* kind;
    const char* id;
    ktv_widget* expected;
  };
  // A number counts from one within the group, so 0, -1, 3 with two members, and a word all give
  // null. "active" finds the selected element under "Grabber DMX" and "Softedge", but the group
  // names "Grabber" and "Black" answer to a number and not to "active".
  const address_case cases[] = {
      {"Element", "1", a},          {"Element", "2", three_d},       {"Element", "0", nullptr},
      {"Element", "-1", nullptr},   {"Element", "3", nullptr},       {"Black", "1", black},
      {"Grabber", "2", dmx2},       {"Grabber DMX", "active", dmx2}, {"Black Level", "active", nullptr},
      {"Black", "active", nullptr}, {"Softedge", "active", edge},    {"Grabber", "active", nullptr},
      {"Wall", "1", nullptr},       {"Element", "first", nullptr},
  };
  for (const address_case& c : cases)
    EXPECT_EQ(surface_->find_element(c.kind, c.id).raw(), c.expected) << c.kind << "/" << c.id;
  EXPECT_EQ(surface_->find_element_by_name("G2").get(), dmx2);
  EXPECT_FALSE(surface_->find_element_by_name("nobody"));

  // Column 2, row 1 of a 2 x 2 grid is index (2 - 1) * 2 + (1 - 1) = 2. The span of seven parts
  // stops before "xposition" and must give the pivot itself; all eight parts give its child.
  const std::string pivot_child[] = {"Element", "1", "pivot", "col", "2", "row", "1", "xposition"};
  EXPECT_EQ(surface_->resolve_path(std::span(pivot_child, 7)).get(), a->pivots[2].get());
  EXPECT_EQ(surface_->resolve_path(pivot_child).get(), a->pivots[2]->find_child("xposition").get());
  const std::string element_child[] = {"Element", "1", "video_track_number"};
  EXPECT_EQ(surface_->resolve_path(element_child).get(), &a->track_receiver);
  // A column past the grid resolves to nothing; it neither wraps round nor falls back to the
  // element.
  const std::string no_pivot[] = {"Element", "1", "pivot", "col", "3", "row", "1"};
  EXPECT_FALSE(surface_->resolve_path(no_pivot));
  // With no parts left to follow, the path ends where it began, at the surface.
  EXPECT_EQ(surface_->resolve_path({}).get(), surface_.get());
  const std::string receiver[] = {"select_grabbers_indexed"};
  EXPECT_EQ(surface_->resolve_path(receiver).get(), &surface_->select_grabbers_receiver);
}

using t_reply_value = std::variant<int32_t, std::string>;

// Packs the reply as a real OSC message and parses it again, so type tags and padding are checked
// as well. The parsed message points into `buffer`; the strings are copied out before the buffer
// goes. AsString throws on another type, so a float in the reply fails the test.
std::vector<t_reply_value> reply_of(ktv_widget& w) {
  std::vector<char> buffer(4096);
  osc::OutboundPacketStream stream(buffer.data(), buffer.size());
  stream << osc::BeginMessage("/ktv/reply");
  w.write_reply(stream);
  stream << osc::EndMessage;
  const osc::ReceivedMessage message(
      osc::ReceivedPacket(stream.Data(), static_cast<osc::osc_bundle_element_size_t>(stream.Size())));
  std::vector<t_reply_value> out;
  for (auto it = message.ArgumentsBegin(); it != message.ArgumentsEnd(); ++it)
    out.push_back(it->IsInt32() ? t_reply_value(it->AsInt32()) : t_reply_value(std::string(it->AsString())));
  return out;
}

TEST_F(keystone2_editing, the_reply_has_one_block_per_group) {
  using V = t_reply_value;
  // A block is four values: the selected element's number in its group, its name, the group's
  // size, and the names with a comma after each. Without a selection the number is -1 and the name
  // is empty.
  const std::vector<V> empty_group{V(-1), V(""), V(0), V("")};
  const std::vector<V> none = reply_of(*surface_);
  std::vector<V> expected;
  for (int i = 0; i < 4; ++i) expected.insert(expected.end(), empty_group.begin(), empty_group.end());
  EXPECT_EQ(none, expected);

  ktv_keystone2element* a = add_plain("A");
  ktv_keystone2element* b = add_plain("B");
  add_plain("C");
  ktv_keystone2element* k = add_kept("Keystone2ElementBlacklevel", "K");
  // B is put before A although A comes first in the list. The reply must report B with number 2,
  // which shows that the first entry of the selection decides and not the lowest number.
  surface_->selected_elements = {ktv_wptr<ktv_keystone2element>(b), ktv_wptr<ktv_keystone2element>(a),
                                 ktv_wptr<ktv_keystone2element>(k)};
  expected = {V(2), V("B"), V(3), V("A,B,C,")};
  expected.insert(expected.end(), empty_group.begin(), empty_group.end());
  expected.insert(expected.end(), empty_group.begin(), empty_group.end());
  // K is the fourth element of the surface but has number 1, since each block counts its own
  // group. Its block is the last of the four; the two between stay empty.
  for (const V& v : {V(1), V("K"), V(1), V("K,")}) expected.push_back(v);
  EXPECT_EQ(reply_of(*surface_), expected);
}

// ---- rubber band ----

TEST_F(keystone2_editing, the_band_takes_elements_in_element_mode_else_pivots_in_pivot_mode) {
  ktv_keystone2element* locked = add_plain("L", KEYSTONE2_MODE_LOCK);
  ktv_keystone2element* whole = add_plain("E", KEYSTONE2_MODE_ELEMENT);
  ktv_keystone2element* pivots = add_plain("P", KEYSTONE2_MODE_PIVOT);
  ktv_keystone2element* dmx = add_kept("Keystone2Grabber_DMX", "G", KEYSTONE2_MODE_ELEMENT);
  // All four elements get the same rectangles, so mode and kind alone decide who is taken. The UV
  // pivots are placed like the mapping pivots, which lets the UV part below use an equal band.
  for (ktv_keystone2element* e : {locked, whole, pivots, dmx}) {
    place(*e, 10, 10, 20, 20);
    for (size_t i = 0; i < e->pivots.size(); ++i) {
      const float x = i < 2 ? 12.0f : 40.0f;  // the first column inside the band, the second outside
      place(*e->pivots[i], x, 12, x + 1, 13);
      place(e->pivots[i]->uv, x, 12, x + 1, 13);
    }
  }
  // The band reaches from 0 to 30: elements at 10 to 20 and pivots at 12 to 13 lie inside, pivots
  // at 40 to 41 outside.
  surface_->mapping_view.drag_rect_px = t_bbox(0, 0, 30, 30);
  surface_->mapping_hovered = true;

  // Element Mode: whole elements; a DMX grabber among them is taken alone.
  surface_->select_in_rectangle();
  EXPECT_EQ(surface_->selected_elements, t_keystone2_element_list{ktv_wptr<ktv_keystone2element>(dmx)});
  EXPECT_TRUE(dmx->is_selected());
  EXPECT_FALSE(whole->is_selected());
  EXPECT_TRUE(selected_pivots().empty());

  // No element in Element Mode: the pivots of Pivot Mode elements inside the band, never locked ones.
  whole->set_construction_mode(KEYSTONE2_MODE_LOCK);
  dmx->set_construction_mode(KEYSTONE2_MODE_LOCK);
  surface_->select_in_rectangle();
  EXPECT_TRUE(surface_->selected_elements.empty());
  EXPECT_FALSE(dmx->is_selected());
  const std::vector<ktv_keystone2pivot*> taken = selected_pivots();
  // Pivots 0 and 1 of P are its first column at x = 12. They are compared as a set because the
  // order in which the band collects them doesn't matter.
  EXPECT_EQ(std::set<ktv_keystone2pivot*>(taken.begin(), taken.end()),
            (std::set<ktv_keystone2pivot*>{pivots->pivots[0].get(), pivots->pivots[1].get()}));

  // The UV View's band takes the UV pivots.
  surface_->mapping_hovered = false;
  surface_->uv_hovered = true;
  surface_->uv_view.drag_rect_px = t_bbox(0, 0, 30, 30);
  surface_->select_in_rectangle();
  // Two again: the first column of P. The UV pivots of the locked elements lie at the same place
  // and are left out.
  EXPECT_EQ(ktv_selectablepivot<ktv_keystone2pivot_uv>::get_selected().size(), 2u);
  EXPECT_TRUE(ktv_selectablepivot<ktv_keystone2pivot_uv>::is_selected(&pivots->pivots[1]->uv));
}

// ---- keys ----

TEST_F(keystone2_editing, arrows_nudge_by_output_pixels_and_undo_in_one_step) {
  // With 200 x 100 pixels, one pixel is 0.005 of the width but 0.01 of the height, so a nudge that
  // used the wrong side would show.
  set_output_size(200, 100);
  ktv_keystone2element* e = add_plain("P", KEYSTONE2_MODE_PIVOT);
  surface_->store_undo_snapshot(UNDO_MODE_NORMAL);
  // History is emptied after the setup, so the undo calls at the end meet nothing but the nudges.
  state_.reset_undo();
  // Two pivots are selected so that the undo check can tell one step per nudge from one step per
  // pivot.
  ktv_selectablepivot<ktv_keystone2pivot>::set_selected({e->pivots[0], e->pivots[3]});
  const auto start0 = position(*e->pivots[0]), start3 = position(*e->pivots[3]);
  struct nudge_case {
    int code;
    bool shift;
    double dx, dy;
  };
  // Shift makes the step ten pixels: 10 / 200 = 0.05 across, 10 / 100 = 0.1 up or down. Code 315
  // raises y and 317 lowers it.
  const nudge_case cases[] = {
      {316, false, 1.0 / 200, 0}, {316, true, 10.0 / 200, 0},  {314, false, -1.0 / 200, 0},
      {315, false, 0, 1.0 / 100}, {317, true, 0, -10.0 / 100},
  };
  for (const nudge_case& c : cases) {
    // The position is read anew for each case, so a case is measured from where the last one
    // ended.
    const auto before = position(*e->pivots[3]);
    EXPECT_EQ(surface_->handle_key(key(c.code, false, c.shift)), EVENT_CONSUMED);
    EXPECT_NEAR(e->pivots[3]->x, before.first + c.dx, 1e-6) << c.code;
    EXPECT_NEAR(e->pivots[3]->y, before.second + c.dy, 1e-6) << c.code;
  }
  // A letter is taken and moves nothing; Ctrl with a letter and key-down events pass on.
  const auto before = position(*e->pivots[3]);
  EXPECT_EQ(surface_->handle_key(key('a')), EVENT_CONSUMED);
  EXPECT_EQ(position(*e->pivots[3]), before);
  EXPECT_EQ(surface_->handle_key(key('a', true)), EVENT_PASSED_ON);
  wxKeyEvent down(wxEVT_KEY_DOWN);
  down.m_keyCode = 316;
  EXPECT_EQ(surface_->handle_key(ktv_wxkeyevent(down, ktv_wxkeyevent::KEY_DOWN)), EVENT_PASSED_ON);
  EXPECT_EQ(position(*e->pivots[3]), before);

  // Each nudge is one undo step of both pivots.
  for (size_t i = 0; i < std::size(cases); ++i) undo_group_undo();
  EXPECT_NEAR(e->pivots[0]->x, start0.first, 1e-6);
  EXPECT_NEAR(e->pivots[3]->x, start3.first, 1e-6);
  EXPECT_NEAR(e->pivots[3]->y, start3.second, 1e-6);
}

TEST_F(keystone2_editing, ctrl_arrows_step_the_selection_with_wrap_around) {
  ktv_keystone2element* e = add_plain("P", KEYSTONE2_MODE_PIVOT, 3);
  surface_->mapping_hovered = true;
  struct step_case {
    size_t from;
    int code;
    size_t to;
  };
  // Nine pivots, three to a column. Left and right move the index by three, up and down by one,
  // both modulo nine: 7 + 3 = 10 gives 1, and 1 - 3 = -2 gives 7. Up from 8 goes to 0, the start
  // of the first column, and not to 6 in its own column.
  const step_case cases[] = {{7, 316, 1}, {7, 315, 8}, {8, 315, 0}, {0, 317, 8}, {1, 314, 7}, {4, 316, 7}};
  for (const step_case& c : cases) {
    ktv_selectablepivot<ktv_keystone2pivot>::set_selected({e->pivots[c.from]});
    EXPECT_EQ(surface_->handle_key(key(c.code, true)), EVENT_CONSUMED);
    // The whole selection is compared, so the pivot stepped from must have been dropped.
    EXPECT_EQ(selected_pivots(), std::vector<ktv_keystone2pivot*>{e->pivots[c.to].get()}) << c.from << " " << c.code;
  }
  // The UV pivots step in the UV View.
  surface_->mapping_hovered = false;
  surface_->uv_hovered = true;
  // The step follows the hovered view: the same key now moves the UV selection from 7 to 1 by the
  // same rule.
  ktv_selectablepivot<ktv_keystone2pivot_uv>::set_selected({ktv_wptr<ktv_keystone2pivot_uv>(&e->pivots[7]->uv)});
  surface_->handle_key(key(316, true));
  EXPECT_TRUE(ktv_selectablepivot<ktv_keystone2pivot_uv>::is_selected(&e->pivots[1]->uv));
  EXPECT_FALSE(ktv_selectablepivot<ktv_keystone2pivot_uv>::is_selected(&e->pivots[7]->uv));
}

TEST_F(keystone2_editing, the_tab_holds_the_key_focus_while_active) {
  auto& keys = static_cast<ktv_key_receiver&>(*surface_);
  surface_->activate();
  EXPECT_TRUE(keys.has_grab());
  // Activating twice must not need two deactivations; the single one below has to free the keys.
  surface_->activate();  // once on the stack
  surface_->deactivate();
  EXPECT_FALSE(keys.has_grab());
  // The count goes through the whole stack, so an entry left behind by the second activate would
  // be found wherever it lies.
  EXPECT_EQ(std::count(ktv_key_receiver::grab_stack().begin(), ktv_key_receiver::grab_stack().end(), &keys), 0);
}

// ---- pointer gate, modes, renaming ----

TEST_F(keystone2_editing, the_pointer_gate_of_each_mode) {
  ktv_keystone2element* e = add_plain("E");
  struct gate_case {
    int32_t mode;
    int code;
    bool passes;
  };
  // Modes 0 and 2 hold back the press but let the double click through, so the double click that
  // changes the mode still reaches the element. Mode 0 also lets moves and the right button pass.
  const gate_case cases[] = {
      {0, POINTER_PRESS, false},        {0, POINTER_DRAG, false},        {0, POINTER_RELEASE, false},
      {0, POINTER_MOVE, true},          {0, POINTER_DOUBLE_CLICK, true}, {0, POINTER_RIGHT_PRESS, true},
      {0, POINTER_RIGHT_RELEASE, true}, {1, POINTER_PRESS, true},        {1, POINTER_DRAG, true},
      {2, POINTER_PRESS, false},        {2, POINTER_DOUBLE_CLICK, true},
  };
  for (const gate_case& c : cases) {
    e->set_construction_mode(c.mode);
    t_pointer_event ev;
    ev.code = c.code;
    EXPECT_EQ(e->accepts_pointer_event(ev), c.passes) << c.mode << " " << c.code;
  }
  // Panning a hovered view stops element drags.
  e->set_construction_mode(KEYSTONE2_MODE_ELEMENT);
  // The pan flag and the hover are both set, as the gate asks about hovered views. Both the
  // element and the surface's own check must then refuse the press.
  surface_->mapping_view.pan_mode = true;
  surface_->mapping_hovered = true;
  t_pointer_event press;
  press.code = POINTER_PRESS;
  EXPECT_FALSE(e->accepts_pointer_event(press));
  EXPECT_FALSE(surface_->views_accept_pointer());
  // Alt leaves the UV base pivot to the view.
  surface_->mapping_view.pan_mode = false;
  set_navigatable_alt_source([] { return true; });
  EXPECT_FALSE(e->uv_pivot.is_input_enabled(press));
  set_navigatable_alt_source([] { return false; });
  EXPECT_TRUE(e->uv_pivot.is_input_enabled(press));
}

TEST_F(keystone2_editing, double_clicks_cycle_the_modes) {
  ktv_keystone2element* e = add_plain("E", KEYSTONE2_MODE_LOCK);
  t_pointer_event dbl;
  dbl.code = POINTER_DOUBLE_CLICK;
  e->on_mouse(dbl);
  EXPECT_EQ(e->construction_mode, KEYSTONE2_MODE_ELEMENT);
  EXPECT_TRUE(e->is_selected());
  e->on_mouse(dbl);
  EXPECT_EQ(e->construction_mode, KEYSTONE2_MODE_PIVOT);
  // A pivot is selected by hand so that the change to Lock has something to clear: locking must
  // drop both the element's and the pivots' selection.
  ktv_selectablepivot<ktv_keystone2pivot>::set_selected({e->pivots[0]});
  e->on_mouse(dbl);
  EXPECT_EQ(e->construction_mode, KEYSTONE2_MODE_LOCK);
  EXPECT_FALSE(ktv_selectablepivot<ktv_keystone2element>::is_selected(e));
  EXPECT_TRUE(selected_pivots().empty());

  // The UV base pivot switches between Pivot Mode and Lock only.
  const int32_t uv_cases[][2] = {{KEYSTONE2_MODE_ELEMENT, KEYSTONE2_MODE_PIVOT},
                                 {KEYSTONE2_MODE_PIVOT, KEYSTONE2_MODE_LOCK},
                                 {KEYSTONE2_MODE_LOCK, KEYSTONE2_MODE_PIVOT}};
  for (const auto& c : uv_cases) {
    e->set_construction_mode(c[0]);
    t_widget_event ev;
    // The event goes to the element, and the index tells it which of its children was clicked; the
    // name child in the renaming test arrives the same way.
    ev.index = KEYSTONE2_CHILD_UV;
    ev.kind = t_widget_event_kind::POINTER_DOUBLE_CLICK;
    e->on_child_event(ev);
    EXPECT_EQ(e->construction_mode, c[1]) << c[0];
  }
}

TEST_F(keystone2_editing, renaming_asks_and_keeps_the_name_on_an_empty_answer) {
  answering_dialogs dialogs;
  set_control_dialogs(&dialogs);
  ktv_keystone2element* e = add_plain("Old");
  t_widget_event dbl;
  dbl.index = KEYSTONE2_CHILD_NAME;
  dbl.kind = t_widget_event_kind::POINTER_DOUBLE_CLICK;
  // The order matters: the first answer sets "Wall left", and the two after it, an empty text and
  // no answer, must both leave that name in place.
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {std::string("Wall left"), "Wall left"}, {std::string(""), "Wall left"}, {std::nullopt, "Wall left"}};
  for (const auto& [answer, name] : cases) {
    dialogs.answer = answer;
    e->on_child_event(dbl);
    EXPECT_EQ(e->keystone_element_name, name);
  }
  // The last question offers "Wall left" and not "Old", so the current name is read each time the
  // dialog opens.
  EXPECT_EQ(dialogs.asked, "New Element Name|Input Text|Wall left");
}

// Counts the raw mouse events that no grabbing receiver consumed.
struct leftover_mouse : ktv_mutual_exclusive_eventreceiver<wxMouseEvent> {
  // It asks for all events and passes each one on, so it counts without changing what other
  // receivers get.
  leftover_mouse() { receive_all_events(); }
  t_eventreceiver_event_result handle_event(wxMouseEvent) override {
    ++count;
    return EVENT_PASSED_ON;
  }
  int count = 0;
};

// Both drawn over the same square as the last frame left them, the element nearer.
void drawn_over_each_other(ktv_widget& painter, ktv_widget& element) {
  // The list is emptied first, so that no entry of an earlier round can lie under the pointer.
  widget_pick_list_clear();
  for (ktv_widget* w : {&painter, &element}) w->screen_rect = t_bbox(0, 0, 100, 100);
  // The smaller depth is the nearer one. With the element at 0.2 in front of the painter at 0.5, a
  // press that reaches the painter can't be explained by depth; the open header has to be the
  // reason.
  widget_pick_list_add({painter.screen_rect, 0.5, painter.id});
  widget_pick_list_add({element.screen_rect, 0.2, element.id});
}

// The position must be set before the dispatch, which takes it from there and gets just the event
// code passed in.
void pointer_at(int x, int y, int32_t code) {
  set_mouse_position_gl_pixels(x, y);
  widgets_dispatch_mouse(0, code);
}

TEST_F(keystone2_editing, the_mapping_views_pointer_goes_to_the_painter_while_the_bitmap_header_is_open) {
  // exchange sets a canvas of known size and hands back the old one, restored at the end. The
  // checks in this test are EXPECTs, which go on after a failure, so the restoring lines are
  // reached.
  const int canvas_w = g_canvas_width.exchange(200), canvas_h = g_canvas_height.exchange(200);
  ktv_keystone2element* e = add_plain("E", KEYSTONE2_MODE_ELEMENT);
  ktv_bitmask& painter = surface_->bitmask;
  // The painter has one receiver base for the mouse and one for keys, each with a grab of its own.
  // The casts choose which one is asked.
  auto& painter_mouse = static_cast<ktv_mutual_exclusive_eventreceiver<wxMouseEvent>&>(painter);
  auto& painter_keys = static_cast<ktv_mutual_exclusive_eventreceiver<ktv_wxkeyevent>&>(painter);
  painter.tool = BITMASK_POLYGON;
  surface_->mapping_hovered = true;
  for (const bool header_open : {true, false}) {
    SCOPED_TRACE(header_open ? "header open" : "header closed");
    // Selection and polygon are emptied in each round; otherwise the corner or the pressed element
    // of one round would be counted in the next.
    clear_all_selections();
    painter.clear_polygon();
    painter.mask_u = 0.25;
    painter.mask_v = 0.75;
    surface_->bitmask_panel_open = header_open;
    surface_->hovered_element = ktv_wptr<ktv_keystone2element>(e);
    drawn_over_each_other(painter, *e);
    pointer_at(50, 50, POINTER_MOVE);
    pointer_at(50, 50, POINTER_PRESS);
    pointer_at(50, 50, POINTER_RELEASE);
    // Open: the painter took the press and release (a polygon corner) and the input; closed: the
    // element was pressed and the painter saw nothing.
    EXPECT_EQ(painter.polygon_mask_points.size(), header_open ? 1u : 0u);
    EXPECT_EQ(ktv_selectablepivot<ktv_keystone2element>::is_selected(e), !header_open);
    EXPECT_EQ(painter_mouse.has_grab(), header_open);
    EXPECT_EQ(painter_keys.has_grab(), header_open);
    EXPECT_EQ(painter.is_input_enabled(t_pointer_event{}), header_open);
    // What follows starts with the painter holding the input, which is so in the open round alone.
    if (!header_open) continue;
    // The pointer at 50 in a rectangle from 0 to 100 is at half its width.
    EXPECT_DOUBLE_EQ(painter.pointer_x, 0.5);

    // Raw events go through the painter to the hovered Mapping View: its keys reach the surface's
    // key handling (Escape drops the polygon), and nothing is left for other receivers.
    leftover_mouse others;
    ktv_mutual_exclusive_eventreceiver<wxMouseEvent>::dispatch(wxMouseEvent(wxEVT_MOTION));
    EXPECT_EQ(others.count, 0);
    ktv_mutual_exclusive_eventreceiver<ktv_wxkeyevent>::dispatch(key(27));
    EXPECT_TRUE(painter.polygon_mask_points.empty());

    // The header closed under the pointer: the painter gives the input back at its next event.
    surface_->bitmask_panel_open = false;
    ktv_mutual_exclusive_eventreceiver<wxMouseEvent>::dispatch(wxMouseEvent(wxEVT_MOTION));
    EXPECT_EQ(others.count, 1);
    EXPECT_FALSE(painter_mouse.has_grab());
    EXPECT_FALSE(painter_keys.has_grab());

    // Leaving the painter gives the input back too.
    surface_->bitmask_panel_open = true;
    drawn_over_each_other(painter, *e);
    surface_->hovered_element = {};
    pointer_at(50, 50, POINTER_MOVE);
    EXPECT_TRUE(painter_mouse.has_grab());
    // With an empty pick list and a position outside the old square, the move finds no widget
    // under the pointer.
    widget_pick_list_clear();
    pointer_at(150, 150, POINTER_MOVE);
    EXPECT_FALSE(painter_mouse.has_grab());
    EXPECT_FALSE(painter_keys.has_grab());
  }
  // Pick list, hover and active widget are global and would still refer to the widgets of this
  // surface after TearDown has destroyed it.
  widget_pick_list_clear();
  widget_hover_track({});
  g_widgetregistry->active_widget.reset();
  g_canvas_width = canvas_w;
  g_canvas_height = canvas_h;
}

}  // namespace
