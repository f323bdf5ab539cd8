// A clip's audio routing against a real mixer: the null output in manual pacing gives the number of
// outputs, a media of chosen channel count records the routing it is handed, and the mixed output
// shows which media channel reached which output. The routing panel's links are dragged with
// synthetic pointer input in a window without renderer.

#include "audio/ktv_audiomanager_clip.h"
#include "clips/clip_audio_test_support.h"
#include "support/ktv_imgui_headless.h"

#include <tinyxml.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace audio_test;
using namespace clip_audio_test;

// Every row builds its clip with the given outputs and media, optionally loads a saved list, then
// checks three views of the same routing: the panel's, the saved attribute and what the media
// receives. An entry's position is the output and its value the media channel, both counted from
// 0, with -1 for an output that has no link.
TEST_F(clip_audio_routing, the_routing_follows_the_media_and_loaded_lists_are_clamped) {
  struct row {
    const char* what;
    int outputs, media_channels;
    std::optional<std::string> loaded;  // "audio_channel_routing", when loaded
    routing expected;
    const char* saved;
  };
  // In the row "-7,,1,0,1,1" with 3 outputs and 2 channels, -7 is raised to -1, the empty token
  // takes no output, 1 and 0 fill the other two outputs, and the last two values have no output
  // left. In "5,0" the 5 is lowered to 1, the highest channel of a stereo media.
  const std::vector<row> rows = {
      {"8 outputs, stereo", 8, 2, {}, {0, 1, -1, -1, -1, -1, -1, -1}, "0,1,-1,-1,-1,-1,-1,-1"},
      {"no media", 4, -1, {}, {-1, -1, -1, -1}, "-1,-1,-1,-1"},
      {"a media without sound", 4, 0, {}, {-1, -1, -1, -1}, "-1,-1,-1,-1"},
      {"more media channels than outputs", 2, 6, {}, {0, 1}, "0,1"},
      {"swapped", 4, 2, "1,0", {1, 0, -1, -1}, "1,0,-1,-1"},
      {"too large: the last media channel", 4, 2, "5,0", {1, 0, -1, -1}, "1,0,-1,-1"},
      {"too small, empty tokens left out, too long", 3, 2, "-7,,1,0,1,1", {-1, 1, 0}, "-1,1,0"},
      {"attribute missing: identity kept", 3, 2, std::nullopt, {0, 1, -1}, "0,1,-1"},
  };
  for (const row& r : rows) {
    ktv_clip& c = clip(r.outputs, r.media_channels);
    ktv_clip_audiochannels& panel = c.audio_channels;
    ASSERT_EQ(panel.get_output_count(), r.outputs) << r.what;
    if (r.loaded) {
      TiXmlElement e("Clip");
      e.SetAttribute("audio_channel_routing", r.loaded->c_str());
      EXPECT_TRUE(panel.load_routing(e)) << r.what;
    } else {
      // Without the attribute the load reports false and leaves the routing that came with the
      // media, so the row still expects 0,1,-1.
      EXPECT_FALSE(panel.load_routing(TiXmlElement("Clip"))) << r.what;
    }
    EXPECT_EQ(panel.get_routing(), r.expected) << r.what;
    // Inputs are limited by both sides: six media channels on two outputs give 2 inputs. The -1 of
    // a clip without media counts as 0, which also keeps the conversion to size_t from wrapping.
    EXPECT_EQ(panel.inputs.size(), size_t(std::min(std::max(r.media_channels, 0), r.outputs))) << r.what;
    TiXmlElement saved("Clip");
    panel.save_routing(saved);
    EXPECT_STREQ(saved.Attribute("audio_channel_routing"), r.saved) << r.what;
    // The row with -1 has no media whose last mapping could be read.
    if (r.media_channels >= 0) {
      c.apply_audio_mapping();
      EXPECT_EQ(media_of(c).last_mapping, r.expected) << r.what << ": handed to the media";
    }
  }
}

TEST_F(clip_audio_routing, outputs_are_addressable_controls_that_clamp_and_stay_with_the_panel) {
  ktv_clip& c = clip(2, 2);
  EXPECT_EQ(media_of(c).last_mapping, (routing{0, 1})) << "a new media is handed the identity routing";
  ASSERT_TRUE(c.get_output_channel_widget(1));
  // The index counts from 0 but the name from 1, so index 1 is "channel/2".
  EXPECT_EQ(c.get_output_channel_widget(1)->get_name(), "channel/2");
  EXPECT_FALSE(c.get_output_channel_widget(2));
  EXPECT_FALSE(c.get_output_channel_widget(-1));
  c.get_output_channel_widget(0)->set_value_from_io({9, 9, IO_VALUE_SET, IO_SOURCE_OSC});
  EXPECT_EQ(c.audio_channels.get_routing(), (routing{1, 1})) << "clamped to the last media channel";

  // A device with more outputs later: the panel keeps its two.
  manager()->close();
  // The mixer now offers six outputs while the clip lives on, so the following checks tell the
  // panel's own count from the device's.
  open_manual(44100, 6);
  EXPECT_EQ(c.audio_channels.get_output_count(), 2);
  // A new media of four channels: identity again, inside the two outputs.
  medias_.push_back(std::make_unique<sounding_media>(4));
  c.set_media(medias_.back().get());
  EXPECT_EQ(media_of(c).last_mapping, (routing{0, 1}));
  // Cleared: silent.
  c.set_media(nullptr);
  EXPECT_EQ(c.audio_channels.get_routing(), (routing{-1, -1}));
}

