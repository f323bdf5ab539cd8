#include "support/ktv_screen_grab.h"

#include "support/ktv_program_runner.h"
#include "support/ktv_test_env.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <cstdlib>
#include <sstream>

namespace ktv::test {

private_x_display::private_x_display() {
  if (const char* d = std::getenv("DISPLAY")) previous_ = d;
  for (int n = 150; n < 250 && pid_ < 0; ++n) {
    const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock", socket = "/tmp/.X11-unix/X" + std::to_string(n);
    struct stat st {};
    if (::stat(lock.c_str(), &st) == 0 || ::stat(socket.c_str(), &st) == 0) continue;
    const std::string display = ":" + std::to_string(n);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::execlp("Xvfb", "Xvfb", display.c_str(), "-screen", "0", "1600x1000x24", "+extension", "GLX", "+iglx",
               "-nolisten", "tcp", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    if (pid < 0) return;
    for (int i = 0; i < 200 && ::stat(socket.c_str(), &st) != 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    if (::stat(socket.c_str(), &st) != 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
      continue;  // taken by another server meanwhile
    }
    pid_ = pid;
    name_ = display;
    ::setenv("DISPLAY", name_.c_str(), 1);
  }
}

private_x_display::~private_x_display() {
  if (pid_ <= 0) return;
  if (previous_.empty()) {
    ::unsetenv("DISPLAY");
  } else {
    ::setenv("DISPLAY", previous_.c_str(), 1);
  }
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
    ::execlp("ffmpeg", "ffmpeg", "-loglevel", "error", "-y", "-f", "x11grab", "-draw_mouse", "0", "-video_size", size.c_str(), "-i",
             input.c_str(), "-frames:v", "1", path.c_str(), static_cast<char*>(nullptr));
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

}  // namespace ktv::test
