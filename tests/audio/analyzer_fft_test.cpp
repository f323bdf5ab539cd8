// The analyser's FFT against FFTW's single-precision transform (random and impulse inputs, both
// directions, sizes 2 to the analyser's 1024), and the calls it refuses; both precisions against
// spectra known by heart; the frequency of each bin.

#include "audio/ktv_fft.h"

#include <fftw3.h>
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <numbers>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// FFTW's complex transform of a real input; forward is FFTW's sign -1.
std::vector<std::complex<float>> oracle(const std::vector<float>& in, int sign) {
  const int n = static_cast<int>(in.size());
  std::vector<fftwf_complex> a(in.size()), b(in.size());
  for (int i = 0; i < n; ++i) {
    a[i][0] = in[i];
    a[i][1] = 0;
  }
  // FFTW_ESTIMATE plans without touching the arrays, so the input may be filled beforehand. A
  // measuring flag such as FFTW_MEASURE would overwrite it while planning.
  fftwf_plan plan = fftwf_plan_dft_1d(n, a.data(), b.data(), sign, FFTW_ESTIMATE);
  fftwf_execute(plan);
  fftwf_destroy_plan(plan);
  std::vector<std::complex<float>> out(in.size());
  // FFTW scales neither direction, so a caller comparing with the inverse has to apply 1/N itself.
  for (int i = 0; i < n; ++i) out[i] = {b[i][0], b[i][1]};
  return out;
}

TEST(analyzer_fft, agrees_with_fftw_on_random_and_impulse_inputs) {
  // The fixed seed gives the same samples on each run, so a failure can be repeated.
  std::mt19937 random(7);
  std::uniform_real_distribution<float> sample(-32768, 32767);
  struct input_case {
    const char* name;
    unsigned n;
    bool impulse;
  };
  for (const input_case& c :
       {input_case{"random", 2, false}, input_case{"random", 16, false}, input_case{"random", 256, false},
        input_case{"random", 1024, false}, input_case{"impulse", 1024, true}}) {
    std::vector<float> in(c.n);
    for (float& v : in) v = c.impulse ? 0.0f : sample(random);
    // An impulse away from index 0 gives every bin the magnitude 1000 but turns the phase from bin
    // to bin. A wrong exponent sign therefore shows, which an impulse at index 0 would hide.
    if (c.impulse) in[3] = 1000;
    // The forward peak serves both directions, because a real input has the same magnitudes either
    // way before scaling. For the impulse it is 1000, which allows an error of 1 per bin forward
    // and about 0.001 inverse.
    double peak = 0;
    for (const auto& v : oracle(in, FFTW_FORWARD)) peak = std::max(peak, double(std::abs(v)));
    for (int inverse : {0, 1}) {
      // The outputs start at -1 and not at 0, because 0 is the right value of some bins and would
      // hide one that was left unwritten.
      std::vector<float> re(c.n, -1), im(c.n, -1);
      // A null imaginary input must count as all zeros, which is what the oracle is given. The
      // result 1 means the transform was done.
      ASSERT_EQ(fft_float(c.n, inverse, in.data(), nullptr, re.data(), im.data()), 1);
      // Inverse 0 is the forward transform (exponent -), inverse 1 the backward one scaled by 1/N.
      const std::vector<std::complex<float>> expected = oracle(in, inverse ? FFTW_BACKWARD : FFTW_FORWARD);
      const float scale = inverse ? 1.0f / static_cast<float>(c.n) : 1.0f;
      // The twiddles' single-precision recurrence drifts along a block: at 1024 points the error stays
      // below a thousandth of the largest bin.
      const double tolerance = 1e-3 * peak * scale + 1e-9;
      for (unsigned k = 0; k < c.n; ++k) {
        EXPECT_NEAR(re[k], expected[k].real() * scale, tolerance)
            << c.name << " n=" << c.n << " inverse=" << inverse << " k=" << k;
        EXPECT_NEAR(im[k], expected[k].imag() * scale, tolerance)
            << c.name << " n=" << c.n << " inverse=" << inverse << " k=" << k;
      }
    }
  }
}

TEST(analyzer_fft, the_unit_impulse_and_a_constant_give_the_textbook_bins) {
  std::vector<float> in(1024, 0), re(1024), im(1024);
  // The inverse direction spreads the single 1 evenly and scales it by 1/1024, with no phase
  // because the impulse sits at index 0.
  in[0] = 1;
  ASSERT_EQ(fft_float(1024, 1, in.data(), nullptr, re.data(), im.data()), 1);
  for (unsigned k = 0; k < 1024; ++k) {
    EXPECT_FLOAT_EQ(re[k], 1.0f / 1024) << k;
    EXPECT_FLOAT_EQ(im[k], 0) << k;
  }
  // This call passes a real array of zeros as the imaginary input, where the others pass null. Bin
  // 0 is the plain sum, 256 * 0.5 = 128, and in every other bin the turning terms cancel.
  std::vector<float> constant(256, 0.5f), zero(256, 0), cr(256), ci(256);
  ASSERT_EQ(fft_float(256, 0, constant.data(), zero.data(), cr.data(), ci.data()), 1);
  EXPECT_FLOAT_EQ(cr[0], 128);
  for (unsigned k = 1; k < 256; ++k) EXPECT_NEAR(std::hypot(cr[k], ci[k]), 0, 1e-4) << k;
}

