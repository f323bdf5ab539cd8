#pragma once
// The milliseconds each phase of the main canvas's frame takes (frame clock, layout with the output
// render, GUI, swap, output window ...). The canvas names each phase as it starts; the time from one
// name to the next is that phase's. Two figures per phase: the mean per drawn frame since the last
// clear (what a measurement of a span reads) and a recent mean that follows the last second or so
// (what the status strip shows the operator who asks why the output is slow). A phase named twice
// in one frame counts both times.

#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class ktv_frame_phases {
 public:
  struct t_phase {
    std::string name;
    double mean_ms = 0;    // per drawn frame since the last clear
    double recent_ms = 0;  // per drawn frame, the last frames weighted most
  };
  using t_clock = std::chrono::steady_clock;

  // Ends the phase running (if any) and starts `name`, which must outlive the program (a literal).
  // The first phase of a frame starts the frame.
  void begin(const char* name, t_clock::time_point now = t_clock::now());
  // Ends the frame: its phases count towards both means. Nothing for a frame that had no phase.
  void end_frame(t_clock::time_point now = t_clock::now());
  // Forgets the frame running (one ended before it was drawn): it counts nowhere.
  void abandon_frame();
  // The phases in the order they first ran.
  std::vector<t_phase> phases() const;
  int64_t frames() const;
  // Starts the means since-clear again (the recent ones go on).
  void clear();

 private:
  static constexpr size_t kMaxPhases = 32;  // the frame has about fifteen
  struct t_slot {
    const char* name = nullptr;
    double frame_ms = 0;  // in the frame running
    double total_ms = 0;  // since clear
    double recent_ms = 0;
  };
  t_slot* slot_of(const char* name);

  mutable std::mutex mutex_;  // the GUI thread writes; a bench or the status strip may read
  std::array<t_slot, kMaxPhases> slots_{};
  size_t used_ = 0;
  t_slot* running_ = nullptr;
  t_clock::time_point started_{};
  int64_t frames_ = 0;
  bool recent_started_ = false;
};

// The main canvas's phases (GUI thread writes, any thread reads).
ktv_frame_phases& frame_phases();
