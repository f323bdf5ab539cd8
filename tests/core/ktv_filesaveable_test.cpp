/*
 * Drives the saving and loading of documents through a small text document and a scripted dialog
 * provider, so no real window opens. A test queues answers, calls the document, then checks the
 * recorded dialog requests, the paths written and the settings left behind. The configuration
 * carries the last file and the dialog position from one document object to the next, which is how
 * a later run is imitated. The last two tests call the placement and extension helpers directly
 * and need no document.
 */
#include "core/ktv_filesaveable.h"

#include "core/ktv_dialog_provider.h"
#include "core/ktv_file_io.h"
#include "support/ktv_config_fixture.h"
#include "support/ktv_test_env.h"

#include <gtest/gtest.h>
#include <wx/filefn.h>

#include <deque>
#include <filesystem>
#include <optional>

namespace {

// Answers file dialogs from a script and remembers what they were asked.
class scripted_dialogs : public ktv_dialog_provider {
 public:
  // Consumed from the front, one per dialog. With none left, the default answer is returned.
  std::deque<std::optional<std::string>> answers;  // a path confirms, nothing cancels
  // The number of requests shows whether an operation asked the user at all, which is what many
  // tests here check.
  std::vector<t_file_dialog_request> requests;
  // One screen of 1920 by 1080 by default, so the expected dialog positions don't depend on the
  // machine running the tests.
  std::vector<t_screen_area> screens = {{0, 0, 1920, 1080}};

  t_file_dialog_answer show_file_dialog(const t_file_dialog_request& request) override {
    requests.push_back(request);
    t_file_dialog_answer answer;
    if (answers.empty()) return answer;
    const auto next = answers.front();
    answers.pop_front();
    if (next) {
      answer.confirmed = true;
      answer.paths = {*next};
      // The user is imagined to have dragged the dialog a little. The uneven offsets 5 and 7 would
      // expose swapped coordinates or a stored position that is just the requested one.
      answer.x = request.x + 5;
      answer.y = request.y + 7;
    }
    return answer;
  }
  std::vector<t_screen_area> screen_areas() override { return screens; }
};

// A playlist-like document that stores one line of text.
class text_document : public ktv_filesaveable {
 public:
  text_document() : ktv_filesaveable("playlist", "*.ktvplaylist", "Select a playlist") {}
  std::string content = "rows of the current show";
  std::vector<std::string> saved_to;

  bool save_file(const std::string& path) override {
    // Noted before the write is tried, so an empty list proves that no save was even attempted.
    saved_to.push_back(path);
    return ktv::write_file_atomically(path, content);
  }
  bool load_file(const std::string& path) override {
    const auto bytes = ktv::read_whole_file(path);
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // file begins with "playlist:".
    if (!bytes || bytes->rfind("playlist:", 0) != 0) {
      content = "half read";  // a failed read may leave part of the file behind
      return false;
    }
    content = *bytes;
    return true;
  }
};

// Gives each test a fresh folder and a scripted provider on top of the configuration fixture. The
// provider is registered by address, so it must be unregistered before the fixture is destroyed.
class filesaveable : public ktv::test::config_test {
 protected:
  void SetUp() override {
    config_test::SetUp();
    folder_ = ktv::test::fresh_folder("documents");
    set_dialog_provider(&dialogs_);
  }
  void TearDown() override {
    // Unregistered first, while the dialogs object still exists, then the base class tears down
    // the configuration.
    set_dialog_provider(nullptr);
    config_test::TearDown();
  }
  std::string path(const std::string& name) const { return folder_ + "/" + name; }

