// ktv_bench_iodialog_apply: the IO dialog writing edited mapping lines back to a device, with 300
// scripted lines: the script heap built anew (every device's scripts compiled), the device's lines
// replaced and de-duplicated and every mapping table rebuilt, as leaving the Events page or closing
// the dialog does it; against the frame period of 60 Hz (16.7 ms) in the same run.

#include "app/ktv_script_model.h"
#include "bench_compare.h"
#include "bench_io.h"
#include "bench_widgets.h"
#include "io/ktv_iobase.h"
#include "io/ktv_iodialog_lines.h"
#include "widgets/ktv_widgetresolver.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

void bench_apply(int count) {
  bench_device device;
  bench_set_scripted_lines(device, count, [](int i) {
    return "var n = " + std::to_string(i) +
           "; function on_trigger(v) { n += v; print_console('line ' + n); } function on_always() { n++; }";
  });
  ktv_iodialog_lines lines;
  lines.set_device(&device);
  lines.load_lines(IO_NO_KEY);
  double best = 1e9;
  for (int round = 0; round < 5; ++round) {
    best = std::min(best, bench_seconds_of([&] {
                      lines.lines()[0].delta += 1;
                      lines.changed = true;
                      lines.apply_lines();
                    }));
  }
  char label[64];
  std::snprintf(label, sizeof label, "dialog apply, %d scripted lines", count);
  std::printf("%-34s %9.3f ms  frame %9.3f ms  ratio %.2f\n", label, best * 1e3, 1000.0 / 60,
              best * 1e3 / (1000.0 / 60));
}

}  // namespace

int main() {
  const bench_widget_program program;
  widget_resolver_acquire();
  script_model_install();
  bench_apply(100);
  bench_apply(300);
  widget_resolver_release();
  return 0;
}
