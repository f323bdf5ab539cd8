// The media cache: classification, one shared media per path, every kind the classifier knows,
// dummy media and the coded messages, replacing and releasing media while clips hold them, live
// sources, drops, and the memory trim and cache loader on picture folders.

#include "media/ktv_globalmediacache.h"

#include "clips/ktv_clip.h"
#include "media/ktv_cacheloader.h"
#include "media/ktv_cached_media.h"
#include "media/ktv_cached_pic.h"
#include "media/ktv_cachedmediaframe.h"
#include "media/ktv_dxt.h"
#include "media/ktv_framecache_file.h"
#include "media/ktv_framecache_writer.h"
#include "media/ktv_media_cache_fixture.h"
#include "media/ktv_media_test_images.h"
#include "media/ktv_memcachefile.h"
#include "media/ktv_mt_utils.h"
#include "media/ktv_pooledmedia.h"
#include "support/ktv_lavfi_capture_layer.h"
#include "support/ktv_gui_host.h"
#include "support/ktv_log_capture.h"
#include "support/ktv_wait.h"

#include <GL/glew.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
// FreeImage comes after the toolkit's headers (it defines Windows macros they react to).
#include <FreeImage.h>

namespace {

using namespace std::chrono_literals;
using cache_test = ktv::test::media_cache_gl_test;
using strings = std::vector<std::string>;
namespace fmt = ktv_frame_format;

// A clip that weak pointers can reach and that asks for a chosen list of frames, or throws when asked.
class test_clip : public ktv_clip {
 public:
  // These clips live on the stack, so each takes a strong count for itself and gives it back in
  // its destructor.
  test_clip() { add_strong(); }
  ~test_clip() override { release_strong(); }
  // Replaces the whole list. It may be called while the loader is asking, so the next question
  // gets either the old list or the new one, never a mixture.
  void want(std::vector<uint32_t> frames) {
    std::lock_guard lock(mutex_);
    wanted_ = std::move(frames);
  }
  // Cannot be undone: from here on every question to this clip throws.
  void fail() {
    std::lock_guard lock(mutex_);
    failing_ = true;
  }
  // Appends to the caller's list, leaving entries already there alone. A failing clip throws
  // before it adds anything, and the lock guard frees the mutex on the way out.
  bool prefetch_frames(std::vector<uint32_t>& frames, int) override {
    std::lock_guard lock(mutex_);
    if (failing_) throw std::runtime_error("no answer");
    frames.insert(frames.end(), wanted_.begin(), wanted_.end());
    return true;
  }

