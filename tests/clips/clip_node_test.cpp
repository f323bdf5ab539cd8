// The clip as a Live Editor node and the preload's GUI faces: the picture button's fit, the node's
// geometry, pointer releases and widget drops by target kind, the preload's settings opened and
// closed (media users, speed restore), the preview countdown, the look-ahead of idle preloads, the
// cell layouts, the "Tags" field's cut, and headless GUI runs of the Trigger button, a node dragged
// past the canvas edge, its minus button and its hover texts.

#include "clips/ktv_clip.h"
#include "clips/ktv_liveeditor_window.h"
#include "compositing/ktv_preloadclip.h"
#include "clips/preload_track_fixture.h"
#include "compositing/ktv_track.h"
#include "compositing/trackmanager_test_support.h"
#include "core/ktv_frame_clock.h"
#include "support/ktv_imgui_headless.h"
#include "widgets/ktv_linksunten.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using ktv::test::sized_media;

// The result is in fractions of the button, not pixels. The picture gets at most 0.9 of each side,
// and the shorter side shrinks by the ratio of the two aspects. For 200 x 100 in a square button
// the width is 0.9, the height 0.9 / 2 = 0.45 and y is (1 - 0.45) / 2 = 0.275. A media without a
// size takes the full 0.9 x 0.9 instead of dividing by zero.
TEST(clip_node, picture_button_fit_keeps_the_media_aspect) {
  struct row {
    const char* name;
    float mw, mh, bw, bh;
    t_clip_picture_rect want;
  };
  const row rows[] = {
      {"square in square", 64, 64, 100, 100, {0.05f, 0.05f, 0.9f, 0.9f}},
      {"wide in square", 200, 100, 100, 100, {0.05f, 0.275f, 0.9f, 0.45f}},
      {"tall in square", 100, 200, 100, 100, {0.275f, 0.05f, 0.45f, 0.9f}},
      {"square in wide", 64, 64, 200, 100, {0.275f, 0.05f, 0.45f, 0.9f}},
      {"square in tall", 64, 64, 100, 200, {0.05f, 0.275f, 0.9f, 0.45f}},
      {"wide in the same wide", 160, 90, 320, 180, {0.05f, 0.05f, 0.9f, 0.9f}},
      {"no size", 0, 0, 100, 100, {0.05f, 0.05f, 0.9f, 0.9f}},
  };
  for (const row& r : rows) {
    const t_clip_picture_rect got = clip_fit_picture(r.mw, r.mh, r.bw, r.bh);
    EXPECT_NEAR(got.x, r.want.x, 1e-5) << r.name;
    EXPECT_NEAR(got.y, r.want.y, 1e-5) << r.name;
    EXPECT_NEAR(got.w, r.want.w, 1e-5) << r.name;
    EXPECT_NEAR(got.h, r.want.h, 1e-5) << r.name;
  }
}

// The node's position is multiplied by the zoom and added to the origin, while the scale affects
// the size alone. In the third row x is 10 + 100 x 1 although the scale is 2, and the side is 300
// x 1 x 2 = 600. An open panel doubles the window width but leaves the node's own width: 450
// becomes 900 in the last row.
TEST(clip_node, geometry_by_zoom_scale_and_panel) {
  struct row {
    std::pair<float, float> zoom;
    float scale;
    bool panel;
    t_clip_node_geometry want;
  };
  const row rows[] = {
      {{0.5f, 0.5f}, 1, false, {10 + 50, 20 + 25, 150, 150, 150}},
      {{0.5f, 0.5f}, 1, true, {10 + 50, 20 + 25, 150, 150, 300}},
      {{1, 1}, 2, false, {10 + 100, 20 + 50, 600, 600, 600}},
      {{1.5f, 0.5f}, 1, true, {10 + 150, 20 + 25, 450, 150, 900}},
  };
  for (const row& r : rows) {
    const t_clip_node_geometry g = clip_node_geometry(r.zoom, {10, 20}, {100, 50}, r.scale, r.panel);
    EXPECT_FLOAT_EQ(g.x, r.want.x);
    EXPECT_FLOAT_EQ(g.y, r.want.y);
    EXPECT_FLOAT_EQ(g.width, r.want.width);
    EXPECT_FLOAT_EQ(g.height, r.want.height);
    EXPECT_FLOAT_EQ(g.window_width, r.want.window_width) << r.scale << " " << r.panel;
  }
}

