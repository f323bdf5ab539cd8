#pragma once
// The main GL canvas: its first GL initialisation creates the engine objects in their fixed order and
// starts the frame timer; its GL shut-down tears them down in its own order. Each frame event of the
// timer draws one frame (PrePaint): frame clock, the show step (widget updates, the output render),
// the output window presented at the frame's stamp, the operator's window when what is left of the
// period holds it (ktv_gui_turn), then the per-frame turn of OSC, media, IO and show loading.

#include "app/ktv_engine_objects.h"
#include "app/ktv_timer.h"
#include "audio/ktv_audio_clock.h"
#include "widgets/ktv_frame_phases.h"

#include <wx/glcanvas.h>
#include <wx/stopwatch.h>
#include <wx/weakref.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

class ktv_configuration;
class ktv_heapmanager;
class ktv_timer;
class ktvGLSlaveCanvas;

class ktvGLCanvas : public wxGLCanvas {
 public:
  ktvGLCanvas(wxWindow* parent, const wxGLAttributes& attributes);
  ~ktvGLCanvas() override;

  // The required OpenGL extensions that the driver lacks, one line each; empty when KTV can run.
  std::string check_gl_extensions();
  void InitGL();
  void ShutdownGL();
  void apply_vsync();
  // "Clear all caches": every file below the cache folder goes; settings are elsewhere.
  void ClearAllCaches(wxCommandEvent& event);
  bool is_initialised() const { return initialised_; }
  // The output window's canvas that each frame presents while its frame is shown (not owned: the
  // toolkit owns the window, and the reference empties when it goes).
  void set_output_canvas(ktvGLSlaveCanvas* canvas);

  // The external synchronisation clock that MIDI time code drives (any thread).
  void set_sync_clock(int ms);
  void advance_sync_clock(int ms);
  double get_sync_clock_ms() const;
  int get_sync_hold_frames() const;

  // One complete frame (the frame event's handler; also drawn at once for a live update).
  void PrePaint(wxCommandEvent& event);
  void OnUpdateLive(wxCommandEvent& event);
  void swap_frame();

  // Input (the output canvas passes its keys here too).
  void OnMouse(wxMouseEvent& event);
  void OnWheelEnd(wxCommandEvent& event);
  void OnKeyDown(wxKeyEvent& event);
  void OnKeyUp(wxKeyEvent& event);
  void OnChar(wxKeyEvent& event);
  void OnMouseCaptureLost(wxMouseCaptureLostEvent& event);
  void OnIdle(wxIdleEvent& event);
  void handle_mousewheel(wxMouseEvent& event);

  // Tests watch the phases of a frame in their order.
  void set_phase_observer(std::function<void(const char*)> observer) { phase_observer_ = std::move(observer); }
  // Tests decide the operator's window's turns on a clock of their own (the audio clock otherwise).
  void set_gui_turn_clock(ktv_gui_turn::inputs clock) { gui_turn_ = ktv_gui_turn(std::move(clock)); }

 private:
  void OnPaint(wxPaintEvent& event);
  void OnSize(wxSizeEvent& event);
  void OnEraseBackground(wxEraseEvent& event);
  // The wheel-end event is posted to this canvas from start_input until stop_input.
  void start_input();
  void stop_input();
  // The operator's window: the GUI frame, main window layout, panels, editor overlay, GUI render and
  // swap, then the GUI windows outside the canvas.
  void draw_gui_step();
  // Names the phase of the frame that starts here: its time counts in frame_phases(). The observer
  // comes first: what it does for the phase before (a bench's flush) counts in that phase.
  void phase(const char* name) {
    if (phase_observer_) phase_observer_(name);
    frame_phases().begin(name);
  }

  bool initialised_ = false;
  bool in_preprint_ = false;             // re-entrancy guard of PrePaint
  ktv_heapmanager* heap_ = nullptr;      // the engine's reference from InitGL to ShutdownGL
  ktv_configuration* config_ = nullptr;  // the engine's reference from InitGL to ShutdownGL
  ktv_engine_objects engine_;            // made by InitGL, deleted step by step by ShutdownGL
  std::unique_ptr<ktv_timer> frame_timer_;
  wxStopWatch run_clock_;          // since the frame timer started
  mutable std::mutex sync_mutex_;  // guards sync_hold_frames_ and sync_clock_ms_
  int sync_hold_frames_ = 0;
  double sync_clock_ms_ = 0;
  std::function<void(const char*)> phase_observer_;
  ktv_gui_turn gui_turn_{{ktv_audio_clock_ms, [] { return g_frame_stamp_ms.load(); }}};
  wxWeakRef<ktvGLSlaveCanvas> output_canvas_;
  wxMouseEvent kept_wheel_event_;  // the last wheel event; GUI thread only
  wxDECLARE_EVENT_TABLE();
};

// The delayed event that ends a burst of wheel steps, one second after its last step.
wxDECLARE_EVENT(g_wheel_end_event_type, wxCommandEvent);

// "Clear all caches" on the folder: deletes every file below it (folders only when empty) while
// the media library is held; answers the number of files removed.
size_t clear_all_caches(const std::string& folder);

// The 2D view of the main canvas: 17 units wide, y up, origin lower left.
void setup_2d_view();
// Sleeps the given microseconds; nothing for 0 or less.
void sleep_for_us(int64_t microseconds);

// Frame time before which regular timer frames are skipped after a live update.
extern double g_live_update_hold_ms;
