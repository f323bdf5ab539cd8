#include "core/ktv_xml_reader.h"

#include <tinyxml.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace ktv {
namespace {

// The most bytes one UTF-8 sequence has.
constexpr size_t kUtf8LongestSequence = 4;

// TinyXML takes a tag for an element when its name starts with a letter, "_" or any byte from 127
// on; every other "<" opens a construct that ends at the next ">".
bool starts_element_name(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 127 || u == '_' || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

size_t after(std::string_view text, size_t from, std::string_view end) {
  const size_t at = text.find(end, from);
  return at == std::string_view::npos ? text.size() : at + end.size();
}

std::string real_path(const std::string& path) {
  char buffer[PATH_MAX];
  return ::realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}

xml_read_result failed(xml_read_status status, std::string reason) { return {status, std::move(reason)}; }

}  // namespace

int xml_nesting_depth(std::string_view text, int stop_at) {
  // Follows TinyXML's reading of tags closely enough that it never counts less than TinyXML nests:
  // it skips exactly what TinyXML skips (comments, CDATA, quoted attribute values) or less.
  int depth = 0;
  int deepest = 0;
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    const size_t open = text.find('<', i);
    if (open == std::string_view::npos) break;
    i = open + 1;
    if (i >= n) break;
    const char c = text[i];
    if (text.compare(i, 3, "!--") == 0) {
      i = after(text, i + 3, "-->");
    } else if (text.compare(i, 8, "![CDATA[") == 0) {
      i = after(text, i + 8, "]]>");
    } else if (c == '/') {
      if (depth > 0) --depth;
      i = after(text, i, ">");
    } else if (!starts_element_name(c)) {
      i = after(text, i, ">");  // declarations, processing instructions, anything unknown
    } else {
      size_t j = i;
      char quote = 0;
      for (; j < n; ++j) {
        const char d = text[j];
        if (quote) {
          if (d == quote) quote = 0;
        } else if (d == '"' || d == '\'') {
          quote = d;
        } else if (d == '>') {
          break;
        }
      }
      const bool self_closing = j < n && text[j - 1] == '/';
      if (!self_closing) {
        deepest = std::max(deepest, ++depth);
        if (deepest > stop_at) return deepest;
      }
      i = j + 1;
    }
  }
  return deepest;
}

namespace {

bool xml_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

uint64_t value_bound(std::string_view attribute, const xml_limits& limits) {
  for (const xml_attribute_bound& b : limits.attribute_bounds) {
    if (b.name == attribute) return std::min(b.max_bytes, limits.max_value_bytes);
  }
  return limits.max_value_bytes;
}

std::string value_too_long(std::string_view attribute, uint64_t bound) {
  if (attribute.empty()) return "a text longer than " + std::to_string(bound) + " bytes";
  return "an attribute \"" + std::string(attribute.substr(0, 64)) + "\" longer than " + std::to_string(bound) +
         " bytes";
}

}  // namespace

std::string xml_content_beyond(std::string_view text, const xml_limits& limits) {
  // Tags are delimited exactly as xml_nesting_depth delimits them. Every element, every "=" in a tag
  // (TinyXML makes no attribute without one), every text that is not only blanks, every comment and
  // every other construct counts one node.
  uint64_t nodes = 0;
  const std::string too_many = "more than " + std::to_string(limits.max_nodes) + " elements, attributes and texts";
  const auto count = [&] { return ++nodes <= limits.max_nodes; };
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    const size_t open = text.find('<', i);
    const size_t text_end = open == std::string_view::npos ? n : open;
    const size_t first = text.find_first_not_of(" \t\r\n", i);
    if (first != std::string_view::npos && first < text_end) {
      if (!count()) return too_many;
      if (text_end - i > limits.max_value_bytes) return value_too_long({}, limits.max_value_bytes);
    }
    if (open == std::string_view::npos) break;
    i = open + 1;
    if (i >= n) break;
    const char c = text[i];
    size_t end;
    if (text.compare(i, 3, "!--") == 0) {
      end = after(text, i + 3, "-->");
    } else if (text.compare(i, 8, "![CDATA[") == 0) {
      end = after(text, i + 8, "]]>");
    } else if (c == '/') {
      i = after(text, i, ">");
      continue;
    } else if (!starts_element_name(c)) {
      end = after(text, i, ">");
    } else {
      if (!count()) return too_many;
      size_t j = i;
      std::string_view attribute;  // the name before the last "=", while its value is still to come
      while (j < n && text[j] != '>') {
        const char d = text[j];
        if (d == '"' || d == '\'') {
          const size_t close = text.find(d, j + 1);
          const size_t stop = close == std::string_view::npos ? n : close;
          const uint64_t bound = value_bound(attribute, limits);
          if (stop - j - 1 > bound) return value_too_long(attribute, bound);
          attribute = {};
          j = close == std::string_view::npos ? n : close + 1;
        } else if (d == '=') {
          if (!count()) return too_many;
          ++j;
          while (j < n && xml_space(text[j])) ++j;
          if (j < n && text[j] != '"' && text[j] != '\'' && text[j] != '>') {
            size_t k = j;  // an unquoted value, read by TinyXML up to a blank or the tag's end
            while (k < n && !xml_space(text[k]) && text[k] != '>' && text[k] != '"' && text[k] != '\'') ++k;
            const uint64_t bound = value_bound(attribute, limits);
            if (k - j > bound) return value_too_long(attribute, bound);
            attribute = {};
            j = k;
          }
        } else if (xml_space(d)) {
          ++j;
        } else {
          size_t k = j;
          while (k < n && !xml_space(text[k]) && text[k] != '=' && text[k] != '>' && text[k] != '"' && text[k] != '\'')
            ++k;
          attribute = text.substr(j, k - j);
          j = k;
        }
      }
      i = j + 1;
      continue;
    }
    if (!count()) return too_many;
    // The construct's own delimiters take at most 16 bytes (subtracted, so an unbounded value cannot
    // wrap the sum round to a small bound).
    if (end - i > 16 && end - i - 16 > limits.max_value_bytes) return value_too_long({}, limits.max_value_bytes);
    i = end;
  }
  return {};
}

