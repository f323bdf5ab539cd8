#pragma once
// The status panel: a one-line strip at the lower left of the main window, below the editor. Widgets
// put a short text there while the pointer hovers them; while the pointer rests in the lower left
// corner of the canvas it shows the frame rate instead (and, hovered there, a list of the frame's
// phases with the milliseconds each takes), and while no window of the program has the
// keyboard focus it warns about that. Its bbox is set every frame by the main window layout.

#include "widgets/ktv_widget.h"

#include <cstdint>
#include <functional>
#include <string>

class ktv_linksunten : public ktv_widget {
 public:
  ktv_linksunten() = default;
  ~ktv_linksunten() override;
  t_widget_type get_type() const override { return WIDGET_TYPE_LINKSUNTEN; }
  // status_text := "[ " + text + " ]".
  virtual void set_status_text(const std::string& text);
  // A notice the operator must see: shown in the warning colour in place of the status text for
  // kNoticeMs of the frame clock, whatever the pointer hovers meanwhile.
  void hold_notice(const std::string& text);
  static constexpr int64_t kNoticeMs = 8000;
  // What the strip shows now: the held notice while it lasts, else status_text.
  const std::string& shown_text() const;
  bool notice_held() const;
  // The GUI window "ktv_linksunten" at the bbox, showing status_text.
  void draw() override;
  // The line the next draw shows for a pointer at (x, y) in canvas pixels (y from the bottom):
  // writes the frame rate, the progress of work running off the GUI thread (background_work_text) or
  // the focus warning into status_text where they apply.
  void refresh_status_text(int pointer_x, int pointer_y, bool has_focus, float frame_rate,
                           const std::string& sync_master);

  // The pointer rests where the frame rate is asked for.
  static bool frame_rate_asked(int pointer_x, int pointer_y);
  // "Milliseconds per frame:" and a line per phase of the frame with its recent mean.
  static std::string frame_phases_text();

  std::string status_text;

 private:
  std::string notice_;
  int64_t notice_until_ms_ = 0;
  std::string work_text_;  // the progress of background work last written into status_text
};

// The name of the master this program is synchronised by, empty when none (the OSC device fills it
// in once it exists).
void status_panel_set_sync_master_source(std::function<std::string()> source);

// The status panel from the main canvas's GL initialisation to its shut-down; null outside.
extern ktv_linksunten* g_status_panel;
