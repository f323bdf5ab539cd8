// The preload bank and its canvas without GL: renumbering of trigger items by compaction and swap,
// the undo history, activation and selection, "Edit Multiple", free places and the order of pending
// loads, preload files that size the bank and damaged ones that leave it alone, and the tabs'
// XML round trip.

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "audio/ktv_audiomanager.h"
#include "compositing/trackmanager_test_support.h"
#include "core/ktv_configuration.h"
#include "core/ktv_frame_clock.h"
#include "core/ktv_system.h"
#include "preload/ktv_preloadbank.h"
#include "preload/ktv_preloadfile.h"
#include "preload/preload_test_support.h"
#include "support/ktv_imgui_headless.h"
#include "support/ktv_log_capture.h"
#include "support/ktv_test_env.h"

namespace {

using ktv::test::sized_media;

// A place without a name of its own is listed under the display name of its media, so the tests of
// the bank names need media with a known one.
class named_media : public sized_media {
 public:
  named_media() : sized_media(8, 8) {}
  std::string get_display_name() override { return "still.png"; }
};

using ktv::test::fake_trigger;

// The base fixture supplies the bank, its canvas, the configuration and the list of fake triggers.
// This class adds media to fill places with, and a count of the undo steps asked of the playlist.
class preload_bank_test : public ktv::test::preload_bank_fixture {
 protected:
  void SetUp() override {
    preload_bank_fixture::SetUp();
    // Renumbering triggers changes the playlist as well as the canvas, so the bank asks for a
    // playlist undo step through this link. Counting the calls shows whether one operation on
    // several triggers records one step or one per trigger.
    bank_->links.store_playlist_undo_step = [this] { ++playlist_undo_steps_; };
  }
  // Places with media where the pattern has 'M'.
  void fill(const std::string& pattern) {
    // The pattern's length is the bank's size: "M.M." makes four places with media in 0 and 2. All
    // filled places share the one media object.
    bank_->reset_places(static_cast<int32_t>(pattern.size()));
    for (size_t i = 0; i < pattern.size(); ++i)
      if (pattern[i] == 'M') canvas().place(i)->preloadclip.set_media(&media_, true);
  }
  // The inverse of fill(), so a test can compare the bank with a pattern of the same form.
  std::string media_pattern() {
    std::string out;
    for (size_t i = 0; i < canvas().place_count(); ++i) out += canvas().place(i)->has_media() ? 'M' : '.';
    return out;
  }
  // Numbers come out in the order of the trigger list, not of the places, so each entry of an
  // expected list belongs to the trigger written at that position.
  std::vector<int32_t> trigger_numbers() {
    std::vector<int32_t> out;
    for (const fake_trigger& t : triggers_) out.push_back(t.number);
    return out;
  }
  std::string write(const std::string& name, const std::string& text) {
    const std::string path = ktv::test::fresh_folder("preload-bank") + "/" + name;
    // The stream is a temporary: it is flushed and closed at the end of this statement, so the
    // file is complete before the path is handed out.
    std::ofstream(path) << text;
    return path;
  }

