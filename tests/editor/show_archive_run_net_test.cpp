// End-to-end with the real program over loopback OSC (the test process enters a network namespace
// that holds only loopback): started with, or sent "load_showfile" for, hostile show archives (a
// mapping member nested 100,000 deep, members unpacking to 720 MB together, a set of 16 million empty
// elements, a preload of 200,000 tabs, a playlist past its cells, a damaged playlist member, an
// archive of no members), the program refuses each with its code, keeps the open show, its title
// and its file, and answers "info" at once; Load and Save of an archive with members of every kind
// (one in a subfolder) keeps each member byte for byte (the program's own documents but for the
// widget ids every run numbers anew).

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#include "show_archive_test_support.h"
#include "support/ktv_loopback.h"
#include "support/ktv_net_run.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_screen_grab.h"
#include "support/ktv_test_env.h"

using namespace std::chrono_literals;
using namespace ktv::test;
using namespace ktv::test::show_archive;

namespace {

const char* const kMembersOfEveryKind[] = {
    "ktv_saved.kqs",           "ktv_saved.ktvpreload",    "ktv_saved.ktvplaylist",  "ktv_saved.ktvkeystone2",
    "ktv_saved.audioanalyzer", "ktv_saved.dmxmappings",   "ktv_saved.midimappings", "ktv_saved.keyboardmappings",
    "ktv_saved.wiimappings",   "ktv_saved.timermappings", "ktv_saved.tuiomappings", "notes_of_a_later_version.txt",
    "later/extra.bin"};

// The members of documents this program has, and its configuration.
const char* const kOwnMembers[] = {"ktv_saved.kqs",           "ktv_saved.ktvpreload",       "ktv_saved.ktvplaylist",
                                   "ktv_saved.ktvkeystone2",  "ktv_saved.audioanalyzer",    "ktv_saved.dmxmappings",
                                   "ktv_saved.midimappings",  "ktv_saved.keyboardmappings", "ktv_saved.wiimappings",
                                   "ktv_saved.timermappings", "ktv_saved.tuiomappings",     "config.xml"};

bool own_member(const std::string& name) {
  for (const char* own : kOwnMembers) {
    if (name == own) return true;
  }
  return false;
}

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
std::vector<std::pair<std::string, std::string>> with_member(
    const std::vector<std::pair<std::string, std::string>>& own, const std::string& name, const std::string& bytes) {
  std::vector<std::pair<std::string, std::string>> out = own;
  for (auto& [n, b] : out) {
    if (n == name) b = bytes;
  }
  return out;
}

TEST(show_archive_run, hostile_archives_are_refused_with_their_codes_and_the_open_show_is_kept) {
  net_run_display display;
  if (!display.open()) return;
  const std::string home = fresh_folder("archive-run");
  program_runner ktv("ktv", home);
  write_file(ktv.settings_folder() + "/config/config.xml",
             quiet_settings_file("<osc receive=\"1\" sendingreply=\"1\"><master allow_file_loading=\"1\" "
                                 "allowed_senders=\"127.0.0.1\"/></osc>"));

  // A show of members of every kind: small documents of this program's own kinds and members of
  // kinds it has no document for.
  std::vector<std::pair<std::string, std::string>> every = {
      {"ktv_saved.kqs", "<LumerantaSet_V2_0><Environment><Tracks/><Render/></Environment></LumerantaSet_V2_0>"},
      {"ktv_saved.ktvpreload",
       "<lumeranta_preload_file version=\"5006\"><tabs><first_tab/></tabs>"
       "</lumeranta_preload_file>"},
      {"ktv_saved.ktvplaylist", "<lumeranta_playlist_file LumerantaPlaylistVersion2=\"5006\"/>"},
      {"ktv_saved.ktvkeystone2", "<LumerantaKeystone2File Version=\"5006\"/>"},
      {"ktv_saved.audioanalyzer", "<lumeranta_audioanalyzer_file Version=\"5006\"/>"},
      {"ktv_saved.dmxmappings", "<mappings/>"},
      {"ktv_saved.midimappings", "<mappings/>"},
      {"ktv_saved.keyboardmappings", "<mappings/>"},
      {"ktv_saved.wiimappings", "<mappings/>"},
      {"ktv_saved.timermappings", "<mappings/>"},
      {"ktv_saved.tuiomappings", "<mappings/>"},
  };
  for (const char* name : kMembersOfEveryKind) {
    bool present = false;
    for (const auto& m : every) present = present || m.first == name;
    if (!present) every.emplace_back(name, std::string("kept as it is: ") + name + "\n\x01\x02");
  }
  const std::string show = home + "/every.ktv";
  write_file(show, make_zip(every));
  ASSERT_TRUE(ktv.start_with_window("every.ktv", 40s, {show})) << ktv.stderr_text();

  // Ctrl+S writes the show to its file (pressed again until the file changes: the window may not
  // take keys yet).
  const auto save = [&] {
    const int64_t before = modified_ns(show);
    return wait_until(
        [&] {
          const unsigned long window = ktv.wait_for_window("every.ktv");
          run_xdotool("windowfocus --sync " + std::to_string(window));
          run_xdotool("key --delay 150 ctrl+s");
          return wait_until([&] { return modified_ns(show) != before; }, 5s);
        },
        40s);
  };
  ASSERT_TRUE(save()) << ktv.stderr_text();
  // The members of kinds without a document here come back byte for byte; the program's own
  // documents are now as it writes them, the reference from here on.
  for (auto& [name, bytes] : every) {
    const std::string now = member(show, name);
    if (own_member(name)) {
      bytes = now;
    } else {
      EXPECT_EQ(now, bytes) << name;
    }
  }
  std::istringstream names(command_output("unzip -Z1 '" + show + "'"));
  for (std::string name; std::getline(names, name);) {
    bool listed = false;
    for (const auto& m : every) listed = listed || m.first == name;
    if (!listed) every.emplace_back(name, member(show, name));  // the mapping and the configuration
  }
  std::vector<std::pair<std::string, std::string>> own;
  for (const auto& m : every) {
    if (own_member(m.first)) own.push_back(m);
  }
  ASSERT_EQ(own.size(), std::size(kOwnMembers));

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
  cells = "<lumeranta_playlist_file LumerantaPlaylistVersion2=\"5006\">" + grid + grid + grid +
          "</lumeranta_playlist_file>";
  const t_raw_member zeros = deflated_zeros("", 120u << 20);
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
      {"elements.ktv", make_zip(with_member(own, "ktv_saved.kqs", empty_elements)),
       "Cannot load set: it holds more than"},
      {"tabs.ktv", make_zip(with_member(own, "ktv_saved.ktvpreload", tabs)), "LS002"},
      {"cells.ktv", make_zip(with_member(own, "ktv_saved.ktvplaylist", cells)), "cells together"},
      {"damaged.ktv", make_zip(with_member(own, "ktv_saved.ktvplaylist", "<lumeranta_playlist_file><Lum")), "PL011"},
      {"empty.ktv", std::string("PK\x05\x06", 4) + std::string(18, '\0'), "holds no members"},
  };
  for (const auto& h : hostile) write_file(home + "/" + h.name, h.bytes);
  empty_elements.clear();

