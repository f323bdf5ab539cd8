#pragma once
// The small COM-like vocabulary camsource speaks: result codes, class and interface identifiers,
// media types and the capability record of a capture pin. The values are those that capture
// clients know; the layout of the two records (88 and 128 bytes) is theirs as well.

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace camsource {

using HRESULT = int32_t;

inline constexpr HRESULT kOk = 0;
inline constexpr HRESULT kFalse = 1;
inline constexpr HRESULT kNoMoreItems = 0x00040103;
inline constexpr HRESULT kNotImplemented = static_cast<HRESULT>(0x80004001);
inline constexpr HRESULT kNoInterface = static_cast<HRESULT>(0x80004002);
inline constexpr HRESULT kPointer = static_cast<HRESULT>(0x80004003);
inline constexpr HRESULT kFail = static_cast<HRESULT>(0x80004005);
inline constexpr HRESULT kUnexpected = static_cast<HRESULT>(0x8000FFFF);
inline constexpr HRESULT kAccessDenied = static_cast<HRESULT>(0x80070005);
inline constexpr HRESULT kOutOfMemory = static_cast<HRESULT>(0x8007000E);
inline constexpr HRESULT kInvalidArg = static_cast<HRESULT>(0x80070057);
inline constexpr HRESULT kPropIdUnsupported = static_cast<HRESULT>(0x80070490);
inline constexpr HRESULT kPropSetUnsupported = static_cast<HRESULT>(0x80070492);
inline constexpr HRESULT kNoAggregation = static_cast<HRESULT>(0x80040110);
inline constexpr HRESULT kClassNotAvailable = static_cast<HRESULT>(0x80040111);
// A missing file or key (system error 2) as a result code.
inline constexpr HRESULT kFileNotFound = static_cast<HRESULT>(0x80070002);

inline bool failed(HRESULT result) { return result < 0; }

struct t_guid {
  uint32_t data1 = 0;
  uint16_t data2 = 0, data3 = 0;
  uint8_t data4[8] = {};

  bool operator==(const t_guid& other) const { return std::memcmp(this, &other, sizeof *this) == 0; }
  bool operator!=(const t_guid& other) const { return !(*this == other); }
  // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case.
  std::string text() const;
  // The same form, either case; nothing for any other text.
  static std::optional<t_guid> parse(const std::string& text);
};
static_assert(sizeof(t_guid) == 16);

t_guid guid_of(const char* text);  // for the constants below; aborts on a malformed constant

// The camera source's class; its text form names the frame block.
extern const t_guid kCameraClass;
extern const t_guid kNullGuid;
extern const t_guid kMediaTypeVideo;
extern const t_guid kMediaSubtypeRgb32;
extern const t_guid kFormatVideoInfo;
extern const t_guid kPropSetPin;
extern const t_guid kPinCategoryCapture;
extern const t_guid kUnknownInterface;
extern const t_guid kClassFactoryInterface;
extern const t_guid kBaseFilterInterface;
extern const t_guid kStreamConfigInterface;
extern const t_guid kPropertySetInterface;
// The category of ordinary DirectShow filters that registration writes the filter entry into.
extern const t_guid kFilterCategory;

struct t_rect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// The video information header with its bitmap header: 88 bytes.
struct t_video_info {
  t_rect source, target;
  uint32_t bit_rate = 0, bit_error_rate = 0;
  int64_t average_time_per_frame = 0;
  uint32_t header_size = 0;
  int32_t width = 0, height = 0;
  uint16_t planes = 0, bit_count = 0;
  uint32_t compression = 0, image_size = 0;
  int32_t x_pels_per_meter = 0, y_pels_per_meter = 0;
  uint32_t colours_used = 0, colours_important = 0;
};
static_assert(sizeof(t_video_info) == 88);

struct t_media_type {
  t_guid major_type, subtype;
  bool fixed_size_samples = false, temporal_compression = false;
  uint32_t sample_size = 0;
  t_guid format_type;
  std::vector<uint8_t> format;

  // Same major type, subtype, format type, format length and format bytes.
  bool same_as(const t_media_type& other) const {
    return major_type == other.major_type && subtype == other.subtype && format_type == other.format_type &&
           format == other.format;
  }
  // The format block as a video information header; nothing when it is not one.
  std::optional<t_video_info> video_info() const;
  void set_video_info(const t_video_info& info);
};

// The capability record of a video stream: 128 bytes.
struct t_video_caps {
  t_guid format_type;
  uint32_t video_standard = 0;
  int32_t input_width = 0, input_height = 0;
  int32_t min_crop_width = 0, min_crop_height = 0, max_crop_width = 0, max_crop_height = 0;
  int32_t crop_granularity_x = 0, crop_granularity_y = 0, crop_align_x = 0, crop_align_y = 0;
  int32_t min_output_width = 0, min_output_height = 0, max_output_width = 0, max_output_height = 0;
  int32_t output_granularity_x = 0, output_granularity_y = 0;
  int32_t stretch_taps_x = 0, stretch_taps_y = 0, shrink_taps_x = 0, shrink_taps_y = 0;
  int64_t min_frame_interval = 0, max_frame_interval = 0;
  int32_t min_bits_per_second = 0, max_bits_per_second = 0;
};
static_assert(sizeof(t_video_caps) == 128);

// What a pin asks of the allocator that holds its sample buffers.
struct t_allocator_properties {
  int32_t buffers = 0, buffer_size = 0, align = 1, prefix = 0;
};

class t_allocator {
 public:
  virtual ~t_allocator() = default;
  // Asks for request; actual receives what the allocator gives.
  virtual HRESULT set_properties(const t_allocator_properties& request, t_allocator_properties& actual) = 0;
};

// One media sample: its buffer (the pin fills it) and the times the pin stamps on it.
struct t_media_sample {
  uint8_t* buffer = nullptr;
  size_t size = 0;
  int64_t time_start = 0, time_end = 0, media_start = 0, media_end = 0;
  bool sync_point = false;
};

}  // namespace camsource
