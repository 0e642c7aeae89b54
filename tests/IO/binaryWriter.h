#pragma once
// Builds binary files byte by byte for the format branches that no real file
// covers (other byte order, double precision, damaged records).

#include <boost/endian/conversion.hpp>

#include <complex>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

#include "IO/byteOrder.h"

class BinaryWriter {
 public:
  explicit BinaryWriter(ByteOrder order = ByteOrder::native) : _order(order) {}

  template <typename T>
  BinaryWriter& put(T value) {
    boost::endian::conditional_reverse_inplace(value, ByteOrder::native, _order);
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    _bytes.append(bytes, sizeof(T));
    return *this;
  }
  BinaryWriter& putComplexFloat(std::complex<double> value) {
    return put(static_cast<float>(value.real())).put(static_cast<float>(value.imag()));
  }
  BinaryWriter& putComplexDouble(std::complex<double> value) { return put(value.real()).put(value.imag()); }
  //! pads with zero bytes up to a total of length bytes
  BinaryWriter& padTo(std::size_t length) {
    if (_bytes.size() < length) _bytes.append(length - _bytes.size(), '\0');
    return *this;
  }
  //! appends the bytes of another writer as one Fortran sequential record
  BinaryWriter& putFortranRecord(const BinaryWriter& payload, unsigned markerBytes = 4) {
    const auto length = static_cast<std::int64_t>(payload.bytes().size());
    if (markerBytes == 4) put(static_cast<std::int32_t>(length)); else put(length);
    _bytes += payload.bytes();
    if (markerBytes == 4) put(static_cast<std::int32_t>(length)); else put(length);
    return *this;
  }
  const std::string& bytes() const { return _bytes; }
  std::size_t size() const { return _bytes.size(); }
  void writeTo(const std::string& filename) const {
    std::ofstream file(filename, std::ios::binary | std::ios::trunc);
    file.write(_bytes.data(), static_cast<std::streamsize>(_bytes.size()));
  }

 private:
  ByteOrder _order;
  std::string _bytes;
};
