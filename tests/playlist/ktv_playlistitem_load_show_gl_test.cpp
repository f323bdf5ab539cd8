// The file buttons of the Load Show and Load Keystone cues with the program's own question box: the
// chosen file goes into the item, and a file dialog cancelled while a file is set asks "Clear
// filename?", whose No keeps the file and whose Yes clears it; with message boxes off the question
// answers Yes by itself.

#include "dialogs/ktv_messagebox.h"
#include "playlist/items/ktv_playlistitem_keystone.h"
#include "playlist/items/ktv_playlistitem_load_show.h"
#include "playlist/ktv_playlistcontainer.h"
#include "playlist_test_support.h"
#include "support/ktv_modal_answer.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace ktv::test {
namespace {

// A grid of one cue whose file dialogs answer from `files`, and the questions its boxes asked.
class cue_file_button_test : public playlist_test {
 protected:
  void SetUp() override {
    playlist_test::SetUp();
    previous_ = get_dialog_provider();
    set_dialog_provider(&files);
    grid.emplace();
  }
  void TearDown() override {
    grid.reset();
    set_dialog_provider(previous_);
    playlist_test::TearDown();
  }
  // The cue of that type in the first cell, the selected one.
  template <class T>
  T* selected_cue(int32_t type) {
    auto* item = dynamic_cast<T*>(grid->create_item({0, 0}, type).raw());
    if (item) grid->select_item(ktv_wptr<ktv_playlistitem>(item));
    return item;
  }
  // Answers every box with the answer and notes its question.
  std::function<int(wxDialog*)> answering(int answer) {
    return [this, answer](wxDialog* d) {
      if (auto* box = dynamic_cast<ktv_messagebox*>(d)) asked.push_back(box->get_message().utf8_string());
      return answer;
    };
  }
  scripted_files files;
  std::optional<ktv_playlistcontainer> grid;
  std::vector<std::string> asked;

 private:
  ktv_dialog_provider* previous_ = nullptr;
};

TEST_F(cue_file_button_test, a_cancelled_show_file_choice_asks_whether_to_clear_the_file) {
  config()->set_bool("/stability/", "open_error_message_boxes", true);
  auto* item = selected_cue<ktv_playlistitem_load_show>(PLAYLISTITEM_LOAD_SHOW);
  ASSERT_NE(item, nullptr);
  {
    modal_answer no(answering(wxID_NO));
    item->choose_show_file();  // cancelled without a file: nothing asked
    EXPECT_TRUE(asked.empty());
    files.paths.push_back("/shows/second.ktv");
    item->choose_show_file();
    EXPECT_EQ(item->show_file, "/shows/second.ktv");
    item->choose_show_file();  // cancelled: asked, No keeps the file
    EXPECT_EQ(asked, std::vector<std::string>{"Clear filename?"});
    EXPECT_EQ(item->show_file, "/shows/second.ktv");
  }
  {
    modal_answer yes(answering(wxID_YES));
    item->choose_show_file();
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_TRUE(item->show_file.empty()) << "Yes clears it";
  }
}

TEST_F(cue_file_button_test, a_cancelled_mapping_file_choice_asks_whether_to_clear_the_path) {
  auto* item = selected_cue<ktv_playlistitem_keystone>(PLAYLISTITEM_KEYSTONE);
  ASSERT_NE(item, nullptr);
  const std::string chosen = "/stage/front.ktvkeystone2";
  files.paths.push_back(chosen);
  item->choose_keystone_file();
  EXPECT_EQ(item->keystone_filename, chosen);
  ASSERT_EQ(files.requests.size(), 1u);
  EXPECT_EQ(files.requests[0].message, "Choose a file of type ");
  EXPECT_EQ(files.requests[0].wildcard, "*.ktvkeystone2");

  config()->set_bool("/stability/", "open_error_message_boxes", true);
  {
    modal_answer no(answering(wxID_NO));
    item->choose_keystone_file();  // cancelled: asked, No keeps the path
  }
  EXPECT_EQ(asked, std::vector<std::string>{"Clear filename?"});
  EXPECT_EQ(item->keystone_filename, chosen);

  config()->set_bool("/stability/", "open_error_message_boxes", false);
  item->choose_keystone_file();  // the box answers Yes by itself
  EXPECT_TRUE(item->keystone_filename.empty());
  item->choose_keystone_file();  // nothing set: nothing asked, nothing changes
  EXPECT_TRUE(item->keystone_filename.empty());
  EXPECT_EQ(files.requests.size(), 4u);
}

}  // namespace
}  // namespace ktv::test
