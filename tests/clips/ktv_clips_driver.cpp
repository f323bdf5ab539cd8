// The test build of the program that plays files on layers (ktv_clips_driver): the real program
// (start-up, frame loop, output window) plus one step that, once the track manager, the media cache
// and the output render exist, places the files named on its command line:
//   --place <track> <layer> <file>   the file on that track and layer (both counted from 1)
//   --mode <name>                    the layer mode of the placements that follow ("Add" ...)
// They go through the path a file dropped on a track takes: the media cache opens the file, the Live
// Editor makes a clip of it and the track manager puts the clip on a layer. Those arguments are taken
// out before the program sees the rest. Twice a second it reports on standard error:
//   driver placed <track> <layer> <ok>       once per placement (ok 1 when a layer shows the clip)
//   driver state <frame> <current frame of each placed clip ...>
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
#include "media/ktv_globalmediacache.h"
#include "output/ktv_render.h"

#include <wx/app.h>
#include <wx/module.h>
#include <wx/timer.h>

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
};

driver_state& state() {
  static driver_state s;
  return s;
}

// Takes the driver's own arguments out of argv; false when one of them is incomplete.
bool take_driver_arguments(int& argc, char** argv) {
  std::vector<char*> rest {argv[0]};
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
        }
        report();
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
    std::fputs("ktv_clips_driver: --place <track> <layer> <file> [--mode <name>] ...\n", stderr);
    return 2;
  }
  return ktv_program_main(argc, argv);
}
