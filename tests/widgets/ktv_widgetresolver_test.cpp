// Widget addresses: one small show (two tracks of two layers with clips and effects, a preload bank,
// the render, the set, the playlist and the projection mapping) and the address table resolved
// against it, then the addresses the widgets report and their way back.

#include "widgets/ktv_widgetresolver.h"

#include "clips/ktv_clip.h"
#include "compositing/ktv_preloadclip.h"
#include "compositing/ktv_layer.h"
#include "compositing/ktv_layermanager.h"
#include "compositing/ktv_track.h"
#include "compositing/ktv_trackmanager.h"
#include "core/ktv_configuration.h"
#include "editor/ktv_editor.h"
#include "mapping/ktv_keystone2.h"
#include "output/ktv_patch.h"
#include "output/ktv_render.h"
#include "output/ktv_set.h"
#include "playlist/ktv_playlist.h"
#include "playlist/ktv_playlistcontainer.h"
#include "widget_test_support.h"

#include <memory>
#include <stdexcept>

namespace {

using ktv::test::counting_widget;

// Widgets owned by a fake, each added as a named child of its owner.
struct owned_children {
  // The vector may move its pointers when it grows, but the widgets stay where they are, so the
  // addresses handed out by add remain valid for as long as this object lives.
  std::vector<std::unique_ptr<counting_widget>> owned;
  counting_widget* add(ktv_widget& owner, const std::string& name, t_widget_type kind = WIDGET_TYPE_PANEL) {
    owned.push_back(std::make_unique<counting_widget>(kind));
    owner.add_child(name, owned.back().get());
    return owned.back().get();
  }
};

// Turns a null pointer into an empty weak pointer, so that the fakes can pass on a part that may
// not be there.
template <class T>
ktv_wptr<T> weak(T* p) {
  return p ? ktv_wptr<T>(p) : ktv_wptr<T>();
}
template <class T>
ktv_wptr<ktv_widget> weak_widget(const std::vector<std::unique_ptr<T>>& v, int i) {
  // The range is tested before the element is read, and a null element counts as missing too.
  return i >= 0 && i < static_cast<int>(v.size()) && v[i] ? ktv_wptr<ktv_widget>(v[i].get()) : ktv_wptr<ktv_widget>();
}

// A clip with two effect slots, each with three parameters and one colour, and two output
// channels. The getters take zero-based indices and give an empty pointer for a part that does not
// exist, which is how an address one past the end comes to name nothing.
struct fake_clip : ktv_clip {
  fake_clip() {
    // The first name carries a value after a colon. The address table expects that child under
    // plain "speed", and expects it to be reported that way too.
    for (const char* name : {"speed:1.00x", "keyin", "file"}) named.add(*this, name, WIDGET_TYPE_SLIDER);
    for (int s = 0; s < 2; ++s) {
      slots.push_back(named.add(*this, "slot" + std::to_string(s + 1)));
      params.emplace_back();
      // Both slots use the names "param 1" to "param 3" below the same clip, so a name does not
      // tell the slots apart. The params table does: params[1][2] is the third parameter of the
      // second slot.
      for (int p = 0; p < 3; ++p) params[s].push_back(named.add(*this, "param " + std::to_string(p + 1)));
      // The colour widgets are not children of the clip; they are reached through
      // get_effect_color_widget_at, and their channels are their own children.
      colours.push_back(std::make_unique<counting_widget>(WIDGET_TYPE_COLORPICKER));
      for (const char* channel : {"Red", "Green"}) channel_of.add(*colours.back(), channel, WIDGET_TYPE_SLIDER);
    }
    for (int c = 0; c < 2; ++c) channels.push_back(named.add(*this, "channel" + std::to_string(c + 1)));
    effect_list = {"fx_one", "fx_two"};  // slots name entries of the effect list
  }
  int get_effect_slot_count() override { return 2; }
  ktv_wptr<ktv_widget> get_effect_slot(int i) override {
    return i >= 0 && i < 2 ? ktv_wptr<ktv_widget>(slots[i]) : ktv_wptr<ktv_widget>();
  }
  // With selected at 1, the addresses "effect/active" and plain "effect" both mean the second
  // slot, the same widget as "effect/2".
  int get_selected_effect_slot_index() override { return selected; }
  int get_effect_param_count(int) override { return 3; }
  ktv_wptr<ktv_widget> get_effect_param_widget_at(int s, int p) override {
    // The parameter index is checked here but the slot is used as given, so s must be 0 or 1.
    return p >= 0 && p < 3 ? ktv_wptr<ktv_widget>(params[s][p]) : ktv_wptr<ktv_widget>();
  }
  ktv_wptr<ktv_widget> get_effect_color_widget_at(int s, int c) override {
    // Each slot has one colour, so c is 0 for "color/1" and any other number gives an empty
    // pointer.
    return c == 0 ? ktv_wptr<ktv_widget>(colours[s].get()) : ktv_wptr<ktv_widget>();
  }
  ktv_wptr<ktv_widget> get_output_channel_widget(int i) override {
    return i >= 0 && i < 2 ? ktv_wptr<ktv_widget>(channels[i]) : ktv_wptr<ktv_widget>();
  }
  owned_children channel_of;  // the colour widgets' channels
  std::vector<std::unique_ptr<counting_widget>> colours;
  owned_children named;
  std::vector<counting_widget*> slots, channels;
  std::vector<std::vector<counting_widget*>> params;
  int selected = 1;
};

// A layer with or without a clip. Without one get_clip is empty, and every address that goes on
// through the clip must then resolve to nothing.
struct fake_layer : ktv_layer {
  explicit fake_layer(bool with_clip) {
    if (with_clip) clip = std::make_unique<fake_clip>();
    named.add(*this, "opacity", WIDGET_TYPE_SLIDER);
  }
  // The template argument is spelled out because the result is a pointer to the base clip, while
  // the stored pointer is of the fake's type.
  ktv_wptr<ktv_clip> get_clip() override { return weak<ktv_clip>(clip.get()); }
  void render_clip() override {}
  std::unique_ptr<fake_clip> clip;
  owned_children named;
};

struct fake_track : ktv_track {
  explicit fake_track(int clips) {
    // The first layers get clips, as many as the argument says: 1 gives a clip to layer 1 and
    // leaves layer 2 empty, 2 fills both.
    for (int l = 0; l < 2; ++l) layers.push_back(std::make_unique<fake_layer>(l < clips));
    named.add(*this, "fader", WIDGET_TYPE_SLIDER);
  }
  ktv_wptr<ktv_layer> get_layer(int i) override {
    // An address counts from 1, so "layer/3" arrives as index 2 and falls outside the two layers.
    return i >= 0 && i < static_cast<int>(layers.size()) ? ktv_wptr<ktv_layer>(layers[i].get()) : ktv_wptr<ktv_layer>();
  }
  int get_active_layer_index() override { return active; }
  void generate_blend_shader() override {}
  GLuint get_output_texture() const override { return 0; }
  float get_fader_value() const override { return 1; }
  int get_wipe_mode() const override { return 0; }
  std::vector<std::unique_ptr<fake_layer>> layers;
  owned_children named;
  // Not checked against the number of layers. The fixture mode test sets it to 2, past the last
  // layer, on purpose.
  int active = 0;
};

struct fake_trackmanager : ktv_trackmanager {
  int get_track_count() override { return static_cast<int>(tracks.size()); }
  ktv_wptr<ktv_track> get_track(int i) override {
    // Refuses negative indices as well as large ones, so "track/0" and "track/-1" find nothing.
    return i >= 0 && i < get_track_count() ? ktv_wptr<ktv_track>(tracks[i].get()) : ktv_wptr<ktv_track>();
  }
  std::vector<std::unique_ptr<fake_track>> tracks;
};

struct fake_layermanager : ktv_layermanager {
  int get_layer_count() override { return count; }
  // Independent of the layers the tracks really hold. It is the factor that turns a track and a
  // layer into a preload place, so a test can change it without building more layers.
  int count = 2;
};

// A preload place owns a layer with a clip and may also be playing on a layer of a track. The two
// getters keep these apart: addresses under /ktv/preload lead to the own layer, those under
// /ktv/fixture to the layer it plays on.
struct fake_preloadclip : ktv_preloadclip {
  fake_preloadclip() : own(true) {
    named.add(*this, "trigger", WIDGET_TYPE_BUTTON);
    named.add(*this, "tracknumber");
    // The editor has a child "0" as well. With both, the table can tell "/ktv/preload/0/1", the
    // child of place 1, from "/ktv/preload/0/0", the child of the editor.
    named.add(*this, "0");
  }
  // Falls back to the own layer when nothing is playing, so fixture 3, which plays nowhere, still
  // leads to a clip.
  ktv_wptr<ktv_layer> get_layer() override { return playing ? ktv_wptr<ktv_layer>(playing) : get_layer_template(); }
  ktv_wptr<ktv_layer> get_layer_template() override { return ktv_wptr<ktv_layer>(&own); }
  ktv_wptr<ktv_layer> get_made_layer_template() override { return get_layer_template(); }
  fake_layer own;
  // Borrowed from a track and never deleted here.
  ktv_layer* playing = nullptr;
  owned_children named;
};

struct fake_container : ktv_playlistcontainer {
  fake_container() {
    for (int i = 0; i < 4; ++i) items.push_back(std::make_unique<counting_widget>(WIDGET_TYPE_PLAYLISTITEM));
    for (int r = 0; r < 2; ++r) rows.push_back(std::make_unique<counting_widget>());
  }
  ktv_wptr<ktv_widget> get_item(int c, int r) override {
    // The items lie row by row, two to a row: column 1, row 2 in an address is c = 0, r = 1, and 1
    // * 2 + 0 gives items[2].
    return c >= 0 && c < 2 && r >= 0 && r < 2 ? ktv_wptr<ktv_widget>(items[r * 2 + c].get()) : ktv_wptr<ktv_widget>();
  }
  // Unlike get_item this takes the row counted from 1, so row 2 is rows[1] and row 0 becomes -1,
  // which weak_widget refuses. It is what an address with column 0 leads to.
  ktv_wptr<ktv_widget> get_row_widget(int r) override { return weak_widget(rows, r - 1); }
  std::vector<std::unique_ptr<counting_widget>> items, rows;
};

// The real playlist with its transport children ("GoToNext" ...), showing the fake container.
struct fake_playlist : ktv_playlist {
  ktv_wptr<ktv_playlistcontainer> get_active_container() override {
    return ktv_wptr<ktv_playlistcontainer>(&container);
  }
  fake_container container;
};

// A mapping with one element and one pivot. Each lookup accepts one known place and answers empty
// for the rest, so a wrong kind, id or position passed by the resolver shows up as a failed row.
struct fake_keystone : ktv_keystone2 {
  fake_keystone() {
    named.add(*this, "select_elements_indexed", WIDGET_TYPE_BUTTON);
    element_children.add(element, "opacity", WIDGET_TYPE_SLIDER);
    pivot_children.add(pivot, "xposition", WIDGET_TYPE_SLIDER);
  }
  ktv_wptr<ktv_widget> find_element(const std::string& kind, const std::string& id) override {
    return kind == "element" && (id == "1" || id == "active") ? ktv_wptr<ktv_widget>(&element) : ktv_wptr<ktv_widget>();
  }
  ktv_wptr<ktv_widget> find_pivot(const ktv_wptr<ktv_widget>& e, t_address_elements position) override {
    // The size is compared before the four elements are read. It must be exactly 4, so in an
    // address that goes on to "xposition" the last element must not be passed along with the
    // position.
    const bool first = e == &element && position.size() == 4 && position[0] == "col" && position[1] == "1" &&
                       position[2] == "row" && position[3] == "1";
    return first ? ktv_wptr<ktv_widget>(&pivot) : ktv_wptr<ktv_widget>();
  }
  counting_widget element{WIDGET_TYPE_KEYSTONE2ELEMENT}, pivot{WIDGET_TYPE_KEYSTONE2PIVOT};
  owned_children named, element_children, pivot_children;
};

struct fake_editor : ktv_editor {
  fake_editor() {
    places.resize(8);
    // Of the eight places three are filled: indices 0, 2 and 6, which are places 1, 3 and 7 in
    // addresses. Place 2 is left empty for the row that must find nothing, and place 7 is the one
    // the fixture mode test arrives at.
    for (int i : {0, 2, 6}) places[i] = std::make_unique<fake_preloadclip>();
    named.add(*this, "0");
  }
  // Counts the empty places too, so get_preload_clip has to look for a null pointer after the
  // range check.
  int get_preload_place_count() override { return static_cast<int>(places.size()); }
  ktv_wptr<ktv_preloadclip> get_preload_clip(int i) override {
    return i >= 0 && i < get_preload_place_count() && places[i] ? ktv_wptr<ktv_preloadclip>(places[i].get())
                                                                : ktv_wptr<ktv_preloadclip>();
  }
  ktv_playlist* get_playlist() override { return &playlist; }
  ktv_keystone2* get_keystone() override { return &keystone; }
  std::vector<std::unique_ptr<fake_preloadclip>> places;
  fake_playlist playlist;
  fake_keystone keystone;
  owned_children named;
};

struct fake_render : ktv_render {
  fake_render() {
    set_registry_name("/ktv/render");
    named.add(*this, "opacity", WIDGET_TYPE_SLIDER);
    named.add(*this, "effect");
    // These are not added as children and have no registry name. They can be found through
    // "effect/1/param/2" but have no address of their own to report.
    for (int p = 0; p < 2; ++p) params.push_back(std::make_unique<counting_widget>(WIDGET_TYPE_SLIDER));
    colour_children.add(colour, "red", WIDGET_TYPE_SLIDER);
  }
  ktv_wptr<ktv_widget> get_final_effect_param_widget(int i) override { return weak_widget(params, i); }
  void bind_output_texture(bool) override {}
  ktv_wptr<ktv_widget> get_final_effect_color_widget(int i) override {
    return i == 0 ? ktv_wptr<ktv_widget>(&colour) : ktv_wptr<ktv_widget>();
  }
  std::vector<std::unique_ptr<counting_widget>> params;
  counting_widget colour{WIDGET_TYPE_COLORPICKER};
  owned_children named, colour_children;
};

struct fake_patch : ktv_patch {};

struct fake_set : ktv_set {
  fake_set() {
    set_registry_name("/ktv/set");
    named.add(*this, "play_patch_indexed", WIDGET_TYPE_BUTTON);
    for (int i = 0; i < 2; ++i) patches.push_back(std::make_unique<fake_patch>());
  }
  ktv_wptr<ktv_patch> get_patch(int i) override {
    // "patch/0" arrives as -1 and "patch/3" would arrive as 2; both are outside the two patches.
    return i >= 0 && i < 2 ? ktv_wptr<ktv_patch>(patches[i].get()) : ktv_wptr<ktv_patch>();
  }
  std::vector<std::unique_ptr<fake_patch>> patches;
  owned_children named;
};

// The show: the globals point at its parts while it lives.
class addresses : public ktv::test::widget_test {
 protected:
  // The base is set up before the show is built and taken down after the show is gone, so the
  // widgets of the show live entirely within it. The globals are set last, when the parts they
  // point at exist.
  void SetUp() override {
    widget_test::SetUp();
    show_ = std::make_unique<show>();
    g_trackmanager = &show_->tracks;
    g_layermanager = &show_->layers;
    g_editor = &show_->editor;
    g_render = &show_->render;
    g_set = &show_->set;
  }
  void TearDown() override {
    // The globals are cleared before the show is destroyed, so none of them points at a dead part
    // while the widgets go.
    g_trackmanager = nullptr;
    g_layermanager = nullptr;
    g_editor = nullptr;
    g_render = nullptr;
    g_set = nullptr;
    show_.reset();
    widget_test::TearDown();
  }

