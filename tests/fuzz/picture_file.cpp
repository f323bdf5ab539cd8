// A picture file as the media cache opens it: a single picture (its format by its content, else by
// its name) loaded on the picture's loader thread, and the same file as a picture sequence, a mask
// or a dome picture reads it (its format by its name). Bounded by its header before decoding.
//
// Input: one byte choosing the file's extension, then the file.

#include "fuzz_support.h"

#include "core/ktv_configuration.h"
#include "media/ktv_cached_pic.h"
#include "media/ktv_picture_file.h"

#include <FreeImage.h>

#include <optional>

namespace {
const char* const kExtensions[] = {"png", "jpg", "bmp", "tga", "tif", "gif", "psd", "exr", "hdr", "dds", "pcx", "ppm"};
ktv_singleton_ref<ktv_configuration>* g_config = nullptr;  // kept until the process ends
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ktv::fuzz::start();
  g_config = new ktv_singleton_ref<ktv_configuration>;
  // A picture may claim up to the memory bound in its header, and a decoder fills its whole bitmap
  // before it finds the data short: at the program's bound (512 MiB) a run of such inputs passes
  // the fuzzer's memory limit. The bound itself is what is tested, at 32 MiB.
  (*g_config)->set_int("/media/images/", "image_maxbytes_to_open", 32 << 20);
  FreeImage_Initialise(FALSE);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string path =
      ktv::fuzz::write_input(std::string("fuzz.") + kExtensions[data[0] % std::size(kExtensions)], data + 1, size - 1);
  {
    ktv_cached_pic picture;
    if (picture.openVerifyInit(path)) picture.wait_loaded();
  }
  std::string why;
  load_bounded_picture(FreeImage_GetFIFFromFilename(path.c_str()), path, why);
  ktv::fuzz::flush_log();
  return 0;
}
