/*
 * Turns blocks of 16-bit samples into smoothed band values and feeds the same blocks to a tempo
 * detector. analyze_block works in its own buffers: it transforms, folds the spectrum into bands
 * with tables built on first use, and only then takes lock_ to blend the result into smoothed_ and
 * count the block. Readers take the same lock, and take_bands compares the block count with the
 * one it saw last to tell whether anything is new.
 */
#include "audio/ktv_audio_analysis.h"

#include "audio/ktv_fft.h"

#include <soundtouch/BPMDetect.h>

#include <algorithm>
#include <cmath>

namespace {

// (1/1024)^0.01, where the band axis starts, and the axis's length to 1.
const float kScaleStart = std::pow(2.0f, -10 * 0.01f);
const float kScaleFactor = 1.0f / (1.0f - kScaleStart);

// The fold's scale, the same for every block: for bin j, its place e on the band axis (0..1023)
// with the weight of a band reached on its own, and the weight of each place p on the axis.
struct fold_tables {
  float start_place = 0;  // roundf(1024 a) - 1: the place before the first bin
  std::array<int32_t, kAnalyzerBlockSize / 2> place{};
  std::array<float, kAnalyzerBlockSize / 2> own_weight{};
  std::array<float, kAnalyzerBlockSize + 1> place_weight{};

  fold_tables() {
    // kScaleStart is 2^-0.1, about 0.933, so this gives 955 - 1 = 954.
    start_place = std::roundf(1024 * kScaleStart) - 1;
    for (unsigned j = 1; j < kAnalyzerBlockSize / 2; ++j) {
      const float position = analyzer_bin_place(j);
      place[j] = static_cast<int32_t>(std::roundf(1024 * position));
      own_weight[j] = static_cast<float>(std::pow(2.0 * position, 0.99));
    }
    for (unsigned p = 0; p <= kAnalyzerBlockSize; ++p) place_weight[p] = static_cast<float>(std::pow(p / 1024.0, 0.99));
  }
};

// The local static is built once, at the first fold, and only read afterwards.
const fold_tables& tables() {
  static const fold_tables t;
  return t;
}

double magnitude(const float* real, const float* imag, unsigned i) {
  return std::hypot(static_cast<double>(real[i]), static_cast<double>(imag[i]));
}

// Eight places share a band: place 99 raises band 12, while place 1024 would give index 128 and is
// dropped.
void raise_band(std::array<float, kAnalyzerBandCount>& bands, int32_t place, float value) {
  const auto k = static_cast<size_t>(place) / 8;
  if (place >= 0 && k < bands.size()) bands[k] = std::max(bands[k], value);
}

}  // namespace

// Bin 1 gives 0, bin 2 about 0.097 and bin 1024 gives 1. Bin 0 would fall far below 0, so the
// callers start at bin 1.
float analyzer_bin_place(unsigned bin) {
  return static_cast<float>((std::pow(bin / 1024.0, 0.01) - kScaleStart) * kScaleFactor);
}

std::array<t_analyzer_frequency_mark, kAnalyzerFrequencyMarkCount> analyzer_frequency_marks(double sample_rate) {
  std::array<t_analyzer_frequency_mark, kAnalyzerFrequencyMarkCount> marks;
  for (unsigned m = 0; m < marks.size(); ++m) {
    const unsigned bin = 1u << m;
    marks[m] = {analyzer_bin_place(bin), fft_index_to_frequency(sample_rate, kAnalyzerBlockSize, bin)};
  }
  return marks;
}