  named_media media_;
  int playlist_undo_steps_ = 0;
};

// ---- renumbering ----

TEST(preload_renumbering, numbers_follow_their_place) {
  // [A, empty, B, empty] compacted: old 0 -> 0, 1 -> 2, 2 -> 1, 3 -> 3.
  const std::vector<int32_t> order = preload_compaction_order({true, false, true, false});
  // Entry i names the old place that moves to place i. Places with media come first and empty ones
  // after them, both in their old order.
  EXPECT_EQ(order, (std::vector<int32_t>{0, 2, 1, 3}));
  std::vector<int32_t> new_index_of(order.size());
  // Turns "which old place comes here" into "where does the old place go", the direction the
  // renumbering needs. With order {0, 2, 1, 3}, order[1] = 2 gives new_index_of[2] = 1.
  for (size_t i = 0; i < order.size(); ++i) new_index_of[static_cast<size_t>(order[i])] = static_cast<int32_t>(i);
  // Trigger numbers count from 1 while places count from 0. Number 2 means old place 1, which
  // moves to place 2, so it becomes 3. Zero, negative numbers and numbers beyond the four places
  // name no place and must come through unchanged.
  const std::pair<int32_t, int32_t> cases[] = {{1, 1}, {2, 3}, {3, 2},     {4, 4},
                                               {0, 0}, {5, 5}, {-33, -33}, {1000, 1000}};
  for (const auto& [before, after] : cases) EXPECT_EQ(preload_number_after_move(before, new_index_of), after) << before;
}

// Media, place indexes and trigger numbers have to change together, or a trigger would start
// another clip than before. Canvas and playlist record one step each.
TEST_F(preload_bank_test, compaction_renumbers_triggers_in_one_undo_step) {
  fill("M.M.");
  triggers_ = {fake_trigger(3), fake_trigger(2), fake_trigger(1), fake_trigger(0), fake_trigger(9)};
  const size_t states = canvas().undo_state_count();
  canvas().compact_places();
  EXPECT_EQ(media_pattern(), "MM..");
  for (size_t i = 0; i < canvas().place_count(); ++i)
    EXPECT_EQ(canvas().place(i)->get_index(), static_cast<int32_t>(i));
  // Trigger 3 meant place 2, whose media is now in place 1, so it becomes 2. Trigger 2 meant the
  // empty place 1, which moved to place 2, so it becomes 3. Number 9 lies beyond the four places
  // and stays.
  EXPECT_EQ(trigger_numbers(), (std::vector<int32_t>{2, 3, 1, 0, 9}));
  EXPECT_EQ(canvas().undo_state_count(), states + 1);
  EXPECT_EQ(playlist_undo_steps_, 1);

  // Already in order: nothing moves, no number changes, no undo step.
  canvas().compact_places();
  EXPECT_EQ(trigger_numbers(), (std::vector<int32_t>{2, 3, 1, 0, 9}));
  EXPECT_EQ(canvas().undo_state_count(), states + 1);
  EXPECT_EQ(playlist_undo_steps_, 1);
}

TEST_F(preload_bank_test, swap_exchanges_places_and_trigger_numbers_at_once) {
  fill("M..M");
  // The pointers are taken before the swap because the clips themselves change places: afterwards
  // a still points to the same clip, which then sits in place 3.
  ktv_preloadclip* a = &canvas().place(0)->preloadclip;
  ktv_preloadclip* b = &canvas().place(3)->preloadclip;
  triggers_ = {fake_trigger(1), fake_trigger(4), fake_trigger(2), fake_trigger(0)};
  canvas().swap_preloads(a, b, true);
  EXPECT_EQ(&canvas().place(0)->preloadclip, b);
  EXPECT_EQ(&canvas().place(3)->preloadclip, a);
  EXPECT_EQ(a->get_index(), 3u);
  EXPECT_EQ(b->get_index(), 0u);
  // Both numbers are exchanged in one pass: 1 becomes 4 and 4 becomes 1. Replacing one after the
  // other would turn the first result back and leave both triggers on the same place.
  EXPECT_EQ(trigger_numbers(), (std::vector<int32_t>{4, 1, 2, 0}));
  EXPECT_EQ(playlist_undo_steps_, 1);
  // Without the trigger update the numbers stay; the canvas still records the step.
  const size_t states = canvas().undo_state_count();
  // The clips now sit in places 3 and 0, so this call brings them back to where they started,
  // while the triggers keep the numbers from the first swap.
  canvas().swap_preloads(a, b, false);
  EXPECT_EQ(trigger_numbers(), (std::vector<int32_t>{4, 1, 2, 0}));
  EXPECT_EQ(canvas().undo_state_count(), states + 1);
  // A swap needs two clips; a null one is reported by an exception instead of being ignored.
  EXPECT_THROW(canvas().swap_preloads(nullptr, b, true), std::runtime_error);
}

// ---- undo ----

TEST_F(preload_bank_test, undo_history_keeps_the_configured_depth) {
  config()->set_int("/performance/", "undo_steps", 3);
  fill("M..");
  // Six steps against a limit of three: the history is cut to the configured depth as steps are
  // stored.
  for (int i = 0; i < 6; ++i) canvas().store_undo_step(UNDO_MODE_NORMAL);
  EXPECT_EQ(canvas().undo_state_count(), 3u);
  canvas().store_undo_step(UNDO_MODE_NORMAL);
  EXPECT_EQ(canvas().undo_state_count(), 3u);
  // Recording while suspended happens only when forced.
  {
    ktv_undo_suspend_scope suspended;
    // The limit is raised first so that it cannot be the reason why the next count stays at 3;
    // only the suspension can. The forced step then reaches 4, which also shows that the limit is
    // read when a step is stored and not once at the start.
    config()->set_int("/performance/", "undo_steps", 10);
    canvas().store_undo_step(UNDO_MODE_NORMAL);
    EXPECT_EQ(canvas().undo_state_count(), 3u);
    canvas().store_undo_step(UNDO_MODE_FORCED);
    EXPECT_EQ(canvas().undo_state_count(), 4u);
  }
}

// A state has to be checked as a whole before any of it is applied. The valid change stands in
// front of the bad entry, so applying entry by entry would already have renamed place 0 when the
// missing place is found.
TEST_F(preload_bank_test, an_undo_state_naming_a_missing_place_changes_nothing) {
  fill("...");
  canvas().place(0)->preloadclip.set_name(wxString("kept"));
  TiXmlDocument state = canvas().get_state();
  // Rename place 0 in the state, and add a place that does not exist behind it.
  TiXmlElement* first = state.FirstChildElement("preloads")->FirstChildElement("preload");
  // The clip's name is stored as the "comment" attribute of the inner of two nested Media
  // elements.
  TiXmlElement* media = first->FirstChildElement("Media")->FirstChildElement("Media");
  media->SetAttribute("comment", "changed");
  TiXmlElement extra("preload");
  // The bank has places 0 to 2, so index 7 names none.
  extra.SetAttribute("index", 7);
  state.FirstChildElement("preloads")->InsertEndChild(extra);
  ktv::test::log_capture log;
  canvas().set_state(state);
  wxString name;
  ASSERT_TRUE(canvas().place(0)->preloadclip.get_name(name));
  EXPECT_EQ(name, "kept");
  EXPECT_TRUE(log.contains("does not exist"));
  // The same state without the stray place applies.
  state.FirstChildElement("preloads")->RemoveChild(state.FirstChildElement("preloads")->LastChild());
  canvas().set_state(state);
  ASSERT_TRUE(canvas().place(0)->preloadclip.get_name(name));
  EXPECT_EQ(name, "changed");
}

// Growing the bank counts as one user action however many places it adds. add_place() alone
// records nothing, so that a caller adding several can record a single step at the end.
TEST_F(preload_bank_test, added_places_record_one_undo_step) {
  fill("..");
  const size_t states = canvas().undo_state_count();
  // The bank already has two places: nothing is added and no step is recorded.
  canvas().ensure_place_count(2);
  EXPECT_EQ(canvas().undo_state_count(), states);
  canvas().add_place();
  EXPECT_EQ(canvas().undo_state_count(), states);
  // From three places to five: two are added, with one step for both.
  canvas().ensure_place_count(5);
  EXPECT_EQ(canvas().place_count(), 5u);
  EXPECT_EQ(canvas().undo_state_count(), states + 1);
}

// ---- activation and selection ----

TEST_F(preload_bank_test, activation_and_selection) {
  fill("MMMM");
  // Valid indexes run from 0 to 3 here. One below and one above give an empty result rather than
  // an error.
  EXPECT_FALSE(canvas().get_preload_clip(-1));
  EXPECT_FALSE(canvas().get_preload_clip(4));
  EXPECT_TRUE(canvas().get_preload_clip(3));

  canvas().toggle_selected(canvas().place(1)->self());
  canvas().toggle_selected(canvas().place(2)->self());
  EXPECT_EQ(canvas().selection_size(), 2u);
  // The second toggle of the same place takes it out of the selection again.
  canvas().toggle_selected(canvas().place(2)->self());
  EXPECT_FALSE(canvas().is_selected(canvas().place(2)));
  // An empty handle selects nothing and leaves place 1 selected.
  canvas().toggle_selected({});
  EXPECT_EQ(canvas().selection_size(), 1u);

  // Setting the active preload empties the selection; only one place is active.
  ktv_wptr<ktv_preloadspacebase> active = canvas().set_active_preload(2);
  ASSERT_TRUE(active);
  EXPECT_EQ(active.raw(), canvas().place(2));
  EXPECT_EQ(canvas().selection_size(), 0u);
  canvas().set_active_preload(0);
  EXPECT_FALSE(canvas().place(2)->is_active());
  EXPECT_TRUE(canvas().place(0)->is_active());
  // -33 and out of range leave none active.
  for (int index : {-33, 4}) {
    // Place 1 is made active before each index is tried, so the check below sees an activation
    // being ended and not merely one that was never there.
    canvas().set_active_preload(1);
    EXPECT_FALSE(canvas().set_active_preload(index));
    for (size_t i = 0; i < canvas().place_count(); ++i) EXPECT_FALSE(canvas().place(i)->is_active());
  }
  // A click on the button activates through the bank, which ends the previous one first.
  canvas().set_active_preload(3);
  canvas().place(1)->on_child_event({0, 0, 0, t_widget_event_kind::POINTER_RELEASE});
  EXPECT_FALSE(canvas().place(3)->is_active());
  EXPECT_TRUE(canvas().place(1)->is_active());
  EXPECT_EQ(canvas().get_active_place().raw(), canvas().place(1));
  // "Close Preview" (child 2) ends it.
  canvas().place(1)->on_child_event({2, 0, 0, t_widget_event_kind::POINTER_RELEASE});
  EXPECT_FALSE(canvas().place(1)->is_active());
  EXPECT_FALSE(canvas().get_active_place());
}

// A place acts on a click from its button, its preload clip (which passes its pointer codes on) and
// its close button, as each of them reports it, and on nothing else they say.
TEST_F(preload_bank_test, a_place_is_activated_by_the_clicks_of_its_children) {
  fill("MM");
  // Sends the code through the widget's own mouse handler, so the event reaches the place by the
  // same path as a real click, unlike the hand-made child events of the test above.
  const auto pointer = [](ktv_widget& w, int32_t code) { w.on_mouse({0, 0, code, 0}); };
  struct row {
    const char* name;
    std::function<void(ktv_preloadspacebase&)> act;
    bool active;
  };
  // The last column tells whether place 1 is active afterwards. The button activates on release
  // and not on press, so a value of 0 set from IO counts as a click and a value of 1 does not. The
  // close button likewise ends the activation on release only.
  const row rows[] = {
      {"button pressed", [&](ktv_preloadspacebase& p) { pointer(p.button, POINTER_PRESS); }, false},
      {"button released", [&](ktv_preloadspacebase& p) { pointer(p.button, POINTER_RELEASE); }, true},
      {"button set to 1 by IO", [](ktv_preloadspacebase& p) { p.button.setValue(1); }, false},
      {"button set to 0 by IO", [](ktv_preloadspacebase& p) { p.button.setValue(0); }, true},
      {"button double clicked", [&](ktv_preloadspacebase& p) { pointer(p.button, POINTER_DOUBLE_CLICK); }, false},
      {"clip pressed", [&](ktv_preloadspacebase& p) { pointer(p.preloadclip, POINTER_PRESS); }, false},
      {"clip released", [&](ktv_preloadspacebase& p) { pointer(p.preloadclip, POINTER_RELEASE); }, true},
      {"clip left", [&](ktv_preloadspacebase& p) { pointer(p.preloadclip, POINTER_LEFT); }, false},
      {"released, then the close button released",
       [&](ktv_preloadspacebase& p) {
         pointer(p.preloadclip, POINTER_RELEASE);
         pointer(p.preloadclip.get_text_button(), POINTER_RELEASE);
       },
       false},
      {"released, then the close button pressed",
       [&](ktv_preloadspacebase& p) {
         pointer(p.preloadclip, POINTER_RELEASE);
         pointer(p.preloadclip.get_text_button(), POINTER_PRESS);
       },
       true},
  };
  for (const row& r : rows) {
    // Activating place 0 makes place 1 inactive, so each row starts from the same state whatever
    // the row before it did.
    canvas().set_active_preload(0);
    ktv_preloadspacebase& place = *canvas().place(1);
    r.act(place);
    EXPECT_EQ(place.is_active(), r.active) << r.name;
  }
}

TEST_F(preload_bank_test, the_context_menu_of_an_unselected_place_selects_it_alone) {
  ktv::test::create_headless_imgui(800, 600);
  fill("......");
  for (size_t i : {1, 2, 3}) canvas().toggle_selected(canvas().place(i)->self());
  // Runs one frame with the place's menu. With open set, the popup is opened in that frame;
  // without it, a popup opened earlier is drawn again if it is still open.
  const auto menu_frame = [&](ktv_preloadspacebase& place, bool open) {
    ktv::test::headless_window_frame(ImVec2(800, 600), [&] {
      ImGui::PushID(&place);  // each place has a menu of its own
      if (open) ImGui::OpenPopup("place_menu");
      if (ImGui::BeginPopup("place_menu")) {
        place.draw_context_menu();
        ImGui::EndPopup();
      }
      ImGui::PopID();
      return true;
    });
  };
  // On a selected place the selection stays.
  menu_frame(*canvas().place(2), true);
  EXPECT_EQ(canvas().selection_size(), 3u);
  // On another one only that place is selected, and the record gets the preload's groups.
  canvas().copy_paste.groups.clear();
  menu_frame(*canvas().place(5), true);
  // A second frame of the same open menu must leave the selection at this one place.
  menu_frame(*canvas().place(5), false);
  EXPECT_EQ(canvas().selection_size(), 1u);
  EXPECT_TRUE(canvas().is_selected(canvas().place(5)));
  EXPECT_EQ(canvas().copy_paste.groups.size(), 5u);
  ImGui::DestroyContext();
}

// The delete button acts at once, without a question, so it depends on the undo history: clearing
// has to record exactly one step, and the state before it must already be there.
TEST_F(preload_bank_test, a_cells_delete_button_clears_the_preload_and_undo_brings_it_back) {
  fill("MM");
  canvas().place(1)->preloadclip.set_name(wxString("Opening"));
  canvas().store_undo_step(UNDO_MODE_FORCED);  // the state the bank was loaded with
  const size_t states = canvas().undo_state_count();
  ktv::test::create_headless_imgui(800, 600);
  ImGuiIO& io = ImGui::GetIO();
  ktv_preloadclip& second = canvas().place(1)->preloadclip;
  const auto frame = [&] {
    ktv::test::headless_window_frame(ImVec2(800, 600), [&] {
      // Fixes the gap between the buttons, because the mouse position below is computed from it:
      // 40 wide plus 8 gives 48 from one button to the next.
      ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 8));
      second.draw_trigger_buttons("row", ImVec2(40, 20));
      ImGui::PopStyleVar();
      return true;
    });
  };
  // The fifth button of the row: 8 + 4 x 48 .. + 40.
  io.MousePos = ImVec2(8 + 4 * 48 + 20, 18);
  // ImGui finds the window under the mouse from the windows of the previous frame, so the row has
  // to be drawn once before a press can hit it. The press and the release then need a frame each.
  frame();
  io.MouseDown[0] = true;
  frame();
  io.MouseDown[0] = false;
  frame();
  EXPECT_EQ(media_pattern(), "M.");
  // A further frame with the button up must not clear or record again, which the step count below
  // checks too.
  frame();
  EXPECT_EQ(media_pattern(), "M.") << "one click, one clearing";
  EXPECT_EQ(canvas().undo_state_count(), states + 1);
  wxString name;
  EXPECT_FALSE(second.get_name(name));
  // The test's media has no file to open again: the undo state brings the preload's own settings.
  canvas().undo();
  ASSERT_TRUE(second.get_name(name));
  EXPECT_EQ(name, "Opening");
  ImGui::DestroyContext();
}

