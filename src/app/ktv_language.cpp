#include "app/ktv_language.h"

#include "core/ktv_configuration.h"

#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/translation.h>

#include <clocale>
#include <locale>
#include <memory>

namespace {

std::unique_ptr<wxLocale>& the_locale() {  // GUI thread only
  static std::unique_ptr<wxLocale> locale;
  return locale;
}

// The neutral locale of the C library. Texts stay UTF-8 in it.
void set_neutral_c_locale() {
  if (!std::setlocale(LC_ALL, "C.UTF-8")) std::setlocale(LC_ALL, "C");
}

// A locale object for the language; the system may lack its C library locale, which only means
// that the C library keeps the neutral one (the toolkit's warning about it is not the operator's).
std::unique_ptr<wxLocale> make_locale(int language) {
  wxLogNull quiet;
  auto locale = std::make_unique<wxLocale>();
  locale->Init(language, wxLOCALE_LOAD_DEFAULT);
  return locale;
}

}  // namespace

void reset_locale() {
  the_locale().reset();
  set_neutral_c_locale();
  std::locale::global(std::locale::classic());
}

void set_numeric_locale_c() { std::setlocale(LC_NUMERIC, "C"); }

void set_language() {
  reset_locale();
  wxLocale::AddCatalogLookupPathPrefix(".");
  wxLocale::AddCatalogLookupPathPrefix(wxFileName::GetCwd());

  bool use_translation;
  {
    ktv_singleton_ref<ktv_configuration> config;
    use_translation = config->get_bool("/windows/misc/", "usetranslation", true);
  }
  the_locale() = make_locale(wxLANGUAGE_DEFAULT);
  bool found;
  {
    wxLogNull quiet;
    found = the_locale()->AddCatalog("internat");
  }
  if (use_translation && found) {
    std::setlocale(LC_ALL, "");
  } else {
    reset_locale();
    the_locale() = make_locale(wxLANGUAGE_ENGLISH);
    set_neutral_c_locale();
  }
  set_numeric_locale_c();
}

std::string get_language_code() {
  if (!the_locale()) return "En_US";
  return the_locale()->GetCanonicalName().utf8_string();
}
