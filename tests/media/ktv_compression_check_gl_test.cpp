// The compression check before a picture folder opens: which chunks it finds stale, what it asks in
// "Compress To Hardware", which answers it refuses, what it stores and queues, and that a check off
// the GUI thread asks on the GUI thread; a load nobody opened by hand asks nothing.

#include "media/ktv_compressthread.h"

#include "media/ktv_dialog_compressionsettings.h"
#include "dialogs/ktv_messagebox.h"
#include "media/ktv_framecache_file.h"
#include "media/ktv_media_cache_fixture.h"
#include "media/ktv_pooledmedia.h"
#include "media/ktv_unattended_load.h"
#include "support/ktv_log_capture.h"
#include "support/ktv_test_env.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <wx/app.h>
#include <wx/modalhook.h>
#include <wx/radiobox.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/thread.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <thread>

namespace {

// A picture folder of the given size and frames whose chunks' pictures all date from source_ms.
struct timed_folder : ktv_cachedpicturefolder {
  timed_folder(const std::string& dir, int32_t w, int32_t h, uint32_t frames, int64_t source_ms) : source(source_ms) {
    // The name only gives the folder its place on disk; no picture is written there. Size and
    // frame count come from the arguments.
    set_file_name(dir + "/p_001.png");
    open_media(w, h, frames, 40.0f, true);
  }
  // Frame 50 is the first frame of the second chunk and has a date of its own, so a test can make
  // that chunk stale and leave its neighbours alone. The date starts at 0, older than the other
  // pictures, and so does not count until it is raised.
  int64_t get_frame_timestamp(uint32_t index) override { return index == 50 ? source_50 : source; }
  int64_t source, source_50 = 0;
};

// Writes a chunk file with a chosen modification time. The content is a filler, because the check
// that uses these files compares dates.
void write_chunk(const std::string& path, int64_t mtime_ms) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  std::fputs("chunk", f);
  std::fclose(f);
  // utimes takes the access time and the modification time, each as seconds and microseconds:
  // 5000000 ms becomes 5000 s and 0 µs. This has to follow fclose, since writing the file sets its
  // time to now.
  const timeval times[2] = {{mtime_ms / 1000, (mtime_ms % 1000) * 1000}, {mtime_ms / 1000, (mtime_ms % 1000) * 1000}};
  ASSERT_EQ(::utimes(path.c_str(), times), 0);
}

// Ends modal dialogs with the answer the test gives each of them (wxID_NONE: show it).
class answering : public wxModalDialogHook {
 public:
  // The hook works from construction to destruction, so a test limits it to a block by the life of
  // this object.
  explicit answering(std::function<int(wxDialog*)> answer) : answer_(std::move(answer)) { Register(); }
  ~answering() override { Unregister(); }
  std::vector<std::string> titles;

 protected:
  // wxWidgets calls this before a modal dialog is shown; a result other than wxID_NONE becomes the
  // dialog's answer and nothing appears on screen. The title is noted before the answer is asked
  // for, so titles keeps the order in which the dialogs came.
  int Enter(wxDialog* d) override {
    auto* box = dynamic_cast<ktv_messagebox*>(d);
    titles.push_back((box ? box->get_caption() : d->GetTitle()).utf8_string());
    return answer_(d);
  }
  void Exit(wxDialog*) override {}

 private:
  std::function<int(wxDialog*)> answer_;
};

class compression_check : public ktv::test::media_cache_gl_test {
 protected:
  // Message boxes are switched on so that the "Lossless?" and "Wrong media size" questions reach
  // the hook. The test that needs them off changes the setting itself.
  void configure(ktv_configuration& c) override { c.set_bool("/stability/", "open_error_message_boxes", true); }
  void SetUp() override {
    media_cache_gl_test::SetUp();
    // Installs the real settings dialog as the asker and keeps the one that was there. TearDown
    // puts it back, which also drops an asker set by a test whose captured locals are gone by
    // then.
    previous_ = set_compression_asker(ktv_dialog_compressionsettings::ask);
  }
  void TearDown() override {
    set_compression_asker(previous_);
    media_cache_gl_test::TearDown();
  }
  std::set<int32_t> queued(const ktv_cached_media& m) {
    // A copy of the table, so that find and end below refer to the same object. A media without
    // jobs gives an empty set.
    auto jobs = cache().compress_thread().jobs();
    auto it = jobs.find(&m);
    return it == jobs.end() ? std::set<int32_t>() : it->second.chunks;
  }