// The list of names is cached. Whoever changes names or the number of places has to invalidate it,
// or the callers keep getting the old list.
TEST_F(preload_bank_test, bank_names_are_rebuilt_only_when_invalidated) {
  fill("M..");
  canvas().place(1)->preloadclip.set_name(wxString("intro"));
  const wxArrayString names = canvas().get_bank_names();
  ASSERT_EQ(names.size(), 3u);
  // A clip's own name comes first in the choice, then the display name of its media, then the
  // number of the place counted from 1. Place 2 has neither name nor media and is listed as "3".
  EXPECT_EQ(names[0], "still.png");
  EXPECT_EQ(names[1], "intro");
  EXPECT_EQ(names[2], "3");
  canvas().add_place();
  // The bank has four places now, but the cached list still has three, because add_place() does
  // not invalidate it.
  EXPECT_EQ(canvas().get_bank_names().size(), 3u);
  canvas().invalidate_bank_names();
  EXPECT_EQ(canvas().get_bank_names().size(), 4u);
}

TEST_F(preload_bank_test, a_name_edited_in_a_cell_header_renews_the_bank_names) {
  fill("MM");
  // This first call also fills the cache. Without it the last check would pass even if the edit
  // failed to invalidate the names.
  ASSERT_EQ(canvas().get_bank_names()[0], "still.png");
  ktv::test::create_headless_imgui(800, 600);
  ImGuiIO& io = ImGui::GetIO();
  // ImGui looks up Enter through this map in KeysDown, so the index set here must be the one that
  // is pressed below.
  io.KeyMap[ImGuiKey_Enter] = 13;
  ktv_preloadclip& first = canvas().place(0)->preloadclip;
  const auto frame = [&] {
    ktv::test::headless_window_frame(ImVec2(800, 600), [&] {
      first.draw_cell_header("header", ImVec2(200, 20), false);
      return true;
    });
  };
  io.MousePos = ImVec2(60, 18);
  frame();
  for (bool down : {true, false, true, false}) {  // a double click starts the edit
    io.MouseDown[0] = down;
    frame();
  }
  // One more frame after the double click, so that the text field is active before a character is
  // queued; an inactive field would not take it.
  frame();
  io.AddInputCharacter('X');
  frame();
  // Enter ends the edit. Key down and key up get a frame each, since ImGui detects a key press by
  // comparing frames.
  io.KeysDown[13] = true;
  frame();
  io.KeysDown[13] = false;
  frame();
  wxString name;
  ASSERT_TRUE(first.get_name(name));
  EXPECT_EQ(name, "X") << "the edit starts with the old name selected";
  EXPECT_EQ(canvas().get_bank_names()[0], "X");
  ImGui::DestroyContext();
}