void analyzer_fold_bands(const float* real, const float* imag, std::array<float, kAnalyzerBandCount>& bands) {
  const fold_tables& t = tables();
  bands.fill(0);
  auto p = static_cast<int32_t>(t.start_place);
  float carried = 0;
  for (unsigned j = 1; j < kAnalyzerBlockSize / 2; ++j) {
    // The first bin only moves the place to the start of the axis: its value is never used, and
    // its mirror would lie one past the spectrum.
    const double mirror = j > 1 ? magnitude(real, imag, kAnalyzerBlockSize + 1 - j) : 0;
    const auto v = static_cast<float>((magnitude(real, imag, j) + mirror) / 2);
    const int32_t e = t.place[j];
    // Upper bins crowd together: 510 and 511 both round to place 918, so there is nothing to
    // interpolate between them.
    if (e == p) {
      raise_band(bands, e, t.own_weight[j] * v);
    } else {
      // From bin 1 at place 0 to bin 2 at place 99 the value climbs in 99 equal steps, raising
      // places 0 to 98 on the way.
      const float step = (v - carried) / static_cast<float>(e - p);
      while (p < e) {
        const int32_t place = p++;
        carried += step;
        raise_band(bands, place, t.place_weight[static_cast<size_t>(p)] * carried);
      }
    }
    p = e;
  }
}

float analyzer_window_energy(const std::array<float, kAnalyzerBandCount>& bands, float position, float width) {
  float sum = 0;
  for (unsigned k = 0; k < kAnalyzerBandCount; ++k) {
    const float distance = std::fabs(static_cast<float>(k) / kAnalyzerBandCount - position);
    // The weight falls linearly from 1 at the centre to 0 at the edge: with position 0.5 and width
    // 0.1, band 64 counts fully and band 70 by 0.53. A width of 0 passes no band, so it never
    // divides.
    if (width > distance) sum += (1 - distance / width) * bands[k];
  }
  return sum;
}

ktv_audio_analysis::ktv_audio_analysis() = default;
ktv_audio_analysis::~ktv_audio_analysis() = default;

void ktv_audio_analysis::analyze_block(const int16_t* samples) {
  for (unsigned i = 0; i < kAnalyzerBlockSize; ++i) {
    input_[i] = samples[i];
    detector_input_[i] = samples[i] / 32768.0f;
  }
  fft_float(kAnalyzerBlockSize, 1, input_.data(), nullptr, real_.data(), imag_.data());
  analyzer_fold_bands(real_.data(), imag_.data(), bands_);
  const float soft = softness.load(std::memory_order_relaxed);
  std::lock_guard lock(lock_);
  // Softness 1 replaces the old value; with 0.25 a band at 8 whose new value is 4 moves to 7.
  for (unsigned k = 0; k < kAnalyzerBandCount; ++k) smoothed_[k] -= soft * (smoothed_[k] - bands_[k]);
  ++blocks_;
  if (detector_) detector_->inputSamples(detector_input_.data(), static_cast<int>(kAnalyzerBlockSize));
}

uint64_t ktv_audio_analysis::take_bands(std::array<float, kAnalyzerBandCount>& bands) {
  std::lock_guard lock(lock_);
  // Seven blocks counted and five taken answers 2, though only the latest smoothed state is
  // copied.
  const uint64_t fresh = blocks_ - blocks_taken_;
  blocks_taken_ = blocks_;
  if (fresh > 0) bands = smoothed_;
  return fresh;
}

std::array<float, kAnalyzerBandCount> ktv_audio_analysis::smoothed_bands() const {
  std::lock_guard lock(lock_);
  return smoothed_;
}

bool ktv_audio_analysis::ensure_detector(double sample_rate) {
  std::lock_guard lock(lock_);
  // A detector keeps the rate it was made with; later calls with another rate change nothing.
  if (!detector_ && sample_rate > 0)
    detector_ = std::make_unique<soundtouch::BPMDetect>(1, static_cast<int>(sample_rate));
  return detector_ != nullptr;
}

bool ktv_audio_analysis::has_detector() const {
  std::lock_guard lock(lock_);
  return detector_ != nullptr;
}

float ktv_audio_analysis::detector_bpm() {
  std::lock_guard lock(lock_);
  if (!detector_) return 0;
  const float bpm = detector_->getBpm();
  return std::isfinite(bpm) && bpm > 0 ? bpm : 0;
}
