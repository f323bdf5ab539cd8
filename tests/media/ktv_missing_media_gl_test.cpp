// Missing media: one question per stored folder, remembered for the run; never asked off the GUI
// thread or for the show's own loads. What is not found (a file, a live device) gets a placeholder
// under the path as given, named once, counted among the loading issues of every load that asks for
// it, and replaced by the real media once the file or the device is there.

#include "media/ktv_globalmediacache.h"

#include "core/ktv_document_load.h"

#include "media/ktv_cached_media.h"
#include "media/ktv_media_cache_fixture.h"
#include "support/ktv_log_capture.h"
#include "support/ktv_test_env.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

using strings = std::vector<std::string>;

// An empty file is enough where only its presence counts. An existing file is emptied, and a
// failure to create it is not reported.
void touch(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f) std::fclose(f);
}

// Puts a recorder in the place of the folder dialog: each question is noted in `asked` and
// answered with the present value of `answer`, so a test sets the answer before the call that may
// ask.
class missing_media_test : public ktv::test::media_cache_gl_test {
 protected:
  void SetUp() override {
    media_cache_gl_test::SetUp();
    set_missing_folder_chooser([this](const std::string& message, const std::string& start) {
      asked.push_back(message + " | " + start);
      return answer;
    });
  }
  void TearDown() override {
    // The chooser holds a pointer to this fixture, so it has to be removed before the fixture is
    // gone.
    set_missing_folder_chooser(nullptr);
    media_cache_gl_test::TearDown();
  }
  strings asked;
  // Empty stands for a cancelled question.
  std::string answer;
};

TEST_F(missing_media_test, asks_once_per_folder_and_redirects_later_files) {
  const std::string old_dir = ktv::test::fresh_folder("moved-old");  // stays empty
  const std::string new_dir = ktv::test::fresh_folder("moved-new");
  const std::string other_dir = ktv::test::fresh_folder("moved-other");
  for (const char* n : {"a.png", "b.png"}) touch(new_dir + "/" + n);
  touch(other_dir + "/c.png");
  // A folder with the name of a media file, used further down to show that a matching name alone
  // is not enough.
  ASSERT_EQ(::mkdir((new_dir + "/d.png").c_str(), 0755), 0);  // not a file

  std::string path = old_dir + "/a.png";
  EXPECT_FALSE(replace_missing_media(path)) << "the setting is off by default";
  EXPECT_TRUE(asked.empty());
  config().set_bool("/media/general/", "check_and_ask_for_alternative_path", true);

  // The rows form one sequence and cannot be reordered: each depends on the folder remembered by
  // the earlier ones, and `asked_total` counts all questions so far.
  struct t_case {
    std::string file;
    std::string answer;
    bool replaced;
    std::string result;  // "" when unchanged
    size_t asked_total;
  };
  // The first row remembers the new folder, so b.png is found there although the answer is empty.
  // c.png is not there and asks again, and the answer of the fourth row takes the place of the
  // remembered folder.
  const t_case cases[] = {
      {old_dir + "/a.png", new_dir, true, new_dir + "/a.png", 1},
      {old_dir + "/b.png", "", true, new_dir + "/b.png", 1},           // remembered: no question
      {old_dir + "/c.png", "", false, "", 2},                          // not there: asked, cancelled
      {old_dir + "/c.png", other_dir, true, other_dir + "/c.png", 3},  // the folder is replaced
      {old_dir + "/noext", new_dir, false, "", 3},                     // no extension: nothing to ask
      {old_dir + "/d.png", new_dir, false, "", 4},                     // a folder is no media file
      {new_dir + "/a.png", other_dir, false, "", 4},                   // present: nothing to do
  };
  for (const t_case& c : cases) {
    answer = c.answer;
    std::string p = c.file;
    EXPECT_EQ(replace_missing_media(p), c.replaced) << c.file;
    // A call that replaces nothing must leave the caller's path as it was.
    EXPECT_EQ(p, c.replaced ? c.result : c.file) << c.file;
    EXPECT_EQ(asked.size(), c.asked_total) << c.file;
  }
  EXPECT_EQ(asked.front(), "Replacement path for a.png | " + old_dir);
  answer = new_dir;
  // The folder remembered now is the other one, which has no b.png. The fifth question also shows
  // that the answer given for d.png was not kept, since that folder does hold b.png.
  std::string b = old_dir + "/b.png";
  EXPECT_TRUE(replace_missing_media(b)) << "not in the newer folder: asked again";
  EXPECT_EQ(b, new_dir + "/b.png");
  EXPECT_EQ(asked.size(), 5u);
  // A relative path that climbs above its starting point still leads to a question; the empty
  // answer then cancels it.
  std::string up = "../../x/a.png";
  answer = "";
  EXPECT_FALSE(replace_missing_media(up)) << "a path above its start is offered";
  EXPECT_EQ(asked.size(), 6u);
}