// ---- Edit Multiple ----

TEST(preload_edit_multiple, addresses_are_rewritten_to_each_preload) {
  // An empty result means that the address cannot be carried over to another preload.
  const std::pair<const char*, std::string> cases[] = {
      {"/ktv/preload/3/Play", "/ktv/preload/6/Play"},
      {"/ktv/preload/12345/layer/opacity", "/ktv/preload/6/layer/opacity"},
      {"/ktv/preload/123456/Play", ""},  // more than five digits
      {"/ktv/preload/3", ""},            // no widget part
      {"/ktv/track/1/layer/2/Play", ""},
      {"/ktv/preload/x/Play", ""},
  };
  // The index counts from 0 and the address from 1, so index 5 is written as 6. The number in the
  // address is replaced whatever its value; 12345 is accepted although no bank is involved here.
  for (const auto& [address, rewritten] : cases) EXPECT_EQ(preload_address_for_index(address, 5), rewritten) << address;
}

// One preload is operated and the marked ones follow: a changed widget's address is rewritten for
// every marked place, the widget there is looked up, and it gets the same value.
TEST_F(preload_bank_test, edit_multiple_sets_the_same_widget_of_every_marked_preload) {
  fill("MMMMMMMM");
  canvas().toggle_selected(canvas().place(2)->self());
  canvas().toggle_selected(canvas().place(5)->self());
  canvas().toggle_selected(canvas().place(7)->self());
  // The active place is set directly because set_active_preload() empties the selection, and the
  // run takes the places to mark from it.
  canvas().set_active_place(canvas().place(2)->self());
  canvas().place(2)->activate();
  preloads_edit_multiple_begin(canvas());
  EXPECT_TRUE(g_edit_multiple_active);
  // The active place is the source of the values, so it is left unmarked although it is selected.
  EXPECT_FALSE(canvas().place(2)->is_marked());
  EXPECT_TRUE(canvas().place(5)->is_marked());
  EXPECT_TRUE(canvas().place(7)->is_marked());
  // A resolver over the places' speed sliders.
  std::map<std::string, ktv_widget*> widgets;
  for (size_t i = 0; i < canvas().place_count(); ++i)
    widgets["/ktv/preload/" + std::to_string(i + 1) + "/speed"] = &canvas().place(i)->preloadclip.speed_slider;
  // Stands in for the program's address lookup. An unknown address gives an empty handle, which
  // the apply step has to cope with.
  const auto resolve = [&](const std::string& a) {
    auto it = widgets.find(a);
    return it == widgets.end() ? ktv_wptr<ktv_widget>() : ktv_wptr<ktv_widget>(it->second);
  };
  // The call below passes addresses without values, so the source slider must hold its new value
  // before it.
  canvas().place(2)->preloadclip.speed_slider.setValue(0.8f);
  // The first address becomes /ktv/preload/6/speed and /ktv/preload/8/speed for places 5 and 7.
  // The second has the right form but resolves to no widget, the third is not a preload address;
  // neither may disturb the first.
  preloads_edit_multiple_apply({"/ktv/preload/3/speed", "/ktv/preload/3/unknown", "/ktv/other"}, resolve);
  EXPECT_FLOAT_EQ(canvas().place(5)->preloadclip.speed_slider.getValue(), 0.8f);
  EXPECT_FLOAT_EQ(canvas().place(7)->preloadclip.speed_slider.getValue(), 0.8f);
  // Place 4 was not selected and keeps its own speed.
  EXPECT_NE(canvas().place(4)->preloadclip.speed_slider.getValue(), 0.8f);
  // Deactivating ends the run and unmarks every place.
  canvas().deactivate_active_place();
  EXPECT_FALSE(g_edit_multiple_active);
  for (size_t i = 0; i < canvas().place_count(); ++i) EXPECT_FALSE(canvas().place(i)->is_marked());
}

