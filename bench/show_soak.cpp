// ktv_bench_show_soak [MINUTES] [FRAME RATE]: a show played through the real program for MINUTES
// (default 10; 60 is the long form) at FRAME RATE (default 30), driven as an operator drives one:
// six preloads (loops of 4, 6 and 3 s, a 1920 x 1080 loop of 10 s, two pictures) and an eight-row
// playlist of looping Clip Triggers (every other row with a 2.5 s fade-in) with Auto Step rows (row 3
// and 5 step on, row 8 goes back 7 rows after 3 s, before the next cue can run past the last row and
// end the show); the next cue over OSC every 5 to 10 s, a preload recalled
// with "Once" every 20 s, "info" every second, and a burst of 20,000 OSC messages every 7 minutes.
//
// Per minute it prints: the output frames per second (the program's own frame count, from its live
// sign), the gaps over 100 ms between the pictures the main window showed (counted by the display
// server) and the worst, those of them within a second after a recall, the resident memory, threads
// and open descriptors of the program (the least and the most of samples every 5 s: they come and go
// with the clips that play), the layers in use on track 1 (the layer places whose clip's speed
// answers "info"), the cues that showed nothing (the program's "cannot create layer"), and the
// "info" answered of asked with their median answer time. It ends with the growth per hour of the
// minutes' least memory, threads and descriptors after the first 10 minutes (after the first minute
// in a shorter run): what a leak raises.
// Goals: no cue that shows nothing, layers in use never above what the playing cues need (the row's
// clip, the one fading out and a "Once" copy: 3), growth under 1 % an hour, no gap over 100 ms after
// a recall.
//
// Every 5 minutes (the first time after 2.5 minutes) the operator edits by pointer and keys, as the
// end-to-end runs do: the Keystone tab opened (the first time also a 2 x 1 grid made and the view put
// into Pivot Mode), a corner of the grid's left element dragged 30 pixels (and back the next time), the
// Playlist tab opened again, row 1's cue chosen and its fade-in time typed (2000, then 2500 again).
// An edit counts as applied when the place it changes shows a different picture afterwards (the tab's
// head, the fade-in field); the drag is counted as made. The places are those of the main window's
// first size, 1100 x 700.
//
// Needs an X display (make bench starts Xvfb) and a network of loopback only; run it inside
// /work/shared/tools/loopback-only.

#include "bench_ffmpeg.h"
#include "bench_loopback.h"
#include "bench_osc_replies.h"
#include "bench_program.h"
#include "bench_sandbox.h"
#include "support/ktv_x_drawing_window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;
using namespace std::chrono_literals;

// What arrives on the reply port: live signs (frames drawn) and "info" answers by their id.
struct replies {
  std::mutex lock;  // guards what follows
  long frames = -1;
  std::map<std::string, std::string> texts;  // the last text of each answer, by id
  std::map<std::string, clock_type::time_point> answered;

  void on_reply(const osc::ReceivedMessage& m, clock_type::time_point at) {
    auto it = m.ArgumentsBegin();
    const std::string first = (it++)->AsString();
    std::lock_guard hold(lock);
    if (first == "livesign") {
      ++it;  // the frame clock
      frames = static_cast<long>(it->AsInt64());
    } else {
      answered.emplace(first, at);
      for (; it != m.ArgumentsEnd(); ++it)
        if (it->IsString()) texts[first] = it->AsString();
    }
  }
  long frame_count() {
    std::lock_guard hold(lock);
    return frames;
  }
  std::string text(const std::string& id) {
    std::lock_guard hold(lock);
    const auto it = texts.find(id);
    return it == texts.end() ? std::string() : it->second;
  }
  bool answer(const std::string& id, clock_type::time_point& at) {
    std::lock_guard hold(lock);
    const auto it = answered.find(id);
    if (it == answered.end()) return false;
    at = it->second;
    return true;
  }
  bench_reply_listener listener{65536,
                                [this](const osc::ReceivedMessage& m, clock_type::time_point at) { on_reply(m, at); }};
};

