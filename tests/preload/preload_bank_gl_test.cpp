// The preload bank with a real media cache: a bank with pictures and two user tabs written, read
// back and written again gives the same file, a file's places open asking nobody while a dropped
// file asks, and undoing a compaction puts every picture back in its place.

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>

#include "compositing/compositing_test_support.h"
#include "media/ktv_cached_media.h"
#include "media/ktv_media_cache_fixture.h"
#include "preload/ktv_preloadbank.h"
#include "support/ktv_modal_answer.h"
#include "support/ktv_test_env.h"
#include "widgets/ktv_widgetregistry.h"
// FreeImage comes after the toolkit's headers (it defines Windows macros they react to).
#include <FreeImage.h>

namespace {

class preload_bank_gl : public ktv::test::media_cache_gl_test {
 protected:
  void configure(ktv_configuration& c) override { c.set_bool("/stability/", "open_error_message_boxes", false); }
  void SetUp() override {
    media_cache_gl_test::SetUp();
    if (HasFatalFailure()) return;
    g_widgetregistry = new ktv_widgetregistry;
    ktv::test::use_shipped_mode_tables();
    g_layermanager = &layers_;
    folder_ = ktv::test::fresh_folder("preload-bank-gl");
    for (const char* name : {"a.png", "b.png"}) {
      FIBITMAP* bitmap = FreeImage_Allocate(8, 8, 24);
      ASSERT_TRUE(FreeImage_Save(FIF_PNG, bitmap, (folder_ + "/" + name).c_str(), 0));
      FreeImage_Unload(bitmap);
    }
    bank_ = std::make_unique<ktv_preloadbank>();
  }
  void TearDown() override {
    bank_.reset();
    if (g_widgetregistry) {
      for (int i = 0; i < 3; ++i) g_widgetregistry->delete_pending();
      delete g_widgetregistry;
      g_widgetregistry = nullptr;
    }
    g_layermanager = nullptr;
    media_cache_gl_test::TearDown();
  }
  ktv_preloadscanvas& canvas() { return bank_->canvas; }
  void run_pending() {
    for (int i = 0; i < 100 && (!bank_->pending_loads().empty() || bank_->loaded_from_file()); ++i)
      bank_->load_next_pending();
  }
  // The file with the widget ids left out (they differ from run to run).
  static std::string without_ids(const std::string& text) {
    return std::regex_replace(text, std::regex("(id|clipid)=\"[0-9]+\""), "$1=\"\"");
  }
  std::string media_names() {
    std::string out;
    for (size_t i = 0; i < canvas().place_count(); ++i) {
      ktv_cached_media* m = canvas().place(i)->preloadclip.get_media();
      out += (m ? m->get_display_name() : std::string("-")) + " ";
    }
    return out;
  }

