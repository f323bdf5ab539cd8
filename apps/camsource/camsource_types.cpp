#include "camsource_types.h"

#include <cstdio>
#include <cstdlib>

namespace camsource {

std::string t_guid::text() const {
  char out[40];
  std::snprintf(out, sizeof out, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", data1, data2, data3, data4[0],
                data4[1], data4[2], data4[3], data4[4], data4[5], data4[6], data4[7]);
  return out;
}

std::optional<t_guid> t_guid::parse(const std::string& text) {
  if (text.size() != 38 || text.front() != '{' || text.back() != '}') return std::nullopt;
  uint8_t bytes[16];
  size_t at = 1;
  for (int i = 0; i < 16; ++i) {
    if (at == 9 || at == 14 || at == 19 || at == 24) {
      if (text[at] != '-') return std::nullopt;
      ++at;
    }
    int value = 0;
    for (int k = 0; k < 2; ++k) {
      const char c = text[at++];
      int digit = -1;
      if (c >= '0' && c <= '9') digit = c - '0';
      if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      if (digit < 0) return std::nullopt;
      value = value * 16 + digit;
    }
    bytes[i] = static_cast<uint8_t>(value);
  }
  if (at != 37) return std::nullopt;
  t_guid guid;
  guid.data1 = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
  guid.data2 = static_cast<uint16_t>((bytes[4] << 8) | bytes[5]);
  guid.data3 = static_cast<uint16_t>((bytes[6] << 8) | bytes[7]);
  std::memcpy(guid.data4, bytes + 8, 8);
  return guid;
}

t_guid guid_of(const char* text) {
  const std::optional<t_guid> guid = t_guid::parse(text);
  if (!guid) std::abort();
  return *guid;
}

const t_guid kCameraClass = guid_of("{82307015-D903-4C42-8DD9-82E4C4C66A77}");
const t_guid kNullGuid{};
const t_guid kMediaTypeVideo = guid_of("{73646976-0000-0010-8000-00AA00389B71}");
const t_guid kMediaSubtypeRgb32 = guid_of("{E436EB7E-524F-11CE-9F53-0020AF0BA770}");
const t_guid kFormatVideoInfo = guid_of("{05589F80-C356-11CE-BF01-00AA0055595A}");
const t_guid kPropSetPin = guid_of("{9B00F101-1567-11D1-B3F1-00AA003761C5}");
const t_guid kPinCategoryCapture = guid_of("{FB6C4281-0353-11D1-905F-0000C0CC16BA}");
const t_guid kUnknownInterface = guid_of("{00000000-0000-0000-C000-000000000046}");
const t_guid kClassFactoryInterface = guid_of("{00000001-0000-0000-C000-000000000046}");
const t_guid kBaseFilterInterface = guid_of("{56A86895-0AD4-11CE-B03A-0020AF0BA770}");
const t_guid kStreamConfigInterface = guid_of("{C6E13340-30AC-11D0-A18C-00A0C9118956}");
const t_guid kPropertySetInterface = guid_of("{31EFAC30-515C-11D0-A9AA-00AA0061BE93}");
const t_guid kFilterCategory = guid_of("{083863F1-70DE-11D0-BD40-00A0C911CE86}");

std::optional<t_video_info> t_media_type::video_info() const {
  if (format_type != kFormatVideoInfo || format.size() < sizeof(t_video_info)) return std::nullopt;
  t_video_info info;
  std::memcpy(&info, format.data(), sizeof info);
  return info;
}

void t_media_type::set_video_info(const t_video_info& info) {
  format_type = kFormatVideoInfo;
  format.resize(sizeof info);
  std::memcpy(format.data(), &info, sizeof info);
}

}  // namespace camsource