TEST_F(clip_audio_routing, links_and_relinks) {
  struct step {
    const char* what;
    bool relink;
    // For a link, a is the output and b the media channel; for a relink, a is the output that
    // gives up its link and b the one that receives it. Both count from 0, whereas the texts count
    // outputs from 1.
    int a, b;
    bool changed;
    routing after;
  };
  // 4 outputs, stereo: starts at 0,1,-1,-1.
  const std::vector<step> steps = {
      {"output 3 takes channel 0", false, 2, 0, true, {0, 1, 0, -1}},
      {"again: no change", false, 2, 0, false, {0, 1, 0, -1}},
      {"output 2's link moves to output 4", true, 1, 3, true, {0, -1, 0, 1}},
      {"dropped on its own output: kept", true, 3, 3, true, {0, -1, 0, 1}},
      {"an output without link has nothing to move", true, 1, 0, false, {0, -1, 0, 1}},
      {"outside the outputs", false, 4, 0, false, {0, -1, 0, 1}},
  };
  ktv_clip& c = clip(4, 2);
  for (const step& s : steps) {
    const bool changed = s.relink ? c.audio_channels.relink(s.a, s.b) : c.audio_channels.link(s.a, s.b);
    EXPECT_EQ(changed, s.changed) << s.what;
    EXPECT_EQ(c.audio_channels.get_routing(), s.after) << s.what;
    EXPECT_EQ(c.audio_channels.pending_unlink, -33) << s.what;
  }
}

TEST_F(clip_audio_routing, a_swapped_routing_is_heard_swapped) {
  ktv_clip& c = clip(2, 2);
  c.audio_channels.link(0, 1);
  // Between the two calls both outputs carry channel 1; only the second link completes the swap.
  c.audio_channels.link(1, 0);
  c.apply_audio_mapping();
  ASSERT_EQ(media_of(c).last_mapping, (routing{1, 0}));

  // The media's producer writes its stereo block with the routing it was handed.
  ktv_audioclip_ref feed = t_audiomanager_clip::create(44100, 2, t_clip_time_stretch::off);
  std::vector<int16_t> block(2 * kAudioFramesPerBlock);
  // The samples are interleaved, left then right, and each side holds its own constant level, so a
  // recorded value tells which channel it came from.
  for (size_t i = 0; i < block.size(); i += 2) {
    block[i] = 1000;      // left
    block[i + 1] = 7000;  // right
  }
  recorder rec(manager());
  for (int b = 0; b < 8; ++b) {
    write(feed, block, media_of(c).last_mapping);
    pump(1);
  }
  // Only the last recorded sample counts, after eight blocks have been written and pumped one by
  // one.
  EXPECT_NEAR(rec.channel(0).back(), 7000, 2) << "output 1 plays the right channel";
  EXPECT_NEAR(rec.channel(1).back(), 1000, 2) << "output 2 plays the left channel";
}

