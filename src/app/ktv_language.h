#pragma once
// The interface language and the program's locale rules: the interface speaks the system's language
// when a translation catalog "internat" exists for it (and "/windows/misc/" "usetranslation" is
// on), else English; numbers in files, settings and texts are always written and read with "." as
// decimal point (the numeric locale stays "C"), texts are UTF-8. GUI thread.

#include <string>

// The start-up's "set locale" step.
void set_language();
// Deletes the locale object and returns the C library and the standard library to the neutral
// locale. The exit calls it too.
void reset_locale();
// Sets the C library's numeric category to "C"; code that may have changed the locale calls it
// again afterwards.
void set_numeric_locale_c();
// The canonical name of the current locale ("de_DE", "en"), or "En_US" without a locale object.
std::string get_language_code();
