// End-to-end: the real program starts, keeps one instance per user, keeps its settings, and survives
// a damaged configuration file.

#include "support/ktv_frame_watch.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_sanitizer.h"
#include "support/ktv_screen_grab.h"
#include "support/ktv_test_env.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <sstream>
#include <atomic>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ktv::test::program_runner;

namespace {

// Settings every scripted run uses: no boxes that would wait for an operator.
void write_quiet_config(const program_runner& run, const std::string& windows_extra = "") {
  ktv::test::write_file(run.settings_folder() + "/config/config.xml",
                        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n"
                        "<LumerantaConfiguration20><Configuration0>"
                        "<stability open_error_message_boxes=\"0\"/>"
                        "<windows><misc showsplash=\"0\"/><out showoutwin=\"1\"/>" +
                            windows_extra +
                            "</windows>"
                            "</Configuration0></LumerantaConfiguration20>\n");
}

unsigned long main_window_id(const program_runner& run) { return run.window_id("^Palcora 7"); }

// A shown window's position on the screen ("x,y"), empty when it is not found.
std::string window_position(const program_runner& run, const std::string& title) {
  const unsigned long id = run.window_id(title);
  if (!id) return {};
  const std::string geometry = ktv::test::run_xdotool("getwindowgeometry " + std::to_string(id));
  const auto at = geometry.find("Position: ");
  if (at == std::string::npos) return {};
  const auto end = geometry.find(' ', at + 10);
  return geometry.substr(at + 10, end - at - 10);
}

std::string main_window_position(const program_runner& run) { return window_position(run, "^Palcora 7"); }

const TiXmlElement* settings_top(const TiXmlDocument& doc);

// The "/windows/mainV7/" attribute of the saved configuration, or "<missing>".
std::string saved_main_window_key(const program_runner& run, const char* key) {
  TiXmlDocument doc;
  if (!doc.LoadFile((run.settings_folder() + "/config/config.xml").c_str())) return "<unreadable>";
  const TiXmlElement* top = settings_top(doc);
  const TiXmlElement* windows = top ? top->FirstChildElement("windows") : nullptr;
  const TiXmlElement* main_window = windows ? windows->FirstChildElement("mainV7") : nullptr;
  const char* text = main_window ? main_window->Attribute(key) : nullptr;
  return text ? text : "<missing>";
}

const TiXmlElement* settings_top(const TiXmlDocument& doc) {
  const TiXmlElement* root = doc.FirstChildElement("LumerantaConfiguration20");
  return root ? root->FirstChildElement("Configuration0") : nullptr;
}

class startup : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(ktv::test::gui_available()) << "needs an X display"; }
};

TEST_F(startup, opens_both_windows_keeps_one_instance_and_saves_settings) {
  const std::string home = ktv::test::fresh_folder("startup-main");
  program_runner first("ktv", home);
  write_quiet_config(first);
  ASSERT_TRUE(first.start());
  ASSERT_TRUE(ktv::test::wait_until([&] { return first.has_window("^Palcora 7"); }, 20s)) << first.stderr_text();
  EXPECT_TRUE(ktv::test::wait_until([&] { return first.has_window("Palcora Output"); }, 10s));

  program_runner second("ktv", home);
  ASSERT_TRUE(second.start());
  const auto code = second.wait_for_exit(20s);
  ASSERT_TRUE(code.has_value()) << "the second instance must end by itself";
  EXPECT_NE(*code, 0);
  EXPECT_NE(second.stderr_text().find("Another program instance is already running, aborting."), std::string::npos)
      << second.stderr_text();
  EXPECT_TRUE(first.running()) << "the first instance keeps running";

  const auto exit_code = first.terminate(20s);
  ASSERT_TRUE(exit_code.has_value());
  EXPECT_EQ(*exit_code, 0) << first.stderr_text();

  TiXmlDocument doc;
  ASSERT_TRUE(doc.LoadFile((first.settings_folder() + "/config/config.xml").c_str()));
  const TiXmlElement* top = settings_top(doc);
  ASSERT_NE(top, nullptr);
  const TiXmlElement* main_window = top->FirstChildElement("windows")->FirstChildElement("mainV7");
  ASSERT_NE(main_window, nullptr);
  EXPECT_NE(main_window->Attribute("rememberorspecify"), nullptr) << "defaults read at start-up are stored";
  EXPECT_NE(main_window->Attribute("lastsizeX"), nullptr);
  EXPECT_STREQ(top->FirstChildElement("stability")->Attribute("lasterror"), "noerror");
  EXPECT_STREQ(top->FirstChildElement("stability")->Attribute("open_error_message_boxes"), "0")
      << "settings from the file are kept";
}

