// The script objects against the program's own show editor (made as the main window makes it): its
// preload bank and its playlist, not the neutral answers of a program without them.
#include "app/ktv_engine_objects.h"
#include "app/ktv_script_model.h"
#include "app/ktv_show_editor_setup.h"
#include "compositing/ktv_preloadclip.h"
#include "compositing/trackmanager_test_support.h"
#include "core/ktv_frame_clock.h"
#include "editor/ktv_editor.h"
#include "io/io_test_support.h"
#include "io/ktv_jsbind.h"
#include "io/ktv_jsheap.h"
#include "playlist/ktv_playlist.h"
#include "playlist/ktv_playlistcontainer.h"
#include "playlist/ktv_playlistcuecomment.h"
#include "preload/ktv_preloadbank.h"
#include "widgets/ktv_widgetregistry.h"
#include "widgets/ktv_widgetresolver.h"

#include <gtest/gtest.h>

#include <optional>

namespace ktv::test {
namespace {

class script_show : public trackmanager_test {
 protected:
  void SetUp() override {
    trackmanager_test::SetUp();
    config()->set_int("/windows/misc/preload", "cols", 2);
    config()->set_int("/windows/misc/preload", "rows", 2);
    config()->set_int("/windows/misc/playlistgrid", "cols", 1);
    config()->set_int("/windows/misc/playlistgrid", "cues", 5);
    config()->set_bool("/stability/", "open_error_message_boxes", false);
    config()->set_int("/io/javascript/", "time_limit_ms", 1000);
    make(2);
    frame_clock_set(1000);
    widget_resolver_acquire();
    script_model_install();
    heap_.emplace();  // the heap lives while a device does
    show_editor_create(engine_);
    ASSERT_NE(g_editor, nullptr);
    ASSERT_NE(show_editor_preload_bank(), nullptr);
    ASSERT_NE(g_editor->get_playlist(), nullptr);
    ctx_ = js_new_context();
  }
  void TearDown() override {
    js_release_context(ctx_);
    show_editor_destroy(engine_);
    heap_.reset();
    widget_resolver_release();
    for (int i = 0; i < 3; ++i) g_widgetregistry->delete_pending();
    frame_clock_set(0);
    trackmanager_test::TearDown();
  }
  // Runs the text in the test's context (outside a compile: the members act); its number, or -999.
  double number(const std::string& source) {
    const t_js_run r = js_eval(ctx_, source, "test");
    EXPECT_TRUE(r.ok()) << source << ": " << r.error;
    return r.has_number ? r.number : -999;
  }
  void run(const std::string& source) { number(source + "; 0"); }
  ktv_preloadbank& bank() { return *show_editor_preload_bank(); }
  ktv_preloadclip& preload(int place) { return *bank().canvas.get_preload_clip(place).raw(); }
  ktv_playlist& playlist() { return *g_editor->get_playlist(); }
  int cue() { return playlist().active_grid()->get_current_cue(); }

