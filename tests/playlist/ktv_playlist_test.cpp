// The playlist on real grids with recording items: transport and pause rules, IO values, the
// deferred requests once per frame, time code, the OSC reply, state keys and commands, addresses,
// whole-playlist undo and the delayed start of a loaded show.

#include "core/ktv_frame_clock.h"
#include "editor/ktv_editor.h"
#include "playlist/ktv_playlistcuecomment.h"
#include "playlist_test_support.h"
#include "support/ktv_observer_scope.h"

#include <gtest/gtest.h>
#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>

#include <array>
#include <thread>

namespace ktv::test {
namespace {

using transport_test = playlist_test;

// Drives a button the way the end of a click does: the value falling to 0 makes the playlist act
// at once, so a test can read the trace on the next line.
void release(ktv_widget& button) { button.setValue(0); }
// A click on the go-to-cue number, as its GUI button reports it.
void click_go_to_cue(ktv_playlist& playlist) {
  // Enters through the playlist's child event handler, so the number or name comes from the prompt
  // installed with playlist_set_go_to_cue_prompt.
  playlist.on_child_event({PLAYLIST_CHILD_GO_TO_CUE, 0, 0, t_widget_event_kind::BUTTON_CLICKED});
}

// What write_reply appends: the one string argument.
std::string reply_of(ktv_playlist& playlist) {
  // The stream writes into this buffer and does not own it, so the buffer has to outlive both the
  // stream and the message read back from it. oscpack throws if the reply outgrows it.
  std::array<char, 512> buffer{};
  osc::OutboundPacketStream stream(buffer.data(), buffer.size());
  stream << osc::BeginMessage("/ktv/reply");
  playlist.write_reply(stream);
  stream << osc::EndMessage;
  const osc::ReceivedMessage message(
      osc::ReceivedPacket(stream.Data(), static_cast<osc::osc_bundle_element_size_t>(stream.Size())));
  // AsString points into the local buffer; returning std::string copies the text before that
  // buffer goes. An argument of another type throws, which fails the test.
  return message.ArgumentsBegin()->AsString();
}

TEST_F(transport_test, play_pause_and_hold_pause_follow_their_rules) {
  ktv_playlist playlist;
  ktv_playlistcontainer& grid = *playlist.active_grid();
  put(grid, 0, 0);
  release(playlist.play_button);
  EXPECT_EQ(trace(), "A 0.0");
  release(playlist.pause_button);
  EXPECT_TRUE(playlist.is_paused());
  EXPECT_FALSE(playlist.pause_button.toggled);
  // Drops what playing and pausing recorded, so the trace below holds just what the resuming
  // play() adds.
  call_trace().clear();
  playlist.play();
  EXPECT_FALSE(playlist.is_paused()) << "play while paused resumes";
  EXPECT_EQ(trace(), "z 0.0") << "and plays no row";
  playlist.toggle_pause();
  playlist.toggle_pause();
  EXPECT_FALSE(playlist.is_paused()) << "pausing twice resumes";
  // hold_pause: a hold ends its own pause, never the operator's.
  const struct {
    bool operator_paused;
    bool paused_after_release;
  } holds[] = {{false, false}, {true, true}};
  // In the first row the hold itself pauses, so its release resumes. In the second the pause was
  // there before the hold, so the release must leave it, and the loop's last line ends it.
  for (const auto& h : holds) {
    if (h.operator_paused) playlist.toggle_pause();
    playlist.hold_pause(true);
    EXPECT_TRUE(playlist.is_paused());
    playlist.hold_pause(false);
    EXPECT_EQ(playlist.is_paused(), h.paused_after_release) << h.operator_paused;
    if (playlist.is_paused()) playlist.toggle_pause();
  }
}

TEST_F(transport_test, io_values_on_the_go_to_cue_children) {
  ktv_playlist playlist;
  ktv_playlistcontainer& grid = *playlist.active_grid();
  // Rows count from 0 here while the button's value counts from 1: value 5 with play traces "A
  // 0.4" and leaves the current cue at 5. Value 0 names no cue, so the cue stays at 2 and nothing
  // plays.
  put(grid, 0, 4);
  const struct {
    ktv_internalindexforwarding_textbutton* child;
    float value;
    int cue_after;
    const char* trace;
  } cases[] = {
      {&playlist.go_to_cue_button, 5, 5, ""},
      {&playlist.go_to_cue_and_play_button, 5, 5, "A 0.4"},
      {&playlist.go_to_cue_and_play_button, 0, 2, ""},
  };
  for (const auto& c : cases) {
    // Starting each case from cue 2 keeps the 5 left by the case before from passing for a result,
    // above all where value 0 must change nothing.
    grid.set_current_cue(2, false);
    call_trace().clear();
    c.child->set_value_from_io({c.value, c.value, IO_VALUE_SET, IO_SOURCE_OSC});
    EXPECT_EQ(grid.get_current_cue(), c.cue_after) << c.value;
    EXPECT_EQ(trace(), c.trace) << c.value;
  }
  // Go to start with three tabs, the third active: tab 1 becomes active at its first row; the
  // others keep their current cues.
  ktv_playlistcontainer* second = playlist.add_container();
  ktv_playlistcontainer* third = playlist.add_container();
  // Different cues, neither of them 0, show whether go to start touches a grid other than the
  // first, which itself still stands at 2 from the last case.
  second->set_current_cue(4, false);
  third->set_current_cue(6, false);
  playlist.set_active_index(2);
  release(playlist.step_first_button);
  EXPECT_EQ(playlist.get_active_index(), 0);
  EXPECT_EQ(grid.get_current_cue(), 0);
  EXPECT_EQ(second->get_current_cue(), 4);
  EXPECT_EQ(third->get_current_cue(), 6);
}

TEST_F(transport_test, deferred_requests_run_once_in_the_next_frame_update) {
  ktv_playlist playlist;
  ktv_playlistcontainer& grid = *playlist.active_grid();
  put(grid, 0, 0);
  put(grid, 0, 3);
  // Requests are stamped with the frame counter, so the test sets it by hand to control their age.
  g_frame_counter = 100;
  grid.set_current_cue(3, false);
  // The play is asked for before the go to start, yet the trace below has them the other way
  // round: update() sets the order, not the calls. Played first, the grid would have started from
  // cue 3.
  playlist.schedule_play();
  playlist.request_go_to_start();
  playlist.update();
  EXPECT_EQ(trace(), "R 0.0, R 0.3, A 0.0") << "the go to start (its resets) comes first, then the play";
  EXPECT_EQ(playlist.scheduled_play_frame(), -33);
  EXPECT_FALSE(playlist.go_to_start_requested());
  call_trace().clear();
  playlist.update();
  EXPECT_EQ(trace(), "") << "each request is served once";
  // A request two frames old is not served any more.
  playlist.schedule_play();
  // The request was made in frame 100, so at 102 it is two frames old and is dropped.
  g_frame_counter = 102;
  playlist.update();
  EXPECT_EQ(trace(), "");
  // The counter is global; it is put back so that later tests do not inherit this one's frames.
  g_frame_counter = 0;
}

TEST_F(transport_test, a_locate_then_running_time_code_plays_the_time_code_cues) {
  ktv_playlist playlist;
  ktv_playlistcontainer& grid = *playlist.active_grid();
  // The comment cell's text is what gives row 2 its time code; the item played for it sits in
  // column 1 of the same row.
  grid.get_cue_comment_cell(2)->set_text("00:00:10:00");
  put(grid, 1, 2);
  grid.set_current_cue(6, false);
  playlist.set_locate_timecode_text("00:00:05:00");  // as the MIDI thread does
  playlist.update();
  EXPECT_EQ(grid.get_current_cue(), 0) << "a locate sends the playlist to the start";
  // The codes pass the cue's 00:00:10:00 without ever equalling it: 09:00 lies before it and 10:01
  // after, so crossing the time has to be enough.
  for (const char* code : {"00:00:09:00", "00:00:10:01"}) {
    playlist.set_timecode_text(code);
    playlist.update();
  }
  // Time code only schedules the play, so another update is needed before the item is heard of in
  // the trace.
  playlist.update();  // the scheduled play
  EXPECT_EQ(trace(), "R 1.2, A 1.2") << "reset by the locate, then played by its time code";
  EXPECT_EQ(grid.get_current_cue(), 3);
  // An earlier code than the one processed is ignored.
  playlist.set_timecode_text("00:00:01:00");
  playlist.update();
  // The text is still kept as the latest code received, though it moves no cue.
  EXPECT_EQ(playlist.timecode_latest(), "00:00:01:00");
  EXPECT_EQ(grid.get_current_cue(), 3);
}

TEST_F(transport_test, time_code_written_by_another_thread_reaches_the_grids) {
  ktv_playlist playlist;
  ktv_playlistcontainer& grid = *playlist.active_grid();
  grid.get_cue_comment_cell(5)->set_text("00:00:02:00");
  put(grid, 0, 5);
  std::thread midi([&] {
    playlist.set_locate_timecode_text("00:00:00:00");
    // 120 frames at 30 per second: the last, 119, gives 119 / 30 = 3 and 119 % 30 = 29, so
    // "00:00:03:29". The cue's 00:00:02:00 is passed at frame 60.
    for (int frame = 0; frame < 120; ++frame) {
      playlist.set_timecode_text(wxString::Format("00:00:%02d:%02d", frame / 30, frame % 30).utf8_string());
    }
  });
  // Updates run while the thread writes, so how many codes each one sees differs from run to run.
  // That is why the trace is searched for "A 0.5" and not compared whole.
  for (int i = 0; i < 200; ++i) playlist.update();
  midi.join();
  // After the join no more codes arrive; these updates take in the last one and run a play it may
  // have scheduled.
  for (int i = 0; i < 3; ++i) playlist.update();
  EXPECT_EQ(playlist.timecode_latest(), "00:00:03:29");
  EXPECT_NE(trace().find("A 0.5"), std::string::npos) << trace();
}

TEST_F(transport_test, osc_reply_state_keys_and_the_select_command) {
  ktv_playlist playlist;
  ktv_playlistcontainer& grid = *playlist.active_grid();
  playlist.add_container();
  EXPECT_EQ(reply_of(playlist), "stopped");
  recording_item* item = put(grid, 1, 0);
  // Time left on the item keeps the grid playing after its row has started, which the reply and
  // play_state report.
  item->remaining_ms = 3000;
  grid.play_func(true);
  EXPECT_EQ(reply_of(playlist), "playing");
  std::map<std::string, float> state;
  playlist.write_osc_state("/ktv/", state);
  EXPECT_EQ(state.at("/ktv/playlist/play_state"), 1.0f);
  EXPECT_EQ(state.at("/ktv/playlist/pause_state"), 0.0f);
  EXPECT_EQ(state.at("/ktv/playlist/playlistcontainer0/active_cue"), 1.0f);
  EXPECT_EQ(state.at("/ktv/playlist/playlistcontainer1/active_cue"), 0.0f);
  // The prefix already ends in a slash, so a key part that began with one would show here as a
  // double slash.
  for (const auto& [key, value] : state) EXPECT_EQ(key.find("//"), std::string::npos) << key;
  playlist.toggle_pause();
  EXPECT_EQ(reply_of(playlist), "paused") << "paused wins over playing";

  grid.get_cue_comment_cell(4)->set_text("Finale");
  std::array<char, 256> buffer{};
  osc::OutboundPacketStream stream(buffer.data(), buffer.size());
  stream << osc::BeginMessage("/ktv/playlist") << "ID7"
         << "SELECT"
         << "Fin" << osc::EndMessage;
  const osc::ReceivedMessage message(
      osc::ReceivedPacket(stream.Data(), static_cast<osc::osc_bundle_element_size_t>(stream.Size())));
  // "Fin" is enough to find the comment "Finale" in row 4, which makes the current cue 5. The ID
  // is both the message's first argument and the one passed in.
  EXPECT_TRUE(playlist.handle_command(message, "ID7"));
  EXPECT_EQ(grid.get_current_cue(), 5);
  EXPECT_FALSE(playlist.is_paused()) << "a jump ends the pause";
}

TEST_F(transport_test, addresses_below_the_playlist) {
  ktv_playlist playlist;
  ktv_playlistcontainer& grid = *playlist.active_grid();
  const auto resolve = [&](std::vector<std::string> e) { return playlist.resolve_address(e).raw(); };
  EXPECT_EQ(resolve({}), &playlist);
  EXPECT_EQ(resolve({"gotostart"}), &playlist.step_first_button);
  EXPECT_EQ(resolve({"GoToCueAndPlay"}), &playlist.go_to_cue_and_play_button);
  EXPECT_EQ(resolve({"container", "active"}), &grid);
  EXPECT_EQ(resolve({"container", "2"}), nullptr);
  // In an address column 0 holds the cue comments, so item columns are shifted by one, and rows
  // count from 1: column 1, row 1 is the item at {0, 0}.
  EXPECT_EQ(resolve({"container", "active", "column", "0", "row", "1"}), grid.get_cue_comment_cell(0).raw());
  EXPECT_EQ(resolve({"container", "active", "column", "1", "row", "1"}), grid.get_item({0, 0}).raw());
  EXPECT_EQ(resolve({"container", "active", "column", "9", "row", "1"}), nullptr);
  EXPECT_EQ(resolve({"nothing"}), nullptr);
}

TEST_F(transport_test, cancelling_go_to_cue_changes_nothing) {
  ktv_playlist playlist;
  ktv_playlistcontainer& grid = *playlist.active_grid();
  grid.get_cue_comment_cell(3)->set_text("Act 2");
  grid.set_current_cue(6, false);
  playlist.toggle_pause();
  // An empty optional stands for a cancelled prompt. The lambda captures it by reference, so
  // assigning it later changes the answer without installing a new prompt.
  std::optional<wxString> answer;
  playlist_set_go_to_cue_prompt([&] { return answer; });
  click_go_to_cue(playlist);
  EXPECT_EQ(grid.get_current_cue(), 6);
  EXPECT_TRUE(playlist.is_paused());
  answer = wxString("Act");
  click_go_to_cue(playlist);
  EXPECT_EQ(grid.get_current_cue(), 4);
  EXPECT_FALSE(playlist.is_paused());
  // The installed prompt refers to a local of this test and must be removed before that local goes
  // out of scope.
  playlist_set_go_to_cue_prompt({});
}

TEST_F(transport_test, the_delayed_start_of_a_loaded_show_plays) {
  ktv_playlist playlist;
  put(*playlist.active_grid(), 2, 0);
  frame_clock_set(1000);
  // The condition is checked in update() against the frame clock: at 1000 it does not hold yet, at
  // 1600 it does, and the play follows in that same update.
  playlist.add_condition("millis>1500", ktv_wptr<ktv_widget>(&playlist), PLAYLIST_EVENT_DELAYED_PLAY, true);
  playlist.update();
  EXPECT_EQ(trace(), "");
  frame_clock_set(1600);
  playlist.update();
  EXPECT_EQ(trace(), "A 2.0");
  frame_clock_set(0);
}

TEST_F(transport_test, undo_restores_every_grid_while_the_playlist_tab_is_active) {
  ktv_editor editor(t_editor_build::work_area);
  // Undo depends on which tab is in front, so the editor has to be reachable through g_editor
  // while the test runs.
  ktv::test::observer_scope observe_editor(g_editor, editor);
  editor.select_tab(EDITOR_TAB_PLAYLIST);
  ktv_playlist& playlist = *editor.get_playlist();
  ktv_playlistcontainer& grid = *playlist.active_grid();
  grid.get_cue_comment_cell(1)->set_text("before");
  // A step is stored as a pair, true before the change and false after it; undo goes back to the
  // first state and redo to the second.
  playlist.store_undo_step(true);
  // A weak pointer does not keep the replaced item alive, so the check after undo() shows that the
  // undo state held the very same object, not a copy.
  const ktv_wptr<ktv_playlistitem> before = grid.get_item({0, 1});
  put(grid, 0, 1);
  grid.get_cue_comment_cell(1)->set_text("after");
  playlist.store_undo_step(false);
  playlist.undo();
  EXPECT_EQ(grid.get_item({0, 1}).raw(), before.raw());
  EXPECT_EQ(grid.get_cue_comment_text(1), "before");
  playlist.redo();
  EXPECT_EQ(grid.get_item({0, 1})->type, PLAYLISTITEM_FADE);
  // With the setting off nothing is recorded.
  config()->set_bool("/windows/misc/playlistgrid", "checkbox_playlist_undo", false);
  // Only the count is compared, since the steps recorded before the setting went off remain.
  const size_t count = playlist.undo_state_count();
  playlist.store_undo_step(true);
  EXPECT_EQ(playlist.undo_state_count(), count);
  // Undo only while the Playlist tab is shown.
  editor.select_tab(EDITOR_TAB_PRELOAD);
  // The step undone and redone above is still there to undo, so the fade item staying in place
  // comes from the tab and not from an empty history.
  playlist.undo();
  EXPECT_EQ(grid.get_item({0, 1})->type, PLAYLISTITEM_FADE);
}

}  // namespace
}  // namespace ktv::test
