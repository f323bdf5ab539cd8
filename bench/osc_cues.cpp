// ktv_bench_osc_cues: the frame time of a frame loop paced at 60 frames per second while a row of
// OSC cues plays again and again to hosts that take nothing (names that do not resolve, an address
// with no route, a loopback port nobody listens on), beside the same run's idle frames. The goal is
// that no frame goes over its budget of one period: a name is looked up on the OSC device's resolver
// thread, never in the frame.
//
// Run it inside a network namespace that holds only loopback:
//   /work/shared/tools/loopback-only build/bench/ktv_bench_osc_cues
// Prints the median, p99 and worst work time of a frame, idle and while playing, and the ratio.

#include "bench_cue_frames.h"
#include "bench_sandbox.h"
#include "core/ktv_configuration.h"
#include "io/ktv_osc.h"
#include "playlist/items/ktv_playlistitem_send_osc.h"
#include "playlist/ktv_playlist.h"

#include <wx/init.h>
#include <wx/log.h>

#include <cstdio>
#include <vector>

int main() {
  bench_sandbox();
  wxInitializer wx;
  wxLog::EnableLogging(false);  // thousands of failure notices; the figures are what counts
  {
    ktv_singleton_ref<ktv_configuration> config;
    config->set_int("/windows/misc/playlistgrid", "cols", 1);
    config->set_int("/windows/misc/playlistgrid", "cues", 4);
    config->set_bool("/osc/", "receive", true);
    config->set_int("/osc/receiving/", "port", 0);
    config->set_bool("/osc/", "sendingreply", false);
    for (const char* section : {"/osc/sending/", "/osc/sendingreply/", "/osc/broadcast/"})
      config->set_string(section, "address", "127.0.0.1");
  }
  g_widgetregistry = new ktv_widgetregistry;
  auto* device = new ktv_osc();
  g_osc = device;
  t_cue_frame_stats idle, playing;
  {
    ktv_playlist playlist;
    ktv_playlistcontainer& grid = *playlist.active_grid();
    std::vector<ktv_playlistitem_send_osc*> cues;
    const char* hosts[] = {"osc-target-a.invalid", "no-such-host", "10.1.2.3", "127.0.0.9"};
    for (int row = 0; row < 4; ++row) {
      auto* cue = dynamic_cast<ktv_playlistitem_send_osc*>(grid.create_item({0, row}, PLAYLISTITEM_SEND_OSC).raw());
      cue->hostname = hosts[row];
      cue->port = 9;
      cue->address_pattern = "/ktv/bench/cue";
      cue->value_list = "i,1,f,0.5,s,text";
      cues.push_back(cue);
    }
    run_cue_frames(
        [&] {
          for (auto* cue : cues) cue->action();
        },
        idle, playing);
  }
  print_cue_frames("4 OSC cues to dead hosts", idle, playing);
  delete device;
  g_osc = nullptr;
  g_widgetregistry->delete_pending();
  delete g_widgetregistry;
  g_widgetregistry = nullptr;
  return playing.over_budget == 0 ? 0 : 2;
}