  // The parts are destroyed in reverse order of declaration. The tracks must stay declared before
  // the editor, because a preload place there points at a layer of a track and has to go first.
  struct show {
    show() {
      tracks.tracks.push_back(std::make_unique<fake_track>(1));  // track 1: a clip on layer 1 only
      tracks.tracks.push_back(std::make_unique<fake_track>(2));
      tracks.tracks[0]->set_registry_name("/ktv/track/1");
      // The active layer differs between the tracks: index 1 here and 0 on track 1.
      // "track/active/layer/active" therefore has to give the clip of track 2, layer 2, and a
      // mix-up of the tracks would show.
      tracks.tracks[1]->active = 1;
      tracks.setValue(0.5f);  // the second track is active
      beat.set_registry_name("/ktv/beatbutton");
      beat_children.add(beat, "x");
      // Place 1 now plays on track 1, layer 1, while its own layer stays separate, so its preload
      // and fixture addresses lead to two different clips.
      editor.places[0]->playing = tracks.tracks[0]->layers[0].get();
    }
    fake_trackmanager tracks;
    fake_layermanager layers;
    fake_editor editor;
    fake_render render;
    fake_set set;
    counting_widget beat{WIDGET_TYPE_BUTTON};
    owned_children beat_children;
  };
  std::unique_ptr<show> show_;

