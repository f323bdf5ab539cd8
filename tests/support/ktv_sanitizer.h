#pragma once
// Whether this build runs under the address sanitizer, which takes the fault signals for its own
// reports: the program's crash reports cannot be seen there.

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizerBuild = true;
#else
inline constexpr bool kAddressSanitizerBuild = false;
#endif
