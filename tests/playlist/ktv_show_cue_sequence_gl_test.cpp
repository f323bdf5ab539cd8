// A show's cue sequence on a real GL driver for minutes of frame clock: six preloads of coloured
// media (looping videos of 3 to 12 s and two pictures), each shown in its own cell of the output; an
// eight-row playlist of looping Clip Triggers with a 2.5 s fade-in and Auto Step rows, the last going
// back 7 rows; the next cue every 5 to 10 s and a preload recalled with "Once" every 20 s. On every
// frame the layers in use are those the playing cues need; after every cue, once its fade-in is
// done, the row's colour shows in its preload's cell of the track's output.

#include "gl/ktv_glstate.h"  // GLEW before any other GL header

#include "clips/ktv_clip.h"
#include "compositing/compositing_test_support.h"
#include "compositing/ktv_layer.h"
#include "compositing/ktv_preloadclip.h"
#include "compositing/ktv_track.h"
#include "compositing/ktv_trackmanager_impl.h"
#include "core/ktv_frame_clock.h"
#include "editor/ktv_editor.h"
#include "effects/ktv_effectmanager.h"
#include "gl/gl_render_target.h"
#include "media/ffmpeg_test_media.h"
#include "media/ktv_cached_pic.h"
#include "media/ktv_media_cache_fixture.h"
#include "playlist/items/ktv_playlistitem_advance.h"
#include "playlist/items/ktv_playlistitem_trigger.h"
#include "playlist/ktv_playlist.h"
#include "playlist/ktv_playlistcontainer.h"
#include "playlist/trigger_gl_test_support.h"
#include "support/ktv_log_capture.h"
#include "support/ktv_test_env.h"
#include "support/ktv_wait.h"
#include "widgets/ktv_widget_input.h"
#include "widgets/ktv_widgetregistry.h"

#include <FreeImage.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>
#include <sstream>
#include <vector>

namespace ktv::test {
namespace {

constexpr int kCell = 16, kPreloads = 6, kW = kCell * kPreloads, kH = kCell, kLayers = 8, kRows = kShowRows;
constexpr double kFrameMs = 1000.0 / 30;

struct t_colour {
  const char* name;  // as ffmpeg knows it
  int r, g, b;
};
// Preloads 1 to 6: a loop of 4 s, a picture, a loop of 12 s (the long one), loops of 6 and 3 s
// around a second picture.
constexpr t_colour kColours[kPreloads] = {{"red", 255, 0, 0},      {"lime", 0, 255, 0},      {"blue", 0, 0, 255},
                                          {"yellow", 255, 255, 0}, {"magenta", 255, 0, 255}, {"cyan", 0, 255, 255}};
constexpr double kSeconds[kPreloads] = {4, 0, 12, 6, 0, 3};

class show_cue_sequence_gl : public trigger_gl_test {
 protected:
  show_cue_sequence_gl() : trigger_gl_test(kW, kH, 2, kRows, "show-sequence-gl") { layers_.count = kLayers; }

  ktv_playlistitem_trigger* trigger(int row) {
    return dynamic_cast<ktv_playlistitem_trigger*>(grid().get_item({0, row}).raw());
  }

  std::string make_media(int n) {
    const t_colour& c = kColours[n];
    if (kSeconds[n] == 0) {
      const std::string png = folder_ + "/" + c.name + ".png";
      FIBITMAP* bitmap = FreeImage_Allocate(8, 8, 24);
      for (unsigned y = 0; y < 8; ++y) {
        BYTE* row = FreeImage_GetScanLine(bitmap, y);
        for (unsigned x = 0; x < 8; ++x) {
          row[3 * x + FI_RGBA_RED] = static_cast<BYTE>(c.r);
          row[3 * x + FI_RGBA_GREEN] = static_cast<BYTE>(c.g);
          row[3 * x + FI_RGBA_BLUE] = static_cast<BYTE>(c.b);
        }
      }
      EXPECT_TRUE(FreeImage_Save(FIF_PNG, bitmap, png.c_str(), 0));
      FreeImage_Unload(bitmap);
      return png;
    }
    const std::string mp4 = folder_ + "/" + c.name + ".mp4";
    EXPECT_TRUE(run_ffmpeg({"-f", "lavfi", "-i",
                            std::string("color=c=") + c.name + ":size=16x16:rate=10:d=" + std::to_string(kSeconds[n]),
                            "-c:v", "mpeg4", "-q:v", "2", "-pix_fmt", "yuv420p", mp4}));
    return mp4;
  }

  // Preload n shows its media in cell n of the output (pixelwise, 16 x 16 at x = 16 n).
  void make_show() {
    for (int n = 0; n < kPreloads; ++n) {
      ktv_cached_media* media = cache().open(make_media(n));
      ASSERT_NE(media, nullptr) << kColours[n].name;
      if (auto* picture = dynamic_cast<ktv_cached_pic*>(media)) picture->wait_loaded();
      editor_->places.push_back(std::make_unique<ktv_preloadclip>(static_cast<unsigned>(n)));
      ktv_preloadclip& p = *editor_->places.back();
      p.set_media(media, true);
      ktv_layer& t = *p.get_layer_template();
      t.scale_mode_combo.set_selection(kScaleModePixelwise);
      for (ktv_intcontrol* c : t.pixel_controls) c->set_range(-4 * kW, 4 * kW, 1);
      t.pixel_x.set_value(n * kCell);
      t.pixel_y.set_value(0);
      t.pixel_width.set_value(kCell);
      t.pixel_height.set_value(kCell);
    }
    make_show_rows(grid());
  }

