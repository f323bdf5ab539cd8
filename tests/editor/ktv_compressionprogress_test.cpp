// The compression view: rows follow the thread's jobs and the progress of a real chunk build on a
// thread of its own, the state buttons suspend and resume, and the view goes safely while the
// thread reports.

#include "editor/ktv_compressionprogress.h"

#include "controls/control_test_support.h"
#include "media/ktv_pooledmedia.h"
#include "support/ktv_test_env.h"

#include <FreeImage.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// A picture folder of three 8 x 8 pictures: one chunk of three frames.
std::string make_folder(const std::string& name) {
  const std::string dir = ktv::test::fresh_folder(name);
  for (int i = 1; i <= 3; ++i) {
    FIBITMAP* bitmap = FreeImage_Allocate(8, 8, 24);
    FreeImage_Save(FIF_PNG, bitmap, (dir + "/p_" + std::to_string(i) + ".png").c_str(), 0);
    FreeImage_Unload(bitmap);
  }
  return dir + "/p_1.png";
}

void press_and_release(ktv_textbutton* button) {
  ASSERT_NE(button, nullptr);
  button->setValue(1);
  button->setValue(0);
}

class compressionprogress_test : public ktv::test::control_test {};

TEST_F(compressionprogress_test, rows_show_jobs_progress_and_suspension) {
  const std::string path = make_folder("view-rows");
  ktv_cachedpicturefolder folder, other;
  ASSERT_TRUE(folder.openVerifyInit(path)) << folder.error_text();
  ASSERT_TRUE(other.openVerifyInit(path)) << other.error_text();
  auto thread = std::make_unique<ktv_compressthread>();  // not started: the test builds the chunk
  ktv_compressionprogress view;
  view.attach(thread.get());
  thread->queue_chunk(&folder, 0);
  ASSERT_EQ(view.row_texts().size(), 1u);
  EXPECT_EQ(view.row_texts()[0].state, "Suspend");
  EXPECT_EQ(view.row_texts()[0].name, path);
  EXPECT_EQ(view.row_texts()[0].progress, "");

  // Progress from a thread of its own reaches the labels at the next update.
  std::thread([&] { EXPECT_TRUE(thread->build_chunk(folder, 0)); }).join();
  EXPECT_EQ(view.row_texts()[0].done, 3);
  EXPECT_EQ(view.row_texts()[0].progress, "") << "labels change only on the GUI thread";
  view.update();
  EXPECT_EQ(view.row_texts()[0].progress, " 3/3");
  EXPECT_EQ(view.row_texts()[0].state, "Done");

  // Each release of the state button flips the media's job.
  struct t_press {
    const char* label;
    bool suspended;
  };
  for (const t_press& p : {t_press{"(Suspended)", true}, t_press{"Running", false}, t_press{"(Suspended)", true}}) {
    press_and_release(view.state_button(0));
    EXPECT_EQ(view.row_texts()[0].state, p.label);
    EXPECT_EQ(thread->jobs().at(&folder).suspended, p.suspended);
  }

  // A table announced from another thread is dropped; a rebuilt table keeps the suspended media
  // shown as suspended.
  std::thread([&] { thread->queue_chunk(&other, 0); }).join();
  EXPECT_EQ(view.row_texts().size(), 1u);
  thread->remove_media(&other);
  thread->queue_chunk(&other, 0);
  ASSERT_EQ(view.row_texts().size(), 2u);
  const size_t at = thread->jobs().begin()->first == &folder ? 0 : 1;
  EXPECT_EQ(view.row_texts()[at].state, "(Suspended)");
  EXPECT_EQ(view.row_texts()[1 - at].state, "Suspend");
  press_and_release(view.state_button(at));
  EXPECT_FALSE(thread->jobs().at(&folder).suspended);
  EXPECT_EQ(thread->count_active_media(), 2);

  view.set_progress(&other, 3, 1);  // on the GUI thread: at once
  EXPECT_EQ(view.row_texts()[1 - at].progress, " 1/3");
  thread.reset();  // the thread goes first: the view lets go of it
  press_and_release(view.state_button(at));
  EXPECT_EQ(view.row_texts()[at].state, "(Suspended)");
}

TEST_F(compressionprogress_test, the_view_goes_while_the_thread_reports) {
  const std::string path = make_folder("view-teardown");
  ktv_cachedpicturefolder folder;
  ASSERT_TRUE(folder.openVerifyInit(path)) << folder.error_text();
  ktv_compressthread thread;
  auto view = std::make_unique<ktv_compressionprogress>();
  view->attach(&thread);
  thread.queue_chunk(&folder, 0);

  std::atomic<int> built{0};
  std::atomic<bool> end{false};
  std::thread worker([&] {
    while (!end) {
      thread.build_chunk(folder, 0);
      ++built;
    }
  });
  while (view->row_texts().at(0).done < 2) std::this_thread::yield();
  view.reset();  // while the worker is between frames of a chunk or in a report
  const int after = built.load();
  while (built.load() < after + 2) std::this_thread::yield();  // reports keep going, to nobody
  end = true;
  worker.join();

  ktv_compressionprogress second;  // a new view takes over the same thread
  second.attach(&thread);
  EXPECT_EQ(second.row_texts().size(), 1u);
  EXPECT_GT(second.row_texts()[0].done, 3);
}

}  // namespace
