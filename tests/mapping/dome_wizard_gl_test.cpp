// The dome correction wizard driven as an operator drives it: the export folder typed into the
// folder page, Next, the projector layout accepted or clicked on the grid, Finish; the three merged
// maps then checked with identify (size, channels, a pixel of every tile at its place). A folder
// without warp maps brings up its message box and keeps the wizard on the folder page, and Cancel
// writes nothing.
//
// The wizard runs in this program on the GUI thread while a second thread works the mouse and the
// keyboard with xdotool. So that no other test's windows, pointer moves or focus come between, each
// case runs in a child process of this program on an X display of its own, in a working folder of
// its own (where the merged maps go). The driving thread ends whatever is still open when a step
// does not come about, so a wrong step fails the case instead of leaving the wizard waiting.

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/grid.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/textctrl.h>
#include <wx/wizard.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dialogs/wx_folder_page.h"
#include "dialogs/ktv_messagebox.h"
#include "mapping/ktv_keystone2_dome.h"
#include "mapping_test_support.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_screen_grab.h"
#include "support/ktv_test_env.h"

using namespace std::chrono_literals;

namespace {

const std::string kWizardTitle = "DomePro Auto Projection Correction Wizard";
const std::string kConvert = "/usr/bin/convert";  // ImageMagick
constexpr int kTileWidth = 16, kTileHeight = 12;
constexpr const char* kExportVariable = "KTV_TEST_DOME_EXPORT";  // set in the child process only

// ---- the tiles, and the maps as identify reads them ----

// The colour of a projector's tile of one kind (0 warp, 1 blend, 2 black level), every tile its own,
// as "r,g,b,a". The alpha carries data as in a warp map (the low byte of y), so it is not opaque.
std::string tile_colour(int projector, int kind) {
  return std::to_string(40 + 100 * projector) + "," + std::to_string(20 + 60 * kind) + ",200," +
         (projector == 0 ? "51" : "153");
}

// The same as ImageMagick writes it: the alpha as a fraction (exact in 8 bits).
std::string tile_colour_argument(int projector, int kind) {
  return "rgba(" + std::to_string(40 + 100 * projector) + "," + std::to_string(20 + 60 * kind) + ",200," +
         (projector == 0 ? "0.2" : "0.6") + ")";
}

// Two projectors' tiles, each of one colour, made with ImageMagick.
void make_tiles(const std::string& folder) {
  const char* prefixes[] = {"warpmap_", "blending_", "blackLevelAdjust_"};
  for (int p = 0; p < 2; ++p)
    for (int kind = 0; kind < 3; ++kind) {
      const std::string command = kConvert + " -size " + std::to_string(kTileWidth) + "x" +
                                  std::to_string(kTileHeight) + " 'xc:" + tile_colour_argument(p, kind) + "' PNG32:'" +
                                  folder + "/" + prefixes[kind] + std::to_string(p) + ".png'";
      ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
}

std::string command_output(const std::string& command) {
  std::string output;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    ::pclose(pipe);
  }
  return output;
}

// What identify tells of a merged map: "width height channels", then the colour at each place.
std::string identified(const std::string& map, const std::vector<std::pair<int, int>>& places) {
  std::string format = "%w %h %[channels]";
  for (const auto& [x, y] : places) {
    const std::string p = "p{" + std::to_string(x) + "," + std::to_string(y) + "}.";
    const char* separator = " ";
    for (const char* channel : {"r", "g", "b", "a"}) {
      format += std::string(separator) + "%[fx:round(255*" + p + channel + ")]";
      separator = ",";
    }
  }
  return command_output("identify -format '" + format + "' '" + map + "' 2>&1");
}

// The three maps hold the tiles by the layout: projector p's tile at (column, row) of places[p].
void expect_merged(const std::vector<std::pair<int, int>>& places) {
  int columns = 0, rows = 0;
  std::vector<std::pair<int, int>> centres;
  for (const auto& [c, r] : places) {
    columns = std::max(columns, c + 1);
    rows = std::max(rows, r + 1);
    centres.emplace_back(c * kTileWidth + kTileWidth / 2, r * kTileHeight + kTileHeight / 2);
  }
  const char* names[] = {"warpmap.png", "blendmap.png", "blackadjustmap.png"};
  for (int kind = 0; kind < 3; ++kind) {
    std::ostringstream expected;
    expected << columns * kTileWidth << ' ' << rows * kTileHeight << " srgba";
    for (size_t p = 0; p < places.size(); ++p) expected << ' ' << tile_colour(static_cast<int>(p), kind);
    EXPECT_EQ(identified(keystone2_domepro_folder() + "/" + names[kind], centres), expected.str()) << names[kind];
  }
}

bool no_maps_written() {
  const std::string folder = keystone2_domepro_folder();
  for (const char* name : {"warpmap.png", "blendmap.png", "blackadjustmap.png"})
    if (std::filesystem::exists(folder + "/" + name)) return false;
  return true;
}

// ---- what the wizard shows ----

// The message boxes shown while the hook lives, as they came up.
class box_watch : public wxModalDialogHook {
 public:
  struct box {
    std::string caption, message;
  };
  box_watch() { Register(); }
  std::vector<box> boxes() const {
    std::lock_guard lock(mutex_);
    return boxes_;
  }
  // The caption of the box that is open now; empty when none is.
  std::string open_caption() const {
    std::lock_guard lock(mutex_);
    return open_ > 0 ? boxes_.back().caption : std::string();
  }