TEST_F(startup, a_damaged_configuration_neither_stops_the_program_nor_is_lost) {
  const std::string home = ktv::test::fresh_folder("startup-damaged");
  program_runner run("ktv", home);
  const std::string damaged = "<LumerantaConfiguration20><Configuration0><stability open_error_message_boxes=\"0";
  ktv::test::write_file(run.settings_folder() + "/config/config.xml", damaged);
  ASSERT_TRUE(run.start());
  ASSERT_TRUE(ktv::test::wait_until([&] { return run.has_window("^Palcora 7"); }, 20s)) << run.stderr_text();
  // No shut-down question in a scripted run: the termination request closes without one.
  ASSERT_TRUE(run.terminate(20s).has_value());

  bool kept = false;
  for (const auto& entry : fs::directory_iterator(run.settings_folder() + "/config")) {
    if (entry.path().filename().string().rfind("config.xml.damaged-", 0) == 0) {
      kept = ktv::test::read_file(entry.path().string()) == damaged;
    }
  }
  EXPECT_TRUE(kept) << "the damaged file is kept beside the new one";
  TiXmlDocument doc;
  ASSERT_TRUE(doc.LoadFile((run.settings_folder() + "/config/config.xml").c_str()));
  EXPECT_NE(settings_top(doc), nullptr);
}

TEST_F(startup, the_main_window_opens_where_it_was_left_and_stores_where_it_was_moved) {
  const std::string home = ktv::test::fresh_folder("startup-placement");
  program_runner first("ktv", home);
  write_quiet_config(first,
                     "<mainV7 rememberorspecify=\"1\" lastposX=\"140\" lastposY=\"90\" lastsizeX=\"1200\" "
                     "lastsizeY=\"760\"/>");
  ASSERT_TRUE(first.start());
  ASSERT_TRUE(ktv::test::wait_until([&] { return first.has_window("^Palcora 7"); }, 20s)) << first.stderr_text();
  EXPECT_TRUE(ktv::test::wait_until([&] { return main_window_position(first) == "140,90"; }, 10s))
      << "the remembered placement is restored; the window is at " << main_window_position(first);

  // Moved by the operator once the start-up is over (the program draws its frames).
  ASSERT_TRUE(ktv::test::main_window_draws(first)) << first.stderr_text();
  ktv::test::run_xdotool("windowmove " + std::to_string(main_window_id(first)) + " 300 200");
  ASSERT_TRUE(ktv::test::wait_until([&] { return main_window_position(first) == "300,200"; }, 10s))
      << "the window is at " << main_window_position(first);
  const auto code = first.terminate(20s);
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 0) << first.stderr_text();
  // The placement is stored by the shut-down before the engine saves the configuration.
  EXPECT_EQ(saved_main_window_key(first, "lastposX"), "300");
  EXPECT_EQ(saved_main_window_key(first, "lastposY"), "200");
  EXPECT_EQ(saved_main_window_key(first, "lastsizeX"), "1200");
  EXPECT_EQ(saved_main_window_key(first, "lastsizeY"), "760");

  program_runner second("ktv", home);
  ASSERT_TRUE(second.start());
  ASSERT_TRUE(ktv::test::wait_until([&] { return second.has_window("^Palcora 7"); }, 20s)) << second.stderr_text();
  EXPECT_TRUE(ktv::test::wait_until([&] { return main_window_position(second) == "300,200"; }, 10s))
      << "the next start opens where the window was left; it is at " << main_window_position(second);
  ASSERT_TRUE(second.terminate(20s).has_value());
}

