// A file-information cache file ("<cache>/fileinfo_cache/<key>.thumbnail") as the file browser
// reads it: the record up to its pixel count, then the thumbnail's pixels.
//
// The input is read twice: as the cache file itself (the zlib stream as stored), and as the record
// inside it, packed with zlib as the browser stores it, so that mutations reach the record's
// fields.

#include "fuzz_support.h"

#include "core/ktv_configuration.h"
#include "editor/ktv_fileinfo.h"

#include <zlib.h>

#include <optional>
#include <string>

namespace {
ktv_singleton_ref<ktv_configuration>* g_config = nullptr;  // kept until the process ends

void read_cache(const std::string& path) {
  ktv_fileinfo info;
  if (ktv_fileinfo::load_header(info, path)) ktv_fileinfo::load_thumbnail_pixels(info);
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ktv::fuzz::start();
  g_config = new ktv_singleton_ref<ktv_configuration>;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  read_cache(ktv::fuzz::write_input("stored.thumbnail", data, size));
  uLongf packed_size = compressBound(size);
  std::string packed(packed_size, '\0');
  if (compress(reinterpret_cast<Bytef*>(packed.data()), &packed_size, data, size) != Z_OK) return 0;
  read_cache(ktv::fuzz::write_input("record.thumbnail", reinterpret_cast<const uint8_t*>(packed.data()), packed_size));
  return 0;
}