// The routing panel drawn in a window: a drag from an endpoint to a release point.
class routing_drag : public clip_audio_routing {
 protected:
  void SetUp() override {
    clip_audio_routing::SetUp();
    ktv::test::create_headless_imgui(800, 600);
  }
  void TearDown() override {
    ImGui::DestroyContext();
    clip_audio_routing::TearDown();
  }
  // Runs one GUI frame with the given pointer state. The pointer is set first because ImGui
  // evaluates input when a frame begins, and a change is handed to the media within the same
  // frame.
  bool frame(ktv_clip& c, const ImVec2& mouse, bool down) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = mouse;
    io.MouseDown[0] = down;
    return ktv::test::headless_window_frame(ImVec2(800, 600), [&] {
      ktv_clip_audiochannels& panel = c.audio_channels;
      panel.panel_origin = ImVec2(8, 8);
      bool changed = panel.imgui_draw_outputs();
      // The cursor returns to the panel's origin and goes one line down, so the inputs' place
      // doesn't depend on where drawing the outputs left it.
      ImGui::SetCursorPos(ImVec2(8, 8));
      ImGui::NewLine();
      changed |= panel.imgui_draw_inputs();
      panel.imgui_draw_links();
      if (changed) c.apply_audio_mapping();
      return changed;
    });
  }
  // Press on from, move in steps to to, release there; whether a frame reported a change.
  bool drag(ktv_clip& c, const ImVec2& from, const ImVec2& to) {
    frame(c, ImVec2(-100, -100), false);
    bool changed = frame(c, from, false);
    changed |= frame(c, from, true);
    for (int k = 1; k <= 4; ++k) {
      const float t = float(k) / 4;
      changed |= frame(c, ImVec2(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t), true);
    }
    changed |= frame(c, to, false);
    changed |= frame(c, to, false);
    return changed;
  }
  ImVec2 out_anchor(ktv_clip& c, int k) {
    // The anchor is read after a frame has been drawn, with the pointer outside the window and the
    // button up so that nothing is touched.
    frame(c, ImVec2(-100, -100), false);
    return c.audio_channels.outputs[size_t(k)]->anchor;
  }
};

TEST_F(routing_drag, dragging_a_link_moves_it_or_drops_it_and_other_clips_refuse_it) {
  struct row {
    const char* what;
    int from_output;  // dragged from this output's endpoint ...
    int to_output;    // ... onto this one (-1: empty space, -2: an input endpoint)
    bool changed;
    routing after;
  };
  const std::vector<row> rows = {
      {"onto output 4: moved", 1, 3, true, {0, -1, -1, 1}},
      {"into empty space: dropped", 1, -1, true, {0, -1, -1, -1}},
      {"from an output without link onto the right channel", 2, -2, true, {0, 1, 1, -1}},
  };
  for (const row& r : rows) {
    // Each row starts from the identity routing 0,1,-1,-1, so its result shows the effect of a
    // single drag.
    ktv_clip& c = clip(4, 2);
    const ImVec2 from = out_anchor(c, r.from_output);
    const ImVec2 to = r.to_output >= 0    ? c.audio_channels.outputs[size_t(r.to_output)]->anchor
                      : r.to_output == -1 ? ImVec2(from.x + 300, from.y + 200)
                                          : c.audio_channels.inputs[1].anchor;
    ASSERT_GT(from.x, 0) << r.what;
    EXPECT_EQ(drag(c, from, to), r.changed) << r.what;
    EXPECT_EQ(c.audio_channels.get_routing(), r.after) << r.what;
    EXPECT_EQ(media_of(c).last_mapping, r.after) << r.what << ": handed to the media";
    EXPECT_EQ(c.audio_channels.pending_unlink, -33) << r.what;
  }
  // A payload of another clip's panel never lands: a drag from clip a's input onto b's output.
  ktv_clip& a = clip(4, 2);
  ktv_clip& b = clip(4, 2);
  ASSERT_NE(a.audio_channels.id_text, b.audio_channels.id_text);
  ImGuiIO& io = ImGui::GetIO();
  // Draws both panels in one window and frame, so a drag can begin in one and end over the other.
  // The pushed ids keep equal widget names of the two panels apart.
  auto both = [&](const ImVec2& mouse, bool down) {
    io.MousePos = mouse;
    io.MouseDown[0] = down;
    ktv::test::headless_window_frame(ImVec2(800, 600), [&] {
      bool changed = false;
      ImGui::PushID("a");
      a.audio_channels.panel_origin = ImVec2(8, 8);
      changed |= a.audio_channels.imgui_draw_outputs();
      ImGui::SetCursorPos(ImVec2(8, 8));
      ImGui::NewLine();
      changed |= a.audio_channels.imgui_draw_inputs();
      ImGui::PopID();
      ImGui::PushID("b");
      b.audio_channels.panel_origin = ImVec2(8, 300);
      changed |= b.audio_channels.imgui_draw_outputs();
      ImGui::PopID();
      return changed;
    });
  };
  both(ImVec2(-100, -100), false);
  const ImVec2 from = a.audio_channels.inputs[0].anchor, to = b.audio_channels.outputs[3]->anchor;
  ASSERT_GT(to.y, from.y);
  both(from, false);
  both(from, true);
  for (int k = 1; k <= 4; ++k) both(ImVec2(from.x + (to.x - from.x) * k / 4, from.y + (to.y - from.y) * k / 4), true);
  both(to, false);
  // Had the drop been accepted, b's fourth output would have taken channel 0, giving 0,1,-1,0.
  EXPECT_EQ(b.audio_channels.get_routing(), (routing{0, 1, -1, -1}));
  EXPECT_EQ(a.audio_channels.get_routing(), (routing{0, 1, -1, -1}));
}

}  // namespace