TEST(clip_node, release_inside_the_inner_area) {
  // The same 100 pixels, a fifth of the width, are also taken off above and below. With a height
  // of 300 this leaves y from 200 to 300, which is why 199 and 301 fall outside; a fifth of the
  // height would have let both in. The rows stay a pixel off the border, so the border itself is
  // left open.
  const t_bbox editor{100, 100, 600, 400};  // 500 wide: 100 in from each side
  struct row {
    float x, y;
    bool inside;
  };
  const row rows[] = {{350, 250, true}, {201, 201, true},  {199, 250, false}, {350, 199, false},
                      {499, 299, true}, {501, 250, false}, {350, 301, false}};
  for (const row& r : rows) EXPECT_EQ(clip_pointer_in_inner_area(editor, r.x, r.y), r.inside) << r.x << "," << r.y;
}

// The idle rows with a frame time above 0 all equal 1 + speed x 20 / frame_ms, with the product
// cut towards zero before the 1 is added. Speed 5 at 40 ms gives 2.5, cut to 2, so 3; speed -1
// gives -0.5, cut to 0, so 1. Rounding down instead would break the backward rows. An active
// preload and a frame time of 0 give -1, but so does speed -5 at 40 ms, so -1 alone does not tell
// these cases apart.
TEST(preload_panels, lookahead_of_active_and_idle_preloads) {
  struct row {
    bool active;
    double speed;
    float frame_ms;
    int want;
  };
  const row rows[] = {
      {true, 1, 40, -1},
      {false, 1, 40, 1},
      {false, 5, 40, 3},
      {false, -5, 40, -1},
      {false, -1, 40, 1},
      {false, 0, 40, 1},
      {false, 2, 1000.0f / 120, 5},
      {false, 5, 1000.0f / 120, 13},
      {false, -5, 1000.0f / 120, -11},
      {false, 1, 1000.0f / 60, 2},
      {false, -2, 40, 0},
      {false, 1, 0, -1},
  };
  for (const row& r : rows)
    EXPECT_EQ(preload_lookahead_count(r.active, r.speed, r.frame_ms), r.want)
        << r.active << " " << r.speed << " " << r.frame_ms;
}

// The size is compared after taking out the UI scale: 120 at scale 2 counts as 60 and stays below
// the threshold of 70, and 400 at scale 2 counts as 200. The lower threshold belongs to the larger
// layout. The upper one is pinned only to somewhere above 300 and up to 400.
TEST(preload_panels, cell_layout_thresholds) {
  EXPECT_EQ(preload_cell_layout(60, 1), PRELOAD_CELL_BODY_ONLY);
  EXPECT_EQ(preload_cell_layout(69.9f, 1), PRELOAD_CELL_BODY_ONLY);
  EXPECT_EQ(preload_cell_layout(70, 1), PRELOAD_CELL_NUMBER_IN_BODY);
  EXPECT_EQ(preload_cell_layout(200, 1), PRELOAD_CELL_NUMBER_IN_BODY);
  EXPECT_EQ(preload_cell_layout(300, 1), PRELOAD_CELL_NUMBER_IN_BODY);
  EXPECT_EQ(preload_cell_layout(400, 1), PRELOAD_CELL_NUMBER_IN_HEADER);
  EXPECT_EQ(preload_cell_layout(120, 2), PRELOAD_CELL_BODY_ONLY) << "thresholds grow with the UI scale";
  EXPECT_EQ(preload_cell_layout(400, 2), PRELOAD_CELL_NUMBER_IN_BODY);
}

