#include "support/ktv_screen_grab.h"

#include "support/ktv_frame_watch.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_test_env.h"

#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <cstdlib>
#include <sstream>

namespace ktv::test {

namespace {

// Starts a stock Xvfb on a display number it picks itself and writes to a pipe once it accepts
// connections, so two tests starting their displays at the same moment never share one. The server's
// pid and number, or -1 when it did not come up.
pid_t start_xvfb(std::string& number, const std::string& screen) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    const std::string fd = std::to_string(fds[1]);
    ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
             static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  if (pid < 0) {
    ::close(fds[0]);
    return -1;
  }
  pollfd wait_for{fds[0], POLLIN, 0};
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < end && number.find('\n') == std::string::npos) {
    if (::poll(&wait_for, 1, 100) <= 0) continue;
    char c[16];
    const ssize_t n = ::read(fds[0], c, sizeof c);
    if (n <= 0) break;
    number.append(c, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  if (number.find('\n') == std::string::npos) {
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    return -1;
  }
  number.erase(number.find('\n'));
  return pid;
}

}  // namespace

private_x_display::private_x_display(holder hold, const std::string& screen) {
  if (const char* d = std::getenv("DISPLAY")) previous_ = d;
  std::string number;
  const pid_t pid = start_xvfb(number, screen);
  if (pid < 0) return;
  name_ = ":" + number;
  pid_ = pid;
  ::setenv("DISPLAY", name_.c_str(), 1);
  if (hold == holder::connection) {
    connection_ = XOpenDisplay(name_.c_str());
    // A key a test holds down over a few slow frames is one press, as a person's is.
    if (connection_) {
      XAutoRepeatOff(connection_);
      XSync(connection_, False);
    }
  }
}

private_x_display::~private_x_display() {
  if (pid_ <= 0) return;
  if (previous_.empty()) {
    ::unsetenv("DISPLAY");
  } else {
    ::setenv("DISPLAY", previous_.c_str(), 1);
  }
  if (connection_) XCloseDisplay(connection_);
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
}

wxImage grab_screen(int x, int y, int width, int height, const std::string& save_path) {
  const char* display = std::getenv("DISPLAY");
  if (!display || width <= 0 || height <= 0) return {};
  const std::string path = save_path.empty() ? fresh_folder("screen_grab") + "/grab.png" : save_path;
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  const std::string input = std::string(display) + "+" + std::to_string(x) + "," + std::to_string(y);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execlp("ffmpeg", "ffmpeg", "-loglevel", "error", "-y", "-f", "x11grab", "-draw_mouse", "0", "-video_size",
             size.c_str(), "-i", input.c_str(), "-frames:v", "1", path.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  if (pid < 0) return {};
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
  wxImage image;
  image.LoadFile(wxString::FromUTF8(path), wxBITMAP_TYPE_PNG);
  return image;
}

std::vector<std::pair<int, int>> text_rows(const wxImage& image, int x1, int y1, int x2, int y2,
                                           const std::function<bool(int red, int green, int blue)>& is_text) {
  std::vector<std::pair<int, int>> rows;
  for (int y = std::max(0, y1); y <= std::min(y2, image.GetHeight() - 1); ++y) {
    bool text = false;
    for (int x = std::max(0, x1); x <= std::min(x2, image.GetWidth() - 1) && !text; ++x) {
      text = is_text(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
    }
    if (!text) continue;
    if (!rows.empty() && y - rows.back().second <= 2) {
      rows.back().second = y;
    } else {
      rows.push_back({y, y});
    }
  }
  std::erase_if(rows, [](const auto& r) { return r.second - r.first < 5; });
  return rows;
}

t_rect changed(const wxImage& a, const wxImage& b, int x1, int y1, int x2, int y2) {
  t_rect found;
  for (int y = std::max(0, y1); y < std::min({y2, a.GetHeight(), b.GetHeight()}); ++y) {
    for (int x = std::max(0, x1); x < std::min({x2, a.GetWidth(), b.GetWidth()}); ++x) {
      const int d = std::abs(a.GetRed(x, y) - b.GetRed(x, y)) + std::abs(a.GetGreen(x, y) - b.GetGreen(x, y)) +
                    std::abs(a.GetBlue(x, y) - b.GetBlue(x, y));
      if (d > 30) found.add(x, y);
    }
  }
  return found;
}

bool window_geometry(unsigned long window, int& x, int& y, int& width, int& height) {
  width = height = 0;
  std::istringstream geometry(run_xdotool("getwindowgeometry --shell " + std::to_string(window)));
  for (std::string line; std::getline(geometry, line);) {
    if (line.rfind("X=", 0) == 0) x = std::stoi(line.substr(2));
    if (line.rfind("Y=", 0) == 0) y = std::stoi(line.substr(2));
    if (line.rfind("WIDTH=", 0) == 0) width = std::stoi(line.substr(6));
    if (line.rfind("HEIGHT=", 0) == 0) height = std::stoi(line.substr(7));
  }
  return width > 0 && height > 0;
}

char primary_colour(int r, int g, int b) {
  if (r > 200 && g < 60 && b < 60) return 'r';
  if (g > 200 && r < 60 && b < 60) return 'g';
  if (b > 200 && r < 60 && g < 60) return 'b';
  if (r < 20 && g < 20 && b < 20) return 'k';
  return '?';
}

std::vector<int> middle_colour(const wxImage& image) {
  std::vector<int> sum(3, 0);
  int n = 0;
  for (int y = image.GetHeight() / 4; y < image.GetHeight() * 3 / 4; ++y) {
    for (int x = image.GetWidth() / 4; x < image.GetWidth() * 3 / 4; ++x) {
      sum[0] += image.GetRed(x, y);
      sum[1] += image.GetGreen(x, y);
      sum[2] += image.GetBlue(x, y);
      ++n;
    }
  }
  for (int& s : sum) s = n ? s / n : 0;
  return sum;
}

bool near_colour(const std::vector<int>& colour, int r, int g, int b) {
  return colour.size() == 3 && std::abs(colour[0] - r) <= 12 && std::abs(colour[1] - g) <= 12 &&
         std::abs(colour[2] - b) <= 12;
}

char output_window_colour(program_runner& ktv) {
  const unsigned long window = ktv.wait_for_window("^Palcora Output$");
  int x = 0, y = 0, w = 0, h = 0;
  if (!window || !window_geometry(window, x, y, w, h)) return '?';
  const wxImage shot = grab_screen(x + w / 2 - 2, y + h / 2 - 2, 4, 4);
  return shot.IsOk() ? primary_colour(shot.GetRed(2, 2), shot.GetGreen(2, 2), shot.GetBlue(2, 2)) : '?';
}

std::string output_window_quarters(program_runner& ktv) {
  const unsigned long window = ktv.wait_for_window("^Palcora Output$");
  int x = 0, y = 0, w = 0, h = 0;
  if (!window || !window_geometry(window, x, y, w, h) || w < 4 || h < 4) return "????";
  const wxImage shot = grab_screen(x, y, w, h);
  if (!shot.IsOk()) return "????";
  std::string quarters;
  for (const auto& [qx, qy] :
       {std::pair{w / 4, h / 4}, {3 * w / 4, h / 4}, {w / 4, 3 * h / 4}, {3 * w / 4, 3 * h / 4}}) {
    quarters += primary_colour(shot.GetRed(qx, qy), shot.GetGreen(qx, qy), shot.GetBlue(qx, qy));
  }
  return quarters;
}

std::string run_cases_on_own_display(const std::string& filter, const std::vector<std::string>& extra_environment,
                                     const std::string& folder) {
  const private_x_display display;
  if (!display.ok()) return "no X display of its own could be started";
  return run_cases_in_child(filter, extra_environment, folder);
}

namespace {

// The pointer's last press through a main window: its place and the times of the last two presses,
// the last first.
struct t_presses {
  int x = -100, y = -100;
  std::chrono::steady_clock::time_point times[2]{};
};
t_presses g_presses;
int g_pointer_x = -1, g_pointer_y = -1;

// True when the two pictures are the same (small differences of a few colour steps apart).
bool same_picture(const wxImage& a, const wxImage& b) {
  return a.IsOk() && b.IsOk() && a.GetWidth() == b.GetWidth() && a.GetHeight() == b.GetHeight() &&
         changed(a, b, 0, 0, a.GetWidth(), a.GetHeight()).empty();
}

// Makes the step with xdotool and waits for the program's answer: two frames of the window shown
// after it (see frame_watch: the second began after the step). A window that draws no frames (a modal
// dialog of the program is open, the program has ended) answers with a new window on the screen, or
// with a picture that stands still while no frame comes. With `settle`, once the frames came, the
// picture is waited for until two frames show it the same (a few frames at most: a playing clip never
// settles).
void answered_step(const main_window& window, const std::string& xdotool_arguments, bool settle) {
  using clock = std::chrono::steady_clock;
  frame_watch frames(window.id);
  new_window_watch windows;
  const long before = frames.shown();
  run_xdotool(xdotool_arguments);
  // Generous for a machine ten times slower than this one; the step ends as soon as the answer comes.
  const auto end = clock::now() + std::chrono::seconds(30);
  bool framed = false;
  wxImage still;
  while (clock::now() < end) {
    if (frames.shown() >= before + 2) {
      framed = true;
      break;
    }
    if (windows.seen()) return;
    if (frames.shown() > before) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    // No frame yet: a window without frames has answered once its picture stands still over a time
    // in which a program drawing frames, even a slow one, shows some.
    const wxImage now = window.grab();
    if (same_picture(still, now) && frames.shown() == before) return;
    still = now;
    const auto pause_end = clock::now() + std::chrono::seconds(2);
    while (frames.shown() == before && clock::now() < pause_end && !windows.seen())
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!settle || !framed) return;
  wxImage previous = window.grab();
  for (int i = 0; i < 8 && frames.wait_frames(1, std::chrono::seconds(10)); ++i) {
    const wxImage now = window.grab();
    if (same_picture(previous, now)) return;
    previous = now;
  }
}

}  // namespace

void main_window::move(int px, int py) const {
  answered_step(*this, "mousemove " + at(px, py), false);
  g_pointer_x = x + px;
  g_pointer_y = y + py;
}

void main_window::click(int px, int py, int button) const {
  move(px, py);
  // A press where the last one was, sooner than the toolkit's double-click time after it (GTK: 400 ms
  // and 5 pixels; the GUI's own 300 ms and 6 pixels; twice that after a double click for a triple
  // one), would make this click part of a double click: those times are waited out first.
  if (std::abs(g_pointer_x - g_presses.x) <= 6 && std::abs(g_pointer_y - g_presses.y) <= 6) {
    std::this_thread::sleep_until(std::max(g_presses.times[0] + std::chrono::milliseconds(500),
                                           g_presses.times[1] + std::chrono::milliseconds(900)));
  }
  g_presses.x = g_pointer_x;
  g_presses.y = g_pointer_y;
  g_presses.times[1] = g_presses.times[0];
  g_presses.times[0] = std::chrono::steady_clock::now();
  answered_step(*this, "mousedown " + std::to_string(button), false);
  answered_step(*this, "mouseup " + std::to_string(button), true);
}

wxImage grab_window(unsigned long window) {
  int x = 0, y = 0, width = 0, height = 0;
  if (!window_geometry(window, x, y, width, height)) return {};
  return grab_screen(x, y, width, height);
}

wxImage window_settled(unsigned long window, const wxImage& before, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  wxImage last;
  while (std::chrono::steady_clock::now() < end) {
    wxImage now = grab_window(window);
    if (now.IsOk() && !same_picture(before, now)) {
      if (same_picture(last, now)) return now;
      last = now;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return {};
}

bool find_main_window(const program_runner& ktv, main_window& window) {
  window.id = ktv.wait_for_window("^Palcora 7");
  return window.id && window_geometry(window.id, window.x, window.y, window.width, window.height);
}

bool start_with_main_window(program_runner& ktv, main_window& window, const std::vector<std::string>& args) {
  return ktv.start_with_window("^Palcora 7", std::chrono::seconds(30), args) && find_main_window(ktv, window);
}

}  // namespace ktv::test
