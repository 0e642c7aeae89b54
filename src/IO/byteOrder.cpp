/*
 * Turns runs of (real, imaginary) pairs of 4-byte floats or 8-byte doubles into
 * std::complex<double>. Both public functions call one template, which copies each pair as it
 * stands when the file's order is the host's and otherwise reverses each part through loadValue.
 */
#include "IO/byteOrder.h"

namespace {
template <typename Real>
void loadComplexFromPairs(const char* bytes, std::size_t count, ByteOrder order,
                          std::complex<double>* out) {
  constexpr std::size_t pairBytes = 2 * sizeof(Real);
  if (order == ByteOrder::native) {
    for (std::size_t i = 0; i < count; ++i) {
      Real pair[2];
      // memcpy rather than a cast, since bytes need not be aligned for Real.
      std::memcpy(pair, bytes + i * pairBytes, pairBytes);
      out[i] = std::complex<double>(pair[0], pair[1]);
    }
    return;
  }
  for (std::size_t i = 0; i < count; ++i) {
    const char* pair = bytes + i * pairBytes;
    out[i] = std::complex<double>(loadValue<Real>(pair, order), loadValue<Real>(pair + sizeof(Real), order));
  }
}
}  // namespace

void loadComplexFromFloatPairs(const char* bytes, std::size_t count, ByteOrder order,
                               std::complex<double>* out) {
  loadComplexFromPairs<float>(bytes, count, order, out);
}

void loadComplexFromDoublePairs(const char* bytes, std::size_t count, ByteOrder order,
                                std::complex<double>* out) {
  loadComplexFromPairs<double>(bytes, count, order, out);
}
