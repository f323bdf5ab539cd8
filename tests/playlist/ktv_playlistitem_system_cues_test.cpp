// The cue items that act on the program and the computer: the system command's command-line rule
// and its start through a fake program on PATH (blanks and quotes, a missing program, a folder that
// cannot be entered, the live setting off, a playlist read with live commands), the shutdown's
// steps on a stepped frame clock with a recording starter (CI never shuts down), the load show
// request, the mapping load, the Javascript cue's four contexts, and the elements written, read
// back (xmllint) and damaged.

#include "app/ktv_script_model.h"
#include "core/ktv_document_load.h"
#include "core/ktv_file_io.h"
#include "core/ktv_xml_reader.h"
#include "core/ktv_frame_clock.h"
#include "dialogs/ktv_jsconsole.h"
#include "io/ktv_jsheap.h"
#include "playlist/items/ktv_playlistitem_javascript.h"
#include "playlist/items/ktv_playlistitem_keystone.h"
#include "playlist/items/ktv_playlistitem_load_show.h"
#include "playlist/items/ktv_playlistitem_ptzcam.h"
#include "playlist/items/ktv_playlistitem_shutdown.h"
#include "playlist/items/ktv_playlistitem_sys_command.h"
#include "playlist/items/ktv_playlistitem_system_links.h"
#include "playlist/ktv_playlist.h"
#include "playlist_run_support.h"
#include "playlist_test_support.h"
#include "support/ktv_imgui_headless.h"
#include "support/ktv_log_capture.h"
#include "support/ktv_test_env.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>
#include <sys/stat.h>
#include <tinyxml.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