// The second argument is the size of the field's buffer including the closing zero, so the text
// may have the smaller of that size less one and 2048 bytes. The cut then moves back to the start
// of a UTF-8 character.
TEST(preload_panels, tags_are_cut_at_a_character_boundary) {
  EXPECT_EQ(preload_tags_field_text("live, red", 2048), "live, red");
  EXPECT_EQ(preload_tags_field_text(std::string(3000, 'a'), 2048).size(), 2047u) << "the zero needs its byte";
  EXPECT_EQ(preload_tags_field_text(std::string(3000, 'a'), 4096).size(), 2048u) << "2048 characters at most";
  std::string umlauts;
  for (int i = 0; i < 1500; ++i) umlauts += "\xc3\xa4";  // 3000 bytes
  // 2047 bytes would be allowed, but with two bytes per character that ends in the middle of one,
  // so the cut falls back to 2046.
  const std::string cut = preload_tags_field_text(umlauts, 2048);
  EXPECT_EQ(cut.size(), 2046u) << "no half character";
  // The text has 2 + 3 = 5 bytes and the buffer leaves room for 4, so the last character is
  // dropped whole.
  EXPECT_EQ(preload_tags_field_text("ab\xe2\x82\xac", 5), "ab") << "a three-byte character that does not fit";
}

// Preloads are counted from 0 inside and from 1 in the title, so index 1 reads as 2, and the
// others keep the order of the list. ImGui builds a window's identity from the part starting at
// "###", so that part must stay the same while the visible title changes, or the window would lose
// its place and state.
TEST(preload_panels, settings_title) {
  EXPECT_EQ(preload_settings_title(1, nullptr), "Preload 2###active_preload_label");
  const std::vector<unsigned> others{4, 0};
  EXPECT_EQ(preload_settings_title(1, &others), "Preloads: 2 and  5 1###active_preload_label");
}

// ---- on a track manager ----

// A media that counts its users, of chosen kind and length.
class counted_media : public sized_media {
 public:
  counted_media(t_media_type type, uint32_t frames) : sized_media(8, 8), type_(type) {
    open_media(8, 8, frames, 40, false);
  }
  t_media_type get_type() const override { return type_; }
  // The users are kept as a set of plain addresses: a user attaching twice is held once, and
  // detaching an unknown one changes nothing.
  void attach_user(user_ptr user) override { users.insert(user.raw()); }
  void detach_user(user_ptr user) override { users.erase(user.raw()); }
  bool uses(const void* user) const { return users.count(user) > 0; }
  std::set<const void*> users;

 private:
  t_media_type type_;
};

// A widget that only has a kind, as drop targets are told apart.
template <t_widget_type kind>
struct typed_widget : ktv_widget {
  // The kind is reported through get_type() alone, so one template stands in for the various drop
  // targets without building the real windows.
  t_widget_type get_type() const override { return kind; }
};

class preload_panels_on_tracks : public ktv::test::preload_track_fixture {
 protected:
  // The ImGui context exists just in the tests that created one, hence the check. The window is
  // reset here because gtest destroys the fixture's members only after TearDown has run.
  void before_teardown() override {
    if (ImGui::GetCurrentContext()) ImGui::DestroyContext();
    window_.reset();
  }
  // The preload's number is the present size of preloads_, so numbering starts again at 0 after
  // that list is cleared.
  ktv_preloadclip& preload(ktv_cached_media* m) { return make_preload(static_cast<unsigned>(preloads_.size()), m); }
  // Counts the filled layer slots of a track. A layer that is fading out still fills its slot and
  // is counted.
  int shown(int t = 0) {
    int n = 0;
    for (const ktv_wptr<ktv_layer>& l : track(t).layer_slots) n += l ? 1 : 0;
    return n;
  }
  // The cast comes before the conversion to a plain pointer because a base class part may lie at
  // another address than the clip itself. Comparing the clip's own address with the stored one
  // could then miss a user that is attached.
  const void* user_of(ktv_clip& c) { return static_cast<ktv_media_user*>(&c); }

  std::unique_ptr<ktv_liveeditor_window> window_;
};

