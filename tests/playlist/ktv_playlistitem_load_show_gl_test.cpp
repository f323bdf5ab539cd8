// The Load Show cue's file button with the program's own question box: the chosen file goes into the
// item, and a file dialog cancelled while a file is set asks "Clear filename?", whose No keeps the
// file and whose Yes clears it.

#include "dialogs/ktv_messagebox.h"
#include "playlist/items/ktv_playlistitem_load_show.h"
#include "playlist/ktv_playlistcontainer.h"
#include "playlist_test_support.h"
#include "support/ktv_modal_answer.h"

#include <gtest/gtest.h>

namespace ktv::test {
namespace {

TEST_F(playlist_test, a_cancelled_show_file_choice_asks_whether_to_clear_the_file) {
  config()->set_bool("/stability/", "open_error_message_boxes", true);
  scripted_files files;
  ktv_dialog_provider* previous = get_dialog_provider();
  set_dialog_provider(&files);
  ktv_playlistcontainer grid;
  auto* item = dynamic_cast<ktv_playlistitem_load_show*>(grid.create_item({0, 0}, PLAYLISTITEM_LOAD_SHOW).raw());
  ASSERT_NE(item, nullptr);
  grid.select_item(ktv_wptr<ktv_playlistitem>(item));

  std::vector<std::string> asked;
  const auto answering = [&](int answer) {
    return [&asked, answer](wxDialog* d) {
      if (auto* box = dynamic_cast<ktv_messagebox*>(d)) asked.push_back(box->get_message().utf8_string());
      return answer;
    };
  };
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
  set_dialog_provider(previous);
}

}  // namespace
}  // namespace ktv::test