// OSC messages to the program.
struct sender {
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  int n = 0;
  explicit sender(int port) {
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  }
  ~sender() { ::close(fd); }
  void send(const osc::OutboundPacketStream& p) {
    ::sendto(fd, p.Data(), p.Size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }
  void value(const std::string& address, float v) {
    char buffer[256];
    osc::OutboundPacketStream p(buffer, sizeof buffer);
    p << osc::BeginMessage(address.c_str()) << v << osc::EndMessage;
    send(p);
  }
  // "info" of the address with an id of its own.
  std::string info(const std::string& address) {
    const std::string id = "MSGID" + std::to_string(++n);
    char buffer[256];
    osc::OutboundPacketStream p(buffer, sizeof buffer);
    p << osc::BeginMessage(address.c_str()) << id.c_str() << "info" << osc::EndMessage;
    send(p);
    return id;
  }
};

// The pictures the window's drawing area showed, with the time each arrived (X DAMAGE).
struct picture_watch {
  Display* display = XOpenDisplay(nullptr);
  Damage damage = 0;
  int event_base = 0;
  std::atomic<bool> stop{false};
  std::mutex lock;  // guards times
  std::vector<clock_type::time_point> times;
  std::atomic<long> shown{0};  // whole pictures so far
  std::thread thread;

  explicit picture_watch(unsigned long window) {
    // A window that goes while it is looked at (the program ends, a window closes) is no fault.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    int error_base = 0;
    if (!display || !XDamageQueryExtension(display, &event_base, &error_base)) return;
    long area = 0;
    if (const Window w = ktv::test::x_drawing_window(display, window, area))
      damage = XDamageCreate(display, w, XDamageReportNonEmpty);
    XSync(display, False);
    thread = std::thread([this] { run(); });
  }
  ~picture_watch() {
    stop = true;
    if (thread.joinable()) thread.join();
    if (display) XCloseDisplay(display);
  }
  void run() {
    while (!stop) {
      pollfd p{ConnectionNumber(display), POLLIN, 0};
      ::poll(&p, 1, 20);
      while (XPending(display)) {
        XEvent e;
        XNextEvent(display, &e);
        if (e.type != event_base + XDamageNotify) continue;
        const auto& d = *reinterpret_cast<XDamageNotifyEvent*>(&e);
        XDamageSubtract(display, d.damage, None, None);
        if (d.area.width >= d.geometry.width && d.area.height >= d.geometry.height) {
          std::lock_guard hold(lock);
          times.push_back(clock_type::now());
          ++shown;
        }
      }
    }
  }
  std::vector<clock_type::time_point> take() {
    std::lock_guard hold(lock);
    return std::move(times);
  }
  // Waits until n more pictures were shown (the program read its input in the frame before the last).
  bool wait_pictures(int n, std::chrono::seconds timeout = 30s) {
    const long until = shown + n;
    for (const auto end = clock_type::now() + timeout; clock_type::now() < end;) {
      if (shown >= until) return true;
      std::this_thread::sleep_for(2ms);
    }
    return false;
  }
};

// The operator's pointer and keys over the main window (places in window pixels), each step seen by
// the program's frames before the next: its GUI reads the pointer and the keys once per frame.
struct operator_hands {
  unsigned long window;
  picture_watch& pictures;
  Display* display = XOpenDisplay(nullptr);
  int steps = 0, lost = 0;  // steps made; of them those no frame saw in time

  operator_hands(unsigned long w, picture_watch& p) : window(w), pictures(p) {}
  ~operator_hands() {
    if (display) XCloseDisplay(display);
  }
  void step(const std::string& xdotool_arguments) {
    const std::string command = "xdotool " + xdotool_arguments + " >/dev/null 2>&1";
    (void)std::system(command.c_str());
    ++steps;
    lost += pictures.wait_pictures(2) ? 0 : 1;
  }
  void move(int x, int y) {
    step("mousemove --window " + std::to_string(window) + " " + std::to_string(x) + " " + std::to_string(y));
  }
  void click_at(int x, int y) {
    move(x, y);
    step("mousedown 1");
    step("mouseup 1");
  }
  void double_click_at(int x, int y) {
    move(x, y);
    // Both clicks within the double-click time: one step, seen as a whole.
    step("click --repeat 2 --delay 80 1");
  }
  void drag(int x1, int y1, int x2, int y2, int moves) {
    move(x1, y1);
    step("mousedown 1");
    for (int i = 1; i <= moves; ++i) move(x1 + (x2 - x1) * i / moves, y1 + (y2 - y1) * i / moves);
    step("mouseup 1");
  }
  void key(const std::string& chord) {
    step("keydown " + chord);
    step("keyup " + chord);
  }
  // A checksum of the window's pixels inside the rectangle (window pixels).
  uint64_t picture_sum(int x1, int y1, int x2, int y2) {
    if (!display) return 0;
    int sx = 0, sy = 0;
    Window child = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &sx, &sy, &child);
    XImage* image = XGetImage(display, DefaultRootWindow(display), sx + x1, sy + y1, static_cast<unsigned>(x2 - x1),
                              static_cast<unsigned>(y2 - y1), AllPlanes, ZPixmap);
    if (!image) return 0;
    uint64_t sum = 1469598103934665603ull;
    for (int y = 0; y < y2 - y1; ++y)
      for (int x = 0; x < x2 - x1; ++x) sum = (sum ^ XGetPixel(image, x, y)) * 1099511628211ull;
    XDestroyImage(image);
    return sum;
  }
};

