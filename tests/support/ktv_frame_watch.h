#pragma once
// What end-to-end steps wait for instead of a fixed time: the frames a window of the program shows,
// counted as the display server gets them (the X DAMAGE extension reports each whole picture put into
// the window's drawing area, which the program's GL canvas does once per frame), and the pointer and
// keys of the test's display driven so that a frame saw each step before the next one.
//
// The program's GUI reads the pointer and the keys once per frame: a press that comes and goes
// between two frames, or a place the pointer leaves before a frame looked, is never seen. A frame
// shown after the step was made may still have read its input before; the frame after that one began
// later (the server handles one client's requests in order), so two frames shown after a step saw it.

#include <wx/image.h>

#include <chrono>
#include <string>

struct _XDisplay;

namespace ktv::test {

struct main_window;
class program_runner;

class frame_watch {
 public:
  // Watches the drawing area of the top-level window: its largest shown child that draws (the GL
  // canvas), or the window itself when it has none.
  explicit frame_watch(unsigned long window);
  ~frame_watch();
  frame_watch(const frame_watch&) = delete;
  frame_watch& operator=(const frame_watch&) = delete;
  bool ok() const { return damage_ != 0; }
  // The frames shown so far: every picture the server took before this call counts (pictures that
  // came faster than they were counted may count once).
  long shown();
  // Waits until n more frames were shown; false when they did not come within the timeout.
  bool wait_frames(int n = 2, std::chrono::milliseconds timeout = std::chrono::seconds(30));

 private:
  void pump();

  _XDisplay* display_ = nullptr;
  unsigned long damage_ = 0;
  int event_base_ = 0;
  long shown_ = 0;
};

// Windows mapped on the test's display (menus, dialogs, tooltips: children of the root window, whose
// mapping is reported to whoever watches the root window) from the watch's making on.
class new_window_watch {
 public:
  new_window_watch();
  ~new_window_watch();
  new_window_watch(const new_window_watch&) = delete;
  new_window_watch& operator=(const new_window_watch&) = delete;
  bool ok() const { return display_ != nullptr; }
  // True once a window was mapped after the watch was made (every mapping the server made before this
  // call counts).
  bool seen();

 private:
  _XDisplay* display_ = nullptr;
  bool seen_ = false;
};

// The pointer and keys of the test's display over the program's main window (places in window
// pixels, from the window's place as it stands in `window`), each step followed by two shown frames
// (see above), so that the program saw it before the next. A step whose frames do not come in time
// fails the test.
class frame_steps {
 public:
  explicit frame_steps(const main_window& window);
  frame_watch& frames() { return frames_; }
  bool ok() const { return frames_.ok(); }

  void move(int x, int y);
  // The place in screen pixels.
  void move_on_screen(int x, int y);
  // Two presses at one place within the toolkit's double-click time are a double click (GTK: 400 ms
  // and 5 pixels; the GUI's own: 300 ms and 6 pixels), and a press within twice that time after the
  // first press of a double click is a triple click: a press, and the first click of a double click,
  // at the same place as the press before come after both times.
  void press(int button = 1);
  void release(int button = 1);
  // Pressed and released where the pointer is.
  void click(int button = 1);
  // Moved there, pressed and released.
  void click_at(int x, int y, int button = 1);
  // Two clicks in a row, as quick as the toolkit's double click wants them (one frame between them may
  // see the first release, the program still reads them as one double click).
  void double_click_at(int x, int y, int button = 1);
  // Pressed at the start, moved in `moves` even steps to the end and released there.
  void drag(int x1, int y1, int x2, int y2, int moves);
  // A key or chord as xdotool names it ("ctrl+z", "shift+Right"), pressed and let go at once (the
  // chord's keys let go the other way round, the modifiers last): for what the program takes from the
  // key's events (menu accelerators, the widgets' keys).
  void key(const std::string& chord);
  // A key held down until frames saw it, then let go: for what the GUI reads as a key's state once
  // per frame (Return in a GUI text field, the GUI's own shortcuts). The test display does not repeat
  // held keys.
  void hold_key(const std::string& chord);
  // A key held while the body runs (a Ctrl+click): down before, up after, each seen by frames.
  template <class Body>
  void holding(const std::string& key, Body body) {
    step("keydown " + key);
    body();
    step("keyup " + key);
  }
  // Text typed as characters (the program queues them; one wait after the whole text).
  void type(const std::string& text);
  // Waits for two more frames (after a step made with xdotool directly).
  void seen();
  // The window's picture once it differs from `before` inside the rectangle (window pixels), grabbed
  // again two frames later: what the last step opened (a GUI menu, a popup), drawn whole. An invalid
  // picture when nothing changed in time.
  wxImage changed_picture(const wxImage& before, int x1, int y1, int x2, int y2,
                          std::chrono::milliseconds timeout = std::chrono::seconds(20));

 private:
  void step(const std::string& xdotool_arguments);
  void wait_out_double_click();
  void pressed(std::chrono::steady_clock::time_point at);

  const main_window& window_;
  frame_watch frames_;
  int pointer_x_ = -1, pointer_y_ = -1;
  int press_x_ = -100, press_y_ = -100;
  std::chrono::steady_clock::time_point press_times_[2]{};  // the last press first
};

// Clicks at the place on the screen (a menu bar title, a button of the toolkit's own) and waits until
// a window shows on the test's display after the click: the menu or dialog of the program that the
// click opened. False when none showed in time. The toolkit takes the keys of its menus and dialogs
// from their events, in order: keys typed once the window shows reach it.
bool click_for_new_window(int screen_x, int screen_y, std::chrono::milliseconds timeout = std::chrono::seconds(20));

// Presses the keys (as xdotool names them) and waits until a window shows on the test's display
// after them: the next menu's popup that a Right opened, a dialog. False when none showed in time.
bool keys_for_new_window(const std::string& keys, std::chrono::milliseconds timeout = std::chrono::seconds(20));

// Waits until no popup (a menu, a tooltip: an override-redirect window) shows on the test's display:
// the menu that the last key closed has gone. False when one still shows after the timeout.
bool popups_gone(std::chrono::milliseconds timeout = std::chrono::seconds(20));

// Opens the menu at the place on the screen (a menu bar title) and, once it shows, picks an entry with
// the keys (as xdotool names them: "Right Down Down Return"), then waits until the menu closed (the
// entry was taken). False when the menu did not open or did not close.
bool choose_from_menu(int screen_x, int screen_y, const std::string& keys);

// The window's close box, as a window manager passes it on: the window is asked to close itself
// (WM_DELETE_WINDOW); the test's display has no window manager of its own. False when the display
// cannot be opened.
bool press_close_box(unsigned long window);

// Waits until the program's main window shows n frames: its start-up is over (the frame loop runs
// after it). False when the window or the frames do not come in time.
bool main_window_draws(const program_runner& program, int n = 2,
                       std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Waits until the program reports that it listens for OSC on its receiving port and its main window
// shows frames (its start-up is over): a message sent from then on is taken. False when that does
// not come in time.
bool wait_for_osc_listening(const program_runner& program,
                            std::chrono::milliseconds timeout = std::chrono::seconds(30));

}  // namespace ktv::test
