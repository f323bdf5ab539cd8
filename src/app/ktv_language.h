#pragma once
// The interface language and the program's locale rules: numbers are always written and read with
// "." as decimal point, texts are UTF-8.

void set_language();
void reset_locale();