 private:
  t_compression_asker previous_;
};

TEST_F(compression_check, the_answer_is_checked_against_the_picture_size_before_it_is_stored) {
  struct t_case {
    const char* name;
    int32_t w, h;
    int quality;
    int button;           // the dialog's answer
    int lossless_answer;  // the answer to "Lossless?", when it comes
    bool asked_lossless, wrong_size, result;
  };
  // The lossless question depends on the pixel count: 1024 x 1024 passes silently, one more column
  // brings the question. The size rule is separate: 1022 x 768 is refused for quality 2 but
  // accepted for quality 3, and it is small enough not to raise the lossless question.
  const t_case cases[] = {
      {"lossless at exactly 1024 x 1024", 1024, 1024, 3, wxID_OK, wxID_NONE, false, false, true},
      {"lossless above, confirmed", 1025, 1024, 3, wxID_OK, wxID_YES, true, false, true},
      {"lossless above, declined", 1025, 1024, 3, wxID_OK, wxID_NO, true, false, false},
      {"excellent on 1022 x 768", 1022, 768, 2, wxID_OK, wxID_NONE, false, true, false},
      {"lossless on 1022 x 768", 1022, 768, 3, wxID_OK, wxID_NONE, false, false, true},
      {"very fast on 64 x 32", 64, 32, 0, wxID_OK, wxID_NONE, false, false, true},
      {"do not import", 64, 32, 1, wxID_CANCEL, wxID_NONE, false, false, false},
  };
  const std::string dir = ktv::test::fresh_folder("check-sizes");
  for (const t_case& c : cases) {
    // Reset for each row, because an accepted row stores its own choice. After a refusal the
    // checks below expect exactly these values, 1 and 0.
    config().set_int("/compression/", "quality", 1);
    config().set_int("/compression/", "framespersecond", 0);
    timed_folder media(dir, c.w, c.h, 60, 1000);
    bool wrong_size = false;
    // Plays the user for up to two dialogs: it sets the controls of the settings dialog and
    // presses the row's button, then confirms a size message or answers the lossless question.
    answering hook([&](wxDialog* d) -> int {
      if (auto* settings = dynamic_cast<ktv_dialog_compressionsettings*>(d)) {
        EXPECT_EQ(settings->slider_quality->GetValue(), 1) << c.name << ": the stored quality";
        settings->slider_quality->SetValue(c.quality);
        settings->radiobox_fps->SetSelection(4);
        return c.button;
      }
      auto* box = dynamic_cast<ktv_messagebox*>(d);
      if (box && box->get_caption() == "Wrong media size") {
        wrong_size = true;
        return wxID_OK;
      }
      return c.lossless_answer;
    });
    EXPECT_EQ(compression_check_and_prepare(&media), c.result) << c.name;
    const bool asked_lossless = std::count(hook.titles.begin(), hook.titles.end(), "Lossless?") == 1;
    EXPECT_EQ(hook.titles.front(), "Compress To Hardware") << c.name;
    EXPECT_EQ(asked_lossless, c.asked_lossless) << c.name;
    EXPECT_EQ(wrong_size, c.wrong_size) << c.name;
    EXPECT_EQ(config().get_int("/compression/", "quality", -1), c.result ? c.quality : 1)
        << c.name << ": stored only when accepted";
    EXPECT_EQ(config().get_int("/compression/", "framespersecond", -1), c.result ? 4 : 0) << c.name;
    EXPECT_EQ(media.get_cache_lossless(), c.result && c.quality == 3) << c.name;
    // 60 frames make two chunks, named by their first frames 0 and 50. A refused answer must leave
    // nothing queued.
    EXPECT_EQ(queued(media), c.result ? std::set<int32_t>({0, 50}) : std::set<int32_t>()) << c.name;
    // The queue finds media by address, and this one is a local of the loop. It has to leave the
    // queue before it is destroyed.
    cache().compress_thread().remove_media(&media);
  }
}

