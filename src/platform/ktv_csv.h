#pragma once
// Small CSV streams for the subtitle files of the playlist (namespace mini::csv): a writer that
// builds the file's text in memory (the caller stores it in one piece), and a reader over a file's
// text that was read whole and bounded by the caller.
//
// Writer: a separator between values, ints unquoted, texts optionally between quote characters with
// every quote character inside replaced, one line end ("\n") per line.
// Reader: a UTF-8 byte-order mark at the start is skipped; lines are read one by one and reading
// stops at the first empty line or the end; carriage returns never enter a value; a line splits at
// every separator outside quotes, where a quote opens only as the first character of a value and two
// quote characters inside quotes stand for one; a value that starts and ends with the quote
// character loses both, then the replacement text turns back into the quote character.
//
// Any thread; an object is used by one thread at a time.

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace mini::csv {

// A value that does not read as the number asked for.
class conversion_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ostringstream {
 public:
  void set_delimiter(char delimiter) { delimiter_ = delimiter; }
  // Text values between quote characters, each quote inside written as the escape text.
  void enable_surround_quote_on_str(bool enable, char quote, std::string escape);
  ostringstream& operator<<(int value);
  ostringstream& operator<<(std::string_view text);
  // Ends the line.
  ostringstream& end_line();
  const std::string& str() const { return text_; }

 private:
  void begin_value();
  std::string text_;
  char delimiter_ = ',';
  bool quote_ = false;
  char quote_char_ = '"';
  std::string quote_escape_ = "&quot;";
  bool line_started_ = false;
};

class istringstream {
 public:
  // text: the whole file; file_name: for the messages; a line longer than max_line bytes throws
  // std::length_error.
  istringstream(std::string text, std::string file_name, size_t max_line = 65536);
  void set_delimiter(char delimiter) { delimiter_ = delimiter; }
  // Values between quote characters lose them, and the escape text becomes the quote character.
  void enable_trim_quote_on_str(bool enable, char quote, std::string escape);
  // The next line; false at the end of the text or at an empty line (also for every later call).
  bool read_line();
  // The number of separators of the current line outside quotes.
  size_t num_of_delimiter() const { return values_.empty() ? 0 : values_.size() - 1; }
  // The next value of the current line; an empty one past its end.
  std::string get_delimited_str();
  // A formatted read of an int: leading white space skipped, characters after the number ignored.
  // A value that is missing or does not start with a number in the range of an int throws
  // conversion_error with the fixed text of the original stream library.
  istringstream& operator>>(int& value);
  // The number of lines read so far (the current line's number).
  size_t line_number() const { return line_number_; }

 private:
  std::string trimmed(std::string value) const;
  std::string text_;
  std::string file_name_;
  size_t max_line_;
  size_t pos_ = 0;
  bool ended_ = false;
  char delimiter_ = ',';
  bool trim_quote_ = false;
  char quote_char_ = '"';
  std::string quote_escape_ = "&quot;";
  std::vector<std::string> values_;
  size_t next_value_ = 0;
  size_t line_number_ = 0;
};

// Splits one line (without its line end) at the separators outside quotes; quote characters that
// open or close a quoted part stay in the value, a doubled one inside quotes becomes one.
std::vector<std::string> split_line(std::string_view line, char delimiter, char quote);

}  // namespace mini::csv