 protected:
  int Enter(wxDialog* dialog) override {
    if (auto* box = dynamic_cast<ktv_messagebox*>(dialog)) {
      std::lock_guard lock(mutex_);
      boxes_.push_back({box->get_caption().utf8_string(), box->get_message().utf8_string()});
      ++open_;
    }
    return wxID_NONE;
  }
  void Exit(wxDialog* dialog) override {
    if (dynamic_cast<ktv_messagebox*>(dialog)) {
      std::lock_guard lock(mutex_);
      --open_;
    }
  }

 private:
  mutable std::mutex mutex_;
  std::vector<box> boxes_;
  int open_ = 0;
};

// The wizard as the operator sees it; places are on the screen.
struct wizard_view {
  std::string page;  // "folder" or "layout"
  std::string folder_text, next_label;
  wxRect folder_field, next, cancel;
  int cells = 0;                       // per row and per column of the layout grid
  std::vector<std::string> cell_text;  // row by row
  std::vector<wxRect> cell_place;

  std::string text(int row, int column) const {
    const size_t i = static_cast<size_t>(row * cells + column);
    return row < cells && column < cells && i < cell_text.size() ? cell_text[i] : std::string();
  }
  wxRect place(int row, int column) const {
    const size_t i = static_cast<size_t>(row * cells + column);
    return row < cells && column < cells && i < cell_place.size() ? cell_place[i] : wxRect();
  }
};

wxWizard* shown_wizard() {
  for (wxWindow* w : wxTopLevelWindows)
    if (auto* wizard = dynamic_cast<wxWizard*>(w); wizard && wizard->IsShown()) return wizard;
  return nullptr;
}

wxRect on_screen(const wxWindow* w) { return w ? wxRect(w->GetScreenPosition(), w->GetSize()) : wxRect(); }

// GUI thread.
wizard_view look_now() {
  wizard_view view;
  wxWizard* wizard = shown_wizard();
  if (!wizard || !wizard->GetCurrentPage()) return view;
  wxWizardPage* page = wizard->GetCurrentPage();
  if (auto* next = dynamic_cast<wxButton*>(wizard->FindWindow(wxID_FORWARD))) {
    view.next = on_screen(next);
    view.next_label = next->GetLabel().utf8_string();
  }
  view.cancel = on_screen(wizard->FindWindow(wxID_CANCEL));
  if (dynamic_cast<wxFolderPage*>(page)) {
    view.page = "folder";
    for (wxWindow* child : page->GetChildren())
      if (auto* field = dynamic_cast<wxTextCtrl*>(child)) {
        view.folder_text = field->GetValue().utf8_string();
        view.folder_field = on_screen(field);
      }
  } else if (auto* grid = dynamic_cast<wxGrid*>(wxWindow::FindWindowByName("grid", page))) {
    view.page = "layout";
    view.cells = grid->GetNumberRows();
    for (int r = 0; r < view.cells; ++r)
      for (int c = 0; c < view.cells && c < grid->GetNumberCols(); ++c) {
        view.cell_text.push_back(grid->GetCellValue(r, c).utf8_string());
        const wxRect cell = grid->CellToRect(r, c);
        const wxPoint corner = grid->GetGridWindow()->ClientToScreen(grid->CalcScrolledPosition(cell.GetTopLeft()));
        view.cell_place.emplace_back(corner, cell.GetSize());
      }
  }
  return view;
}

// The operator at the mouse and the keyboard, on the driving thread. A step that does not come about
// is recorded as a fault, and the steps after it are not taken.
class wizard_operator {
 public:
  explicit wizard_operator(const box_watch& watch) : watch_(watch) {}

