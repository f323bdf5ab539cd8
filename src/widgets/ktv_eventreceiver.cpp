/*
 * Routes one event first through the receivers that grabbed the input and then, if none consumed
 * it, to the receivers listening to everything. Both lists are static per event type, so all
 * receivers of a type share them, and the destructor takes a receiver out of both. The lists hold
 * plain pointers without ownership.
 */
#include "widgets/ktv_eventreceiver.h"

#include "core/ktv_log.h"

#include <algorithm>
#include <vector>

static constexpr ktv_logger logger{"event receiver"};

namespace {

// Compares addresses without dereferencing, so r may point to a receiver that is already
// destroyed.
template <class R>
bool on_stack(const std::deque<R*>& stack, const R* r) {
  return std::find(stack.begin(), stack.end(), r) != stack.end();
}

template <class R>
size_t remove_all(std::deque<R*>& stack, const R* r) {
  const size_t before = stack.size();
  std::erase(stack, r);
  return before - stack.size();
}

}  // namespace

template <class T>
std::deque<ktv_mutual_exclusive_eventreceiver<T>*>& ktv_mutual_exclusive_eventreceiver<T>::grab_stack() {
  static std::deque<receiver*> stack;
  return stack;
}

template <class T>
std::set<ktv_mutual_exclusive_eventreceiver<T>*>& ktv_mutual_exclusive_eventreceiver<T>::receivers() {
  static std::set<receiver*> set;
  return set;
}

template <class T>
ktv_mutual_exclusive_eventreceiver<T>::~ktv_mutual_exclusive_eventreceiver() {
  remove_all(grab_stack(), this);
  receivers().erase(this);
}

template <class T>
void ktv_mutual_exclusive_eventreceiver<T>::grab() {
  auto& stack = grab_stack();
  // With A in front of B, a grab by B gives B, A, B; a release by B then removes both entries and
  // leaves A in front.
  if (stack.empty() || stack.front() != this) stack.push_front(this);
}

template <class T>
bool ktv_mutual_exclusive_eventreceiver<T>::has_grab() const {
  const auto& stack = grab_stack();
  return !stack.empty() && stack.front() == this;
}

template <class T>
void ktv_mutual_exclusive_eventreceiver<T>::release() {
  remove_all(grab_stack(), this);
}

template <class T>
size_t ktv_mutual_exclusive_eventreceiver<T>::release_all() {
  return remove_all(grab_stack(), this);
}

template <class T>
void ktv_mutual_exclusive_eventreceiver<T>::receive_all_events() {
  receivers().insert(this);
}

template <class T>
void ktv_mutual_exclusive_eventreceiver<T>::stop_receiving_all_events() {
  receivers().erase(this);
}

template <class T>
void ktv_mutual_exclusive_eventreceiver<T>::dispatch(const T& event) {
  // Both walks go over snapshots: a receiver may change the lists while it handles the event, and
  // one that has left its list (released or destroyed) is not called.
  const std::vector<receiver*> stacked(grab_stack().begin(), grab_stack().end());
  for (receiver* r : stacked) {
    // Checked before each call, as an earlier handler may have released or destroyed r. A receiver
    // that stands on the stack twice and passes the event on is called twice.
    if (!on_stack(grab_stack(), r)) continue;
    try {
      if (r->handle_event(T(event)) == EVENT_CONSUMED) return;
    } catch (...) {
      // The receiver is removed by address only: it may have destroyed itself before throwing.
      remove_all(grab_stack(), r);
      logger.debug_caught("handling an event; the receiver lost its grab");
      return;
    }
  }
  // Taken only after the stack walk, so a receiver that entered the set during that walk still
  // gets this event.
  const std::vector<receiver*> listening(receivers().begin(), receivers().end());
  for (receiver* r : listening) {
    if (!receivers().count(r)) continue;
    try {
      r->handle_event(T(event));
    } catch (...) {
      // Unlike on the grab stack, a receiver that throws here keeps its place and the others still
      // get the event.
      logger.caught("handling an event");
    }
  }
}

// The member bodies are visible only here, so another event type needs its own instantiation line.
template class ktv_mutual_exclusive_eventreceiver<wxMouseEvent>;
template class ktv_mutual_exclusive_eventreceiver<ktv_wxkeyevent>;