// A field of /proc/<pid>/status in kB ("VmHWM": the most memory the process held); -1 when unknown.
long status_kb(int pid, const std::string& field) {
  std::istringstream status(ktv::test::read_file("/proc/" + std::to_string(pid) + "/status"));
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

// True once the process catches the termination signal (its handler is installed).
bool catches_sigterm(int pid) {
  std::istringstream status(ktv::test::read_file("/proc/" + std::to_string(pid) + "/status"));
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("SigCgt:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1;
  }
  return false;
}

bool is_whole_config(const std::string& path) {
  TiXmlDocument doc;
  return doc.LoadFile(path.c_str()) && settings_top(doc) != nullptr;
}

std::vector<std::string> damaged_copies(const program_runner& run) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(run.settings_folder() + "/config")) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("config.xml.damaged-", 0) == 0) names.push_back(name);
  }
  return names;
}

constexpr long kMemoryBoundKb = 1024 * 1024;  // far below what reading a 2 GB argument would take

TEST_F(startup, a_deeply_nested_configuration_is_set_aside_and_unfinished_saves_are_removed) {
  const std::string home = ktv::test::fresh_folder("startup-nested");
  program_runner run("ktv", home);
  std::string nested = "<LumerantaConfiguration20><Configuration0>";
  for (int i = 0; i < 100000; ++i) nested += "<a>";
  const std::string folder = run.settings_folder() + "/config";
  ktv::test::write_file(folder + "/config.xml", nested);
  ktv::test::write_file(folder + "/imgui_en_US_V7.ini.Xy12Ab", "[Window][half writ");
  ktv::test::write_file(folder + "/config.xml.q7RT0z", "<LumerantaConfiguration20><Confi");
  ASSERT_TRUE(run.start());
  ASSERT_TRUE(ktv::test::wait_until([&] { return run.has_window("^Palcora 7"); }, 20s)) << run.stderr_text();
  EXPECT_NE(run.stderr_text().find("C101: The configuration file"), std::string::npos) << run.stderr_text();
  EXPECT_NE(run.stderr_text().find("nested deeper than"), std::string::npos) << "the operator is told why";
  EXPECT_FALSE(fs::exists(folder + "/imgui_en_US_V7.ini.Xy12Ab"));
  EXPECT_FALSE(fs::exists(folder + "/config.xml.q7RT0z"));
  EXPECT_LT(status_kb(run.pid(), "VmHWM"), kMemoryBoundKb);
  // The termination request closes without the shut-down question.
  const auto code = run.terminate(20s);
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 0) << run.stderr_text();
  const auto kept = damaged_copies(run);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(ktv::test::read_file(folder + "/" + kept[0]), nested) << "the damaged file is kept as it was";
  EXPECT_TRUE(is_whole_config(folder + "/config.xml"));
  EXPECT_LT(fs::file_size(folder + "/config.xml"), 1u << 20) << "defaults, not the nested tree, are saved";
}