// The rule for video has two conditions: the mode must be oneshot and the length below 125 frames.
// The ten-frame loop shows that a short length alone does not bring the speed back.
TEST_F(preload_panels_on_tracks, deactivation_puts_the_stored_speed_back_for_pictures_and_short_oneshots) {
  struct row {
    const char* name;
    t_media_type type;
    uint32_t frames;
    const char* mode;
    bool restored;
  };
  const row rows[] = {
      {"picture", MEDIA_TYPE_PICTURE, 1, "loop", true},
      {"oneshot of 124 frames", MEDIA_TYPE_FFMPEG, 124, "oneshot", true},
      {"oneshot of 125 frames", MEDIA_TYPE_FFMPEG, 125, "oneshot", false},
      {"loop of 10 frames", MEDIA_TYPE_FFMPEG, 10, "loop", false},
  };
  for (const row& r : rows) {
    counted_media m(r.type, r.frames);
    ktv_preloadclip& p = preload(&m);
    ASSERT_NEAR(p.get_stored_speed(), 1, 1e-5) << r.name;
    p.activate();
    p.set_playmode_name(r.mode);
    // A speed other than the stored 1 is needed here, or the restored and the kept case would look
    // the same.
    p.set_speed(0);
    p.deactivate();
    EXPECT_NEAR(p.get_speed(), r.restored ? 1.0 : 0.0, 1e-5) << r.name;
    // The media lives for one pass of the loop, so the preload that points to it has to go first.
    preloads_.clear();
  }
}

TEST_F(preload_panels_on_tracks, opening_uses_the_media_and_rewinds_closing_lets_the_countdown_release_it) {
  counted_media m(MEDIA_TYPE_FFMPEG, 100);
  ktv_preloadclip& p = preload(&m);
  p.set_keyin(0.25f);
  // Idle: ten ticks after the media came, the preload stops using it.
  for (int i = 0; i < 9; ++i) EXPECT_TRUE(p.preview_countdown_tick()) << i;
  EXPECT_TRUE(m.uses(user_of(p)));
  // The tenth tick takes the countdown to 0, and that is the moment the media is released. The
  // return value says whether the preview is still wanted, and further ticks keep returning false.
  EXPECT_FALSE(p.preview_countdown_tick());
  EXPECT_FALSE(m.uses(user_of(p))) << "an idle preload costs no decoding";
  EXPECT_FALSE(p.preview_countdown_tick()) << "stays at 0";

  p.activate();
  EXPECT_TRUE(m.uses(user_of(p)));
  EXPECT_TRUE(p.active);
  EXPECT_DOUBLE_EQ(p.get_position(), 0.25f) << "rewound to key in";
  EXPECT_EQ(p.get_name(), "");
  p.deactivate();
  // Closing does not release the media at once but starts the countdown again at 10.
  EXPECT_EQ(p.preview_countdown, 10);
  EXPECT_EQ(p.get_name(), "Preload Clip: Click to Open Settings");
  EXPECT_FALSE(p.has_preview_texture());

  // A media change and a copy's destination count down anew.
  for (int i = 0; i < 10; ++i) p.preview_countdown_tick();
  counted_media other(MEDIA_TYPE_FFMPEG, 50);
  p.set_media(&other, true);
  EXPECT_EQ(p.preview_countdown, 10) << "media change";
  ktv_preloadclip& q = preload(&m);
  // The destination is run down to 0 first, so that the 10 found after the copy can only come from
  // a restart.
  for (int i = 0; i < 10; ++i) q.preview_countdown_tick();
  p.copy_to(ktv_wptr<ktv_preloadclip>(&q));
  EXPECT_EQ(q.preview_countdown, 10) << "copy destination";
}

