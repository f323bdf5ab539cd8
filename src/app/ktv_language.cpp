#include "app/ktv_language.h"

#include <clocale>

void set_language() {
  // Numbers in files, settings and texts use "." whatever the user's locale says.
  std::setlocale(LC_NUMERIC, "C");
}

void reset_locale() { std::setlocale(LC_ALL, "C"); }
