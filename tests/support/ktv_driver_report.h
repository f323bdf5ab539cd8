#pragma once
// The test drivers of the program report on standard error in lines "driver <key> <numbers ...>";
// the tests read the last such line of a key.

#include <sstream>
#include <string>
#include <vector>

namespace ktv::test {

// The numbers after the last line of the text that begins with "driver " + key + " " (empty when
// there is none).
inline std::vector<double> last_driver_report(const std::string& text, const std::string& key) {
  const std::string head = "driver " + key + " ";
  const size_t at = text.rfind(head);
  if (at == std::string::npos) return {};
  const size_t end = text.find('\n', at);
  std::istringstream line(
      text.substr(at + head.size(), end == std::string::npos ? std::string::npos : end - at - head.size()));
  std::vector<double> numbers;
  for (double v; line >> v;) numbers.push_back(v);
  return numbers;
}

}  // namespace ktv::test
