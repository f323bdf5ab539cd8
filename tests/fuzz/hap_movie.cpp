// A movie file as the media cache probes it for HAP: the container opened by FFmpeg, the first
// video stream's tag, and its first frame's sections checked and decoded.

#include "fuzz_support.h"

#include "media/ktv_hap_probe.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ktv::fuzz::start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  hap_probe(ktv::fuzz::write_input("fuzz.mov", data, size));
  return 0;
}
