// The mapping lines of the IO devices: the mapping element in the configuration, the mapping table
// rebuilt from it, the mapping documents and the stored form of line scripts.
#include "io/ktv_iobase.h"

#include "core/ktv_configuration.h"
#include "core/ktv_file_io.h"
#include "core/ktv_log.h"
#include "core/ktv_text_scan.h"
#include "core/ktv_xml_reader.h"
#include "widgets/ktv_widgetresolver.h"

#include <lzf.h>
#include <tinyxml.h>
#include <wx/base64.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace {

constexpr const char* kMappingsError = "IO011: Could not open mappings - file, possibly malformed xml";
// Decoded scripts larger than this are refused: a stored script is a few kilobytes at most.
constexpr size_t kMaxScriptBytes = 16u << 20;
// The lines a mapping document may hold: every key pair of 128 DMX universes once. TinyXML spends
// about a kilobyte on a line of seven attributes, so a document's memory stays within a few dozen
// megabytes.
constexpr size_t kMaxMappingLines = 65536;
// A line is an element with at most seven attributes (eight nodes); the bound on nodes refuses a
// document of many more lines before it is parsed, its lines are counted after.
constexpr ktv::xml_limits kMappingXmlLimits{64u << 20, 256, kMaxMappingLines * 8 + 64, 16u << 20};

int32_t int_attribute(const TiXmlElement& element, const char* name, int32_t def) {
  int64_t value = 0;
  const char* text = element.Attribute(name);
  if (!text || !ktv::parse_whole_integer(text, value) || value < std::numeric_limits<int32_t>::min() ||
      value > std::numeric_limits<int32_t>::max()) {
    return def;
  }
  return static_cast<int32_t>(value);
}

double double_attribute(const TiXmlElement& element, const char* name, double def) {
  double value = 0;
  const char* text = element.Attribute(name);
  return text && ktv::parse_whole_double(text, value) ? value : def;
}

std::string lower_case(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The line elements of a mapping element: the first "iomapline" child and every element after it.
std::vector<const TiXmlElement*> line_elements(const TiXmlElement& element) {
  std::vector<const TiXmlElement*> lines;
  for (const TiXmlElement* child = element.FirstChildElement("iomapline"); child; child = child->NextSiblingElement()) {
    lines.push_back(child);
  }
  return lines;
}

// What makes two lines the same line: the key pair and the receiver, letter case significant. The
// receiver's text is the element's own.
struct t_line_identity {
  int32_t keyA, keyB;
  std::string_view receiver;
  bool operator==(const t_line_identity&) const = default;
};

struct t_line_identity_hash {
  size_t operator()(const t_line_identity& id) const {
    const size_t keys = std::hash<uint64_t>()((static_cast<uint64_t>(static_cast<uint32_t>(id.keyA)) << 32) |
                                              static_cast<uint32_t>(id.keyB));
    return keys ^ (std::hash<std::string_view>()(id.receiver) + 0x9e3779b97f4a7c15ull + (keys << 6) + (keys >> 2));
  }
};

t_line_identity line_identity(const TiXmlElement& line) {
  const char* receiver = line.Attribute("receiver");
  return {int_attribute(line, "keyA", IO_NO_KEY), int_attribute(line, "keyB", IO_NO_KEY),
          receiver ? std::string_view(receiver) : std::string_view()};
}

}  // namespace

std::string iobase_mappings_section_path(ktv_iobase* device) {
  ktv_singleton_ref<ktv_configuration> config;
  const std::string top = "/" + device->section_name() + "/";
  return top + "config" + std::to_string(config->get_int(top, "currentconfig", 0)) + "/";
}

TiXmlElement iobase_get_mappings_xml(ktv_iobase* device) {
  const std::string path = iobase_mappings_section_path(device);
  ktv_singleton_ref<ktv_configuration> config;
  return config->get_section_copy(path);
}

void iobase_set_mappings_xml(ktv_iobase* device, TiXmlElement element) {
  const std::string path = iobase_mappings_section_path(device);
  ktv_singleton_ref<ktv_configuration> config;
  config->replace_section_children(path, element);
}

void ktv_iobase::clear_mapping_table() {
  std::lock_guard lock(cache_lock_);
  for (auto& [keyA, row] : mapping_table_) {
    for (auto& [keyB, key] : row) {
      while (!key.lines.empty()) {
        remove_script_state(key.lines.back());
        key.lines.pop_back();
      }
      key.preview_items.clear();
    }
  }
  double_precision_cache_.clear();
  mapped_cache_.clear();
}