TEST(analyzer_fft, refused_calls_name_the_fault_and_leave_the_outputs) {
  // The outputs hold 7 throughout the loop, so a refused call that writes even one value fails its
  // row.
  std::vector<float> in(1024, 1), re(1024, 7), im(1024, 7);
  struct refused_case {
    unsigned n;
    bool real_in, real_out, imag_out;
    const char* message;
  };
  // One sample is refused like the other bad sizes, although 1 is a power of two. The last row has
  // all three pointers null and expects only the RealIn message, which fixes that this pointer is
  // tested first and that one message is enough.
  for (const refused_case& c : {
           refused_case{0, true, true, true, "Error in fft():  NumSamples=0 is not power of two\n"},
           refused_case{1, true, true, true, "Error in fft():  NumSamples=1 is not power of two\n"},
           refused_case{3, true, true, true, "Error in fft():  NumSamples=3 is not power of two\n"},
           refused_case{1000, true, true, true, "Error in fft():  NumSamples=1000 is not power of two\n"},
           refused_case{1024, false, true, true, "Error in fft_float():  RealIn == NULL\n"},
           refused_case{1024, true, false, true, "Error in fft_float():  RealOut == NULL\n"},
           refused_case{1024, true, true, false, "Error in fft_float():  ImagOut == NULL\n"},
           refused_case{1024, false, false, false, "Error in fft_float():  RealIn == NULL\n"},
       }) {
    // The capture has to start before the call, and fetching its text ends it, so each row sees
    // only its own message.
    testing::internal::CaptureStderr();
    const int result = fft_float(c.n, 1, c.real_in ? in.data() : nullptr, nullptr, c.real_out ? re.data() : nullptr,
                                 c.imag_out ? im.data() : nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message) << c.n;
    EXPECT_EQ(result, 0) << c.n;
    EXPECT_EQ(re, std::vector<float>(1024, 7)) << c.n;
    EXPECT_EQ(im, std::vector<float>(1024, 7)) << c.n;
  }
}

// The transform of a real input in the precision T (the float or the double form), as complex bins.
template <class T>
std::vector<std::complex<double>> transformed(const std::vector<double>& in, int inverse) {
  const auto n = static_cast<unsigned>(in.size());
  std::vector<T> real_in(in.begin(), in.end()), re(n, T(-1)), im(n, T(-1));
  // The two forms take pointers of different types, so the branch not meant for T must be
  // discarded at compile time. A plain if would not compile.
  if constexpr (std::is_same_v<T, float>) {
    EXPECT_EQ(fft_float(n, inverse, real_in.data(), nullptr, re.data(), im.data()), 1);
  } else {
    // No status is checked here. If the double form refused the call, the bins would stay at -1
    // and the comparison with the known spectra would fail.
    fft_double(n, inverse, real_in.data(), nullptr, re.data(), im.data());
  }
  std::vector<std::complex<double>> out(n);
  for (unsigned k = 0; k < n; ++k) out[k] = {double(re[k]), double(im[k])};
  return out;
}

