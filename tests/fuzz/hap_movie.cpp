// A movie file as the media cache probes it for HAP: the container opened by FFmpeg, the first
// video stream's tag, and its first frame's sections checked and decoded.

#include "fuzz_support.h"

#include "core/ktv_configuration.h"
#include "media/ktv_hap_probe.h"

namespace {
ktv_singleton_ref<ktv_configuration>* g_config = nullptr;  // kept until the process ends
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ktv::fuzz::start();
  // FFmpeg's allocations are bounded by the largest picture's memory: at the program's bound
  // (512 MiB) a 600-byte movie claiming a table of that size reaches the fuzzer's memory limit.
  // The bound itself is what is tested, at 32 MiB, as for the pictures.
  g_config = new ktv_singleton_ref<ktv_configuration>;
  (*g_config)->set_int("/media/images/", "image_maxbytes_to_open", 32 << 20);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  hap_probe(ktv::fuzz::write_input("fuzz.mov", data, size));
  return 0;
}
