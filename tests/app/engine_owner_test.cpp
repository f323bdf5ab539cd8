// The engine's owner holds the show editor, its set, the file browser and the audio analyser as it
// holds the other engine objects: the set-up makes them into the owner, which alone points their
// observers at them and clears the observers in the shut-down's order (the analyser, then the set,
// the editor and the browser). An object made outside the owner is nobody's observed object.

#include "app/ktv_engine_objects.h"
#include "app/ktv_show_editor_setup.h"
#include "audio/analyzer/ktv_audioanalyzer.h"
#include "compositing/ktv_layermanager_impl.h"
#include "compositing/trackmanager_test_support.h"
#include "editor/ktv_editor.h"
#include "editor/ktv_filebrowser.h"
#include "io/ktv_iotimer.h"
#include "io/ktv_iotuio.h"
#include "io/ktv_iowii.h"
#include "output/ktv_set_impl.h"
#include "preload/ktv_preloadbank.h"
#include "widgets/ktv_linksunten.h"
#include "widgets/ktv_widgetresolver.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ktv::test {
namespace {

class engine_owner : public trackmanager_test {
 protected:
  void SetUp() override {
    trackmanager_test::SetUp();
    config()->set_int("/windows/misc/preload", "cols", 2);
    config()->set_int("/windows/misc/preload", "rows", 2);
    config()->set_bool("/stability/", "open_error_message_boxes", false);
    make(2);
    widget_resolver_acquire();
  }
  void TearDown() override {
    audio_analyzer_destroy(engine_);
    show_editor_destroy(engine_);
    widget_resolver_release();
    for (int i = 0; i < 3; ++i) g_widgetregistry->delete_pending();
    trackmanager_test::TearDown();
  }
  ktv_engine_objects engine_;
};

TEST_F(engine_owner, makes_the_editor_set_browser_and_analyser_and_clears_them_in_the_shut_downs_order) {
  show_editor_create(engine_);
  audio_analyzer_create(engine_);
  ASSERT_TRUE(engine_.editor && engine_.set && engine_.file_browser && engine_.analyser);
  EXPECT_EQ(g_editor, engine_.editor.get());
  EXPECT_EQ(g_set, engine_.set.get());
  EXPECT_EQ(g_filebrowser, engine_.file_browser.get());
  EXPECT_EQ(g_audioanalyzer, engine_.analyser.get());
  EXPECT_NE(show_editor_preload_bank(), nullptr) << "the bank is the owned editor's";
  EXPECT_EQ(engine_.editor->links.audioanalyzer_document(), engine_.analyser.get());

  // A second set-up into another owner makes nothing.
  ktv_engine_objects other;
  show_editor_create(other);
  audio_analyzer_create(engine_);
  EXPECT_FALSE(other.editor || other.set || other.file_browser);
  EXPECT_EQ(g_editor, engine_.editor.get());
  EXPECT_EQ(g_audioanalyzer, engine_.analyser.get());
  show_editor_destroy(other);
  EXPECT_EQ(g_editor, engine_.editor.get()) << "another owner's destroy leaves the editor alone";

  // The analyser goes first; the editor still stands.
  audio_analyzer_destroy(engine_);
  EXPECT_FALSE(engine_.analyser);
  EXPECT_EQ(g_audioanalyzer, nullptr);
  ASSERT_TRUE(engine_.editor);
  EXPECT_FALSE(engine_.editor->links.audioanalyzer_document);
  EXPECT_EQ(g_editor, engine_.editor.get());

  show_editor_destroy(engine_);
  EXPECT_FALSE(engine_.editor || engine_.set || engine_.file_browser);
  EXPECT_EQ(g_editor, nullptr);
  EXPECT_EQ(g_set, nullptr);
  EXPECT_EQ(g_filebrowser, nullptr);
  EXPECT_EQ(show_editor_preload_bank(), nullptr);

  // Made again into the same owner after its shut-down, as a second start does.
  show_editor_create(engine_);
  EXPECT_EQ(g_editor, engine_.editor.get());
  EXPECT_EQ(g_set, engine_.set.get());
}

// What an object's destructor finds of its observer: drop() deletes first, drop_unobserved() clears
// first.
struct probe {
  static inline probe* observer = nullptr;
  static inline const probe* seen_at_delete = nullptr;
  ~probe() { seen_at_delete = observer; }
};

TEST(engine_owner_steps, drop_deletes_before_clearing_and_drop_unobserved_clears_first) {
  struct row {
    const char* step;
    std::function<void(std::unique_ptr<probe>&)> run;
    bool seen;
  };
  const std::vector<row> rows = {
      {"drop", [](std::unique_ptr<probe>& p) { ktv_engine_objects::drop(p, probe::observer); }, true},
      {"drop_unobserved", [](std::unique_ptr<probe>& p) { ktv_engine_objects::drop_unobserved(p, probe::observer); },
       false},
  };
  for (const row& r : rows) {
    std::unique_ptr<probe> member;
    probe& made = ktv_engine_objects::make(member, probe::observer);
    EXPECT_EQ(probe::observer, &made) << r.step;
    probe::seen_at_delete = nullptr;
    r.run(member);
    EXPECT_FALSE(member) << r.step;
    EXPECT_EQ(probe::observer, nullptr) << r.step;
    EXPECT_EQ(probe::seen_at_delete != nullptr, r.seen) << r.step;
  }
}

// No constructor or destructor sets or clears its own observer: a second object, or one a tool makes
// for a moment, never takes the place of the owner's.
class objects_outside_the_owner : public trackmanager_test {};

TEST_F(objects_outside_the_owner, leave_the_observers_as_they_were) {
  // The fixture's layer manager and a track manager are observed, the rest empty.
  make(2);
  struct row {
    const char* name;
    std::function<std::shared_ptr<void>()> make;
    std::function<const void*()> observer;
  };
  const auto observed = [](auto*& g) { return [&g] { return static_cast<const void*>(g); }; };
  const std::vector<row> rows = {
      {"set", [] { return std::make_shared<ktv_set_impl>(); }, observed(g_set)},
      {"file browser", [] { return std::make_shared<ktv_filebrowser>(); }, observed(g_filebrowser)},
      {"editor", [] { return std::make_shared<ktv_editor>(); }, observed(g_editor)},
      {"analyser", [] { return std::make_shared<ktv_audioanalyzer>(); }, observed(g_audioanalyzer)},
      {"track manager", [] { return std::make_shared<ktv_trackmanager_impl>(compositing_mode_tables()); },
       observed(g_trackmanager)},
      {"layer manager", [] { return std::make_shared<ktv_layermanager_impl>(4); }, observed(g_layermanager)},
      {"status strip", [] { return std::make_shared<ktv_linksunten>(); }, observed(g_status_panel)},
      {"timer device", [] { return std::make_shared<ktv_iotimer>(); }, observed(g_iotimer)},
      {"TUIO device", [] { return std::make_shared<ktv_iotuio>(); }, observed(g_iotuio)},
      {"Wii device", [] { return std::make_shared<ktv_iowii>(nullptr); }, observed(g_iowii)},
  };
  for (const row& r : rows) {
    const void* before = r.observer();
    std::shared_ptr<void> object = r.make();
    EXPECT_EQ(r.observer(), before) << r.name << " while it lives";
    object.reset();
    EXPECT_EQ(r.observer(), before) << r.name << " once it is gone";
    g_widgetregistry->delete_pending();
  }
}

}  // namespace
}  // namespace ktv::test
