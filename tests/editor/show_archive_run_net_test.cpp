// End-to-end with the real program over loopback OSC (the test process enters a network namespace
// that holds only loopback): started with, or sent "load_showfile" for, hostile show archives (a
// mapping member nested 100,000 deep, members unpacking to 1.5 GB, a set of 16 million empty
// elements, a preload of 200,000 tabs, a playlist past its cells, a damaged playlist member), the
// program refuses each with its code, keeps the open show, its title and its file, and answers
// "info" at once; Load and Save of an archive with members of every kind keeps each member byte for
// byte.

#include "show_archive_test_support.h"
#include "support/ktv_loopback.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_screen_grab.h"
#include "support/ktv_test_env.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <optional>
#include <regex>
#include <sstream>
#include <thread>

using namespace std::chrono_literals;
using namespace ktv::test;
using namespace ktv::test::show_archive;

namespace {

const char* const kMembersOfEveryKind[] = {"ktv_saved.kqs",           "ktv_saved.ktvpreload",
                                           "ktv_saved.ktvplaylist",   "ktv_saved.ktvkeystone2",
                                           "ktv_saved.audioanalyzer", "ktv_saved.dmxmappings",
                                           "ktv_saved.midimappings",  "ktv_saved.keyboardmappings",
                                           "ktv_saved.wiimappings",   "ktv_saved.timermappings",
                                           "ktv_saved.tuiomappings",  "notes_of_a_later_version.txt"};

std::string member(const std::string& archive, const std::string& name) {
  return command_output("unzip -p '" + archive + "' '" + name + "'");
}

int64_t modified_ns(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec : -1;
}

// The text without its widget ids (InnerWidget id="018364"), which every run numbers anew.
std::string without_widget_ids(const std::string& text) {
  static const std::regex id(" id=\"[0-9]+\"");
  return std::regex_replace(text, id, "");
}

// The program's own members (as its Save wrote them) with one of them replaced.
std::vector<std::pair<std::string, std::string>> with_member(const std::vector<std::pair<std::string, std::string>>& own,
                                                             const std::string& name, const std::string& bytes) {
  std::vector<std::pair<std::string, std::string>> out = own;
  for (auto& [n, b] : out) {
    if (n == name) b = bytes;
  }
  return out;
}

TEST(show_archive_run, hostile_archives_are_refused_with_their_codes_and_the_open_show_is_kept) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  private_x_display display;
  ASSERT_TRUE(display.ok());
  if (!confine_to_loopback()) GTEST_SKIP() << "no network namespace of our own can be made here";
  const std::string home = fresh_folder("archive-run");
  program_runner ktv("ktv", home);
  write_file(ktv.settings_folder() + "/config/config.xml",
             quiet_settings_file("<osc receive=\"1\" sendingreply=\"1\"><master allow_file_loading=\"1\" "
                                 "allowed_senders=\"127.0.0.1\"/></osc>"));

  // The program's own members: a Save As of its empty show.
  const std::string first = home + "/first.ktv";
  ASSERT_TRUE(ktv.start_with_window("^Palcora 7", 30s)) << ktv.stderr_text();
  unsigned long window = ktv.wait_for_window("^Palcora 7");
  ASSERT_NE(window, 0u);
  run_xdotool("windowfocus --sync " + std::to_string(window));
  run_xdotool("key --delay 150 ctrl+shift+s");
  ASSERT_TRUE(enter_path_in_file_dialog(ktv, "Select a Lumeranta File", first)) << ktv.stderr_text();
  ASSERT_TRUE(wait_until([&] { return modified_ns(first) > 0; }, 40s)) << ktv.stderr_text();
  std::vector<std::pair<std::string, std::string>> own;
  std::istringstream names(command_output("unzip -Z1 '" + first + "'"));
  for (std::string name; std::getline(names, name);) own.emplace_back(name, member(first, name));
  ASSERT_GE(own.size(), 5u);

  // A show of members of every kind: the program's own and those it has no document for.
  std::vector<std::pair<std::string, std::string>> every = own;
  for (const char* name : kMembersOfEveryKind) {
    bool present = false;
    for (const auto& m : own) present = present || m.first == name;
    if (!present) every.emplace_back(name, std::string("kept as it is: ") + name + "\n\x01\x02");
  }
  const std::string show = home + "/every.ktv";
  write_file(show, make_zip(every));

