// The watch of open media's files: a file that is gone is answered once, again only after it came
// back and went once more; one no longer handed over is forgotten.

#include "media/ktv_media_file_watch.h"

#include "support/ktv_wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

using strings = std::vector<std::string>;

class file_watch_test : public ::testing::Test {
 protected:
  // The files there, as the watch's thread sees them.
  void set_there(const std::set<std::string>& files) {
    std::lock_guard lock(mutex_);
    there_ = files;
  }
  // Polls until a round that began after the last change is answered (the second round handed
  // over from here on) and answers what the watch said gone meanwhile.
  strings settle(ktv_media_file_watch& watch, const strings& handed) {
    strings gone;
    int rounds = 0;
    ktv::test::wait_until(
        [&] {
          for (const std::string& f : watch.poll([&] {
                 ++rounds;
                 return handed;
               }))
            gone.push_back(f);
          return rounds >= 2;
        },
        std::chrono::seconds(60), std::chrono::milliseconds(1));
    EXPECT_EQ(rounds, 2) << "the watch went on looking";
    return gone;
  }
  bool exists(const std::string& path) {
    std::lock_guard lock(mutex_);
    return there_.count(path) > 0;
  }

  std::mutex mutex_;  // guards there_
  std::set<std::string> there_;
};

TEST_F(file_watch_test, a_file_that_goes_is_said_once_until_it_is_back) {
  ktv_media_file_watch watch(std::chrono::milliseconds(0), [this](const std::string& p) { return exists(p); });
  const strings handed = {"/show/a.mp4", "/show/b.png"};
  set_there({"/show/a.mp4", "/show/b.png"});
  EXPECT_EQ(settle(watch, handed), strings{});
  set_there({"/show/b.png"});
  EXPECT_EQ(settle(watch, handed), strings{"/show/a.mp4"});
  EXPECT_EQ(settle(watch, handed), strings{}) << "said once";
  set_there({"/show/a.mp4", "/show/b.png"});
  EXPECT_EQ(settle(watch, handed), strings{});
  set_there({});
  EXPECT_EQ(settle(watch, handed), (strings{"/show/a.mp4", "/show/b.png"})) << "back and gone again";
  // A media that was released: its file is forgotten, and a new media of it starts afresh.
  EXPECT_EQ(settle(watch, {"/show/a.mp4"}), strings{});
  EXPECT_EQ(settle(watch, handed), strings{"/show/b.png"});
}

TEST_F(file_watch_test, a_slow_file_system_holds_no_poll) {
  // The thread hangs on a file; polls answer at once meanwhile, and the watch ends when it is done.
  std::mutex hold;
  std::unique_lock held(hold);
  bool asked = false;
  std::mutex asked_mutex;
  {
    ktv_media_file_watch watch(std::chrono::milliseconds(0), [&](const std::string&) {
      {
        std::lock_guard lock(asked_mutex);
        asked = true;
      }
      std::lock_guard wait(hold);
      return true;
    });
    ktv::test::wait_until(
        [&] {
          EXPECT_EQ(watch.poll([] { return strings{"/share/clip.mov"}; }), strings{});
          std::lock_guard lock(asked_mutex);
          return asked;
        },
        std::chrono::seconds(60), std::chrono::milliseconds(1));
    for (int i = 0; i < 100; ++i) EXPECT_EQ(watch.poll([] { return strings{"/share/clip.mov"}; }), strings{});
    held.unlock();
  }
  EXPECT_TRUE(asked);
}

}  // namespace