void ktv_iobase::rebuild_lines(std::span<const TiXmlElement* const> elements) {
  std::lock_guard lock(cache_lock_);
  for (const TiXmlElement* item : elements) {
    t_iomapline line;
    line.keyA = int_attribute(*item, "keyA", IO_NO_KEY);
    line.keyB = int_attribute(*item, "keyB", IO_NO_KEY);
    line.type = ioline_type_of_number(int_attribute(*item, "type", IOLINE_PASS_VALUE));
    line.delta = double_attribute(*item, "delta", 0);
    line.time = double_attribute(*item, "time", 0);
    if (ioline_passes_value(line.type) || line.type == IOLINE_PASS_OPPOSITE_VALUE) line.delta = line.time = 0;
    const char* receiver = item->Attribute("receiver");
    line.receiver = receiver ? receiver : "";
    if (const char* script = item->Attribute("script")) {
      line.script = iobase_script_decode(script);
      compile_line_script(line);
    }
    t_iokey_entry& key = mapping_table_[line.keyA][line.keyB];
    key.keyA = line.keyA;
    key.keyB = line.keyB;
    // The receiver's key pair only: a copy of the whole entry per line would copy the lines of a
    // key pair once for each of them.
    receiver_table_[lower_case(line.receiver)] = {line.keyA, line.keyB};
    key.lines.push_back(std::move(line));
  }
}

void iobase_rebuild_mappings(ktv_iobase* device) {
  device->clear_mapping_table();
  const TiXmlElement element = iobase_get_mappings_xml(device);
  device->rebuild_lines(line_elements(element));
}

void iobase_rebuild_all_mappings() {
  for (ktv_iobase* device : g_iobase_list) iobase_rebuild_mappings(device);
}

void ktv_iobase::apply_copycontainer(const TiXmlElement& element) {
  learn_list.clear();
  // A later line of the same key pair and receiver wins: walking from the end, the first of each
  // kind seen is the one kept, so the work grows with the lines, not with their square.
  const std::vector<const TiXmlElement*> lines = line_elements(element);
  std::unordered_set<t_line_identity, t_line_identity_hash> later;
  later.reserve(lines.size());
  std::vector<const TiXmlElement*> kept;
  kept.reserve(lines.size());
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    if (later.insert(line_identity(**it)).second) kept.push_back(*it);
  }
  std::reverse(kept.begin(), kept.end());
  replace_lines(kept);
}

void ktv_iobase::replace_lines(std::span<const TiXmlElement* const> lines) {
  {
    // Each line is copied once, into the store (no element around them is copied).
    const std::string path = iobase_mappings_section_path(this);
    ktv_singleton_ref<ktv_configuration> config;
    std::lock_guard lock(config->lock());
    if (TiXmlElement* section = config->find_section(path)) {
      section->Clear();
      for (const TiXmlElement* line : lines) section->InsertEndChild(*line);
    }
  }
  // The table is built from the elements just stored, not from another copy of them.
  clear_mapping_table();
  rebuild_lines(lines);
}

void ktv_iobase::remove_key_mappings(int32_t keyA, int32_t keyB) {
  {
    std::lock_guard lock(cache_lock_);
    if (auto a = mapping_table_.find(keyA); a != mapping_table_.end()) {
      if (auto b = a->second.find(keyB); b != a->second.end()) {
        for (t_iomapline& line : b->second.lines) remove_script_state(line);
        b->second.lines.clear();
      }
    }
  }
  const TiXmlElement current = iobase_get_mappings_xml(this);
  std::vector<const TiXmlElement*> kept;
  for (const TiXmlElement* line : line_elements(current)) {
    if (int_attribute(*line, "keyA", IO_NO_KEY) != keyA || int_attribute(*line, "keyB", IO_NO_KEY) != keyB) {
      kept.push_back(line);
    }
  }
  replace_lines(kept);
}

bool ktv_iobase::is_mapped(int32_t keyA, int32_t keyB) {
  {
    std::lock_guard lock(cache_lock_);
    if (auto a = mapped_cache_.find(keyA); a != mapped_cache_.end()) {
      if (auto b = a->second.find(keyB); b != a->second.end()) return b->second;
    }
  }
  bool answer = false;
  if (auto a = mapping_table_.find(keyA); a != mapping_table_.end()) {
    if (auto b = a->second.find(keyB); b != a->second.end()) answer = !b->second.lines.empty();
  }
  if (!answer) answer = is_double_precision(keyA, keyB - 1);
  std::lock_guard lock(cache_lock_);
  mapped_cache_[keyA][keyB] = answer;
  return answer;
}

