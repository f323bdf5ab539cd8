// The real program with the Playlist tab shown: clicks that menus and dialogs take never reach the
// cue grid beneath them. Menu entries that lie over the grid's cue comments, its cells and the
// Rehearsal Mode button are clicked with the mouse, and so is the Cancel button of the question
// that "New Show" asks; the grid (current cue, selection, Rehearsal Mode) looks as it did before.
// A click on a cell with nothing over it, before and after, does select it: the comparison sees that.
#include "playlist_run_support.h"
#include "support/ktv_frame_watch.h"
#include "support/ktv_layout_report.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_screen_grab.h"
#include "support/ktv_test_env.h"

#include <gtest/gtest.h>
#include <wx/image.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace ktv::test {
namespace {

using namespace std::chrono_literals;

// The rows (top, bottom) of a popup's entries: dark text, separators left out.
std::vector<std::pair<int, int>> text_rows(const wxImage& image, const t_rect& area) {
  return ktv::test::text_rows(image, area.x1 + 4, area.y1, area.x2 - 4, area.y2,
                              [](int r, int g, int b) { return r < 120 && g < 120 && b < 120; });
}

// The columns (left, right) of the words on one band of rows, apart by wider gaps.
std::vector<std::pair<int, int>> words(const wxImage& image, int y1, int y2) {
  std::vector<std::pair<int, int>> runs;
  for (int x = 0; x < image.GetWidth(); ++x) {
    bool dark = false;
    for (int y = std::max(0, y1); y <= std::min(y2, image.GetHeight() - 1) && !dark; ++y) {
      dark = image.GetRed(x, y) < 120 && image.GetGreen(x, y) < 120 && image.GetBlue(x, y) < 120;
    }
    if (!dark) continue;
    if (!runs.empty() && x - runs.back().second <= 12) {
      runs.back().second = x;
    } else {
      runs.push_back({x, x});
    }
  }
  return runs;
}

// A press at the place on the screen that frames of the main window saw, then its release: the GUI
// reads the buttons once per frame, so a press it should not take had every chance to reach it.
void press_at(frame_steps& steps, int screen_x, int screen_y) {
  steps.move_on_screen(screen_x, screen_y);
  steps.press();
  steps.release();
}

TEST(playlist_clicks_run, clicks_that_menus_and_dialogs_take_leave_the_grid_alone) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  private_x_display display;
  ASSERT_TRUE(display.ok());
  const std::string home = fresh_folder("playlist-clicks-run");
  const std::string playlist = home + "/show.ktvplaylist";
  // Three columns of magenta cells, so that the grid's place on the screen is known.
  std::string columns;
  for (int c = 0; c < 3; ++c) {
    columns += "<PlaylistContainerCol>";
    for (int r = 0; r < 30; ++r) {
      columns += "<PlaylistItemNone PreviousPosCol=\"" + std::to_string(c) + "\" PreviousPosCue=\"" +
                 std::to_string(r) +
                 "\" Type=\"0\"><CellColor><color r=\"1\" g=\"0\" b=\"1\" a=\"1\"/></CellColor></PlaylistItemNone>";
    }
    columns += "</PlaylistContainerCol>";
  }
  write_file(playlist,
             "<lumeranta_playlist_file LumerantaPlaylistVersion2=\"5006\"><LumerantaPlaylistContainerVersion2>" +
                 columns + "</LumerantaPlaylistContainerVersion2></lumeranta_playlist_file>");
  const std::string show = home + "/show.xml";
  write_file(show, "<ktv_showfile><showfilemembers playlistfile=\"" + playlist + "\"/></ktv_showfile>");
  program_runner ktv("ktv", home);
  main_window win;
  // Message boxes on: "New Show" asks its question.
  const std::string settings =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n<LumerantaConfiguration20><Configuration0>"
      "<stability open_error_message_boxes=\"1\"/><windows><misc showsplash=\"0\"><editor last_active_tab=\"1\"/>"
      "</misc></windows></Configuration0></LumerantaConfiguration20>\n";
  ASSERT_NO_FATAL_FAILURE(start_on_show(ktv, settings, show, win));
  t_rect cells;
  ASSERT_TRUE(wait_until([&] { return !(cells = magenta_cells(win.grab())).empty(); }, 30s)) << ktv.stderr_text();
  frame_steps steps(win);
  ASSERT_TRUE(steps.ok());