 private:
  std::mutex mutex_;  // guards wanted_ and failing_ (the loader thread asks too)
  std::vector<uint32_t> wanted_;
  bool failing_ = false;
};

// The pixels are never set, because the tests that use these files look at paths and at which
// media object comes back, not at the picture.
void write_png(const std::string& path, unsigned w, unsigned h) {
  FIBITMAP* bitmap = FreeImage_Allocate(w, h, 24);
  FreeImage_Save(FIF_PNG, bitmap, path.c_str(), 0);
  FreeImage_Unload(bitmap);
}

struct media_files {
  std::string folder, png, mp4, hap, noise;
};

// Built on the first call and shared by all later ones in the process. Tests must leave these
// files as they are; the one that renames and deletes works on files of its own.
const media_files& files() {
  static const media_files f = [] {
    media_files m;
    m.folder = ktv::test::fresh_folder("cache-media");
    m.png = m.folder + "/red.png";
    FIBITMAP* bitmap = FreeImage_Allocate(16, 8, 32);
    for (unsigned y = 0; y < 8; ++y) {
      BYTE* row = FreeImage_GetScanLine(bitmap, y);
      for (unsigned x = 0; x < 16; ++x) {
        // Colour follows position, so a reader can tell rows and columns apart: x = 5, y = 7 gives
        // red 200, green 50, blue 140. The largest values, 150 and 140, fit a byte.
        row[x * 4 + FI_RGBA_RED] = 200, row[x * 4 + FI_RGBA_GREEN] = static_cast<BYTE>(x * 10),
                    row[x * 4 + FI_RGBA_BLUE] = static_cast<BYTE>(y * 20), row[x * 4 + FI_RGBA_ALPHA] = 255;
      }
    }
    FreeImage_Save(FIF_PNG, bitmap, m.png.c_str(), 0);
    FreeImage_Unload(bitmap);
    m.mp4 = m.folder + "/clip.mp4";
    // Half a second at 10 frames a second makes the 5 frames that the opening test expects.
    ktv::test::run_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=32x32:rate=10", "-t", "0.5", "-c:v", "mpeg4", m.mp4});
    m.hap = m.folder + "/clip_hap.mov";
    // The same test picture with another codec, so the codec has to tell this file from the MPEG-4
    // one.
    ktv::test::run_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=32x32:rate=10", "-t", "0.5", "-c:v", "hap", m.hap});
    m.noise = m.folder + "/noise.xyz";
    // Neither the extension nor 300 zero bytes point to a known kind, which leads to the unknown
    // media case.
    ktv::test::write_file(m.noise, std::string(300, '\0'));
    // Files of a known kind that do not open (a file that is not there gets a placeholder).
    ktv::test::write_file(m.folder + "/m.swf", std::string(300, 'x'));
    ktv::test::write_file(m.folder + "/d.pdf", std::string(300, 'x'));
    return m;
  }();
  return f;
}

// Shows which rule wins. Extensions match in any case, while the "(ktv_text)" prefix matches only
// in lower case, and a picture extension beats that prefix. Most /show paths do not exist, so
// their names alone decide; a .mov needs its content, and a missing one is therefore unknown.
TEST_F(cache_test, classifies_by_picture_format_extension_name_and_content) {
  const media_files& f = files();
  const std::pair<std::string, t_media_type> cases[] = {
      {"", MEDIA_TYPE_UNKNOWN},
      {"/show/shot.PNG", MEDIA_TYPE_PICTURE},
      {"/show/a.ktvtext", MEDIA_TYPE_TEXT},
      {"/show/A.KTVTEXT", MEDIA_TYPE_TEXT},
      {"/show/(ktv_text)hello", MEDIA_TYPE_TEXT},
      {"/show/(KTV_TEXT)hello", MEDIA_TYPE_UNKNOWN},
      {"/show/(ktv_text)x.png", MEDIA_TYPE_PICTURE},
      {"/show/x.ktvrichtext", MEDIA_TYPE_RICHTEXT},
      {"/show/(ktv_richtext)y", MEDIA_TYPE_RICHTEXT},
      {"/show/m.swf", MEDIA_TYPE_SWF},
      {"/show/d.PDF", MEDIA_TYPE_PDF},
      {f.mp4, MEDIA_TYPE_FFMPEG},
      {f.hap, MEDIA_TYPE_HAP},
      {f.noise, MEDIA_TYPE_UNKNOWN},
      {"/show/missing.mov", MEDIA_TYPE_UNKNOWN},
  };
  for (const auto& [path, kind] : cases) EXPECT_EQ(ktv_globalmediacache::classify(path), kind) << path;
}

TEST_F(cache_test, every_kind_opens_or_says_why_not) {
  const media_files& f = files();
  {
    ktv::test::log_capture log;
    ktv_cached_media* picture = cache().open(f.png);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->get_type(), MEDIA_TYPE_PICTURE);
    // Loading goes on after open() returns, so the size is read only after waiting.
    static_cast<ktv_cached_pic*>(picture)->wait_loaded();
    EXPECT_EQ(picture->width(), 16);
    EXPECT_EQ(picture->height(), 8);
    ktv_cached_media* dummy = cache().open("NDI:STUDIO (cam 1)");
    ASSERT_NE(dummy, nullptr);
    EXPECT_EQ(dummy->get_type(), MEDIA_TYPE_DUMMY);
    // The whole list is compared, so opening the picture must not have added a notice of its own.
    EXPECT_EQ(log.notices(), strings({"ME022: Warning: served dummy media: NDI:STUDIO (cam 1)"}));
    ktv_cached_media* video = cache().open(f.mp4);
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->get_type(), MEDIA_TYPE_FFMPEG);
    EXPECT_EQ(video->frame_count(), 5u);
    ktv_cached_media* hap = cache().open(f.hap);
    ASSERT_NE(hap, nullptr);
    EXPECT_EQ(hap->get_type(), MEDIA_TYPE_HAP);
    // A text is recognised by its extension or by the menu entry's name. In both cases the media
    // gets the "(ktv_text)" prefix in front of the name.
    for (const std::string& name : {f.folder + "/t.ktvtext", std::string("New Subtitle")}) {
      ktv_cached_media* text = cache().open(name);
      ASSERT_NE(text, nullptr) << name;
      EXPECT_EQ(text->get_type(), MEDIA_TYPE_TEXT);
      // rfind with position 0 matches only at the start, so this is a prefix test; anything may
      // follow the name.
      EXPECT_EQ(text->get_filename().rfind("(ktv_text)" + name, 0), 0u) << "named as a text media";
    }
    for (const std::string& name :
         {f.folder + "/r.ktvrichtext", std::string("New Richtext"), std::string("New Richtext Do Not Show Dialog")}) {
      ktv_cached_media* richtext = cache().open(name);
      ASSERT_NE(richtext, nullptr) << name;
      EXPECT_EQ(richtext->get_type(), MEDIA_TYPE_RICHTEXT);
      EXPECT_EQ(richtext->get_filename().rfind("(ktv_richtext)", 0), 0u) << "named as a rich text media";
    }
    EXPECT_TRUE(log.errors().empty());
  }
  struct row {
    std::string path;
    std::string error;  // "" when nothing is reported
  };
  // "NULL" is the exception among these: it opens nothing and also reports nothing, neither in the
  // log nor to the operator.
  const row failing[] = {
      {f.folder + "/m.swf", "Cannot open " + f.folder + "/m.swf\n\nflash error: can't get info (not an SWF file)"},
      {f.folder + "/d.pdf", "Cannot open " + f.folder +
                                "/d.pdf\n\nktv_mediaclasspdf::openVerifyInit: cannot open pdf document " + f.folder +
                                "/d.pdf"},
      {f.noise, "ME021: Unknown media " + f.noise},
      {"NULL", ""},
  };
  for (const row& r : failing) {
    // A new capture and host for each row, so messages of one file are not counted for the next.
    ktv::test::log_capture log;
    ktv::test::gui_host host;
    EXPECT_EQ(cache().open(r.path), nullptr) << r.path;
    EXPECT_EQ(log.errors(), r.error.empty() ? strings() : strings({r.error})) << r.path;
    // The operator who dropped or chose the file sees why nothing came of it.
    EXPECT_EQ(host.notices.size(), r.error.empty() ? 0u : 1u) << r.path;
  }
  {
    ktv::test::gui_host host;
    cache().open(f.noise);
    ASSERT_EQ(host.notices.size(), 1u);
    // The operator gets the bare file name, while the log entry checked above has the full path.
    EXPECT_EQ(host.notices.front(),
              "ME021: " + std::string(std::strrchr(f.noise.c_str(), '/') + 1) + " is no media KTV can show or play");
  }
  // One picture, one dummy, two videos, two texts and three rich texts make 9. The failed opens,
  // and the second try at the noise file, add nothing.
  EXPECT_EQ(cache().registered_count(), 9u) << "failed opens leave the registry as it was";
  // A file that is not there is no failure: a placeholder keeps its path (ktv_missing_media_gl_test).
  for (const std::string& missing : {f.folder + "/not_here.png", f.folder + "/../gone/clip.mov"}) {
    ktv::test::log_capture log;
    ktv_cached_media* placeholder = cache().open(missing);
    ASSERT_NE(placeholder, nullptr) << missing;
    EXPECT_EQ(placeholder->get_type(), MEDIA_TYPE_DUMMY);
    // The notice repeats the path exactly as it was asked for, including the "/../" of the second
    // one.
    EXPECT_EQ(log.notices(), strings({"ME009: File does not exist\n" + missing}));
    EXPECT_TRUE(log.errors().empty());
  }
}