TEST_F(preload_panels_on_tracks, a_clip_dropped_by_target_kind) {
  window_ = std::make_unique<ktv_liveeditor_window>(ktv_wptr<ktv_widget>());
  counted_media m(MEDIA_TYPE_PICTURE, 1);
  ktv_wptr<ktv_clip> clip = window_->add_media(&m, 0, 0);
  ktv_clip& c = *clip.raw();
  // No target and the clip itself as target are both refused, and false is the sign of that. The
  // targets further down return true, even where the clip merely snaps back or stays.
  EXPECT_FALSE(c.drop_widget({}, 0));
  EXPECT_FALSE(c.drop_widget(ktv_wptr<ktv_widget>(&c), 0));

  // The layers: placed on the active track, the pivot back where the press found it.
  c.pivot_x = 3;
  // The press stores the pivot of 3; the 9 set after it stands for what a drag would have done.
  c.on_mouse({.code = POINTER_PRESS});
  c.pivot_x = 9;
  typed_widget<WIDGET_TYPE_LAYERMANAGER> layers;
  EXPECT_TRUE(c.drop_widget(ktv_wptr<ktv_widget>(&layers), 0));
  EXPECT_EQ(shown(), 1);
  EXPECT_DOUBLE_EQ(c.pivot_x, 3);

  // The editor keeps the pivot where it is; any other widget snaps it back.
  ktv_slider other;
  typed_widget<WIDGET_TYPE_EDITOR> editor;
  c.pivot_x = 9;
  EXPECT_TRUE(c.drop_widget(ktv_wptr<ktv_widget>(&editor), 0));
  EXPECT_DOUBLE_EQ(c.pivot_x, 9);
  EXPECT_TRUE(c.drop_widget(ktv_wptr<ktv_widget>(&other), 0));
  EXPECT_DOUBLE_EQ(c.pivot_x, 3);

  // The status area: a shown clip stays; an unshown one goes on the release, not while a drag
  // passes over it.
  ktv_linksunten status;
  // The mouse handler is given no target, so the widget under the pointer is set in the registry,
  // as it would be during a real drag.
  g_widgetregistry->hover_widget = ktv_wptr<ktv_widget>(&status);
  c.on_mouse({.code = POINTER_DRAG});
  EXPECT_TRUE(c.drop_widget(ktv_wptr<ktv_widget>(&status), 0));
  EXPECT_EQ(window_->get_clips().size(), 1u) << "shown by a layer";
  ktv_wptr<ktv_clip> free_clip = window_->add_media(&m, 0, 0);
  free_clip->on_mouse({.code = POINTER_DRAG});
  EXPECT_EQ(window_->get_clips().size(), 2u) << "a drag passing over deletes nothing";
  // This release deletes the clip, so free_clip must not be followed from here on.
  free_clip->on_mouse({.code = POINTER_RELEASE});
  EXPECT_EQ(window_->get_clips().size(), 1u) << "released over it";
  // The status widget is a local, so the registry must let go of it before the test ends.
  g_widgetregistry->hover_widget.reset();
}

TEST_F(preload_panels_on_tracks, the_minus_button_fades_showing_layers_and_deletes_an_unshown_clip) {
  window_ = std::make_unique<ktv_liveeditor_window>(ktv_wptr<ktv_widget>());
  counted_media m(MEDIA_TYPE_PICTURE, 1);
  ktv_wptr<ktv_clip> clip = window_->add_media(&m, 0, 0);
  ASSERT_TRUE(manager_->place_clip(clip, 0, KTV_MARKER_ACTIVE));
  ASSERT_TRUE(manager_->place_clip(clip, 1, KTV_MARKER_ACTIVE));
  EXPECT_EQ(clip->get_layer_count_showing(), 2);
  // One call covers both layers: with layers showing, it starts an opacity animation towards 0 on
  // each and leaves clip and layers in place. Without any, as further down, the clip is removed
  // straight away.
  clip->remove_or_fade_out();
  EXPECT_EQ(window_->get_clips().size(), 1u) << "the clip stays while its layers fade";
  EXPECT_EQ(clip->get_layer_count_showing(), 2);
  for (int t = 0; t < 2; ++t) {
    ktv_layer& layer = *track(t).layer_slots[0].raw();
    EXPECT_GT(layer.opacity_slider.get_animation().end_time, 1000) << "fading out on track " << t;
    EXPECT_DOUBLE_EQ(layer.opacity_slider.get_animation().end_value, 0);
  }

  ktv_wptr<ktv_clip> unshown = window_->add_media(&m, 0, 0);
  unshown->remove_or_fade_out();
  EXPECT_EQ(window_->get_clips().size(), 1u) << "an unshown clip goes";
  EXPECT_EQ(window_->get_clips().front().raw(), clip.raw());
}