TEST_F(missing_media_test, show_loads_and_worker_threads_never_ask) {
  config().set_bool("/media/general/", "check_and_ask_for_alternative_path", true);
  const std::string dir = ktv::test::fresh_folder("moved-show");
  // A valid answer lies ready, so a question asked by mistake would also succeed and show up as a
  // replaced path.
  answer = ktv::test::fresh_folder("moved-show-new");
  touch(answer + "/clip.png");
  const std::string missing = dir + "/clip.png";
  {
    ktv::test::log_capture log;
    // Marks the loads as the show's own until the end of the block, and so has to stand before the
    // open.
    ktv_unattended_load_scope show;
    ktv_cached_media* media = cache().open(missing);
    ASSERT_NE(media, nullptr);
    EXPECT_EQ(media->get_type(), MEDIA_TYPE_DUMMY);
    EXPECT_EQ(log.notices(), strings({"ME009: File does not exist\n" + missing}));
    EXPECT_TRUE(log.errors().empty());
    EXPECT_TRUE(asked.empty());
  }
  // Starts as true so that the false expected below can only come from the call in the thread.
  bool replaced = true;
  std::thread worker([&] {
    std::string p = missing;
    replaced = replace_missing_media(p);
  });
  // The result is written by the thread without a lock; joining first makes it readable here.
  worker.join();
  EXPECT_FALSE(replaced);
  EXPECT_TRUE(asked.empty());
  std::string p = missing;
  // The same file, now outside the show's scope and on the test's own thread. It also shows that
  // the two silent refusals were not remembered as an answer.
  EXPECT_TRUE(replace_missing_media(p)) << "the operator's own load is asked";
  EXPECT_EQ(asked.size(), 1u);
}