  // What the wizard shows once it passes the check, or nothing (a fault) when it never does.
  std::optional<wizard_view> wait_for(const std::function<bool(const wizard_view&)>& check, const std::string& what) {
    std::optional<wizard_view> seen = watch_for(check, 20s);
    if (!seen) fault("the wizard never showed " + what);
    return seen;
  }
  // The wizard on the screen with the page, taking the keys.
  std::optional<wizard_view> wait_for_page(const std::string& page) {
    if (!ok()) return std::nullopt;
    unsigned long window = 0;
    if (!ktv::test::wait_until([&] { return (window = window_named(kWizardTitle)) != 0; }, 20s)) {
      fault("the wizard's window never showed");
      return std::nullopt;
    }
    ktv::test::run_xdotool("windowfocus --sync " + std::to_string(window));
    return wait_for([&](const wizard_view& v) { return v.page == page; }, "the " + page + " page");
  }

  void click(const wxRect& place, int clicks = 1) {
    if (!ok()) return;
    if (place.IsEmpty()) return fault("a click on a place the wizard does not show");
    const wxPoint centre(place.x + place.width / 2, place.y + place.height / 2);
    // The server takes the move before the click. (A move waited for with --sync would never end when
    // the pointer is there already, as on Finish after Next.)
    ktv::test::run_xdotool("mousemove " + std::to_string(centre.x) + " " + std::to_string(centre.y) +
                           " click --repeat " + std::to_string(clicks) + " --delay 80 1");
  }
  // Types the folder into the folder page's field in place of what it held. Keys typed while the
  // toolkit is still setting the page up can be dropped, so the typing is done again (three times at
  // most) until the field holds the folder.
  void enter_folder(const std::string& folder) {
    const std::optional<wizard_view> view = wait_for_page("folder");
    if (!view) return;
    const auto typed = [&](const wizard_view& v) { return v.folder_text == folder; };
    for (int attempt = 0; attempt < 3 && ok(); ++attempt) {
      click(view->folder_field);
      ktv::test::run_xdotool("key --delay 30 ctrl+a");
      ktv::test::run_xdotool("type --delay 30 '" + folder + "'");
      if (watch_for(typed, 5s)) return;
    }
    fault("the folder field never held the typed folder");
  }
  void press_next() {
    if (const std::optional<wizard_view> view = look()) click(view->next);
  }
  void press_cancel() {
    if (const std::optional<wizard_view> view = look()) click(view->cancel);
  }
  // Waits for the message box with the caption, then presses Return on it; its message, or nothing
  // (a fault) when no such box came up.
  std::optional<std::string> answer_box(const std::string& caption) {
    if (!ok()) return std::nullopt;
    unsigned long box = 0;
    // A box's title is "Lumeranta: " and its caption.
    if (!ktv::test::wait_until([&] { return (box = window_named("Lumeranta: " + caption)) != 0; }, 20s)) {
      fault("no box \"" + caption + "\" came up");
      return std::nullopt;
    }
    const std::vector<box_watch::box> boxes = watch_.boxes();
    ktv::test::run_xdotool("windowfocus --sync " + std::to_string(box));
    ktv::test::run_xdotool("key --delay 30 Return");
    if (!ktv::test::wait_until([&] { return window_named("Lumeranta: " + caption) == 0; }, 20s))
      fault("the box stayed open");
    if (boxes.empty() || boxes.back().caption != caption) return std::string();
    return boxes.back().message;
  }
  // The wizard gone from the screen (Finish or Cancel took); a fault when it stays.
  void wait_until_closed() {
    if (!ok()) return;
    if (!ktv::test::wait_until([&] { return window_named(kWizardTitle) == 0; }, 20s)) fault("the wizard stayed open");
  }
  // Closes what is still open, a box with Escape, then the wizard, so its modal loop ends.
  void end_what_is_open() {
    for (int i = 0; i < 40 && window_named(kWizardTitle) != 0; ++i) {
      const std::string caption = watch_.open_caption();
      if (const unsigned long box = caption.empty() ? 0 : window_named("Lumeranta: " + caption)) {
        ktv::test::run_xdotool("windowfocus --sync " + std::to_string(box));
        ktv::test::run_xdotool("key Escape");
      } else {
        wxTheApp->CallAfter([] {
          if (wxWizard* wizard = shown_wizard(); wizard && wizard->IsModal()) wizard->EndModal(wxID_CANCEL);
        });
      }
      std::this_thread::sleep_for(500ms);
    }
  }

