// A PDF document as the media cache opens it: its pages counted and sized against the page cache's
// bounds, the page cache built on the builder thread and read back, or cut off by the media's end.
//
// Input: one byte (its lowest bit: the media ends while its cache is built, else once it is), then
// the document.

#include "fuzz_support.h"

#include "core/ktv_configuration.h"
#include "media/ktv_mediaclasspdf.h"

#include <chrono>
#include <thread>

namespace {
ktv_singleton_ref<ktv_configuration>* g_config = nullptr;  // kept until the process ends
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ktv::fuzz::start();
  g_config = new ktv_singleton_ref<ktv_configuration>;
  // Rendering is what takes the time: pages are cached at a small resolution, few of them, so that
  // the bounds are reached by the documents' sizes and counts, not by the renderer's time.
  (*g_config)->set_int("/media/pdf/", "pdf_render_resolution_dpi", 9);
  (*g_config)->set_int("/media/pdf/", "pdf_max_cached_pages", 8);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool cut_off = data[0] & 1;
  const std::string path = ktv::fuzz::write_input("fuzz.pdf", data + 1, size - 1);
  {
    ktv_mediaclasspdf media;
    if (media.openVerifyInit(path) && !cut_off) {
      // The builder answers within the fuzzer's time limit or the input is reported as too slow.
      while (media.cache_progress() < 1.0f && !media.is_broken()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
  }
  ktv::fuzz::flush_log();
  return 0;
}