TEST_F(startup, start_arguments_that_are_no_show_file_are_refused_and_the_program_goes_on) {
  const std::string home = ktv::test::fresh_folder("startup-arguments");
  const std::string sparse = home + "/movie.mp4";
  std::ofstream(sparse).close();
  fs::resize_file(sparse, uint64_t(2) << 30);  // 2 GB, sparse: no disk space taken
  const std::string fifo = home + "/pipe.xml";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::vector<std::string> arguments[] = {{sparse}, {"/dev/zero"}, {fifo, "second.ktv"}};
  for (const auto& args : arguments) {
    program_runner run("ktv", home);
    // Stored placements off every screen and beyond what X can hold.
    write_quiet_config(run,
                       "<mainV7 rememberorspecify=\"1\" lastposX=\"-99999\" lastposY=\"10\" lastsizeX=\"1100\" "
                       "lastsizeY=\"700\"/><out showoutwin=\"1\" posX=\"99999\" posY=\"-99999\" sizeX=\"480\" "
                       "sizeY=\"270\"/>");
    ASSERT_TRUE(run.start(args));
    ASSERT_TRUE(ktv::test::wait_until([&] { return run.has_window("^Palcora 7"); }, 20s)) << run.stderr_text();
    const std::string err = run.stderr_text();
    EXPECT_NE(err.find("LS102: Cannot open the show file " + args[0]), std::string::npos) << err;
    if (args.size() > 1) {
      EXPECT_NE(err.find("ignoring the argument \"second.ktv\""), std::string::npos) << err;
      EXPECT_NE(err.find("Usage: ktv"), std::string::npos) << err;
    }
    EXPECT_LT(status_kb(run.pid(), "VmHWM"), kMemoryBoundKb) << args[0];
    for (const char* title : {"^Palcora 7", "Palcora Output"}) {
      std::string at;
      ASSERT_TRUE(ktv::test::wait_until([&] { return !(at = window_position(run, title)).empty(); }, 10s)) << title;
      const int x = std::stoi(at), y = std::stoi(at.substr(at.find(',') + 1));
      EXPECT_TRUE(x >= 0 && x < 1920 && y >= 0 && y < 1080) << title << " is at " << at;
    }
    const auto code = run.terminate(20s);
    ASSERT_TRUE(code.has_value()) << args[0];
    EXPECT_EQ(*code, 0) << run.stderr_text();
    const int saved_x = std::stoi(saved_main_window_key(run, "lastposX"));
    EXPECT_TRUE(saved_x >= 0 && saved_x < 1920) << "stored on the screen: " << saved_x;
  }
}

// A display server of this test's own, without the OpenGL extension.
class display_without_glx {
 public:
  display_without_glx() {
    for (int n = 150; n < 200 && name_.empty(); ++n) {
      if (fs::exists("/tmp/.X11-unix/X" + std::to_string(n)) || fs::exists("/tmp/.X" + std::to_string(n) + "-lock")) {
        continue;
      }
      const std::string display = ":" + std::to_string(n);
      pid_ = ::fork();
      if (pid_ == 0) {
        const int devnull = ::open("/dev/null", O_WRONLY);
        ::dup2(devnull, 1);
        ::dup2(devnull, 2);
        ::execlp("Xvfb", "Xvfb", display.c_str(), "-screen", "0", "1280x1024x24", "-extension", "GLX", "-nolisten",
                 "tcp", static_cast<char*>(nullptr));
        ::_exit(127);
      }
      if (ktv::test::wait_until([&] { return fs::exists("/tmp/.X11-unix/X" + std::to_string(n)); }, 10s)) {
        name_ = display;
      } else {
        stop();
      }
    }
  }
  ~display_without_glx() { stop(); }
  const std::string& name() const { return name_; }

 private:
  void stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }
  std::string name_;
  pid_t pid_ = -1;
};

// Starts the program with DISPLAY set to the value (unset when empty) for this one start.
bool start_on_display(program_runner& run, const std::string& display) {
  const char* old = std::getenv("DISPLAY");
  const std::string previous = old ? old : "";
  if (display.empty()) {
    ::unsetenv("DISPLAY");
  } else {
    ::setenv("DISPLAY", display.c_str(), 1);
  }
  const bool started = run.start();
  ::setenv("DISPLAY", previous.c_str(), 1);
  return started;
}

TEST_F(startup, without_a_display_or_without_opengl_it_ends_with_its_reason) {
  display_without_glx no_glx;
  ASSERT_FALSE(no_glx.name().empty()) << "cannot start a display without GLX";
  const std::string home = ktv::test::fresh_folder("startup-no-glx");
  struct {
    std::string display;
    const char* reason;
  } rows[] = {
      {no_glx.name(), "offers no OpenGL"},
      {"", "there is no display"},
      {":9999", "cannot be opened"},
  };
  for (const auto& row : rows) {
    program_runner run("ktv", home);
    write_quiet_config(run);
    ASSERT_TRUE(start_on_display(run, row.display));
    const auto code = run.wait_for_exit(20s);
    ASSERT_TRUE(code.has_value()) << row.reason << ": it must end by itself";
    EXPECT_NE(*code, 0) << row.reason;
    EXPECT_NE(run.stderr_text().find(row.reason), std::string::npos)
        << row.reason << " (exit " << *code << "): " << run.stderr_text();
  }
}

