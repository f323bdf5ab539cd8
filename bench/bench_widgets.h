#pragma once
// A benchmark program with widgets, for its whole run: the sandbox, the toolkit's base, the
// configuration store held as the program holds it, and a widget registry (its pending deletions
// done and the registry gone at the end).

#include "bench_sandbox.h"
#include "core/ktv_configuration.h"
#include "widgets/ktv_widgetregistry.h"

#include <wx/init.h>

class bench_widget_program {
 public:
  bench_widget_program() { g_widgetregistry = new ktv_widgetregistry; }
  ~bench_widget_program() {
    for (int i = 0; i < 3; ++i) g_widgetregistry->delete_pending();
    delete g_widgetregistry;
    g_widgetregistry = nullptr;
  }
  bench_widget_program(const bench_widget_program&) = delete;
  bench_widget_program& operator=(const bench_widget_program&) = delete;

 private:
  const bool sandboxed_ = (bench_sandbox(), true);  // before the toolkit reads the folders
  wxInitializer wx_;
  ktv_singleton_ref<ktv_configuration> config_;
};