  // "info" is answered (asked again until the answer shows, the program may be busy for a moment).
  std::optional<oscdump> replies;
  replies.emplace(ktv.osc_port("sendingreply"), home + "/replies.txt");
  ASSERT_GT(replies->pid, 0);
  std::optional<osc_info> info(std::in_place, ktv, *replies);
  const auto answers = [&] { return info->answers("/ktv/playlist", 20s); };
  const int port = ktv.osc_port("receiving");
  // Each member as it was: those of documents this program has without their widget ids, the
  // others byte for byte.
  const auto kept_whole = [&] {
    for (const auto& [name, bytes] : every) {
      if (name == "config.xml") continue;
      const std::string now = member(show, name);
      if (own_member(name) ? without_widget_ids(now) != without_widget_ids(bytes) : now != bytes) {
        ADD_FAILURE() << name << " changed";
      }
    }
  };
  ASSERT_TRUE(answers()) << ktv.stderr_text();

  // Load and Save keep each member as it was.
  oscsend(port, "/ktv/master/load_showfile s " + show);
  ASSERT_TRUE(answers()) << ktv.stderr_text();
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
  info.reset();
  replies.reset();

  // Started with a hostile archive: refused with its code, the program answers.
  ASSERT_TRUE(ktv.start_with_window("^Palcora 7", 30s, {home + "/nested.ktv"})) << ktv.stderr_text();
  EXPECT_TRUE(wait_until([&] { return ktv.stderr_text().find("IO011") != std::string::npos; }, 20s))
      << ktv.stderr_text();
  replies.emplace(ktv.osc_port("sendingreply"), home + "/replies2.txt");
  info.emplace(ktv, *replies);
  EXPECT_TRUE(answers()) << ktv.stderr_text();
  EXPECT_EQ(ktv.window_id("nested.ktv"), 0u);
  ASSERT_TRUE(ktv.terminate(20s).has_value());
}

}  // namespace
