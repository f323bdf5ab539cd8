// ktv_bench_routes: the per-frame cost of routes and of the colour matrix against their bare peers,
// in one run:
//  - 1,000 expression routes (sources moving every frame) through the registry's update pass, and
//    the same formulas evaluated by bare muParser instances with the clamp the routes apply;
//  - 1,000 curve routes, and their curves evaluated directly (the same curve objects, so the update
//    pass holds only the routes' own widgets, as it would in the program);
//  - one smoothing step of a 256 x 256 colour matrix, and a plain lookup-table pass over the bytes.
// Each side runs five times, taking turns; the best run counts. Each line ends with the ratio
// route / bare (goal: at most 2).

#include "bench_compare.h"
#include "bench_sandbox.h"
#include "controls/ktv_colormatrix_control.h"
#include "core/ktv_configuration.h"
#include "core/ktv_frame_clock.h"
#include "core/ktv_muparser.h"
#include "controls/ktv_route.h"
#include "widgets/ktv_widgetregistry.h"

#include <wx/init.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kRoutes = 1000;
constexpr int kFrames = 200;
const char* const kFormulas[] = {"0.5 + 0.25 * x", "clamp(2 * x, 0, 1)", "1.0 - x", "mod(x * 3, 1)", "ceil(x * 4) / 4"};

struct plain_widget : ktv_widget {
  t_widget_type get_type() const override { return WIDGET_TYPE_SLIDER; }
};

double frame_x(int frame, int i) { return 0.5 + 0.5 * std::sin(0.01 * frame + 0.001 * i); }

void bench_routes(bool curves) {
  std::vector<std::unique_ptr<plain_widget>> sources, targets;
  for (int i = 0; i < kRoutes; ++i) {
    sources.push_back(std::make_unique<plain_widget>());
    targets.push_back(std::make_unique<plain_widget>());
    sources.back()->store_w(ktv_wptr<ktv_widget>(targets.back().get()));
    ktv_route& r = *route_of(sources.back()->get_outgoing_route(0));
    if (curves) {
      r.curve().set_curve({{0, 0.1}, {0.3, 0.7}, {0.6, 0.2}, {1, 0.9}}, SPLINE_LOOP_KEEP);
      r.mode = ktv_route::mode_texts()[1];
    } else {
      r.set_expression(kFormulas[i % 5]);
    }
  }
  // The bare peers: parsers bound to their own x, or the routes' curves alone.
  std::vector<double> xs(kRoutes);
  std::vector<std::unique_ptr<mu::Parser>> parsers;
  std::vector<ktv_splinecontrol*> bare_curves;
  for (int i = 0; i < kRoutes; ++i) {
    if (curves) {
      bare_curves.push_back(&route_of(sources[i]->get_outgoing_route(0))->curve());
    } else {
      auto p = std::make_unique<mu::Parser>();
      p->DefineFun(
          "ceil", +[](double v) { return std::ceil(v); });
      p->DefineFun(
          "mod", +[](double a, double b) { return std::fmod(a, b); });
      p->DefineFun(
          "clamp", +[](double v, double lo, double hi) { return v > hi ? hi : (lo > v ? lo : v); });
      p->DefineVar("x", &xs[i]);
      p->SetExpr(kFormulas[i % 5]);
      p->Eval();
      parsers.push_back(std::move(p));
    }
  }
  std::vector<float> results(kRoutes);
  int frame = 0;
  bench_compare(
      curves ? "1000 curve routes x 200 frames" : "1000 expression routes x 200 frames",
      [&] {
        for (int f = 0; f < kFrames; ++f, ++frame) {
          for (int i = 0; i < kRoutes; ++i) sources[i]->value = frame_x(frame, i);
          g_widgetregistry->update_widgets();
        }
      },
      [&] {
        for (int f = 0; f < kFrames; ++f, ++frame) {
          for (int i = 0; i < kRoutes; ++i) {
            xs[i] = frame_x(frame, i);
            const double a = curves ? bare_curves[i]->evaluate_y(xs[i]) : parsers[i]->Eval();
            results[i] = static_cast<float>(a > 1 ? 1 : (a < 0 ? 0 : a));
          }
        }
      });
  sources.clear();
  targets.clear();
  g_widgetregistry->delete_pending();
}

void bench_colormatrix() {
  constexpr int kSide = 256;
  ktv_colormatrix_control m;
  m.set_size(kSide, kSide);
  std::vector<uint8_t> pixels(kSide * kSide * 4), out(pixels.size());
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7);
  std::vector<uint8_t> table(256);
  for (int b = 0; b < 256; ++b) table[b] = static_cast<uint8_t>(255 - b);
  int64_t clock = 0;
  bench_compare(
      "256x256 colour matrix x 50 steps",
      [&] {
        for (int s = 0; s < 50; ++s) {
          g_frame_clock.millis = clock += 33;
          m.process(pixels.data());
          m.get_output(out.data());
        }
      },
      [&] {
        for (int s = 0; s < 50; ++s)
          for (size_t i = 0; i < pixels.size(); ++i) out[i] = table[pixels[i]];
      });
}

}  // namespace

// With one argument ("expression", "curve" or "matrix") only that comparison runs, for profiling.
int main(int argc, char** argv) {
  const std::string only = argc > 1 ? argv[1] : "";
  bench_sandbox();
  wxInitializer wx;
  ktv_singleton_ref<ktv_configuration> config;  // held for the run, as the program holds it
  g_widgetregistry = new ktv_widgetregistry;
  if (only.empty() || only == "expression") bench_routes(false);
  if (only.empty() || only == "curve") bench_routes(true);
  if (only.empty() || only == "matrix") bench_colormatrix();
  delete g_widgetregistry;
  g_widgetregistry = nullptr;
  return 0;
}