// The operator's round of edits (see the header); the applied ones are counted.
struct t_edits {
  int rounds = 0, made = 0, applied = 0;
};
void edit_round(operator_hands& hands, t_edits& edits) {
  const bool first = edits.rounds++ == 0;
  const int ww = 1100, wh = 700;
  // The tab bar: five equal buttons under the editor's 70 % of the width, 45 pixels above the bottom.
  const auto open_tab = [&](int index) {
    const uint64_t head = hands.picture_sum(0, 30, ww * 70 / 100, 60);
    hands.click_at(ww * 70 / 100 * (2 * index + 1) / 10, wh - 45);
    hands.pictures.wait_pictures(2);
    ++edits.made;
    edits.applied += hands.picture_sum(0, 30, ww * 70 / 100, 60) != head ? 1 : 0;
  };
  open_tab(3);  // Keystone
  if (first) {
    hands.click_at(60, 145);  // the "Create" header
    hands.click_at(40, 233);  // its grid "Create" (2 x 1)
    // Lock Mode to Element Mode, then to Pivot Mode: the handles at the element's corners.
    hands.double_click_at(340, 340);
    hands.double_click_at(340, 340);
  }
  const int d = edits.rounds % 2 == 1 ? 30 : -30;
  const int from_x = d > 0 ? 229 : 259, from_y = d > 0 ? 223 : 253;
  hands.drag(from_x, from_y, from_x + d, from_y + d, 6);
  ++edits.made;
  open_tab(1);  // Playlist
  // Row 1's cue chosen; its fade-in field made a text field (Ctrl+click), its text replaced.
  hands.click_at(250, 143);
  const uint64_t field = hands.picture_sum(360, 540, 520, 556);
  hands.move(438, 548);
  hands.step("keydown ctrl");
  hands.step("mousedown 1");
  hands.step("mouseup 1");
  hands.step("keyup ctrl");
  hands.key("ctrl+a");
  hands.step(std::string("type --delay 60 ") + (edits.rounds % 2 == 1 ? "2000" : "2500"));
  hands.key("Return");
  hands.pictures.wait_pictures(2);
  ++edits.made;
  edits.applied += hands.picture_sum(360, 540, 520, 556) != field ? 1 : 0;
}

// The program's resident memory (MB), threads and open descriptors.
struct t_usage {
  double rss_mb = 0;
  int threads = 0, descriptors = 0;
};
t_usage usage_of(pid_t pid) {
  t_usage u;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) u.rss_mb = std::atof(line.c_str() + 6) / 1024.0;
    if (line.rfind("Threads:", 0) == 0) u.threads = std::atoi(line.c_str() + 8);
  }
  if (DIR* d = ::opendir(("/proc/" + std::to_string(pid) + "/fd").c_str())) {
    while (const dirent* e = ::readdir(d)) u.descriptors += e->d_name[0] != '.' ? 1 : 0;
    ::closedir(d);
  }
  return u;
}

// Growth per hour of the samples (one a minute) by a least-squares line: in their unit, and as a
// share of their mean (per cent).
struct t_growth {
  double per_hour = 0, percent = 0;
};
t_growth growth_per_hour(const std::vector<double>& v) {
  const size_t n = v.size();
  if (n < 2) return {};
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (size_t i = 0; i < n; ++i) {
    sx += static_cast<double>(i);
    sy += v[i];
    sxx += static_cast<double>(i * i);
    sxy += static_cast<double>(i) * v[i];
  }
  const double slope = (static_cast<double>(n) * sxy - sx * sy) / (static_cast<double>(n) * sxx - sx * sx);
  const double mean = sy / static_cast<double>(n);
  return {slope * 60, mean == 0 ? 0 : slope * 60 / mean * 100};
}