xml_read_result parse_xml_text(std::string_view text, TiXmlDocument& document, const xml_read_options& options) {
  document.Clear();
  document.ClearError();
  if (text.empty()) return failed(xml_read_status::damaged, "the file is empty");
  if (text.size() > options.limits.max_bytes) {
    return failed(xml_read_status::damaged, "larger than " + std::to_string(options.limits.max_bytes) + " bytes");
  }
  if (text.find('\0') != std::string_view::npos) return failed(xml_read_status::damaged, "binary data, not XML");
  if (xml_nesting_depth(text, options.limits.max_depth) > options.limits.max_depth) {
    return failed(xml_read_status::damaged,
                  "elements nested deeper than " + std::to_string(options.limits.max_depth) + " levels");
  }
  if (std::string beyond = xml_content_beyond(text, options.limits); !beyond.empty()) {
    return failed(xml_read_status::damaged, "it holds " + beyond);
  }
  // TinyXML wants a terminated text. It steps over a UTF-8 sequence by the length its lead byte
  // announces, also past the terminator when the text ends inside one, so the copy carries as many
  // terminators as the longest sequence has bytes.
  std::string copy(text);
  copy.append(kUtf8LongestSequence, '\0');
  document.Parse(copy.c_str(), nullptr, TIXML_ENCODING_UTF8);
  if (document.Error()) {
    std::string why = document.ErrorDesc() ? document.ErrorDesc() : "not well-formed XML";
    if (document.ErrorRow() > 0) why += " in line " + std::to_string(document.ErrorRow());
    document.Clear();
    document.ClearError();
    return failed(xml_read_status::damaged, why);
  }
  const TiXmlElement* root = document.RootElement();
  if (!root) {
    document.Clear();
    return failed(xml_read_status::damaged, "no XML element in it");
  }
  if (!options.root.empty() && root->ValueStr() != options.root) {
    const std::string found = root->ValueStr();
    document.Clear();
    return failed(xml_read_status::damaged, "a \"" + found + "\" document, not \"" + options.root + "\"");
  }
  return {};
}

xml_read_result read_bounded_file(const std::string& path, uint64_t max_bytes, std::string& bytes,
                                  const std::string& confine_to_folder) {
  bytes.clear();
  // Non-blocking: the open of a FIFO returns at once instead of waiting for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT) return failed(xml_read_status::missing, "no such file");
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
      return failed(xml_read_status::damaged, "not a regular file");
    }
    return failed(xml_read_status::unreadable, std::strerror(errno));
  }
  struct closer {
    int fd;
    ~closer() { ::close(fd); }
  } close_at_end{fd};

  struct stat st {};
  if (::fstat(fd, &st) != 0) return failed(xml_read_status::unreadable, std::strerror(errno));
  if (S_ISDIR(st.st_mode)) return failed(xml_read_status::damaged, "a folder, not a file");
  if (!S_ISREG(st.st_mode)) return failed(xml_read_status::damaged, "not a regular file");
  if (!confine_to_folder.empty()) {
    const std::string folder = real_path(confine_to_folder);
    const std::string file = real_path(path);
    if (folder.empty() || file.compare(0, folder.size() + 1, folder + "/") != 0) {
      return failed(xml_read_status::damaged, "it leads out of its folder (" + file + ")");
    }
  }
  const std::string too_large = "larger than " + std::to_string(max_bytes) + " bytes";
  if (static_cast<uint64_t>(st.st_size) > max_bytes) return failed(xml_read_status::damaged, too_large);
  bytes.reserve(static_cast<size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      bytes.clear();
      return failed(xml_read_status::unreadable, std::strerror(errno));
    }
    bytes.append(buffer, static_cast<size_t>(got));
    if (bytes.size() > max_bytes) {  // the file grew while it was read
      bytes.clear();
      return failed(xml_read_status::damaged, too_large);
    }
  }
  return {};
}

xml_read_result read_xml_file(const std::string& path, TiXmlDocument& document, const xml_read_options& options) {
  document.Clear();
  std::string bytes;
  xml_read_result result = read_bounded_file(path, options.limits.max_bytes, bytes, options.confine_to_folder);
  if (!result.ok()) return result;
  return parse_xml_text(bytes, document, options);
}

}  // namespace ktv
