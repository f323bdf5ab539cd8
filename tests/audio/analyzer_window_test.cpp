// The "Audio Analyzer" window's contents driven with synthetic GUI input: the graph's canvas makes a
// slider where its menu was opened, and a slider's own menu deletes it; without an input device
// the window says where the sound comes from; the frequency marks under the graph name the
// frequencies the bands there show.

#define IMGUI_DEFINE_MATH_OPERATORS
#include "analyzer_fixture.h"

#include "audio/ktv_audio_rate.h"
#include "support/ktv_imgui_headless.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace audio_test {
namespace {

class analyzer_window : public analyzer_fixture {
 protected:
  void SetUp() override {
    analyzer_fixture::SetUp();
    ktv::test::create_headless_imgui(900, 400);
  }
  void TearDown() override {
    ImGui::DestroyContext();
    analyzer_fixture::TearDown();
  }
  // One frame of the contents with the pointer at (x, y) and the buttons as given.
  void draw(float x, float y, bool left = false, bool right = false) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(x, y);
    io.MouseDown[0] = left;
    io.MouseDown[1] = right;
    ktv::test::headless_window_frame(ImVec2(800, 300), [&] {
      analyzer().draw_contents();
      return true;
    });
  }
  void click(float x, float y, bool right) {
    draw(x, y);
    draw(x, y, !right, right);
    draw(x, y);
  }
  // The rectangle of the child window whose name holds the text (after a frame).
  ImRect child_rect(const char* name) {
    for (ImGuiWindow* w : GImGui->Windows)
      if (std::strstr(w->Name, name) && w->Active) return ImRect(w->Pos, w->Pos + w->Size);
    return {};
  }
  // The texts drawn on one line into the window whose name holds the text, read back from its
  // glyphs: each text's left edge and its characters, left to right. Texts split where a gap wider
  // than a character lies between two glyphs, or where they do not share a row.
  std::vector<std::pair<float, std::string>> drawn_texts(const char* name) {
    ImDrawList* list = nullptr;
    for (ImGuiWindow* w : GImGui->Windows) {
      if (std::strstr(w->Name, name) && w->Active) {
        list = w->DrawList;  // the first: a child's name holds its parent's
        break;
      }
    }
    if (!list) return {};
    std::map<std::pair<float, float>, const ImFontGlyph*> by_corner;
    for (const ImFontGlyph& g : ImGui::GetFont()->Glyphs)
      if (g.Visible) by_corner[{g.U0, g.V0}] = &g;
    struct glyph_at {
      float x0, x1, y0, y1;
      char c;
    };
    std::vector<glyph_at> glyphs;
    const ImVector<ImDrawVert>& v = list->VtxBuffer;
    for (int i = 0; i + 2 < v.Size; ++i) {
      const auto it = by_corner.find({v[i].uv.x, v[i].uv.y});
      if (it == by_corner.end() || v[i + 2].uv.x != it->second->U1 || v[i + 2].uv.y != it->second->V1) continue;
      glyphs.push_back(
          {v[i].pos.x, v[i + 2].pos.x, v[i].pos.y, v[i + 2].pos.y, static_cast<char>(it->second->Codepoint)});
      i += 3;
    }
    std::sort(glyphs.begin(), glyphs.end(), [](const glyph_at& a, const glyph_at& b) { return a.x0 < b.x0; });
    std::vector<std::pair<float, std::string>> texts;
    for (size_t i = 0; i < glyphs.size(); ++i) {
      const glyph_at& g = glyphs[i];
      const glyph_at* before = i > 0 ? &glyphs[i - 1] : nullptr;
      const bool joined = before && g.y0 < before->y1 && before->y0 < g.y1 && g.x0 - before->x1 < g.x1 - g.x0;
      if (joined) {
        texts.back().second += g.c;
      } else {
        texts.push_back({g.x0, std::string(1, g.c)});
      }
    }
    return texts;
  }
};

// "689Hz" or "3kHz" as Hz.
double mark_hz(const std::string& text) {
  const double number = std::atof(text.c_str());
  return text.find("kHz") != std::string::npos ? number * 1000 : number;
}