std::string command_output(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    ::pclose(pipe);
  }
  return out;
}

std::string trigger_cell(int row, int preload, int fade_in) {
  return "<PlaylistItemTrigger PreloadTriggerTextOrMedia=\"media\" PreloadIndex=\"" + std::to_string(preload) +
         "\" PreloadIndexString=\"\" PreloadTitleTextString=\"\" ClipPlayMode=\"loop\" ClipTriggerMode=\"manual\" "
         "RepeatPlayback=\"0\" ClearOnEnd=\"1\" StartDelay=\"0\" FadeInTime=\"" +
         std::to_string(fade_in) +
         "\" FadeOutTime=\"1000\" RehearsalInTime=\"-33\" RehearsalOutTime=\"-33\" PreviousPosCol=\"0\" "
         "PreviousPosCue=\"" +
         std::to_string(row) +
         "\" Type=\"1\" Comment=\"\" CellText=\"\" ActionSkipAlways=\"0\" ActionSkipInRehearsal=\"0\"/>";
}
std::string step_cell(int row, int delay_ms, const char* direction, int amount) {
  return "<PlaylistItemAdvance FadeTargetTime=\"" + std::to_string(delay_ms) + "\" CondJumpAmount=\"" +
         std::to_string(amount) + "\" CondJumpName=\"\" CondJumpAmountString=\"" + std::to_string(amount) +
         "\" CondBackforthToken=\"" + direction + "\" PreviousPosCol=\"1\" PreviousPosCue=\"" + std::to_string(row) +
         "\" Type=\"3\" Comment=\"\" CellText=\"\" ActionSkipAlways=\"0\" ActionSkipInRehearsal=\"0\"/>";
}
std::string empty_cell(int column, int row) {
  return "<PlaylistItemNone PreviousPosCol=\"" + std::to_string(column) + "\" PreviousPosCue=\"" + std::to_string(row) +
         "\" Type=\"0\"/>";
}

// The show: media made with ffmpeg, the preload file, the playlist and the show file naming both.
std::string write_show(const std::string& folder) {
  struct t_media {
    const char* name;
    const char* source;  // lavfi
    double seconds;      // 0: a picture
  };
  const t_media media[] = {
      {"loop4.mp4", "testsrc2=size=640x360:rate=30", 4},       {"picture1.png", "color=c=orange:size=640x360", 0},
      {"loop1080.mp4", "testsrc2=size=1920x1080:rate=30", 10}, {"loop6.mp4", "testsrc=size=640x360:rate=30", 6},
      {"picture2.png", "color=c=teal:size=640x360", 0},        {"loop3.mp4", "mandelbrot=size=640x360:rate=30", 3}};
  std::string preloads;
  for (int i = 0; i < 6; ++i) {
    const std::string path = folder + "/" + media[i].name;
    std::vector<std::string> args = {"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", media[i].source};
    if (media[i].seconds > 0) {
      for (const char* a : {"-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-t"}) args.push_back(a);
      args.push_back(std::to_string(media[i].seconds));
    } else {
      args.insert(args.end(), {"-frames:v", "1"});
    }
    args.push_back(path);
    if (bench_run(args, folder + "/ffmpeg.txt") != 0) return {};
    preloads += "<clipdescription place=\"" + std::to_string(i) +
                "\" track_placement_index=\"0\" layer_placement_index=\"0\"><Clip movie=\"" + path +
                "\"><InnerWidget id=\"" + std::to_string(7 + i) + "\"/></Clip><Layer clipid=\"" +
                std::to_string(7 + i) + "\" positioninstack=\"0\"/></clipdescription>";
  }
  bench_write_text(folder + "/show.ktvpreload", "<lumeranta_preload_file version=\"5006\">" + preloads +
                                                    "<tabs><first_tab/></tabs></lumeranta_preload_file>");
  const int rows_preload[8] = {1, 2, 3, 4, 5, 6, 3, 1};
  std::string triggers, steps, comments;
  for (int row = 0; row < 8; ++row) {
    triggers += trigger_cell(row, rows_preload[row], row % 2 == 0 ? 2500 : 0);
    if (row == 2) {
      steps += step_cell(row, 6000, "Go forward", 1);
    } else if (row == 4) {
      steps += step_cell(row, 4000, "Go forward", 1);
    } else if (row == 7) {
      steps += step_cell(row, 3000, "Go back", 7);
    } else {
      steps += empty_cell(1, row);
    }
    comments += "<PlaylistContainerRowComment RowComment=\"" + std::to_string(row + 1) +
                "\" RowColor=\"0.450000 0.450000 0.450000 1.000000\"/>";
  }
  bench_write_text(folder + "/show.ktvplaylist",
                   "<lumeranta_playlist_file LumerantaPlaylistVersion2=\"5006\"><LumerantaPlaylistContainerVersion2>"
                   "<PlaylistContainerCol>" +
                       triggers + "</PlaylistContainerCol><PlaylistContainerCol>" + steps + "</PlaylistContainerCol>" +
                       comments + "</LumerantaPlaylistContainerVersion2></lumeranta_playlist_file>");
  bench_write_text(folder + "/show.xml", "<ktv_showfile><showfilemembers playlistfile=\"" + folder +
                                             "/show.ktvplaylist\" preloadfile=\"" + folder +
                                             "/show.ktvpreload\"/></ktv_showfile>");
  return folder + "/show.xml";
}