// With message boxes off the chosen lossless compression of a large picture goes ahead: "Lossless?"
// answers Yes without being shown, and the folder opens.
TEST_F(compression_check, without_message_boxes_a_large_lossless_folder_opens) {
  config().set_bool("/stability/", "open_error_message_boxes", false);
  const std::string dir = ktv::test::fresh_folder("check-unattended");
  timed_folder media(dir, 1025, 1024, 60, 1000);
  answering hook([](wxDialog* d) -> int {
    if (auto* settings = dynamic_cast<ktv_dialog_compressionsettings*>(d)) {
      settings->slider_quality->SetValue(3);
      return wxID_OK;
    }
    // If the lossless question were shown after all, this No would decline it and the check would
    // return false.
    return wxID_NO;
  });
  EXPECT_TRUE(compression_check_and_prepare(&media));
  EXPECT_EQ(hook.titles, std::vector<std::string>{"Compress To Hardware"}) << "the question is not shown";
  EXPECT_TRUE(media.get_cache_lossless());
  EXPECT_EQ(queued(media), std::set<int32_t>({0, 50}));
  cache().compress_thread().remove_media(&media);
}

TEST_F(compression_check, a_load_nobody_opened_builds_the_chunks_with_the_stored_settings_unasked) {
  // Quality 3 with a picture just above 1024 x 1024 would bring both dialogs in a load by hand,
  // which makes it the strictest case for asking nothing.
  config().set_int("/compression/", "quality", 3);
  config().set_int("/compression/", "framespersecond", 2);
  const std::string dir = ktv::test::fresh_folder("check-show-load");
  int asked = 0;
  answering hook([&](wxDialog*) {
    ++asked;
    return wxID_OK;
  });
  // Holds until the end of the test, so it covers both the accepted folder and the refused one.
  const ktv_unattended_load_scope unattended;
  {
    ktv::test::log_capture log;
    timed_folder media(dir, 1025, 1024, 60, 1000);
    EXPECT_TRUE(compression_check_and_prepare(&media));
    EXPECT_EQ(asked, 0) << "neither the settings nor \"Lossless?\" are asked";
    EXPECT_TRUE(media.get_cache_lossless());
    EXPECT_EQ(queued(media), std::set<int32_t>({0, 50}));
    EXPECT_TRUE(log.contains("ME035")) << "the log says what was taken";
    cache().compress_thread().remove_media(&media);
  }
  // Quality 1 is not lossless, so the size rule applies again and the width of 1022 is refused.
  // The reason goes to the log, since there is nobody to show a message to.
  config().set_int("/compression/", "quality", 1);
  timed_folder odd(dir, 1022, 16, 60, 1000);
  ktv::test::log_capture log;
  EXPECT_FALSE(compression_check_and_prepare(&odd)) << "a size the compression cannot take is refused";
  EXPECT_EQ(asked, 0);
  EXPECT_TRUE(log.contains("Wrong media size"));
  EXPECT_TRUE(queued(odd).empty());
  EXPECT_EQ(config().get_int("/compression/", "framespersecond", 0), 2) << "the stored settings stay";
}