TEST_F(preload_panels_on_tracks, trigger_held_then_released_starts_and_stops_the_preload) {
  counted_media m(MEDIA_TYPE_PICTURE, 1);
  ktv_preloadclip& p = preload(&m);
  ktv::test::create_headless_imgui(800, 600);
  ImGuiIO& io = ImGui::GetIO();
  const auto frame = [&] {
    ktv::test::headless_window_frame(ImVec2(800, 600), [&] {
      // The spacing is fixed so that the pointer position can be worked out: 40 + 8 = 48 per
      // button puts x = 8 + 96 + 20 = 124 in the middle of the third one.
      ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 8));
      p.draw_trigger_buttons("row", ImVec2(40, 20));
      ImGui::PopStyleVar();
      return true;
    });
  };
  // The third button of the row: 8 + 2 x 48 .. + 40.
  io.MousePos = ImVec2(8 + 2 * 48 + 20, 18);
  // ImGui finds the hovered window from those it already knows, so one frame has to pass before
  // the button goes down.
  frame();
  io.MouseDown[0] = true;
  frame();
  frame();
  EXPECT_TRUE(p.is_playing()) << "held";
  EXPECT_EQ(shown(), 1);
  io.MouseDown[0] = false;
  frame();
  frame();
  EXPECT_FALSE(p.is_playing()) << "released";
  EXPECT_EQ(shown(), 0);
}

TEST_F(preload_panels_on_tracks, a_node_dragged_past_the_canvas_edge_stops_there) {
  window_ = std::make_unique<ktv_liveeditor_window>(ktv_wptr<ktv_widget>());
  ktv_wptr<ktv_clip> clip = window_->add_media(nullptr, 0, 0);
  ktv::test::create_headless_imgui(1000, 800);
  ImGuiIO& io = ImGui::GetIO();
  ktv_imgui_render_canvas& canvas = window_->get_canvas();
  // A quarter zoom: the whole grid (600 pixels) shows, centred, so the node stays in view.
  canvas.set_zoom(0.25f);
  canvas.set_origin({500, 400});
  const auto frame = [&] {
    ktv::test::headless_window_frame(ImVec2(1000, 800), [&] {
      window_->draw_contents();
      return true;
    });
  };
  frame();  // the canvas keeps its small grid centred in the view
  // The origin is read back after that first frame, since the canvas may have moved it from the
  // value set above.
  const auto [ox, oy] = canvas.get_origin();
  io.MousePos = ImVec2(ox + 20, oy + 15);  // on the node's picture
  frame();
  io.MouseDown[0] = true;
  frame();
  // The pointer moves in ten steps of 40 pixels, one per frame, as a drag is followed frame by
  // frame. The 400 pixels are 400 / 0.25 = 1600 canvas units.
  for (int i = 1; i <= 10; ++i) {
    io.MousePos = ImVec2(ox + 20 + 40.0f * i, oy + 15 + 40.0f * i);
    frame();
  }
  io.MouseDown[0] = false;
  frame();
  const auto [x, y] = clip->get_liveeditor_position();
  const float side = ktv_clip::kLiveEditorNodeSize * main_window_scale_factor();
  // The expected stop comes from the canvas itself: a position far outside is clamped in place
  // with the node's size, so the test holds no edge value of its own. The check that the node
  // moved keeps a drag that never started from being taken for a stop.
  t_canvas_pair far{1e6f, 1e6f};
  canvas.clamp_rect(far, {side, side});
  EXPECT_GT(x, 100) << "the node moved";
  EXPECT_FLOAT_EQ(canvas.get_zoom_x(), 0.25f);
  EXPECT_FLOAT_EQ(x, far.first) << "stopped at the edge";
  EXPECT_FLOAT_EQ(y, far.second);
}