size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  const int minutes = argc > 1 ? std::clamp(std::atoi(argv[1]), 1, 600) : 10;
  const int rate = argc > 2 ? std::clamp(std::atoi(argv[2]), 1, 240) : 30;
  if (!bench_program_run_possible()) return 0;
  const std::string root = bench_sandbox();
  const std::string show = write_show(root);
  if (show.empty()) {
    std::printf("ffmpeg could not make the show's media; nothing measured\n");
    return 1;
  }
  const int osc_port = bench_free_udp_port();
  replies in;
  bench_write_text(root + "/ktv/config/config.xml",
                   "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n<LumerantaConfiguration20>"
                   "<Configuration0><stability open_error_message_boxes=\"0\"/><windows><misc showsplash=\"0\">"
                   "<editor last_active_tab=\"1\"/></misc></windows><performance framerate=\"" +
                       std::to_string(rate) +
                       "\"/><osc receive=\"1\" send=\"1\" sendingreply=\"1\"><receiving port=\"" +
                       std::to_string(osc_port) +
                       "\"/><sending address=\"127.0.0.1\" port=\"9\"/><broadcast address=\"127.0.0.1\"/>"
                       "<sendingreply address=\"127.0.0.1\" port=\"" +
                       std::to_string(in.listener.port()) +
                       "\" sendlivesign=\"1\"/></osc></Configuration0></LumerantaConfiguration20>\n");
  const std::string err = root + "/ktv-stderr.txt";
  const pid_t program = bench_spawn({KTV_PROGRAM, show}, err);
  sender out(osc_port);
  // The bursts come from a sender of their own, as from another program: the program's receive queue
  // lets a flooding sender lose its own oldest packets, so a burst from the operator's socket would
  // drop the "info" it had just sent.
  sender flood(osc_port);
  bool up = false;
  for (auto end = clock_type::now() + 180s; !up && clock_type::now() < end;) {
    const std::string id = out.info("/ktv/playlist");
    std::this_thread::sleep_for(500ms);
    clock_type::time_point at;
    up = in.answer(id, at) && in.frame_count() >= 0;
  }
  unsigned long window = 0;
  for (auto end = clock_type::now() + 60s; up && window == 0 && clock_type::now() < end;) {
    window =
        // The window of this run's program: another one may be on the display too.
        std::strtoul(command_output("xdotool search --onlyvisible --pid " + std::to_string(program) +
                                    " --name '^Palcora 7' 2>/dev/null | head -n 1")
                         .c_str(),
                     nullptr, 10);
    if (window == 0) std::this_thread::sleep_for(200ms);
  }
  if (!up || window == 0) {
    std::printf("the program did not come up (%s); nothing measured\n%s\n",
                !up ? "no answer to \"info\" and no live sign" : "no main window", bench_read_text(err).c_str());
    bench_end_program(program);
    return 1;
  }
  std::this_thread::sleep_for(3s);  // the show loaded, the first frames drawn
  picture_watch pictures(window);
  if (!pictures.damage) std::printf("(no picture watch on this display: gaps are not counted)\n");

  std::printf("show soak: %d min at %d frames per second through the program; one line a minute\n", minutes, rate);
  std::printf("%4s %6s %6s %7s %7s %9s %7s %5s %6s %7s %8s %8s %7s\n", "min", "fps", "gaps", "worst", "recall",
              "RSS MB", "threads", "fds", "layers", "no clip", "info ok", "info ms", "playing");
  uint32_t random = 12345;
  const auto start = clock_type::now();
  auto next_cue = start, next_recall = start + 20s, next_info = start, next_burst = start + 7min;
  auto next_edit = start + 150s;
  operator_hands hands(window, pictures);
  t_edits edits;
  std::thread editing;  // a round of edits beside the show's cues
  int recall = 0;
  std::vector<clock_type::time_point> recalls;
  std::vector<double> rss, threads, fds;
  size_t warned_before = count_of(bench_read_text(err), "cannot create layer");
  long total_no_clip = 0;
  int max_layers = 0;
  double worst_recall_gap = 0;
  for (int minute = 1; minute <= minutes; ++minute) {
    const auto minute_start = clock_type::now();
    const auto minute_end = start + std::chrono::minutes(minute);
    const long frames_before = in.frame_count();
    std::vector<std::pair<std::string, clock_type::time_point>> asked;
    int layers_seen = 0;
    clock_type::time_point last_picture{};
    int gaps = 0, recall_gaps = 0;
    double worst = 0;
    const auto count_pictures = [&] {
      for (const auto& t : pictures.take()) {
        if (last_picture != clock_type::time_point{}) {
          const double gap = bench_ms_between(last_picture, t);
          if (gap > 100) {
            ++gaps;
            worst = std::max(worst, gap);
            for (const auto& r : recalls) {
              if (t >= r && t - r < 1s) {
                ++recall_gaps;
                worst_recall_gap = std::max(worst_recall_gap, gap);
                break;
              }
            }
          }
        }
        last_picture = t;
      }
    };
    // The program's usage is sampled every 5 s: threads and memory come and go with the clips that
    // play (a decoder's threads, a picture's pixels), so the minute's floor (its least sample) is
    // what a leak would raise; its peak is printed beside it.
    t_usage floor{1e18, 1 << 30, 1 << 30}, peak;
    auto next_sample = clock_type::now();
    while (clock_type::now() < minute_end) {
      const auto now = clock_type::now();
      if (now >= next_sample) {
        const t_usage u = usage_of(program);
        floor = {std::min(floor.rss_mb, u.rss_mb), std::min(floor.threads, u.threads),
                 std::min(floor.descriptors, u.descriptors)};
        peak = {std::max(peak.rss_mb, u.rss_mb), std::max(peak.threads, u.threads),
                std::max(peak.descriptors, u.descriptors)};
        next_sample += 5s;
      }
      if (now >= next_cue) {
        out.value("/ktv/playlist/play", 0);
        random = random * 1103515245u + 12345u;
        next_cue = now + std::chrono::milliseconds(5000 + (random >> 16) % 5001);
      }
      if (now >= next_recall) {
        const std::string address = "/ktv/preload/" + std::to_string(recall++ % 6 + 1) + "/Once";
        out.value(address, 1);
        out.value(address, 0);
        recalls.push_back(now);
        next_recall += 20s;
      }
      if (now >= next_info) {
        asked.emplace_back(out.info("/ktv/playlist"), now);
        next_info += 1s;
      }
      if (now >= next_burst) {
        for (int i = 0; i < 20000; ++i) flood.value("/ktv/track/1/Fader", 1.0f);
        next_burst += 7min;
      }
      if (now >= next_edit && pictures.damage) {
        if (editing.joinable()) editing.join();
        editing = std::thread([&] { edit_round(hands, edits); });
        next_edit += 5min;
      }
      count_pictures();
      std::this_thread::sleep_for(5ms);
    }
    // The layer places of track 1 that show a clip at the minute's end (its "Speed" answers "info").
    std::vector<std::string> layer_ids;
    for (int l = 1; l <= 8; ++l)
      layer_ids.push_back(out.info("/ktv/track/1/layer/" + std::to_string(l) + "/clip/Speed"));
    std::this_thread::sleep_for(500ms);
    count_pictures();
    for (const std::string& id : layer_ids) {
      clock_type::time_point at;
      layers_seen += in.answer(id, at) ? 1 : 0;
    }
    max_layers = std::max(max_layers, layers_seen);
    int answered = 0, playing = 0;
    std::vector<double> latencies;
    for (const auto& [id, sent] : asked) {
      clock_type::time_point at;
      if (in.answer(id, at)) {
        ++answered;
        playing += in.text(id).find("playing") != std::string::npos ? 1 : 0;
        latencies.push_back(bench_ms_between(sent, at));
      }
    }
    const long frames_after = in.frame_count();
    const double seconds = bench_ms_between(minute_start, clock_type::now()) / 1000.0;
    const size_t warned = count_of(bench_read_text(err), "cannot create layer");
    const long no_clip = static_cast<long>(warned - warned_before);
    warned_before = warned;
    total_no_clip += no_clip;
    rss.push_back(floor.rss_mb);
    threads.push_back(floor.threads);
    fds.push_back(floor.descriptors);
    std::printf("%4d %6.1f %6d %7.0f %7d %4.0f-%-4.0f %3d-%-3d %2d-%-2d %6d %7ld %4d/%-3zu %8.0f %7d\n", minute,
                static_cast<double>(frames_after - frames_before) / seconds, gaps, worst, recall_gaps, floor.rss_mb,
                peak.rss_mb, floor.threads, peak.threads, floor.descriptors, peak.descriptors, layers_seen, no_clip,
                answered, asked.size(), bench_median(latencies), playing);
    std::fflush(stdout);
    if (::waitpid(program, nullptr, WNOHANG) == program) {
      std::printf("the program ended during the run\n%s\n", bench_read_text(err).c_str());
      if (editing.joinable()) editing.join();
      return 1;
    }
  }
  if (editing.joinable()) editing.join();
  // Growth after the first 10 minutes; in a shorter run after the first minute.
  const size_t from = rss.size() > 11 ? 10 : rss.size() > 2 ? 1 : 0;
  const auto tail = [&](const std::vector<double>& v) {
    return std::vector<double>(v.begin() + static_cast<long>(from), v.end());
  };
  const t_growth g_rss = growth_per_hour(tail(rss)), g_threads = growth_per_hour(tail(threads)),
                 g_fds = growth_per_hour(tail(fds));
  std::printf(
      "growth per hour of the minutes' floors from minute %zu (%zu samples): RSS %+.1f MB (%+.2f %%), threads %+.1f "
      "(%+.2f %%), "
      "descriptors %+.1f (%+.2f %%)\n",
      from + 1, rss.size() - from, g_rss.per_hour, g_rss.percent, g_threads.per_hour, g_threads.percent, g_fds.per_hour,
      g_fds.percent);
  std::printf("cues that showed nothing: %ld; most layers in use on track 1: %d; worst gap after a recall: %.0f ms\n",
              total_no_clip, max_layers, worst_recall_gap);
  std::printf(
      "operator edits: %d rounds, %d edits made, %d of the %d checked applied; %d pointer and key steps, %d of them "
      "not seen by a frame within 30 s\n",
      edits.rounds, edits.made, edits.applied, edits.rounds * 3, hands.steps, hands.lost);
  std::printf(
      "columns: RSS MB, threads, fds = the least and the most of the minute's samples (every 5 s); fps = frames "
      "the program drew per second; gaps = pictures of the main window more than 100 ms apart "
      "(worst in ms; recall = of them within 1 s after a \"Once\" recall); layers = layer places of track 1 that "
      "show a clip; no clip = cues that placed nothing (\"cannot create layer\"); info = answered/asked, "
      "median ms; playing = of them the answers that said \"playing\"\n");
  std::printf(
      "goal: no clip 0; layers at most 3; growth under 1 %% an hour after the first 10 minutes; no gap after a "
      "recall\n");
  // What the program said about the show (loading, placing), at most 20 lines.
  std::istringstream log(bench_read_text(err));
  int said = 0;
  for (std::string line; std::getline(log, line) && said < 20;) {
    if (line.find("Playlist") != std::string::npos || line.find("reload") != std::string::npos ||
        line.find("Cannot") != std::string::npos || line.find("PL0") != std::string::npos ||
        line.find("LS") != std::string::npos || line.find("ME0") != std::string::npos) {
      std::printf("program: %s\n", line.c_str());
      ++said;
    }
  }
  bench_end_program(program);
  return 0;
}
