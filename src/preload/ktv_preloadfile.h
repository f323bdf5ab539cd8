#pragma once
// The preload file ("*.ktvpreload"): the root "lumeranta_preload_file" with its "version", one
// "clipdescription" per place that holds media (its "place" the 0-based place index, missing read as
// 0) and one "tabs" element after them.
//
// Reading is all or nothing: the file is parsed and every description is checked before the bank is
// touched, so a damaged, truncated or foreign file changes nothing. The place count a file needs is
// the highest "place" + 1 (or the number of descriptions when that is larger), bounded by
// kPreloadPlaceLimit; the tabs by kPreloadTabLimit. No GUI: the bank applies what this reads.

#include <tinyxml.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

inline constexpr const char* kPreloadFileRoot = "lumeranta_preload_file";
inline constexpr int32_t kPreloadFileVersion = 5006;
// The most places a preload file may ask for.
inline constexpr int32_t kPreloadPlaceLimit = 4096;
// The most tabs a preload file may hold.
inline constexpr int32_t kPreloadTabLimit = 1024;

struct t_preload_file {
  int32_t version = 0;
  int32_t places_needed = 0;
  // Copies of the descriptions by place; a later description of a place replaces an earlier one.
  std::map<int32_t, TiXmlElement> descriptions;
  std::optional<TiXmlElement> tabs;
};

// A "place" text: a whole decimal number 0 .. kPreloadPlaceLimit - 1, nothing else.
bool preload_file_place_value(const char* text, int32_t& place);

// Reads the document's text into out. False with the reason (for the operator) when the text is not
// a bounded, well-formed preload file; out is then left as it was.
bool preload_file_parse(std::string_view text, t_preload_file& out, std::string& reason);
// The same from a file.
bool preload_file_read(const std::string& path, t_preload_file& out, std::string& reason);