  void fault(const std::string& what) {
    if (ok()) faults.push_back(what);
  }
  bool ok() const { return faults.empty(); }
  std::vector<std::string> faults;

 private:
  // What the wizard shows, read on the GUI thread; nothing when the GUI thread does not answer.
  std::optional<wizard_view> look() {
    if (!ok()) return std::nullopt;
    auto seen = std::make_shared<std::promise<wizard_view>>();
    std::future<wizard_view> result = seen->get_future();
    wxTheApp->CallAfter([seen] { seen->set_value(look_now()); });
    if (result.wait_for(10s) != std::future_status::ready) {
      fault("the GUI thread did not answer");
      return std::nullopt;
    }
    return result.get();
  }
  std::optional<wizard_view> watch_for(const std::function<bool(const wizard_view&)>& check,
                                       std::chrono::milliseconds timeout) {
    std::optional<wizard_view> seen;
    const bool passed = ktv::test::wait_until(
        [&] {
          seen = look();
          return !ok() || (seen && check(*seen));
        },
        timeout);
    return passed && ok() ? seen : std::nullopt;
  }
  static unsigned long window_named(const std::string& title) {
    std::istringstream ids(ktv::test::run_xdotool("search --onlyvisible --name '^" + title + "$'"));
    unsigned long id = 0;
    ids >> id;
    return id;
  }

  const box_watch& watch_;
};

struct wizard_run {
  bool result = false;
  std::vector<std::string> faults;
  std::vector<box_watch::box> boxes;
};

// Runs the wizard on this (the GUI) thread while drive works it from a second thread.
wizard_run run_driven(const std::function<void(wizard_operator&)>& drive) {
  box_watch watch;
  wizard_operator op(watch);
  std::thread driver([&] {
    drive(op);
    op.wait_until_closed();
    op.end_what_is_open();
  });
  wizard_run run;
  run.result = keystone2_domepro_run_wizard();
  driver.join();
  run.faults = op.faults;
  run.boxes = watch.boxes();
  return run;
}

std::string faults_text(const wizard_run& run) {
  std::string text;
  for (const std::string& f : run.faults) text += f + "\n";
  return text;
}

// ---- the cases, each in a child process on its own display ----

// Runs this program's test named filter in a child process on a fresh X display, in a fresh working
// folder, with the export folder in its environment; fails when the child's checks fail.
void run_in_child(const std::string& test_name, const std::string& export_folder) {
  ASSERT_TRUE(ktv::test::gui_available());
  const std::string folder = ktv::test::fresh_folder(test_name + "-program");
  EXPECT_EQ(ktv::test::run_cases_on_own_display("dome_wizard_child." + test_name,
                                                {std::string(kExportVariable) + "=" + export_folder}, folder),
            "");
}

std::string tiles_folder(const std::string& name) {
  const std::string folder = ktv::test::fresh_folder(name);
  make_tiles(folder);
  return folder;
}

TEST(dome_wizard, finishing_writes_the_maps_of_the_linear_and_of_a_clicked_layout) {
  run_in_child("finished_layouts", tiles_folder("dome-wizard-tiles"));
}

TEST(dome_wizard, a_folder_without_warp_maps_is_refused_and_cancel_writes_nothing) {
  run_in_child("refused_folder_and_cancel", ktv::test::fresh_folder("dome-wizard-empty"));
}

class dome_wizard_child : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* folder = std::getenv(kExportVariable);
    if (!folder) GTEST_SKIP() << "run by the dome_wizard cases in a process of its own";
    export_folder_ = folder;
    ASSERT_TRUE(ktv::test::gui_available());
  }
  void TearDown() override { ktv::test::remove_dome_maps(); }
  std::string export_folder_;
};