TEST_F(analyzer_window, the_frequency_marks_name_the_frequencies_the_bands_under_them_show) {
  analyzer().apply_preset("none##0");
  struct rate_case {
    int rate;
    std::vector<std::string> marks;  // left to right
  };
  const rate_case rates[] = {
      {44100, {"43Hz", "86Hz", "172Hz", "345Hz", "689Hz", "1kHz", "3kHz", "6kHz", "11kHz", "22kHz"}},
      {48000, {"47Hz", "94Hz", "188Hz", "375Hz", "750Hz", "2kHz", "3kHz", "6kHz", "12kHz", "24kHz"}},
  };
  for (const rate_case& r : rates) {
    // No stream is open: the marks are those of the program's output rate.
    set_audio_output_sample_rate(r.rate);
    for (double tone : {200.0, 500.0, 4000.0, 15000.0}) {
      SCOPED_TRACE(std::to_string(r.rate) + " Hz, a tone of " + std::to_string(tone) + " Hz");
      analyzer().analysis.analyze_block(sine_block(tone, r.rate).data());
      for (int i = 0; i < 3; ++i) draw(0, 0);
      const ImRect graph = child_rect("AnalizerSlidersCanvas");
      ASSERT_GT(graph.GetWidth(), 100);
      std::vector<std::pair<float, std::string>> marks;
      for (const auto& text : drawn_texts("AudioAnalyzerFrame"))
        if (text.second.find("Hz") != std::string::npos) marks.push_back(text);
      std::vector<std::string> names;
      for (const auto& m : marks) names.push_back(m.second);
      EXPECT_EQ(names, r.marks);
      // The tone's band lies between the marks of the frequencies around it.
      const size_t band = loudest_band(analyzer().analysis.smoothed_bands());
      const float x = graph.Min.x + graph.GetWidth() * (static_cast<float>(band) + 0.5f) / kAnalyzerBandCount;
      const auto right = std::find_if(marks.begin(), marks.end(), [&](const auto& m) { return m.first > x; });
      ASSERT_NE(right, marks.begin()) << "band " << band;
      ASSERT_NE(right, marks.end()) << "band " << band;
      EXPECT_LE(mark_hz(std::prev(right)->second), tone) << "band " << band << " right of " << std::prev(right)->second;
      EXPECT_GE(mark_hz(right->second), tone) << "band " << band << " left of " << right->second;
    }
  }
  set_audio_output_sample_rate(44100);
}

TEST_F(analyzer_window, the_canvas_menu_makes_a_slider_where_it_was_opened_and_a_sliders_menu_deletes_it) {
  analyzer().apply_preset("none##0");
  // The columns take their widths in the first frames.
  for (int i = 0; i < 3; ++i) draw(0, 0);
  const ImRect canvas = child_rect("AnalizerSlidersCanvas");
  ASSERT_GT(canvas.GetWidth(), 100);
  const ImVec2 middle = canvas.GetCenter();
  click(middle.x, middle.y, true);
  draw(middle.x, middle.y);  // the menu takes its size
  // The menu's only item, just below and right of where it opened.
  click(middle.x + 30, middle.y + 14, false);
  ASSERT_EQ(analyzer().get_sliders().size(), 1u);
  const ktv_analyzer_slider& made = *analyzer().get_sliders()[0];
  EXPECT_NEAR(made.position, 0.5f, 0.01f);
  EXPECT_FLOAT_EQ(made.width, 0.05f);
  EXPECT_FLOAT_EQ(made.sensitivity, 0.5f);
  EXPECT_EQ(made.local_id, 0);

  // Its band control: right-clicked, "Delete slider" takes it away after the list is drawn.
  draw(0, 0);
  const ImRect band = child_rect("/ktv/audiochannel0");
  ASSERT_GT(band.GetHeight(), 10);
  click(band.GetCenter().x, band.GetCenter().y, true);
  draw(band.GetCenter().x, band.GetCenter().y);
  click(band.GetCenter().x + 30, band.GetCenter().y + 14, false);
  EXPECT_TRUE(analyzer().get_sliders().empty());
}

// A system without an input device: "Device In", the analyser's default, hears nothing, and the
// window says so under the device row and names "Device Out"; on "Device Out" it says nothing.
TEST_F(analyzer_window, device_in_without_an_input_device_says_where_the_sound_comes_from) {
  open_manual();
  ASSERT_TRUE(manager()->input_devices().empty());
  ASSERT_EQ(analyzer().get_device_selection(), 0);
  const std::string notice = analyzer().source_notice();
  EXPECT_NE(notice.find("No input device"), std::string::npos) << notice;
  EXPECT_NE(notice.find("\"Device Out\""), std::string::npos) << notice;
  for (int i = 0; i < 3; ++i) draw(0, 0);  // drawn with the row
  analyzer().set_device_selection(1);
  EXPECT_EQ(analyzer().source_notice(), "");
}

}  // namespace
}  // namespace audio_test
