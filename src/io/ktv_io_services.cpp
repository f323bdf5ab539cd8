#include "io/ktv_io_services.h"

#include "core/ktv_text_scan.h"
#include "io/ktv_iobase.h"
#include "io/ktv_iotimer.h"

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

}  // namespace

std::vector<std::string> iobase_split_event_list(const std::string& text) {
  std::vector<std::string> parts;
  std::string piece;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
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

void iobase_simulate_event_list(const std::string& text) {
  for (const std::string& part : iobase_split_event_list(text)) iobase_simulate_event(part);
}

void iotimer_post_system_start() {
  if (g_iotimer) g_iotimer->post_timer_event(TIMER_SYSTEM_START);
}
