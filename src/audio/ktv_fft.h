#pragma once
// The analyser's Fourier transform: an iterative radix-2 decimation-in-time transform. The input is
// copied in bit-reversed order into the output arrays, which are then combined in blocks of 2, 4, ...
// N with twiddle factors from a trigonometric recurrence (two sines and two cosines per block size).
// It allocates nothing and works in the caller's arrays. Single precision (fft_float, the analyser's)
// and double precision (fft_double) take the same steps.
//
// Signs, the same in both forms and the conventional ones: the recurrence makes the twiddle of
// element n of a block of size B cos(n angle / B) + i sin(n angle / B), with angle -2 pi for the
// forward transform (inverse 0) and +2 pi for the inverse one. So with inverse 0,
// X[k] = sum x[n] e^(-2 pi i k n / N), unscaled (exponent -, not +); with inverse nonzero,
// X[k] = 1/N sum x[n] e^(+2 pi i k n / N). The analyser uses only magnitudes, which are the same
// under either sign.
//
// Any thread; no shared state.

#include <cstdint>

// n: the size, a power of two from 2 up. imag_in may be null (all zero). The outputs must not
// overlap the inputs. Answers 1, or 0 for a rejected call, which prints one line to the standard
// error stream and leaves the outputs untouched.
int fft_float(unsigned n, int inverse, const float* real_in, const float* imag_in, float* real_out, float* imag_out);

// The same in double precision. A rejected call (a size that is no power of two from 2 up, a missing
// real input or output array) leaves the outputs untouched and says nothing.
void fft_double(unsigned n, int inverse, const double* real_in, const double* imag_in, double* real_out,
                double* imag_out);

// The frequency of bin index of an n-point transform of samples at the rate: index / n x rate up to
// n / 2, -(n - index) / n x rate above (the negative frequencies), 0 for an index from n on.
double fft_index_to_frequency(double sample_rate, unsigned n, unsigned index);
