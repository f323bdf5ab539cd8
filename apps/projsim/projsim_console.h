#pragma once
// projsim's console: a full-screen curses display of the emulated projector's state, its server's
// connection and a numbered log, with a keyboard loop that sets the state, scrolls the log, opens
// and closes the server, changes the port and quits. Hidden ("--hide"), there is no screen: the log
// and every change of the shown state go to standard error as lines.
//
// curses is not thread-safe: only the main thread draws. The server thread appends messages and
// asks for a redraw (a flag); the key loop waits for keys with a short time-out and redraws then.

#include "projsim_projector.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

typedef struct _win_st WINDOW;

namespace projsim {

struct t_options {
  bool hide = false;
  bool host_effects = false;
  std::string bind_address = "0.0.0.0";
};

class emulator_app : public t_status_sink {
 public:
  // The one application object, created on first use and never destroyed (the server thread may
  // still log while the program ends).
  static emulator_app& instance();

  // Builds the projector and the screen, opens the server and runs the key loop; does not return.
  [[noreturn]] void run(const t_options& options);

  void log(const std::string& text) override;
  void draw_status() override;

 private:
  enum class t_mode { normal = 0, command = 1, power = 2, input = 3, mute = 4, none = 5, lamp = 7 };

  emulator_app() = default;
  [[noreturn]] void run_hidden();
  bool open_screen();
  void draw_fixed();
  void draw_screen();
  void draw_log();
  void draw_bottom();
  [[noreturn]] void key_loop();
  // Standard input at its end (/dev/null, a closed pipe): no key will come, so the screen is only
  // redrawn when the server asks for it, without reading or polling.
  bool input_ended() const;
  [[noreturn]] void redraw_loop();
  void want_redraw();
  // The log keys; n is the number of messages.
  void scroll_top();
  void scroll_follow();
  void scroll_page_up();
  void scroll_page_down();
  void scroll_line_up();
  void scroll_line_down();
  void on_key(int key);
  void draw_command_line(int key);
  void run_command();
  void begin_line(const char* prompt, t_mode mode);
  std::string status_text() const;

  std::unique_ptr<Projector> projector_;
  bool hidden_ = false;
  // The log keeps the newest kMaxMessages; numbers still count every message from 1.
  static constexpr size_t kMaxMessages = 10000;
  std::recursive_mutex message_mutex_;  // guards messages_, dropped_ and last_status_
  std::deque<std::string> messages_;
  size_t dropped_ = 0;
  std::string last_status_;
  std::atomic<bool> redraw_wanted_{false};
  std::mutex redraw_mutex_;
  std::condition_variable redraw_signal_;

  // Main thread only.
  WINDOW* frame_ = nullptr;
  WINDOW* title_ = nullptr;
  WINDOW* header_ = nullptr;
  WINDOW* row_numbers_ = nullptr;
  WINDOW* labels_ = nullptr;
  WINDOW* raw_ = nullptr;
  WINDOW* state_ = nullptr;
  WINDOW* connection_ = nullptr;
  WINDOW* log_ = nullptr;
  WINDOW* bottom_ = nullptr;
  int rows_ = 0, columns_ = 0;
  t_mode mode_ = t_mode::normal;
  int input_kind_ = 0;  // input entry: the kind chosen by the first key, 0 before it
  bool scroll_lock_ = false;
  int scroll_pos_ = 0;
  int log_height_ = 0;
  std::string command_text_;
};

}  // namespace projsim