// The name that gets a dummy by default falls through to the unknown media error. The setting
// works at the next open, without making the cache again.
TEST_F(cache_test, without_dummy_media_an_ndi_name_is_unknown) {
  config().set_bool("/media/general/", "serve_dummy_media", false);
  ktv::test::log_capture log;
  EXPECT_EQ(cache().open("NDI:STUDIO (cam 1)"), nullptr);
  EXPECT_EQ(log.errors(), strings({"ME021: Unknown media NDI:STUDIO (cam 1)"}));
}

TEST_F(cache_test, one_media_per_path_listed_by_name_unless_internal) {
  const media_files& f = files();
  // Opened after red.png but sorted before it, so the list order cannot be the order of opening.
  const std::string other = f.folder + "/apple.png";
  const std::string skin = f.folder + "/zebra.png";
  write_png(other, 4, 4);
  write_png(skin, 4, 4);
  ktv_cached_media* a = cache().open(f.png);
  EXPECT_EQ(cache().open(f.png), a);
  EXPECT_EQ(cache().open(f.folder + "/./red.png"), a) << "found again by its normalised path";
  ASSERT_NE(cache().open(other), nullptr);
  EXPECT_EQ(cache().media_list(), strings({other, f.png})) << "sorted by file name";
  // The path leads out of the folder and back in, and still finds the media already open. Asking
  // for it as internal does not take it off the list, as the count of 2 below shows.
  EXPECT_EQ(cache().open(f.folder + "/../cache-media/apple.png", true), cache().open(other));
  ASSERT_NE(cache().open(skin, true), nullptr);
  EXPECT_EQ(cache().media_list().size(), 2u) << "internal media are never listed";
  EXPECT_EQ(cache().text_entries(), strings({"New Subtitle", "Edit Subtitle"}));
  EXPECT_EQ(cache().richtext_entries(), strings({"New Richtext", "Edit Richtext"}));
  // Unlike media_list(), this includes the internal picture: red, apple and zebra.
  EXPECT_EQ(cache().get_media_of_type(MEDIA_TYPE_PICTURE).size(), 3u);
}

