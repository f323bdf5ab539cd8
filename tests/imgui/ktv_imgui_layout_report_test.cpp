// The panels' layout report: each panel's latest need and width, the tightest room to spare among a
// column's panels, and one diagnostic line per change of a panel's figures.

#include "imgui/ktv_imgui_layout_report.h"

#include "support/ktv_log_capture.h"

#include <gtest/gtest.h>

namespace {

TEST(imgui_layout_report, keeps_the_latest_figures_and_reports_changes_once) {
  ktv::test::log_capture log;
  imgui_layout_note("report test a", 100.2f, 120.9f);  // needs round up, widths down
  imgui_layout_note("report test a", 100.2f, 120.9f);
  imgui_layout_note("report test b", 50, 40);
  ASSERT_EQ(log.records.size(), 2u) << "a repeated figure is not reported again";
  EXPECT_EQ(log.records[0].level, wxLOG_Debug);
  EXPECT_EQ(log.records[0].text, "layout: report test a needs 101 px, has 120 px");
  EXPECT_EQ(log.records[1].text, "layout: report test b needs 50 px, has 40 px");

  EXPECT_EQ(imgui_layout_needed("report test a"), 101);
  EXPECT_EQ(imgui_layout_needed("never drawn"), 0);
  EXPECT_EQ(imgui_layout_needed_of({"report test a", "report test b", "never drawn"}), 101);
  // b cuts a label by 10 pixels: the column must grow by that much.
  EXPECT_EQ(imgui_layout_spare_of({"report test a", "report test b"}), -10);
  EXPECT_EQ(imgui_layout_spare_of({"report test a"}), 19);
  EXPECT_EQ(imgui_layout_spare_of({"never drawn"}), 0) << "nothing drawn: nothing to go by";

  imgui_layout_note("report test b", 50, 60);
  EXPECT_EQ(log.records.size(), 3u);
  EXPECT_EQ(imgui_layout_spare_of({"report test a", "report test b"}), 10);
}

}  // namespace
