#pragma once
// The analyser's Fourier transform: an iterative radix-2 decimation-in-time transform in single
// precision. The input is copied in bit-reversed order into the output arrays, which are then
// combined in blocks of 2, 4, ... N with twiddle factors from a trigonometric recurrence (two sines
// and two cosines per block size). It allocates nothing and works in the caller's arrays.
//
// Signs: the twiddle of element n of a block of size B is e^(i n angle / B), angle -2 pi for the
// forward transform and +2 pi for the inverse one: with inverse 0, X[k] = sum x[n] e^(-2 pi i k n / N),
// unscaled; with inverse nonzero, X[k] = 1/N sum x[n] e^(+2 pi i k n / N). The analyser uses only
// magnitudes, which are the same under either sign.
//
// Any thread; no shared state.

#include <cstdint>

// n: the size, a power of two from 2 up. imag_in may be null (all zero). The outputs must not
// overlap the inputs. Answers 1, or 0 for a rejected call, which prints one line to the standard
// error stream and leaves the outputs untouched.
int fft_float(unsigned n, int inverse, const float* real_in, const float* imag_in, float* real_out, float* imag_out);
