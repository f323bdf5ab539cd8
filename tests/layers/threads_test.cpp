// The threads and the words of docs/architecture.md against the code. Every thread started in src/
// and apps/ has a row of the thread table, every row names a thread that exists, and every body
// starts by naming itself and installing the fault translator; every code name of the glossary is
// defined where the glossary says. Planted faults in a small tree show that each check finds its
// fault.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "layers/ktv_source_tree.h"
#include "support/ktv_test_env.h"

namespace fs = std::filesystem;

namespace {

using ktv::test::joined;
using ktv::test::kSourceRoot;
using ktv::test::read_text;

// The cast matters: std::isalnum is undefined for a negative char, which bytes outside ASCII can
// be.
bool is_word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The source with its comments blanked (newlines kept, so offsets keep their line); with
// blank_literals the insides of string and character literals and the preprocessor lines too.
std::string blanked(const std::string& text, bool blank_literals) {
  // Decisions are read from text and blanks are written to out, so blanking never disturbs the
  // scan. Both keep the same length, which makes an offset in the result valid in the source.
  std::string out = text;
  size_t i = 0;
  const size_t n = text.size();
  const auto blank = [&](size_t from, size_t to) {
    for (size_t k = from; k < to && k < n; ++k) {
      if (out[k] != '\n') out[k] = ' ';
    }
  };
  bool line_start = true;
  while (i < n) {
    const char c = text[i];
    if (c == '\n') {
      line_start = true;
      ++i;
      continue;
    }
    // A directive is dropped whole, so a name in an #include path or a macro is not taken for
    // code. A newline after a backslash continues it; without blank_literals the line is scanned
    // like any other.
    if (blank_literals && line_start && c == '#') {
      size_t end = i;
      while (end < n && !(text[end] == '\n' && text[end - 1] != '\\')) ++end;
      blank(i, end);
      i = end;
      continue;
    }
    if (!std::isspace(static_cast<unsigned char>(c))) line_start = false;
    if (c == '/' && i + 1 < n && text[i + 1] == '/') {
      const size_t end = text.find('\n', i);
      blank(i, end == std::string::npos ? n : end);
      i = end == std::string::npos ? n : end;
    } else if (c == '/' && i + 1 < n && text[i + 1] == '*') {
      const size_t end = text.find("*/", i + 2);
      const size_t stop = end == std::string::npos ? n : end + 2;
      blank(i, stop);
      i = stop;
    } else if (c == 'R' && i + 1 < n && text[i + 1] == '"' && (i == 0 || !is_word_char(text[i - 1]))) {
      const size_t open = text.find('(', i + 2);
      if (open == std::string::npos) break;
      // A raw literal ends at its own delimiter, not at the first quote: R"x(a"b)x" is closed by
      // )x". Escapes mean nothing inside it, which is why it is handled before ordinary strings.
      const std::string close = ")" + text.substr(i + 2, open - i - 2) + "\"";
      const size_t end = text.find(close, open);
      const size_t stop = end == std::string::npos ? n : end + close.size();
      // From i + 2 to stop - 1 the delimiter, the parentheses and the text go; the R and both
      // quotes stay.
      if (blank_literals) blank(i + 2, stop - 1);
      i = stop;
    } else if (c == '"' || (c == '\'' && (i == 0 || !std::isxdigit(static_cast<unsigned char>(text[i - 1]))))) {
      // A backslash takes the next character with it, so \" does not end the literal. A newline
      // does end it, so a stray quote cannot swallow the lines below.
      size_t k = i + 1;
      while (k < n && text[k] != c && text[k] != '\n') k += text[k] == '\\' ? 2 : 1;
      if (blank_literals) blank(i + 1, k);
      i = k + 1;
    } else {
      ++i;
    }
  }
  return out;
}

// The line number, from 1, of an offset: the newlines before it plus one. An offset past the end,
// npos included, gives the last line.
int line_of(const std::string& text, size_t offset) {
  return 1 + static_cast<int>(std::count(text.begin(), text.begin() + std::min(offset, text.size()), '\n'));
}

// The first offset from i on that is not white space, or s.size() when none is left. An i already
// past the end comes back unchanged, so an npos from past_matching passes through and fails the
// caller's bounds check.
size_t skip_space(const std::string& s, size_t i) {
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  return i;
}

// The offset just past the bracket that closes the one at open; npos when it is never closed.
size_t past_matching(const std::string& s, size_t open) {
  const char o = s[open];
  // The character at open decides the pair; whatever is not (, [ or { is taken as <. Other kinds
  // of bracket are not counted, so the text is assumed to nest properly.
  const char c = o == '(' ? ')' : o == '[' ? ']' : o == '{' ? '}' : '>';
  int depth = 0;
  for (size_t i = open; i < s.size(); ++i) {
    // Brackets inside literals do not count: in f(")") the quoted one is stepped over and the last
    // one closes the call.
    if (s[i] == '"' || s[i] == '\'') {
      const char q = s[i];
      for (++i; i < s.size() && s[i] != q; i += s[i] == '\\' ? 2 : 1) {
      }
      continue;
    }
    // For "(a(b)c)" depth goes 1, 2, 1, 0 and the result is 7, one past the last character.
    if (s[i] == o) ++depth;
    if (s[i] == c && --depth == 0) return i + 1;
  }
  return std::string::npos;
}

// Offsets of every whole-word occurrence of word.
std::vector<size_t> word_offsets(const std::string& s, const std::string& word) {
  std::vector<size_t> found;
  for (size_t at = s.find(word); at != std::string::npos; at = s.find(word, at + 1)) {
    const bool before = at > 0 && is_word_char(s[at - 1]);
    const bool after = at + word.size() < s.size() && is_word_char(s[at + word.size()]);
    // The underscore counts as a word character, so a search for "thread" passes over thread_ and
    // set_thread_name.
    if (!before && !after) found.push_back(at);
  }
  return found;
}

// The run of word characters starting at i, empty when there is none there; the callers' loops use
// the empty result as their stop. An i beyond s.size() makes substr throw, so it must be in range
// or at the end.
std::string identifier_at(const std::string& s, size_t i) {
  size_t end = i;
  while (end < s.size() && is_word_char(s[end])) ++end;
  return s.substr(i, end - i);
}

// ---------------------------------------------------------------------------------------------------
// Threads in the code

struct t_body_start {
  // Both calls are the body's first two statements.
  bool named_and_translated = false;
  // False also when no name was found at all; together with named_and_translated it means the name
  // is passed in a variable.
  bool name_is_literal = false;
  std::string name;  // the literal name, "prefix<>" when a text is added to it; empty when a variable
};

// Whether the block starting at open ("{") begins with the two calls, in either order; the thread's
// name when it does.
t_body_start body_start(const std::string& s, size_t open) {
  t_body_start start;
  std::vector<std::string> statements;
  size_t i = open + 1;
  // Just two statements are read: a call placed third, however harmless the one before it, does
  // not count as the start.
  for (int k = 0; k < 2; ++k) {
    i = skip_space(s, i);
    size_t end = i;
    while (end < s.size() && s[end] != ';' && s[end] != '{' && s[end] != '}') {
      // Arguments are jumped over as a whole, so a semicolon or brace inside them does not end the
      // statement. The min turns an unclosed bracket's npos into the end of the text.
      end = s[end] == '(' ? std::min(past_matching(s, end), s.size()) : end + 1;
    }
    // Reaching a brace before a semicolon means a nested block or the end of the body; fewer than
    // two statements are then collected and the default result is returned.
    if (end >= s.size() || s[end] != ';') break;
    std::string statement;  // without its spaces, but those of its literals
    bool literal = false;
    // Spaces go so that the comparisons below hold however the call is laid out; those within a
    // literal stay because they belong to the thread's name.
    for (size_t c = i; c < end; ++c) {
      if (s[c] == '"' && s[c - 1] != '\\') literal = !literal;
      if (literal || !std::isspace(static_cast<unsigned char>(s[c]))) statement += s[c];
    }
    statements.push_back(statement);
    i = end + 1;
  }
  if (statements.size() != 2) return start;
  const auto strip = [](std::string t) {
    for (const char* prefix : {"::", "ktv::platform::", "ktv::"}) {
      // The prefixes are taken off in this order, each at most once: "::ktv::platform::f()" loses
      // "::" and then "ktv::platform::".
      if (t.rfind(prefix, 0) == 0) t = t.substr(std::string(prefix).size());
    }
    return t;
  };
  bool translated = false;
  bool named = false;
  for (const std::string& raw : statements) {
    const std::string t = strip(raw);
    if (t == "install_se_translator()" || t == "install_crash_stack()") translated = true;
    if (t.rfind("set_thread_name(", 0) == 0) {
      named = true;
      // "set_thread_name(" has 16 characters, and the 17th left out is the closing parenthesis.
      // From set_thread_name("lister_"+n) remains "lister_"+n.
      const std::string argument = t.substr(16, t.size() - 17);
      if (!argument.empty() && argument[0] == '"') {
        const size_t close = argument.find('"', 1);
        start.name_is_literal = true;
        start.name = argument.substr(1, close - 1);
        // Something after the closing quote means the name varies: "lister_"+n is kept as
        // lister_<>, the form names_match expects.
        if (close + 1 < argument.size()) start.name += "<>";
      }
    }
  }
  start.named_and_translated = translated && named;
  return start;
}

// The opening brace of the definition of the function named name in s; npos when there is none.
size_t function_body(const std::string& s, const std::string& name) {
  // Each occurrence is judged by its own line and what follows its parameters; the first that
  // looks like a definition wins, so overloads are not told apart.
  for (size_t at : word_offsets(s, name)) {
    size_t line = s.rfind('\n', at);
    line = line == std::string::npos ? 0 : line + 1;
    const std::string before = s.substr(line, at - line);
    // Any of these before the name makes it a use: an argument, an assignment, a member call. A
    // definition has its return type on the same line, as in "void pump::run() {".
    if (before.find_first_of("(;{}=.") != std::string::npos || before.find("->") != std::string::npos) continue;
    if (before.find_first_not_of(" \t") == std::string::npos) continue;  // a call on its own line
    size_t i = skip_space(s, at + name.size());
    if (i >= s.size() || s[i] != '(') continue;
    i = past_matching(s, i);
    while (i < s.size() && s[i] != '{' && s[i] != ';' && s[i] != '(' && s[i] != ')') ++i;
    // Words such as const or noexcept may stand between the parameters and the brace. A semicolon
    // first means a declaration or a call like "return run();", and the search goes on.
    if (i < s.size() && s[i] == '{') return i;
  }
  return std::string::npos;
}

// One place where a thread is started, with what was learned about its body. It is kept even when
// the check fails, since its file still needs a row in the table.
struct t_thread_start {
  std::string file;  // "src/..." or "apps/..."
  // The line of the callable, which may be below the line that names std::thread.
  int line = 0;
  t_body_start body;
  std::string failure;  // empty when the body was found and starts as it should
};

// The starts of threads in one file (blanked): the callable handed to a std::thread, to a thread
// member's initialiser or to a vector of threads, and where its body begins.
std::vector<t_thread_start> thread_starts(const std::string& rel, const std::string& s, const std::string& header) {
  std::vector<size_t> callables;  // offset of the first character of each callable
  std::set<std::string> members, vectors;
  // A member is usually declared in the header and started in the .cpp, so names are gathered from
  // both texts; the starts themselves are looked for in s alone.
  for (const std::string* text : {&s, &header}) {
    for (size_t at : word_offsets(*text, "thread")) {
      if (at < 5 || text->compare(at - 5, 5, "std::") != 0) continue;
      size_t i = skip_space(*text, at + 6);
      if (i < text->size() && is_word_char((*text)[i])) {
        const std::string name = identifier_at(*text, i);
        const size_t after = skip_space(*text, i + name.size());
        // "std::thread thread_;" ends right after the name: a declaration without a callable,
        // remembered because an initialiser or a later line may give it one.
        if (after < text->size() && (*text)[after] == ';') members.insert(name);
      }
      // "std::vector<" is 12 characters and "std::" 5, hence the 17 before the word thread. The
      // name after the > is the vector's.
      if (i < text->size() && (*text)[i] == '>' && at >= 17 && text->compare(at - 17, 12, "std::vector<") == 0) {
        i = skip_space(*text, i + 1);
        vectors.insert(identifier_at(*text, i));
      }
    }
  }
  for (size_t at : word_offsets(s, "thread")) {
    if (at < 5 || s.compare(at - 5, 5, "std::") != 0) continue;
    size_t i = skip_space(s, at + 6);
    // Steps over a variable's name, so "std::thread t(f)" and the unnamed "std::thread(f)" are
    // read alike.
    if (i < s.size() && is_word_char(s[i])) i = skip_space(s, i + identifier_at(s, i).size());
    if (i >= s.size() || (s[i] != '(' && s[i] != '{')) continue;
    const size_t first = skip_space(s, i + 1);
    // Empty brackets hand over no callable: "std::thread empty();" starts nothing.
    if (first < s.size() && s[first] != ')' && s[first] != '}') callables.push_back(first);
  }
  for (const std::string& member : members) {
    for (size_t at : word_offsets(s, member)) {
      const size_t i = skip_space(s, at + member.size());
      // Here a lambda is required after the bracket, as in "thread_([this] { run(); })"; a member
      // assigned from std::thread(...) was already met by the loop above.
      if (i < s.size() && (s[i] == '(' || s[i] == '{') && s[skip_space(s, i + 1)] == '[') {
        callables.push_back(skip_space(s, i + 1));
      }
    }
  }
  for (const std::string& vector : vectors) {
    for (size_t at : word_offsets(s, vector)) {
      size_t i = skip_space(s, at + vector.size());
      if (s.compare(i, 1, ".") != 0) continue;
      i = skip_space(s, i + 1);
      if (s.compare(i, 12, "emplace_back") != 0) continue;
      i = skip_space(s, i + 12);
      if (i < s.size() && s[i] == '(') callables.push_back(skip_space(s, i + 1));
    }
  }
  // Sorting puts the starts in source order, on which the reported lines depend, and unique drops
  // a callable that two of the loops came across.
  std::sort(callables.begin(), callables.end());
  callables.erase(std::unique(callables.begin(), callables.end()), callables.end());

  std::vector<t_thread_start> starts;
  for (size_t c : callables) {
    t_thread_start start;
    start.file = rel;
    start.line = line_of(s, c);
    std::string function;
    std::string missing;  // why the body was not found
    if (s[c] == '[') {
      // Past the capture list, then past the parameters if there are any; what stands before the
      // brace, such as mutable or a return type, is skipped.
      size_t i = skip_space(s, past_matching(s, c));
      if (i < s.size() && s[i] == '(') i = skip_space(s, past_matching(s, i));
      while (i < s.size() && s[i] != '{') ++i;
      if (i >= s.size()) {
        missing = "a lambda without a body";
      } else {
        // The lambda itself is tried first. If it does not start with the two calls, the function
        // it calls first is looked at instead.
        start.body = body_start(s, i);
        if (!start.body.named_and_translated) {
          // The lambda's first call is the body: "{ run(); }", "{ raw->loop(); }".
          size_t k = skip_space(s, i + 1);
          for (;;) {
            const std::string word = identifier_at(s, k);
            const size_t next = skip_space(s, k + word.size());
            if (word.empty()) break;
            // Follows the object to the member called: in "raw->loop()" raw is stepped over and
            // loop becomes the function.
            if (s.compare(next, 2, "->") == 0 || s.compare(next, 1, ".") == 0) {
              k = skip_space(s, next + (s[next] == '-' ? 2 : 1));
              continue;
            }
            // A lambda that names itself (or installs the translator) is the body itself.
            const bool own =
                word == "set_thread_name" || word == "install_se_translator" || word == "install_crash_stack";
            // With own set, function stays empty and the failure speaks of the lambda itself. "{
            // set_thread_name("more"); write(); }" is thus reported for the missing translator,
            // not for write.
            if (s.compare(next, 1, "(") == 0 && !own) function = word;
            break;
          }
        }
      }
    } else {
      size_t i = c;
      // A named callable may be qualified: for "&pump::run" the loop ends with run, the part
      // function_body searches for.
      if (s[i] == '&') ++i;
      for (;;) {
        const std::string word = identifier_at(s, i);
        if (word.empty()) break;
        function = word;
        i += word.size();
        if (s.compare(i, 2, "::") != 0) break;
        i += 2;
      }
      if (function.empty()) missing = "a callable that is not a function name";
    }
    if (!function.empty()) {
      // The file comes before its header. The offset found is good only in the text it came from,
      // so text is switched along with it.
      size_t open = function_body(s, function);
      const std::string* text = &s;
      if (open == std::string::npos) {
        open = function_body(header, function);
        text = &header;
      }
      if (open == std::string::npos) {
        missing = "its body " + function + " is not defined in this file or its header";
      } else {
        // Replaces what was read from a lambda: the called function now has to make both calls.
        start.body = body_start(*text, open);
      }
    }
    const std::string at = rel + ":" + std::to_string(start.line) + ": ";
    // A body that was not found is reported as such; its default t_body_start would otherwise read
    // as one that lacks the calls.
    if (!missing.empty()) {
      start.failure = at + "a thread whose body cannot be found (" + missing + ")";
    } else if (!start.body.named_and_translated) {
      start.failure = at + (function.empty() ? std::string("the thread's body") : "the body " + function) +
                      " does not start with install_se_translator() and set_thread_name(...)";
    }
    starts.push_back(start);
  }
  return starts;
}

struct t_code_scan {
  std::vector<t_thread_start> starts;
  // Needed for threads that get their name in a variable: check_threads looks here for the text of
  // the row's name.
  std::set<std::string> literals;  // every string literal of the code
};

// Reads the .h and .cpp files under src/ and apps/ of root; a missing one of the two folders is
// passed over. Paths are kept relative to root, the form the rows are compared with.
t_code_scan scan_code(const fs::path& root) {
  t_code_scan scan;
  std::vector<fs::path> files;
  for (const char* top : {"src", "apps"}) {
    if (!fs::is_directory(root / top)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(root / top)) {
      const std::string ext = entry.path().extension().string();
      if (entry.is_regular_file() && (ext == ".h" || ext == ".cpp")) files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    // Comments go but literals stay, because the threads' names are read from them.
    const std::string text = blanked(read_text(file), false);
    for (size_t i = text.find('"'); i != std::string::npos; i = text.find('"', i + 1)) {
      // A quote as a character literal opens no string; taking it for one would turn the code up
      // to the next quote into a literal.
      if (i > 0 && text[i - 1] == '\'' && i + 1 < text.size() && text[i + 1] == '\'') continue;  // '"'
      size_t end = i + 1;
      while (end < text.size() && text[end] != '"' && text[end] != '\n') end += text[end] == '\\' ? 2 : 1;
      // Stored as written, escapes not resolved, and only when closed on the same line.
      if (end < text.size() && text[end] == '"') scan.literals.insert(text.substr(i + 1, end - i - 1));
      i = end;
    }
    fs::path header_path = file;
    header_path.replace_extension(".h");
    // Only a .cpp gets the header of the same name beside it; a header is scanned alone, with its
    // members found in its own text.
    const std::string header =
        file.extension() == ".cpp" && fs::exists(header_path) ? blanked(read_text(header_path), false) : std::string();
    for (t_thread_start& start : thread_starts(fs::relative(file, root).generic_string(), text, header)) {
      scan.starts.push_back(std::move(start));
    }
  }
  return scan;
}

// ---------------------------------------------------------------------------------------------------
// The tables of the page

std::vector<std::string> cells_of(const std::string& row) {
  std::vector<std::string> cells;
  std::string cell;
  bool code = false;
  // The row starts with a bar, so reading begins behind it. A cell is stored when its closing bar
  // comes; text after the last bar is dropped.
  for (size_t i = 1; i < row.size(); ++i) {
    // A bar between backticks belongs to the cell: "| a | `b|c` |" has two cells.
    if (row[i] == '`') code = !code;
    if (row[i] == '|' && !code) {
      const size_t b = cell.find_first_not_of(' ');
      const size_t e = cell.find_last_not_of(' ');
      cells.push_back(b == std::string::npos ? "" : cell.substr(b, e - b + 1));
      cell.clear();
    } else {
      cell += row[i];
    }
  }
  return cells;
}

// The rows (cells, then the line number last) of every table whose header row starts with header.
std::vector<std::vector<std::string>> table_rows(const std::string& markdown, const std::string& header) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(markdown);
  bool inside = false;
  int number = 0;
  for (std::string line; std::getline(lines, line);) {
    ++number;
    // The first line without a leading bar ends the table; later bar lines count again only after
    // another matching header.
    if (line.rfind("|", 0) != 0) {
      inside = false;
      continue;
    }
    if (line.rfind(header, 0) == 0) {
      inside = true;
      continue;
    }
    if (!inside || line.rfind("|---", 0) == 0) continue;
    std::vector<std::string> cells = cells_of(line);
    // The line number is one more element, so a caller's size check must count it: two cells make
    // a row of three.
    cells.push_back(std::to_string(number));
    rows.push_back(cells);
  }
  return rows;
}

// The texts between pairs of mark: "lister_<n>", "helper" with the double quote gives two names. A
// last mark without a partner is ignored.
std::vector<std::string> quoted(const std::string& cell, char mark) {
  std::vector<std::string> found;
  for (size_t i = cell.find(mark); i != std::string::npos; i = cell.find(mark, i + 1)) {
    const size_t end = cell.find(mark, i + 1);
    if (end == std::string::npos) break;
    found.push_back(cell.substr(i + 1, end - i - 1));
    i = end;
  }
  return found;
}

// table_rows compares these as prefixes, so the page may have more columns to the right, but the
// words and spacing here must stay the same as on the page.
const std::string kThreadHeader = "| thread (name) | body |";
const std::string kWordsHeader = "| the operator says | the code says | where |";

// A row's name against a body's: equal, or the same text before the part that varies ("<file>" in
// the row, "<>" in the body).
bool names_match(const std::string& row, const std::string& body) {
  const size_t r = row.find('<');
  const size_t b = body.find("<>");
  // "lister_<n>" and "lister_<>" both come down to "lister_" and match. If just one of them
  // varies, the whole texts are compared.
  if (r == std::string::npos || b == std::string::npos) return row == body;
  return row.substr(0, r) == body.substr(0, b);
}

// Compares code and table in both directions. Failures come in a fixed order: the bodies of the
// starts, then the rows in page order, then files and names without a row; the planted test relies
// on it.
std::vector<std::string> check_threads(const fs::path& root, const std::string& markdown) {
  std::vector<std::string> failures;
  const t_code_scan scan = scan_code(root);
  const auto rows = table_rows(markdown, kThreadHeader);
  if (rows.empty()) return {"no thread table (" + kThreadHeader + " ...)"};
  // The pointers lead into scan.starts, which is const and outlives the map, so they stay valid.
  std::map<std::string, std::vector<const t_thread_start*>> starts_by_file;
  for (const t_thread_start& start : scan.starts) {
    starts_by_file[start.file].push_back(&start);
    if (!start.failure.empty()) failures.push_back(start.failure);
  }
  std::set<std::string> listed_files;
  std::vector<std::string> row_names;
  for (const auto& row : rows) {
    const std::string where = "docs/architecture.md:" + row.back() + ": ";
    // Two cells plus the line number make three.
    if (row.size() < 3) {
      failures.push_back(where + "a thread row without its body");
      continue;
    }
    const std::vector<std::string> names = quoted(row[0], '"');
    const std::vector<std::string> bodies = quoted(row[1], '`');
    if (bodies.empty()) {
      if (!names.empty()) failures.push_back(where + "a named thread without the file of its body");
      continue;  // a thread of a library or of the process
    }
    if (names.empty()) failures.push_back(where + "a thread of the code without the name it gives itself");
    for (const std::string& body : bodies) {
      // The page leaves out "src/" in its paths but writes "apps/" in full; the scan has both with
      // their top folder.
      const std::string file = body.rfind("apps/", 0) == 0 ? body : "src/" + body;
      listed_files.insert(file);
      if (!starts_by_file.count(file)) failures.push_back(where + body + " starts no thread");
    }
    for (const std::string& name : names) {
      row_names.push_back(name);
      bool found = false;
      bool by_caller = false;
      for (const std::string& body : bodies) {
        const std::string file = body.rfind("apps/", 0) == 0 ? body : "src/" + body;
        if (!starts_by_file.count(file)) continue;
        for (const t_thread_start* start : starts_by_file.at(file)) {
          if (start->body.name_is_literal && names_match(name, start->body.name)) found = true;
          // This thread names itself with a variable, so its name cannot be read from the body.
          if (start->body.named_and_translated && !start->body.name_is_literal) by_caller = true;
        }
      }
      if (!found && by_caller) {
        // For such a thread the row's name must at least occur as a string literal somewhere in
        // the code. A varying name needs a literal that begins with its fixed part: "lister_<n>"
        // is looked for as "lister_".
        const std::string fixed = name.substr(0, name.find('<'));
        for (const std::string& literal : scan.literals) {
          if (name.find('<') == std::string::npos ? literal == name : literal.rfind(fixed, 0) == 0) found = true;
        }
      }
      if (!found) failures.push_back(where + "no thread of its body names itself \"" + name + "\"");
    }
  }
  for (const auto& [file, starts] : starts_by_file) {
    // Now from the code to the page. A file without any row is reported once, at its first start,
    // and its names are not checked further.
    if (!listed_files.count(file)) {
      failures.push_back(file + ":" + std::to_string(starts.front()->line) +
                         ": starts a thread that no row of the thread table lists");
      continue;
    }
    for (const t_thread_start* start : starts) {
      if (!start->body.name_is_literal) continue;
      // Names of all rows are searched, so a body shared by several threads may have its names
      // spread over different rows.
      const bool has_row = std::any_of(row_names.begin(), row_names.end(),
                                       [&](const std::string& n) { return names_match(n, start->body.name); });
      if (!has_row) {
        failures.push_back(file + ":" + std::to_string(start->line) + ": the thread \"" + start->body.name +
                           "\" has no row of its own");
      }
    }
  }
  return failures;
}

// ---------------------------------------------------------------------------------------------------
// The glossary

// Whether name (ending in '*': any name it starts) is defined in the blanked text: a namespace, a
// class, struct, union or enum with its body, a type alias, a function or member function, or a
// variable.
bool defines(const std::string& s, const std::string& name) {
  // Words that can stand right before a name without declaring it, as in "return x;" or "new x(".
  // Any other word there is taken for a type.
  static const std::set<std::string> not_a_type = {"return", "new",      "delete",   "else",   "case",   "goto",
                                                   "throw",  "const",    "volatile", "class",  "struct", "union",
                                                   "enum",   "typename", "sizeof",   "friend", "using",  "co_return"};
  const bool prefix = !name.empty() && name.back() == '*';
  const std::string stem = prefix ? name.substr(0, name.size() - 1) : name;
  for (size_t at = s.find(stem); at != std::string::npos; at = s.find(stem, at + 1)) {
    if (at > 0 && is_word_char(s[at - 1])) continue;
    // For a pattern like ktv_cue_* the whole identifier is read from the stem on, so that what
    // follows it can be judged.
    const std::string word = identifier_at(s, at);
    if (!prefix && word != name) continue;
    size_t b = at;
    while (b > 0 && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\n')) --b;
    // b is the end of the text before the name and w the start of its last word: in "class x"
    // previous is "class".
    size_t w = b;
    while (w > 0 && is_word_char(s[w - 1])) --w;
    const std::string previous = s.substr(w, b - w);
    const size_t after = skip_space(s, at + word.size());
    // The keyword before a qualified name: "namespace ktv::shadercache {".
    size_t k = at;
    // Walks back over the qualifiers to the start of the full name, so the keyword is found before
    // ktv in "namespace ktv::shadercache {".
    while (k >= 2 && s.compare(k - 2, 2, "::") == 0) {
      k -= 2;
      while (k > 0 && is_word_char(s[k - 1])) --k;
    }
    while (k > 0 && std::isspace(static_cast<unsigned char>(s[k - 1]))) --k;
    size_t kw = k;
    while (kw > 0 && is_word_char(s[kw - 1])) --kw;
    if (s.compare(kw, k - kw, "namespace") == 0 && k - kw == 9) {
      // The brace tells a definition from "using namespace x;" and from an alias.
      if (s.compare(after, 1, "{") == 0) return true;
      continue;
    }
    if (previous == "class" || previous == "struct" || previous == "union" || previous == "enum") {
      // Whichever comes first decides: a semicolon makes it a forward declaration, a brace a
      // definition, with "final : public x" allowed in between.
      const size_t end = s.find_first_of(";{", after);
      if (end != std::string::npos && s[end] == '{') return true;
      continue;
    }
    if (previous == "using" && s.compare(after, 1, "=") == 0) return true;
    const char before = b > 0 ? s[b - 1] : '\n';
    // A word before the :: makes it a member or a namespace's name, as in "pump::run("; a plain
    // "::run(" is a global call.
    const bool qualified = b >= 2 && s.compare(b - 2, 2, "::") == 0 && b > 2 && is_word_char(s[b - 3]);
    const bool after_type = (!previous.empty() && !not_a_type.count(previous)) || before == '*' || before == '&' ||
                            before == '>' || qualified;
    if (after >= s.size()) continue;
    // One of a list of variables: "double x = 0, y = 0;".
    if (before == ',' && (s[after] == '=' || s[after] == ';')) return true;
    // Without a type before it the name is a use, such as the first argument of a call.
    if (!after_type) continue;
    // What may follow a declared name. A closing parenthesis is not among them, so the last
    // argument in "g(a_x, c_y)" defines nothing.
    if (std::string(";=[{(,").find(s[after]) != std::string::npos) return true;
  }
  return false;
}

std::vector<std::string> check_words(const fs::path& root, const std::string& markdown) {
  std::vector<std::string> failures;
  const auto rows = table_rows(markdown, kWordsHeader);
  if (rows.empty()) return {"no glossary (" + kWordsHeader + " ...)"};
  // Rows often point to the same folders, so each blanked text is kept after its first use. Adding
  // to a std::map does not move its elements, which keeps the returned references valid.
  std::map<fs::path, std::string> texts;
  const auto text_of = [&](const fs::path& file) -> const std::string& {
    auto it = texts.find(file);
    // Literals and directives are blanked here too: a name in a string or an #include is not a
    // definition.
    if (it == texts.end()) it = texts.emplace(file, blanked(read_text(file), true)).first;
    return it->second;
  };
  for (const auto& row : rows) {
    const std::string where = "docs/architecture.md:" + row.back() + ": ";
    if (row.size() < 4) {
      failures.push_back(where + "a glossary row without its place");
      continue;
    }
    std::vector<fs::path> files;
    std::istringstream places(row[2]);
    for (std::string place; std::getline(places, place, ',');) {
      // For a place of blanks alone both searches give npos, and the text ends up empty, which the
      // next check reports.
      place.erase(0, place.find_first_not_of(' '));
      place.erase(place.find_last_not_of(' ') + 1);
      const fs::path path = root / "src" / place;
      if (place.empty() || !fs::exists(path)) {
        failures.push_back(where + "src/" + place + " does not exist");
        continue;
      }
      // A file named outright is taken with any extension; from a folder only .h and .cpp are
      // read.
      if (fs::is_regular_file(path)) {
        files.push_back(path);
        continue;
      }
      for (const auto& entry : fs::recursive_directory_iterator(path)) {
        const std::string ext = entry.path().extension().string();
        if (entry.is_regular_file() && (ext == ".h" || ext == ".cpp")) files.push_back(entry.path());
      }
    }
    for (const std::string& code : quoted(row[1], '`')) {
      // A qualified name is defined where its last part is.
      const std::string name = code.substr(code.rfind(':') == std::string::npos ? 0 : code.rfind(':') + 1);
      // One definition in any of the row's files is enough. Without files, as when the place does
      // not exist, the name is reported as well.
      const bool defined =
          std::any_of(files.begin(), files.end(), [&](const fs::path& f) { return defines(text_of(f), name); });
      if (!defined) failures.push_back(where + "`" + code + "` is not defined in " + row[2]);
    }
  }
  return failures;
}

TEST(architecture_page, every_thread_of_the_code_has_a_row_and_names_itself_and_every_row_is_a_thread) {
  const std::string page = read_text(kSourceRoot / "docs/architecture.md");
  // A page whose tables shrank or whose header changed should fail here rather than leave little
  // to compare.
  ASSERT_GT(table_rows(page, kThreadHeader).size(), 20u);
  const t_code_scan scan = scan_code(kSourceRoot);
  // The same guard for the scan: were it to stop recognising a form of start, the count would
  // drop.
  EXPECT_GT(scan.starts.size(), 30u) << "the scan finds the threads";
  const std::vector<std::string> failures = check_threads(kSourceRoot, page);
  EXPECT_TRUE(failures.empty()) << joined(failures);
}

TEST(architecture_page, every_code_name_of_the_glossary_is_defined_where_it_says) {
  const std::string page = read_text(kSourceRoot / "docs/architecture.md");
  ASSERT_GT(table_rows(page, kWordsHeader).size(), 20u);
  const std::vector<std::string> failures = check_words(kSourceRoot, page);
  EXPECT_TRUE(failures.empty()) << joined(failures);
}

TEST(architecture_page, planted_faults_are_named_with_file_and_line) {
  const fs::path root = ktv::test::fresh_folder("threads");
  const auto write = [&](const std::string& rel, const std::string& text) {
    fs::create_directories((root / rel).parent_path());
    std::ofstream(root / rel) << text;
  };
  const std::string threads_page =
      "## Threads\n\n"
      "| thread (name) | body | started by | ends |\n"
      "|---|---|---|---|\n"
      "| GUI thread | — | the process | never |\n"
      "| \"pump\" | `io/pump.cpp` | the pump | joined |\n"
      "| \"lister_<n>\", \"helper\" | `media/list.cpp` | the lister | joined |\n"
      "| \"tool\" | `apps/tool/tool.cpp` | the tool | joined |\n";
  write("src/io/pump.h", "#pragma once\n#include <thread>\nstruct pump {\n  std::thread thread_;\n};\n");
  write("src/io/pump.cpp",
        "#include \"io/pump.h\"\n"
        "// std::thread([] { nothing(); }) in a comment starts nothing\n"
        "pump::pump() : thread_([this] { run(); }) {}\n"
        "void pump::run() {\n  set_thread_name(\"pump\");  // \"named\"\n  install_se_translator();\n}\n");
  // Three forms at once: a lambda that is its own body, a function put into a vector of threads,
  // and empty brackets that start nothing.
  write("src/media/list.cpp",
        "std::vector<std::thread> helpers_;\n"
        "void helper_loop(int) {\n  ::install_se_translator();\n  ::set_thread_name(\"helper\");\n}\n"
        "void start(const std::string& n) {\n"
        "  std::thread t([n] {\n    install_se_translator();\n    set_thread_name(\"lister_\" + n);\n  });\n"
        "  helpers_.emplace_back(helper_loop, 1);\n"
        "  std::thread empty();\n}\n");
  write("apps/tool/tool.cpp",
        "void serve() {\n  ktv::platform::install_crash_stack();\n  ktv::platform::set_thread_name(\"tool\");\n}\n"
        "void go() { auto t = std::thread(&serve); }\n");
  // pump, lister_, helper and tool; neither the commented start nor the empty brackets count.
  EXPECT_EQ(scan_code(root).starts.size(), 4u);
  EXPECT_EQ(check_threads(root, threads_page), std::vector<std::string>{}) << "every thread has its row";

  // loop() now stands between the two calls, so the translator is only the third statement.
  write("src/io/pump.cpp",
        "#include \"io/pump.h\"\npump::pump() : thread_([this] { run(); }) {}\n"
        "void pump::run() {\n  set_thread_name(\"pump\");\n  loop();\n  install_se_translator();\n}\n");
  // The helper calls itself "helpers", which no row has, and a second thread gets a function that
  // is not defined here.
  write("src/media/list.cpp",
        "std::vector<std::thread> helpers_;\n"
        "void helper_loop(int) {\n  install_se_translator();\n  set_thread_name(\"helpers\");\n}\n"
        "void start() {\n  helpers_.emplace_back(helper_loop, 1);\n  std::thread t(missing);\n}\n");
  write("src/output/rec.cpp",
        "void rec::go() { thread_ = std::thread([this] {\n  write();\n}); }\n"
        "void rec::more() {\n  std::thread([] {\n    set_thread_name(\"more\");\n    write();\n  }).detach();\n}\n");
  // The row of the tool stays while its file goes, which shows the check from the page to the
  // code.
  fs::remove(root / "apps/tool/tool.cpp");
  EXPECT_EQ(check_threads(root, threads_page),
            (std::vector<std::string>{
                "src/io/pump.cpp:2: the body run does not start with install_se_translator() and set_thread_name(...)",
                "src/media/list.cpp:8: a thread whose body cannot be found (its body missing is not defined in this "
                "file or its header)",
                "src/output/rec.cpp:1: a thread whose body cannot be found (its body write is not defined in this "
                "file or its header)",
                "src/output/rec.cpp:5: the thread's body does not start with install_se_translator() and "
                "set_thread_name(...)",
                "docs/architecture.md:7: no thread of its body names itself \"lister_<n>\"",
                "docs/architecture.md:7: no thread of its body names itself \"helper\"",
                "docs/architecture.md:8: apps/tool/tool.cpp starts no thread",
                "docs/architecture.md:8: no thread of its body names itself \"tool\"",
                "src/media/list.cpp:7: the thread \"helpers\" has no row of its own",
                "src/output/rec.cpp:1: starts a thread that no row of the thread table lists"}));

  const std::string words_page =
      "| the operator says | the code says | where |\n"
      "|---|---|---|\n"
      "| a surface | `ktv_surface`, `g_surface` | mapping/ |\n"
      "| cues | `ktv_cue_*`, `play_func` | playlist/, io/pump.h |\n"
      "| soft edge | `ktv_softedge` | mapping/ |\n"
      "| the strip | `ktv_strip` | gone/ |\n"
      "| settings | `ktv::surface_ns`, `b_x`, `c_y` | mapping/ |\n";
  // ktv_softedge appears as a forward declaration, an include, a parameter, in a comment and in a
  // string, none of which defines it. b_x is defined as the second of a list, while c_y is merely
  // an argument.
  write("src/mapping/surface.h",
        "#pragma once\nclass ktv_softedge;\n#include \"mapping/ktv_softedge.h\"\n"
        "class ktv_surface final : public x {\n  void f(ktv_softedge* e);  // class ktv_softedge {\n};\n"
        "extern ktv_surface* g_surface;\nconst char* k = \"struct ktv_softedge {\";\n"
        "namespace ktv::surface_ns {\ndouble a_x = 0, b_x = 1;\nvoid f() { g(a_x, c_y); }\n}\n");
  // The member function is only declared here, which counts as defined for the glossary.
  write("src/playlist/cue.h", "struct ktv_cue_fade {};\nclass c {\n  bool play_func(int row);\n};\n");
  EXPECT_EQ(check_words(root, words_page),
            (std::vector<std::string>{"docs/architecture.md:5: `ktv_softedge` is not defined in mapping/",
                                      "docs/architecture.md:6: src/gone/ does not exist",
                                      "docs/architecture.md:6: `ktv_strip` is not defined in gone/",
                                      "docs/architecture.md:7: `c_y` is not defined in mapping/"}));
}

}  // namespace
