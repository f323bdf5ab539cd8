// Receivers of raw toolkit events: the grab stack, the receivers of every event, consumption,
// failing receivers, and receivers that change the lists while they handle an event.

#include "widgets/ktv_eventreceiver.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Records every event it gets into a shared journal, by name.
template <class T>
struct journal_receiver : ktv_mutual_exclusive_eventreceiver<T> {
  journal_receiver(std::string name, std::vector<std::string>& journal) : name(std::move(name)), journal(journal) {}
  // The name and the copy are stored before on_event and the throw, so a call that fails still
  // shows in the journal.
  t_eventreceiver_event_result handle_event(T event) override {
    journal.push_back(name);
    last = std::make_unique<T>(event);
    if (on_event) on_event();
    if (fail) throw std::runtime_error("receiver failed");
    return consume ? EVENT_CONSUMED : EVENT_PASSED_ON;
  }
  std::string name;
  // Belongs to the fixture, which outlives the receivers the tests create as locals.
  std::vector<std::string>& journal;
  bool consume = false;
  bool fail = false;
  std::function<void()> on_event;
  std::unique_ptr<T> last;
};

using key_receiver = journal_receiver<ktv_wxkeyevent>;
using mouse_receiver = journal_receiver<wxMouseEvent>;

// Shift is held in every event made here, so that a test can check that modifiers survive the
// copying.
ktv_wxkeyevent key_event(int key_code, int32_t kind) {
  wxKeyEvent event(wxEVT_CHAR);
  event.m_keyCode = key_code;
  event.m_uniChar = static_cast<wxChar>(key_code);
  event.SetShiftDown(true);
  return ktv_wxkeyevent(event, kind);
}

class eventreceiver : public ::testing::Test {
 protected:
  // Runs after the test body's locals are destroyed, so their destructors have had their chance to
  // leave the lists. The lists are shared by all receivers of one event type, and a leftover would
  // reach into the next test.
  void TearDown() override {
    EXPECT_TRUE(ktv_key_receiver::grab_stack().empty()) << "receivers leave the lists when destroyed";
    EXPECT_TRUE(ktv_key_receiver::receivers().empty());
    EXPECT_TRUE(ktv_mouse_receiver::grab_stack().empty());
  }
  std::vector<std::string> journal;
};

// The stack, front first: a, a again gives [a]; b gives [b, a]; a once more gives [a, b, a], hence
// 3. release_all takes out both of a's places and leaves [b], which the last release empties.
TEST_F(eventreceiver, grabbing_twice_in_a_row_stands_once_but_a_later_grab_stacks_again) {
  key_receiver a("a", journal), b("b", journal);
  a.grab();
  a.grab();
  EXPECT_EQ(ktv_key_receiver::grab_stack().size(), 1u);
  EXPECT_TRUE(a.has_grab());
  b.grab();
  EXPECT_FALSE(a.has_grab());
  EXPECT_TRUE(b.has_grab());
  a.grab();
  EXPECT_EQ(ktv_key_receiver::grab_stack().size(), 3u);
  EXPECT_EQ(a.release_all(), 2u);
  EXPECT_TRUE(b.has_grab());
  b.release();
  EXPECT_FALSE(b.has_grab()) << "an empty stack has no front";
}