// How long the test waits for a termination request to end the program: the program ends within a
// couple of seconds; the wait holds on a machine ten times slower (more under the address sanitizer,
// which makes every step several times slower). A program that ignores the request never ends.
constexpr auto kTerminationBudget = kAddressSanitizerBuild ? 60s : 20s;

// Busy threads, one per processor, for as long as it lives: the machine is as loaded as by a build.
class cpu_load {
 public:
  cpu_load() {
    const unsigned n = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < n; ++i) {
      threads_.emplace_back([this] {
        volatile unsigned long spin = 0;
        while (!stop_.load(std::memory_order_relaxed)) ++spin;
      });
    }
  }
  ~cpu_load() {
    stop_ = true;
    for (auto& t : threads_) t.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

// A second instance says why it ends in a box; nobody needs to be there: the box closes itself and
// the instance ends with a failure code, and a termination request ends it at once.
TEST_F(startup, a_second_instance_says_why_and_ends_by_itself_or_on_request) {
  const std::string home = ktv::test::fresh_folder("startup-second-box");
  program_runner first("ktv", home);
  write_quiet_config(first);
  ASSERT_TRUE(first.start());
  ASSERT_TRUE(ktv::test::wait_until([&] { return first.has_window("^Palcora 7"); }, 20s)) << first.stderr_text();
  // Message boxes on, as in a fresh installation.
  ktv::test::write_file(first.settings_folder() + "/config/config.xml",
                        "<LumerantaConfiguration20><Configuration0/></LumerantaConfiguration20>");
  for (const bool ask_to_end : {true, false}) {
    program_runner second("ktv", home);
    ASSERT_TRUE(second.start());
    ASSERT_TRUE(ktv::test::wait_until([&] { return second.window_id("^Error$") != 0; }, 20s)) << second.stderr_text();
    EXPECT_NE(second.stderr_text().find("Another program instance is already running, aborting."), std::string::npos);
    EXPECT_FALSE(second.has_window("^Palcora 7"));
    // The box closes itself 30 s after the start failed; the program then ends as it would on a
    // termination request.
    const auto code =
        ask_to_end ? second.terminate(kTerminationBudget) : second.wait_for_exit(30s + kTerminationBudget);
    ASSERT_TRUE(code.has_value()) << (ask_to_end ? "a termination request ends it" : "the box closes itself");
    EXPECT_NE(*code, 0) << "a start that failed";
  }
  EXPECT_TRUE(first.running());
  ASSERT_TRUE(first.terminate(20s).has_value());
}

// The program starts every time and ends soon on a termination request, whenever it comes. Two runs
// in one case, one after the other, since the second loads the whole machine and the first measures
// how quickly the program answers.
//
// First: a termination request at moments all through the start-up ends the program within the
// budget, with the settings whole and kept.
//
// Then twenty starts in a row, each on a stock X server of its own where the program is the first
// client (the server resets whenever its last client leaves), while the machine is busy: each shows
// the main window and ends cleanly on a termination request.
TEST_F(startup, starts_every_time_and_a_termination_request_ends_it_soon) {
  for (const auto delay : {0ms, 100ms, 300ms, 600ms, 1000ms, 1500ms, 2500ms, 4000ms}) {
    program_runner run("ktv", ktv::test::fresh_folder("startup-term-" + std::to_string(delay.count())));
    // With the splash: it is a window of its own that must not keep the program alive.
    ktv::test::write_file(run.settings_folder() + "/config/config.xml",
                          "<LumerantaConfiguration20><Configuration0><stability open_error_message_boxes=\"0\"/>"
                          "<windows><mainV7 lastposX=\"140\"/></windows></Configuration0></LumerantaConfiguration20>");
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(ktv::test::wait_until([&] { return catches_sigterm(run.pid()); }, 10s));
    std::this_thread::sleep_for(delay);
    const auto asked = std::chrono::steady_clock::now();
    const auto code = run.terminate(kTerminationBudget);
    if (!code) {
      const bool ended_later = run.wait_for_exit(30s).has_value();
      FAIL() << "still running " << kTerminationBudget.count() << " s after the request, sent " << delay.count()
             << " ms in; " << (ended_later ? "it ended after " : "still running after ")
             << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked).count()
             << " ms: " << run.stderr_text();
    }
    EXPECT_EQ(*code, 0) << run.stderr_text();
    EXPECT_TRUE(is_whole_config(run.settings_folder() + "/config/config.xml"));
    EXPECT_EQ(saved_main_window_key(run, "lastposX"), "140") << "the settings read are not lost";
    for (const auto& entry : fs::directory_iterator(run.settings_folder() + "/config")) {
      EXPECT_EQ(entry.path().filename().string().find(".xml."), std::string::npos) << "nothing half-written is left";
    }
  }

  cpu_load load;
  for (int i = 0; i < 20; ++i) {
    ktv::test::private_x_display display(ktv::test::private_x_display::holder::none);
    ASSERT_TRUE(display.ok()) << "start " << i << ": no X server";
    program_runner run("ktv", ktv::test::fresh_folder("startup-fresh-" + std::to_string(i)));
    write_quiet_config(run);
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(ktv::test::wait_until([&] { return run.has_window("^Palcora 7") || !run.running(); }, 60s));
    ASSERT_TRUE(run.running()) << "start " << i << " ended: " << run.stderr_text();
    const auto code = run.terminate(kTerminationBudget + 20s);
    ASSERT_TRUE(code.has_value()) << "start " << i;
    EXPECT_EQ(*code, 0) << "start " << i << ": " << run.stderr_text();
  }
}