TEST_F(dome_wizard_child, finished_layouts) {
  // The linear layout, as the wizard proposes it: side by side.
  wizard_run run = run_driven([&](wizard_operator& op) {
    op.enter_folder(export_folder_);
    op.press_next();
    const auto view = op.wait_for([](const wizard_view& v) { return v.page == "layout"; }, "the layout page");
    if (!view) return;
    if (view->cells != 2 || view->text(0, 0) != "01" || view->text(0, 1) != "02" || !view->text(1, 0).empty())
      return op.fault("the layout page did not propose 01 02 in its top row");
    op.press_next();
  });
  EXPECT_TRUE(run.faults.empty()) << faults_text(run);
  EXPECT_TRUE(run.result);
  EXPECT_TRUE(run.boxes.empty());
  expect_merged({{0, 0}, {1, 0}});

  // Started over with a double click, Finish refused with projectors missing, then projector 1 top
  // left and projector 2 below it.
  run = run_driven([&](wizard_operator& op) {
    op.enter_folder(export_folder_);
    op.press_next();
    auto view = op.wait_for([](const wizard_view& v) { return v.page == "layout" && v.cells == 2; }, "the layout page");
    if (!view) return;
    op.click(view->place(1, 1), 2);
    view = op.wait_for(
        [](const wizard_view& v) {
          for (const std::string& t : v.cell_text)
            if (!t.empty()) return false;
          return true;
        },
        "an empty grid after the double click");
    if (!view) return;
    op.press_next();
    if (const auto message = op.answer_box("Projectors missing")) {
      EXPECT_EQ(*message, "Projector count must be: 2");
    }
    op.click(view->place(0, 0));
    op.wait_for([](const wizard_view& v) { return v.text(0, 0) == "01"; }, "projector 1 top left");
    op.click(view->place(1, 0));
    view = op.wait_for([](const wizard_view& v) { return v.text(1, 0) == "02"; }, "projector 2 below it");
    if (!view) return;
    if (view->next_label.find("Finish") == std::string::npos) return op.fault("no Finish on the layout page");
    op.press_next();
  });
  EXPECT_TRUE(run.faults.empty()) << faults_text(run);
  EXPECT_TRUE(run.result);
  expect_merged({{0, 0}, {0, 1}});
}

TEST_F(dome_wizard_child, refused_folder_and_cancel) {
  const wizard_run run = run_driven([&](wizard_operator& op) {
    op.enter_folder(export_folder_);
    op.press_next();
    if (const auto message = op.answer_box("Export erroneous")) {
      EXPECT_EQ(*message, "No warpmaps found");
    }
    op.wait_for([](const wizard_view& v) { return v.page == "folder"; }, "the folder page still");
    op.press_cancel();
  });
  EXPECT_TRUE(run.faults.empty()) << faults_text(run);
  EXPECT_FALSE(run.result);
  ASSERT_EQ(run.boxes.size(), 1u);
  EXPECT_EQ(run.boxes[0].caption, "Export erroneous");
  EXPECT_TRUE(no_maps_written());
}

}  // namespace
