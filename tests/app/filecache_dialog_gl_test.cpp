// The file cache dialog's "Delete" on the toolkit: a video's folder goes with its chunks and its
// video information file, and the tree shows what is left on disk afterwards.

#include "app/ktv_dialogfilecache.h"
#include "support/ktv_config_fixture.h"
#include "support/ktv_test_env.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

namespace fs = std::filesystem;

namespace {

class filecache_dialog : public ktv::test::config_test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ktv::test::gui_available());
    config_test::SetUp();
    config()->set_bool("/stability/", "open_error_message_boxes", false);
  }
};

// The labels below the tree's root, at every depth.
std::set<std::string> tree_labels(wxTreeCtrl& tree, wxTreeItemId item) {
  std::set<std::string> labels;
  wxTreeItemIdValue cookie;
  for (wxTreeItemId child = tree.GetFirstChild(item, cookie); child.IsOk(); child = tree.GetNextChild(item, cookie)) {
    labels.insert(tree.GetItemText(child).utf8_string());
    for (const std::string& below : tree_labels(tree, child)) labels.insert(below);
  }
  return labels;
}

wxTreeItemId item_labelled(wxTreeCtrl& tree, const std::string& label) {
  wxTreeItemIdValue cookie;
  const wxTreeItemId root = tree.GetRootItem();
  for (wxTreeItemId child = tree.GetFirstChild(root, cookie); child.IsOk(); child = tree.GetNextChild(root, cookie)) {
    if (tree.GetItemText(child).utf8_string() == label) return child;
  }
  return {};
}

TEST_F(filecache_dialog,
       deleting_a_video_folder_removes_its_chunks_and_information_file_and_the_tree_shows_what_stays) {
  const std::string cache = ktv::test::fresh_folder("filecache-dialog-delete") + "/";
  for (const char* f : {"clipmp4/__0.kqc", "clipmp4/__50.kqc", "clipmp4/ktvvideoinfo.ktvvideoinfo", "notesmov/__0.kqc",
                        "notesmov/ktvvideoinfo.ktvvideoinfo", "notesmov/notes.txt"}) {
    fs::create_directories(fs::path(cache + f).parent_path());
    ktv::test::write_file(cache + f, "x");
  }
  config()->set_string("/filecache/", "abspath_x64", cache);
  ktv_dialogfilecache dialog(nullptr, wxID_ANY, "File Cache Settings");
  wxTreeCtrl& tree = *dialog.tree;
  EXPECT_EQ(tree_labels(tree, tree.GetRootItem()).count(cache + "clipmp4/ktvvideoinfo.ktvvideoinfo"), 1u)
      << "the information file is listed with the chunks";

  for (const char* folder : {"clipmp4", "notesmov"}) {
    const wxTreeItemId item = item_labelled(tree, cache + folder);
    ASSERT_TRUE(item.IsOk()) << folder;
    tree.SelectItem(item);
  }
  EXPECT_TRUE(dialog.delete_selected_cache_entries());
  EXPECT_FALSE(fs::exists(cache + "clipmp4")) << "the folder goes once its cache files have gone";
  EXPECT_TRUE(fs::exists(cache + "notesmov/notes.txt"));
  EXPECT_FALSE(fs::exists(cache + "notesmov/ktvvideoinfo.ktvvideoinfo"));
  // The folder kept for its other file is still on disk, so the tree still shows it.
  EXPECT_EQ(tree_labels(tree, tree.GetRootItem()), (std::set<std::string>{cache + "notesmov"}));
}

}  // namespace
