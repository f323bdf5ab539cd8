#include "audio/ktv_fft.h"

#include <cmath>
#include <cstdio>
#include <numbers>

namespace {

bool is_power_of_two(unsigned n) { return n >= 2 && (n & (n - 1)) == 0; }

// The transform in the precision T, on a checked call: every sine, cosine, twiddle and butterfly is
// of type T.
template <class T>
void transform(unsigned n, int inverse, const T* real_in, const T* imag_in, T* real_out, T* imag_out) {
  // j runs through the indices with their bits reversed: a counter incremented from the top bit.
  for (unsigned i = 0, j = 0; i < n; ++i) {
    real_out[j] = real_in[i];
    imag_out[j] = imag_in ? imag_in[i] : T(0);
    unsigned bit = n >> 1;
    while (j & bit) {
      j ^= bit;
      bit >>= 1;
    }
    j |= bit;
  }

  // The twiddles of a block size come from the recurrence once and serve every block start; they are
  // made in chunks on the stack, carrying the recurrence from chunk to chunk, so no size allocates.
  // Each butterfly touches its own pair, so the order changes no result. In single precision a sum or
  // difference of two floats rounded once from double equals the float operation, so the butterflies
  // work in T in both precisions.
  constexpr unsigned kChunk = 256;
  T twiddle_re[kChunk], twiddle_im[kChunk];
  const T angle = static_cast<T>(inverse ? 2 * std::numbers::pi : -2 * std::numbers::pi);
  for (unsigned block = 2, half = 1; block <= n; half = block, block <<= 1) {
    const T delta = angle / static_cast<T>(block);
    const T sm2 = std::sin(-2 * delta), sm1 = std::sin(-delta);
    const T cm2 = std::cos(-2 * delta), cm1 = std::cos(-delta);
    const T w = 2 * cm1;
    T ar2 = cm2, ar1 = cm1, ai2 = sm2, ai1 = sm1;
    for (unsigned first = 0; first < half; first += kChunk) {
      const unsigned count = half - first < kChunk ? half - first : kChunk;
      for (unsigned i = 0; i < count; ++i) {
        const T ar0 = w * ar1 - ar2;
        ar2 = ar1;
        ar1 = ar0;
        const T ai0 = w * ai1 - ai2;
        ai2 = ai1;
        ai1 = ai0;
        twiddle_re[i] = ar0;
        twiddle_im[i] = ai0;
      }
      for (unsigned start = 0; start < n; start += block) {
        T* re_j = real_out + start + first;
        T* im_j = imag_out + start + first;
        T* re_k = re_j + half;
        T* im_k = im_j + half;
        for (unsigned i = 0; i < count; ++i) {
          const T tr = twiddle_re[i] * re_k[i] - twiddle_im[i] * im_k[i];
          const T ti = twiddle_re[i] * im_k[i] + twiddle_im[i] * re_k[i];
          re_k[i] = re_j[i] - tr;
          im_k[i] = im_j[i] - ti;
          re_j[i] = re_j[i] + tr;
          im_j[i] = im_j[i] + ti;
        }
      }
    }
  }
  if (inverse) {
    // 1/N is a power of two: the product is the quotient, exactly.
    const T scale = T(1) / static_cast<T>(n);
    for (unsigned i = 0; i < n; ++i) {
      real_out[i] *= scale;
      imag_out[i] *= scale;
    }
  }
}

}  // namespace

int fft_float(unsigned n, int inverse, const float* real_in, const float* imag_in, float* real_out, float* imag_out) {
  if (!is_power_of_two(n)) {
    std::fprintf(stderr, "Error in fft():  NumSamples=%u is not power of two\n", n);
    return 0;
  }
  const struct {
    const void* pointer;
    const char* name;
  } required[] = {{real_in, "RealIn"}, {real_out, "RealOut"}, {imag_out, "ImagOut"}};
  for (const auto& r : required) {
    if (!r.pointer) {
      std::fprintf(stderr, "Error in fft_float():  %s == NULL\n", r.name);
      return 0;
    }
  }
  transform(n, inverse, real_in, imag_in, real_out, imag_out);
  return 1;
}

void fft_double(unsigned n, int inverse, const double* real_in, const double* imag_in, double* real_out,
                double* imag_out) {
  if (!is_power_of_two(n) || !real_in || !real_out || !imag_out) return;
  transform(n, inverse, real_in, imag_in, real_out, imag_out);
}

double fft_index_to_frequency(double sample_rate, unsigned n, unsigned index) {
  if (index >= n) return 0;
  if (index <= n / 2) return static_cast<double>(index) / n * sample_rate;
  return -static_cast<double>(n - index) / n * sample_rate;
}
