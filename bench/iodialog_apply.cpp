// ktv_bench_iodialog_apply: the IO dialog writing edited mapping lines back to a device, with 300
// scripted lines: the script heap built anew (every device's scripts compiled), the device's lines
// replaced and de-duplicated and every mapping table rebuilt, as leaving the Events page or closing
// the dialog does it; against the frame period of 60 Hz (16.7 ms) in the same run.

#include "app/ktv_script_model.h"
#include "bench_compare.h"
#include "bench_widgets.h"
#include "io/ktv_iobase.h"
#include "io/ktv_iodialog_lines.h"
#include "widgets/ktv_widgetresolver.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

struct bench_device : ktv_iobase {
  bench_device() : ktv_iobase("midi", 3) {}
  std::string get_display_name() override { return "Midi"; }
  std::string key_to_text(int32_t a, int32_t b) override { return std::to_string(a) + "/" + std::to_string(b); }
  void text_to_key(const std::string&, int32_t&, int32_t&) override {}
};

void bench_apply(int count) {
  bench_device device;
  TiXmlElement element("copycontainer");
  for (int i = 0; i < count; ++i) {
    TiXmlElement line("iomapline");
    line.SetAttribute("keyA", 0);
    line.SetAttribute("keyB", i);
    line.SetAttribute("receiver", "/ktv/javascript");
    line.SetAttribute("type", 1);
    const std::string script = "var n = " + std::to_string(i) +
                               "; function on_trigger(v) { n += v; print_console('line ' + n); } function on_always() { n++; }";
    line.SetAttribute("script", iobase_script_encode(script).c_str());
    element.InsertEndChild(line);
  }
  iobase_set_mappings_xml(&device, element);
  iobase_rebuild_mappings(&device);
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