// The file of an open media renamed, then that of another deleted: each is said once, in the log
// window and the status strip, and both media play on from what they have open.
TEST_F(cache_test, a_file_gone_while_its_media_is_open_is_said_once_and_the_media_plays_on) {
  const media_files& f = files();
  const std::string picture = f.folder + "/going.png", video = f.folder + "/going.mp4";
  write_png(picture, 4, 4);
  // Works on a copy, because the shared clip is still needed by other tests.
  ASSERT_EQ(std::system(("cp '" + f.mp4 + "' '" + video + "'").c_str()), 0);
  ktv_cached_media* shown = cache().open(picture);
  ktv_cached_media* played = cache().open(video);
  ASSERT_NE(shown, nullptr);
  ASSERT_NE(played, nullptr);
  // Host and log start after both opens, so they hold only what is said about the lost files.
  ktv::test::gui_host host;
  ktv::test::log_capture log;
  // Counts the operator's notices that name the file and compares that with the log, where
  // contains() gives 0 or 1. Every call thus also fails when a file has been reported more than
  // once.
  auto said = [&](const std::string& file) {
    int n = 0;
    for (const std::string& notice : host.notices) n += notice.find(file) != std::string::npos ? 1 : 0;
    EXPECT_EQ(n, static_cast<int>(log.contains(file))) << "the log window hears it with the status strip";
    return n;
  };
  auto wait_said = [&](const std::string& file) {
    // Each poll looks first and runs one cache update only if nothing has been said yet. The check
    // takes place within update rounds, so waiting without calling update() would not move it on.
    ktv::test::wait_until(
        [&] {
          if (said(file) != 0) return true;
          cache().update();
          return false;
        },
        60s, 5ms);
    // Counted again after the wait, so running out of time comes back as 0 and fails the caller's
    // assertion.
    return said(file);
  };
  ASSERT_EQ(std::rename(video.c_str(), (video + ".old").c_str()), 0);
  ASSERT_EQ(wait_said(video), 1);
  ASSERT_EQ(::unlink(picture.c_str()), 0);
  ASSERT_EQ(wait_said(picture), 1);
  EXPECT_EQ(said(video), 1) << "said once, though rounds went by since";
  EXPECT_EQ(host.notices.size(), 2u);
  EXPECT_NE(host.notices.front().find("plays on from what is open"), std::string::npos) << host.notices.front();
  // The registry still answers for the path. A new open of a missing file would have returned a
  // placeholder instead.
  EXPECT_EQ(cache().open(picture), shown) << "still the open media";
  EXPECT_FALSE(shown->is_unavailable());
  EXPECT_FALSE(played->is_unavailable());
  std::remove((video + ".old").c_str());
}

TEST_F(cache_test, replaced_media_stay_valid_until_their_last_holder_lets_go) {
  ktv_cached_media* old = cache().open(files().png);
  test_clip clip;
  // The clip is entered twice, as holder and as user of frames, and both entries have to be
  // withdrawn before the old media can go.
  old->set_holder(true, &clip);
  old->request_frames(true, &clip);

  ktv_cached_media* fresh = cache().reopen(files().png);
  ASSERT_NE(fresh, nullptr);
  EXPECT_NE(fresh, old) << "pictures are made anew";
  EXPECT_EQ(cache().open(files().png), fresh);
  EXPECT_EQ(cache().retired_count(), 1u);
  // An update destroys retired media that nobody holds; this one must pass over the old picture.
  cache().update();
  EXPECT_EQ(old->get_display_name(), "red.png") << "the clip's pointer still works";

  old->set_holder(false, &clip);
  old->request_frames(false, &clip);
  // From here on old is dangling and must not be used again.
  cache().update();
  EXPECT_EQ(cache().retired_count(), 0u) << "destroyed once nobody holds it";
  EXPECT_EQ(cache().media_list().size(), 1u) << "reopening lists nothing again";

  ktv_cached_media* dummy = cache().open("NDI cam");
  // A dummy keeps its object, so clips that point to it need no new pointer.
  EXPECT_EQ(cache().reopen("NDI cam"), dummy) << "only pictures, PDF and SWF are made anew";
  // reopen() replaces only what is registered and does not open a path for the first time.
  EXPECT_EQ(cache().reopen("/never/opened.png"), nullptr);
}

