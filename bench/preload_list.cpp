// ktv_bench_preload_list: the preload bank's List mode with 500 places, in one run:
//  - one frame of the list (toolbar, table, every row with its trigger buttons) with three display
//    filters (Length, Width and a tag pattern, all letting every place pass, so both sides draw the
//    same rows) beside the same frame without filters (goal: at most 1.5);
//  - sorting by "Length": the places' keys with the list's comparison beside std::sort of the same
//    lengths as plain numbers (goal: at most 3), and the whole sort of the list (taking the keys,
//    then putting the place pointers in order, each of which registers itself) beside the same.
// Each side runs five times, taking turns; the best run counts. Each line ends with the ratio.

#include "bench_compare.h"
#include "bench_sandbox.h"
#include "bench_widgets.h"
#include "core/ktv_configuration.h"
#include "media/ktv_cached_media.h"
#include "preload/ktv_preloadbank.h"
#include "widgets/ktv_widgetregistry.h"

#include <imgui.h>
#include <wx/init.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kPlaces = 500;
constexpr int kFrames = 20;
constexpr int kSorts = 200;

class bench_media : public ktv_cached_media {
 public:
  bench_media(int frames) { open_media(64, 48, static_cast<uint32_t>(frames), 40, false); }
  t_media_type get_type() const override { return MEDIA_TYPE_FFMPEG; }
  bool openVerifyInit(const std::string&) override { return true; }
  void loadFrameIntoTexture(unsigned int& t, user_ptr, uint32_t) override { t = 0; }
  std::string get_display_name() override { return "clip.mp4"; }
};

void list_frame(ktv_preloadlistview& view) {
  ImGui::GetIO().DeltaTime = 1.0f / 60;
  ImGui::NewFrame();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(1600, 900));
  ImGui::Begin("bench", nullptr, ImGuiWindowFlags_NoDecoration);
  view.imgui_draw();
  ImGui::End();
  ImGui::EndFrame();
}

void bench_preload_list() {
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(1600, 900);
  io.IniFilename = nullptr;
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);

  std::vector<std::unique_ptr<bench_media>> media;
  auto bank = std::make_unique<ktv_preloadbank>();
  bank->reset_places(kPlaces);
  ktv_preloadscanvas& canvas = bank->canvas;
  for (int i = 0; i < kPlaces; ++i) {
    media.push_back(std::make_unique<bench_media>(1 + (i * 7919) % 1000));
    canvas.place(static_cast<size_t>(i))->preloadclip.set_media(media.back().get(), true);
    canvas.place(static_cast<size_t>(i))->preloadclip.set_tags(i % 2 ? "Live clip" : "Stage clip");
  }
  canvas.tabs.sync_main_view();
  ktv_preloadlistview& plain = canvas.tabs.main_view();
  plain.view_mode = PRELOAD_VIEW_LIST;
  ktv_preloadlistview& filtered = *canvas.tabs.add_tab("filtered");
  for (int i = 0; i < kPlaces; ++i) filtered.add_place(canvas.place(static_cast<size_t>(i))->self());
  filtered.view_mode = PRELOAD_VIEW_LIST;
  filtered.filters.add_filter();  // Length more than 0 ms
  auto width = filtered.filters.add_filter();
  width->filter_by = PRELOAD_FILTER_WIDTH;
  width->var_width = 10;
  width->select_test();
  auto tags = filtered.filters.add_filter();
  tags->filter_by = PRELOAD_FILTER_TAG;
  tags->tag_text = "^(live|stage) cl.p$,never";
  tags->select_test();
  // Both views sorted once already, as after their first frame.
  for (int i = 0; i < 3; ++i) {
    list_frame(plain);
    list_frame(filtered);
  }
  bench_compare(
      "List frame, 3 filters / none",
      [&] {
        for (int f = 0; f < kFrames; ++f) list_frame(filtered);
      },
      [&] {
        for (int f = 0; f < kFrames; ++f) list_frame(plain);
      });

  const std::vector<t_preload_sort_column> by_length = {{PRELOAD_COLUMN_LENGTH, true}};
  std::vector<ktv_wptr<ktv_preloadspacebase>> places = plain.places;
  std::vector<double> lengths;
  for (const auto& p : places) lengths.push_back(p->get_length_ms());
  std::vector<double> numbers;
  std::vector<t_preload_sort_key> keys, reversed;
  for (const auto& p : places) keys.push_back(preload_place_sort_key(*p.raw(), false));
  reversed.assign(keys.rbegin(), keys.rend());
  std::vector<uint32_t> order;
  bench_compare(
      "sort of the keys / plain numbers",
      [&] {
        for (int s = 0; s < kSorts; ++s) order = preload_sort_order(s % 2 ? keys : reversed, by_length);
      },
      [&] {
        for (int s = 0; s < kSorts; ++s) {
          numbers.assign(lengths.rbegin(), lengths.rend());
          std::sort(numbers.begin(), numbers.end());
        }
      });
  bench_compare(
      "sorting the list / plain numbers",
      [&] {
        for (int s = 0; s < kSorts; ++s) {
          std::reverse(places.begin(), places.end());
          preload_sort_places(places, by_length);
        }
      },
      [&] {
        for (int s = 0; s < kSorts; ++s) {
          numbers.assign(lengths.rbegin(), lengths.rend());
          std::sort(numbers.begin(), numbers.end());
        }
      });
  bank.reset();
  ImGui::DestroyContext();
}

}  // namespace

int main() {
  const bench_widget_program program;
  bench_preload_list();
  return 0;
}