// ---- free places and pending loads ----

TEST_F(preload_bank_test, free_places_and_the_order_of_pending_loads) {
  fill("M.M");
  // Place 1 is the first without media. It still has none at the next call, but its pending load
  // reserves it; otherwise the second file would replace the first.
  EXPECT_EQ(bank_->queue_media_load("/tmp/a.png"), 1);
  EXPECT_EQ(bank_->queue_media_load("/tmp/b.png"), 3);  // a new place behind the last
  EXPECT_EQ(canvas().place_count(), 4u);
  EXPECT_EQ(bank_->pending_loads().at(1).path, "/tmp/a.png");
  EXPECT_EQ(bank_->pending_loads().at(3).path, "/tmp/b.png");

  // An import queues its files from the start index, keeps one free place behind them, and the
  // loads run lowest place first, one per frame.
  bank_->open_media_files({"/tmp/z.png", "/tmp/y.png"}, 5);
  EXPECT_TRUE(bank_->is_import_pending());
  EXPECT_EQ(bank_->import_files(), (std::vector<std::string>{"/tmp/y.png", "/tmp/z.png"}));
  bank_->apply_import(1);
  // The files take places 5 and 6, and the free one behind them is 7, which makes eight places.
  // Place 4 fills the gap and stays empty.
  EXPECT_EQ(canvas().place_count(), 8u);
  EXPECT_EQ(bank_->pending_loads().at(5).keep_values, 1);
  std::vector<int32_t> order;
  while (!bank_->pending_loads().empty()) {
    // The size is compared on every pass, so a call that loads nothing or several at once is
    // noticed.
    const size_t before = bank_->pending_loads().size();
    order.push_back(bank_->pending_loads().begin()->first);
    bank_->load_next_pending();
    EXPECT_EQ(bank_->pending_loads().size(), before - 1);
  }
  EXPECT_EQ(order, (std::vector<int32_t>{1, 3, 5, 6}));
  // The frame after the last load records the run's undo step.
  const size_t states = canvas().undo_state_count();
  bank_->load_next_pending();
  EXPECT_EQ(canvas().undo_state_count(), states + 1);
  // The step is recorded once per run of loads. Further idle frames must not add more, or they
  // would push real steps out of the limited history.
  bank_->load_next_pending();
  EXPECT_EQ(canvas().undo_state_count(), states + 1);
}

TEST_F(preload_bank_test, pending_loads_wait_while_frames_are_paused_and_drop_missing_places) {
  fill("...");
  bank_->queue_media_load("/tmp/a.png");
  {
    // While frames are paused the call returns without touching the queue, and the load is still
    // there afterwards.
    ktv_render_pause_scope paused;
    bank_->load_next_pending();
    EXPECT_EQ(bank_->pending_loads().size(), 1u);
  }
  // Takes away the place the load was queued for. The entry must then be dropped, as it could
  // never be carried out and would keep the queue from becoming empty.
  bank_->reset_places(0);
  bank_->load_next_pending();
  EXPECT_TRUE(bank_->pending_loads().empty());
}

// ---- popups ----

TEST_F(preload_bank_test, loading_popup_shows_above_sixteen_pending_loads_until_the_last) {
  ktv::test::create_headless_imgui(800, 600);
  // Twenty free places hold all 17 loads, so the bank does not have to grow in this test.
  fill(std::string(20, '.'));
  const auto frame = [&] {
    bool open = false;
    ktv::test::headless_window_frame(ImVec2(800, 600), [&] {
      bank_->draw_loading_popups({0, 0, 800, 600});
      // ImGui derives a popup's id from its title and the current window, so this question has to
      // be asked inside the frame's window.
      open = ImGui::IsPopupOpen(wxGetTranslation("Loading Preload Media").utf8_string().c_str());
      return true;
    });
    return open;
  };
  for (int i = 0; i < 16; ++i) bank_->queue_media_load("/tmp/none-" + std::to_string(i) + ".png");
  EXPECT_FALSE(frame());
  bank_->queue_media_load("/tmp/none-16.png");
  EXPECT_TRUE(frame());
  // Once open it stays while loads remain, also at 16 or fewer, and closes at 0.
  int frames = 0;
  // The frame count bounds the loop, so loads that never finish fail the test instead of hanging
  // it.
  while (!bank_->pending_loads().empty() && frames < 40) {
    bank_->load_next_pending();
    const bool open = frame();
    ++frames;
    if (!bank_->pending_loads().empty()) EXPECT_TRUE(open) << bank_->pending_loads().size();
  }
  // One load per frame: 17 queued loads take 17 frames.
  EXPECT_EQ(frames, 17);
  // The popup closes while it is being drawn with nothing left to load, so only the frame after
  // that has to report it closed.
  frame();
  EXPECT_FALSE(frame());
  ImGui::DestroyContext();
}

TEST_F(preload_bank_test, import_over_occupied_places_asks_first) {
  ktv::test::create_headless_imgui(800, 600);
  // Three files from place 2 on would take places 2, 3 and 4. Place 3 has media, so the question
  // must appear although the start place itself is free.
  fill("...M");
  const char* title = "Import Multiple Clips";
  bool open = false;
  const auto frame = [&] {
    ktv::test::headless_window_frame(ImVec2(800, 600), [&] {
      bank_->draw_import_dialog();
      open = ImGui::IsPopupOpen(wxGetTranslation(title).utf8_string().c_str());
      return true;
    });
  };
  bank_->drop_files({});  // a drop without files starts nothing
  EXPECT_FALSE(bank_->is_import_pending());
  // A drop on a clip is passed to the bank with that clip's place as the start index.
  canvas().place(2)->preloadclip.drop_files({"/tmp/x1.png", "/tmp/x2.png", "/tmp/x3.png"});
  EXPECT_EQ(bank_->import_start_index(), 2);
  frame();
  EXPECT_TRUE(open);
  frame();
  EXPECT_TRUE(open);
  // Nothing is queued before the question is answered, so the media in place 3 is not lost by the
  // drop alone.
  EXPECT_TRUE(bank_->pending_loads().empty());
  // Into free places it goes at once (a new GUI context: the question is gone).
  ImGui::DestroyContext();
  ktv::test::create_headless_imgui(800, 600);
  frame();
  bank_->open_media_files({"/tmp/y.png"}, 0);
  frame();
  EXPECT_FALSE(open);
  // Only the single file is queued. The three files of the unanswered question do not come back
  // with it.
  EXPECT_EQ(bank_->pending_loads().size(), 1u);
  ImGui::DestroyContext();
}