  // The middle of preload n's cell shows its colour.
  bool cell_shows(int n) {
    const rgba p = output()[kH / 2 * kW + n * kCell + kCell / 2];
    const t_colour& c = kColours[n];
    auto near = [](int got, int want) { return want > 0 ? got > 200 : got < 60; };
    return near(p.r, c.r) && near(p.g, c.g) && near(p.b, c.b);
  }
  // Frames without show time until the cell shows the colour: a video's decoder needs a few, and a
  // slow machine longer.
  bool wait_for_cell(int n) {
    return ktv::test::wait_until(
        [&] {
          if (cell_shows(n)) return true;
          step_frame(0);
          return false;
        },
        std::chrono::seconds(30), std::chrono::milliseconds(5));
  }

  // A layer in use that no playing cue needs, or the playing row without its clip; empty when all
  // is well. A "Once" copy is needed until its clip has played one pass (a video's clip goes at its
  // decoder's pace), and for the frames its removal takes.
  std::string stage_fault(int playing_row) {
    std::set<const ktv_layer*> needed;
    for (int row = 0; row < kRows; ++row) needed.insert(trigger(row)->get_placed_layer().raw());
    std::ostringstream fault;
    for (t_once& o : once_) {
      if (!o.layer) continue;
      const ktv_wptr<ktv_clip> copy = o.layer->get_clip();
      if (copy && copy->time_info().progress_as_ms >= copy->time_info().end_as_ms) ++o.frames_past_end;
      if (o.frames_past_end <= 3) {
        needed.insert(o.layer.raw());
      } else {
        fault << "a \"Once\" copy outlived its pass by " << o.frames_past_end << " frames; ";
      }
    }
    for (size_t slot = 0; slot < track().layer_slots.size(); ++slot) {
      const ktv_layer* l = track().layer_slots[slot].raw();
      if (l && !needed.count(l)) fault << "layer " << slot + 1 << " is needed by no cue; ";
    }
    // The last row's clip has an end of its own: one pass, then it fades and clears.
    if (playing_row >= 0 && playing_row < kRows - 1 && !trigger(playing_row)->get_layer_clip())
      fault << "row " << playing_row + 1 << " plays without its clip; ";
    return fault.str();
  }

  struct t_once {
    ktv_wptr<ktv_layer> layer;
    int frames_past_end = 0;  // frames its clip has played past its key out
  };
  std::vector<t_once> once_;
};

TEST_F(show_cue_sequence_gl, every_cue_shows_its_clip_and_every_layer_belongs_to_a_playing_cue) {
  make_show();
  ASSERT_FALSE(HasFatalFailure());
  log_capture log;
  const double start = clock_;
  double next_cue = start, next_recall = start + 20000, check_at = -1;
  uint32_t random = 12345;
  int recall = 0, cues = 0, checked = 0, playing_row = -1;
  const ktv_layer* placed[kRows] = {};
  std::string first_fault;
  while (clock_ < start + 4 * 60 * 1000 && first_fault.empty()) {
    if (clock_ >= next_cue) {
      playlist_->play();  // "/ktv/playlist/Play"
      ++cues;
      random = random * 1103515245u + 12345u;
      next_cue = clock_ + 5000 + static_cast<double>((random >> 16) % 5001);
    }
    if (clock_ >= next_recall) {
      // "/ktv/preload/N/once" with 1 and then 0, as a controller's button sends it: a preload at
      // rest plays one pass of a copy, one that plays does nothing.
      ktv_preloadclip& p = *editor_->places[static_cast<size_t>(recall++ % kPreloads)];
      const bool idle = !p.is_playing();
      p.once_button.setValue(1);
      p.once_button.setValue(0);
      if (idle) {
        ASSERT_TRUE(p.is_playing()) << "recall " << recall;
        once_.push_back({p.get_current_layer()});
      }
      next_recall += 20000;
    }
    step_frame(kFrameMs);
    // The playing row: the one whose trigger placed its clip last (a cue, or an Auto Step).
    for (int row = 0; row < kRows; ++row) {
      const ktv_layer* l = trigger(row)->get_placed_layer().raw();
      if (l && l != placed[row]) {
        playing_row = row;
        check_at = clock_ + trigger(row)->FadeInTime + 2 * kFrameMs;
      }
      placed[row] = l;
    }
    std::ostringstream where;
    where << "after " << (clock_ - start) / 1000.0 << " s of show time, cue " << cues << ", " << recall << " recalls: ";
    if (const std::string fault = stage_fault(playing_row); !fault.empty()) first_fault = where.str() + fault;
    if (check_at >= 0 && clock_ >= check_at && first_fault.empty()) {
      check_at = -1;
      ++checked;
      const int n = trigger(playing_row)->PreloadIndex - 1;
      if (!wait_for_cell(n))
        first_fault =
            where.str() + "row " + std::to_string(playing_row + 1) + " does not show its " + kColours[n].name + " clip";
    }
  }
  EXPECT_EQ(first_fault, "");
  EXPECT_GT(cues, 25);
  EXPECT_GT(checked, 30) << "the rows' pictures were checked after the cues and the Auto Steps";
  for (const std::string& e : log.errors()) EXPECT_EQ(e.find("cannot create layer"), std::string::npos) << e;
}

}  // namespace
}  // namespace ktv::test