  // The grid, its transport and the Rehearsal Mode button: everything left of the right column
  // (where the layout report puts its edge; its Output window shows a running clock), from below
  // the menu bar down to the grid's last drawn row.
  int column = 0;
  ASSERT_TRUE(wait_until([&] { return (column = right_column_width(ktv.stderr_text())) > 0; }, 20s))
      << ktv.stderr_text();
  const int left = 0, top = 28, right = std::min(cells.x2 + 10, win.width - column - 2), bottom = cells.y2 + 10;
  const std::string parked = win.at(win.width - 5, 5);
  const int row_height = (cells.y2 - cells.y1) / 12;
  const auto cell_y = [&](int row) { return cells.y1 + row * row_height + row_height / 2; };
  // The grid at rest, the pointer parked over the menu bar; its first picture is the one compared.
  wxImage plain;
  const auto rest = [&] {
    run_xdotool("mousemove " + parked);
    return wait_until(
        [&] {
          plain = win.grab();
          steps.frames().wait_frames(4);
          return changed(plain, win.grab(), left, top, right, bottom).empty();
        },
        30s);
  };
  // A click on a cell with nothing over it selects that cell: the comparison sees the change.
  const auto click_selects = [&](int row) {
    const wxImage before = plain;
    press_at(steps, win.x + cells.x1 + 60, win.y + cell_y(row));
    run_xdotool("mousemove " + parked);
    return wait_until([&] { return !changed(before, win.grab(), left, top, right, bottom).empty(); }, 20s);
  };
  ASSERT_TRUE(rest()) << "the grid comes to rest";
  ASSERT_TRUE(click_selects(3)) << "a click on the grid selects a cell";
  ASSERT_TRUE(rest());
  // Once the pointer is parked again and frames saw it there (the last frames before may still show
  // a cell hovered where the pointer was), the grid looks as it did and keeps that look.
  const auto grid_keeps_its_look = [&](const std::string& what) {
    steps.move_on_screen(win.x + win.width - 5, win.y + 5);
    t_rect moved;
    const auto differs = [&] { return !(moved = changed(plain, win.grab(), left, top, right, bottom)).empty(); };
    EXPECT_TRUE(wait_until([&] { return !differs(); }, 15s))
        << what << " changed the grid at " << moved.x1 << "," << moved.y1 << " - " << moved.x2 << "," << moved.y2;
    EXPECT_FALSE(wait_until(differs, 3s))
        << what << " changed the grid at " << moved.x1 << "," << moved.y1 << " - " << moved.x2 << "," << moved.y2;
  };
  // Opens the menu of the title and answers its entries' rows (in window coordinates).
  const auto open_menu = [&](int title, t_rect& popup) {
    const wxPoint place = menu_bar_title(plain, title);
    EXPECT_GE(place.x, 0);
    run_xdotool("mousemove " + win.at(place.x, place.y) + " click 1");
    std::vector<std::pair<int, int>> rows;
    EXPECT_TRUE(wait_until(
        [&] {
          const wxImage shown = win.grab();
          // Within the grid's part of the window: the status line below changes by itself.
          popup = changed(plain, shown, std::max(left, place.x - 30), top - 4, right, bottom);
          rows = popup.empty() ? std::vector<std::pair<int, int>>{} : text_rows(shown, popup);
          return rows.size() >= 5;
        },
        30s))
        << "menu " << title << " opened";
    return rows;
  };
  const auto middle = [](const std::pair<int, int>& row) { return (row.first + row.second) / 2; };
  // The menu's light background has gone from its place (the grid beneath is darker or magenta).
  const auto menu_closed = [&](const t_rect& popup) {
    return wait_until(
        [&] {
          const wxImage shot = win.grab();
          const int x = popup.x1 + 3, y = popup.y2 - 3;
          return shot.GetRed(x, y) < 230 || shot.GetGreen(x, y) < 230 || shot.GetBlue(x, y) < 230;
        },
        30s);
  };

