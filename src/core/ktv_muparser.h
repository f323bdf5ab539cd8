#pragma once
// The expression parser as Debian builds it, with narrow (UTF-8) strings, for the engine's users of
// it (routes, widget expressions, typed arithmetic in settings fields; the core itself links none).
// The toolkit's headers define _UNICODE and _T, which would switch the parser's headers to wide
// strings the library does not have; include the parser only through this header.

#pragma push_macro("_UNICODE")
#pragma push_macro("_T")
#undef _UNICODE
#undef _T
#include <muParser.h>
#pragma pop_macro("_T")
#pragma pop_macro("_UNICODE")