TEST_F(cache_test, reopening_a_picture_folder_pauses_the_cache_threads) {
  struct reloadable_folder : ktv_cachedpicturefolder {
    bool is_flag_45() override { return true; }
  };
  auto folder = std::make_unique<reloadable_folder>();
  ASSERT_TRUE(folder->open_media(8, 8, 60, 40.0f, true));
  test_clip clip;
  folder->request_frames(true, &clip);  // the loader thread looks at it in every pass
  // The folder is registered under the path of a real picture file, so reopen() finds something
  // there to make the new media from.
  ktv_cached_media* old = cache().adopt(files().png, std::move(folder));
  ktv_cached_media* fresh = cache().reopen(files().png);
  ASSERT_NE(fresh, nullptr);
  EXPECT_NE(fresh, old);
  EXPECT_FALSE(cache().cache_loader().is_paused()) << "resumed afterwards";
  // The request is withdrawn while old still exists: it keeps the folder among the retired until
  // then, and the next update destroys it.
  old->request_frames(false, &clip);
  cache().update();
  EXPECT_EQ(cache().retired_count(), 0u);
}

// Holding and using are tried one at a time, since either alone has to stop the release.
TEST_F(cache_test, release_keeps_media_that_clips_hold_or_use) {
  ktv_cached_media* media = cache().open(files().png);
  test_clip clip;
  media->set_holder(true, &clip);
  EXPECT_FALSE(cache().release(files().png));
  media->set_holder(false, &clip);
  media->request_frames(true, &clip);
  EXPECT_FALSE(cache().release(files().png));
  media->request_frames(false, &clip);
  // With neither left, the media is destroyed at once and does not pass through the retired list,
  // as the two counts show.
  EXPECT_TRUE(cache().release(files().png));
  EXPECT_EQ(cache().registered_count(), 0u);
  EXPECT_EQ(cache().retired_count(), 0u);
  EXPECT_TRUE(cache().release(files().png)) << "nothing registered under the path";
}

class live_cache_test : public cache_test {
 protected:
  void configure(ktv_configuration& c) override {
    // Devices whose state is unknown are skipped by default, and these have no state in the
    // settings, so without this line none would open.
    c.set_bool("/media/live/", "ignoreunknown", false);
    // Started here and not in the test body, because the messages to be checked come while the
    // cache starts.
    log_ = std::make_unique<ktv::test::log_capture>();
  }
  // Two devices of one name and one whose pictures cannot be made.
  ktv::test::lavfi_capture_scope devices_{
      {{"Cam"}, {"Cam"}, {"Broken", {t_video_subtype::rgb32}, 64, 48, 25, "nosuchsource"}}};
  std::unique_ptr<ktv::test::log_capture> log_;
};

TEST_F(live_cache_test, capture_devices_open_at_start_with_numbered_duplicates) {
  // The second device of a name is listed with "|1" behind it, and its media is called "Cam_1".
  // The broken device stays in the list of names although it has no media.
  EXPECT_EQ(cache().live_device_names(), strings({"Cam", "Cam|1", "Broken"}));
  EXPECT_EQ(log_->errors(), strings({"not opening Broken  / cannot connect video device Broken"}));
  EXPECT_EQ(cache().live_media_list(), strings({"Cam", "Cam_1"}));
  auto cam = cache().find_live_media("Cam");
  ASSERT_TRUE(cam);
  EXPECT_EQ(cam->get_type(), MEDIA_TYPE_LIVE);
  EXPECT_EQ(cache().find_live_media("Cam|1")->get_filename(), "Cam_1");
  EXPECT_FALSE(cache().find_live_media("Gone"));
  EXPECT_TRUE(cache().open_live("Cam")) << "already open";
  EXPECT_EQ(cache().get_media_of_type(MEDIA_TYPE_LIVE).size(), 2u);
  // Drops the start-up error about the broken device, so only the next call's message is left to
  // compare.
  log_->records.clear();
  // Numbering starts with the bare name: "Cam" is the first device and "Cam|1" the second, so
  // "Cam|2" would be a third.
  EXPECT_FALSE(cache().open_live("Cam|2"));
  EXPECT_EQ(log_->errors(), strings({"not opening Cam|2  / cannot find media"}))
      << "there are two devices of that name";
}

