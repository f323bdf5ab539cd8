// A projection-mapping file as the surface loads it, on the mapping tests' square output and
// widget registry. Each input gets a surface of its own: a surface keeps every element it ever held
// (undo brings them back as the same objects) until it goes, so one surface for every input would
// only measure how many inputs the fuzzer has tried.

#include "fuzz_support.h"

#include <cctype>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/ktv_undoable.h"
#include "mapping/ktv_keystone2.h"
#include "mapping/mapping_test_support.h"

namespace {
ktv::fuzz::fixture_instance<ktv::test::mapping_test>* g_world = nullptr;  // kept until the process ends

// A bitmask record may ask for a white raster of up to the program's pixel bound without any data:
// the painter fills it, uploads it and compresses it for its undo step, a second or more under the
// sanitizer for a record of a few million pixels, so the fuzzer would report the legal cost of a
// big mask as a slow input. Records above this size are left out here; the bound itself and the
// refusals past it are tested in the bitmask reader's tests.
constexpr long long kFuzzBitmaskPixels = 1 << 20;

// The number an attribute of a tag starts with, as the reader takes it (0 when there is none); the
// attribute may be quoted either way and have blanks around its "=".
long long attribute_number(std::string_view tag, std::string_view name) {
  for (size_t at = tag.find(name); at != std::string_view::npos; at = tag.find(name, at + 1)) {
    size_t i = at + name.size();
    while (i < tag.size() && std::isspace(static_cast<unsigned char>(tag[i]))) ++i;
    if (i >= tag.size() || tag[i] != '=') continue;
    ++i;
    while (i < tag.size() && std::isspace(static_cast<unsigned char>(tag[i]))) ++i;
    if (i >= tag.size() || (tag[i] != '"' && tag[i] != '\'')) continue;
    const std::string digits(tag.substr(i + 1, 12));
    return std::atoll(digits.c_str());
  }
  return 0;
}

// Whether any "Bitmask" tag of the input asks for more than kFuzzBitmaskPixels.
bool asks_for_a_large_bitmask(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (size_t tag = text.find("<Bitmask"); tag != std::string_view::npos; tag = text.find("<Bitmask", tag + 1)) {
    const size_t end = text.find('>', tag);
    const std::string_view inside =
        text.substr(tag, end == std::string_view::npos ? std::string_view::npos : end - tag);
    const long long width = attribute_number(inside, "width"), height = attribute_number(inside, "height");
    if (width > 0 && height > 0 && width > kFuzzBitmaskPixels / height) return true;
  }
  return false;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ktv::fuzz::start();
  g_world = new ktv::fuzz::fixture_instance<ktv::test::mapping_test>;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (asks_for_a_large_bitmask(data, size)) return 0;
  {
    ktv_keystone2 surface;
    surface.load_from_path(ktv::fuzz::write_input("fuzz.ktvkeystone2", data, size));
  }
  undo_group_commit();
  undo_groups_clear();
  g_widgetregistry->delete_pending();
  return 0;
}
