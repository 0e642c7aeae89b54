#pragma once
// Numbers in binary wavefunction files are stored in the byte order of the
// machine that wrote them. These turn file bytes into host values; nothing
// else in the readers reverses bytes.

#include <boost/endian/conversion.hpp>

#include <complex>
#include <cstddef>
#include <cstring>

//! byte order of the numbers of a binary file (little, big, or native)
using ByteOrder = boost::endian::order;

//! the byte order that is not the host's
constexpr ByteOrder foreignByteOrder() {
  return ByteOrder::native == ByteOrder::little ? ByteOrder::big : ByteOrder::little;
}

//! the value of type T (integer, float or double) stored at bytes in the byte order order
template <typename T>
T loadValue(const char* bytes, ByteOrder order) {
  T value;
  std::memcpy(&value, bytes, sizeof(T));
  boost::endian::conditional_reverse_inplace(value, order, ByteOrder::native);
  return value;
}

//! count complex numbers stored as (real, imaginary) pairs of 4-byte floats, widened to double
void loadComplexFromFloatPairs(const char* bytes, std::size_t count, ByteOrder order,
                               std::complex<double>* out);
//! count complex numbers stored as (real, imaginary) pairs of 8-byte doubles
void loadComplexFromDoublePairs(const char* bytes, std::size_t count, ByteOrder order,
                                std::complex<double>* out);