// ---- patches ----

TEST_F(preload_bank_test, patch_clips_go_into_consecutive_places_track_by_track) {
  fill("..");
  // The track index counts from 0, so 1 is the second of two tracks and the next track of the
  // patch has to wrap around to index 0.
  bank_->links.active_track_index = [] { return 1; };
  bank_->links.track_count = [] { return 2; };
  TiXmlDocument doc;
  doc.Parse(
      "<LumerantaPatch_V2_0><Track><Clip transX=\"0.3\"/><Clip/><Clip/><Layer/><Layer/><Layer/></Track>"
      "<Track><Clip/><Layer positioninstack=\"2\"/></Track></LumerantaPatch_V2_0>");
  const size_t states = canvas().undo_state_count();
  // Four clips from place 1 on need places 1 to 4, so the bank grows from two places to five.
  ASSERT_TRUE(bank_->import_patch_clips(*doc.RootElement(), 1));
  ASSERT_EQ(canvas().place_count(), 5u);
  // The first track's clips on the active track (entry 2), layers 1, 2, 3; the next track wraps
  // to track 1, its layer taken from "positioninstack".
  const std::pair<int, int> placements[] = {{2, 1}, {2, 2}, {2, 3}, {1, 3}};
  // Layers count from 1 here. A layer without "positioninstack" takes its order in the track; with
  // it, the value counts from 0, so 2 becomes layer 3.
  for (size_t i = 0; i < 4; ++i) {
    const ktv_preloadclip& p = canvas().place(i + 1)->preloadclip;
    EXPECT_EQ(p.get_track_position(), placements[i].first) << i;
    EXPECT_EQ(p.get_layer_position(), placements[i].second) << i;
  }
  // Growing the bank and filling four places make one step together.
  EXPECT_EQ(canvas().undo_state_count(), states + 1);
  TiXmlDocument set;
  set.Parse("<LumerantaSet_V2_0/>");
  // The root element decides: a document that is not a patch is refused.
  EXPECT_FALSE(bank_->import_patch_clips(*set.RootElement(), 0));
}

// ---- preload files ----

TEST_F(preload_bank_test, a_file_sizes_the_bank_by_its_highest_place) {
  // The descriptions are out of order and have gaps, so neither their count of three nor the last
  // one, place 2, gives the right size. The highest place is 5, so six places are needed.
  const std::string text =
      "<lumeranta_preload_file version=\"5006\">"
      "<clipdescription place=\"0\" comment=\"a\"/><clipdescription place=\"5\" comment=\"f\"/>"
      "<clipdescription place=\"2\" comment=\"c\"/></lumeranta_preload_file>";
  const std::string path = write("gaps.ktvpreload", text);
  fill("MMMM");
  ASSERT_TRUE(bank_->load_preload_file(path));
  EXPECT_EQ(canvas().place_count(), 6u);
  // The media of the four places from before is gone as soon as the file is loaded. The
  // descriptions are applied afterwards through the pending loads, so the names can be checked
  // only when the queue is empty.
  EXPECT_EQ(media_pattern(), "......");
  EXPECT_TRUE(bank_->loaded_from_file());
  EXPECT_EQ(bank_->file_version(), 5006);
  while (!bank_->pending_loads().empty()) bank_->load_next_pending();
  wxString name;
  for (const auto& [place, expected] : std::vector<std::pair<int, const char*>>{{0, "a"}, {2, "c"}, {5, "f"}}) {
    ASSERT_TRUE(canvas().place(static_cast<size_t>(place))->preloadclip.get_name(name));
    EXPECT_EQ(name, expected);
  }
  // Place 1 lies in a gap of the file and has no name.
  EXPECT_FALSE(canvas().place(1)->preloadclip.get_name(name));

  // With more places than needed all stay and are emptied first.
  fill("MMMMMMMM");
  ASSERT_TRUE(bank_->load_preload_file(path));
  // Eight places are more than the six the file needs; none is removed, but the old media is gone
  // from all of them.
  EXPECT_EQ(media_pattern(), "........");
}

// A preload file may name a far place (the bank then has that many places), but the undo states of
// the canvas hold one property record per distinct setting, not one per empty place: places with
// the same properties share a record, and undo restores each place from it.
TEST_F(preload_bank_test, undo_states_grow_with_what_the_places_hold) {
  // Counts the entries with a property record of their own. An entry with "same_as" only refers to
  // another one's record.
  const auto records = [](const TiXmlDocument& state) {
    size_t n = 0;
    for (const TiXmlElement* e = state.FirstChildElement("preloads")->FirstChildElement("preload"); e;
         e = e->NextSiblingElement("preload"))
      n += e->Attribute("same_as") ? 0 : 1;
    return n;
  };
  struct far_case {
    const char* what;
    std::vector<int> described;
    size_t places;
  };
  // One audio manager for all places (as in the program), not one per place made.
  ktv_singleton_ref<ktv_audiomanager> audio;
  // The first case has almost only empty places, the second has gaps between described ones, so
  // that sharing must also work across a described place.
  const far_case cases[] = {
      {"one description at the last place a file may name", {kPreloadPlaceLimit - 1}, kPreloadPlaceLimit},
      {"three with gaps", {0, 2, 5}, 6},
  };
  for (const far_case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = "<lumeranta_preload_file version=\"5006\">";
    for (int place : c.described)
      text += "<clipdescription place=\"" + std::to_string(place) + "\" comment=\"p" + std::to_string(place) + "\"/>";
    text += "<tabs/></lumeranta_preload_file>";
    fill("..");
    ASSERT_TRUE(bank_->load_preload_file(write("far.ktvpreload", text)));
    while (!bank_->pending_loads().empty()) bank_->load_next_pending();
    bank_->load_next_pending();  // the run's undo step
    ASSERT_EQ(canvas().place_count(), c.places);
    // Without this check the loop below could pass by having no states to look at.
    ASSERT_FALSE(canvas().undo_states().empty());
    // One record for each described place and one that all empty places share: at most two in the
    // first case and four in the second.
    for (const TiXmlDocument& state : canvas().undo_states()) EXPECT_LE(records(state), c.described.size() + 1);

    // A shared record restores every place that names it.
    const TiXmlDocument state = canvas().get_state();
    // Every name is overwritten, so a place that set_state() skips is noticed, including the empty
    // ones that only refer to a shared record.
    for (size_t i = 0; i < canvas().place_count(); ++i) canvas().place(i)->preloadclip.set_name(wxString("changed"));
    canvas().set_state(state);
    wxString name;
    for (int place : c.described) {
      ASSERT_TRUE(canvas().place(static_cast<size_t>(place))->preloadclip.get_name(name));
      EXPECT_EQ(name, "p" + std::to_string(place));
    }
    EXPECT_FALSE(canvas().place(1)->preloadclip.get_name(name));
  }
}

