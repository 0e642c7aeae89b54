#pragma once
// One record of a binary file, as the record files hand it out: a view of its
// bytes together with the byte order of the file and a name for messages.
// Every access is checked against the record's length, so a reader that asks
// for more than the record holds gets an "ERROR: " line naming the file and
// record instead of the bytes of the next one.

#include <complex>
#include <cstdint>
#include <string>
#include <vector>

#include "IO/byteOrder.h"

class BinaryRecord {
 public:
  //! a view of length bytes at data; where names file and record in messages ("WAVECAR: record 12")
  BinaryRecord(const char* data, std::uint64_t length, ByteOrder order, std::string where);
  //! a view of record number record of the file named fileName; the name, which must outlive
  //! the view, is composed into messages only when one is written
  BinaryRecord(const char* data, std::uint64_t length, ByteOrder order, const std::string* fileName,
               std::uint64_t record);

  //! number of bytes of the record
  std::uint64_t getLength() const { return _length; }
  //! byte order of the numbers in the record
  ByteOrder getByteOrder() const { return _order; }
  //! file and record, as messages name them
  std::string getWhere() const;

  //! the 4-byte signed integer at byte offset
  std::int32_t getInt32(std::uint64_t offset) const;
  //! the 8-byte signed integer at byte offset
  std::int64_t getInt64(std::uint64_t offset) const;
  //! the 8-byte double at byte offset
  double getDouble(std::uint64_t offset) const;
  //! the count bytes from byte offset, as text (Fortran character fields)
  std::string getText(std::uint64_t offset, std::uint64_t count) const;
  //! count consecutive 8-byte doubles from byte offset
  std::vector<double> getDoubles(std::uint64_t offset, std::uint64_t count) const;
  //! count complex numbers from byte offset, each a (real, imaginary) pair of 4-byte floats
  void getComplexFromFloatPairs(std::uint64_t offset, std::uint64_t count, std::complex<double>* out) const;
  //! count complex numbers from byte offset, each a (real, imaginary) pair of 8-byte doubles
  void getComplexFromDoublePairs(std::uint64_t offset, std::uint64_t count, std::complex<double>* out) const;

  //! true when count values of valueBytes bytes each, from byte offset, lie inside the record
  bool holds(std::uint64_t offset, std::uint64_t count, std::uint64_t valueBytes = 1) const;

 private:
  //! writes an "ERROR: " line and throws unless count values of valueBytes bytes each,
  //! starting at byte offset, lie inside the record
  void _requireValues(std::uint64_t offset, std::uint64_t count, std::uint64_t valueBytes) const;

  //! first byte of the record; owned by the file that handed the record out
  const char* _data;
  //! number of bytes of the record
  std::uint64_t _length;
  //! byte order of the file
  ByteOrder _order;
  //! file and record for messages, when given as text
  std::string _where;
  //! name of the file the record belongs to (not owned), when given by number
  const std::string* _fileName = nullptr;
  //! number of the record in its file, when given by number
  std::uint64_t _recordNumber = 0;
};
