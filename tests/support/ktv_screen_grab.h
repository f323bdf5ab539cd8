#pragma once
// What the test's X display shows: a rectangle of the screen as an image (top row first), taken
// with ffmpeg's X11 grabber, and the colour the program's output window shows.

#include <wx/image.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace ktv::test {

class program_runner;

// An X display of the test's own (Xvfb with GLX), used as DISPLAY by the programs and tools the
// test starts while it lives: tests that move the pointer or read the screen do not meet the
// windows and pointer moves of tests running beside them. The test process's own toolkit
// connection stays on the display it started with.
//
// A stock server resets itself whenever its last client leaves, which closes the connections still
// being set up. The display holds a connection of its own while it lives, so the tools a test starts
// one after another (xdotool, ffmpeg) never meet a reset; a test of the program's own start on a
// bare server asks for none (the program is then the server's first client). Held keys do not
// repeat on a display with that connection.
class private_x_display {
 public:
  enum class holder { connection, none };
  // screen: the size and depth of the one screen. While the display holds its connection, what the
  // clients set on the server (RandR monitors set with "xrandr --setmonitor") stays.
  explicit private_x_display(holder hold = holder::connection, const std::string& screen = "1600x1000x24");
  ~private_x_display();
  private_x_display(const private_x_display&) = delete;
  private_x_display& operator=(const private_x_display&) = delete;
  bool ok() const { return pid_ > 0; }
  const std::string& name() const { return name_; }

 private:
  int pid_ = -1;
  struct _XDisplay* connection_ = nullptr;
  std::string name_, previous_;
};

// Runs the cases of this test program that the filter names in a child process on an X display of
// its own (see run_cases_in_child); empty when the child's checks passed, else what went wrong.
std::string run_cases_on_own_display(const std::string& filter, const std::vector<std::string>& extra_environment,
                                     const std::string& folder = {});

// The rectangle (x, y, width, height) of the root window; an invalid image when it cannot be taken.
// The picture is also kept at save_path when one is given.
wxImage grab_screen(int x, int y, int width, int height, const std::string& save_path = {});

// A rectangle of pixels (corners included); empty until a pixel is added.
struct t_rect {
  int x1 = 1 << 30, y1 = 1 << 30, x2 = -1, y2 = -1;
  bool empty() const { return x2 < x1; }
  void add(int x, int y) {
    x1 = std::min(x1, x);
    y1 = std::min(y1, y);
    x2 = std::max(x2, x);
    y2 = std::max(y2, y);
  }
};

// The rows (top, bottom) of text in a rectangle of a grab (x2, y2 inside it): runs of rows holding a
// pixel that is_text takes, apart by rows without; runs thinner than 5 rows (a separator, a hover
// outline) left out. A popup's entries, for example.
std::vector<std::pair<int, int>> text_rows(const wxImage& image, int x1, int y1, int x2, int y2,
                                           const std::function<bool(int red, int green, int blue)>& is_text);

// Where two pictures of the screen differ, within the rectangle given (x2, y2 outside it).
t_rect changed(const wxImage& a, const wxImage& b, int x1, int y1, int x2, int y2);

// The window's position and size on the screen (xdotool); false when it is not known.
bool window_geometry(unsigned long window, int& x, int& y, int& width, int& height);

// A pixel as one of the test pictures' colours: 'r', 'g' or 'b' for a strong red, green or blue,
// 'k' for black, '?' for anything else.
char primary_colour(int r, int g, int b);

// The mean red, green and blue of the middle of a grab (its middle half in each direction).
std::vector<int> middle_colour(const wxImage& image);
// A mean colour within 12 of (r, g, b) in each component.
bool near_colour(const std::vector<int>& colour, int r, int g, int b);

// That colour in the middle of the program's output window ('?' while the window does not show).
char output_window_colour(program_runner& ktv);
// The colours in the middle of the output window's four quarters: top left, top right, bottom
// left, bottom right ("????" while the window does not show).
std::string output_window_quarters(program_runner& ktv);

// The program's main window on the screen.
struct main_window {
  unsigned long id = 0;
  int x = 0, y = 0, width = 0, height = 0;

  // A place in the window as xdotool's mousemove takes it.
  std::string at(int px, int py) const { return std::to_string(x + px) + " " + std::to_string(y + py); }
  wxImage grab(const std::string& save_path = {}) const { return grab_screen(x, y, width, height, save_path); }
  // The pointer to the place, and the program's answer waited for: two frames shown after the move
  // (the GUI reads the pointer once per frame), or, while the window draws no frames (a modal dialog
  // is open), a window shown or the picture standing still.
  void move(int px, int py) const;
  // A click there: the press and the release each seen by frames of their own (the GUI sees a press
  // and a release only so), then the picture waited for until it settles (a few frames at most); a
  // release that opens a window (a modal dialog) is answered by it. A click at the place of the one
  // before waits the toolkit's double-click time out first.
  void click(int px, int py, int button = 1) const;
};

// The window's picture once it differs from `before` (any picture when `before` is invalid) and two
// grabs one after the other are the same: what the last keys or clicks opened in a window of the
// toolkit (a dialog's page, a list without the row just deleted) is drawn whole. The toolkit draws
// such a window only where it changes, so there are no frames to count. An invalid picture when that
// does not come in time.
wxImage window_settled(unsigned long window, const wxImage& before = {},
                       std::chrono::milliseconds timeout = std::chrono::seconds(30));
// The window's picture as it shows now; an invalid picture when the window has no place.
wxImage grab_window(unsigned long window);

// The program's main window once it shows, with its place and size; false when it does not show in
// time.
bool find_main_window(const program_runner& ktv, main_window& window);
// Starts the program with the arguments and finds its main window (find_main_window); false when
// the start or the window fails.
bool start_with_main_window(program_runner& ktv, main_window& window, const std::vector<std::string>& args = {});

}  // namespace ktv::test