  scripted_dialogs dialogs_;
  std::string folder_;
};

TEST_F(filesaveable, first_save_asks_then_saves_without_asking) {
  text_document doc;
  EXPECT_TRUE(doc.current_file().empty());
  EXPECT_TRUE(doc.is_untitled());
  // One answer is enough for both saves: if the second asked as well, the request count below
  // would become 2.
  dialogs_.answers = {path("a.ktvplaylist")};
  ASSERT_TRUE(doc.save(true));
  ASSERT_EQ(dialogs_.requests.size(), 1u);
  const t_file_dialog_request& asked = dialogs_.requests[0];
  EXPECT_FALSE(asked.open);
  EXPECT_TRUE(asked.overwrite_prompt);
  EXPECT_EQ(asked.message, "Select a playlist ");
  EXPECT_EQ(asked.wildcard, "*.ktvplaylist");
  EXPECT_EQ(asked.window_name, "filedlg");
  EXPECT_EQ(asked.x, 10);
  // Without a file of its own yet the dialog starts in the user's documents (or home), never in the
  // program's folder.
  EXPECT_EQ(asked.folder, ktv_filesaveable::documents_folder());
  EXPECT_FALSE(asked.folder.empty());
  EXPECT_TRUE(wxDirExists(wxString::FromUTF8(asked.folder)));
  // The dialog was asked for at 10, and the scripted answer moved it by 5 across and 7 down,
  // giving 15 and 17.
  EXPECT_EQ(config()->get_int("filedialogproperties", "playlistposx", 0), 15) << "the confirmed position is kept";
  EXPECT_EQ(config()->get_int("filedialogproperties", "playlistposy", 0), 17);
  EXPECT_FALSE(doc.is_untitled());

  EXPECT_TRUE(doc.save(true));
  EXPECT_EQ(dialogs_.requests.size(), 1u) << "the second save writes without asking";
  EXPECT_EQ(doc.saved_to, (std::vector<std::string>{path("a.ktvplaylist"), path("a.ktvplaylist")}));
}

// Save as must bind the document to the chosen file just as a first save does, otherwise the next
// plain save would open the dialog again.
TEST_F(filesaveable, a_file_chosen_by_save_as_is_the_one_the_next_save_writes) {
  text_document doc;
  dialogs_.answers = {path("named.ktvplaylist")};
  ASSERT_TRUE(doc.save_as());
  EXPECT_FALSE(doc.is_untitled());
  EXPECT_TRUE(doc.save(true));
  EXPECT_EQ(dialogs_.requests.size(), 1u) << "the save after Save as writes without asking";
  EXPECT_EQ(doc.saved_to, (std::vector<std::string>{path("named.ktvplaylist"), path("named.ktvplaylist")}));
}

// Two dangers are covered: writing half-read content over the damaged file, and writing it over
// the good file whose name is still current. After a failed load the document keeps that name but
// must ask before saving.
TEST_F(filesaveable, a_failed_load_never_lets_the_next_save_overwrite_a_file) {
  ktv::test::write_file(path("good.ktvplaylist"), "playlist: show A");
  ktv::test::write_file(path("damaged.ktvplaylist"), "\x01garbage");
  text_document doc;
  ASSERT_TRUE(doc.load_path(path("good.ktvplaylist")));
  EXPECT_EQ(doc.current_file(), path("good.ktvplaylist"));

  EXPECT_FALSE(doc.load_path(path("damaged.ktvplaylist")));
  EXPECT_EQ(doc.current_file(), path("good.ktvplaylist")) << "the earlier file name stays";
  dialogs_.answers = {std::nullopt};  // the operator cancels the save dialog
  // The cancelled dialog makes the save fail, and both files on disk must keep their bytes.
  EXPECT_FALSE(doc.save(true));
  EXPECT_EQ(dialogs_.requests.size(), 1u) << "the save after a failed load asks where to write";
  EXPECT_EQ(ktv::test::read_file(path("damaged.ktvplaylist")), "\x01garbage");
  EXPECT_EQ(ktv::test::read_file(path("good.ktvplaylist")), "playlist: show A");

  // The same through the open dialog.
  dialogs_.answers = {path("damaged.ktvplaylist")};
  EXPECT_FALSE(doc.load(false));
  EXPECT_EQ(doc.current_file(), path("good.ktvplaylist"));
  // Covers the whole test: neither the cancelled save nor the two failed loads reached save_file.
  EXPECT_TRUE(doc.saved_to.empty());
}

// A path that doesn't exist turns into an open dialog instead of a plain failure. Cancelling it,
// or a later Save as, must leave the document unnamed and untitled.
TEST_F(filesaveable, load_path_of_a_missing_file_asks_and_a_cancel_changes_nothing) {
  text_document doc;
  dialogs_.answers = {std::nullopt};
  EXPECT_FALSE(doc.load_path(path("gone.ktvplaylist")));
  ASSERT_EQ(dialogs_.requests.size(), 1u);
  EXPECT_TRUE(dialogs_.requests[0].open);
  EXPECT_TRUE(doc.current_file().empty());
  EXPECT_TRUE(doc.is_untitled());

  dialogs_.answers = {std::nullopt};
  EXPECT_FALSE(doc.save_as());
  EXPECT_TRUE(doc.is_untitled());
  EXPECT_TRUE(doc.current_file().empty());
}

// A file whose own name starts with ktv_saved is taken for an unpacked archive member. It loads
// and the document stops being untitled, but the path is not kept as the current file. The second
// load has ktv_saved in its folder name alone and is bound as usual.
TEST_F(filesaveable, archive_members_are_not_bound_to_their_temporary_file) {
  ktv::test::write_file(path("ktv_saved.ktvplaylist"), "playlist: from the archive");
  ktv::test::write_file(path("ktv_saved_folder/show.ktvplaylist"), "playlist: a user's file");
  text_document doc;
  ASSERT_TRUE(doc.load_path(path("ktv_saved.ktvplaylist")));
  EXPECT_TRUE(doc.current_file().empty());
  EXPECT_FALSE(doc.is_untitled());
  ASSERT_TRUE(doc.load_path(path("ktv_saved_folder/show.ktvplaylist")));
  EXPECT_EQ(doc.current_file(), path("ktv_saved_folder/show.ktvplaylist")) << "only the file's own name counts";
}

TEST_F(filesaveable, save_path_appends_the_extension_unless_the_name_has_it) {
  text_document doc;
  // The extension test looks at the end of the name and ignores case. An extension in the middle,
  // as in old.ktvplaylist.bak, or in a folder name doesn't count, so one is added.
  const struct {
    const char* given;
    const char* written;
  } rows[] = {{"member", "member.ktvplaylist"},
              {"x.ktvplaylist", "x.ktvplaylist"},
              {"X.KTVPLAYLIST", "X.KTVPLAYLIST"},
              {"old.ktvplaylist.bak", "old.ktvplaylist.bak.ktvplaylist"},
              {"a.ktvplaylist_dir/m", "a.ktvplaylist_dir/m.ktvplaylist"}};
  // The atomic write doesn't create missing folders, so the last row would fail without this one.
  std::filesystem::create_directories(path("a.ktvplaylist_dir"));
  for (const auto& r : rows) {
    EXPECT_TRUE(doc.save_path(path(r.given)));
    EXPECT_EQ(doc.saved_to.back(), path(r.written));
  }
  EXPECT_TRUE(doc.current_file().empty()) << "save_path leaves the current file";
  EXPECT_TRUE(doc.is_untitled());
}

TEST_F(filesaveable, the_last_file_is_remembered_per_kind_across_runs) {
  ktv::test::write_file(path("b.ktvplaylist"), "playlist: b");
  {
    text_document doc;
    ASSERT_TRUE(doc.load_path(path("b.ktvplaylist")));
  }
  // The stored file name has no folder, and the stored folder ends in a slash. The dialog request
  // further down gets that folder without the slash.
  EXPECT_EQ(config()->get_string("/filesaving/lastfile/playlist", "lastfilename", ""), "b.ktvplaylist");
  EXPECT_EQ(config()->get_string("/filesaving/lastfile/playlist", "lastdirname", ""), folder_ + "/");
  text_document next;
  EXPECT_EQ(next.current_file(), path("b.ktvplaylist"));
  // A remembered name is not the same as an open document: the new object knows the last file but
  // is still untitled.
  EXPECT_TRUE(next.is_untitled());
  dialogs_.answers = {std::nullopt};
  next.load(false);
  ASSERT_EQ(dialogs_.requests.size(), 1u);
  EXPECT_EQ(dialogs_.requests[0].folder, folder_);
  EXPECT_EQ(dialogs_.requests[0].file, "b.ktvplaylist");
}

TEST_F(filesaveable, file_dialogs_open_on_a_screen) {
  struct row {
    int stored_x, stored_y, x, y;
  };
  // A position may lie at most 100 pixels short of the right and bottom edges: 1920 - 100 = 1820
  // and 1080 - 100 = 980. Stored 5000, 3000 is pulled back to that corner, negative values go to
  // 0, and the corner itself is left alone.
  const row rows[] = {{5000, 3000, 1820, 980}, {10, 10, 10, 10}, {-400, -30, 0, 0}, {1820, 980, 1820, 980}};
  for (const auto& r : rows) {
    config()->set_int("filedialogproperties", "playlistposx", r.stored_x);
    config()->set_int("filedialogproperties", "playlistposy", r.stored_y);
    text_document doc;
    // The provider is shared by all rows, so old requests must go or the count of one would fail
    // from the second row on.
    dialogs_.requests.clear();
    dialogs_.answers = {std::nullopt};
    doc.choose_file(true, false);
    ASSERT_EQ(dialogs_.requests.size(), 1u);
    EXPECT_EQ(dialogs_.requests[0].x, r.x) << r.stored_x;
    EXPECT_EQ(dialogs_.requests[0].y, r.y) << r.stored_y;
  }
}

TEST(dialog_placement, positions_stay_on_some_screen) {
  // The second screen lies left of the primary one, so negative x values down to -1280 are real
  // positions and must not be clamped to 0 blindly.
  const std::vector<t_screen_area> two = {{0, 0, 1920, 1080}, {-1280, 0, 1280, 1024}};
  const struct {
    // For the left screen the lowest allowed y is 1024 - 100 = 924, so 950 doesn't fit there. On
    // the primary screen 950 is below the limit of 980 and stays, while x goes from -1250 to 0.
    int x, y, want_x, want_y;
  } rows[] = {
      {50, 50, 50, 50},          // on the primary screen
      {-1000, 500, -1000, 500},  // on the screen left of the primary one
      {-1250, 950, 0, 950},      // too close to the bottom of the left screen: onto the primary
      {3000, 2000, 1820, 980},   // beyond every screen
      {-5000, 40, 0, 40},       {1900, 50, 1820, 50},
  };
  for (const auto& r : rows) {
    int x = r.x, y = r.y;
    keep_dialog_on_screen(x, y, two);
    EXPECT_EQ(x, r.want_x) << r.x << "," << r.y;
    EXPECT_EQ(y, r.want_y) << r.x << "," << r.y;
  }
  int x = 7000, y = -7000;
  keep_dialog_on_screen(x, y, {});
  EXPECT_EQ(x, 7000) << "no screen known: unchanged";
  EXPECT_EQ(y, -7000);
}

TEST(save_dialog, a_name_typed_without_the_chosen_filters_extension_gets_it) {
  // The filter index counts description and pattern pairs from 0, so index 1 selects *.txt. No
  // extension is added when the index is out of range, the filter lists several patterns, the
  // pattern is a bare wildcard, or the typed path ends in a slash and has no file name. A
  // different extension is kept and the filter's own follows it.
  const struct {
    const char* wildcard;
    int filter;
    const char* typed;
    const char* saved;
  } rows[] = {
      {"*.ktv", 0, "/shows/show1", "/shows/show1.ktv"},
      {"*.ktv", 0, "/shows/show1.KTV", "/shows/show1.KTV"},
      {"*.ktvplaylist", 0, "/shows/show1.ktv", "/shows/show1.ktv.ktvplaylist"},
      {"HTML (*.html)|*.html|Text (*.txt)|*.txt", 1, "/out/print", "/out/print.txt"},
      {"HTML (*.html)|*.html|Text (*.txt)|*.txt", 5, "/out/print", "/out/print"},
      {"Media files (*.jpg;*.avi)|*.jpg;*.avi", 0, "/m/clip", "/m/clip"},
      {"*.*", 0, "/m/any", "/m/any"},
      {"*", 0, "/m/any", "/m/any"},
      {"*.ktv", 0, "/shows/", "/shows/"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(save_name_with_extension(r.typed, save_dialog_extension(r.wildcard, r.filter)), r.saved)
        << r.wildcard << " " << r.typed;
  }
}

}  // namespace
