/*
 * Parses a pool text into items and draws a random number from them. The text is cut at commas,
 * then at "x" for the count and at "-" for the range, and a piece that fails a step is dropped
 * without stopping the rest. The draw works on the counts, so a large count costs no memory.
 */
#include "controls/ktv_number_pool.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <random>

namespace {

// Splits at the separator; empty pieces between two separators stay, one trailing empty piece is
// dropped.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t at = text.find(separator, start);
    if (at == std::string::npos) {
      if (start < text.size()) parts.push_back(text.substr(start));
      break;
    }
    parts.push_back(text.substr(start, at - start));
    start = at + 1;
  }
  return parts;
}

// Optional leading white space, optional sign, digits and nothing after them.
std::optional<int64_t> read_integer(const std::string& text) {
  if (text.empty()) return std::nullopt;
  // strtoll reports an overflow through errno but does not clear it on success, so an old ERANGE
  // would reject a good number.
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (end == text.c_str() || *end != '\0' || errno == ERANGE) return std::nullopt;
  if (!std::isdigit(static_cast<unsigned char>(end[-1]))) return std::nullopt;
  return v;
}

std::optional<int32_t> read_int32(const std::string& text) {
  const auto v = read_integer(text);
  if (!v || *v < INT32_MIN || *v > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(*v);
}

}  // namespace

// "5x7-9" splits into "5" and "7-9" and becomes {5, 7, 9}; "3x4" has a single bound and becomes
// {3, 4, 4}. A number outside the 32-bit range drops its item and is not clamped.
std::vector<t_pool_item> number_pool_items(const std::string& text) {
  std::vector<t_pool_item> items;
  for (const std::string& piece : split(text, ',')) {
    const std::vector<std::string> xs = split(piece, 'x');
    int64_t count = 1;
    std::string term;
    if (xs.size() == 1) {
      term = xs[0];
    } else if (xs.size() == 2) {
      const auto c = read_integer(xs[0]);
      if (!c) continue;
      count = *c;
      term = xs[1];
    } else {
      // Reached by an empty piece, as in "1,,2", and by one with more than one "x".
      continue;
    }
    const std::vector<std::string> bounds = split(term, '-');
    std::optional<int32_t> lo, hi;
    if (bounds.size() == 1) {
      lo = hi = read_int32(bounds[0]);
    } else if (bounds.size() == 2) {
      lo = read_int32(bounds[0]);
      hi = read_int32(bounds[1]);
    }
    if (!lo || !hi || count <= 0) continue;
    items.push_back({count, std::min(*lo, *hi), std::max(*lo, *hi)});
  }
  return items;
}

int32_t number_list_pick(const std::string& text) {
  const std::vector<t_pool_item> items = number_pool_items(text);
  // Every entry of the pool equally likely: an entry index over the summed counts (capped so the
  // sum cannot overflow), then the entry itself.
  int64_t total = 0;
  for (const t_pool_item& item : items) total += std::min<int64_t>(item.count, INT32_MAX);
  // Must come before the draw, since a distribution over 0..-1 is not allowed.
  if (total == 0) return 0;
  std::random_device device;
  std::mt19937 generator(device());
  int64_t index = std::uniform_int_distribution<int64_t>(0, total - 1)(generator);
  for (const t_pool_item& item : items) {
    // The cap has to match the one in the sum, or the index would run past the items. For counts
    // 1, 1, 3 the total is 5, and index 3 becomes 2, then 1, which falls in the third item.
    const int64_t count = std::min<int64_t>(item.count, INT32_MAX);
    if (index >= count) {
      index -= count;
      continue;
    }
    if (item.lo == item.hi) return item.lo;
    return std::uniform_int_distribution<int32_t>(item.lo, item.hi)(generator);
  }
  return 0;
}

bool is_pool_expression(const std::string& text) {
  if (text.empty()) return false;
  size_t i = (text[0] == '-' || text[0] == '+') ? 1 : 0;
  // A lone sign has no digits for the loop to test and would otherwise pass as a plain integer.
  if (i == text.size()) return true;
  for (; i < text.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return true;
  }
  return false;
}