TEST_F(missing_media_test, what_is_not_found_gets_a_placeholder_named_once) {
  const std::string dir = ktv::test::fresh_folder("placeholders");
  // Path, reason and the single notice expected for it. The bare names matter most: "clip.mp4" has
  // no folder but a known extension, while "USB2.0 HD UVC WebCam" has a dot and is still a device.
  const struct {
    std::string path;
    std::string reason, notice;
  } rows[] = {
      {dir + "/gone.mp4", "the file does not exist", "ME009: File does not exist\n" + dir + "/gone.mp4"},
      {"../media/gone.mp4", "the file does not exist", "ME009: File does not exist\n../media/gone.mp4"},
      {dir + "/noext", "the file does not exist", "ME009: File does not exist\n" + dir + "/noext"},
      {"USB Camera", "the live device is not connected",
       "ME030: The live device USB Camera is not connected: its clips show a placeholder until it is"},
      // A file is named by a folder or by an extension KTV opens; a device name may hold dots,
      // blanks, parentheses and the letters NDI.
      {"clip.mp4", "the file does not exist", "ME009: File does not exist\nclip.mp4"},
      {"/x/y.mov", "the file does not exist", "ME009: File does not exist\n/x/y.mov"},
      {"media/a.png", "the file does not exist", "ME009: File does not exist\nmedia/a.png"},
      {"SHOW.MPG", "the file does not exist", "ME009: File does not exist\nSHOW.MPG"},
      {"USB2.0 HD UVC WebCam", "the live device is not connected",
       "ME030: The live device USB2.0 HD UVC WebCam is not connected: its clips show a placeholder until it is"},
      {"HD Pro Webcam C920", "the live device is not connected",
       "ME030: The live device HD Pro Webcam C920 is not connected: its clips show a placeholder until it is"},
      {"Magewell NDI Cam (2)", "the live device is not connected",
       "ME030: The live device Magewell NDI Cam (2) is not connected: its clips show a placeholder until it is"},
      {"Sony Handicam v1.5", "the live device is not connected",
       "ME030: The live device Sony Handicam v1.5 is not connected: its clips show a placeholder until it is"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    // Drops what the previous row left, so the lists compared below belong to this path alone.
    loading_issues_clear();
    ktv::test::log_capture log;
    ktv_cached_media* media = cache().open(row.path);
    ASSERT_NE(media, nullptr);
    EXPECT_EQ(media->get_type(), MEDIA_TYPE_DUMMY);
    EXPECT_EQ(media->get_filename(), row.path) << "a save writes the path back as it was given";
    EXPECT_EQ(media->unavailable_reason(), row.reason);
    EXPECT_EQ(cache().open(row.path), media) << "one placeholder per path";
    EXPECT_EQ(log.notices(), strings({row.notice})) << "named once";
    EXPECT_TRUE(log.errors().empty());
    const strings issue = {"missing media " + row.path + " (" + row.reason + ")"};
    // The path was opened twice by now but is listed once. Taking the issues also empties the
    // list, which the next open needs to show that it is counted anew.
    EXPECT_EQ(loading_issues_take(), issue);
    EXPECT_EQ(cache().open(row.path), media);
    EXPECT_EQ(loading_issues_take(), issue) << "each load that names it counts it";
    // Nothing has turned up yet, so there is no media to put in the placeholder's place.
    EXPECT_EQ(cache().replacement_for(*media), nullptr);
  }
  // With the second argument set, a missing file gives a null pointer instead of a placeholder, so
  // such callers have to check the result.
  EXPECT_EQ(cache().open(dir + "/gone.png", true), nullptr) << "the program's own pictures get none";

  // Once the file is there, the placeholder's clips get the real media.
  ktv_cached_media* placeholder = cache().open(dir + "/gone.png");
  ASSERT_NE(placeholder, nullptr);
  // A real 8 x 8 picture is needed here, not an empty file, because the media now has to open as a
  // picture.
  ASSERT_EQ(std::system(
                ("ffmpeg -loglevel error -y -f lavfi -i color=c=red:s=8x8 -frames:v 1 '" + dir + "/gone.png'").c_str()),
            0);
  ktv_cached_media* real = cache().replacement_for(*placeholder);
  ASSERT_NE(real, nullptr);
  EXPECT_EQ(real->get_type(), MEDIA_TYPE_PICTURE);
  EXPECT_FALSE(real->is_unavailable());
  // The path leads to the real media from now on, the same object the placeholder was replaced
  // with, and not to a second copy or the old placeholder.
  EXPECT_EQ(cache().open(dir + "/gone.png"), real);
}

// Names found while the program runs (NDI sources, Spout senders) and URLs are no missing file or
// device: they get no placeholder of their own.
TEST_F(missing_media_test, sources_found_while_running_and_urls_get_no_placeholder) {
  // The NDI name does get a dummy, with a notice of its own, but one that does not count as
  // unavailable. The other two give no media at all and an error instead of a notice.
  const struct {
    std::string path;
    bool dummy;
    strings notices, errors;
  } rows[] = {
      {"NDI:STUDIO (Cam 1)", true, {"ME022: Warning: served dummy media: NDI:STUDIO (Cam 1)"}, {}},
      {"Spout:Resolume Arena 7.2", false, {}, {"ME021: Unknown media Spout:Resolume Arena 7.2"}},
      {"http://cam.local/live.mp4", false, {}, {"ME021: Unknown media http://cam.local/live.mp4"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    loading_issues_clear();
    ktv::test::log_capture log;
    ktv_cached_media* media = cache().open(row.path);
    EXPECT_EQ(media != nullptr, row.dummy);
    if (media) EXPECT_FALSE(media->is_unavailable());
    EXPECT_EQ(log.notices(), row.notices);
    EXPECT_EQ(log.errors(), row.errors);
    // Neither outcome is counted among the loading issues, unlike a missing file or device.
    EXPECT_TRUE(loading_issues_take().empty());
  }
}

TEST_F(missing_media_test, a_known_device_that_is_not_connected_is_named_once_at_start) {
  // A device's settings group has a simplified name, such as usb2_0_hd_uvc_webcam, from which the
  // real name cannot be recovered; the friendly name keeps it. Without one, the group's name is
  // used in the notice, as for old_card.
  config().set_string("/media/live/usb_camera/", "opening_state", "known");
  config().set_string("/media/live/usb_camera/", "friendly_name", "USB_Camera");
  config().set_string("/media/live/usb2_0_hd_uvc_webcam/", "opening_state", "known");
  config().set_string("/media/live/usb2_0_hd_uvc_webcam/", "friendly_name", "USB2.0 HD UVC WebCam");
  config().set_string("/media/live/ndi_studio__cam_1_/", "opening_state", "known");
  config().set_string("/media/live/ndi_studio__cam_1_/", "friendly_name", "NDI:STUDIO (Cam 1)");
  config().set_string("/media/live/old_card/", "opening_state", "known");  // never opened: no name kept
  // Not in the known state, so no notice is expected for it.
  config().set_string("/media/live/other_camera/", "opening_state", "unknown");
  // Has to exist before the cache is made again, because the notices are written while that
  // happens.
  ktv::test::log_capture log;
  remake_cache();
  // Each by the name it was stored with.
  EXPECT_EQ(
      log.notices(),
      strings({"ME030: The live device USB_Camera is not connected: its clips show a placeholder until it is",
               "ME030: The live device USB2.0 HD UVC WebCam is not connected: its clips show a placeholder until it is",
               "ME030: The live device NDI:STUDIO (Cam 1) is not connected: its clips show a placeholder until it is",
               "ME030: The live device old_card is not connected: its clips show a placeholder until it is"}));
  // Opened by the stored friendly names, once with an underscore and once with blanks and a dot:
  // both have to be taken as devices and get the placeholder.
  for (const char* name : {"USB_Camera", "USB2.0 HD UVC WebCam"}) {
    ktv_cached_media* camera = cache().open(name);
    ASSERT_NE(camera, nullptr) << name;
    EXPECT_EQ(camera->get_type(), MEDIA_TYPE_DUMMY);
    EXPECT_EQ(camera->unavailable_reason(), "the live device is not connected");
  }
  EXPECT_EQ(log.notices().size(), 4u) << "a clip naming it later adds no second notice";
}

}  // namespace
