#pragma once
// Undo on two levels.
//
// Every editable object keeps its own history of states in a ktv_undoable<T>, T being whatever
// snapshot suits it (an XML document, a shared pointer to a state record, a list). Each recording
// also enters the owning widget into the program-wide pending undo group; a ktv_undo_group_scope
// around one operator action turns the pending widgets into one undo group, so that the menu's Undo
// and Redo step every object touched by that action together.
//
// Recording can be suspended (loading, and undo and redo themselves while they restore a state).
//
// GUI thread only: the histories, the group stacks, the pending group and the suspend counter have
// no lock.
//
// The group operations that call the widgets' undo and redo (undo_redo_group, undo_group_undo,
// undo_group_redo) are defined with the widget framework; everything else here needs no widget.
// (Some callers know push_state and store_undo_step as store_step and store_step_with_owner.)

#include "core/ktv_configuration.h"
#include "core/ktv_log.h"
#include "core/ktv_ptr.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <iterator>
#include <memory>
#include <set>
#include <vector>

class ktv_widget;

// ---- program-wide undo groups ----

// One undo group: the widgets touched by one action (each once, ordered by address) and its tag.
// Tag 0: ordinary action; tag 1: applied even when some of its widgets no longer exist.
struct t_undo_group {
  std::set<ktv_wptr<ktv_widget>> widgets;
  int32_t tag = 0;
};
// Newest group at the back.
using t_undo_stack = std::deque<t_undo_group>;

t_undo_stack& undo_stack();
t_undo_stack& redo_stack();
// The widgets recorded since the last commit.
std::set<ktv_wptr<ktv_widget>> undo_pending_widgets();

// Adds the widget to the pending group (once) and empties the redo stack.
void undo_group_add_widget(const ktv_wptr<ktv_widget>& widget);
// Pushes the pending group, when it is not empty, with the pending tag onto the undo stack.
void undo_group_commit();
// Empties the undo and the redo stack; the pending group stays. Called when a show is loaded.
void undo_groups_clear();

// Every undo group committed, undone or redone is a change of the show. The show's owner marks the
// moment the show was saved, loaded or made new; a change after that is one the show file lacks.
void undo_changes_note();
// Commits the pending group first: what was recorded until now is in the show as saved or loaded.
void undo_changes_mark_saved();
bool undo_changes_unsaved();

// Raises (true) or lowers (false) the suspend counter; recording in mode 0 is off while it is above 0.
void undo_set_suspended(bool suspended);
bool undo_is_suspended();

// Moves the newest usable group from one stack to the other and applies operation to each of its
// widgets (ascending address). A group is usable when its tag is 1 or all its widgets still exist;
// unusable groups are dropped and the next older one is tried. An exhausted stack gives a debug
// message and a short beep. Defined with the widget framework.
void undo_redo_group(t_undo_stack& from, t_undo_stack& to, void (ktv_widget::*operation)());
// The menu's Undo and Redo, with the busy cursor shown while the group is applied.
void undo_group_undo();
void undo_group_redo();

// Everything recorded while it lives becomes one group with the given tag: the constructor commits
// what was pending before, the destructor sets the pending tag and commits.
class ktv_undo_group_scope {
 public:
  explicit ktv_undo_group_scope(int32_t tag = 0);
  ~ktv_undo_group_scope();
  ktv_undo_group_scope(const ktv_undo_group_scope&) = delete;
  ktv_undo_group_scope& operator=(const ktv_undo_group_scope&) = delete;

 private:
  int32_t tag_;
};

// Recording suspended while it lives.
class ktv_undo_suspend_scope {
 public:
  ktv_undo_suspend_scope() { undo_set_suspended(true); }
  ~ktv_undo_suspend_scope() { undo_set_suspended(false); }
  ktv_undo_suspend_scope(const ktv_undo_suspend_scope&) = delete;
  ktv_undo_suspend_scope& operator=(const ktv_undo_suspend_scope&) = delete;
};

// ---- one object's history ----

// How push_state records.
enum t_undo_mode : int32_t {
  UNDO_MODE_NORMAL = 0,     // only while recording is not suspended; the owner joins the pending group
  UNDO_MODE_FORCED = 1,     // also while suspended; the owner joins the pending group
  UNDO_MODE_UNGROUPED = 2,  // also while suspended; the owner does not join the pending group
};

// Read at every recording: how many states a history keeps.
int32_t undo_history_depth();