  ktv_engine_objects engine_;
  std::optional<test_device> heap_;
  duk_context* ctx_ = nullptr;
  sized_media media_{8, 8};
};

TEST_F(script_show, a_preload_object_acts_on_its_place_of_the_bank) {
  ASSERT_EQ(bank().canvas.place_count(), 4u);
  preload(1).set_media(&media_, true);
  run("var p = ktv.preload(2); p.set_name('Intro'); p.set_layer_position(3); p.set_track_position(2)");
  wxString name;
  ASSERT_TRUE(preload(1).get_name(name));
  EXPECT_EQ(name.utf8_string(), "Intro");
  EXPECT_EQ(number("p.get_name() == 'Intro' ? 1 : 0"), 1);
  EXPECT_EQ(preload(1).get_layer_position(), 3);
  EXPECT_EQ(number("p.get_layer_position()"), 3);
  EXPECT_EQ(preload(1).get_track_position(), 2);
  EXPECT_EQ(number("p.get_track_position()"), 2);
  // The other places are untouched.
  EXPECT_EQ(number("ktv.preload(1).get_name().length"), 0);

  // Activation: the place's own index, and false clears the active place from any object.
  run("p.set_activated(true)");
  EXPECT_EQ(bank().canvas.get_active_place().raw(), bank().canvas.place(1));
  EXPECT_EQ(number("p.get_activated() ? 1 : 0"), 1);
  run("ktv.preload(99).set_activated(false)");
  EXPECT_FALSE(bank().canvas.get_active_place());
  EXPECT_EQ(number("p.get_activated() ? 1 : 0"), 0);

  // The object keeps its preload, not the number: emptied places make it answer as gone.
  run("var q = ktv.preload(4)");
  EXPECT_EQ(number("q.get_layer_position()"), preload(3).get_layer_position());
  bank().reset_places(2);
  for (int i = 0; i < 3; ++i) g_widgetregistry->delete_pending();
  EXPECT_EQ(
      number("(q.get_activated() ? 1 : 0) + q.get_layer_position() + q.get_track_position() + q.get_name().length"),
      -66);
  EXPECT_EQ(number("q.add_preload() ? 1 : 0"), 0);
  run("q.set_layer_position(2); q.set_name('x')");
}

TEST_F(script_show, places_out_of_range_answer_as_gone_beside_the_real_bank) {
  preload(0).set_media(&media_, true);
  preload(0).set_name(wxString("First"));
  for (const char* place : {"0", "-1", "5", "1000000"}) {
    const std::string p = std::string("ktv.preload(") + place + ")";
    EXPECT_EQ(number("var o = " + p +
                     "; (o.get_activated() ? 1 : 0) + o.get_layer_position() + "
                     "o.get_track_position() + o.get_name().length + (o.add_preload() ? 1 : 0) + "
                     "(o.trigger_preload() ? 1 : 0)"),
              -66)
        << place;
    run("o.set_name('x'); o.set_layer_position(4); o.clear_media()");
  }
  wxString name;
  ASSERT_TRUE(preload(0).get_name(name));
  EXPECT_EQ(name.utf8_string(), "First");
  EXPECT_EQ(preload(0).get_layer_position(), 0);
  EXPECT_NE(preload(0).media, nullptr);
}

TEST_F(script_show, the_playlist_object_runs_the_editors_playlist) {
  ktv_playlistcontainer& grid = *playlist().active_grid();
  grid.get_cue_comment_cell(3)->set_text("Finale");
  run("ktv.playlist.go_first()");
  EXPECT_EQ(cue(), 0);
  run("ktv.playlist.go_next(); ktv.playlist.go_next()");
  EXPECT_EQ(cue(), 2);
  run("ktv.playlist.go_prev()");
  EXPECT_EQ(cue(), 1);
  run("ktv.playlist.go_first(); ktv.playlist.go_prev()");
  EXPECT_EQ(cue(), 0) << "no step back from the first cue";
  // The label's row decides the cue as the playlist's own "go to cue" takes it (the row's index + 1);
  // a text that begins no label leaves the cue where it is.
  run("ktv.playlist.navigate_string('Fin')");
  EXPECT_EQ(cue(), 4);
  run("ktv.playlist.navigate_string('Nothing like it')");
  EXPECT_EQ(cue(), 4);

  // Pause: twice leaves it running; a hold released resumes only its own pause.
  run("ktv.playlist.pause(); ktv.playlist.pause()");
  EXPECT_FALSE(playlist().is_paused());
  run("ktv.playlist.go_pause(true)");
  EXPECT_TRUE(playlist().is_paused());
  run("ktv.playlist.go_pause(false)");
  EXPECT_FALSE(playlist().is_paused());
  run("ktv.playlist.pause(); ktv.playlist.go_pause(false)");
  EXPECT_TRUE(playlist().is_paused());
  run("ktv.playlist.navigate_index(2)");
  EXPECT_FALSE(playlist().is_paused()) << "a cue handed to the tabs ends the pause";
  // A playlist object made by the constructor acts on the same playlist.
  EXPECT_TRUE(js_eval(g_js_heap, "new duk_proxy_playlist().go_first();", "t").ok());
  EXPECT_EQ(cue(), 0);
}

}  // namespace
}  // namespace ktv::test
