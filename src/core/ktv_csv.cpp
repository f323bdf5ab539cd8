/*
 * Writes and reads delimited text held in memory. The writer appends values to one string and
 * tracks whether a delimiter is due; the reader steps through its text line by line, splits each
 * line into values and hands them out in order. Each read_line must succeed before values are
 * extracted, since it replaces the values and restarts their position.
 */
#include "core/ktv_csv.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <utility>

namespace mini::csv {

namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // An empty search text matches at every position, so the loop would never end.
  if (from.empty()) return;
  // The search resumes behind the inserted text, so replacing one quote by two does not find its
  // own output again.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

// Surrounding quotes stay in the values; trimmed removes them later. With comma and double quote,
// a,"b,c",d gives a then "b,c" then d. An empty line gives one empty value, and a trailing
// delimiter adds an empty last one.
std::vector<std::string> split_line(std::string_view line, char delimiter, char quote) {
  std::vector<std::string> values(1);
  bool in_quote = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    // Fetched anew for each character, because emplace_back may move the values and leave an older
    // reference dangling.
    std::string& value = values.back();
    if (in_quote) {
      if (c != quote) {
        value += c;
      } else if (i + 1 < line.size() && line[i + 1] == quote) {
        value += quote;
        ++i;
      } else {
        value += quote;
        in_quote = false;
      }
    } else if (c == delimiter) {
      values.emplace_back();
    } else {
      // A quote opens a quoted value only as its first character; in 5" it is ordinary text.
      if (c == quote && value.empty()) in_quote = true;
      value += c;
    }
  }
  return values;
}

// ---- writer ----

void ostringstream::enable_surround_quote_on_str(bool enable, char quote, std::string escape) {
  quote_ = enable;
  quote_char_ = quote;
  quote_escape_ = std::move(escape);
}

void ostringstream::begin_value() {
  // A flag decides this rather than the text written so far, so an empty first value is still
  // followed by a delimiter.
  if (line_started_) text_ += delimiter_;
  line_started_ = true;
}

ostringstream& ostringstream::operator<<(int value) {
  begin_value();
  text_ += std::to_string(value);
  return *this;
}

ostringstream& ostringstream::operator<<(std::string_view text) {
  begin_value();
  if (!quote_) {
    text_ += text;
    return *this;
  }
  std::string value(text);
  replace_all(value, std::string_view(&quote_char_, 1), quote_escape_);
  text_ += quote_char_;
  text_ += value;
  text_ += quote_char_;
  return *this;
}

ostringstream& ostringstream::end_line() {
  text_ += '\n';
  line_started_ = false;
  return *this;
}

// ---- reader ----

istringstream::istringstream(std::string text, std::string file_name, size_t max_line)
    : text_(std::move(text)), file_name_(std::move(file_name)), max_line_(max_line) {
  // Skips a UTF-8 byte order mark, which would otherwise become part of the first value.
  if (text_.compare(0, 3, "\xEF\xBB\xBF") == 0) pos_ = 3;
}

void istringstream::enable_trim_quote_on_str(bool enable, char quote, std::string escape) {
  trim_quote_ = enable;
  quote_char_ = quote;
  quote_escape_ = std::move(escape);
}

// The first empty line ends the reading for good, even if more text follows. A last line without a
// line break is still read.
bool istringstream::read_line() {
  values_.clear();
  next_value_ = 0;
  if (ended_ || pos_ >= text_.size()) {
    ended_ = true;
    return false;
  }
  size_t end = text_.find('\n', pos_);
  if (end == std::string::npos) end = text_.size();
  // Checked before the position moves, so calling again after the exception meets the same line
  // and throws again. A carriage return counts towards the length.
  if (end - pos_ > max_line_) {
    throw std::length_error("line " + std::to_string(line_number_ + 1) + " of " + file_name_ + " is longer than " +
                            std::to_string(max_line_) + " bytes");
  }
  std::string line = text_.substr(pos_, end - pos_);
  pos_ = end + 1;
  std::erase(line, '\r');
  ++line_number_;
  if (line.empty()) {
    ended_ = true;
    return false;
  }
  values_ = split_line(line, delimiter_, quote_char_);
  return true;
}

std::string istringstream::trimmed(std::string value) const {
  if (!trim_quote_) return value;
  // The size test keeps a lone quote from being taken as both the opening and the closing one.
  if (value.size() >= 2 && value.front() == quote_char_ && value.back() == quote_char_) {
    value = value.substr(1, value.size() - 2);
  }
  replace_all(value, quote_escape_, std::string_view(&quote_char_, 1));
  return value;
}

std::string istringstream::get_delimited_str() {
  if (next_value_ >= values_.size()) {
    // Counts the missing value as well, so the position named in a conversion error stays right.
    ++next_value_;
    return {};
  }
  return trimmed(values_[next_value_++]);
}

istringstream& istringstream::operator>>(int& value) {
  const std::string token = get_delimited_str();
  const char* begin = token.c_str();
  while (*begin && std::isspace(static_cast<unsigned char>(*begin))) ++begin;
  char* end = nullptr;
  // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would reject
  // a good number.
  errno = 0;
  const long long number = std::strtoll(begin, &end, 10);
  // A missing or empty value has no digits and throws here too; the caller's variable is then
  // unchanged. The position in the message counts from 1, because the token has already been
  // taken.
  if (end == begin || errno == ERANGE || number < INT_MIN || number > INT_MAX) {
    throw conversion_error(
        "csv::ifstream Conversion error at line no.:" + std::to_string(line_number_) + ", filename:" + file_name_ +
        ", token position:" + std::to_string(next_value_) + ", token:" + token +
        ", function:" + "class mini::csv::ifstream &__cdecl operator >><int>(class mini::csv::ifstream &,int &)");
  }
  value = static_cast<int>(number);
  return *this;
}

}  // namespace mini::csv
