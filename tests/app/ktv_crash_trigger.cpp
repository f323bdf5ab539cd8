// Linked only into the test build of the program (ktv_crashtest): once the start-up is done and the
// event loop runs, a worker thread of its own writes through a null pointer. The shipped program has
// no such code.

#include "core/ktv_crash.h"
#include "core/ktv_log.h"

#include <wx/app.h>
#include <wx/module.h>

#include <thread>

namespace {

void fault_on_worker_thread() {
  std::thread([] {
    install_se_translator();
    set_thread_name("crash_trigger");
    KTV_INFO("crash trigger: writing through a null pointer");
    volatile int* nowhere = nullptr;
    *nowhere = 1;
  }).detach();
}

class crash_trigger_module : public wxModule {
 public:
  bool OnInit() override {
    if (wxTheApp) wxTheApp->CallAfter([] { fault_on_worker_thread(); });
    return true;
  }
  void OnExit() override {}

 private:
  wxDECLARE_DYNAMIC_CLASS(crash_trigger_module);
};

wxIMPLEMENT_DYNAMIC_CLASS(crash_trigger_module, wxModule);

}  // namespace
