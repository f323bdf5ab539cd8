// The test build of the program that plays files on layers (ktv_clips_driver): the real program
// (start-up, frame loop, output window) plus one step that, once the track manager, the media cache
// and the output render exist, places the files named on its command line:
//   --place <track> <layer> <file>   the file on that track and layer (both counted from 1)
//   --mode <name>                    the layer mode of the placements that follow ("Add" ...)
//   --clip-panel                     the first placed clip's Shaders tab on the editor's Set tab
//   --lavfi-capture <name>           a capture device of that name whose pictures come from lavfi's
//                                    "testsrc2" (320 x 180, 25 frames per second, RGB32)
// They go through the path a file dropped on a track takes: the media cache opens the file, the Live
// Editor makes a clip of it and the track manager puts the clip on a layer. Those arguments are taken
// out before the program sees the rest. Twice a second it reports on standard error:
//   driver placed <track> <layer> <ok>       once per placement (ok 1 when a layer shows the clip)
//   driver state <frame> <current frame of each placed clip ...>
// and with --clip-panel, in screen pixels:
//   driver slot <n> <x> <y> <w> <h>          effect slot n's number button (its combo is to the right)
//   driver popup <x> <y> <row height>        the open combo list's first row
//   driver effects <name> ...                the clip's effect list
// and with --lavfi-capture or --preload-report, about preload place 1 (screen pixels):
//   driver preload <active> <media>          whether its window is open, the file name of its media
//   driver live_combo <x> <y>                a point on the "Live Media" combo of its Media tab
//   driver richtext_combo <x> <y>            a point on the rich-text combo ("New Richtext") below it
//   driver preload_close <x> <y>             the close box of its window
//   driver popup <x> <y> <row height>        the open combo list's first row
// The shipped program has no such code.

#include "gl/ktv_glstate.h"  // GLEW before any other GL header

#define main ktv_program_main
#include "apps/ktv/ktv_main.cpp"
#undef main

#include "clips/ktv_clip.h"
#include "compositing/ktv_compositing_services.h"
#include "compositing/ktv_layer.h"
#include "compositing/ktv_trackmanager.h"
#include "core/ktv_configuration.h"
#include "core/ktv_frame_clock.h"
#include "core/ktv_globals.h"
#include "core/ktv_host.h"
#include "editor/ktv_editor.h"
#include "imgui/ktv_imgui_sizer.h"
#include "media/ktv_cached_media.h"
#include "media/ktv_globalmediacache.h"
#include "media/live/ktv_capture_layer.h"
#include "output/ktv_render.h"
#include "preload/ktv_preloadspacebase.h"
#include "support/ktv_lavfi_capture_layer.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <wx/app.h>
#include <wx/module.h>
#include <wx/timer.h>
#include <wx/window.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct t_placement {
  int track = 1, layer = 1;
  std::string file, mode;
  ktv_wptr<ktv_layer> shown;
};

struct driver_state {
  std::vector<t_placement> placements;
  bool placed = false;
  bool clip_panel = false;
  bool preload_report = false;
  bool popup_open = false;
  ImVec2 popup_row;  // GUI pixels
  float popup_step = 0;
};

driver_state& state() {
  static driver_state s;
  return s;
}

// Takes the driver's own arguments out of argv; false when one of them is incomplete.
bool take_driver_arguments(int& argc, char** argv) {
  std::vector<char*> rest{argv[0]};
  std::string mode;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--place") {
      if (i + 3 >= argc) return false;
      t_placement p;
      p.track = std::atoi(argv[i + 1]);
      p.layer = std::atoi(argv[i + 2]);
      p.file = argv[i + 3];
      p.mode = mode;
      if (p.track < 1 || p.layer < 1) return false;
      state().placements.push_back(p);
      i += 3;
    } else if (arg == "--preload-report") {
      state().preload_report = true;
    } else if (arg == "--clip-panel") {
      state().clip_panel = true;
    } else if (arg == "--lavfi-capture") {
      if (i + 1 >= argc) return false;
      ktv::test::lavfi_device device{argv[++i], {t_video_subtype::rgb32}, 320, 180, 25};
      set_capture_layer(std::make_shared<ktv::test::lavfi_capture_layer>(std::vector<ktv::test::lavfi_device>{device}));
      state().preload_report = true;
    } else if (arg == "--mode") {
      if (i + 1 >= argc) return false;
      mode = argv[++i];
    } else {
      rest.push_back(argv[i]);
    }
  }
  for (size_t i = 0; i < rest.size(); ++i) argv[i] = rest[i];
  argc = static_cast<int>(rest.size());
  argv[argc] = nullptr;
  return true;
}

