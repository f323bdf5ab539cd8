/*
 * Turns the XML of a preload file, from memory or from disk, into a t_preload_file. Both entry
 * points parse with the same limits and root name and then hand the document to one reader. That
 * reader collects into a local result and moves it to the caller only after the last check has
 * passed, so a failure at either stage yields a reason and no partial data.
 */
#include "preload/ktv_preloadfile.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "core/ktv_xml_reader.h"

bool preload_file_place_value(const char* text, int32_t& place) {
  if (!text || !*text) return false;
  const size_t n = std::strlen(text);
  // Ten digits reach at most 9999999999, which an int64_t holds, so the conversion cannot
  // overflow. Leading zeros are accepted: "0012" reads as 12, while "4096" fails the limit test.
  if (n > 10) return false;
  for (size_t i = 0; i < n; ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text, text + n, value);
  if (error != std::errc() || end != text + n || value >= kPreloadPlaceLimit) return false;
  place = static_cast<int32_t>(value);
  return true;
}

namespace {

bool read_document(const TiXmlDocument& document, t_preload_file& out, std::string& reason) {
  const TiXmlElement* root = document.RootElement();
  if (!root || std::strcmp(root->Value(), kPreloadFileRoot) != 0) {
    reason = "not a preload file";
    return false;
  }
  t_preload_file file;
  if (const char* version = root->Attribute("version")) {
    int64_t v = 0;
    const auto [end, error] = std::from_chars(version, version + std::strlen(version), v);
    // The version is kept, never interpreted: an unreadable one reads as 0.
    if (error == std::errc() && v >= INT32_MIN && v <= INT32_MAX) file.version = static_cast<int32_t>(v);
    (void)end;
  }
  int32_t count = 0, highest = -1;
  for (const TiXmlElement* e = root->FirstChildElement("clipdescription"); e;
       e = e->NextSiblingElement("clipdescription")) {
    // Stays 0 when the attribute is missing, so of several descriptions without a place the last
    // one is kept.
    int32_t place = 0;
    if (const char* text = e->Attribute("place"); text && !preload_file_place_value(text, place)) {
      reason = std::string("a description has the place \"") + text + "\" (whole numbers 0 to " +
               std::to_string(kPreloadPlaceLimit - 1) + ")";
      return false;
    }
    if (++count > kPreloadPlaceLimit) {
      reason = "more than " + std::to_string(kPreloadPlaceLimit) + " descriptions";
      return false;
    }
    highest = std::max(highest, place);
    // A copy, because the document and its nodes end with the calling function.
    file.descriptions.insert_or_assign(place, *e);
  }
  // Descriptions for places 3 and 7 need max(2, 8) = 8 places; three that all name place 0 need
  // max(3, 1) = 3.
  file.places_needed = std::max(count, highest + 1);
  if (const TiXmlElement* tabs = root->FirstChildElement("tabs")) {
    int32_t count = 0;
    for (const TiXmlElement* e = tabs->FirstChildElement("tab"); e; e = e->NextSiblingElement("tab")) {
      // Only the number of tabs is checked here; their contents are copied unread.
      if (++count > kPreloadTabLimit) {
        reason = "more than " + std::to_string(kPreloadTabLimit) + " tabs";
        return false;
      }
    }
    file.tabs.emplace(*tabs);
  }
  out = std::move(file);
  return true;
}

}  // namespace

bool preload_file_parse(std::string_view text, t_preload_file& out, std::string& reason) {
  TiXmlDocument document;
  const ktv::xml_read_result result =
      ktv::parse_xml_text(text, document, {ktv::kDocumentXmlLimits, kPreloadFileRoot, {}});
  if (!result.ok()) {
    reason = result.reason;
    return false;
  }
  return read_document(document, out, reason);
}

bool preload_file_read(const std::string& path, t_preload_file& out, std::string& reason) {
  TiXmlDocument document;
  const ktv::xml_read_result result =
      ktv::read_xml_file(path, document, {ktv::kDocumentXmlLimits, kPreloadFileRoot, {}});
  if (!result.ok()) {
    reason = result.reason.empty() ? "the file cannot be read" : result.reason;
    return false;
  }
  return read_document(document, out, reason);
}
