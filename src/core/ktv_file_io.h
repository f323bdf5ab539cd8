#pragma once
// Whole-file reads and crash-safe writes.
//
// Every file the program writes (configuration, shows, playlists, sets, mappings) goes through
// write_file_atomically: the bytes go to a private temporary file in the same folder, are flushed to
// the disk and then renamed over the old file, so a crash or a full disk never leaves a half-written
// file behind; the old file stays until the new one is complete.

#include <optional>
#include <string>
#include <string_view>

class TiXmlDocument;

namespace ktv {

// The whole file, or nothing when it cannot be opened or read.
std::optional<std::string> read_whole_file(const std::string& path);

// True when the new contents are in place. On failure the old file is untouched and error_text
// (when given) says why.
bool write_file_atomically(const std::string& path, std::string_view bytes, std::string* error_text = nullptr);

// The XML document, indented by two blanks, written through write_file_atomically.
bool write_xml_file(const std::string& path, const TiXmlDocument& document, std::string* error_text = nullptr);

// Moves a damaged file aside as "<path>.damaged-<date>-<time>" (with a counter when that exists) and
// returns the new name; empty when it could not be moved.
std::string keep_damaged_file(const std::string& path);

}  // namespace ktv