  fake_track& track(int t) { return *show_->tracks.tracks[t]; }
  // For layers that have a clip; track 1, layer 2 has none. The indices count from 0, so clip(1,
  // 0) is the one at "track/2/layer/1".
  fake_clip& clip(int t, int l) { return *track(t).layers[l]->clip; }
  // Gives null for a name the widget does not have, and a row of the table would then expect its
  // address to find nothing. The names used there must match the children made by the fakes.
  ktv_widget* child(ktv_widget& w, const std::string& name) { return w.find_child(name).raw(); }
};

// Every row: the address resolves to the widget; rows marked "reported" are also the address that
// widget gives of itself.
TEST_F(addresses, the_address_table_resolves_and_reports) {
  constexpr bool reported = true;
  ktv_widgetresolver_ref resolver;
  fake_editor& editor = show_->editor;
  fake_render& render = show_->render;
  fake_preloadclip& preload1 = *editor.places[0];
  fake_keystone& keystone = editor.keystone;
  fake_container& container = editor.playlist.container;
  // A null widget means that the address must find nothing. The mark for reporting is off unless a
  // row sets it, since several addresses may lead to one widget, while a widget reports a single
  // one. It must not be set on a row without a widget, because asking for the address of an empty
  // pointer throws.
  const struct {
    const char* address;
    ktv_widget* expected;
    bool reports = false;
  } table[] = {
      // the whole texts, compared exactly
      {"/ktv/editor", &editor},
      {"/ktv/Editor", nullptr},
      {"/ktv/trackmanager", &show_->tracks},
      {"/ktv/layermanager", &show_->layers},
      {"/ktv/render", &render, reported},
      {"/ktv/render/", nullptr},
      // tracks and layers: the first element and the keywords in any case
      {"/ktv/track/1", &track(0), reported},  // its registry name
      {"/KTV/TRACK/1", &track(0)},
      {"/ktv//track/1/", &track(0)},
      {"/ktv/track", &track(1)},
      {"/ktv/track/active", &track(1)},
      {"/ktv/track/word", &track(1)},
      {"/ktv/track/0", nullptr},
      {"/ktv/track/3", nullptr},
      {"/ktv/track/-1", nullptr},
      {"/ktv/track/active/fader", child(track(1), "fader")},
      {"/ktv/track/1/layer/2", track(0).layers[1].get()},
      {"/ktv/track/2/layer/active", track(1).layers[1].get()},
      {"/ktv/track/1/layer", track(0).layers[0].get()},
      {"/ktv/track/1/layer/3", nullptr},
      {"/ktv/track/1/layer/2/opacity", child(*track(0).layers[1], "opacity"), reported},
      {"/ktv/track/1/layer/1/clip", &clip(0, 0)},
      {"/ktv/track/1/layer/1/clip/media", &clip(0, 0)},
      {"/ktv/track/1/layer/1/clip/speed", child(clip(0, 0), "speed"), reported},
      {"/ktv/track/1/layer/1/clip/SPEED", child(clip(0, 0), "Speed")},  // no exact name: the clip's Speed
      {"/ktv/track/1/layer/2/clip", nullptr},
      {"/ktv/track/1/layer/2/clip/speed", nullptr},
      {"/ktv/track/1/layer/1/clip/effect/2", clip(0, 0).slots[1]},
      {"/ktv/track/1/layer/1/clip/effect/active", clip(0, 0).slots[1]},
      {"/ktv/track/1/layer/1/clip/effect", clip(0, 0).slots[1]},
      {"/ktv/track/1/layer/1/clip/effect/3", nullptr},
      {"/ktv/track/1/layer/1/clip/effect/slot", nullptr},
      {"/ktv/track/1/layer/1/clip/effect/1/param/3", clip(0, 0).params[0][2]},
      {"/ktv/track/1/layer/1/clip/effect/2/param/3", clip(0, 0).params[1][2], reported},
      {"/ktv/track/2/layer/1/clip/effect/2", clip(1, 0).slots[1], reported},
      {"/ktv/track/1/layer/1/clip/effect/1/param/4", nullptr},
      {"/ktv/track/active/layer/active/clip/effect/1/color/1/RED", child(*clip(1, 1).colours[0], "Red")},
      {"/ktv/track/active/layer/active/clip/effect/active/color/1", clip(1, 1).colours[1].get()},
      {"/ktv/track/2/layer/1/clip/channel/2", clip(1, 0).channels[1]},
      {"/ktv/track/2/layer/1/clip/channel/3", nullptr},
      // set and patches: lowercase keywords only
      {"/ktv/set", &show_->set, reported},
      {"/ktv/set/play_patch_indexed", child(show_->set, "play_patch_indexed"), reported},
      {"/ktv/Set", nullptr},
      {"/ktv/patch/2", show_->set.patches[1].get()},
      {"/ktv/patch/active", nullptr},
      {"/ktv/patch/0", nullptr},
      {"/ktv/Patch/1", nullptr},
      // the render
      {"/ktv/render/opacity", child(render, "opacity"), reported},
      {"/ktv/render/effect", child(render, "effect")},
      {"/ktv/render/effect/1", nullptr},
      {"/ktv/render/effect/1/param/2", render.params[1].get()},
      {"/ktv/render/effect/1/color/1/red", child(render.colour, "red")},
      // the playlist
      {"/ktv/playlist", &editor.playlist},
      {"/ktv/playlist/gotonext", child(editor.playlist, "GoToNext")},
      {"/ktv/playlist/container/active", &container},
      {"/ktv/playlist/container/1", &container},
      {"/ktv/playlist/container/2", nullptr},
      {"/ktv/playlist/container/active/column/1/row/2", container.items[2].get()},
      {"/ktv/playlist/container/active/column/0/row/2", container.rows[1].get()},
      {"/ktv/playlist/container/active/column/x/row/2", nullptr},
      // preload places and fixtures
      {"/ktv/preload/1", &preload1},
      {"/ktv/preload/2", nullptr},
      {"/ktv/preload/1/trigger", child(preload1, "trigger")},
      {"/ktv/preload/trigger/1", child(preload1, "trigger")},  // the command before the place
      {"/ktv/preload/trigger/2", nullptr},
      {"/ktv/preload/1/layer/opacity", child(preload1.own, "opacity"), reported},
      {"/ktv/preload/1/layer/clip/keyin", child(*preload1.own.clip, "keyin"), reported},
      {"/ktv/preload/0/1", child(preload1, "0")},
      {"/ktv/preload/0/0", child(editor, "0")},
      {"/ktv/fixture/1", &preload1},
      {"/ktv/fixture/1/tracknumber", child(preload1, "tracknumber")},
      {"/ktv/fixture/1/layer/clip/keyin", child(clip(0, 0), "keyin")},  // the layer it plays on
      {"/ktv/fixture/3/layer/clip/keyin", child(*editor.places[2]->own.clip, "keyin")},
      {"/ktv/fixture/active/clip/speed", nullptr},  // fixture mode is off
      // projection mapping
      {"/ktv/keystone", &keystone},
      {"/KTV/Keystone/select_elements_indexed", child(keystone, "select_elements_indexed")},
      {"/ktv/keystone/element/active", &keystone.element},
      {"/ktv/keystone/element/1/opacity", child(keystone.element, "opacity")},
      {"/ktv/keystone/element/active/pivot/col/1/row/1", &keystone.pivot},
      {"/ktv/keystone/element/active/pivot/col/1/row/1/xposition", child(keystone.pivot, "xposition")},
      {"/ktv/keystone/element/2", nullptr},
      // registry names, compared exactly
      {"/ktv/beatbutton", &show_->beat},
      {"/ktv/beatbutton/", nullptr},
      {"/ktv/unknown", nullptr},
      {"/other/track/1", nullptr},
      {"/ktv", nullptr},
      {"", nullptr},
  };
  for (const auto& row : table) {
    EXPECT_EQ(resolver->resolve(row.address).raw(), row.expected) << row.address;
    if (row.reports) {
      EXPECT_EQ(resolver->get_address(ktv_wptr<ktv_widget>(row.expected)), row.address);
    }
  }
  // Reported, though only a registry name could bring it back; a widget with neither owner nor
  // registry name has no address; an empty pointer has none to give.
  EXPECT_EQ(resolver->get_address(show_->beat.find_child("x")), "/ktv/beatbutton/x");
  // The render hands this widget out for the first effect parameter, but that alone gives it no
  // address.
  EXPECT_EQ(resolver->get_address(ktv_wptr<ktv_widget>(show_->render.params[0].get())), "");
  EXPECT_THROW(resolver->get_address({}), std::runtime_error);
}

// With the mode on, "active" no longer leads to the active layer of the track but to the preload
// place computed from the two active indices.
TEST_F(addresses, fixture_mode_addresses_the_active_layer_as_a_preload_place) {
  ktv_widgetresolver_ref resolver;
  ktv_singleton_ref<ktv_configuration> config;
  config->set_int("/io/", "translate_active_to_fixture_mode", 1);
  // The fake's usual count of 2 would give 1 x 2 + 2 + 1 = 5, a place that is empty.
  show_->layers.count = 4;
  // The fake track has no layer at index 2, so a clip found below can only have come from the
  // preload place.
  track(1).active = 2;  // active track index 1, active layer index 2: place 1 x 4 + 2 + 1 = 7
  fake_preloadclip& place7 = *show_->editor.places[6];
  EXPECT_EQ(resolver->resolve("/ktv/track/active/layer/active/clip/speed").raw(), child(*place7.own.clip, "speed"));
  EXPECT_EQ(resolver->resolve("/ktv/fixture/active/opacity").raw(), child(place7.own, "opacity"))
      << "the prefix becomes /ktv/fixture/7/layer/";
  EXPECT_EQ(resolver->resolve("/ktv/track/2/layer/2/clip/speed").raw(), child(clip(1, 1), "speed"))
      << "only the active prefix is translated";
  // TearDown sets this to null again, which does no harm.
  g_trackmanager = nullptr;
  EXPECT_TRUE(resolver->resolve("/ktv/track/active/layer/active/clip/speed").empty())
      << "without a track manager the address names nothing";
  // Set back so that a configuration which outlives this test does not carry the mode into the
  // next one.
  config->set_int("/io/", "translate_active_to_fixture_mode", 0);
}

TEST_F(addresses, the_script_receiver_lives_as_long_as_the_resolver) {
  // Declared outside the block, so that it can be looked at after the resolver has gone.
  ktv_wptr<ktv_widget> target;
  {
    ktv_widgetresolver_ref resolver;
    target = resolver->resolve("/ktv/javascript");
    ASSERT_FALSE(target.empty());
    EXPECT_EQ(target->get_type(), WIDGET_TYPE_BUTTON);
    // A second lookup gives the same widget and does not make another.
    EXPECT_EQ(resolver->resolve("/ktv/javascript"), target);
    EXPECT_EQ(ktv_widgetresolver_ref::count(), 1);
  }
  // Looks at the resolver without taking a reference, so the check does not bring it back to life.
  EXPECT_EQ(ktv_widgetresolver_ref::peek(), nullptr) << "the last release destroys the resolver";
  EXPECT_TRUE(target.empty());
}

// Works on plain text functions, so it needs neither the registry nor the show.
TEST(address_elements, are_cut_like_strtok_and_indices_are_one_based) {
  // A run of slashes counts as one cut, and slashes at either end give no empty elements. This is
  // why "/ktv//track/1/" and "/ktv/track/1" name the same track.
  EXPECT_EQ(widget_address_split("/ktv//track/1/"), std::vector<std::string>({"ktv", "track", "1"}));
  EXPECT_TRUE(widget_address_split("///").empty());
  // A whole number becomes itself minus one: "12" gives 11, "0" gives -1 and "-2" gives -3, and
  // the range checks of the getters refuse the negative ones. Text that is not a number from end
  // to end means the active one, as does an empty text. The last case does not fit into 32 bits
  // and is treated the same way, so it cannot wrap round to a valid index.
  const struct {
    const char* text;
    int32_t index;
  } cases[] = {{"1", 0},
               {"0", -1},
               {"12", 11},
               {"+3", 2},
               {"-2", -3},
               {"active", KTV_MARKER_ACTIVE},
               {"", KTV_MARKER_ACTIVE},
               {"1x", KTV_MARKER_ACTIVE},
               {" 1", KTV_MARKER_ACTIVE},
               {"+-1", KTV_MARKER_ACTIVE},
               {"99999999999", KTV_MARKER_ACTIVE}};
  for (const auto& c : cases) EXPECT_EQ(widget_address_parse_index(c.text), c.index) << c.text;
}

}  // namespace