// A node's preview plays without the output seeing it: the picture, and its minus and plus buttons,
// say on hover what puts the clip on the output, and what they do, by whether a layer shows it.
TEST_F(preload_panels_on_tracks, a_node_says_on_hover_what_connects_it_to_the_output) {
  window_ = std::make_unique<ktv_liveeditor_window>(ktv_wptr<ktv_widget>());
  ktv_wptr<ktv_clip> clip = window_->add_media(nullptr, 0, 0);
  ktv::test::create_headless_imgui(1000, 800);
  ImGuiIO& io = ImGui::GetIO();
  window_->get_canvas().set_zoom(0.5f);
  const auto frame = [&] {
    ktv::test::headless_window_frame(ImVec2(1000, 800), [&] {
      window_->draw_contents();
      return true;
    });
  };
  // ImGui keeps a window's record after it was last shown, so finding it by name is not enough;
  // Active tells whether it was used in the present frame.
  const auto tooltip_shown = [] {
    const ImGuiWindow* tooltip = ImGui::FindWindowByName("##Tooltip_00");
    return tooltip && tooltip->Active;
  };
  frame();
  const auto [ox, oy] = window_->get_canvas().get_origin();
  io.MousePos = ImVec2(ox + 400, oy + 400);  // beside the node
  frame();
  EXPECT_FALSE(tooltip_shown());
  io.MousePos = ImVec2(ox + 40, oy + 30);  // on the node's picture
  frame();
  frame();
  EXPECT_TRUE(tooltip_shown()) << "the picture says it on hover";

  using part = t_clip_node_part;
  const std::string preview = clip_node_hint(part::picture, false);
  EXPECT_NE(preview.find("Preview only"), std::string::npos) << preview;
  EXPECT_NE(preview.find("+ plays it on a new layer"), std::string::npos) << preview;
  EXPECT_NE(preview, clip_node_hint(part::picture, true));
  // Wrapping one side in a std::string makes this a comparison of text, not of two char pointers.
  EXPECT_NE(std::string(clip_node_hint(part::minus_button, false)), clip_node_hint(part::minus_button, true))
      << "the minus button removes an unshown clip and fades a shown one";
  for (part p : {part::picture, part::minus_button, part::plus_button})
    for (bool shown : {false, true}) EXPECT_GT(std::string(clip_node_hint(p, shown)).size(), 20u);
  EXPECT_TRUE(clip);
}

TEST_F(preload_panels_on_tracks, a_click_on_a_node_under_another_brings_it_to_the_front_on_the_next_update) {
  window_ = std::make_unique<ktv_liveeditor_window>(ktv_wptr<ktv_widget>());
  ktv_wptr<ktv_clip> lower = window_->add_media(nullptr, 0, 0);
  ktv_wptr<ktv_clip> upper = window_->add_media(nullptr, 200, 0);  // overlaps the lower one's right part
  ktv::test::create_headless_imgui(1000, 800);
  ImGuiIO& io = ImGui::GetIO();
  window_->get_canvas().set_zoom(0.25f);
  const auto frame = [&] {
    ktv::test::headless_window_frame(ImVec2(1000, 800), [&] {
      window_->draw_contents();
      return true;
    });
  };
  frame();
  const auto [ox, oy] = window_->get_canvas().get_origin();
  // At a quarter zoom the upper node starts 200 x 0.25 = 50 pixels to the right of the origin, so
  // a point at 20 can hit the lower one alone.
  io.MousePos = ImVec2(ox + 20, oy + 15);  // on the lower node only
  frame();
  io.MouseDown[0] = true;
  frame();
  io.MouseDown[0] = false;
  frame();
  ASSERT_EQ(window_->get_clips().size(), 2u);
  // The last clip in the list is the one in front. The click only notes the wish, and the clip's
  // next update() moves it, because changing the list while it is being drawn would disturb the
  // loop over it.
  EXPECT_EQ(window_->get_clips().back().raw(), upper.raw()) << "not reordered while the list is drawn";
  lower->update();
  EXPECT_EQ(window_->get_clips().back().raw(), lower.raw()) << "in front after its condition fired";
  // An update of a clip that was not clicked leaves the order alone.
  upper->update();
  EXPECT_EQ(window_->get_clips().back().raw(), lower.raw());
}

TEST_F(preload_panels_on_tracks, a_preload_whose_layer_cannot_be_reached_closes_its_settings) {
  preload(nullptr);  // the program-wide placement lists come from the track manager
  // A preload made while no widget registry exists is a shell without a layer template.
  ktv_widgetregistry* const registry = g_widgetregistry;
  g_widgetregistry = nullptr;
  {
    // The inner block ends the shell's life before the registry is put back, so it is built, used
    // and destroyed without one.
    ktv_preloadclip shell;
    ASSERT_FALSE(shell.get_layer());
    bool open = true;
    int openings = 0;
    // With no layer to edit, the call clears the open flag and returns without running the
    // callback.
    shell.draw_settings_window(&open, nullptr, [&] { ++openings; });
    EXPECT_FALSE(open);
    EXPECT_EQ(openings, 0);
  }
  g_widgetregistry = registry;
}

}  // namespace
