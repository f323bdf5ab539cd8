// A "Load Show" cue's show is loaded at the end of the frame, with the delayed playlist start (only
// after a load that succeeded).

#include "app/ktv_frame.h"
#include "app/ktv_show_loading.h"
#include "core/ktv_frame_clock.h"
#include "media/ktv_unattended_load.h"
#include "support/ktv_test_env.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(pending_show, loads_at_the_end_of_the_frame_and_starts_the_playlist_after_the_delay) {
  ASSERT_TRUE(ktv::test::gui_available());
  const t_show_documents saved = show_documents();
  std::vector<std::string> calls;
  show_documents().load_show_archive = [&](const std::string& p) {
    calls.push_back(std::string(ktv_unattended_load_scope::active() ? "load " : "asking load ") + p);
    return true;
  };
  show_documents().compare_project_settings = nullptr;
  show_documents().start_playlist_when = [&](const std::string& c) { calls.push_back("start " + c); };

  // A show queued by a cue loads unattended: it must exist (a missing one is refused unread) and
  // its media loads ask nobody.
  const std::string dir = ktv::test::fresh_folder("pending-show");
  for (const char* name : {"first", "second", "third", "fourth"}) ktv::test::write_file(dir + "/" + name + ".ktv", "");
  const auto show = [&](const char* name) { return wxString::FromUTF8(dir + "/" + name + ".ktv"); };
  auto* frame = new ktvFrame(nullptr, "pending", wxDefaultPosition, wxSize(400, 300));
  frame_clock_set(2000.7);
  frame->queue_show_load(show("first"), 1500);
  frame->queue_show_load(show("second"), 1500);  // the later one replaces the earlier
  frame->load_pending_show();
  frame->load_pending_show();  // nothing pending any more
  frame->queue_show_load(show("third"), 0);
  frame->load_pending_show();
  frame->queue_show_load(show("fourth"), -33);
  frame->load_pending_show();
  EXPECT_EQ(calls, (std::vector<std::string>{"load " + dir + "/second.ktv", "start millis>3500",
                                             "load " + dir + "/third.ktv", "load " + dir + "/fourth.ktv"}));
  EXPECT_EQ(frame->pending_show_delay(), -33);
  EXPECT_TRUE(frame->pending_show().empty());

  // A show that does not load (or is not there) leaves the playlist that is still there alone.
  calls.clear();
  show_documents().load_show_archive = [&](const std::string& p) {
    calls.push_back("failed " + p);
    return false;
  };
  frame->queue_show_load(show("first"), 1500);
  frame->load_pending_show();
  frame->queue_show_load(wxString::FromUTF8(dir + "/missing.ktv"), 1500);
  frame->load_pending_show();
  EXPECT_EQ(calls, (std::vector<std::string>{"failed " + dir + "/first.ktv"}));
  frame->Destroy();
  show_documents() = saved;
}

}  // namespace
