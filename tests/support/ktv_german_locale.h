#pragma once
// A German numeric locale (decimal comma) for tests of number texts, where one is installed.

#include <clocale>

namespace ktv::test {

// Sets LC_NUMERIC to the first German locale installed and answers its name; null when none is.
inline const char* use_german_numeric_locale() {
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "de_DE@euro", "German"})
    if (std::setlocale(LC_NUMERIC, name)) return name;
  return nullptr;
}

// Back to the C numbers when the scope ends.
struct numeric_locale_reset {
  ~numeric_locale_reset() { std::setlocale(LC_NUMERIC, "C"); }
};

}  // namespace ktv::test