// Forward (inverse 0): X[k] = sum x[n] e^(-2 pi i k n / N), unscaled; inverse: the exponent +, scaled
// by 1/N. A cosine at bin k puts N/2 at k and N - k; a sine puts -i N/2 at k forward and +i/2
// inverse, which tells the two signs apart.
template <class T>
void expect_known_spectra(double tolerance) {
  // Bin 37 has its mirror at 987. At 0 or 512 a bin is its own mirror, and the two peaks would
  // fall together. Both numbers must stay constexpr, because the bin lambdas use them without a
  // capture.
  constexpr unsigned n = 1024, k = 37;
  struct known_case {
    const char* name;
    int inverse;
    std::function<double(unsigned)> input;
    std::function<std::complex<double>(unsigned)> bin;
  };
  const double two_pi = 2 * std::numbers::pi;
  const known_case cases[] = {
      {"cosine forward", 0, [&](unsigned i) { return std::cos(two_pi * k * i / n); },
       [](unsigned b) { return std::complex<double>(b == k || b == n - k ? n / 2.0 : 0, 0); }},
      {"cosine inverse", 1, [&](unsigned i) { return std::cos(two_pi * k * i / n); },
       [](unsigned b) { return std::complex<double>(b == k || b == n - k ? 0.5 : 0, 0); }},
      {"sine forward", 0, [&](unsigned i) { return std::sin(two_pi * k * i / n); },
       [](unsigned b) {
         // A sine is (e^(ix) - e^(-ix)) / 2i, so its positive frequency carries the factor -i/2.
         // Times 1024 that gives -512i at bin 37 and +512i at bin 987.
         return std::complex<double>(0, b == k ? -(n / 2.0) : b == n - k ? n / 2.0 : 0);
       }},
      {"sine inverse", 1, [&](unsigned i) { return std::sin(two_pi * k * i / n); },
       [](unsigned b) {
         // The exponent's sign is turned round, so the bins swap signs, and the 1/N scale leaves
         // one half instead of 512.
         return std::complex<double>(0, b == k ? 0.5 : b == n - k ? -0.5 : 0);
       }},
      {"impulse forward", 0, [](unsigned i) { return i == 0 ? 1.0 : 0.0; },
       [](unsigned) { return std::complex<double>(1, 0); }},
      {"impulse inverse", 1, [](unsigned i) { return i == 0 ? 1.0 : 0.0; },
       [](unsigned) { return std::complex<double>(1.0 / n, 0); }},
      {"constant forward", 0, [](unsigned) { return 0.25; },
       [](unsigned b) { return std::complex<double>(b == 0 ? n * 0.25 : 0, 0); }},
      {"constant inverse", 1, [](unsigned) { return 0.25; },
       [](unsigned b) { return std::complex<double>(b == 0 ? 0.25 : 0, 0); }},
  };
  for (const known_case& c : cases) {
    std::vector<double> in(n);
    // The input is computed in double and narrowed to T inside transformed, so the float run's
    // tolerance also covers the rounding of its input.
    for (unsigned i = 0; i < n; ++i) in[i] = c.input(i);
    const std::vector<std::complex<double>> out = transformed<T>(in, c.inverse);
    // The tolerance is relative to N forward and to 1 inverse (what a unit input can reach).
    const double scale = c.inverse ? 1.0 : double(n);
    // With 1e-3 the float form may miss by 1.024 forward, against peaks of 512, and by 0.001
    // inverse, against peaks of 0.5. Every bin is compared, so leakage into a bin that should be
    // empty fails too.
    for (unsigned b = 0; b < n; ++b) {
      EXPECT_NEAR(out[b].real(), c.bin(b).real(), tolerance * scale) << c.name << " bin " << b;
      EXPECT_NEAR(out[b].imag(), c.bin(b).imag(), tolerance * scale) << c.name << " bin " << b;
    }
  }
}

TEST(analyzer_fft, both_precisions_give_the_known_spectra_with_the_conventional_signs) {
  {
    // The single-precision recurrence drifts along a block: a thousandth at 1024 points.
    SCOPED_TRACE("float");
    expect_known_spectra<float>(1e-3);
  }
  {
    SCOPED_TRACE("double");
    // Scaled by N, this allows about 1e-9 per bin forward.
    expect_known_spectra<double>(1e-12);
  }
}

// The double form is held to the same sizes and required pointers as the float form, but it must
// print nothing. The unchanged outputs are the only sign of a refusal that is checked.
TEST(analyzer_fft, the_double_form_refuses_silently_and_leaves_the_outputs) {
  std::vector<double> in(1024, 1), re(1024, 7), im(1024, 7);
  struct refused_case {
    unsigned n;
    bool real_in, real_out, imag_out;
  };
  for (const refused_case& c :
       {refused_case{0, true, true, true}, refused_case{1, true, true, true}, refused_case{3, true, true, true},
        refused_case{1000, true, true, true}, refused_case{1024, false, true, true},
        refused_case{1024, true, false, true}, refused_case{1024, true, true, false}}) {
    // Both streams are captured, since a message on either one would break the silence.
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    fft_double(c.n, 0, c.real_in ? in.data() : nullptr, nullptr, c.real_out ? re.data() : nullptr,
               c.imag_out ? im.data() : nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.n;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.n;
    EXPECT_EQ(re, std::vector<double>(1024, 7)) << c.n;
    EXPECT_EQ(im, std::vector<double>(1024, 7)) << c.n;
  }
}

// Up to n/2 a bin stands for index * rate / n, above it for (index - n) * rate / n. At 48000 Hz
// and 8 points the step is 6000 Hz: bin 4 gives 24000 and bin 5 gives (5 - 8) * 6000 = -18000. An
// index of n or more gives 0.
TEST(analyzer_fft, a_bins_frequency_is_positive_up_to_half_the_rate_then_negative) {
  struct frequency_case {
    double rate;
    unsigned n, index;
    double hz;
  };
  for (const frequency_case& c : {
           frequency_case{44100, 1024, 0, 0},
           frequency_case{44100, 1024, 1, 44100.0 / 1024},
           frequency_case{44100, 1024, 23, 23 * 44100.0 / 1024},
           frequency_case{44100, 1024, 512, 22050},
           frequency_case{44100, 1024, 513, -511 * 44100.0 / 1024},
           frequency_case{44100, 1024, 1023, -44100.0 / 1024},
           frequency_case{44100, 1024, 1024, 0},
           frequency_case{44100, 1024, 5000, 0},
           frequency_case{48000, 8, 4, 24000},
           frequency_case{48000, 8, 5, -18000},
       }) {
    EXPECT_DOUBLE_EQ(fft_index_to_frequency(c.rate, c.n, c.index), c.hz)
        << c.rate << " Hz, " << c.n << " points, bin " << c.index;
  }
}

}  // namespace
