#pragma once
// The frame timer: keeps a schedule of frame times on the audio clock and hands every scheduled
// frame to the GUI thread as one posted frame event. It never draws. Two brakes keep the GUI
// thread's queue from filling up: no frame is posted while one is drawn, and while posted frames are
// unhandled up to 100 ticks are held back.
//
// ktv_frame_scheduler is the schedule itself, free of threads and windows; ktv_timer drives it from
// PortTime's 1 ms thread and posts the frame events to the main canvas.

#include <wx/event.h>
#include <wx/timer.h>

#include <atomic>
#include <functional>

// Shared between the timer thread and the GUI thread.
extern std::atomic<double> g_frame_stamp_ms;     // stamp of the last posted frame (audio clock ms)
extern std::atomic<double> g_frame_offset_ms;    // correction for the next tick (OSC synchronisation)
extern std::atomic<int> g_pending_frame_events;  // posted and not yet handled
extern std::atomic<bool> g_rendering;            // set while a frame is drawn
extern std::atomic<bool> g_idle_seen;            // set by the canvas's idle handler
wxDECLARE_EVENT(g_frame_event_type, wxCommandEvent);

// "/performance/" "prevent_queue_flood", bound at first use and kept current by the settings store:
// with it on, at most one frame is posted per idle phase of the GUI thread.
std::atomic<bool>& prevent_queue_flood_setting();

// Nudges the schedule by ms at the next tick (from the OSC receive thread).
void frame_schedule_add_offset(double ms);

class ktv_frame_scheduler {
 public:
  struct inputs {
    std::function<double()> clock_ms;  // the audio clock
    std::function<bool()> gate;        // frame_timer_gate
    std::function<int()> frame_rate;   // frames per second, already kept to its range
    std::function<bool()> prevent_queue_flood;
    std::function<void()> post_frame;  // posts one frame event
  };
  explicit ktv_frame_scheduler(inputs in) : in_(std::move(in)) {}

  // One tick (without the PortTime start). True when a frame was posted.
  bool tick();
  // The GUI thread's tick once a frame is done (at its next idle turn): a frame that ran past the
  // next slot is followed at once, without waiting for the timer thread's next tick and two thread
  // wake-ups; after a frame that fitted the schedule is not yet due, so the spacing stays the timer's.
  bool frame_finished();

  double slot_ms() const { return slot_ms_; }
  int hold_budget() const { return hold_budget_; }

 private:
  inputs in_;
  double slot_ms_ = 0;   // time of the last scheduled frame; timer thread only
  int hold_budget_ = 0;  // ticks that may still be held back; timer thread only
  bool slot_started_ = false;
};

// The operator's window's share of a frame. The audience's picture is made and presented first, at
// the show's rate; the GUI step (main window layout, panels, editor overlay, GUI render and swap, the
// GUI windows outside the canvas) follows when what is left of the frame's period holds it (as long
// as its last draw took), and whatever the show takes when the next frame (as far off as this one
// came after the last, at least a period) would find its last draw kMaxGapMs old. A frame that skips
// it starts no GUI frame: the GUI's input waits in its queues for the next drawn one.
class ktv_gui_turn {
 public:
  static constexpr double kMaxGapMs = 100;  // the operator's window is drawn at least 10 times a second
  struct inputs {
    std::function<double()> clock_ms;  // the audio clock
    std::function<double()> stamp_ms;  // the frame timer's stamp of the frame drawn (g_frame_stamp_ms)
  };
  explicit ktv_gui_turn(inputs in) : in_(std::move(in)) {}

  // At the start of a frame: its period begins at the later of now and the frame's stamp (a frame
  // posted ahead of its slot waits for it before its output is presented).
  void frame_started(double period_ms);
  // After the output's present: whether this frame draws the operator's window.
  bool due() const;
  // Around the GUI step of a frame that draws it.
  void gui_started();
  void gui_finished();

 private:
  inputs in_;
  double period_end_ms_ = 0;
  double frame_start_ms_ = -1;  // of the frame running; -1 before the first
  double next_frame_ms_ = 0;    // how far off the next frame's turn is expected
  double last_start_ms_ = 0;    // of the last GUI step
  double last_cost_ms_ = 0;     // what the last GUI step took
  bool drawn_ = false;          // a GUI step has started
};

// True unless the program shuts down, rendering is paused or the main canvas has no width; when it
// answers false it also empties the frame time history.
bool frame_timer_gate();

class ktvGLCanvas;

class ktv_timer : public wxTimer {
 public:
  explicit ktv_timer(ktvGLCanvas* canvas);
  ~ktv_timer() override;

  bool Start(int milliseconds = -1, bool one_shot = false) override;
  // One tick from any thread but PortTime's (the GUI thread's first one starts PortTime).
  void Notify() override;
  // One tick; the caller holds the timer lock, as the PortTime callback does.
  void tick();
  // After a drawn frame (GUI thread): ktv_frame_scheduler::frame_finished under the timer lock.
  void frame_finished();

 private:
  ktvGLCanvas* canvas_;
  ktv_frame_scheduler scheduler_;
};