TEST_F(cache_test, live_sources_of_unknown_state_are_left_closed) {
  // In place before the cache is made again, since devices are looked up and opened when it
  // starts.
  const ktv::test::lavfi_capture_scope devices({{"My Cam"}});
  remake_cache();
  EXPECT_EQ(cache().live_device_names(), strings({"My Cam"}));
  EXPECT_FALSE(cache().find_live_media("My Cam")) << "\"ignoreunknown\" is on by default";
  // The device's section is the lower-cased key of its name.
  config().set_string("/media/live/my_cam/", "opening_state", "known");
  // Changing the state does not open a running cache's device; the setting is read at the next
  // start.
  remake_cache();
  EXPECT_TRUE(cache().find_live_media("My Cam"));
}

TEST_F(cache_test, drops_reach_the_handler_sorted_without_duplicates) {
  std::vector<strings> drops;
  set_media_drop_handler([&](const strings& paths, double, double) { drops.push_back(paths); });
  cache().drop_files({"/b.png", "/a.png", "/b.png"}, 10, 20);
  cache().open_file_list({"/c.png"});
  // The default clip's file does not exist. The handler is called all the same, with an empty
  // list, which is the third entry expected below.
  config().set_string("/windows/misc/", "defaultclip", "/no/such/default.avi");
  cache().insert_default_clip(-33, -33);
  EXPECT_EQ(drops, std::vector<strings>({{"/a.png", "/b.png"}, {"/c.png"}, {}}));
}

TEST_F(cache_test, a_picture_uploads_into_its_own_texture) {
  ktv_cached_media* picture = cache().open(files().png);
  ASSERT_NE(picture, nullptr);
  static_cast<ktv_cached_pic*>(picture)->wait_loaded();
  // Passed by reference: it goes in as frame 0 and comes back as the name of the texture.
  unsigned int texture = 0;
  picture->loadFrameIntoTexture(texture, {}, 0);
  ASSERT_NE(texture, 0u);
  EXPECT_NE(texture, g_tex_black);
  // A row is 16 * 4 = 64 bytes, a multiple of OpenGL's default pack alignment of 4, so the rows
  // follow each other without padding.
  std::vector<uint8_t> px(16 * 8 * 4);
  glBindTexture(GL_TEXTURE_2D, texture);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  // Texture rows go bottom up, as the picture's scan lines: row 0 is its bottom row (blue 0), the
  // last row its top (blue 7 * 20).
  EXPECT_EQ(std::vector<uint8_t>(px.begin() + 4 * 5, px.begin() + 4 * 6), (std::vector<uint8_t>{200, 50, 0, 255}));
  // Seven rows of 64 bytes, so 448 is the offset of the last row.
  const size_t top = 7 * 16 * 4;
  EXPECT_EQ(std::vector<uint8_t>(px.begin() + top + 4 * 5, px.begin() + top + 4 * 6),
            (std::vector<uint8_t>{200, 50, 140, 255}));
  unsigned int again = 0;
  // A second request for the same picture must return the existing texture and not make another.
  picture->loadFrameIntoTexture(again, {}, 0);
  EXPECT_EQ(again, texture);
}

// A picture folder with frame-cache chunks, registered in the cache (sequences are not opened by
// name yet).
class folder_cache_test : public cache_test {
 protected:
  // Whole DXT5 blocks again: 8 x 4 of them, or 512 bytes, against 2048 bytes as BGRA.
  static constexpr int kW = 32, kH = 16;
  void configure(ktv_configuration& c) override { c.set_int("/memory/fixed/", "amount", 1); }  // 1 MiB

  // Writes all 120 frames as three chunks of 50, 50 and 20, then hands the media to the cache,
  // which owns it from then on. The returned pointer is good until the media is released. The two
  // packings get folders of their own, so a test can have one of each open together.
  ktv_cachedpicturefolder* make_folder(bool lossless) {
    auto media = std::make_unique<ktv_cachedpicturefolder>();
    const std::string path = ktv::test::fresh_folder(lossless ? "seq-lossless" : "seq-dxt") + "/f_0001.png";
    media->set_file_name(path);
    EXPECT_TRUE(media->open_media(kW, kH, 120, 40.0f, true));
    media->set_cache_lossless(lossless);
    for (uint32_t first : {0u, 50u, 100u}) {
      ktv_framecache_writer writer(*media, first);
      std::vector<uint8_t> work, packed;
      for (uint32_t i = first; i < first + framecache_chunk_frames(120, first); ++i) {
        const auto px = ktv::test::rgba_to_bgra(ktv::test::test_frame_rgba(kW, kH, i + 1));
        // With the argument 1 the blocks match mt_compress_dxt5_stb, which the upload test relies
        // on; the chunk file tests pass 0 and compare with the fastdxtc variant.
        framecache_pack_frame(px.data(), px.size(), fmt::bgra, kW, kH, lossless, 1, work, packed);
        writer.add_record(packed.data(), packed.size());
      }
      EXPECT_TRUE(writer.finish());
    }
    return static_cast<ktv_cachedpicturefolder*>(cache().adopt(path, std::move(media)));
  }
};