void place_all() {
  ktv_singleton_ref<ktv_configuration> config;
  const std::string default_mode = config->get_string("/windows/misc/", "layer_blitmode", "");
  for (t_placement& p : state().placements) {
    // New layers take their mode from the default layer mode.
    if (!p.mode.empty()) config->set_string("/windows/misc/", "layer_blitmode", p.mode);
    if (ktv_cached_media* media = g_globalmediacache->open(p.file, false, false)) {
      const ktv_wptr<ktv_clip> clip = compositing_liveeditor_add_file(media);
      if (clip) p.shown = g_trackmanager->place_clip(clip, p.track - 1, p.layer - 1);
      compositing_release_unshown_clip(clip);
    }
    config->set_string("/windows/misc/", "layer_blitmode", default_mode);
    std::fprintf(stderr, "driver placed %d %d %d\n", p.track, p.layer, p.shown ? 1 : 0);
  }
}

ktv_wptr<ktv_clip> first_clip() {
  const std::vector<t_placement>& p = state().placements;
  return !p.empty() && p.front().shown ? p.front().shown->get_clip() : ktv_wptr<ktv_clip>();
}

// The host of the clip's Shaders tab: a window over the editor's rectangle.
void draw_clip_panel(const t_bbox& rect) {
  driver_state& s = state();
  ImGui::SetNextWindowPos(ImVec2(rect.x1, rect.y1));
  ImGui::SetNextWindowSize(ImVec2(rect.width(), rect.height()));
  if (ImGui::Begin("driver clip panel", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove)) {
    if (ktv_wptr<ktv_clip> clip = first_clip()) {
      clip->create_panel_widgets();
      clip->imgui_draw_shaders_tab("driver");
    }
  }
  ImGui::End();
  s.popup_open = false;
  for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
    // A popup's first frame only measures it (hidden, not yet where it will show).
    if (w->Active && !w->Hidden && std::string(w->Name).rfind("##Combo_", 0) == 0) {
      s.popup_open = true;
      s.popup_row = ImVec2(w->Pos.x + w->WindowPadding.x, w->Pos.y + w->WindowPadding.y);
      s.popup_step = ImGui::GetFontSize() + ImGui::GetStyle().ItemSpacing.y;
    }
  }
}

void report_clip_panel() {
  wxWindow* canvas = ktv_get_host() ? ktv_get_host()->host_main_canvas() : nullptr;
  ktv_wptr<ktv_clip> clip = first_clip();
  if (!canvas || !clip || !ImGui::GetCurrentContext()) return;
  const wxPoint at = canvas->GetScreenPosition();
  const ImVec2 work = imgui_viewport_work_pos();
  const auto screen_x = [&](float x) { return static_cast<int>(x - work.x) + at.x; };
  const auto screen_y = [&](float y) { return static_cast<int>(y - work.y) + at.y; };
  for (size_t i = 0; i < clip->effect_slot_buttons.size(); ++i) {
    const t_bbox& b = clip->effect_slot_buttons[i]->bbox;  // the button's GUI item
    if (b.width() <= 1) continue;
    std::fprintf(stderr, "driver slot %zu %d %d %.0f %.0f\n", i, screen_x(b.x1), screen_y(b.y1), b.width(), b.height());
  }
  if (state().popup_open) {
    std::fprintf(stderr, "driver popup %d %d %.0f\n", screen_x(state().popup_row.x), screen_y(state().popup_row.y),
                 state().popup_step);
  }
  std::string line = "driver effects";
  for (const std::string& name : clip->effect_list) line += " " + name;
  std::fprintf(stderr, "%s\n", line.c_str());
}

// The screen position of a point in GUI pixels.
bool to_screen(float x, float y, int& sx, int& sy) {
  wxWindow* canvas = ktv_get_host() ? ktv_get_host()->host_main_canvas() : nullptr;
  if (!canvas || !ImGui::GetCurrentContext()) return false;
  const wxPoint at = canvas->GetScreenPosition();
  const ImVec2 work = imgui_viewport_work_pos();
  sx = static_cast<int>(x - work.x) + at.x;
  sy = static_cast<int>(y - work.y) + at.y;
  return true;
}