  struct entry_click {
    const char* what;
    int title;
    int entry;                     // from the top; -1 the last
    int x;                         // where along the entry
    const char* dialog = nullptr;  // the title of the dialog the entry opens, closed with Escape
  };
  const entry_click clicks[] = {
      {"File > Redo over a cue comment", 0, 7, cells.x1 - 40},
      {"File > Redo over a cell", 0, 7, cells.x1 + 60},
      {"Settings > About over the cells", 6, -1, (cells.x1 + cells.x2) / 2, "^About$"},
  };
  for (const entry_click& c : clicks) {
    SCOPED_TRACE(c.what);
    t_rect popup;
    const std::vector<std::pair<int, int>> rows = open_menu(c.title, popup);
    ASSERT_GT(rows.size(), static_cast<size_t>(std::max(c.entry, 0)));
    const int y = middle(c.entry < 0 ? rows.back() : rows[static_cast<size_t>(c.entry)]);
    ASSERT_TRUE(y > cells.y1 && y < cells.y2) << "the entry lies over the grid";
    press_at(steps, win.x + c.x, win.y + y);
    if (c.dialog) {
      const unsigned long dialog = ktv.wait_for_window(c.dialog, 30s);
      ASSERT_NE(dialog, 0u) << c.dialog << " opened";
      run_xdotool("windowfocus --sync " + std::to_string(dialog) + " key --clearmodifiers Escape");
      ASSERT_TRUE(wait_until([&] { return ktv.window_id(c.dialog) == 0; }, 30s)) << c.dialog << " closed";
    }
    ASSERT_TRUE(menu_closed(popup)) << "the menu closed";
    grid_keeps_its_look(c.what);
  }

  // "New Show" lies over the Rehearsal Mode button; its question's Cancel keeps the show.
  {
    SCOPED_TRACE("File > New Show, then Cancel");
    t_rect popup;
    const std::vector<std::pair<int, int>> rows = open_menu(0, popup);
    ASSERT_FALSE(rows.empty());
    ASSERT_LT(middle(rows.front()), cells.y1) << "above the grid, on the transport's first row";
    press_at(steps, win.x + popup.x1 + 60, win.y + middle(rows.front()));
    unsigned long question = ktv.wait_for_window("Save current show", 30s);
    ASSERT_NE(question, 0u) << ktv.stderr_text();
    int qx = 0, qy = 0, qw = 0, qh = 0;
    ASSERT_TRUE(window_geometry(question, qx, qy, qw, qh));
    std::vector<std::pair<int, int>> labels;
    ASSERT_TRUE(wait_until(
        [&] {
          const wxImage box = grab_screen(qx, qy, qw, qh);
          labels = box.IsOk() ? words(box, qh - 40, qh - 12) : std::vector<std::pair<int, int>>{};
          return labels.size() >= 3;
        },
        30s))
        << "the question's three buttons show";
    // "Cancel" is the widest of "Cancel", "No" and "Yes".
    const auto widest = std::max_element(labels.begin(), labels.end(), [](const auto& a, const auto& b) {
      return a.second - a.first < b.second - b.first;
    });
    press_at(steps, qx + (widest->first + widest->second) / 2, qy + qh - 26);
    ASSERT_TRUE(wait_until([&] { return ktv.window_id("Save current show") == 0; }, 30s)) << "the question closed";
    grid_keeps_its_look("New Show's Cancel");
  }

  // Once the question has gone, the grid takes clicks again.
  EXPECT_TRUE(click_selects(6)) << "a click on the grid selects a cell after the question";
  EXPECT_TRUE(ktv.terminate(20s).has_value());
}

}  // namespace
}  // namespace ktv::test
