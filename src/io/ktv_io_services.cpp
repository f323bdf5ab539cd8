#include "io/ktv_io_services.h"

#include "core/ktv_text_scan.h"
#include "io/ktv_iobase.h"
#include "io/ktv_iotimer.h"

#include <charconv>

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// The end of the quoted text that begins at text[start] (a double quote): the index of its closing
// quote (a doubled quote inside stands for one), npos when it is not closed before the end.
size_t closing_quote(std::string_view text, size_t start) {
  for (size_t i = start + 1; i < text.size(); ++i) {
    if (text[i] != '"') continue;
    if (i + 1 < text.size() && text[i + 1] == '"') {
      ++i;
      continue;
    }
    return i;
  }
  return std::string_view::npos;
}

}  // namespace

std::vector<std::string> iobase_event_tokens(std::string_view text) {
  std::vector<std::string> tokens;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_blank(text[i])) ++i;
    if (i >= text.size()) break;
    if (text[i] == '"') {
      const size_t close = closing_quote(text, i);
      if (close != std::string_view::npos && (close + 1 == text.size() || is_blank(text[close + 1]))) {
        std::string token;
        for (size_t k = i + 1; k < close; ++k) {
          token += text[k];
          if (text[k] == '"') ++k;  // a doubled quote
        }
        tokens.push_back(std::move(token));
        i = close + 1;
        continue;
      }
    }
    const size_t start = i;
    while (i < text.size() && !is_blank(text[i])) ++i;
    tokens.emplace_back(text.substr(start, i - start));
  }
  return tokens;
}

std::string iobase_event_text(const std::string& device_name, const std::string& key_text, float value, int32_t kind) {
  std::string key = key_text;
  const bool quote = key.empty() || key.find_first_of(" \t\r\n,") != std::string::npos || key[0] == '"';
  if (quote) {
    key = "\"";
    for (char c : key_text) {
      key += c;
      if (c == '"') key += '"';
    }
    key += '"';
  }
  // The number in the "C" form whatever the locale: a decimal comma would split the text.
  char number[64];
  const auto done =
      std::to_chars(number, number + sizeof number, static_cast<double>(value), std::chars_format::fixed, 6);
  const char* word = kind == 1 ? "fix" : kind == 2 ? "increment" : kind == 3 ? "decrement" : "none";
  return device_name + " " + key + " " + std::string(number, done.ptr) + " " + word;
}

std::vector<std::string> iobase_split_event_list(const std::string& text) {
  std::vector<std::string> parts;
  std::string piece;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // A quoted key stays whole, commas and all.
    if (c == '"' && (piece.empty() || is_blank(piece.back()))) {
      const size_t close = closing_quote(text, i);
      if (close != std::string::npos &&
          (close + 1 == text.size() || is_blank(text[close + 1]) || text[close + 1] == ',')) {
        piece.append(text, i, close + 1 - i);
        i = close;
        continue;
      }
    }
    if (c != ',') {
      piece += c;
      continue;
    }
    // After a lone device name and a blank, a comma followed by a blank or the end is the key.
    const bool follows_name = !piece.empty() && is_blank(piece.back()) && ktv::split_blanks(piece).size() == 1;
    const bool stands_alone = i + 1 == text.size() || is_blank(text[i + 1]);
    if (follows_name && stands_alone) {
      piece += c;
      continue;
    }
    parts.push_back(trimmed(piece));
    piece.clear();
  }
  parts.push_back(trimmed(piece));
  return parts;
}

void iobase_simulate_event_list(const std::string& text, t_io_forward forward) {
  for (const std::string& part : iobase_split_event_list(text)) iobase_simulate_event(part, forward);
}

void iotimer_post_system_start() {
  if (g_iotimer) g_iotimer->post_timer_event(TIMER_SYSTEM_START);
}