namespace ktv::test {
namespace {

using namespace std::chrono_literals;

// The cast yields null if the grid made an item of another class, which is why several tests
// assert on the result first. The returned pointer owns nothing: the handle from create_item is
// dropped here, so the tests count on the grid to keep the cell alive, and the pointer must not
// outlive the grid.
template <class T>
T* make_cell(ktv_playlistcontainer& grid, int column, int row, t_playlistitem_type type) {
  return dynamic_cast<T*>(grid.create_item({column, row}, type).raw());
}

// Waits for a file the detached fake program writes; generous, as a loaded machine is slow.
bool wait_for_file(const std::string& path, std::chrono::seconds limit = 30s) {
  // The steady clock keeps the limit right even if the wall clock is set while a test waits.
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    // The marker is polled and not the file itself, because the shell creates the output file on
    // opening it, before its lines are written. A reader that went by the plain path could see
    // half the text.
    if (std::filesystem::exists(path + ".done")) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// Shared set-up of the cue tests: it swaps the system links for recorders, so notices and program
// starts end up in vectors, and puts a fake program in front of PATH for the one cue that really
// starts a process. TearDown puts the links and PATH back, as both belong to the whole process and
// would reach the next test.
class system_cue_test : public playlist_test {
 protected:
  void SetUp() override {
    playlist_test::SetUp();
    // Failures are read from the log in these tests, so no error box may open and wait for an
    // answer.
    config()->set_bool("/stability/", "open_error_message_boxes", false);
    // The copy has to be taken before the first link is replaced, or TearDown would restore a
    // recorder.
    saved_links_ = cue_system_links();
    // The caption goes first in the stored text, though the callback receives the message first,
    // so an expected entry reads like "System Command: prog".
    cue_system_links().show_notice = [this](const std::string& message, const std::string& caption) {
      notices.push_back(caption + ": " + message);
    };
    // Stands in for the real starter of the shutdown's poweroff command. It reads start_answer at
    // the time of the call, so a test can turn success into failure halfway through.
    cue_system_links().start_program = [this](const std::vector<std::string>& argv) {
      started.push_back(argv);
      return start_answer;
    };
    folder = fresh_folder("system-cues");
    // The fake program: its arguments, one a line, then its working folder; ".done" marks the end.
    bin = folder + "/bin";
    std::filesystem::create_directories(bin);
    // Quoting "$@" keeps each argument whole, so an argument with a blank stays on one line.
    // Without arguments the loop writes nothing and the file holds just the working folder. The
    // marker comes last, after the output is complete.
    write_file(bin + "/ktv-fake-program",
               "#!/bin/sh\nout=\"$KTV_FAKE_OUT\"\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$out\"\n"
               "pwd >> \"$out\"\n: > \"$out.done\"\n");
    ::chmod((bin + "/ktv-fake-program").c_str(), 0755);
    // getenv returns null for an unset variable, and a std::string must not be built from null.
    const char* path = std::getenv("PATH");
    // The old entries stay behind the fake folder, since tests still need ordinary tools such as
    // touch and xmllint.
    saved_path_ = path ? path : "";
    ::setenv("PATH", (bin + ":" + saved_path_).c_str(), 1);
    // The path travels in the environment and not as an argument, because the arguments are what
    // the tests compare.
    out = folder + "/argv.txt";
    ::setenv("KTV_FAKE_OUT", out.c_str(), 1);
  }
  void TearDown() override {
    ::setenv("PATH", saved_path_.c_str(), 1);
    ::unsetenv("KTV_FAKE_OUT");
    // The recorders capture this fixture, so leaving them in the global links would let a later
    // call reach a destroyed object.
    cue_system_links() = saved_links_;
    cue_after_close({});
    playlist_test::TearDown();
  }

  std::vector<std::string> notices;
  // One entry for each start, holding the full argument vector with the program name first.
  std::vector<std::vector<std::string>> started;
  // What the recording starter reports back; false plays a start that failed.
  bool start_answer = true;
  std::string folder, bin, out;

 private:
  t_cue_system_links saved_links_;
  std::string saved_path_;
};

// Splitting is done on text alone, with no shell. Blanks and tabs separate arguments, quotes
// group, and touching pieces join: pre"fix in"side gives the single argument "prefix inside". A
// pair of empty quotes still counts as an argument, and an empty line is a valid result with no
// arguments, not an error. Dollar signs, semicolons and stars pass through unchanged.
TEST(sys_command_split, blanks_quotes_and_backslashes_follow_the_documented_rule) {
  const struct {
    const char* line;
    std::vector<std::string> argv;
  } cases[] = {
      {"prog a b", {"prog", "a", "b"}},
      {"  prog\t a   ", {"prog", "a"}},
      {"\"/my tools/run me\" \"two words\" 'single \"kept\"'", {"/my tools/run me", "two words", "single \"kept\""}},
      {"prog \"say \\\"hi\\\" \\\\ \\n\"", {"prog", "say \"hi\" \\ \\n"}},
      {"prog a\\ b", {"prog", "a b"}},
      {"prog ''", {"prog", ""}},
      {"prog $HOME;rm *", {"prog", "$HOME;rm", "*"}},
      {"pre\"fix in\"side", {"prefix inside"}},
      {"", {}},
  };
  for (const auto& c : cases) {
    const auto argv = sys_command_split(c.line);
    ASSERT_TRUE(argv.has_value()) << c.line;
    EXPECT_EQ(*argv, c.argv) << c.line;
  }
  // An open double quote, an open single quote and a backslash with nothing after it have no
  // sensible reading, so the split returns no value and fills in the reason.
  for (const char* bad : {"prog \"open", "prog 'open", "prog end\\"}) {
    std::string why;
    // The second argument is optional; the loop above leaves it out.
    EXPECT_FALSE(sys_command_split(bad, &why).has_value()) << bad;
    EXPECT_FALSE(why.empty()) << bad;
  }
}

// Three stages use the same item: dry run, live but not allowed by the setting, and live and
// allowed. The program may run in the last stage alone, so both the notice count and the output
// file are checked along the way.
TEST_F(system_cue_test, a_live_command_starts_the_program_in_its_folder_without_a_shell) {
  ktv_playlistcontainer grid;
  auto* item = make_cell<ktv_playlistitem_sys_command>(grid, 0, 0, PLAYLISTITEM_SYS_COMMAND);
  ASSERT_NE(item, nullptr);
  EXPECT_TRUE(item->dry_run) << "new items only show their command";
  // The blank in the name shows that the working folder is used as one path and is not split like
  // the command line.
  const std::string work = folder + "/work dir";
  std::filesystem::create_directories(work);
  // Four arguments come out of this: the quoted pair stays together, 'it''s' joins two touching
  // quoted pieces into its, $HOME is not expanded, and \; becomes a plain semicolon. A shell would
  // have replaced the variable.
  item->executable = "ktv-fake-program \"two words\" 'it''s' $HOME \\;touch";
  item->working_directory = work;
  // Taken before the start, to show later that changing into the work folder did not move this
  // process.
  const std::string own = std::filesystem::current_path().string();

  // Dry run: shown, nothing started.
  item->action();
  EXPECT_EQ(notices, (std::vector<std::string>{"System Command: " + item->executable}));
  // Live, but the computer does not allow it: shown with the notice that says why.
  item->dry_run = false;
  {
    // The capture covers just this call, so the message must come from the refused live start and
    // not from the dry run before it.
    log_capture log;
    item->action();
    EXPECT_TRUE(log.contains("PL015")) << "the setting is off by default";
  }
  EXPECT_EQ(notices.size(), 2u);
  EXPECT_FALSE(std::filesystem::exists(out));

  // Two switches must agree before a program starts: the item's own dry run flag off and this
  // setting on.
  config()->set_bool("/stability/", "cue_system_commands_live", true);
  item->action();
  ASSERT_TRUE(wait_for_file(out));
  // One line for each argument, then the line from pwd, which proves the program ran in the
  // requested folder.
  EXPECT_EQ(read_file(out), "two words\nits\n$HOME\n;touch\n" + work + "\n");
  EXPECT_EQ(std::filesystem::current_path().string(), own) << "the program's own folder stays";
  EXPECT_EQ(notices.size(), 2u);
}

// PL005 covers a command that cannot be used or found, PL006 a folder that cannot be entered. The
// live setting is on and dry run is off, so these errors are the one thing that keeps the program
// from running.
TEST_F(system_cue_test, a_missing_program_a_bad_folder_and_a_bad_line_are_reported_and_start_nothing) {
  config()->set_bool("/stability/", "cue_system_commands_live", true);
  ktv_playlistcontainer grid;
  auto* item = make_cell<ktv_playlistitem_sys_command>(grid, 0, 0, PLAYLISTITEM_SYS_COMMAND);
  item->dry_run = false;
  const std::string locked = folder + "/locked";
  std::filesystem::create_directories(locked);
  ::chmod(locked.c_str(), 0);
  // Root may enter a folder whatever its permission bits say, so the locked folder would not fail
  // there. The case falls back to an empty folder, which yields the same code.
  const bool root = ::geteuid() == 0;
  // The folder cases cover an empty name, a missing path, a path that is a file and one without
  // permission. A command of blanks is reported as PL005, unlike the truly empty command tested at
  // the end, which is ignored without a message.
  const struct {
    std::string executable, folder;
    const char* code;
  } cases[] = {
      {"ktv-no-such-program-anywhere", folder, "PL005"},
      {"ktv-fake-program", "", "PL006"},
      {"ktv-fake-program", folder + "/not-there", "PL006"},
      {"ktv-fake-program", bin + "/ktv-fake-program", "PL006"},
      {"ktv-fake-program", root ? std::string() : locked, "PL006"},
      {"ktv-fake-program \"unclosed", folder, "PL005"},
      {"   ", folder, "PL005"},
  };
  for (const auto& c : cases) {
    item->executable = c.executable;
    item->working_directory = c.folder;
    // A new capture for each case, so a code logged by an earlier one cannot satisfy the check.
    log_capture log;
    item->action();
    EXPECT_TRUE(log.contains(c.code)) << c.executable << " in " << c.folder;
  }
  ::chmod(locked.c_str(), 0755);
  // A program started by mistake would run detached and write its file a little later, so checking
  // at once could miss it.
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(std::filesystem::exists(out)) << "nothing ran";
  // An empty command does nothing at all.
  item->executable.clear();
  // The earlier captures ended with their loop passes; this one must stay empty, since an empty
  // command is no error.
  log_capture log;
  item->action();
  EXPECT_TRUE(log.records.empty());
  EXPECT_TRUE(notices.empty());
}

// A program whose path holds blanks and a quote: stored as the file dialog stores it (quoted) and
// as an older playlist holds it (the bare path), it starts as a whole, without arguments.
TEST_F(system_cue_test, a_program_path_with_blanks_starts_quoted_or_stored_bare) {
  config()->set_bool("/stability/", "cue_system_commands_live", true);
  ktv_playlistcontainer grid;
  auto* item = make_cell<ktv_playlistitem_sys_command>(grid, 0, 0, PLAYLISTITEM_SYS_COMMAND);
  item->dry_run = false;
  item->working_directory = folder;
  // Both a blank and a single quote are in the path. Split by the normal rule, the bare form would
  // break at the blanks and end in an unclosed quote, so it starts only if the text is also tried
  // as one whole path.
  const std::string tools = folder + "/my tools/it's here";
  std::filesystem::create_directories(tools);
  std::filesystem::copy_file(bin + "/ktv-fake-program", tools + "/run me");
  ::chmod((tools + "/run me").c_str(), 0755);
  // A path without special characters is stored as it is, with no quotes added.
  EXPECT_EQ(sys_command_quote("/usr/local/bin/plain"), "/usr/local/bin/plain");
  for (const std::string& line : {sys_command_quote(tools + "/run me"), tools + "/run me"}) {
    // Both files of the previous pass must go, or the wait would return at once on the old marker
    // and the old output would be compared.
    std::filesystem::remove(out);
    std::filesystem::remove(out + ".done");
    item->executable = line;
    log_capture log;
    item->action();
    ASSERT_TRUE(wait_for_file(out)) << line << " " << testing::PrintToString(log.notices());
    // Just the folder line is expected: an extra line would mean that part of the path was passed
    // on as an argument.
    EXPECT_EQ(read_file(out), folder + "\n") << line;
  }
}

// Loading must have no side effects even when the file and the setting both allow live work. The
// file holds a live command, a script for going to the start, a show to load and a live shutdown,
// one below the other in column 0.
TEST_F(system_cue_test, reading_a_playlist_with_live_commands_starts_nothing) {
  // Allowed on purpose, so that a command which stays quiet does so because of the loading and not
  // because of the setting.
  config()->set_bool("/stability/", "cue_system_commands_live", true);
  const std::string path = folder + "/live.ktvplaylist";
  const std::string marker = folder + "/ran";
  write_file(path,
             "<lumeranta_playlist_file LumerantaPlaylistVersion2=\"5006\"><LumerantaPlaylistContainerVersion2>"
             "<PlaylistContainerCol><PlaylistItemSysCommand PreviousPosCol=\"0\" PreviousPosCue=\"0\" Type=\"14\" "
             "SystemCommandExecutable=\"touch " +
                 marker + "\" SystemCommandWorkingDirectory=\"" + folder +
                 "\" OnlyDoDryRun=\"0\"/><PlaylistItemJavaScript PreviousPosCol=\"0\" PreviousPosCue=\"1\" Type=\"22\" "
                 "JavaScriptSourceOnStart=\"print_console('start ran')\"/>"
                 "<PlaylistItemLoadShow PreviousPosCol=\"0\" PreviousPosCue=\"2\" Type=\"19\" ShowFile=\"/x.ktv\"/>"
                 "<PlaylistItemShutdown PreviousPosCol=\"0\" PreviousPosCue=\"3\" Type=\"18\" OnlyDryRun=\"0\"/>"
                 "</PlaylistContainerCol></LumerantaPlaylistContainerVersion2></lumeranta_playlist_file>");
  script_model_install();
  // The heap must exist before the playlist is read, since the Javascript cell needs it for its
  // contexts.
  js_heap_create();
  std::vector<std::string> queued;
  cue_system_links().queue_show_load = [&](const std::string& f, int) { queued.push_back(f); };
  // The console text is shared and keeps growing, so the searches below begin at its present end
  // and skip what earlier tests printed.
  const size_t console_at = jsconsole_text().size();
  {
    // The inner block ends the playlist, and with it the Javascript cell, before the heap is
    // destroyed below.
    ktv_playlist playlist;
    ASSERT_TRUE(playlist.load_from_file(path, -1, -1));
    ktv_playlistcontainer& grid = *playlist.active_grid();
    auto* command = dynamic_cast<ktv_playlistitem_sys_command*>(grid.get_item({0, 0}).raw());
    ASSERT_NE(command, nullptr);
    EXPECT_FALSE(command->dry_run);
    EXPECT_NE(dynamic_cast<ktv_playlistitem_javascript*>(grid.get_item({0, 1}).raw()), nullptr);
    // A cue played while a file is read (a script of the file, say) starts nothing either.
    {
      // While this scope lives the program counts as reading a document. The command then logs
      // PL016 instead of starting, and the load show cue queues nothing although its link is set.
      ktv_document_load_scope loading;
      log_capture log;
      command->action();
      EXPECT_TRUE(log.contains("PL016"));
      grid.get_item({0, 2})->action();
      EXPECT_TRUE(queued.empty());
    }
    // A detached touch would need a moment to create the marker, so its absence is checked after a
    // wait.
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(std::filesystem::exists(marker)) << "reading the file ran the command";
    EXPECT_EQ(jsconsole_text().find("start ran", console_at), std::string::npos) << "reading ran a script";
    EXPECT_TRUE(started.empty());
    // Moving the current row afterwards runs the go-to-start script.
    playlist.go_to_start();
    EXPECT_NE(jsconsole_text().find("start ran", console_at), std::string::npos);
  }
  js_heap_destroy();
}

// Time moves only through step_to, so each delay can be tested just before and just after it ends
// without real waiting. The clock runs on through the whole test, and each action counts its delay
// from the last time set.
TEST_F(system_cue_test, shutdown_steps_on_the_frame_clock_and_powers_off_only_after_the_close) {
  frame_clock_set(1000);
  ktv_playlistcontainer grid;
  auto* item = make_cell<ktv_playlistitem_shutdown>(grid, 0, 0, PLAYLISTITEM_SHUTDOWN);
  ASSERT_NE(item, nullptr);
  int closes = 0;
  std::function<void()> pending;
  // The replacement keeps the follow-up step instead of running it, so the test decides when the
  // program counts as closed.
  cue_system_links().close_program = [&](std::function<void()> after) {
    ++closes;
    pending = std::move(after);
  };
  // Stands for one frame of the program: the delay is checked in update, so moving the clock alone
  // triggers nothing.
  const auto step_to = [&](double ms) {
    frame_clock_set(ms);
    item->update();
  };

  // A new item: dry run of the software part after 5 s.
  item->action();
  EXPECT_TRUE(item->has_content()) << "the cell pulses while the delay runs";
  // The action came at 1000 and the delay is 5000, so it ends at 6000: at 5999 nothing has
  // happened, at 6001 the notice is there.
  step_to(5999);
  EXPECT_TRUE(notices.empty());
  step_to(6001);
  EXPECT_EQ(notices, (std::vector<std::string>{"Would shutdown system: Software Shutdown"}));
  EXPECT_FALSE(item->has_content());

  // Both parts in dry run: the real command is shown first.
  notices.clear();
  item->do_system = true;
  item->action();
  // The second action came at 6001, which puts the end at 11001. Both notices appear in the same
  // step, the computer's part before the program's.
  step_to(11002);
  EXPECT_EQ(notices, (std::vector<std::string>{"Would shutdown system: System Shutdown\nsystemctl poweroff",
                                               "Would shutdown system: Software Shutdown"}));

  // Live, the computer's part not allowed: shown only, the program closes.
  notices.clear();
  item->dry_run = false;
  {
    log_capture log;
    item->action();
    step_to(16003);
    EXPECT_TRUE(log.contains("PL017"));
  }
  EXPECT_EQ(closes, 1);
  // The refused computer part leaves no follow-up behind, so closing the program cannot lead to a
  // poweroff.
  EXPECT_FALSE(pending);
  EXPECT_TRUE(started.empty());

  // Allowed: nothing starts before the program has closed, then the poweroff.
  config()->set_bool("/stability/", "cue_system_shutdown_live", true);
  // With the delay taken as 0, the action at 16003 is already due at 16004. Without that rule a
  // negative value could put the end before the start.
  item->software_shutdown_ms = -4000;  // counts as 0
  item->action();
  step_to(16004);
  EXPECT_EQ(closes, 2);
  EXPECT_TRUE(started.empty()) << "the computer is not shut down before the program closed";
  ASSERT_TRUE(pending);
  // Calling the follow-up plays the end of the program, and the poweroff command may appear only
  // from here on.
  pending();
  EXPECT_EQ(started, (std::vector<std::vector<std::string>>{{"systemctl", "poweroff"}}));

  // The computer's part alone waits its own delay with the program open; a failed start is told.
  started.clear();
  // Without the software part there is no close to wait for, so the computer's own delay decides:
  // the action at 16004 plus 1500 gives 17504, which lies between the two steps below.
  item->do_software = false;
  item->system_shutdown_ms = 1500;
  start_answer = false;
  log_capture log;
  item->action();
  step_to(17000);
  EXPECT_TRUE(started.empty());
  step_to(17505);
  EXPECT_EQ(started.size(), 1u);
  EXPECT_TRUE(log.contains("PL018"));
  // Still the count from the earlier stages, so the computer's part alone did not close the
  // program.
  EXPECT_EQ(closes, 2);

  // Going back to the start before the delay ran out cancels it.
  started.clear();
  item->action();
  // The action at 17505 would be due at 19005. The step to 30000 is far beyond that, so an empty
  // list shows the reset dropped the delay and did not just hold it back.
  grid.reset_all_items();
  step_to(30000);
  EXPECT_TRUE(started.empty());
  // Both flags cleared: nothing registered.
  item->do_system = false;
  item->action();
  EXPECT_FALSE(item->has_content());
  // The frame clock is shared by the whole process, so it is set back before the next test.
  frame_clock_set(0);
}

// The cue does not load a show itself but passes the file and a delay to a link, which the test
// replaces by a recorder.
TEST_F(system_cue_test, load_show_hands_over_the_file_and_sets_the_delay_to_none_without_auto_play) {
  std::vector<std::pair<std::string, int>> queued;
  cue_system_links().queue_show_load = [&](const std::string& f, int delay) { queued.emplace_back(f, delay); };
  ktv_playlistcontainer grid;
  auto* item = make_cell<ktv_playlistitem_load_show>(grid, 0, 0, PLAYLISTITEM_LOAD_SHOW);
  frame_clock_set(500);
  item->action();
  EXPECT_TRUE(queued.empty()) << "no file, no request";
  // The start time is taken from the frame clock even when there is no file to request.
  EXPECT_EQ(item->start_time, 500);
  item->show_file = "/shows/second show.ktv";
  item->action();
  // The first request carried the default delay of 5000. With auto play off, the action writes -33
  // into the item's own field before handing it over, so the former 5000 is lost.
  item->auto_play = false;
  item->action();
  EXPECT_EQ(queued, (std::vector<std::pair<std::string, int>>{{"/shows/second show.ktv", 5000},
                                                              {"/shows/second show.ktv", -33}}));
  EXPECT_EQ(item->auto_play_delay_ms, -33) << "the item's own delay reads -33 from the action on";
  item->post_action();
  EXPECT_EQ(item->start_time, 0);
  // With no receiver set, the action has to log PL004 rather than call an empty function.
  cue_system_links().queue_show_load = {};
  log_capture log;
  item->action();
  EXPECT_TRUE(log.contains("PL004"));
  frame_clock_set(0);
}

// Only mapping paths load. A missing file is asked for (the mapping document's file dialog) only
// when the operator plays the cue by hand while the show is stopped; a cue the show fires, or one
// played by hand while a cue of the grid runs or the playlist is paused, asks nobody: PL020.
TEST_F(system_cue_test, load_keystone_loads_only_mapping_paths_and_a_missing_file_asks_only_by_hand_outside_the_show) {
  std::vector<std::string> loaded;
  // Records each path handed to the mapping loader. A missing file that may be asked for goes
  // through the same link, so an entry for it below means that the operator would be asked.
  cue_system_links().load_mapping = [&](const std::string& p) {
    loaded.push_back(p);
    return true;
  };
  const std::string mapping = folder + "/stage.ktvkeystone2";
  write_file(mapping, "<x/>");
  ktv_playlist playlist;
  ktv_playlistcontainer& grid = *playlist.active_grid();
  // A cue in the row before, whose remaining time the cases set to make the grid look busy or
  // idle.
  recording_item* before = put(grid, 0, 0);
  auto* item = make_cell<ktv_playlistitem_keystone>(grid, 0, 1, PLAYLISTITEM_KEYSTONE);
  item->update_cell_label();
  EXPECT_EQ(item->get_text(), "Load Keystone - ");
  item->action();  // empty: nothing
  item->keystone_filename = folder + "/stage.KTVKEYSTONE2";
  item->action();  // other letter case: nothing
  item->keystone_filename = mapping;
  item->action();
  EXPECT_EQ(loaded, (std::vector<std::string>{mapping}));

  const std::string gone = folder + "/gone.ktvkeystone2";
  item->keystone_filename = gone;
  enum class origin { show, by_hand };
  // The operator is asked in just one of the four cases: played by hand, nothing running and not
  // paused. Each other case differs from it in a single condition, so a failure points to the rule
  // that broke.
  const struct {
    const char* what;
    origin played;
    int32_t running_ms;  // of the cue in the row before
    bool paused;
    bool asks;
  } cases[] = {
      {"fired by the show", origin::show, 0, false, false},
      {"by hand, the show stopped", origin::by_hand, 0, false, true},
      {"by hand while a cue runs", origin::by_hand, 5000, false, false},
      {"by hand while the playlist is paused", origin::by_hand, 0, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    loaded.clear();
    before->remaining_ms = c.running_ms;
    // The playlist offers a toggle and no setter, so it is used only when the state differs from
    // the one wanted.
    if (c.paused != playlist.is_paused()) playlist.toggle_pause();
    // Playing moves the current row on, so each case has to point it at the keystone cue again.
    grid.set_current_cue(1, false);
    log_capture log;
    {
      // The scope marks plays made by the operator for as long as it lives. Being optional, it is
      // entered only in the by-hand cases and still lasts until play_func has returned.
      std::optional<ktv_cue_by_hand_scope> by_hand;
      if (c.played == origin::by_hand) by_hand.emplace();
      grid.play_func(false);
    }
    EXPECT_EQ(loaded, c.asks ? std::vector<std::string>{gone} : std::vector<std::string>{});
    // Exactly one of the two happens: either the path goes to the loader or PL020 is logged.
    EXPECT_EQ(log.contains("PL020"), !c.asks);
  }
  // The last case leaves the playlist paused.
  if (playlist.is_paused()) playlist.toggle_pause();
  item->update_cell_label();
  EXPECT_EQ(item->get_text(), "Load Keystone - gone.ktvkeystone2");
}

// Adds a script heap and a short time limit to the cue set-up. The heap goes up after the base
// set-up and comes down before the base tear-down, so scripts never run without the links and
// settings they were made with.
class javascript_cue_test : public system_cue_test {
 protected:
  void SetUp() override {
    system_cue_test::SetUp();
    // Set before the heap is created, and short, so that the endless loop in one test ends
    // quickly.
    config()->set_int("/io/javascript/", "time_limit_ms", 50);
    script_model_install();
    js_heap_create();
    console_at_ = jsconsole_text().size();
  }
  void TearDown() override {
    js_heap_destroy();
    system_cue_test::TearDown();
  }
  // Returns what was printed since SetUp. The start is held to the present length because substr
  // throws when it lies beyond the end.
  std::string console() const { return jsconsole_text().substr(std::min(console_at_, jsconsole_text().size())); }
  // The order of the four sources is fixed: action, update while the row is the one played last,
  // post action, and going to the start. Assigning them compiles nothing, so reinitialise must
  // follow.
  static void set_sources(ktv_playlistitem_javascript& item, std::array<std::string, 4> sources) {
    item.sources = std::move(sources);
    item.reinitialise();
  }
  size_t console_at_ = 0;
};

// The counters show two things: a script keeps its globals from run to run, as n goes from 1 to 2,
// and it does not share them, as the second script sees n as undefined. The expected text also
// fixes the order of the runs.
TEST_F(javascript_cue_test, each_script_keeps_its_own_globals_and_runs_when_its_row_says) {
  ktv_playlistcontainer grid;
  auto* item = make_cell<ktv_playlistitem_javascript>(grid, 0, 1, PLAYLISTITEM_JAVASCRIPT);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(console(), "") << "four empty sources compile silently";
  set_sources(
      *item, {"var n = (typeof n == 'undefined') ? 1 : n + 1; print_console('on ' + n);",
              "print_console('during ' + (typeof n));",
              "var p = (typeof p == 'undefined') ? 1 : p + 1; print_console('post ' + p);", "print_console('start');"});
  EXPECT_FALSE(item->has_content());
  grid.set_current_cue(1, false);
  grid.play_func(true);
  EXPECT_TRUE(item->has_content()) << "the row played last pulses";
  item->update();
  // Playing the same row again gives "on 2" and no post action; that first comes when another row
  // is played.
  grid.set_current_cue(1, false);
  grid.play_func(true);
  grid.play_func(true);  // row 2: post action
  EXPECT_FALSE(item->has_content());
  item->update();        // no longer the row played last
  grid.play_func(true);  // row 3: post action again
  // Preparing the grid runs the fourth script, the last line of the expected text.
  grid.prepare_play_func();
  EXPECT_EQ(console(), "on 1\nduring undefined\non 2\npost 1\npost 2\nstart\n");
}

TEST_F(javascript_cue_test, compile_errors_go_to_the_console_and_a_runaway_is_stopped) {
  ktv_playlistcontainer grid;
  auto* item = make_cell<ktv_playlistitem_javascript>(grid, 0, 0, PLAYLISTITEM_JAVASCRIPT);
  // The broken third source must not keep the others from working: the first still runs and prints
  // before its error, and the fourth is compiled but loops without end once run.
  set_sources(*item, {"print_console('still runs'); throw new Error('dropped');", "", "var = ;", "while (true) {}"});
  EXPECT_NE(console().find("javascript compile error: SyntaxError"), std::string::npos) << console();
  item->action();
  EXPECT_NE(console().find("still runs\n"), std::string::npos);
  EXPECT_EQ(console().find("dropped"), std::string::npos) << "a run's error is dropped";
  log_capture log;
  // Runs the fourth source; without a time limit this call would not return.
  item->prepare_play();
  EXPECT_TRUE(log.contains("JS005")) << "the endless loop is stopped by the time limit";
}

// The cell outlives the heap its contexts were made on, so it has to notice the change and compile
// again. The counter shows it: n reaches 2, then starts over at 1 in the new context.
TEST_F(javascript_cue_test, contexts_are_made_anew_after_the_heap_is_recreated) {
  ktv_playlistcontainer grid;
  auto* item = make_cell<ktv_playlistitem_javascript>(grid, 0, 0, PLAYLISTITEM_JAVASCRIPT);
  set_sources(*item, {"var n = (typeof n == 'undefined') ? 1 : n + 1; print_console('n ' + n);", "", "", ""});
  item->action();
  item->action();
  // Taken after two runs, so the later comparison also shows that repeated runs do not pile up
  // contexts.
  const size_t contexts = js_live_context_count();
  js_heap_create();  // what a show load or the IO dialog does
  EXPECT_EQ(js_live_context_count(), 0u);
  item->action();
  EXPECT_EQ(js_live_context_count(), contexts) << "four new contexts";
  EXPECT_EQ(console(), "n 1\nn 2\nn 1\n");
}

// The tabs the last GUI frame drew, in their order, as their labels read.
std::vector<std::string> tabs_drawn() {
  std::vector<std::string> names;
  ImGuiContext& g = *ImGui::GetCurrentContext();
  for (int n = 0; n < g.TabBars.GetMapSize(); ++n) {
    ImGuiTabBar* bar = g.TabBars.TryGetMapData(n);
    // The map is a pool with reusable slots, so an index may have no tab bar behind it.
    if (!bar) continue;
    for (const ImGuiTabItem& tab : bar->Tabs) {
      // A tab bar can still list tabs that were not submitted again, so those whose last visible
      // frame is not the current one are left out.
      if (tab.LastFrameVisible == g.FrameCount) names.emplace_back(bar->GetTabName(&tab));
    }
  }
  return names;
}

// Each editor is drawn in an ImGui context of its own; with a shared one, tab bars of the editors
// before it could be counted too. The order of the tabs matters: the cue's own tab first,
// Label/Color and Action last.
TEST_F(system_cue_test, every_editor_draws_its_own_tab_and_the_common_one) {
  script_model_install();
  js_heap_create();
  ktv_playlistcontainer grid;
  // Each editor's own first tab, then the two every cue has.
  const struct {
    t_playlistitem_type kind;
    const char* own_tab;
  } kinds[] = {{PLAYLISTITEM_SYS_COMMAND, " System Command###"},    {PLAYLISTITEM_SHUTDOWN, " Shutdown Command###"},
               {PLAYLISTITEM_LOAD_SHOW, " Load Show###"},           {PLAYLISTITEM_KEYSTONE, " Load Keystone###"},
               {PLAYLISTITEM_JAVASCRIPT, " Javascript Command###"}, {PLAYLISTITEM_PTZCAM, "Camera Command##"}};
  int row = 0;
  for (const auto& k : kinds) {
    ktv_playlistitem* item = grid.create_item({0, row++}, k.kind).raw();
    ASSERT_NE(item, nullptr);
    create_headless_imgui(800, 400);
    // Drawn twice because ImGui needs a frame to settle the layout of new windows and tab bars.
    for (int i = 0; i < 2; ++i) {
      headless_window_frame(ImVec2(800, 400), [&] {
        item->draw_editor();
        return true;
      });
    }
    const std::vector<std::string> tabs = tabs_drawn();
    // Guards the access to the second last tab below.
    ASSERT_GE(tabs.size(), 3u) << k.own_tab;
    EXPECT_NE(tabs.front().find(k.own_tab), std::string::npos) << tabs.front();
    EXPECT_NE(tabs[tabs.size() - 2].find(" Label/Color###"), std::string::npos) << k.own_tab;
    EXPECT_NE(tabs.back().find(" Action###"), std::string::npos) << k.own_tab;
    ImGui::DestroyContext();
  }
  EXPECT_EQ(ptzcam_preset_section(7), "/windows/misc/playlistgrid/plitemdefault/ptz_preset_7/");
  js_heap_destroy();
}

// Each item is written, checked by xmllint as an independent parser, and read into a second item
// of the same kind in the next column, so the values compared there can come only from the file or
// from defaults.
TEST_F(system_cue_test, elements_round_trip_and_damaged_ones_are_reported) {
  if (std::system("command -v xmllint >/dev/null") != 0) GTEST_SKIP() << "no xmllint";
  ktv_playlistcontainer grid;
  // Saves the item below a root element, writes the file, has xmllint check that it is well
  // formed, and returns the path for further queries.
  const auto round_trip = [&](ktv_playlistitem& item, const std::string& name) {
    TiXmlDocument document;
    // The document owns the element once it is linked, so it is not deleted here.
    auto* root = new TiXmlElement("Cells");
    document.LinkEndChild(root);
    item.save_xml(root);
    const std::string path = folder + "/" + name + ".xml";
    EXPECT_TRUE(ktv::write_xml_file(path, document));
    EXPECT_EQ(std::system(("xmllint --noout '" + path + "'").c_str()), 0);
    return path;
  };
  // The item's element is the first child of the root, matching the way round_trip saves it.
  const auto read_into = [](ktv_playlistitem& item, const std::string& path) {
    TiXmlDocument document;
    EXPECT_TRUE(ktv::read_xml_file(path, document, {}).ok());
    item.load_xml(document.RootElement()->FirstChildElement(), 0);
  };
  {
    auto* a = make_cell<ktv_playlistitem_sys_command>(grid, 0, 0, PLAYLISTITEM_SYS_COMMAND);
    // The quote, the angle brackets and the ampersand must be escaped inside an attribute, and the
    // umlaut is UTF-8, so a missing step in writing or reading shows up here.
    a->executable = "/opt/t\xc3\xa4 \"x<&>\"";
    a->working_directory = "/tmp";
    a->dry_run = false;
    const std::string path = round_trip(*a, "sys");
    EXPECT_EQ(xpath(path, "string(//@SystemCommandExecutable)"), a->executable);
    EXPECT_EQ(xpath(path, "string(//@OnlyDoDryRun)"), "0");
    auto* b = make_cell<ktv_playlistitem_sys_command>(grid, 1, 0, PLAYLISTITEM_SYS_COMMAND);
    read_into(*b, path);
    EXPECT_EQ(b->executable, a->executable);
    EXPECT_EQ(b->working_directory, "/tmp");
    EXPECT_FALSE(b->dry_run);
  }
  {
    auto* a = make_cell<ktv_playlistitem_shutdown>(grid, 0, 1, PLAYLISTITEM_SHUTDOWN);
    a->system_shutdown_ms = 20000;
    a->do_system = true;
    const std::string path = round_trip(*a, "shutdown");
    EXPECT_EQ(xpath(path, "string(//@SystemShutdown)"), "20000");
    EXPECT_EQ(xpath(path, "string(//@OnlyDryRun)"), "1");
    auto* b = make_cell<ktv_playlistitem_shutdown>(grid, 1, 1, PLAYLISTITEM_SHUTDOWN);
    read_into(*b, path);
    EXPECT_EQ(b->system_shutdown_ms, 20000);
    EXPECT_TRUE(b->do_system && b->do_software && b->dry_run);
  }
  {
    auto* a = make_cell<ktv_playlistitem_load_show>(grid, 0, 2, PLAYLISTITEM_LOAD_SHOW);
    a->show_file = "/shows/b.ktv";
    // Different from the default of 5000, so an attribute that was not read would be noticed.
    a->auto_play_delay_ms = 250;
    const std::string path = round_trip(*a, "loadshow");
    EXPECT_EQ(xpath(path, "string(//@AutoPlayDelay)"), "250");
    auto* b = make_cell<ktv_playlistitem_load_show>(grid, 1, 2, PLAYLISTITEM_LOAD_SHOW);
    read_into(*b, path);
    EXPECT_EQ(b->show_file, "/shows/b.ktv");
    EXPECT_EQ(b->auto_play_delay_ms, 250);
  }
  {
    auto* a = make_cell<ktv_playlistitem_keystone>(grid, 0, 3, PLAYLISTITEM_KEYSTONE);
    a->keystone_filename = "/maps/a.ktvkeystone2";
    const std::string path = round_trip(*a, "keystone");
    auto* b = make_cell<ktv_playlistitem_keystone>(grid, 1, 3, PLAYLISTITEM_KEYSTONE);
    read_into(*b, path);
    EXPECT_EQ(b->keystone_filename, "/maps/a.ktvkeystone2");
  }
  {
    script_model_install();
    js_heap_create();
    auto* a = make_cell<ktv_playlistitem_javascript>(grid, 0, 4, PLAYLISTITEM_JAVASCRIPT);
    // Empty and filled sources are mixed, which would reveal a script stored under the wrong
    // attribute, and one holds a line break that must survive the round trip.
    a->sources = {"a < b && c", "", "post();\nnext();", "'start'"};
    const std::string path = round_trip(*a, "js");
    EXPECT_EQ(xpath(path, "string(//@JavaScriptSource)"), "a < b && c");
    auto* b = make_cell<ktv_playlistitem_javascript>(grid, 1, 4, PLAYLISTITEM_JAVASCRIPT);
    read_into(*b, path);
    EXPECT_EQ(b->sources, a->sources);
    js_heap_destroy();
  }
  {
    // PTZ: position lists of 0, 3 and 6 values become four; the arguments stay as stored.
    const struct {
      const char* text;
      std::vector<float> position;
    } cases[] = {
        {"", {0, 0, 0.5f, 0.5f}},
        {"0.1;0.2;0.3;", {0.1f, 0.2f, 0.3f, 0.5f}},
        {"1;2;3;4;5;6;", {1, 2, 3, 4}},
    };
    auto* b = make_cell<ktv_playlistitem_ptzcam>(grid, 1, 5, PLAYLISTITEM_PTZCAM);
    for (const auto& c : cases) {
      TiXmlElement e("PlaylistItemPTZCam");
      e.SetAttribute("Type", "23");
      e.SetAttribute("PTZCameraName", "NDI:CAM");
      e.SetAttribute("PTZCommandName", "ptz_zoom");
      // The empty field between two semicolons counts as 0 and keeps its place, while the
      // semicolon at the end adds no further value: three arguments result.
      e.SetAttribute("PTZCommandArgumentVector", "0.5;;0.25;");
      e.SetAttribute("PTZPositionVector", c.text);
      e.SetAttribute("PTZPresetIndex", "150");
      b->load_xml(&e, 0);
      EXPECT_EQ(b->position, c.position) << c.text;
      EXPECT_EQ(b->command_arguments, (std::vector<float>{0.5f, 0, 0.25f}));
      EXPECT_EQ(b->preset_index, 150);
    }
    // The item still holds the last case, so the four kept values are written, each with six
    // decimals and a closing semicolon, and the two cut ones do not come back.
    const std::string path = round_trip(*b, "ptz");
    EXPECT_EQ(xpath(path, "string(//@PTZPositionVector)"), "1.000000;2.000000;3.000000;4.000000;");
    b->action();  // no such camera: nothing, silently
  }
  // Damaged elements: the kind's LS002 message; what was read before stays.
  const struct {
    t_playlistitem_type type;
    const char* element;
    const char* attribute;
    const char* what;
  } damaged[] = {
      {PLAYLISTITEM_SYS_COMMAND, "PlaylistItemSysCommand", "OnlyDoDryRun", "ktv_playlistitem_sys_command"},
      {PLAYLISTITEM_SHUTDOWN, "PlaylistItemShutdown", "SoftwareShutdown", "ktv_playlistitem_shutdown"},
      {PLAYLISTITEM_LOAD_SHOW, "PlaylistItemLoadShow", "AutoPlayDelay", "ktv_playlistitem_load_show"},
      {PLAYLISTITEM_PTZCAM, "PlaylistItemPTZCam", "PTZPresetIndex", "ktv_playlistitem_ptzcam"},
  };
  int row = 0;
  for (const auto& d : damaged) {
    // Column 2 is free, as the round trips above used columns 0 and 1.
    ktv_playlistitem* item = grid.create_item({2, row++}, d.type).raw();
    ASSERT_NE(item, nullptr);
    TiXmlElement e(d.element);
    // Digits followed by a letter must be refused as a whole and not read as 12.
    e.SetAttribute(d.attribute, "12x");
    log_capture log;
    item->load_xml(&e, 0);
    EXPECT_TRUE(log.contains(std::string("LS002: Cannot load ") + d.what + " element. Possibly corrupted file."))
        << d.element;
  }
}

}  // namespace
}  // namespace ktv::test
