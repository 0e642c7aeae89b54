/*
 * Computes the unnormalised inverse transform in place as three passes of one-dimensional KISS FFT
 * transforms, one per grid direction. Each pass copies the transform of every strided line into a
 * scratch buffer and writes it back, so each pass transforms the output of the one before.
 */
#include "math/fft3d.h"

#include <kissfft.hh>

#include <stdexcept>
#include <string>
#include <vector>

void inverseFFT3D(std::complex<double>* data, const Eigen::Vector3i& sizes) {
  if ((sizes.array() < 1).any()) {
    throw std::invalid_argument("inverseFFT3D: grid sizes must be positive, got " + std::to_string(sizes(0)) + " " +
                                std::to_string(sizes(1)) + " " + std::to_string(sizes(2)));
  }
  const std::size_t n[3] = {static_cast<std::size_t>(sizes(0)), static_cast<std::size_t>(sizes(1)),
                            static_cast<std::size_t>(sizes(2))};
  // With the first index fastest, a 4 x 3 x 2 grid has strides 1, 4 and 12.
  const std::size_t strides[3] = {1, n[0], n[0] * n[1]};

  for (int direction = 0; direction < 3; ++direction) {
    const std::size_t length = n[direction];
    // A transform of length 1 leaves its value unchanged.
    if (length == 1) continue;
    const std::size_t stride = strides[direction];
    const kissfft<double> transform(length, true);
    std::vector<std::complex<double>> line(length);
    const int first = (direction + 1) % 3;
    const int second = (direction + 2) % 3;
    for (std::size_t j2 = 0; j2 < n[second]; ++j2) {
      for (std::size_t j1 = 0; j1 < n[first]; ++j1) {
        std::complex<double>* start = data + j1 * strides[first] + j2 * strides[second];
        transform.transform(start, line.data(), 0, 1, stride);
        for (std::size_t i = 0; i < length; ++i) start[i * stride] = line[i];
      }
    }
  }
}