TEST_F(preload_bank_test, an_empty_place_makes_no_layer_template_or_combo_rows_and_undo_keeps_it_fresh) {
  ktv_singleton_ref<ktv_audiomanager> audio;
  struct mode_case {
    bool fixture;
    float fresh_opacity;
  };
  for (const mode_case& m : {mode_case{false, 1}, mode_case{true, 0}}) {
    SCOPED_TRACE(m.fixture ? "fixture mode" : "normal mode");
    // Set before the places are made, and reset_places(0) then removes the old ones, so that all
    // places of this round are built in the mode under test.
    config()->set_bool("/io/", "translate_active_to_fixture_mode", m.fixture);
    bank_->reset_places(0);
    const int last = kPreloadPlaceLimit - 1;
    ASSERT_TRUE(bank_->load_preload_file(write("far.ktvpreload",
                                               "<lumeranta_preload_file version=\"5006\">"
                                               "<clipdescription place=\"" +
                                                   std::to_string(last) +
                                                   "\" comment=\"far\"/><tabs/></lumeranta_preload_file>")));
    while (!bank_->pending_loads().empty()) bank_->load_next_pending();
    bank_->load_next_pending();  // the run's undo step
    ASSERT_EQ(canvas().place_count(), static_cast<size_t>(kPreloadPlaceLimit));
    ASSERT_FALSE(canvas().undo_states().empty());

    // No place but the first (it may name the property groups) has a template, nor any combo row
    // buttons.
    size_t made = 0, with_rows = 0;
    for (size_t i = 0; i < canvas().place_count(); ++i) {
      ktv_preloadclip& clip = canvas().place(i)->preloadclip;
      // Place 0 is left out of this count, but not of the one for combo rows.
      made += i > 0 && clip.layer_template_made() ? 1 : 0;
      with_rows += clip.track_combo->rows.empty() && clip.layer_combo->rows.empty() ? 0 : 1;
    }
    EXPECT_EQ(made, 0u);
    EXPECT_EQ(with_rows, 0u);

    // Asked for, a template is a fresh one in the place's mode; a state taken while place 7 had no
    // template restores it to those settings, and leaves place 8 without one.
    ktv_preloadclip& seventh = canvas().place(7)->preloadclip;
    const TiXmlDocument state = canvas().get_state();
    // Taking a state must not make templates itself, or one undo step would build them for every
    // place of a large bank.
    EXPECT_FALSE(seventh.layer_template_made());
    ASSERT_TRUE(seventh.get_layer_template());
    // This is where the modes differ: a fresh layer is fully opaque in normal mode and has no
    // intensity in fixture mode.
    EXPECT_FLOAT_EQ(seventh.get_layer_opacity(), m.fresh_opacity);
    const float fresh_rotation = seventh.get_layer_template()->rotation_slider.getValue();
    const int fresh_scale_mode = seventh.get_layer_template()->get_scale_mode();
    seventh.set_layer_opacity(0.25f);
    seventh.get_layer_template()->rotation_slider.setValue(0.1f);
    // Picks a mode other than the fresh one, whichever that is, so the restore has something to
    // change back.
    seventh.get_layer_template()->scale_mode_combo.set_selection(fresh_scale_mode == 0 ? 1 : 0);
    canvas().set_state(state);
    EXPECT_FLOAT_EQ(seventh.get_layer_opacity(), m.fresh_opacity);
    EXPECT_FLOAT_EQ(seventh.get_layer_template()->rotation_slider.getValue(), fresh_rotation);
    EXPECT_EQ(seventh.get_layer_template()->get_scale_mode(), fresh_scale_mode);
    // Place 8 is in the restored state too, but its fresh settings need no template to hold them.
    EXPECT_FALSE(canvas().place(8)->preloadclip.layer_template_made());

    // A state with place 7's own settings restores them over a fresh template of place 8's record.
    seventh.set_layer_opacity(0.25f);
    // The state holds 0.25 while the slider is moved on to 0.75, so 0.25 can only come from the
    // state.
    const TiXmlDocument changed = canvas().get_state();
    seventh.set_layer_opacity(0.75f);
    canvas().set_state(changed);
    EXPECT_FLOAT_EQ(seventh.get_layer_opacity(), 0.25f);
    EXPECT_FALSE(canvas().place(8)->preloadclip.layer_template_made());

    // Clearing every place (as loading a file does) leaves the empty ones without a template.
    canvas().clear_all_preloads();
    EXPECT_FALSE(canvas().place(8)->preloadclip.layer_template_made());
    // The opacity was 0.25 before the clearing. Normal mode resets it to 1, fixture mode leaves it
    // alone.
    EXPECT_FLOAT_EQ(seventh.get_layer_opacity(), m.fixture ? 0.25f : 1.0f) << "fixture mode keeps the intensity";
  }
  // The last round leaves fixture mode switched on, so it is switched off again here.
  config()->set_bool("/io/", "translate_active_to_fixture_mode", false);
}