  // The hostile ones.
  std::string nested, empty_elements = "<LumerantaSet_V2_0><LumerantaPatch_V2_0 title=\"E\">", tabs, cells;
  for (int i = 0; i < 100000; ++i) nested += "<a>";
  empty_elements.reserve(64u << 20);
  for (int i = 0; i < 16000000; ++i) empty_elements += "<a/>";
  empty_elements += "</LumerantaPatch_V2_0></LumerantaSet_V2_0>";
  tabs = "<lumeranta_preload_file version=\"5006\"><tabs><first_tab/>";
  for (int i = 0; i < 200000; ++i) tabs += "<tab title=\"t" + std::to_string(i) + "\"/>";
  tabs += "</tabs></lumeranta_preload_file>";
  std::string column = "<PlaylistContainerCol>";
  for (int i = 0; i < 200; ++i) column += "<c Type=\"0\"/>";
  column += "</PlaylistContainerCol>";
  std::string grid = "<LumerantaPlaylistContainerVersion2>";
  for (int c = 0; c < 1000; ++c) grid += column;
  grid += "</LumerantaPlaylistContainerVersion2>";
  cells = "<lumeranta_playlist_file LumerantaPlaylistVersion2=\"5006\">" + grid + grid + grid + "</lumeranta_playlist_file>";
  const t_raw_member zeros = deflated_zeros("", 250u << 20);
  std::vector<t_raw_member> bomb;
  for (const char* name : {"ktv_saved.kqs", "ktv_saved.ktvpreload", "ktv_saved.ktvplaylist", "ktv_saved.ktvkeystone2",
                           "ktv_saved.keyboardmappings", "config.xml"}) {
    bomb.push_back(zeros);
    bomb.back().name = name;
  }
  const struct {
    std::string name, bytes, code;
  } hostile[] = {
      {"nested.ktv", make_zip(with_member(own, "ktv_saved.keyboardmappings", "<iomappings>" + nested)), "IO011"},
      {"bomb.ktv", zip_of_raw_members(bomb), "LS104"},
      {"elements.ktv", make_zip(with_member(own, "ktv_saved.kqs", empty_elements)), "Cannot load set: it holds more than"},
      {"tabs.ktv", make_zip(with_member(own, "ktv_saved.ktvpreload", tabs)), "LS002"},
      {"cells.ktv", make_zip(with_member(own, "ktv_saved.ktvplaylist", cells)), "cells together"},
      {"damaged.ktv", make_zip(with_member(own, "ktv_saved.ktvplaylist", "<lumeranta_playlist_file><Lum")), "PL011"},
  };
  for (const auto& h : hostile) write_file(home + "/" + h.name, h.bytes);
  empty_elements.clear();

  // "info" is answered (asked again until the answer shows, the program may be busy for a moment).
  std::optional<oscdump> replies;
  replies.emplace(ktv.osc_port("sendingreply"), home + "/replies.txt");
  ASSERT_GT(replies->pid, 0);
  int asked = 0;
  const auto answers = [&] {
    return wait_until(
        [&] {
          const std::string id = "MSGID" + std::to_string(++asked);
          oscsend(ktv.osc_port("receiving"), "/ktv/playlist ss " + id + " info");
          return wait_until([&] { return replies->shows("\"" + id + "\""); }, 1s);
        },
        20s);
  };
  const int port = ktv.osc_port("receiving");
  // Each member as it was: those of documents this program has without their widget ids, the
  // others byte for byte.
  const auto kept_whole = [&] {
    for (const auto& [name, bytes] : every) {
      if (name == "config.xml") continue;
      bool own_document = false;
      for (const auto& m : own) own_document = own_document || m.first == name;
      const std::string now = member(show, name);
      if (own_document ? without_widget_ids(now) != without_widget_ids(bytes) : now != bytes) {
        ADD_FAILURE() << name << " changed";
      }
    }
  };
  ASSERT_TRUE(answers()) << ktv.stderr_text();

  // Load and Save of the show of every kind keeps each member as it was.
  oscsend(port, "/ktv/master/load_showfile s " + show);
  ASSERT_TRUE(wait_until([&] { return ktv.window_id("every.ktv") != 0; }, 30s)) << ktv.stderr_text();
  const auto save = [&] {
    const int64_t before = modified_ns(show);
    window = ktv.wait_for_window("every.ktv");
    run_xdotool("windowfocus --sync " + std::to_string(window));
    run_xdotool("key --delay 150 ctrl+s");
    return wait_until([&] { return modified_ns(show) != before; }, 30s);
  };
  ASSERT_TRUE(save()) << ktv.stderr_text();
  kept_whole();

  for (const auto& h : hostile) {
    SCOPED_TRACE(h.name);
    const std::string path = home + "/" + h.name;
    oscsend(port, "/ktv/master/load_showfile s " + path);
    EXPECT_TRUE(wait_until([&] { return ktv.stderr_text().find(h.code) != std::string::npos; }, 20s))
        << ktv.stderr_text();
    EXPECT_TRUE(answers()) << ktv.stderr_text();
    EXPECT_NE(ktv.window_id("every.ktv"), 0u) << "the title keeps the open show's file";
    EXPECT_EQ(read_file(path), h.bytes) << "the refused file stays as it was";
  }
  // Saving after the refused loads writes the open show, never a mix with a refused one.
  ASSERT_TRUE(save()) << ktv.stderr_text();
  kept_whole();
  ASSERT_TRUE(ktv.terminate(20s).has_value());
  replies.reset();

  // Started with a hostile archive: refused with its code, the program answers.
  ASSERT_TRUE(ktv.start_with_window("^Palcora 7", 30s, {home + "/nested.ktv"})) << ktv.stderr_text();
  EXPECT_TRUE(wait_until([&] { return ktv.stderr_text().find("IO011") != std::string::npos; }, 20s))
      << ktv.stderr_text();
  replies.emplace(ktv.osc_port("sendingreply"), home + "/replies2.txt");
  EXPECT_TRUE(answers()) << ktv.stderr_text();
  EXPECT_EQ(ktv.window_id("nested.ktv"), 0u);
  ASSERT_TRUE(ktv.terminate(20s).has_value());
}

}  // namespace