TEST_F(compression_check, only_missing_or_older_chunks_are_queued_and_nothing_is_asked_without_one) {
  const std::string dir = ktv::test::fresh_folder("check-chunks");
  timed_folder media(dir, 16, 16, 120, 5000000);
  int asked = 0;
  answering hook([&](wxDialog*) {
    ++asked;
    return wxID_OK;
  });
  EXPECT_TRUE(compression_check_and_prepare(&media));
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(queued(media), std::set<int32_t>({0, 50, 100})) << "no cache: every chunk, the last holds 20 frames";
  cache().compress_thread().remove_media(&media);

  // The chunk files get exactly the date of their pictures. Equal dates count as current, so a
  // chunk is stale only when a picture is newer.
  for (uint32_t start : {0u, 50u, 100u}) write_chunk(cachefile_chunk_path(media, start), 5000000);
  EXPECT_TRUE(compression_check_and_prepare(&media));
  EXPECT_EQ(asked, 1) << "files as new as their pictures: nothing asked";
  EXPECT_TRUE(queued(media).empty());

  // One millisecond is enough, so the comparison must not round file times to whole seconds.
  media.source_50 = 5000001;  // a picture of chunk 50 changed after its chunk was written
  EXPECT_TRUE(compression_check_and_prepare(&media));
  EXPECT_EQ(asked, 2) << "asked again";
  EXPECT_EQ(queued(media), std::set<int32_t>({50}));
  cache().compress_thread().remove_media(&media);
}

TEST_F(compression_check, the_dialog_shows_the_file_and_the_estimate_for_a_thousand_frames) {
  struct t_case {
    int quality;
    const char* name;
    const char* time;
  };
  const t_case cases[] = {
      {0, "Very Fast", "00:06:35"}, {1, "Fast", "00:18:00"}, {2, "Excellent", "01:24:22"}, {3, "Lossless", "00:01:19"}};
  // 395507 ms is 6 minutes and 35.507 seconds, which the dialog shows as 00:06:35: the fraction is
  // dropped, not rounded up.
  EXPECT_EQ(ktv_dialog_compressionsettings::estimate_ms(1920, 1080, 1000, 0), 395507);
  for (const t_case& c : cases) {
    t_compression_question q;
    q.file_name = "p_001.png";
    q.width = 1920;
    q.height = 1080;
    q.quality = c.quality;
    q.fps_index = 2;
    // The hook runs before the dialog is shown, so the labels and the selection have to be filled
    // in by then. The answer is Cancel, which ask reports as import being false.
    answering hook([&](wxDialog* d) {
      auto* dialog = dynamic_cast<ktv_dialog_compressionsettings*>(d);
      EXPECT_NE(dialog, nullptr);
      if (!dialog) return wxID_CANCEL;
      EXPECT_EQ(dialog->label_file->GetLabel(), "p_001.png");
      EXPECT_EQ(dialog->label_quality->GetLabel(), c.name);
      EXPECT_EQ(dialog->label_time->GetLabel(), c.time) << c.name;
      EXPECT_EQ(dialog->radiobox_fps->GetSelection(), 2);
      return wxID_CANCEL;
    });
    EXPECT_FALSE(ktv_dialog_compressionsettings::ask(q).import);
  }
}

TEST_F(compression_check, a_check_off_the_gui_thread_asks_on_the_gui_thread_and_waits) {
  const std::string dir = ktv::test::fresh_folder("check-thread");
  timed_folder media(dir, 16, 16, 60, 1000);
  // Atomic, because the values are written and read on different threads.
  std::atomic<bool> asked_on_gui{false}, done{false}, result{false};
  // Replaces the dialog, so the test needs no window. It records the thread it runs on and accepts
  // with quality 0.
  set_compression_asker([&](const t_compression_question& q) {
    asked_on_gui = wxThread::IsMain();
    return t_compression_choice{true, 0, q.fps_index};
  });
  std::thread opener([&] {
    result = compression_check_and_prepare(&media);
    done = true;
  });
  // The opener waits for an answer that can be given only on this thread, so pending events must
  // be handled here until it is done. Joining first would leave both threads waiting for each
  // other.
  while (!done) {
    wxTheApp->ProcessPendingEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  opener.join();
  EXPECT_TRUE(asked_on_gui);
  EXPECT_TRUE(result);
  EXPECT_EQ(queued(media), std::set<int32_t>({0, 50})) << "queued, not skipped";
  cache().compress_thread().remove_media(&media);
}

}  // namespace
