#pragma once
// A local date and time (in the zone TZ names now) as milliseconds since 1970.
#include <cstdint>
#include <ctime>

namespace ktv::test {

inline int64_t local_time_ms(int y, int mo, int d, int h, int mi, int s, int isdst = -1) {
  std::tm t{};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = s;
  t.tm_isdst = isdst;
  return static_cast<int64_t>(std::mktime(&t)) * 1000;
}

}  // namespace ktv::test
