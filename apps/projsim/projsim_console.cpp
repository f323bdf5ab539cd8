/*
 * Runs the projector emulator's console, either as an ncurses screen with keys or, when hidden, as
 * log lines on standard error. One thread reads the keys, changes the projector's values and
 * paints; log and draw_status only queue text and raise a redraw flag, which the key loop looks at
 * between keys. The message queue is shared under message_mutex_, the flag's wake-up under
 * redraw_mutex_. The screen has to be opened before anything is drawn, and the first picture is
 * painted before the projector starts.
 */
#include "projsim_console.h"

#include <ncurses.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace projsim {

namespace {

constexpr int kEscape = 27;
// The log gets the rows left after 12 fixed ones, so 13 leave it a single line.
constexpr int kMinRows = 13;
// The connection window starts at column 33 and is 10 wide.
constexpr int kMinColumns = 43;
// How long the key loop waits for a key before it looks for redraws the server thread asked for.
constexpr int kKeyWaitMs = 30;

void highlight(WINDOW* w, bool on) {
  if (on) {
    wattron(w, A_REVERSE | A_BOLD);
  } else {
    wattroff(w, A_REVERSE | A_BOLD);
  }
}

// The check keeps endwin from running twice: open_screen already calls it when the terminal is too
// small, and this handler runs again at exit.
void end_screen() {
  if (!isendwin()) endwin();
}

// A port typed on the command line: the whole argument a decimal number, else nothing.
std::optional<long> port_argument(const std::string& argument) {
  // Nine digits at most keep the value within a 32-bit long. Signs and blanks are refused too, so
  // "+80" gives nothing while "080" gives 80.
  if (argument.empty() || argument.size() > 9) return std::nullopt;
  long value = 0;
  for (char c : argument) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// The decimal integer at the start of the text (leading blanks and a sign allowed), 0 when there is
// none, held to the 32-bit range.
int32_t leading_integer(const std::string& text) {
  // " -12x" gives -12, "abc" gives 0 and "3000000000" is cut to 2147483647.
  long long value = std::strtoll(text.c_str(), nullptr, 10);
  if (value > INT32_MAX) value = INT32_MAX;
  if (value < INT32_MIN) value = INT32_MIN;
  return static_cast<int32_t>(value);
}

}  // namespace

emulator_app& emulator_app::instance() {
  // The object is not destroyed at exit, so it outlives whatever still refers to it while
  // std::exit runs.
  static emulator_app* app = new emulator_app();
  return *app;
}

void emulator_app::run(const t_options& options) {
  hidden_ = options.hide;
  projector_ = std::make_unique<Projector>(*this, options.host_effects ? make_command_host_effects() : nullptr,
                                           options.bind_address);
  // run_hidden does not return, so the screen code below runs only with a console.
  if (hidden_) run_hidden();
  if (!open_screen()) {
    std::fprintf(stderr, "projsim: the console needs at least %d columns and %d rows (or use --hide).\n", kMinColumns,
                 kMinRows);
    std::exit(1);
  }
  draw_fixed();
  draw_screen();
  projector_->start();
  key_loop();
}

void emulator_app::run_hidden() {
  draw_status();
  projector_->start();
  // pause returns after a handled signal, hence the loop.
  for (;;) pause();
}

// Logging and redraws ------------------------------------------------------------------------------

void emulator_app::log(const std::string& text) {
  // Held for the hidden output as well, so lines from several threads do not mix.
  std::lock_guard lock(message_mutex_);
  if (hidden_) {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    return;
  }
  messages_.push_back(text);
  if (messages_.size() > kMaxMessages) {
    // The oldest message goes; counting it keeps the numbers of the others unchanged on the
    // screen.
    messages_.pop_front();
    ++dropped_;
  }
  want_redraw();
}

void emulator_app::want_redraw() {
  {
    // Setting the flag under the mutex closes the gap between redraw_loop's test of it and its
    // sleep, in which a notification would be lost.
    std::lock_guard lock(redraw_mutex_);
    redraw_wanted_.store(true);
  }
  redraw_signal_.notify_one();
}

void emulator_app::draw_status() {
  if (!hidden_) {
    want_redraw();
    return;
  }
  // Without a screen, every change of what it would show is one line of the log.
  std::lock_guard lock(message_mutex_);
  const std::string status = status_text();
  // Only a changed status is printed, so repeated calls do not fill the log.
  if (status == last_status_) return;
  last_status_ = status;
  std::fprintf(stderr, "%s\n", status.c_str());
  std::fflush(stderr);
}

// The values are loaded one by one, so a change in between can show in only some of them.
std::string emulator_app::status_text() const {
  const Projector& p = *projector_;
  const char* connection = p.connected.load() ? "Connected" : p.running.load() ? "Listening" : "Closed";
  return std::string("State: Power ") + std::to_string(p.power.load()) + " " + power_name(p.power.load()) +
         " | Input " + std::to_string(p.input.load()) + " " + input_name(p.input.load()) + " | Mute " +
         std::to_string(p.mute.load()) + " " + mute_name(p.mute.load()) + " | Lamp " +
         std::to_string(p.lamp_hours.load()) + " | " + connection + " | Port: " + std::to_string(p.port.load());
}

// Screen -------------------------------------------------------------------------------------------

bool emulator_app::open_screen() {
  // Registered before the screen opens, so that std::exit from any key or command gives the
  // terminal back in its normal state.
  std::atexit(end_screen);
  std::at_quick_exit(end_screen);
  // The terminal's character set (UTF-8 line drawing where the locale says so).
  std::setlocale(LC_ALL, "");
  initscr();
  cbreak();
  keypad(stdscr, TRUE);
  noecho();
  curs_set(0);
  // Shortens ncurses' wait for the rest of a sequence, so a lone Escape key answers quickly.
  set_escdelay(100);
  // Measured once: the windows below keep this size for the whole run.
  getmaxyx(stdscr, rows_, columns_);
  if (rows_ < kMinRows || columns_ < kMinColumns) {
    endwin();
    return false;
  }
  const int R = rows_, C = columns_;
  // Covers the whole screen and lies under the other windows, so it has to be refreshed before
  // them.
  frame_ = newwin(R, C, 0, 0);
  title_ = newwin(1, C, 0, 0);
  header_ = newwin(2, C, 1, 0);
  row_numbers_ = newwin(6, 2, 3, 0);
  labels_ = newwin(6, 6, 3, 3);
  raw_ = newwin(6, 6, 3, 11);
  state_ = newwin(6, 9, 3, 19);
  connection_ = newwin(2, 10, 3, 33);
  // With 24 rows the log takes rows 10 to 21, between the lines at 9 and 22; row 23 is the bottom
  // line.
  log_ = newwin(R - 12, C, 10, 0);
  bottom_ = newwin(1, C, R - 1, 0);
  // The keypad setting belongs to a window, and the keys are read through this one.
  keypad(bottom_, TRUE);
  // Makes wgetch give up after the wait, so the key loop gets to look at the redraw flag.
  wtimeout(bottom_, kKeyWaitMs);
  log_height_ = R - 12;
  return true;
}

// Fills the parts that stay the same. Nothing appears yet: draw_screen copies these windows to the
// terminal with the others.
void emulator_app::draw_fixed() {
  highlight(title_, true);
  for (int x = 0; x < columns_; ++x) mvwaddch(title_, 0, x, ' ');
  // The title has 22 characters; on 80 columns it starts at column 29.
  mvwaddstr(title_, 0, (columns_ - 22) / 2, "PJLink Device Emulator");
  highlight(title_, false);
  mvwaddstr(header_, 0, 3, "Param");
  mvwaddstr(header_, 0, 11, "Raw");
  mvwaddstr(header_, 0, 19, "State");
  mvwaddstr(header_, 0, 33, "Connection");
  mvwhline(header_, 1, 3, ACS_HLINE, 6);
  mvwhline(header_, 1, 11, ACS_HLINE, 6);
  mvwhline(header_, 1, 19, ACS_HLINE, 6);
  mvwhline(header_, 1, 33, ACS_HLINE, 10);
  highlight(row_numbers_, true);
  for (int r = 0; r < 6; ++r) mvwprintw(row_numbers_, r, 0, "%2d", r + 1);
  highlight(row_numbers_, false);
  static const char* labels[] = {"Power:", "Input:", "Mute:", "Error:", "Lamp:", "Hours:"};
  for (int r = 0; r < 6; ++r) mvwaddstr(labels_, r, 0, labels[r]);
}

void emulator_app::draw_screen() {
  // Cleared before the values are read: a change during the painting raises the flag again and
  // brings another pass. Cleared afterwards, that change would be lost.
  redraw_wanted_.store(false);
  std::lock_guard lock(message_mutex_);
  const Projector& p = *projector_;
  const int32_t power = p.power.load(), input = p.input.load(), mute = p.mute.load();
  const int32_t error = p.error.load(), hours = p.lamp_hours.load();
  // Without erasing, a shorter text would leave the tail of the longer one before it.
  werase(raw_);
  werase(state_);
  mvwprintw(raw_, 0, 0, "%i", power);
  mvwaddstr(state_, 0, 0, power_name(power));
  mvwprintw(raw_, 1, 0, "%i", input);
  mvwaddstr(state_, 1, 0, input_name(input).c_str());
  mvwprintw(raw_, 2, 0, "%i", mute);
  mvwaddstr(state_, 2, 0, mute_name(mute));
  mvwprintw(raw_, 3, 0, "%06i", error);
  mvwaddstr(state_, 3, 0, "None");
  mvwprintw(raw_, 5, 0, "%i", hours);
  mvwprintw(state_, 5, 0, "%i", hours);
  mvwhline(frame_, 9, 0, ACS_HLINE, columns_ - 1);
  mvwhline(frame_, rows_ - 2, 0, ACS_HLINE, columns_ - 1);
  mvwvline(frame_, 3, 30, ACS_VLINE, 6);
  werase(connection_);
  mvwaddstr(connection_, 0, 0, p.connected.load() ? "Connected" : p.running.load() ? "Listening" : "Closed");
  mvwprintw(connection_, 1, 0, "Port: %i", p.port.load());
  // The frame comes first, as it overlaps the rest. touchwin marks whole windows as changed;
  // otherwise only altered cells would be copied and the frame's blanks would stay over the
  // others. doupdate then sends everything at once.
  for (WINDOW* w : {frame_, header_, labels_, raw_, state_, row_numbers_, connection_, title_}) {
    touchwin(w);
    wnoutrefresh(w);
  }
  draw_log();
  draw_bottom();
  doupdate();
}

// The caller holds message_mutex_. scroll_pos_ is the index of the last message shown, not of the
// first.
void emulator_app::draw_log() {
  werase(log_);
  const int n = static_cast<int>(messages_.size());
  if (n > 0) {
    if (!scroll_lock_) {
      scroll_pos_ = n - 1;
    } else if (scroll_pos_ < log_height_ && n >= log_height_) {
      // A locked position within the first page moves to that page's end: with 12 lines and 40
      // messages, Home sets 0 and this makes it 11, so messages 0 to 11 fill the window.
      scroll_pos_ = log_height_ - 1;
    }
    // Catches what the scroll keys and dropped messages leave out of range; the newest message is
    // shown last instead.
    if (scroll_pos_ < 0 || scroll_pos_ > n - 1) scroll_pos_ = n - 1;
    // With 12 lines and position 20, the first message shown is 9.
    const int first = scroll_pos_ < log_height_ ? 0 : scroll_pos_ - log_height_ + 1;
    for (int i = first; i <= scroll_pos_; ++i) {
      // Outside input reaches the log only as printable text (the projector's requests).
      const std::string& line = messages_[static_cast<size_t>(i)];
      // The number and its separators take 7 columns up to 9999, and the text is cut to the rest
      // so that it does not wrap into the next line. After 5 dropped messages the first one kept
      // is number 6.
      mvwprintw(log_, i - first, 0, "%4zu:  %.*s", dropped_ + static_cast<size_t>(i) + 1, std::max(0, columns_ - 7),
                line.c_str());
    }
  }
  wnoutrefresh(log_);
}

void emulator_app::draw_bottom() {
  // The typed text exists on the screen only in bottom_ itself, so the window is copied again and
  // not rewritten.
  if (mode_ == t_mode::command || mode_ == t_mode::lamp) {
    curs_set(1);
    // The frame window covers this line too: the typed line goes over it again.
    touchwin(bottom_);
    wnoutrefresh(bottom_);
    return;
  }
  curs_set(0);
  const char* help = " Quit |";
  if (mode_ == t_mode::power) help = " 0 Off | 1 On | 2 Cooling | 3 Warming |";
  if (mode_ == t_mode::input) help = " 1x RGB | 2x VIDEO | 3x DIGITAL | 4x STORAGE | 5x NETWORK |";
  if (mode_ == t_mode::mute) help = " 0 UNMUTED | 1 MUTE A/V | 2 MUTE VIDEO | 3 MUTE AUDIO |";
  highlight(bottom_, true);
  for (int x = 0; x < columns_; ++x) mvwaddch(bottom_, 0, x, ' ');
  mvwaddnstr(bottom_, 0, 0, help, columns_);
  highlight(bottom_, false);
  wnoutrefresh(bottom_);
}

// Keys ---------------------------------------------------------------------------------------------

void emulator_app::scroll_top() {
  scroll_lock_ = true;
  // draw_log turns this into the end of the first page.
  scroll_pos_ = 0;
}

void emulator_app::scroll_follow() { scroll_lock_ = false; }

void emulator_app::scroll_page_up() {
  scroll_lock_ = true;
  // Half a page. The position may fall below zero here; draw_log brings it back into range.
  scroll_pos_ -= log_height_ / 2;
}

void emulator_app::scroll_page_down() {
  // The server thread may append or drop messages while the size is read.
  std::lock_guard lock(message_mutex_);
  const int n = static_cast<int>(messages_.size());
  scroll_pos_ += log_height_ / 2;
  // Reaching the newest message releases the lock, so the view follows new messages again: with 40
  // messages, position 35 plus 6 passes 39.
  if (scroll_pos_ >= n - 1) scroll_lock_ = false;
}

void emulator_app::scroll_line_up() {
  scroll_pos_ -= 1;
  scroll_lock_ = true;
}

void emulator_app::scroll_line_down() {
  std::lock_guard lock(message_mutex_);
  const int n = static_cast<int>(messages_.size());
  if (scroll_pos_ < n - 1) scroll_pos_ += 1;
  if (scroll_pos_ == n - 1) scroll_lock_ = false;
}

void emulator_app::key_loop() {
  for (;;) {
    int key = wgetch(bottom_);
    // Means either that the wait ran out or that the input ended; input_ended tells them apart.
    if (key == ERR) {
      if (input_ended()) {
        log("Standard input ended: keys are no longer read; the server goes on.");
        // Does not return. Going on with wgetch at the end of the input would spin, as it fails at
        // once.
        redraw_loop();
      }
      if (redraw_wanted_.load()) draw_screen();
      continue;
    }
    if (key == KEY_RESIZE) continue;
    if (key == kEscape) {
      // A sequence the terminal description does not know arrives as its bytes.
      wtimeout(bottom_, 100);
      const int second = wgetch(bottom_);
      // With no byte following, it was the Escape key itself: key stays 27 and goes to on_key,
      // which uses it to leave a typed line.
      if (second != ERR) {
        const int third = wgetch(bottom_);
        const int fourth = wgetch(bottom_);
        // A sequence of three bytes is complete only when no fourth arrives, hence the test for
        // ERR.
        if (second == 'O' && third == 'H' && fourth == ERR) scroll_top();
        if (second == 'O' && third == 'F' && fourth == ERR) scroll_follow();
        if (second == '[' && third == '5' && fourth == '~') scroll_page_up();
        if (second == '[' && third == '6' && fourth == '~') scroll_page_down();
        if (second == '[' && third == 'A' && fourth == ERR) scroll_line_up();
        if (second == '[' && third == 'B' && fourth == ERR) scroll_line_down();
        key = 0;
      }
      wtimeout(bottom_, kKeyWaitMs);
    }
    // With keypad on, the library decodes the usual sequences itself.
    switch (key) {
      case KEY_HOME:
        scroll_top();
        key = 0;
        break;
      case KEY_END:
        scroll_follow();
        key = 0;
        break;
      case KEY_PPAGE:
        scroll_page_up();
        key = 0;
        break;
      case KEY_NPAGE:
        scroll_page_down();
        key = 0;
        break;
      case KEY_UP:
        scroll_line_up();
        key = 0;
        break;
      case KEY_DOWN:
        scroll_line_down();
        key = 0;
        break;
      default:
        break;
    }
    // A key used for scrolling arrives as 0. The menus for power, input and mute take that as an
    // unknown key and close, while a line being typed is kept.
    on_key(key);
    draw_screen();
  }
}

bool emulator_app::input_ended() const {
  // Called when a read found no key: the input is at its end when it still reads as ready (a
  // terminal that is ready holds bytes; an ended file or pipe is ready with none, or hung up).
  pollfd input{STDIN_FILENO, POLLIN, 0};
  if (::poll(&input, 1, 0) <= 0) return false;
  if (input.revents & (POLLHUP | POLLERR | POLLNVAL)) return true;
  int pending = 0;
  // Readable with no bytes pending is the end of the input. A descriptor that cannot answer
  // FIONREAD counts as ended too.
  return (input.revents & POLLIN) && (::ioctl(STDIN_FILENO, FIONREAD, &pending) != 0 || pending == 0);
}

void emulator_app::redraw_loop() {
  for (;;) {
    {
      std::unique_lock lock(redraw_mutex_);
      // The test comes before the sleep, so a redraw asked for earlier is not missed.
      redraw_signal_.wait(lock, [this] { return redraw_wanted_.load(); });
    }
    // Painted after redraw_mutex_ is released: draw_screen takes message_mutex_, and log takes
    // redraw_mutex_ while holding that one, so keeping both here could deadlock.
    draw_screen();
  }
}

// Leaves the cursor right behind the prompt, where draw_command_line goes on writing.
void emulator_app::begin_line(const char* prompt, t_mode mode) {
  command_text_.clear();
  werase(bottom_);
  mvwaddstr(bottom_, 0, 0, prompt);
  mode_ = mode;
}

// What a key means depends on mode_. The menu modes fall back to normal after their choice or on
// an unknown key; the two typing modes last until Enter or Escape.
void emulator_app::on_key(int key) {
  Projector& p = *projector_;
  switch (mode_) {
    case t_mode::normal:
      switch (key) {
        case '1':
          mode_ = t_mode::power;
          break;
        case '2':
          mode_ = t_mode::input;
          // Marks that the first of the two digits is still to come.
          input_kind_ = 0;
          break;
        case '3':
          mode_ = t_mode::mute;
          break;
        case '4':
          mode_ = t_mode::none;
          break;
        case '6':
          begin_line("Lamp Hours:", t_mode::lamp);
          break;
        case ':':
          begin_line(":", t_mode::command);
          break;
        case 'g':
          scroll_top();
          break;
        case 'G':
          scroll_follow();
          break;
        case 'j':
          scroll_line_down();
          break;
        case 'k':
          scroll_line_up();
          break;
        case 'h':
          scroll_page_down();
          break;
        case 'l':
          scroll_page_up();
          break;
        case 'o':
          if (p.running.load()) {
            p.stop();
          } else {
            // Opens on the stored port, so this is where an earlier "port" command takes effect.
            p.open_server(p.port.load());
          }
          break;
        case 'q':
          std::exit(0);
        default:
          break;
      }
      return;
    case t_mode::command:
      // Sees the key before Enter is tested; Enter is not a printable character, so it does not
      // get into the text.
      draw_command_line(key);
      if (key == '\n' || key == KEY_ENTER) {
        mode_ = t_mode::normal;
        run_command();
      } else if (key == kEscape) {
        mode_ = t_mode::normal;
      }
      return;
    case t_mode::lamp:
      draw_command_line(key);
      if (key == '\n' || key == KEY_ENTER) {
        // "12h" sets 12 and an empty line sets 0.
        p.lamp_hours.exchange(leading_integer(command_text_));
        mode_ = t_mode::normal;
      } else if (key == kEscape) {
        mode_ = t_mode::normal;
      }
      return;
    case t_mode::power:
      if (key == '0' || key == '`') p.power.exchange(0);
      if (key >= '1' && key <= '3') p.power.exchange(key - '0');
      mode_ = t_mode::normal;
      return;
    case t_mode::input:
      if (input_kind_ == 0) {
        if (key >= '1' && key <= '5') {
          // The first digit becomes the tens: 3 and then 2 set input 32. A second key outside 1 to
          // 9 changes nothing.
          input_kind_ = key - '0';
        } else {
          mode_ = t_mode::normal;
        }
        return;
      }
      if (key >= '1' && key <= '9') p.input.exchange(input_kind_ * 10 + (key - '0'));
      mode_ = t_mode::normal;
      return;
    case t_mode::mute:
      // The menu digits are not the stored values: 0 sets 30, 1 sets 31, 2 sets 11 and 3 sets 21.
      if (key == '0' || key == '`') p.mute.exchange(30);
      if (key == '1') p.mute.exchange(31);
      if (key == '2') p.mute.exchange(11);
      if (key == '3') p.mute.exchange(21);
      mode_ = t_mode::normal;
      return;
    case t_mode::none:
      // This mode offers no values; the next key only closes it.
      mode_ = t_mode::normal;
      return;
  }
}

void emulator_app::draw_command_line(int key) {
  // Only printable ASCII is added, so function keys and control characters leave the text alone.
  if (key >= 32 && key <= 126) {
    command_text_ += static_cast<char>(key);
    wprintw(bottom_, "%c", key);
  } else if ((key == KEY_BACKSPACE || key == 127) && !command_text_.empty()) {
    command_text_.pop_back();
    int y = 0, x = 0;
    getyx(bottom_, y, x);
    if (x > 0) {
      mvwaddch(bottom_, y, x - 1, ' ');
      wmove(bottom_, y, x - 1);
    }
  }
}

void emulator_app::run_command() {
  // Splits at the first blank: "port 5000" gives "port" and "5000". A second blank would stay in
  // the argument, and port_argument refuses it.
  const size_t blank = command_text_.find(' ');
  const std::string word = command_text_.substr(0, blank);
  const std::string argument = blank == std::string::npos ? std::string() : command_text_.substr(blank + 1);
  if (word == "port") {
    const std::optional<long> port = port_argument(argument);
    // Text that is not a number, and 0, are ignored without a message; only a number that is too
    // large is reported.
    if (!port || *port <= 0) return;
    if (*port > 65535) {
      log("Port " + argument + " is out of range (1 to 65535).");
      return;
    }
    // The server uses it from its next open; an open server keeps its port.
    projector_->port.exchange(static_cast<int32_t>(*port));
  } else if (word == "q" || word == "quit" || word == "exit") {
    std::exit(0);
  }
}

}  // namespace projsim
