// The script of a mapping line as stored in a mapping file's "script" attribute (LZF, then
// Base64): decoded as the mapping table's rebuild decodes it, and encoded again.

#include "fuzz_support.h"

#include "io/ktv_iobase.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ktv::fuzz::start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string script = iobase_script_decode(std::string(ktv::fuzz::text_of(data, size)));
  // What decodes is stored again by the next save.
  if (!script.empty() && iobase_script_decode(iobase_script_encode(script)) != script) __builtin_trap();
  return 0;
}