// A file has to be checked completely before the bank is emptied. Media, tabs, pending loads and
// the "loaded from file" flag are all compared, since each would show a load that was broken off
// halfway.
TEST_F(preload_bank_test, damaged_files_leave_the_bank_as_it_was) {
  const std::string good =
      "<lumeranta_preload_file version=\"5006\"><clipdescription place=\"1\"/></lumeranta_preload_file>";
  // In order: a foreign root element, a file cut off in the middle, a place above the limit, one
  // below 0, and one that is no number. The first 40 characters of the good text end just after
  // the bracket that opens the description, so the root is never closed.
  const std::pair<const char*, std::string> cases[] = {
      {"foreign.ktvpreload", "<lumeranta_playlist><clipdescription place=\"0\"/></lumeranta_playlist>"},
      {"truncated.ktvpreload", good.substr(0, 40)},
      {"huge.ktvpreload", "<lumeranta_preload_file><clipdescription place=\"10000000\"/></lumeranta_preload_file>"},
      {"negative.ktvpreload", "<lumeranta_preload_file><clipdescription place=\"-1\"/></lumeranta_preload_file>"},
      {"words.ktvpreload", "<lumeranta_preload_file><clipdescription place=\"one\"/></lumeranta_preload_file>"},
  };
  fill("M.M");
  // Loading a file also replaces the tabs, so one is added to see that it survives.
  canvas().tabs.add_tab("kept");
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    ktv::test::log_capture log;
    EXPECT_FALSE(bank_->load_preload_file(write(name, text)));
    EXPECT_TRUE(log.contains("LS002"));
    EXPECT_EQ(media_pattern(), "M.M");
    EXPECT_EQ(canvas().tabs.tab_count(), 1u);
    EXPECT_TRUE(bank_->pending_loads().empty());
    EXPECT_FALSE(bank_->loaded_from_file());
  }
  ktv::test::log_capture log;
  EXPECT_FALSE(bank_->load_preload_file("/nonexistent/folder/none.ktvpreload"));
  EXPECT_EQ(media_pattern(), "M.M");
}

TEST_F(preload_bank_test, a_failed_save_says_so_and_keeps_the_old_file) {
  fill("M");
  ktv::test::log_capture log;
  // The folder does not exist, so the file cannot be opened for writing. The caller learns of it
  // by the result, the user by the log.
  EXPECT_FALSE(bank_->save_preload_file("/nonexistent/folder/out.ktvpreload"));
  EXPECT_TRUE(log.contains("Could not save preload file"));
}

// ---- tabs ----

TEST_F(preload_bank_test, tabs_round_trip_with_utf8_titles_and_filters) {
  fill("..........");
  // Of the indexes "2,,x,99,5," only 2 and 5 remain: the others are empty, no number, or beyond
  // the ten places. The second tab repeats a title and the third has none, so both are dropped.
  // The last has no places and is kept, which leaves two tabs.
  const std::string text =
      "<tabs><first_tab><filter filter_by=\"5\" tag_text=\"x\"/></first_tab>"
      "<tab title=\"Bühne\" indexes=\"2,,x,99,5,\"><filter filter_mode=\"1\"/></tab>"
      "<tab title=\"Bühne\" indexes=\"1,\"/>"
      "<tab indexes=\"1,\"/>"
      "<tab title=\"leer\"/></tabs>";
  TiXmlDocument doc;
  // The encoding is given explicitly because the text has no XML declaration to name it, and the
  // title contains an umlaut.
  doc.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
  canvas().tabs.load_tabs(*doc.RootElement());
  ASSERT_EQ(canvas().tabs.tab_count(), 2u);
  EXPECT_EQ(canvas().tabs.tab(0).title, wxString::FromUTF8("Bühne"));
  ASSERT_EQ(canvas().tabs.tab(0).places.size(), 2u);
  EXPECT_EQ(canvas().tabs.tab(0).places[0]->get_index(), 2);
  EXPECT_EQ(canvas().tabs.tab(0).places[1]->get_index(), 5);

  TiXmlElement saved("tabs");
  canvas().tabs.save_tabs(saved);
  TiXmlPrinter printer;
  // Prints without line breaks and indents, so the result can be compared as one string.
  printer.SetStreamPrinting();
  saved.Accept(&printer);
  // A filter is written with all its attributes, also those the input left out, which then show
  // their defaults. The indexes are written cleaned up, with a comma after each one. The last tab
  // comes out with its title alone.
  EXPECT_EQ(std::string(printer.CStr()),
            "<tabs><first_tab><filter var_length=\"0\" var_width=\"0\" var_height=\"0\" val_type=\"0\" "
            "val_if_cond=\"1\" filter_by=\"5\" filter_mode=\"0\" active=\"1\" tag_text=\"x\" /></first_tab>"
            "<tab title=\"Bühne\" indexes=\"2,5,\"><filter var_length=\"0\" var_width=\"0\" var_height=\"0\" "
            "val_type=\"0\" val_if_cond=\"1\" filter_by=\"1\" filter_mode=\"1\" active=\"1\" tag_text=\"\" />"
            "</tab><tab title=\"leer\" /></tabs>");

  // Places deleted on a reload leave no stale entries in user tabs.
  bank_->reset_places(3);
  // The tab held places 2 and 5. The new bank has a place 2 again, but a tab refers to the places
  // themselves and not to their numbers, so it stays empty.
  EXPECT_TRUE(canvas().tabs.tab(0).places.empty());
  // Undo of the tabs brings back what was recorded.
  canvas().tabs.store_undo_step(UNDO_MODE_NORMAL);
  // The removal stands between two recorded states, so one undo goes from the state after it to
  // the one before it. The tabs keep this history apart from that of the canvas.
  canvas().tabs.remove_tab(0);
  canvas().tabs.store_undo_step(UNDO_MODE_NORMAL);
  EXPECT_EQ(canvas().tabs.tab_count(), 1u);
  canvas().tabs.undo();
  EXPECT_EQ(canvas().tabs.tab_count(), 2u);
}

TEST_F(preload_bank_test, add_tab_refuses_a_repeated_title_and_the_selection_goes_in_once) {
  fill("....");
  ktv_preloadlistview* tab = canvas().tabs.add_tab("Preloads");  // the main view's title does not count
  ASSERT_TRUE(tab);
  // A title has to be unique among the added tabs; a repeated one gives no new tab and an empty
  // result.
  EXPECT_FALSE(canvas().tabs.add_tab("Preloads"));
  canvas().toggle_selected(canvas().place(1)->self());
  canvas().toggle_selected(canvas().place(3)->self());
  const size_t states = canvas().tabs.undo_state_count();
  // Adding takes over the two selected places, empties the selection and records one step in the
  // tabs' history.
  canvas().tabs.add_selection_to_view(*tab);
  EXPECT_EQ(tab->places.size(), 2u);
  EXPECT_EQ(canvas().selection_size(), 0u);
  EXPECT_EQ(canvas().tabs.undo_state_count(), states + 1);
  canvas().toggle_selected(canvas().place(1)->self());
  // Place 1 is already in the tab, so it is not entered twice, and as nothing has changed no step
  // is recorded.
  canvas().tabs.add_selection_to_view(*tab);
  EXPECT_EQ(tab->places.size(), 2u);
  EXPECT_EQ(canvas().tabs.undo_state_count(), states + 1);
}

}  // namespace
