#pragma once
// The analysis of the audio analyser: each 1024-sample block of one channel goes through the FFT
// and is folded into 128 logarithmic bands, which are smoothed; the same blocks feed the tempo
// detector. No widget is touched here: the stream's thread only computes, and once per frame the
// analyser's widget takes the bands of the latest block on the GUI thread and gives each slider the
// weighted energy under its band window (position, width, sensitivity).
//
// Threads: analyze_block runs on the mixing thread (the stream's callback, or the null output's
// thread); everything else on the GUI thread. The analysis lock guards the smoothed bands and the
// tempo detector; the stream's thread holds it only for the smoothing and the detector's input,
// never while it transforms.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace soundtouch {
class BPMDetect;
}

constexpr unsigned kAnalyzerBlockSize = 1024;
constexpr unsigned kAnalyzerBandCount = 128;

// The largest magnitude of each of the 128 bands of a 1024-bin spectrum (real and imaginary parts):
// bin j of 1..511 goes to the band of (j / 1024)^0.01 on a scale from (1/1024)^0.01 to 1; between
// the bins of two bands the value is interpolated and weighted by its place on that scale. A bin is
// averaged with the bin that mirrors its neighbour; bins from 512 on and band positions beyond the
// spectrum are never read.
void analyzer_fold_bands(const float* real, const float* imag, std::array<float, kAnalyzerBandCount>& bands);

// The place on the band axis (0..1, the band k at k / 128) of bin j of the 1024-bin spectrum: the
// fold's scale, (j / 1024)^0.01 from (1/1024)^0.01 to 1. Bin 512, half the sample rate, lies at about
// nine tenths; the bands beyond it stay empty.
float analyzer_bin_place(unsigned bin);

// A mark under the band graph: the place of an octave bin (1, 2, 4 ... 512) and its frequency at the
// analysed stream's sample rate.
struct t_analyzer_frequency_mark {
  float place = 0;
  double hz = 0;
};
constexpr unsigned kAnalyzerFrequencyMarkCount = 10;
std::array<t_analyzer_frequency_mark, kAnalyzerFrequencyMarkCount> analyzer_frequency_marks(double sample_rate);

// The weighted sum of the bands under a window of that position and width (0 where width is not
// above the distance of a band from the position).
float analyzer_window_energy(const std::array<float, kAnalyzerBandCount>& bands, float position, float width);

class ktv_audio_analysis {
 public:
  ktv_audio_analysis();
  ~ktv_audio_analysis();
  ktv_audio_analysis(const ktv_audio_analysis&) = delete;
  ktv_audio_analysis& operator=(const ktv_audio_analysis&) = delete;

  // One block of kAnalyzerBlockSize samples; the stream's thread. Allocates nothing.
  void analyze_block(const int16_t* samples);

  // What the stream hands over: the side (0 the input device, 1 the output device) and its channel.
  std::atomic<int32_t> device_selection{0};
  std::atomic<int32_t> channel{0};
  // The divisor of every window's value (above 0) and the smoothing factor of the bands.
  std::atomic<float> dimmer{600.0f};
  std::atomic<float> softness{1.0f};

  // The smoothed bands after the latest block. take_bands answers how many blocks were analysed
  // since its previous call (0: the bands are not fresh and are left out).
  uint64_t take_bands(std::array<float, kAnalyzerBandCount>& bands);
  std::array<float, kAnalyzerBandCount> smoothed_bands() const;

  // The tempo detector, made for one channel at the rate on the first call with a rate above 0.
  bool ensure_detector(double sample_rate);
  bool has_detector() const;
  // The detector's tempo in beats per minute; 0 without a detector or while it finds none.
  float detector_bpm();

 private:
  mutable std::mutex lock_;  // the analysis lock: the members below up to the scratch buffers
  std::array<float, kAnalyzerBandCount> smoothed_{};
  uint64_t blocks_ = 0;
  uint64_t blocks_taken_ = 0;
  std::unique_ptr<soundtouch::BPMDetect> detector_;

  // The stream thread's own buffers.
  std::array<float, kAnalyzerBlockSize> input_{}, real_{}, imag_{}, detector_input_{};
  std::array<float, kAnalyzerBandCount> bands_{};
};
