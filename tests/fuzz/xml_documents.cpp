// The bounded XML reader on any bytes, as each kind of document reads them: the configuration (and
// a show's copy of it, which the configuration store loads for comparing), the legacy show file
// that lists a show's member documents, and the bounds of every other document.

#include "fuzz_support.h"

#include "app/ktv_show_loading.h"
#include "core/ktv_configuration.h"
#include "core/ktv_xml_reader.h"

#include <tinyxml.h>

#include <optional>
#include <vector>

namespace {
ktv_singleton_ref<ktv_configuration>* g_config = nullptr;  // kept until the process ends
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ktv::fuzz::start();
  g_config = new ktv_singleton_ref<ktv_configuration>;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = ktv::fuzz::text_of(data, size);
  for (const ktv::xml_limits& limits : {ktv::kConfigXmlLimits, ktv::kShowListXmlLimits, ktv::kDocumentXmlLimits}) {
    TiXmlDocument document;
    ktv::parse_xml_text(text, document, {limits, {}, {}});
  }
  // A show's configuration, compared with the program's as the project settings do.
  if ((*g_config)->load_project_config_from_bytes(text)) {
    int32_t system_int = 0, project_int = 0;
    double system_double = 0, project_double = 0;
    std::string system_text, project_text;
    (*g_config)->compare_int("/windows/misc/", "track_count", 1, system_int, project_int);
    (*g_config)->compare_double("/render/", "fps", 60, system_double, project_double);
    (*g_config)->compare_string("/windows/misc/", "defaultshowfile", "", system_text, project_text);
  }
  std::vector<t_legacy_show_member> members;
  std::string problem;
  read_legacy_show_file(ktv::fuzz::write_input("show.xml", data, size), members, &problem);
  return 0;
}
