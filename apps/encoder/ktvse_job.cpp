/*
 * Turns the numbers a job holds into the texts and estimates of the job list, and tells whether a
 * picture size suits a quality and whether a file name belongs to a picture. The functions keep no
 * state, and an index outside a table gives an empty text or 0 instead of a read past its end.
 */
#include "ktvse_job.h"

#include <FreeImage.h>

#include <cstdio>

namespace {

const char* const kQualities[kEncoderQualityCount] = {"Fast", "Quality", "High Quality", "Ultra Quality", "Lossless"};
const char* const kStates[kEncoderStateCount] = {"Waiting", "Running", "Disabled", "Ready", "Error"};
const char* const kRates[kEncoderRateCount] = {"25", "30", "50", "60", "75", "100"};
// Runs parallel to kRates, entry by entry: index 2 is "50" there and 50 here.
constexpr int kRateValues[kEncoderRateCount] = {25, 30, 50, 60, 75, 100};

}  // namespace

const char* encoder_quality_name(int quality) {
  return quality >= 0 && quality < kEncoderQualityCount ? kQualities[quality] : "";
}
const char* encoder_state_name(int state) { return state >= 0 && state < kEncoderStateCount ? kStates[state] : ""; }
const char* encoder_rate_name(int index) { return index >= 0 && index < kEncoderRateCount ? kRates[index] : ""; }
int encoder_picture_rate(int index) { return index >= 0 && index < kEncoderRateCount ? kRateValues[index] : 0; }

// For example, 93784000 ms are 93784 s and give "1:02:03:04"; a negative time counts as 0.
std::string encoder_time_text(int64_t ms) {
  if (ms < 0) ms = 0;
  const int64_t s = ms / 1000;
  char text[64];
  std::snprintf(text, sizeof text, "%lld:%02lld:%02lld:%02lld", static_cast<long long>(s / 86400),
                static_cast<long long>(s / 3600 % 24), static_cast<long long>(s / 60 % 60),
                static_cast<long long>(s % 60));
  return text;
}

int64_t encoder_pixel_rate(int quality) {
  switch (quality) {
    case ENC_QUALITY:
      return 29548800;
    case ENC_HIGH:
      return 3450954;
    case ENC_ULTRA:
      return 2814171;
    default:
      return 39398400;  // Fast and Lossless
  }
}

int encoder_estimate_ms(const t_encoder_video_info& info, int quality) {
  if (info.width <= 0 || info.height <= 0 || info.frames <= 0) return 0;
  const int64_t pixels = static_cast<int64_t>(info.width) * info.height * info.frames;
  // The division comes first and drops part seconds: 1920 x 1080 x 100 pixels at the Fast rate are
  // 5.26 s and give 5000 ms, and work below one second gives 0.
  const int64_t ms = pixels / encoder_pixel_rate(quality) * 1000;
  return ms > INT32_MAX ? INT32_MAX : static_cast<int>(ms);
}

bool encoder_size_fits_quality(int width, int height, int quality) {
  return quality == ENC_LOSSLESS || (width % 4 == 0 && height % 4 == 0);
}

bool encoder_is_picture_file(const std::string& file_name) {
  return FreeImage_GetFIFFromFilename(file_name.c_str()) != FIF_UNKNOWN;
}
