// The playlist's HTML print and subtitle CSV files: prints of empty, one-cell and multi-tab playlists
// against golden files and tidy, escaped texts, CSV exports read back by csvlook and python's csv
// module, imports with BOM, CR, quotes, missing values, bad and oversized headers, and files that
// cannot be written.

#include "core/ktv_dialog_provider.h"
#include "playlist/ktv_playlistcuecomment.h"
#include "playlist_test_support.h"
#include "support/ktv_log_capture.h"
#include "support/ktv_peak_memory.h"
#include "support/ktv_test_env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <sys/stat.h>

namespace ktv::test {
namespace {

// The tests drive the playlist's print, export and import through a scripted file dialog: a path
// is queued, the playlist call takes it as the user's choice, and the resulting file or cells are
// compared. The grid's size comes from the settings, so a test that needs a certain size sets it
// before it constructs the playlist. Failures show in three ways that the tests keep apart: a
// false result with a logged code, a thrown exception, or a warning that counts the values
// applied.
std::string golden(const std::string& name) { return read_file(std::string(KTV_TEST_FIXTURES) + "/playlist/" + name); }

// What tidy reports beyond the missing document head the print leaves out by design.
std::string tidy_complaints(const std::string& path) {
  // With -e tidy prints only its findings, and it writes them to standard error, hence the
  // redirection into the captured output.
  const std::string out = command_output("tidy -q -e " + path + " 2>&1");
  std::string left;
  size_t begin = 0;
  while (begin < out.size()) {
    size_t end = out.find('\n', begin);
    // A last line without a newline still counts; begin then passes the end and the loop stops.
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(begin, end - begin);
    begin = end + 1;
    const bool head = line.find("missing <!DOCTYPE>") != std::string::npos ||
                      line.find("inserting implicit <body>") != std::string::npos ||
                      line.find("inserting missing 'title'") != std::string::npos;
    if (!line.empty() && !head) left += line + "\n";
  }
  return left;
}

// Holds the scripted dialog and a fresh folder for each test. The helpers queue one path per call,
// so the queue is empty again after each successful export or import, and a further call without a
// path acts as a cancelled dialog.
class playlist_export_test : public playlist_test {
 protected:
  void SetUp() override {
    playlist_test::SetUp();
    // Errors are to reach the log, where the tests look for them, and not wait in a message box.
    config()->set_bool("/stability/", "open_error_message_boxes", false);
    folder = fresh_folder("playlist_export");
    set_dialog_provider(&files);
  }
  void TearDown() override {
    // The provider is a plain pointer to the files member, so it is taken back before the fixture
    // is destroyed.
    set_dialog_provider(nullptr);
    playlist_test::TearDown();
  }
  std::string print(ktv_playlist& playlist, const std::string& name) {
    const std::string path = folder + "/" + name;
    files.paths.push_back(path);
    EXPECT_TRUE(playlist.export_html());
    return path;
  }
  std::string export_csv(ktv_playlist& playlist, const std::string& name) {
    const std::string path = folder + "/" + name;
    files.paths.push_back(path);
    EXPECT_TRUE(playlist.export_subtitle_csv());
    return path;
  }
  void import_csv(ktv_playlist& playlist, const std::string& path) {
    files.paths.push_back(path);
    EXPECT_TRUE(playlist.import_selected_from_csv());
  }
  // Puts a trigger of kind "text" into the cell; its title text is what the CSV export writes as
  // the subtitle.
  static fake_trigger* subtitle(ktv_playlistcontainer& grid, int column, int row, const std::string& text) {
    fake_trigger* item = put_trigger(grid, column, row);
    item->set_trigger_kind("text");
    item->PreloadTitleTextString = text;
    return item;
  }
  // The cast gives null for an item of another class, so a cell that an import left as a Clip Fade
  // reads as "<not a trigger>" and differs from a trigger with an empty text.
  static std::string subtitle_at(ktv_playlistcontainer& grid, int column, int row) {
    const auto* item = dynamic_cast<const ktv_playlistitem_trigger*>(grid.get_item(t_cue_position{column, row}).raw());
    return item ? item->PreloadTitleTextString : "<not a trigger>";
  }
  std::string folder;
  scripted_files files;
};

// ---- HTML print ----

TEST_F(playlist_export_test, prints_match_their_golden_files_and_tidy_accepts_them) {
  struct print_case {
    const char* name;
    int cols, cues;
    std::function<void(ktv_playlist&)> fill;
  };
  const print_case cases[] = {
      {"print_empty.htm", 0, 0, [](ktv_playlist&) {}},
      {"print_one_cell.htm", 1, 1, [](ktv_playlist& p) { put(*p.active_grid(), 0, 0)->cell_text = "Intro"; }},
      {"print_tabs.htm", 2, 2,
       [](ktv_playlist& p) {
         ktv_playlistcontainer& first = *p.active_grid();
         // Umlauts, an ampersand, tags and both kinds of quotes are spread over items and a
         // comment, so each place that prints text has something to escape.
         subtitle(first, 1, 0, "Grüße & <b>Küsse</b>");
         first.get_cue_comment_cell(1)->set_text("Act \"2\" <script>alert('x')</script>");
         first.get_cue_comment_cell(1)->cell_color = {1.0f, 0.5f, 0.0f, 1.0f};
         ktv_playlistcontainer& second = *p.add_container();
         put(second, 0, 1)->cell_text = "Fade 'out' > 50%";
       }},
  };
  for (const print_case& c : cases) {
    SCOPED_TRACE(c.name);
    config()->set_int("/windows/misc/playlistgrid", "cols", c.cols);
    config()->set_int("/windows/misc/playlistgrid", "cues", c.cues);
    ktv_playlist playlist;
    c.fill(playlist);
    // The case's name serves both as the file printed into the folder and as the golden file it
    // must equal byte for byte.
    const std::string path = print(playlist, c.name);
    EXPECT_EQ(read_file(path), golden(c.name));
    EXPECT_EQ(tidy_complaints(path), "");
  }
  ASSERT_FALSE(files.requests.empty());
  // The first request stands for the print's dialog: one for saving, which asks before it
  // overwrites.
  EXPECT_FALSE(files.requests[0].open);
  EXPECT_TRUE(files.requests[0].overwrite_prompt);
  EXPECT_EQ(files.requests[0].file, "LumerantaPlaylist.htm");
  EXPECT_EQ(files.requests[0].wildcard, "*.htm");
}

TEST_F(playlist_export_test, a_print_that_cannot_be_written_is_reported_and_leaves_no_file) {
  ktv_playlist playlist;
  log_capture log;
  // The parent folder does not exist, so opening the file fails even for root, and the print must
  // not create the folder.
  files.paths.push_back(folder + "/missing/print.htm");
  EXPECT_FALSE(playlist.export_html());
  EXPECT_TRUE(log.contains("PL013: The playlist print could not be written to " + folder + "/missing/print.htm"));
  EXPECT_FALSE(std::filesystem::exists(folder + "/missing"));
  // Cancelled: nothing asked further, nothing written.
  EXPECT_FALSE(playlist.export_html());
  EXPECT_TRUE(std::filesystem::is_empty(folder));
}

// ---- CSV export ----

TEST_F(playlist_export_test, a_selection_exports_its_box_which_csvlook_and_python_read_back) {
  config()->set_int("/windows/misc/playlistgrid", "cues", 8);
  ktv_playlist playlist;
  ktv_playlistcontainer& grid = *playlist.active_grid();
  subtitle(grid, 1, 4, "He said \"hi\", then left");
  subtitle(grid, 2, 5, "Grüße");
  put(grid, 1, 5);  // a Clip Fade: an empty value
  subtitle(grid, 2, 6, "last");
  grid.select_cell({1, 4});
  // The range from column 1, row 4 to column 2, row 6 is a box of two columns and three rows,
  // though only three of its six cells hold subtitles.
  grid.select_range(grid.get_item(t_cue_position{2, 6}));
  const std::string path = export_csv(playlist, "selection.csv");
  // The header gives left column, top row, right column and bottom row; then comes one line per
  // row. Quotes inside a text are written as &quot;, and a cell without a subtitle as an empty
  // quoted value, which keeps the columns in place.
  EXPECT_EQ(read_file(path),
            "1,4,2,6\n"
            "\"He said &quot;hi&quot;, then left\",\"\"\n"
            "\"\",\"Grüße\"\n"
            "\"\",\"last\"\n");
  EXPECT_EQ(files.requests.back().file, "CSV_Export.csv");
  EXPECT_FALSE(files.requests.back().overwrite_prompt);
  // Prints the number of fields and the fields joined by "|", so a comma that split a text would
  // show as a third field.
  const std::string python = command_output(
      "python3 -c 'import csv,sys; [print(len(r), \"|\".join(r)) for r in csv.reader(open(sys.argv[1], "
      "encoding=\"utf-8\"))]' " +
      path);
  EXPECT_EQ(python, "4 1|4|2|6\n2 He said &quot;hi&quot;, then left|\n2 |Grüße\n2 |last\n");
  EXPECT_NE(command_output("csvlook --no-header-row " + path + " 2>&1").find("Grüße"), std::string::npos);
}

TEST_F(playlist_export_test,
       one_selected_cell_exports_the_whole_grid_and_a_failed_write_throws_and_keeps_the_old_file) {
  config()->set_int("/windows/misc/playlistgrid", "cols", 2);
  config()->set_int("/windows/misc/playlistgrid", "cues", 2);
  ktv_playlist playlist;
  ktv_playlistcontainer& grid = *playlist.active_grid();
  subtitle(grid, 1, 1, "b");
  grid.select_cell({1, 1});
  const std::string path = export_csv(playlist, "grid.csv");
  // With one cell selected the box is the whole 2 x 2 grid, so the header ends in 1,1 and "b" is
  // the last value.
  EXPECT_EQ(read_file(path), "0,0,1,1\n\"\",\"\"\n\"\",\"b\"\n");
  EXPECT_EQ(command_output("csvlook --no-header-row " + path + " >/dev/null 2>&1; echo $?"), "0\n");

  files.paths.push_back(folder + "/missing/grid.csv");
  // Unlike the print, which answers false, the CSV export throws when it cannot write.
  EXPECT_THROW(playlist.export_subtitle_csv(), std::runtime_error);
  EXPECT_FALSE(std::filesystem::exists(folder + "/missing"));
  // A read-only folder: the file already there stays whole.
  chmod(folder.c_str(), 0555);
  files.paths.push_back(path);
  // Changes what an export would write, so the comparison at the end can tell the old file from a
  // new one.
  subtitle(grid, 0, 0, "new");
  const bool refused = geteuid() != 0;  // root writes anyway
  if (refused) {
    EXPECT_THROW(playlist.export_subtitle_csv(), std::runtime_error);
  } else {
    playlist.export_subtitle_csv();
  }
  // Write permission comes back before any later check, so that the folder can be cleared again.
  chmod(folder.c_str(), 0755);
  if (refused) {
    EXPECT_EQ(read_file(path), "0,0,1,1\n\"\",\"\"\n\"\",\"b\"\n");
  }
}

// ---- CSV import ----

TEST_F(playlist_export_test, imports_by_file) {
  // One file and what column 0 must hold after its import. The counts in the error follow from the
  // header: 0,0,1,1 promises 2 x 2 = 4 values, and with three present the warning says "3 of 4".
  struct import_case {
    const char* name;
    std::string file;
    std::vector<std::string> expected;  // subtitles of column 0, rows 0..3 ("<not a trigger>" kept)
    std::string error;                  // a fragment of the one error, empty for none
  };
  const std::string fade = "<not a trigger>";
  // The range past the grid covers rows 2 to 2147483647, which is 2147483646 values, of which only
  // rows 2 and 3 exist. An empty line ends the values, while a quoted empty value counts as
  // applied yet leaves its cell as it was. Lines that are no valid header (a letter, a negative
  // number, one too large) are skipped until one fits.
  const import_case cases[] = {
      {"bom and crlf",
       "\xEF\xBB\xBF"
       "0,0,0,1\r\n\"one\"\r\n\"two\"\r\n",
       {"one", "two", fade, fade},
       ""},
      {"quotes",
       "0,0,0,2\n\"say &quot;a&quot;\"\n\"x \"\"y\"\" z\"\n\"a, b\"\n",
       {"say \"a\"", "x \"y\" z", "a, b", fade},
       ""},
      {"literal &quot;", "0,0,0,0\n\"&amp;quot; &quot;\"\n", {"&amp;quot; \"", fade, fade, fade}, ""},
      {"latin-1 file",
       "0,0,0,0\n\"Gr\xFC\xDF"
       "e\"\n",
       {"Grüße", fade, fade, fade},
       ""},
      {"missing values", "0,0,1,1\n\"a\",\"b\"\n\"c\"\n", {"a", "c", fade, fade}, "3 of 4 stored CSV values"},
      {"empty line ends", "0,0,0,3\n\"a\"\n\n\"c\"\n", {"a", fade, fade, fade}, "1 of 4 stored CSV values"},
      {"bad headers first", "a,0,1,1\n-1,0,0,0\n0,0,0,99999999999\n0,1,0,1\n\"b\"\n", {fade, "b", fade, fade}, ""},
      {"range past the grid",
       "0,2,0,2147483647\n\"c\"\n\"d\"\n\"e\"\n",
       {fade, fade, "c", "d"},
       "2 of 2147483646 stored CSV values"},
      {"huge box", "2147483647,2147483647,2147483647,2147483647\n\"x\"\n", {fade, fade, fade, fade}, "0 of 1 stored"},
      {"no header", "x\ny\n", {fade, fade, fade, fade}, "0 of 1 stored CSV values"},
      {"empty values keep cells", "0,0,0,1\n\"\"\n\n", {fade, fade, fade, fade}, "1 of 2 stored CSV values"},
  };
  for (const import_case& c : cases) {
    SCOPED_TRACE(c.name);
    config()->set_int("/windows/misc/playlistgrid", "cols", 2);
    config()->set_int("/windows/misc/playlistgrid", "cues", 4);
    ktv_playlist playlist;
    ktv_playlistcontainer& grid = *playlist.active_grid();
    // Each row starts as a Clip Fade, so a cell the import did not touch can be told from one it
    // filled.
    for (int r = 0; r < 4; ++r) put(grid, 0, r);
    const std::string path = folder + "/import.csv";
    write_file(path, c.file);
    log_capture log;
    // A range of any size costs no more than the grid: the cells outside it are never made.
    reset_peak_memory();
    const uint64_t held = memory_held_bytes();
    import_csv(playlist, path);
    // The peak may exceed what was held before the import by 64 MiB, far less than one item for
    // each of some two thousand million rows would take.
    EXPECT_LT(peak_memory_bytes(), held + (uint64_t(64) << 20));
    std::vector<std::string> subtitles;
    for (int r = 0; r < 4; ++r) subtitles.push_back(subtitle_at(grid, 0, r));
    EXPECT_EQ(subtitles, c.expected);
    const std::vector<std::string> errors = log.errors();
    if (c.error.empty()) {
      EXPECT_TRUE(errors.empty()) << (errors.empty() ? "" : errors[0]);
    } else {
      // However many values are left over, they give one warning together, not one each.
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_NE(errors[0].find("PL007: CSV Import warning. Not all CSV values could be applied.\n"), std::string::npos);
      EXPECT_NE(errors[0].find(c.error), std::string::npos) << errors[0];
    }
    for (int r = 0; r < 4; ++r) {
      const auto* trigger = dynamic_cast<const ktv_playlistitem_trigger*>(grid.get_item(t_cue_position{0, r}).raw());
      if (trigger) {
        // An import that turns a cell into a trigger must also set its kind, or the text would not
        // be its subtitle.
        EXPECT_EQ(trigger->PreloadTriggerTextOrMedia, "text");
      }
    }
  }
}

TEST_F(playlist_export_test, a_bad_header_is_named_on_standard_error_before_the_next_line_is_tried) {
  ktv_playlist playlist;
  const std::string path = folder + "/bad.csv";
  write_file(path, "a,0,1,1\n0,0,0,0\n\"x\"\n");
  testing::internal::CaptureStderr();
  import_csv(playlist, path);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ktv_playlist::import_selected_from_csvcsv::ifstream Conversion error at line no.:1, filename:" + path +
                ", token position:1, token:a, function:class mini::csv::ifstream &__cdecl operator >><int>(class "
                "mini::csv::ifstream &,int &)\n");
  EXPECT_EQ(subtitle_at(*playlist.active_grid(), 0, 0), "x");
}

TEST_F(playlist_export_test, oversized_files_and_lines_are_refused_before_any_cell_changes) {
  ktv_playlist playlist;
  const std::string line = folder + "/line.csv";
  // The text alone has the greatest length allowed, and its two quotes push the line over. The
  // header before it is valid and names an existing cell, so the final check shows that this cell
  // was not changed.
  write_file(line, "0,0,0,0\n\"" + std::string(ktv_playlist::kMaxCsvLineBytes, 'x') + "\"\n");
  files.paths.push_back(line);
  EXPECT_THROW(playlist.import_selected_from_csv(), std::length_error);
  const std::string big = folder + "/big.csv";
  // One byte over the file limit, made of newlines only, so no single line is too long and just
  // the total size can be the cause. The two exception types are unrelated, which keeps the two
  // limits apart.
  write_file(big, std::string(ktv_playlist::kMaxCsvBytes + 1, '\n'));
  files.paths.push_back(big);
  EXPECT_THROW(playlist.import_selected_from_csv(), std::runtime_error);
  EXPECT_EQ(subtitle_at(*playlist.active_grid(), 0, 0), "<not a trigger>");
}

TEST_F(playlist_export_test, export_sed_edit_import_round_trip) {
  ktv_playlist playlist;
  ktv_playlistcontainer& grid = *playlist.active_grid();
  subtitle(grid, 0, 0, "Hello, \"world\"");
  subtitle(grid, 0, 1, "Zweite Zeile");
  put(grid, 1, 1);
  const std::string path = export_csv(playlist, "round.csv");
  // Only the second text is edited; the first has to come back with its comma and quotes through
  // export and import unchanged.
  ASSERT_EQ(std::system(("sed -i 's/Zweite Zeile/Second line/' " + path).c_str()), 0);
  import_csv(playlist, path);
  EXPECT_EQ(subtitle_at(grid, 0, 0), "Hello, \"world\"");
  EXPECT_EQ(subtitle_at(grid, 0, 1), "Second line");
  // The Clip Fade was exported as an empty value, and importing that must not turn it into a
  // trigger.
  EXPECT_EQ(subtitle_at(grid, 1, 1), "<not a trigger>");
}

}  // namespace
}  // namespace ktv::test