TEST_F(folder_cache_test, chunk_frames_upload_as_dxt5_or_bgra_textures) {
  for (bool lossless : {false, true}) {
    ktv_cachedpicturefolder* folder = make_folder(lossless);
    // Maps frames 50 to 99 only. Frame 10, used further down, stays without data.
    ASSERT_TRUE(ktv_readcache(folder, 60));
    // The frame number goes in through the same variable that receives the texture name, so it
    // must be set to the wanted frame before each call.
    unsigned int texture = 60;
    folder->loadFrameIntoTexture(texture, {}, 0);
    ASSERT_NE(texture, g_tex_black);
    // Picture 61, since make_folder numbers its pictures one above the frame.
    const auto rgba = ktv::test::test_frame_rgba(kW, kH, 61);
    glBindTexture(GL_TEXTURE_2D, texture);
    if (lossless) {
      std::vector<uint8_t> back(rgba.size());
      glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, back.data());
      EXPECT_EQ(back, rgba);
    } else {
      std::vector<uint8_t> expected(dxt5_image_bytes(kW, kH)), back(expected.size());
      // Compressed from RGBA. The chunk was packed from the BGRA form of the same picture, so
      // equal blocks also show that the packer swapped the channels.
      mt_compress_dxt5_stb(rgba.data(), expected.data(), kW, kH);
      glGetCompressedTexImage(GL_TEXTURE_2D, 0, back.data());
      EXPECT_EQ(back, expected);
    }
    unsigned int empty = 10;
    folder->loadFrameIntoTexture(empty, {}, 0);
    EXPECT_EQ(empty, texture) << "a frame without data leaves the user the texture it had";
    // OpenGL keeps an error until it is asked for, so this covers the uploads and the read-backs
    // above as well.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
  cache().update();
}

TEST_F(folder_cache_test, trimming_runs_once_a_second_and_drops_chunks_nobody_needs) {
  ktv_cachedpicturefolder* idle = make_folder(false);
  ktv_cachedpicturefolder* playing = make_folder(true);
  // Every chunk of both folders is mapped, so what is missing later was dropped by trimming.
  for (uint32_t f : {0u, 50u, 100u}) {
    ASSERT_TRUE(ktv_readcache(idle, f));
    ASSERT_TRUE(ktv_readcache(playing, f));
  }
  test_clip clip;
  // Both frames lie in the chunk of frames 0 to 49, so that is the only chunk this user needs.
  clip.want({5, 20});
  playing->request_frames(true, &clip);
  // Pool textures push the used memory above the budget of 1 MiB.
  cache().get_pooled_texture(1024, 1024, t_pool_owner::kept, t_pool_kind::uncompressed, GL_RGBA8);

  // One millisecond short of a full second, to pin the limit exactly: nothing may go at 999, and
  // trimming must run at 1000.
  frame_clock_set(999);
  cache().trim_memory();
  EXPECT_EQ(chunk_records_of(idle).size(), 3u) << "not a second of frame clock yet";
  frame_clock_set(1000);
  cache().trim_memory();
  EXPECT_TRUE(chunk_records_of(idle).empty()) << "a folder without users loses its chunks";
  const auto kept = chunk_records_of(playing);
  ASSERT_EQ(kept.size(), 1u) << "the chunks its user does not need go while over budget";
  EXPECT_EQ(kept[0].first_frame, 0u);
  EXPECT_TRUE(playing->get_frame(5)->has_data());
  EXPECT_FALSE(playing->get_frame(60)->has_data());

  // Gives the idle folder a chunk that the next trim would certainly drop, if it ran.
  ASSERT_TRUE(ktv_readcache(idle, 0));
  // Only 500 ms after the trim at 1000, so this call has to return without doing anything.
  frame_clock_set(1500);
  cache().trim_memory();
  EXPECT_EQ(chunk_records_of(idle).size(), 1u) << "at most once a second";
  // The clip is a local of this test, so its request is withdrawn before it is destroyed.
  playing->request_frames(false, &clip);
}

