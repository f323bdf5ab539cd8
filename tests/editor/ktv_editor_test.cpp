// The show editor's work area: the tab chosen by values and IO, the playlist's undo step when its
// tab is activated, the stored tab and kiosk mode at start, clip commands from the IO
// receivers, the guarded projection-mapping load, drag-hover switching and paths relative to the
// show's folder, the Live Editor's clip list reached through the editor (also by layers and tracks)
// and the route windows shown only over the Live Editor tab.

#include "editor/ktv_editor.h"

#include "clips/ktv_clip.h"
#include "compositing/ktv_preloadclip.h"
#include "compositing/ktv_compositing_services.h"
#include "clips/ktv_liveeditor_window.h"
#include "controls/control_test_support.h"
#include "core/ktv_configuration.h"
#include "core/ktv_file_io.h"
#include "core/ktv_undoable.h"
#include "playlist/ktv_playlist.h"
#include "support/ktv_log_capture.h"
#include "support/ktv_test_env.h"
#include "controls/ktv_route.h"
#include "support/ktv_observer_scope.h"

#include <gtest/gtest.h>
#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>

#include <memory>
#include <set>

namespace {

struct pressable : ktv_widget {
  t_widget_type get_type() const override { return WIDGET_TYPE_BUTTON; }
  void setValue(float v) override {
    ++presses;
    ktv_widget::setValue(v);
  }
  int presses = 0;
};

struct fake_clip : ktv_preloadclip {
  ktv_wptr<ktv_layer> get_layer() override { return {}; }
  ktv_wptr<ktv_layer> get_layer_template() override { return {}; }
  // A child a test adds stands in front of the preload's own child of that name.
  ktv_wptr<ktv_widget> find_child(const std::string& name) const override {
    for (const auto& [child_name, child] : added)
      if (wxString(child_name).IsSameAs(wxString(name), false)) return child;
    return ktv_preloadclip::find_child(name);
  }
  void add_test_child(const std::string& name, ktv_widget* child) {
    added.emplace_back(name, ktv_wptr<ktv_widget>(child));
  }
  std::vector<std::pair<std::string, ktv_wptr<ktv_widget>>> added;
};

struct place_editor : ktv_editor {
  place_editor() : ktv_editor(t_editor_build::work_area) {}
  int get_preload_place_count() override { return 4; }
  ktv_wptr<ktv_preloadclip> get_preload_clip(int place) override {
    return place == 3 ? ktv_wptr<ktv_preloadclip>(&clip) : ktv_wptr<ktv_preloadclip>();
  }
  fake_clip clip;
};

struct keystone_document : ktv_filesaveable {
  keystone_document() : ktv_filesaveable("keystone2", "*.ktvkeystone2", "") {}
  bool load_file(const std::string&) override { return ++loads, true; }
  int loads = 0;
};

// An editor made as the engine's owner makes it: g_editor points at it until it is deleted.
struct observed_editor_delete {
  void operator()(place_editor* editor) const {
    delete editor;
    if (g_editor == editor) g_editor = nullptr;
  }
};
using observed_editor = std::unique_ptr<place_editor, observed_editor_delete>;

class editor_test : public ktv::test::control_test {
 protected:
  observed_editor make_editor(int last_tab, bool kiosk) {
    {
      ktv_singleton_ref<ktv_configuration> config;
      config->set_int("/windows/misc/editor", "last_active_tab", last_tab);
      config->set_bool("/windows/misc/", "kiosk_mode", kiosk);
    }
    observed_editor editor(new place_editor);
    g_editor = editor.get();
    return editor;
  }
};

TEST_F(editor_test, values_and_io_pick_the_tab) {
  auto editor = make_editor(1, false);
  EXPECT_EQ(g_editor, editor.get());
  struct row {
    float value;
    int tab;
  };
  // From tab 1 each time. A fraction picks round(6 x value): 0.95 and 0.999 round to one past the
  // last tab and are ignored.
  for (const row& r :
       {row{0.5f, 3}, row{0.9f, 5}, row{0.95f, 1}, row{0.999f, 1}, row{3, 2}, row{7, 5}, row{1, 0}, row{-2, 0}}) {
    editor->select_tab(1);
    editor->setValue(r.value);
    EXPECT_EQ(editor->active_tab(), r.tab) << r.value;
  }
  editor->select_tab(1);
  t_widget_io_value io;
  for (float raw : {6.0f, -1.0f, 17.0f}) {
    io.raw_value = raw;
    editor->set_value_from_io(io);
    EXPECT_EQ(editor->active_tab(), 1) << raw;
  }
  io.raw_value = 4;
  editor->set_value_from_io(io);
  EXPECT_EQ(editor->active_tab(), 4);
}

// Activating the Playlist tab stores one undo step of the playlist, as a group of its own; the
// other tabs store none.
TEST_F(editor_test, activating_the_playlist_tab_stores_a_playlist_undo_step) {
  auto editor = make_editor(0, false);
  ASSERT_NE(editor->get_playlist(), nullptr);
  undo_groups_clear();
  editor->select_tab(2);
  EXPECT_TRUE(undo_stack().empty());
  editor->select_tab(1);
  ASSERT_EQ(undo_stack().size(), 1u);
  EXPECT_EQ(undo_stack().back().widgets,
            (std::set<ktv_wptr<ktv_widget>>{ktv_wptr<ktv_widget>(editor->get_playlist())}));
  EXPECT_TRUE(undo_pending_widgets().empty());
}

TEST_F(editor_test, stored_tab_kiosk_mode_and_tab_names_at_start) {
  struct row {
    int stored;
    bool kiosk;
    int tab;
    const char* name;
  };
  for (const row& r :
       {row{9, false, 5, "Capture"}, row{1, false, 1, "Playlist - arrange and play preloads sequentially"},
        row{0, true, 5, "Capture"}, row{-3, false, 0, "Preloads - click to open"}}) {
    auto editor = make_editor(r.stored, r.kiosk);
    EXPECT_EQ(editor->active_tab(), r.tab) << r.stored;
    EXPECT_EQ(editor->is_kiosk_mode(), r.kiosk);
    EXPECT_EQ(editor->get_name(), r.name);
  }
  // Without anything compressing the tab bar leaves the Capture tab out.
  auto editor = make_editor(2, false);
  EXPECT_EQ(editor->visible_tab_count(), 5);
  EXPECT_TRUE(editor->is_live_editor_tab_active());
}

TEST_F(editor_test, closing_the_kiosk_dialog_without_unlocking_keeps_kiosk_mode) {
  auto editor = make_editor(2, true);
  bool unlock = false;
  editor->links.kiosk_dialog = [&] { return unlock; };
  editor->on_child_event({1, 0, 0, t_widget_event_kind::POINTER_RELEASE});
  EXPECT_TRUE(editor->is_kiosk_mode());
  unlock = true;
  editor->on_child_event({1, 0, 0, t_widget_event_kind::POINTER_RELEASE});
  EXPECT_FALSE(editor->is_kiosk_mode());
}

TEST_F(editor_test, tab_buttons_and_drag_hover_switch_tabs) {
  auto editor = make_editor(2, false);
  editor->on_child_event({101, 0, 0, t_widget_event_kind::POINTER_RELEASE});
  EXPECT_EQ(editor->active_tab(), 1);
  editor->drag_hover(0, 900);
  EXPECT_EQ(editor->active_tab(), 1);
  editor->drag_hover(0, 1200);
  EXPECT_EQ(editor->active_tab(), 0);
  editor->drag_hover(3, 5000);  // the Keystone tab never switches by a drag
  EXPECT_EQ(editor->active_tab(), 0);
}

TEST_F(editor_test, io_receivers_press_the_clip_child_by_name_in_any_case) {
  auto editor = make_editor(2, false);
  pressable flipflop;
  editor->clip.add_test_child("Flipflop", &flipflop);  // the preload has a "Flipflop" of its own
  ASSERT_TRUE(editor->find_child("flipflop"));
  editor->on_child_event({4, 4, 0, t_widget_event_kind::VALUE_CHANGED});  // "flipflop" with place 4
  EXPECT_EQ(flipflop.presses, 1);
  ktv::test::log_capture log;
  editor->on_child_event({3, 4, 0, t_widget_event_kind::VALUE_CHANGED});  // "swap": the clip has no such child
  EXPECT_TRUE(log.contains("Could not resolve command"));
  editor->on_child_event({4, 2, 0, t_widget_event_kind::VALUE_CHANGED});  // an empty place does nothing
  EXPECT_EQ(flipflop.presses, 1);
}

// Whether the sender may load files at all is the OSC device's guard (tests/io); the editor loads
// only projection-mapping files that exist.
TEST_F(editor_test, load_keystonefile_needs_a_mapping_file) {
  auto editor = make_editor(2, false);
  keystone_document keystone;
  editor->links.keystone_document = [&] { return &keystone; };
  const std::string folder = ktv::test::fresh_folder("keystone");
  ktv::test::write_file(folder + "/map.ktvkeystone2", "<x/>");
  ktv::test::write_file(folder + "/other.txt", "<x/>");
  const auto command = [&](const std::string& path) {
    char buffer[512];
    osc::OutboundPacketStream p(buffer, sizeof buffer);
    p << osc::BeginMessage("/ktv/editor") << "load_keystonefile" << path.c_str() << osc::EndMessage;
    const osc::ReceivedMessage message(osc::ReceivedPacket(p.Data(), p.Size()));
    EXPECT_TRUE(editor->handle_command(message, ""));
  };
  ktv::test::log_capture log;
  command(folder + "/other.txt");
  command(folder + "/missing.ktvkeystone2");
  EXPECT_EQ(keystone.loads, 0);
  EXPECT_TRUE(log.contains("IO025: load_keystonefile refused: not a file of that kind"));
  EXPECT_TRUE(log.contains("IO025: load_keystonefile refused: no such file"));
  command(folder + "/map.ktvkeystone2");
  EXPECT_EQ(keystone.loads, 1);
}

TEST_F(editor_test, paths_relative_to_the_show_folder) {
  auto editor = make_editor(2, false);
  // The common layout: the show in "shows", its media beside it in "media".
  const std::string root = ktv::test::fresh_folder("show-layout");
  const std::string show = root + "/shows", media = root + "/media";
  ktv::test::write_file(show + "/inner/clip.mov", "x");
  ktv::test::write_file(media + "/clip.mov", "x");
  // Given with a trailing part to fold and without its separator, it is kept as the full folder.
  editor->set_project_base_path(root + "/media/../shows");
  EXPECT_EQ(editor->project_base_path(), show + "/");
  const struct {
    const char* what;
    std::string path, stored;
  } saved[] = {
      {"below the show", show + "/inner/clip.mov", "inner/clip.mov"},
      {"beside the show", media + "/clip.mov", "../media/clip.mov"},
      {"a missing file keeps its full path", media + "/none.mov", media + "/none.mov"},
      {"a stored text stays as it was stored", "../media/none.mov", "../media/none.mov"},
  };
  for (const auto& row : saved) EXPECT_EQ(editor->make_relative_path(row.path), row.stored) << row.what;
  const struct {
    const char* what;
    std::string stored, resolved;
  } loaded[] = {
      {"below the show", "inner/clip.mov", show + "/inner/clip.mov"},
      {"beside the show", "../media/clip.mov", media + "/clip.mov"},
      {"an absolute path", media + "/clip.mov", media + "/clip.mov"},
      {"a missing file", "../media/none.mov", "../media/none.mov"},
      {"above the root", "../../../../../../../../../../../../../../../../../../../../x.mov",
       "../../../../../../../../../../../../../../../../../../../../x.mov"},
  };
  for (const auto& row : loaded) EXPECT_EQ(editor->resolve_relative_path(row.stored), row.resolved) << row.what;
}

TEST_F(editor_test, the_live_editor_clip_list_is_reached_through_the_editor) {
  auto editor = make_editor(2, false);
  ASSERT_NE(editor->liveeditor_window(), nullptr);
  const std::vector<ktv_wptr<ktv_clip>>& clips = editor->liveeditor_window()->get_clips();
  const ktv_wptr<ktv_clip> a = editor->liveeditor_add_file(nullptr, 10, 20);
  const ktv_wptr<ktv_clip> b = editor->liveeditor_add_file(nullptr, -1, -1);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->get_liveeditor_position(), (std::pair<float, float>{10, 20}));
  editor->liveeditor_bring_to_front(a);
  ASSERT_EQ(clips.size(), 2u);
  EXPECT_EQ(clips.back().raw(), a.raw());
  const ktv_wptr<ktv_clip> copy = editor->liveeditor_add_copy(a, false);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->get_liveeditor_position(), (std::pair<float, float>{-1, -1}));
  EXPECT_TRUE(editor->liveeditor_remove_clip(b));
  EXPECT_FALSE(editor->liveeditor_remove_clip(b)) << "no longer listed";
  EXPECT_THROW(editor->liveeditor_remove_clip({}), std::runtime_error);
  EXPECT_THROW(editor->liveeditor_add_copy({}, true), std::runtime_error);

  // Layers and tracks make their clips in the same list; such a clip goes with its last layer.
  const ktv_wptr<ktv_clip> layer_clip = compositing_liveeditor_add_file(nullptr);
  ASSERT_TRUE(layer_clip);
  EXPECT_EQ(clips.back().raw(), layer_clip.raw());
  ASSERT_NE(dynamic_cast<ktv_clip*>(layer_clip.raw()), nullptr);
  EXPECT_TRUE(dynamic_cast<ktv_clip*>(layer_clip.raw())->delete_with_last_layer);
  compositing_liveeditor_bring_to_front(*a);
  EXPECT_EQ(clips.back().raw(), a.raw());

  editor.reset();
  g_widgetregistry->delete_pending();
  EXPECT_FALSE(a) << "the Live Editor's clips go with the editor";
  EXPECT_FALSE(layer_clip);
  // Without the editor's Live Editor a layer makes no clip without media, and an editor of the
  // interface alone makes none at all.
  EXPECT_FALSE(compositing_liveeditor_add_file(nullptr));
  ktv_editor bare;
  ktv::test::observer_scope observe_bare(g_editor, bare);
  EXPECT_FALSE(bare.liveeditor_add_file(nullptr, 0, 0));
  EXPECT_EQ(bare.liveeditor_window(), nullptr);
}

TEST_F(editor_test, drops_without_a_gui_window_reach_the_live_editor_and_no_file_makes_an_empty_clip) {
  auto editor = make_editor(2, false);
  const std::vector<ktv_wptr<ktv_clip>>& clips = editor->liveeditor_window()->get_clips();
  editor->drop_media({});
  ASSERT_EQ(clips.size(), 1u) << "the default clip that is not there: an empty clip";
  EXPECT_EQ(clips[0]->get_media(), nullptr);
  editor->drop_media({"/no/such/file.mp4"});  // nothing opens it: no clip
  EXPECT_EQ(clips.size(), 1u);
}

TEST_F(editor_test, route_windows_show_while_the_live_editor_tab_is_active) {
  auto editor = make_editor(2, false);
  struct row {
    int tab;
    bool shown;
  };
  for (const row& r : {row{1, false}, row{2, true}, row{3, false}, row{0, false}}) {
    editor->select_tab(r.tab);
    EXPECT_EQ(route_window_condition(), r.shown) << r.tab;
  }
  editor->select_tab(2);
  editor.reset();
  EXPECT_FALSE(route_window_condition()) << "no editor, no route windows";
}

}  // namespace