void report_open_popup() {
  for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
    if (!w->Active || w->Hidden || std::string(w->Name).rfind("##Combo_", 0) != 0) continue;
    int x = 0, y = 0;
    if (to_screen(w->Pos.x + w->WindowPadding.x, w->Pos.y + w->WindowPadding.y, x, y))
      std::fprintf(stderr, "driver popup %d %d %.0f\n", x, y, ImGui::GetFontSize() + ImGui::GetStyle().ItemSpacing.y);
  }
}

// Preload place 1: its window, its media, and where the Media tab's "Live Media" combo is. The tab
// starts with the "Open ..." button; the combo is the next row.
void report_preload() {
  if (!g_editor || !ImGui::GetCurrentContext()) return;
  const ktv_wptr<ktv_preloadclip> clip = g_editor->get_preload_clip(0);
  if (!clip) return;
  bool open = false;
  for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
    const std::string name = w->Name;
    if (!w->Active || name.rfind("Preload 1###active_preload_label", 0) != 0) continue;
    open = true;
    const ImGuiStyle& style = ImGui::GetStyle();
    if (name.find('/') == std::string::npos) {
      // The settings window itself: its close box at the right end of the title bar.
      const ImRect bar = w->TitleBarRect();
      int x = 0, y = 0;
      if (to_screen(bar.Max.x - style.FramePadding.x - ImGui::GetFontSize() * 0.5f, bar.GetCenter().y, x, y))
        std::fprintf(stderr, "driver preload_close %d %d\n", x, y);
      continue;
    }
    if (name.find("/RenderWidgetsTabItem") == std::string::npos) continue;
    const float row = ImGui::GetFontSize() + style.FramePadding.y * 2;
    int x = 0, y = 0;
    if (to_screen(w->Pos.x + w->WindowPadding.x + 30,
                  w->Pos.y + w->WindowPadding.y + row + style.ItemSpacing.y + row / 2, x, y))
      std::fprintf(stderr, "driver live_combo %d %d\n", x, y);
    if (to_screen(w->Pos.x + w->WindowPadding.x + 30,
                  w->Pos.y + w->WindowPadding.y + 2 * (row + style.ItemSpacing.y) + row / 2, x, y))
      std::fprintf(stderr, "driver richtext_combo %d %d\n", x, y);
  }
  ktv_cached_media* media = clip->get_media();
  std::fprintf(stderr, "driver preload %d %s\n", open ? 1 : 0, media ? media->get_filename().c_str() : "-");
  report_open_popup();
}

void report() {
  std::string line = "driver state " + std::to_string(g_frame_counter.load());
  for (t_placement& p : state().placements) {
    ktv_wptr<ktv_clip> clip = p.shown ? p.shown->get_clip() : ktv_wptr<ktv_clip>();
    line += " " + (clip ? std::to_string(clip->get_current_frame()) : std::string("-"));
  }
  std::fprintf(stderr, "%s\n", line.c_str());
}

class clips_driver_module : public wxModule {
 public:
  bool OnInit() override {
    if (!wxTheApp) return true;
    wxTheApp->CallAfter([] {
      auto* timer = new wxTimer();
      timer->Bind(wxEVT_TIMER, [](wxTimerEvent&) {
        driver_state& s = state();
        if (g_shutting_down.load()) return;
        if (!s.placed) {
          if (!g_trackmanager || !g_globalmediacache || !g_render) return;
          s.placed = true;
          place_all();
          if (s.clip_panel && g_editor) {
            g_editor->links.draw_tab[EDITOR_TAB_SET] = draw_clip_panel;
            g_editor->select_tab(EDITOR_TAB_SET);
          }
        }
        report();
        if (s.clip_panel) report_clip_panel();
        if (s.preload_report) report_preload();
      });
      timer->Start(500);
    });
    return true;
  }
  void OnExit() override {}

 private:
  wxDECLARE_DYNAMIC_CLASS(clips_driver_module);
};

wxIMPLEMENT_DYNAMIC_CLASS(clips_driver_module, wxModule);

}  // namespace

int main(int argc, char** argv) {
  if (!take_driver_arguments(argc, argv)) {
    std::fputs("ktv_clips_driver: --place <track> <layer> <file> [--mode <name>] [--clip-panel] ...\n", stderr);
    return 2;
  }
  return ktv_program_main(argc, argv);
}
