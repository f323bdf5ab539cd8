// Opening shows by path: the file kind table, the legacy show file's member order, the pending show.

#include "app/ktv_show_loading.h"

#include "support/ktv_log_capture.h"
#include "support/ktv_test_env.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include <vector>

namespace {

TEST(show_loading, file_kinds_by_extension) {
  struct {
    const char* path;
    t_show_file_kind kind;
  } rows[] = {
      {"/shows/a.ktv", t_show_file_kind::show_archive},
      {"/shows/a.kqs", t_show_file_kind::set_file},
      {"/shows/a.KTV", t_show_file_kind::legacy_show_file},
      {"/shows/showktv", t_show_file_kind::legacy_show_file},  // letters without a dot are no extension
      {"/shows/x.ktv/playlist.ktvplaylist", t_show_file_kind::legacy_show_file},
      {"/shows/a.ktvpreload", t_show_file_kind::legacy_show_file},
      {"/shows/old.xml", t_show_file_kind::legacy_show_file},
      {".ktv", t_show_file_kind::legacy_show_file},
  };
  for (const auto& row : rows) EXPECT_EQ(classify_show_file(row.path), row.kind) << row.path;
}

// Stands in for the documents: each replaced handler appends a line such as "archive /s/a.ktv" to
// calls, so a test can compare both the targets and their order. The handlers keep a pointer to
// this object, so it must stay where it is and outlive the loads it records.
struct recorder {
  std::vector<std::string> calls;
  t_show_documents saved;
  recorder() {
    // The copy has to be taken before the handlers below are replaced, as show_documents() hands
    // out the shared object itself.
    saved = show_documents();
    // Called once per document with its label, this returns the actual handler. The label and the
    // recorder's pointer are captured by value, so the handler stays valid after the constructor
    // has returned. It returns true, so the loader sees a load that succeeded.
    auto log = [this](const char* what) {
      return [this, what](const std::string& p) {
        calls.push_back(std::string(what) + " " + p);
        return true;
      };
    };
    t_show_documents& d = show_documents();
    d.load_set = log("set");
    d.load_show_archive = log("archive");
    d.compare_project_settings = [this] { calls.push_back("compare"); };
    d.load_preloads = log("preloads");
    d.load_keystone = log("keystone");
    d.load_playlist = log("playlist");
    d.load_midi_mappings = log("midi");
    d.load_dmx_mappings = log("dmx");
    d.load_keyboard_mappings = log("keyboard");
  }
  // Without this the shared handlers would go on pointing to a destroyed recorder, and the next
  // load in the same process would call them.
  ~recorder() { show_documents() = saved; }
};

TEST(show_loading, each_kind_goes_to_its_document) {
  recorder r;
  load_show_by_path("/s/a.ktv");
  load_show_by_path("/s/b.kqs");
  // An archive is followed by the comparison of project settings, a set file is not. The result
  // can be compared at once because the handlers run before load_show_by_path returns.
  EXPECT_EQ(r.calls, (std::vector<std::string>{"archive /s/a.ktv", "compare", "set /s/b.kqs"}));
}

TEST(show_loading, legacy_show_file_members_load_in_their_fixed_order) {
  const std::string folder = ktv::test::fresh_folder("legacy-show");
  // The members must exist as regular files, since a member that cannot be read is not handed to
  // its document.
  for (const char* member : {"k.map", "m.ktvkeystone2", "s.kqs", "p.ktvplaylist"}) {
    ktv::test::write_file(folder + "/" + member, "<x/>");
  }
  const std::string file = folder + "/old.xml";
  // The attributes stand in the order keyboard, keystone, set, playlist, while the expected calls
  // are set, keystone, playlist, keyboard: the order comes from the loader and not from the file.
  // The empty dmxfile produces no call.
  ktv::test::write_file(file, "<ktv_showfile><showfilemembers keyboardfile=\"" + folder + "/k.map\" keystonefile=\"" +
                                  folder + "/m.ktvkeystone2\" setfile=\"" + folder + "/s.kqs\" playlistfile=\"" +
                                  folder + "/p.ktvplaylist\" dmxfile=\"\"/></ktv_showfile>");
  recorder r;
  load_show_by_path(file);
  EXPECT_EQ(r.calls,
            (std::vector<std::string>{"set " + folder + "/s.kqs", "keystone " + folder + "/m.ktvkeystone2",
                                      "playlist " + folder + "/p.ktvplaylist", "keyboard " + folder + "/k.map"}));
  r.calls.clear();
  // In turn a foreign root, the right root without members, malformed text and an empty file. All
  // are written over the same path, and calls was cleared before, so any entry would come from one
  // of these.
  for (const char* bad : {"<other/>", "<ktv_showfile/>", "not xml at all <", ""}) {
    ktv::test::write_file(file, bad);
    load_show_by_path(file);
  }
  load_show_by_path(folder + "/missing.xml");
  EXPECT_TRUE(r.calls.empty()) << "unreadable or foreign files load nothing";
}

// A show names its documents; one that cannot be read is reported, never handed to its document,
// which would ask the operator for another file (and wait for an answer during the start-up).
TEST(show_loading, members_that_are_no_regular_file_are_reported_and_not_loaded) {
  const std::string folder = ktv::test::fresh_folder("legacy-show-members");
  std::filesystem::create_directory(folder + "/folder.ktvplaylist");
  // Opening a pipe for reading blocks until somebody writes to it, and /dev/zero below has no end.
  // The kind of file therefore has to be found out before a member is opened, or this test would
  // hang.
  ASSERT_EQ(::mkfifo((folder + "/fifo.ktvpreload").c_str(), 0600), 0);
  const std::string file = folder + "/old.xml";
  ktv::test::write_file(file, "<ktv_showfile><showfilemembers setfile=\"" + folder + "/gone.kqs\" preloadfile=\"" +
                                  folder + "/fifo.ktvpreload\" playlistfile=\"" + folder +
                                  "/folder.ktvplaylist\" keystonefile=\"/dev/zero\"/></ktv_showfile>");
  recorder r;
  ktv::test::log_capture log;
  load_show_by_path(file);
  EXPECT_TRUE(r.calls.empty());
  ASSERT_EQ(log.errors().size(), 4u);
  // The reasons stand in load order: set, preload, keystone, playlist. The file names the playlist
  // before the keystone, so the third reason belongs to /dev/zero and the fourth to the folder.
  const char* reasons[] = {"it does not exist", "it is not a regular file", "it is not a regular file",
                           "it is a folder"};
  for (size_t i = 0; i < 4; ++i) {
    // rfind with position 0 can match at the start alone, so this checks the prefix of the
    // message.
    EXPECT_EQ(log.errors()[i].rfind("LS108: The show names a ", 0), 0u) << log.errors()[i];
    EXPECT_NE(log.errors()[i].find(reasons[i]), std::string::npos) << log.errors()[i];
  }
}

// Nobody waits at a start-up or behind a cue: a show file that is not there is refused there, and only
// an operator's own load goes on to the document, which asks for another file.
TEST(show_loading, a_missing_show_file_is_refused_where_nobody_is_asked) {
  const std::string folder = ktv::test::fresh_folder("missing-show");
  recorder r;
  ktv::test::log_capture log;
  load_show_by_path(folder + "/gone.ktv", t_show_load_attendance::unattended);
  EXPECT_TRUE(r.calls.empty());
  ASSERT_EQ(log.errors().size(), 1u);
  EXPECT_EQ(log.errors()[0], "LS102: Cannot open the show file " + folder + "/gone.ktv: it does not exist");
  // The same missing path now reaches the archive handler. The comparison follows because the
  // recorder's handler reports success.
  load_show_by_path(folder + "/gone.ktv", t_show_load_attendance::attended);
  EXPECT_EQ(r.calls, (std::vector<std::string>{"archive " + folder + "/gone.ktv", "compare"}));
}

// Whatever is given as a show, nothing unbounded is read and the operator is told why nothing loaded.
TEST(show_loading, files_that_are_no_show_are_refused_with_their_reason) {
  const std::string folder = ktv::test::fresh_folder("refused-shows");
  std::string deep = "<ktv_showfile>";
  // 100000 unclosed elements make 14 + 300000 bytes, far smaller than the oversize row, so this
  // file is turned down for its content (LS103) and not for its size. A parser that recurses per
  // level could run out of stack here.
  for (int i = 0; i < 100000; ++i) deep += "<a>";
  const std::string fifo = folder + "/fifo.xml";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_directory(folder + "/folder.ktv");
  // A link has to be judged by its target: the link itself is harmless to look at, but opening it
  // would block on the pipe.
  std::filesystem::create_symlink(fifo, folder + "/link_to_fifo.xml");
  const std::string sparse = folder + "/movie.mp4";
  {
    std::ofstream(sparse).close();
    // resize_file needs an existing file, hence the stream opened and closed before it. The cast
    // comes before the shift because 2 << 30 does not fit a 32-bit int.
    std::filesystem::resize_file(sparse, uint64_t(2) << 30);  // 2 GB, sparse: no disk space taken
  }
  struct {
    std::string name;
    std::string bytes;  // written unless the row's file is made above
    const char* code;
  } rows[] = {
      {"deep.xml", deep, "LS103"},
      {"oversize.xml", "<ktv_showfile>" + std::string(2u << 20, ' ') + "</ktv_showfile>", "LS102"},
      {"wrong_root.xml", "<Playlist/>", "LS103"},
      {"binary.xml", std::string("\x89PNG\r\n\x1a\n\x00\x00", 10), "LS103"},
      {"empty.xml", "", "LS103"},
      {"folder.ktv", {}, "LS102"},
      {"fifo.xml", {}, "LS102"},
      {"link_to_fifo.xml", {}, "LS102"},
      {"movie.mp4", {}, "LS102"},
      {"/dev/zero", {}, "LS102"},
  };
  recorder r;
  ktv::test::log_capture log;
  for (const auto& row : rows) {
    const std::string path = row.name[0] == '/' ? row.name : folder + "/" + row.name;
    // Rows without bytes were made above and must not be written; writing to fifo.xml would block.
    // empty.xml is the exception, as its content really is empty.
    if (!row.bytes.empty() || row.name == "empty.xml") ktv::test::write_file(path, row.bytes);
    // Cleared for each row, so that the single error expected below belongs to this path.
    log.records.clear();
    load_show_by_path(path);
    ASSERT_EQ(log.errors().size(), 1u) << row.name;
    EXPECT_EQ(log.errors()[0].rfind(row.code, 0), 0u) << log.errors()[0];
    EXPECT_NE(log.errors()[0].find(path), std::string::npos) << "the message names the file";
  }
  EXPECT_TRUE(r.calls.empty()) << "nothing is loaded";
  log.records.clear();
  // Unlike the rows above, a path with nothing behind it is no refusal in this call, and no error
  // is logged.
  load_show_by_path(folder + "/not_there.kqs");
  EXPECT_EQ(r.calls, std::vector<std::string>{"set " + folder + "/not_there.kqs"})
      << "a missing file goes on to its document, which asks for another";
  EXPECT_TRUE(log.errors().empty());
}

}  // namespace
