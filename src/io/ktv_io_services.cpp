#include "io/ktv_io_services.h"

std::vector<std::string> iobase_split_event_list(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    std::string part = text.substr(start, comma - start);
    const auto first = part.find_first_not_of(" \t");
    const auto last = part.find_last_not_of(" \t");
    part = first == std::string::npos ? std::string() : part.substr(first, last - first + 1);
    if (!part.empty()) parts.push_back(part);
    start = comma + 1;
  }
  return parts;
}

void iobase_simulate_event_list(const std::string& text) {
  // The IO devices that take simulated events register with the IO core; none exists yet.
  (void)iobase_split_event_list(text);
}

void iotimer_post_system_start() {}
