// A show's cue sequence over many minutes of frame clock, stepped far faster than it would run: six
// preloads (loops, pictures, a long loop), an eight-row playlist of looping Clip Triggers with a
// 2.5 s fade-in and Auto Step rows (the last going back 7 rows), the next cue every 5 to 10 s and a
// preload recalled with "Once" every 20 s, on a real grid, real preload clips and a real track of
// eight layers. After every cue and on every frame: the layers in use are those the playing cues
// need (the rows' clips, fading ones included, and the running "Once" copies), and the played row's
// clip is on a layer for as long as its row runs (the last row's clip ends after one pass).

#include "clips/ktv_clip.h"
#include "compositing/ktv_layer.h"
#include "compositing/ktv_preloadclip.h"
#include "compositing/ktv_track.h"
#include "compositing/trackmanager_test_support.h"
#include "core/ktv_configuration.h"
#include "core/ktv_frame_clock.h"
#include "editor/ktv_editor.h"
#include "playlist/items/ktv_playlistitem_advance.h"
#include "playlist/items/ktv_playlistitem_trigger.h"
#include "playlist/ktv_playlist.h"
#include "playlist/ktv_playlistcontainer.h"
#include "playlist/trigger_test_support.h"
#include "support/ktv_log_capture.h"
#include "widgets/ktv_widgetregistry.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace ktv::test {
namespace {

constexpr int kLayers = 8, kRows = kShowRows;
constexpr int64_t kFrameMs = 33;

// A media of frame_count frames of 40 ms (25 per second), a video or a still picture.
class show_media : public sized_media {
 public:
  show_media(t_media_type kind, uint32_t frame_count) : sized_media(16, 16), kind_(kind) {
    open_media(16, 16, frame_count, 40, false);
  }
  t_media_type get_type() const override { return kind_; }
  std::string get_display_name() override { return "show"; }

 private:
  t_media_type kind_;
};

class show_cue_sequence : public trigger_grid_test {
 protected:
  show_cue_sequence() : trigger_grid_test(kRows, 10000) { layers_.count = kLayers; }

  ktv_preloadclip& preload(int number) { return *editor_->places[static_cast<size_t>(number - 1)]; }
  ktv_playlistitem_trigger* trigger(int row) {
    return dynamic_cast<ktv_playlistitem_trigger*>(grid().get_item({0, row}).raw());
  }

  // Six preloads: loops of 4, 6 and 12 s (the long one standing for the 1080p clip), two pictures,
  // and a loop of 3 s.
  void make_show() {
    media_.push_back(std::make_unique<show_media>(MEDIA_TYPE_FFMPEG, 100));
    media_.push_back(std::make_unique<show_media>(MEDIA_TYPE_PICTURE, 1));
    media_.push_back(std::make_unique<show_media>(MEDIA_TYPE_FFMPEG, 300));
    media_.push_back(std::make_unique<show_media>(MEDIA_TYPE_FFMPEG, 150));
    media_.push_back(std::make_unique<show_media>(MEDIA_TYPE_PICTURE, 1));
    media_.push_back(std::make_unique<show_media>(MEDIA_TYPE_FFMPEG, 75));
    for (size_t i = 0; i < media_.size(); ++i) {
      editor_->places.push_back(std::make_unique<ktv_preloadclip>(static_cast<unsigned>(i)));
      editor_->places.back()->set_media(media_[i].get(), true);
    }
    make_show_rows(grid());
  }

  // One output frame: the clips on the layers advance (their condition variables with them), then
  // every widget's update (conditions, animations, the playlist's deferred play, the track's
  // deletions).
  void frame() {
    clock_ += kFrameMs;
    frame_clock_set(static_cast<double>(clock_));
    g_frame_counter.fetch_add(1);
    for (const ktv_wptr<ktv_layer>& l : track(0).layer_slots) {
      if (!l) continue;
      if (const ktv_wptr<ktv_clip> clip = l->get_clip()) clip->update_position();
    }
    g_widgetregistry->update_widgets();
  }