// A show whose documents cannot be read, given at the start with message boxes on: the start-up
// says why in the log and asks nobody for another file, and no box waits: the loading summary's box
// may stand, and the main window draws on beside it.
TEST_F(startup, a_show_with_unreadable_documents_starts_without_asking_anybody) {
  const std::string home = ktv::test::fresh_folder("startup-unreadable-members");
  fs::create_directories(home + "/show/playlist.ktvplaylist");
  const std::string show = home + "/show/old.xml";
  ktv::test::write_file(show, "<ktv_showfile><showfilemembers preloadfile=\"" + home +
                                  "/show/gone.ktvpreload\" "
                                  "playlistfile=\"" +
                                  home +
                                  "/show/playlist.ktvplaylist\" keystonefile=\"/dev/zero\"/>"
                                  "</ktv_showfile>");
  program_runner run("ktv", home);
  ktv::test::write_file(run.settings_folder() + "/config/config.xml",
                        "<LumerantaConfiguration20><Configuration0><windows><misc showsplash=\"0\"/></windows>"
                        "</Configuration0></LumerantaConfiguration20>");
  ASSERT_TRUE(run.start({show}));
  ASSERT_TRUE(ktv::test::wait_until([&] { return run.stderr_text().find("LS108") != std::string::npos; }, 30s))
      << run.stderr_text();
  ASSERT_TRUE(run.wait_for_window("^Palcora 7", 30s)) << run.stderr_text();
  const std::string log = run.stderr_text();
  for (const char* member : {"gone.ktvpreload", "playlist.ktvplaylist", "/dev/zero"}) {
    EXPECT_NE(log.find(member), std::string::npos) << member << " is named: " << log;
  }
  EXPECT_FALSE(run.has_window("^Select")) << "no file chooser";
  EXPECT_TRUE(ktv::test::main_window_draws(run, 10, 60s)) << "no box waits";
  ASSERT_TRUE(run.terminate(20s).has_value());
}

}  // namespace
