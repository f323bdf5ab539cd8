#pragma once
// Receivers of raw toolkit events: text fields, combos, spin controls, sliders, navigable areas, the
// playlist, the file browser, the projection-mapping editor, dialogs and the keyboard IO device take
// mouse events (wxMouseEvent) or key events (ktv_wxkeyevent) straight from the main canvas.
//
// One event kind T has two program-wide lists:
// - the grab stack: receivers that took the input (grab); the front is the most recent. An event
//   goes to them from the front until one consumes it.
// - the receiver set (ordered by address): receivers that get every event of the kind that nobody
//   on the grab stack consumed (the keyboard IO device and the playlist enter it).
//
// GUI thread only, no locks: toolkit events, the stacks and the sets are touched only there. A
// receiver may grab, release or destroy receivers (itself included) while it handles an event; the
// dispatch then skips the ones that left their list.

#include <wx/event.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <set>

// What handle_event answers: EVENT_CONSUMED stops the dispatch, anything else lets it go on.
enum t_eventreceiver_event_result : int32_t { EVENT_CONSUMED = 0, EVENT_PASSED_ON = 1 };

// The program's copy of a toolkit key event with its kind (0 key down, 1 key up, 2 character).
// It carries everything of the toolkit's event (key code, Unicode character, modifiers, raw codes).
class ktv_wxkeyevent : public wxKeyEvent {
 public:
  enum t_kind : int32_t { KEY_DOWN = 0, KEY_UP = 1, KEY_CHAR = 2 };

  ktv_wxkeyevent(const wxKeyEvent& event, int32_t kind) : wxKeyEvent(event), kind(kind) {}
  ktv_wxkeyevent(const ktv_wxkeyevent& other) = default;
  wxEvent* Clone() const override { return new ktv_wxkeyevent(*this); }

  int32_t kind;
};

template <class T>
class ktv_eventreceiver {
 public:
  virtual ~ktv_eventreceiver() = default;
  // Gets its own copy of the event.
  virtual t_eventreceiver_event_result handle_event(T event) = 0;
};

template <class T>
class ktv_mutual_exclusive_eventreceiver : public ktv_eventreceiver<T> {
 public:
  using receiver = ktv_mutual_exclusive_eventreceiver<T>;

  ktv_mutual_exclusive_eventreceiver() = default;
  ktv_mutual_exclusive_eventreceiver(const ktv_mutual_exclusive_eventreceiver&) = delete;
  ktv_mutual_exclusive_eventreceiver& operator=(const ktv_mutual_exclusive_eventreceiver&) = delete;
  // Leaves the grab stack (every occurrence) and the receiver set.
  ~ktv_mutual_exclusive_eventreceiver() override;

  virtual void release_exclusive() {}

  // To the front of the grab stack, unless it already is the front. Older entries stay, so a
  // receiver can stand on the stack more than once.
  void grab();
  // True when it is the front of the grab stack.
  bool has_grab() const;
  // Removes every occurrence from the grab stack; release_all answers how many there were.
  void release();
  size_t release_all();
  // Enters (leaves) the receiver set, which gets every event no grab-stack receiver consumed.
  void receive_all_events();
  void stop_receiving_all_events();

  // Delivers one event: to the grab stack from the front until a receiver consumes it (a receiver
  // that throws leaves the stack and ends the dispatch); when none did, to every receiver of the
  // set in address order, whose answers are ignored. Every receiver gets a fresh copy.
  static void dispatch(const T& event);

  // The program-wide lists of this event kind.
  static std::deque<receiver*>& grab_stack();
  static std::set<receiver*>& receivers();
};

extern template class ktv_mutual_exclusive_eventreceiver<wxMouseEvent>;
extern template class ktv_mutual_exclusive_eventreceiver<ktv_wxkeyevent>;

using ktv_mouse_receiver = ktv_mutual_exclusive_eventreceiver<wxMouseEvent>;
using ktv_key_receiver = ktv_mutual_exclusive_eventreceiver<ktv_wxkeyevent>;
