// Missing media: one question per stored folder, remembered for the run; never asked off the GUI
// thread or for the show's own loads, which show the dummy media instead.

#include "media/ktv_globalmediacache.h"

#include "media/ktv_cached_media.h"
#include "media/ktv_media_cache_fixture.h"
#include "support/ktv_log_capture.h"
#include "support/ktv_test_env.h"

#include <sys/stat.h>

#include <cstdio>
#include <thread>

namespace {

using strings = std::vector<std::string>;

void touch(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f) std::fclose(f);
}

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
    set_missing_folder_chooser(nullptr);
    media_cache_gl_test::TearDown();
  }
  strings asked;
  std::string answer;
};

TEST_F(missing_media_test, asks_once_per_folder_and_redirects_later_files) {
  const std::string old_dir = ktv::test::fresh_folder("moved-old");  // stays empty
  const std::string new_dir = ktv::test::fresh_folder("moved-new");
  const std::string other_dir = ktv::test::fresh_folder("moved-other");
  for (const char* n : {"a.png", "b.png"}) touch(new_dir + "/" + n);
  touch(other_dir + "/c.png");
  ASSERT_EQ(::mkdir((new_dir + "/d.png").c_str(), 0755), 0);  // not a file

  std::string path = old_dir + "/a.png";
  EXPECT_FALSE(replace_missing_media(path)) << "the setting is off by default";
  EXPECT_TRUE(asked.empty());
  config().set_bool("/media/general/", "check_and_ask_for_alternative_path", true);

  struct t_case {
    std::string file;
    std::string answer;
    bool replaced;
    std::string result;  // "" when unchanged
    size_t asked_total;
  };
  const t_case cases[] = {
      {old_dir + "/a.png", new_dir, true, new_dir + "/a.png", 1},
      {old_dir + "/b.png", "", true, new_dir + "/b.png", 1},       // remembered: no question
      {old_dir + "/c.png", "", false, "", 2},                      // not there: asked, cancelled
      {old_dir + "/c.png", other_dir, true, other_dir + "/c.png", 3},  // the folder is replaced
      {old_dir + "/noext", new_dir, false, "", 3},                 // no extension: nothing to ask
      {old_dir + "/d.png", new_dir, false, "", 4},                 // a folder is no media file
      {new_dir + "/a.png", other_dir, false, "", 4},               // present: nothing to do
  };
  for (const t_case& c : cases) {
    answer = c.answer;
    std::string p = c.file;
    EXPECT_EQ(replace_missing_media(p), c.replaced) << c.file;
    EXPECT_EQ(p, c.replaced ? c.result : c.file) << c.file;
    EXPECT_EQ(asked.size(), c.asked_total) << c.file;
  }
  EXPECT_EQ(asked.front(), "Replacement path for a.png | " + old_dir);
  answer = new_dir;
  std::string b = old_dir + "/b.png";
  EXPECT_TRUE(replace_missing_media(b)) << "not in the newer folder: asked again";
  EXPECT_EQ(b, new_dir + "/b.png");
  EXPECT_EQ(asked.size(), 5u);
  std::string up = "../../x/a.png";
  answer = "";
  EXPECT_FALSE(replace_missing_media(up)) << "a path above its start is offered";
  EXPECT_EQ(asked.size(), 6u);
}

TEST_F(missing_media_test, show_loads_and_worker_threads_never_ask) {
  config().set_bool("/media/general/", "check_and_ask_for_alternative_path", true);
  const std::string dir = ktv::test::fresh_folder("moved-show");
  answer = ktv::test::fresh_folder("moved-show-new");
  touch(answer + "/clip.png");
  const std::string missing = dir + "/clip.png";
  {
    ktv::test::log_capture log;
    ktv_unattended_load_scope show;
    ktv_cached_media* media = cache().open(missing);
    ASSERT_NE(media, nullptr);
    EXPECT_EQ(media->get_type(), MEDIA_TYPE_DUMMY);
    EXPECT_EQ(log.notices(), strings({"ME009: File does not exist\n" + missing}));
    EXPECT_TRUE(log.errors().empty());
  }
  bool replaced = true;
  std::thread worker([&] {
    std::string p = missing;
    replaced = replace_missing_media(p);
  });
  worker.join();
  EXPECT_FALSE(replaced);
  EXPECT_TRUE(asked.empty());
  std::string p = missing;
  EXPECT_TRUE(replace_missing_media(p)) << "the operator's own load is asked";
  EXPECT_EQ(asked.size(), 1u);
}

}  // namespace
