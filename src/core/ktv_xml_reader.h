#pragma once
// The one way the program reads an XML document from outside (the configuration, a show archive's
// configuration, legacy show files and every later document): bounded in bytes and in element
// nesting before TinyXML sees it. TinyXML parses recursively, so a document nested deeply enough
// would overflow the stack; the nesting is measured first by a cheap scan that does not recurse.
//
// Only regular files are read; a FIFO, a device or a folder is refused without being opened for
// reading, so neither an endless stream nor a blocking open can stall the caller.
//
// This reader, like every other reader of outside input (show archive, OSC packets, frame-cache
// chunks, HAP, picture files, CITP/MSEX ...), has a fuzz target in tests/fuzz.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

class TiXmlDocument;

namespace ktv {

// An attribute whose value has a bound of its own (a path, a title).
struct xml_attribute_bound {
  std::string_view name;
  uint64_t max_bytes;
};

// The longest path and the longest title a document may hold.
inline constexpr uint64_t kXmlPathBytes = 4096;
inline constexpr uint64_t kXmlTitleBytes = 64u << 10;

// The path and title attributes of the show documents.
inline constexpr xml_attribute_bound kShowDocumentAttributeBounds[] = {
    {"movie", kXmlPathBytes},
    {"helper_texture", kXmlPathBytes},
    {"title", kXmlTitleBytes},
    {"animationtitle", kXmlTitleBytes},
};

// What a document may hold, bounded before TinyXML builds it: TinyXML spends about a hundred bytes
// on every element, attribute and text, so the object count bounds its memory where the byte count
// alone does not (a file of empty elements).
struct xml_limits {
  uint64_t max_bytes;
  int max_depth;  // element nesting, the root element counting 1
  // Elements, attributes, texts, comments and declarations together; one attribute value or text.
  // Left out, only the byte count bounds them.
  uint64_t max_nodes = UINT64_MAX;
  uint64_t max_value_bytes = UINT64_MAX;
  std::span<const xml_attribute_bound> attribute_bounds = {};
};

// The bounds of each kind of document.
inline constexpr xml_limits kConfigXmlLimits{16u << 20, 128, 1000000, 16u << 20};
inline constexpr xml_limits kShowListXmlLimits{1u << 20, 32, 100000, kXmlPathBytes};
inline constexpr xml_limits kDocumentXmlLimits{64u << 20, 256, 2000000, 16u << 20, kShowDocumentAttributeBounds};

enum class xml_read_status {
  ok,
  missing,     // no such file
  unreadable,  // there, but it cannot be opened or read (permissions, I/O error)
  damaged,     // not a bounded, well-formed document of the expected kind
};

struct xml_read_result {
  xml_read_status status = xml_read_status::ok;
  std::string reason;  // why, for the operator; empty when ok
  bool ok() const { return status == xml_read_status::ok; }
};

struct xml_read_options {
  xml_limits limits = kDocumentXmlLimits;
  // When not empty, the document's first element must have this name.
  std::string root;
  // When not empty, the file (after following symbolic links) must lie inside this folder.
  std::string confine_to_folder;
};

// The deepest element nesting of the text, counting stops once past stop_at (so the scan is linear
// and its answer bounded). Comments, CDATA sections, declarations and processing instructions do
// not nest; quoted attribute values are skipped.
int xml_nesting_depth(std::string_view text, int stop_at);

// Why the text holds more than the limits allow (nodes, a value too long), found by one linear scan
// that counts at least what TinyXML would build; empty when it stays within them. Nesting and bytes
// are checked apart.
std::string xml_content_beyond(std::string_view text, const xml_limits& limits);

// Parses the bytes into the document (cleared first). Empty text, a NUL byte, text past the bounds,
// a parse error or a wrong root give damaged with the reason, and the document stays empty.
xml_read_result parse_xml_text(std::string_view text, TiXmlDocument& document, const xml_read_options& options);

// Reads and parses the file. The document stays empty unless the result is ok.
xml_read_result read_xml_file(const std::string& path, TiXmlDocument& document, const xml_read_options& options);

// The bytes of a regular file of at most max_bytes, read without following the open of a FIFO or
// device. missing, unreadable, or damaged (not a regular file, too large, outside the folder).
xml_read_result read_bounded_file(const std::string& path, uint64_t max_bytes, std::string& bytes,
                                  const std::string& confine_to_folder = {});

}  // namespace ktv