  ktv::test::counted_layermanager layers_;
  std::string folder_;
  std::unique_ptr<ktv_preloadbank> bank_;
};

TEST_F(preload_bank_gl, save_load_save_of_a_bank_with_two_user_tabs_compares_equal) {
  bank_->reset_places(6);
  canvas().place(0)->preloadclip.open_file(folder_ + "/a.png", false);
  canvas().place(3)->preloadclip.open_file(folder_ + "/b.png", false);
  canvas().place(3)->preloadclip.set_name(wxString::FromUTF8("Bühne"));
  ASSERT_TRUE(canvas().place(0)->has_media());
  ktv_preloadlistview* first = canvas().tabs.add_tab(wxString::FromUTF8("Ton – Licht"));
  ktv_preloadlistview* second = canvas().tabs.add_tab("empty");
  ASSERT_TRUE(first && second);
  first->add_place(canvas().place(3)->self());
  first->add_place(canvas().place(0)->self());
  TiXmlDocument filter_doc;
  filter_doc.Parse("<tab><filter filter_by=\"5\" tag_text=\"x\"/></tab>");
  first->filters.load_xml(*filter_doc.RootElement());

  const std::string one = folder_ + "/one.ktvpreload", two = folder_ + "/two.ktvpreload";
  ASSERT_TRUE(bank_->save_preload_file(one));
  const std::string written = ktv::test::read_file(one);
  EXPECT_NE(written.find("place=\"0\""), std::string::npos);
  EXPECT_NE(written.find("place=\"3\""), std::string::npos);
  EXPECT_EQ(written.find("place=\"1\""), std::string::npos);  // empty places leave gaps
  EXPECT_NE(written.find("indexes=\"3,0,\""), std::string::npos);

  // Read back into a bank that looks different.
  canvas().tabs.remove_tab(0);
  canvas().place(1)->preloadclip.open_file(folder_ + "/b.png", false);
  ASSERT_TRUE(bank_->load_preload_file(one));
  run_pending();
  EXPECT_EQ(media_names(), "a.png - - b.png - - ");
  ASSERT_EQ(canvas().tabs.tab_count(), 2u);
  EXPECT_EQ(canvas().tabs.tab(0).title, wxString::FromUTF8("Ton – Licht"));
  ASSERT_TRUE(bank_->save_preload_file(two));
  // The clip's own widget box (its Live Editor size, not a preload setting) is the one difference
  // a first reading makes; from then on the file stays the same.
  const auto without_clip_box = [](const std::string& text) {
    return std::regex_replace(text, std::regex(" bboxx1=\"-5\" bboxx2=\"5\" bboxy1=\"-5\" bboxy2=\"5\""), "");
  };
  EXPECT_EQ(without_clip_box(without_ids(ktv::test::read_file(two))), without_clip_box(without_ids(written)));
  ASSERT_TRUE(bank_->load_preload_file(two));
  run_pending();
  const std::string three = folder_ + "/three.ktvpreload";
  ASSERT_TRUE(bank_->save_preload_file(three));
  EXPECT_EQ(without_ids(ktv::test::read_file(three)), without_ids(ktv::test::read_file(two)));
}

TEST_F(preload_bank_gl, the_places_of_a_file_open_asking_nobody_and_a_dropped_file_asks) {
  config().set_bool("/stability/", "open_error_message_boxes", true);
  for (const char* name : {"s_1.png", "s_2.png", "s_3.png", "t_1.png", "t_2.png", "t_3.png"}) {
    FIBITMAP* bitmap = FreeImage_Allocate(8, 8, 24);
    ASSERT_TRUE(FreeImage_Save(FIF_PNG, bitmap, (folder_ + "/" + name).c_str(), 0));
    FreeImage_Unload(bitmap);
  }
  int asked = 0;
  ktv::test::modal_answer hook([&](wxDialog*) {
    ++asked;
    return wxID_NO;
  });
  // The file's places load in the frames, where a question would stop them until answered.
  const std::string file = folder_ + "/sequence.ktvpreload";
  ktv::test::write_file(file,
                        "<lumeranta_preload_file version=\"5006\"><clipdescription place=\"0\" "
                        "track_placement_index=\"0\" layer_placement_index=\"0\"><Clip movie=\"" +
                            folder_ +
                            "/s_2.png\"><InnerWidget id=\"7\"/></Clip><Layer clipid=\"7\" "
                            "positioninstack=\"0\"/></clipdescription><tabs><first_tab/></tabs>"
                            "</lumeranta_preload_file>");
  ASSERT_TRUE(bank_->load_preload_file(file));
  run_pending();
  EXPECT_EQ(asked, 0);
  ktv_cached_media* media = canvas().place(0)->preloadclip.get_media();
  ASSERT_NE(media, nullptr);
  EXPECT_EQ(media->get_type(), MEDIA_TYPE_PICTUREFOLDER) << "opened as the sequence it is";
  // A file the operator drops is his own load: he is asked.
  bank_->open_media_files({folder_ + "/t_2.png"}, 1);
  bank_->draw_import_dialog();
  run_pending();
  EXPECT_EQ(asked, 1);
  media = canvas().place(1)->preloadclip.get_media();
  ASSERT_NE(media, nullptr);
  EXPECT_EQ(media->get_type(), MEDIA_TYPE_PICTURE) << "the operator's No";
}

TEST_F(preload_bank_gl, undoing_a_compaction_puts_every_picture_back) {
  bank_->reset_places(5);
  canvas().place(1)->preloadclip.open_file(folder_ + "/a.png", false);
  canvas().place(3)->preloadclip.open_file(folder_ + "/b.png", false);
  canvas().store_undo_step(UNDO_MODE_NORMAL);
  const std::string before = media_names();
  canvas().compact_places();
  EXPECT_EQ(media_names(), "a.png b.png - - - ");
  canvas().undo();
  EXPECT_EQ(media_names(), before);
  canvas().redo();
  EXPECT_EQ(media_names(), "a.png b.png - - - ");
}

}  // namespace