TEST_F(folder_cache_test, the_loader_maps_what_users_need_and_release_waits_for_it) {
  ktv_cachedpicturefolder* folder = make_folder(false);
  // The path is needed after the clip lets go, for the release that destroys the folder.
  const std::string path = folder->get_filename();
  test_clip clip;
  // Frame 60 lies in the chunk at 50 and frame 110 in the chunk at 100. The chunk at 0 is wanted
  // by nobody, which is why frame 10 must stay empty.
  clip.want({60, 110});
  folder->set_holder(true, &clip);
  folder->request_frames(true, &clip);
  // Nothing here loads a chunk directly: the loader thread asks the clip and maps what it names,
  // so the test can only wait.
  ktv::test::wait_until([&] { return folder->get_frame(60)->has_data() && folder->get_frame(110)->has_data(); }, 10s,
                        5ms);
  EXPECT_TRUE(folder->get_frame(60)->has_data());
  EXPECT_TRUE(folder->get_frame(110)->has_data());
  EXPECT_FALSE(folder->get_frame(10)->has_data());
  EXPECT_FALSE(cache().release(path));

  folder->request_frames(false, &clip);
  folder->set_holder(false, &clip);
  // folder is destroyed by this call and must not be used below it.
  EXPECT_TRUE(cache().release(path));
  EXPECT_EQ(chunk_file_count(), 0u) << "the media went with its chunks";
}

TEST_F(folder_cache_test, a_user_that_cannot_answer_costs_its_media_every_user) {
  ktv_cachedpicturefolder* troubled = make_folder(false);
  ktv_cachedpicturefolder* other = make_folder(true);
  test_clip good, bad, elsewhere;
  good.want({60});
  bad.fail();
  elsewhere.want({110});
  // The answering clip is registered before the failing one, and still loses its place.
  troubled->request_frames(true, &good);
  troubled->request_frames(true, &bad);
  other->request_frames(true, &elsewhere);
  // Runs a pass on this thread, so the checks need no waiting. The loader thread may have come
  // first, with the same result.
  cache().cache_loader().load_pending_chunks();
  EXPECT_EQ(troubled->user_count(), 0) << "the answering user goes with the one that threw";
  EXPECT_EQ(other->user_count(), 1);
  EXPECT_TRUE(other->get_frame(110)->has_data()) << "the other media is still served";
  // Only this request has to be withdrawn; the troubled media has already dropped both of its
  // users.
  other->request_frames(false, &elsewhere);
}

TEST_F(folder_cache_test, trimming_releasing_and_loading_at_once_never_deadlock) {
  ktv_cachedpicturefolder* folder = make_folder(false);
  test_clip clip;
  clip.want({0, 60, 110});
  folder->request_frames(true, &clip);
  // The texture takes 1024 * 1024 * 4 bytes, 4 MiB against a budget of 1 MiB, so every trim in the
  // loop runs over budget and has chunks to drop.
  cache().get_pooled_texture(1024, 1024, t_pool_owner::kept, t_pool_kind::uncompressed, GL_RGBA8);
  auto run = std::async(std::launch::async, [&] {
    const auto end = std::chrono::steady_clock::now() + 300ms;
    while (std::chrono::steady_clock::now() < end) {
      cache().cache_loader().load_pending_chunks();  // alongside the loader thread itself
    }
  });
  double clock = 0;
  const auto end = std::chrono::steady_clock::now() + 300ms;
  while (std::chrono::steady_clock::now() < end) {
    // A full second in each round, so that trimming is never held back by its limit of once a
    // second.
    clock += 1000;
    frame_clock_set(clock);
    // Odd seconds want the chunk at 50, even seconds those at 0 and 100. What the loader has just
    // mapped is thus soon unneeded, and trimming and loading keep meeting on the same folder.
    clip.want(static_cast<int>(clock / 1000) % 2 ? std::vector<uint32_t>{70} : std::vector<uint32_t>{0, 110});
    cache().trim_memory();
    cache().update();
    // Refused each time because the clip still uses the folder. It is called for the sake of its
    // locking, while the loader is busy.
    EXPECT_FALSE(cache().release(folder->get_filename()));
  }
  // The other thread stops by itself after 300 ms, so 20 seconds leave ample room for a slow
  // machine.
  if (run.wait_for(20s) != std::future_status::ready) {
    ADD_FAILURE() << "the loader and the GUI thread deadlocked";
    // Leaves the process at once. Returning would destroy the future from std::async, whose
    // destructor waits for the stuck thread and would hang the test run.
    std::_Exit(1);
  }
  folder->request_frames(false, &clip);
}

}  // namespace