TEST_F(eventreceiver, the_holder_gets_keys_first_and_a_consumed_key_reaches_nobody_else) {
  key_receiver keyboard_device("keyboard", journal), playlist("playlist", journal), text_field("text", journal),
      below("below", journal);
  keyboard_device.receive_all_events();
  playlist.receive_all_events();

  ktv_key_receiver::dispatch(key_event('a', ktv_wxkeyevent::KEY_CHAR));
  // Only the number is checked, as the order among listening receivers is not part of what this
  // test demands.
  EXPECT_EQ(journal.size(), 2u) << "with an empty stack every listening receiver gets the key";

  journal.clear();
  below.grab();
  // Grabbed after below, so it stands at the front and is asked first.
  text_field.grab();
  text_field.consume = true;
  ktv_key_receiver::dispatch(key_event('b', ktv_wxkeyevent::KEY_CHAR));
  EXPECT_EQ(journal, std::vector<std::string>({"text"}));
  ASSERT_TRUE(text_field.last);
  EXPECT_EQ(text_field.last->kind, ktv_wxkeyevent::KEY_CHAR) << "the copy carries the kind";
  EXPECT_EQ(text_field.last->GetKeyCode(), 'b');
  EXPECT_EQ(text_field.last->GetUnicodeKey(), static_cast<wxChar>('b'));
  EXPECT_TRUE(text_field.last->ShiftDown());

  journal.clear();
  text_field.consume = false;
  ktv_key_receiver::dispatch(key_event('c', ktv_wxkeyevent::KEY_UP));
  // Two holders and two listening receivers make 4; only the holders' order, front to back, is
  // checked.
  EXPECT_EQ(journal.size(), 4u) << "passed on down the stack, then to every listening receiver";
  EXPECT_EQ(journal[0], "text");
  EXPECT_EQ(journal[1], "below");
}

TEST_F(eventreceiver, a_failing_holder_loses_its_grab_and_ends_the_dispatch) {
  key_receiver listening("listening", journal), failing("failing", journal);
  // Listening is in the set as well as on the stack, so it would show in the journal if the
  // dispatch went on by either way.
  listening.receive_all_events();
  failing.fail = true;
  failing.grab();
  listening.grab();
  // The stack is now [failing, listening, failing]: the front one throws, and its place at the
  // back must go too, which leaves 1.
  failing.grab();
  ktv_key_receiver::dispatch(key_event('x', ktv_wxkeyevent::KEY_DOWN));
  EXPECT_EQ(journal, std::vector<std::string>({"failing"})) << "neither the rest of the stack nor the set";
  ASSERT_EQ(ktv_key_receiver::grab_stack().size(), 1u) << "every occurrence of the failing one is gone";
  EXPECT_TRUE(listening.has_grab());
  // Without its grab, listening is reached through the set alone in the second half.
  listening.release();

  // A listening receiver that fails costs only its own call.
  journal.clear();
  key_receiver second("second", journal);
  second.receive_all_events();
  listening.fail = true;
  EXPECT_NO_THROW(ktv_key_receiver::dispatch(key_event('y', ktv_wxkeyevent::KEY_DOWN)));
  // Both were called, whichever came first: the exception neither stops the other receiver nor
  // gets out of dispatch.
  EXPECT_EQ(journal.size(), 2u);
}

TEST_F(eventreceiver, receivers_that_release_or_destroy_others_during_a_dispatch_are_skipped) {
  // Held by pointer so that it can be destroyed in the middle of a dispatch.
  auto doomed = std::make_unique<mouse_receiver>("doomed", journal);
  mouse_receiver releasing("releasing", journal);
  doomed->grab();
  releasing.grab();
  // The stack is [releasing, doomed]. The callback destroys the next in line and then takes the
  // running receiver off as well. Since releasing passes the event on, the dispatch does look
  // further, and must notice that doomed is gone rather than call a dead object.
  releasing.on_event = [&] {
    doomed.reset();
    releasing.release();
  };
  EXPECT_NO_THROW(ktv_mouse_receiver::dispatch(wxMouseEvent(wxEVT_MOTION)));
  EXPECT_EQ(journal, std::vector<std::string>({"releasing"}));
  EXPECT_TRUE(ktv_mouse_receiver::grab_stack().empty());

  // A mouse receiver gets its own copy with the event's data.
  mouse_receiver copy("copy", journal);
  // No one holds a grab by now, so the press comes to this receiver through the set; releasing is
  // still alive but in neither list.
  copy.receive_all_events();
  wxMouseEvent press(wxEVT_LEFT_DOWN);
  press.m_x = 17;
  press.m_y = 23;
  ktv_mouse_receiver::dispatch(press);
  // Stops the test here if nothing arrived, before the lines below follow the pointer.
  ASSERT_TRUE(copy.last);
  EXPECT_EQ(copy.last->GetPosition(), wxPoint(17, 23));
  EXPECT_TRUE(copy.last->LeftDown());
  copy.stop_receiving_all_events();
}

}  // namespace