void ktv_iobase::add_listener(ktv_iokey_listener* listener, int32_t keyA, int32_t keyB) {
  entry(keyA, keyB).listeners.insert(listener);
}

void ktv_iobase::remove_listener(ktv_iokey_listener* listener, int32_t keyA, int32_t keyB) {
  auto a = mapping_table_.find(keyA);
  if (a == mapping_table_.end()) return;
  if (auto b = a->second.find(keyB); b != a->second.end()) b->second.listeners.erase(listener);
}

std::vector<t_iopreview_item> ktv_iobase::collect_preview_textures(std::vector<t_iopreview_item>& out, ktv_widget*,
                                                                   int32_t keyA, int32_t keyB) {
  out.clear();
  if (!has_key(keyA, keyB)) return out;
  t_iokey_entry& key = entry(keyA, keyB);
  key.preview_items.clear();
  ktv_widgetresolver_ref resolver;
  for (const t_iomapline& line : key.lines) {
    const ktv_wptr<ktv_widget> widget = resolver->resolve(line.receiver);
    if (!widget) continue;
    GLuint texture = 0;
    if (line.receiver.find("preload") != std::string::npos) {
      texture = widget->get_io_preview_texture(ktv_widget::IO_PREVIEW_PRELOAD, line.delta);
    } else if (line.receiver.find("set") != std::string::npos) {
      // A line to the set plays the patch its delta names.
      texture = widget->get_io_preview_texture(ktv_widget::IO_PREVIEW_SET, line.delta);
    }
    if (texture != 0) key.preview_items.push_back({texture});
  }
  out = key.preview_items;
  return out;
}

bool ktv_iobase::save_file(const std::string& path) {
  TiXmlDocument document;
  document.LinkEndChild(new TiXmlDeclaration("1.0", "UTF-8", "no"));
  document.InsertEndChild(iobase_get_mappings_xml(this));
  return ktv::write_xml_file(path, document);
}

bool ktv_iobase::load_file(const std::string& path) {
  try {
    TiXmlDocument document;
    ktv::xml_read_options options;
    options.limits = kMappingXmlLimits;
    const ktv::xml_read_result read = ktv::read_xml_file(path, document, options);
    if (!read.ok()) {
      KTV_ERROR(std::string(kMappingsError) + " (" + path + ": " + read.reason + ")");
      return false;
    }
    const size_t lines = line_elements(*document.RootElement()).size();
    if (lines > kMaxMappingLines) {
      KTV_ERROR(std::string(kMappingsError) + " (" + path + ": it holds " + std::to_string(lines) +
                " mapping lines, more than the " + std::to_string(kMaxMappingLines) + " a device takes)");
      return false;
    }
    // The document's lines, de-duplicated, become the device's mapping element.
    apply_copycontainer(*document.RootElement());
    return true;
  } catch (...) {
    KTV_ERROR(kMappingsError);
    return false;
  }
}

// The script's bytes (UTF-8) compressed with LZF, then Base64. The output buffer is sized by bytes
// with LZF's worst-case growth, so every script is stored, whatever its characters.
std::string iobase_script_encode(const std::string& text) {
  if (text.empty() || text.size() > std::numeric_limits<unsigned>::max() / 2) return {};
  std::vector<char> packed(text.size() + text.size() / 16 + 64);
  const unsigned n = lzf_compress(text.data(), static_cast<unsigned>(text.size()), packed.data(),
                                  static_cast<unsigned>(packed.size()));
  if (n == 0) return {};
  return wxBase64Encode(packed.data(), n).utf8_string();
}

std::string iobase_script_decode(const std::string& text) {
  if (text.empty()) return {};
  size_t error_at = 0;
  const wxMemoryBuffer packed = wxBase64Decode(text.data(), text.size(), wxBase64DecodeMode_Strict, &error_at);
  if (packed.GetDataLen() == 0 || packed.GetDataLen() > std::numeric_limits<unsigned>::max() / 4) return {};
  for (size_t size = packed.GetDataLen() * 4; size <= kMaxScriptBytes; size *= 2) {
    std::vector<char> out(size, 0);
    errno = 0;
    const unsigned n = lzf_decompress(packed.GetData(), static_cast<unsigned>(packed.GetDataLen()), out.data(),
                                      static_cast<unsigned>(out.size()));
    if (n == 0) {
      if (errno == E2BIG) continue;
      return {};
    }
    const char* end = static_cast<const char*>(std::memchr(out.data(), 0, n));
    return std::string(out.data(), end ? static_cast<size_t>(end - out.data()) : n);
  }
  return {};
}