  // What is wrong with the stage now: a layer that no playing cue needs, or the row that is playing
  // without its clip. Empty when all is well.
  std::string stage_fault(int playing_row) {
    std::set<const ktv_layer*> needed;
    for (int row = 0; row < kRows; ++row) {
      if (ktv_playlistitem_trigger* t = trigger(row)) needed.insert(t->get_placed_layer().raw());
    }
    std::ostringstream fault;
    // A "Once" copy is needed for one pass (and the frames its clear takes); then it is gone.
    for (const t_once& o : once_) {
      if (!o.layer) continue;
      if (clock_ <= o.end_ms + 3 * kFrameMs) {
        needed.insert(o.layer.raw());
      } else {
        fault << "a \"Once\" copy outlived its pass by " << clock_ - o.end_ms << " ms; ";
      }
    }
    for (size_t slot = 0; slot < track(0).layer_slots.size(); ++slot) {
      const ktv_layer* l = track(0).layer_slots[slot].raw();
      if (l && !needed.count(l)) fault << "layer " << slot + 1 << " is needed by no cue; ";
    }
    // The last row's clip has an end of its own: one pass, then it fades and clears.
    if (playing_row >= 0 && playing_row < kRows - 1) {
      ktv_playlistitem_trigger* t = trigger(playing_row);
      if (t && !t->get_layer_clip()) fault << "row " << playing_row + 1 << " plays without its clip; ";
    }
    return fault.str();
  }

  std::vector<std::unique_ptr<show_media>> media_;
  int64_t clock_ = 10000;
  const ktv_layer* placed_[kRows] = {};
  struct t_once {
    ktv_wptr<ktv_layer> layer;
    int64_t end_ms;
  };
  std::vector<t_once> once_;
};

// Twenty minutes of show; five in the thread sanitizer's build, whose frames cost some twenty times
// as much (the fault this guards against showed within two).
#if defined(__SANITIZE_THREAD__)
constexpr int64_t kShowMs = 5 * 60 * 1000;
#else
constexpr int64_t kShowMs = 20 * 60 * 1000;
#endif

TEST_F(show_cue_sequence, every_layer_belongs_to_a_playing_cue_over_minutes_of_show) {
  make_show();
  ASSERT_FALSE(HasFatalFailure());
  log_capture log;
  const int64_t start = clock_;
  int64_t next_cue = start, next_recall = start + 20000;
  uint32_t random = 12345;
  int recall = 0, cues = 0, playing_row = -1;
  std::string first_fault;
  while (clock_ < start + kShowMs && first_fault.empty()) {
    if (clock_ >= next_cue) {
      playlist_->play();
      ++cues;
      random = random * 1103515245u + 12345u;
      next_cue = clock_ + 5000 + static_cast<int64_t>((random >> 16) % 5001);
    }
    if (clock_ >= next_recall) {
      // "/ktv/preload/N/once" with 1 and then 0, as a controller's button sends it.
      ktv_preloadclip& p = preload(recall++ % 6 + 1);
      const bool idle = !p.is_playing();
      p.once_button.setValue(1);
      p.once_button.setValue(0);
      // A preload at rest plays one pass of a copy; one that plays does nothing.
      if (idle) {
        ASSERT_TRUE(p.is_playing()) << "recall " << recall;
        once_.push_back({p.get_current_layer(), clock_ + static_cast<int64_t>(p.get_length_ms_at_speed())});
      }
      next_recall += 20000;
    }
    frame();
    // The playing row: the one whose trigger placed its clip last.
    for (int row = 0; row < kRows; ++row) {
      const ktv_layer* placed = trigger(row)->get_placed_layer().raw();
      if (placed && placed != placed_[row]) playing_row = row;
      placed_[row] = placed;
    }
    const std::string fault = stage_fault(playing_row);
    if (!fault.empty()) {
      std::ostringstream where;
      where << "after " << (clock_ - start) / 1000.0 << " s of show time, cue " << cues << ", " << recall
            << " recalls: " << fault;
      first_fault = where.str();
    }
  }
  EXPECT_EQ(first_fault, "");
  EXPECT_GT(cues, kShowMs / 10000) << "a cue at least every 10 s";
  for (const std::string& e : log.errors()) {
    EXPECT_EQ(e.find("cannot create layer"), std::string::npos) << e;
  }
}

}  // namespace
}  // namespace ktv::test
