// KTV_EDID_MGR's files, as a user hands them to it from its folder: the first byte chooses the kind,
// the rest is the file: an EDID file read into the connection record, or a display-configuration
// container decoded (the same reader "Apply Display configuration" uses before anything changes).

#include "fuzz_support.h"
#include "ktv_edid_files.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ktv::fuzz::start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if (data[0] & 1) {
    t_edid_connection_data record{};
    edid_file_read(record, ktv::fuzz::write_input("input.edid", data + 1, size - 1));
  } else {
    display_config_decode(std::string(ktv::fuzz::text_of(data + 1, size - 1)));
  }
  return 0;
}