template <class T>
class ktv_undoable {
 public:
  ktv_undoable() = default;
  ktv_undoable(const ktv_undoable&) = delete;
  ktv_undoable& operator=(const ktv_undoable&) = delete;
  virtual ~ktv_undoable() {
    for (const std::unique_ptr<T>& state : states_) free_state(*state);
  }

  // A new T holding a copy of the owner's current state.
  virtual T get_state() = 0;
  // Restores the owner from a state (a copy of the stored one) and notifies its dependants.
  virtual void set_state(T state) = 0;
  // Releases what a stored state holds, just before the history drops it.
  virtual void free_state(T& /*state*/) {}
  virtual bool can_undo() { return true; }
  virtual bool can_redo() { return true; }

  // Records the owner's current state as the newest one.
  void push_state(const ktv_wptr<ktv_widget>& owner, int32_t mode) {
    if (undo_is_suspended() && mode == UNDO_MODE_NORMAL) return;
    if (position_ > 0) {
      // Drop the states newer than the one shown: a new recording ends the redo branch.
      for (int32_t i = 0; i < position_ && !states_.empty(); ++i) {
        free_state(*states_.back());
        states_.pop_back();
      }
      position_ = 0;
    }
    states_.push_back(std::make_unique<T>(get_state()));
    if (static_cast<int64_t>(states_.size()) > undo_history_depth()) {
      free_state(*states_.front());
      states_.erase(states_.begin());
    }
    if (mode != UNDO_MODE_UNGROUPED) undo_group_add_widget(owner);
  }

  // The usual entry point: records with the widget this history belongs to as owner. Nothing is
  // recorded when the history is not part of a widget; throws "No strong pointer yet" when the
  // widget is not registered. The owning class must have ktv_widget complete where it calls this.
  template <class W = ktv_widget>
  void store_undo_step(int32_t mode) {
    W* widget = dynamic_cast<W*>(this);
    if (!widget) return;
    push_state(ktv_wptr<ktv_widget>(widget), mode);
  }

  // One step older; beyond the oldest state nothing happens.
  void undo() {
    const int32_t n = position_ + 1;
    if (n < 0 || n >= static_cast<int32_t>(states_.size())) return;
    if (!can_undo()) return;
    position_ = n;
    ktv_undo_suspend_scope suspended;
    if (position_ < static_cast<int32_t>(states_.size())) set_state(undo_states()[position_]);
  }

  // One step newer; at the newest state only a debug message.
  void redo() {
    if (position_ < 1) {
      KTV_DEBUG("Warning: template <class T> class ktv_undoable::redo() - redo beyond history");
      return;
    }
    if (!can_redo()) return;
    --position_;
    if (position_ < static_cast<int32_t>(states_.size())) {
      ktv_undo_suspend_scope suspended;
      set_state(undo_states()[position_]);
    }
  }

  // The stored states, newest first.
  class t_states {
   public:
    using t_stored = std::vector<std::unique_ptr<T>>;
    class iterator {
     public:
      using iterator_category = std::forward_iterator_tag;
      using value_type = T;
      using difference_type = std::ptrdiff_t;
      using pointer = const T*;
      using reference = const T&;
      explicit iterator(typename t_stored::const_reverse_iterator at) : at_(at) {}
      const T& operator*() const { return **at_; }
      const T* operator->() const { return at_->get(); }
      iterator& operator++() {
        ++at_;
        return *this;
      }
      bool operator==(const iterator& other) const { return at_ == other.at_; }

     private:
      typename t_stored::const_reverse_iterator at_;
    };
    explicit t_states(const t_stored& states) : states_(states) {}
    iterator begin() const { return iterator(states_.rbegin()); }
    iterator end() const { return iterator(states_.rend()); }
    const T& front() const { return *states_.back(); }
    const T& operator[](size_t newer) const { return *states_[states_.size() - 1 - newer]; }
    size_t size() const { return states_.size(); }
    bool empty() const { return states_.empty(); }

   private:
    const t_stored& states_;
  };

  int32_t undo_position() const { return position_; }
  size_t undo_state_count() const { return states_.size(); }
  t_states undo_states() const { return t_states(states_); }

 private:
  // Oldest first. Most objects (every cell of a cue grid) hold one state all their life: a vector
  // holds it in two small blocks, where a deque takes two of half a kilobyte and its map. The
  // states are held by pointer, so that dropping the oldest moves no state.
  std::vector<std::unique_ptr<T>> states_;
  int32_t position_ = 0;  // the state the owner shows; 0 is the newest
};
