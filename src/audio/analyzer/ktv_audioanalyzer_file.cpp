// The analyser's file (".audioanalyzer"): root "lumeranta_audioanalyzer_file" with its "Version" and
// one "AudioSliderContainer" with the device, channel, dimmer and softness and one "Audioslider" per
// slider (width, position, sensitivity, "LocalID"), in list order and attribute order. Reals in six
// significant digits, "." as decimal point; no XML declaration.

#include "audio/analyzer/ktv_audioanalyzer.h"

#include "core/ktv_file_io.h"
#include "core/ktv_log.h"
#include "core/ktv_text_scan.h"
#include "core/ktv_xml_attr.h"
#include "core/ktv_xml_reader.h"
#include "widgets/ktv_widgetregistry.h"

#include <tinyxml.h>

#include <algorithm>
#include <cmath>
#include <set>

namespace {

// Saving and loading share these names, so a changed one leaves files written earlier unreadable.
constexpr const char* kRoot = "lumeranta_audioanalyzer_file";
constexpr const char* kContainer = "AudioSliderContainer";
constexpr const char* kSlider = "Audioslider";

void report(const std::string& what) { KTV_INFO("Audio analyzer file: " + what); }

// The attribute as a whole decimal integer; false (with a notice when it is there) otherwise.
bool read_whole_int(const TiXmlElement& e, const char* name, int64_t& value) {
  const char* text = e.Attribute(name);
  if (!text) return false;
  if (!ktv::parse_whole_integer(text, value)) {
    report(std::string(name) + "=\"" + text + "\" is no whole number; it is skipped");
    return false;
  }
  return true;
}

}  // namespace

void ktv_audioanalyzer::save_xml(TiXmlNode* parent) {
  if (!parent) return;
  TiXmlElement container(kContainer);
  xml_attr_write_int32(container, "AnalyzerDevice", get_device_selection());
  xml_attr_write_int32(container, "AnalyzerChannel", get_channel());
  xml_attr_write_double(container, "AnalyzerDimmer", get_dimmer());
  xml_attr_write_double(container, "AnalyzerSoftness", get_softness());
  // Each slider writes its own element into the container, in list order. This has to come before
  // the insertion below, because InsertEndChild stores a copy and later additions to the local
  // container would be lost.
  for (ktv_analyzer_slider* s : get_sliders()) s->save_xml(&container);
  parent->InsertEndChild(container);
}

// Works on the live sliders: it updates or creates those the element names, then removes the rest.
// Settings whose attribute is absent or refused keep their current value.
void ktv_audioanalyzer::load_xml(const TiXmlElement* element, uint32_t load_tag) {
  if (!element) return;
  int64_t number = 0;
  if (read_whole_int(*element, "AnalyzerDevice", number)) set_device_selection(number == 1 ? 1 : 0);
  if (read_whole_int(*element, "AnalyzerChannel", number)) {
    // The range is checked on the 64-bit number before the cast, so 4294967296 is refused and does
    // not wrap round to channel 0.
    if (number >= 0 && number <= kAnalyzerMaxLocalId) {
      set_channel(static_cast<int32_t>(number));
    } else {
      report("the channel " + std::to_string(number) + " is no channel; it stays " + std::to_string(get_channel()));
    }
  }
  float real = 0;
  if (xml_attr_read_float(*element, "AnalyzerDimmer", real)) set_dimmer(real);
  if (xml_attr_read_float(*element, "AnalyzerSoftness", real)) set_softness(real);

  std::set<int32_t> read;
  int32_t id = 0;
  for (const TiXmlElement* e = element->FirstChildElement(kSlider); e; e = e->NextSiblingElement(kSlider)) {
    // Without a "LocalID" the slider is the previous one's (the first: 0).
    if (e->Attribute("LocalID")) {
      // A refused "LocalID" leaves id as it was. With "3", "x" and then a slider without the
      // attribute, the second is skipped and the third is applied to slider 3 again.
      if (!read_whole_int(*e, "LocalID", number)) continue;
      if (number < 0 || number > kAnalyzerMaxLocalId) {
        report("the slider LocalID " + std::to_string(number) + " lies outside 0.." +
               std::to_string(kAnalyzerMaxLocalId) + "; the slider is skipped");
        continue;
      }
      id = static_cast<int32_t>(number);
    }
    // The numbers are only starting values, since the slider's load_xml follows. A negative index
    // means there is no slider to load into, and the id then does not count as read.
    const int index = set_slider(id, 0, 0.05f, 0.5f);
    if (index < 0) continue;
    get_sliders()[static_cast<size_t>(index)]->load_xml(e, load_tag);
    read.insert(id);
  }
  // Gathered first and removed afterwards, so that the list does not change while the loop walks
  // it. An element without any slider empties the whole layout.
  std::vector<ktv_analyzer_slider*> unread;
  for (ktv_analyzer_slider* s : get_sliders())
    if (!read.count(s->local_id)) unread.push_back(s);
  for (ktv_analyzer_slider* s : unread) remove_slider(s);
  // The set is ordered, so its last entry is the highest ID: after 0, 4 and 2 the next new slider
  // gets 5. With no slider read it gets 1.
  set_next_local_id((read.empty() ? 0 : std::max(*read.rbegin(), 0)) + 1);
}

void ktv_audioanalyzer::write_document(TiXmlDocument& document) {
  TiXmlElement root(kRoot);
  xml_attr_write_int32(root, "Version", kAudioAnalyzerFileVersion);
  save_xml(&root);
  document.InsertEndChild(root);
}

bool ktv_audioanalyzer::save_file(const std::string& path) {
  TiXmlDocument document;
  write_document(document);
  std::string why;
  if (ktv::write_xml_file(path, document, &why)) return true;
  KTV_ERROR("M017: Cannot save audio analyzer file " + path + ": " + why);
  return false;
}

bool ktv_audioanalyzer::read_document(const TiXmlDocument& document) {
  const TiXmlElement* root = document.FirstChildElement(kRoot);
  if (!root) return false;
  xml_attr_warn_newer_version(*root, kAudioAnalyzerFileVersion, "audioanalyzer");
  // A root without a container still counts as loaded; the current layout then simply stays.
  if (const TiXmlElement* container = root->FirstChildElement(kContainer))
    load_xml(container, g_widgetregistry ? g_widgetregistry->new_load_tag() : 0);
  return true;
}

bool ktv_audioanalyzer::load_file(const std::string& path) {
  TiXmlDocument document;
  ktv::xml_read_options options;
  options.root = kRoot;
  const ktv::xml_read_result result = ktv::read_xml_file(path, document, options);
  // The file was parsed into a local document, so up to here a failure has not touched the
  // analyser.
  if (!result.ok()) {
    KTV_ERROR("M017: Cannot load audio analyzer file " + path + ": " + result.reason);
    return false;
  }
  return read_document(document);
}
