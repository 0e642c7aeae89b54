/*
 * Reads numbers and text from one record's bytes and refuses any read past its end. Each getter
 * first passes offset, count and value size to _requireValues. That asks holds and otherwise
 * throws with the record named by getWhere; only then does the getter decode from _data + offset
 * in the record's byte order.
 */
#include "IO/BinaryRecord.h"

#include <utility>

#include "utils/errors.h"

BinaryRecord::BinaryRecord(const char* data, std::uint64_t length, ByteOrder order, std::string where)
    : _data(data), _length(length), _order(order), _where(std::move(where)) {}

BinaryRecord::BinaryRecord(const char* data, std::uint64_t length, ByteOrder order, const std::string* fileName,
                           std::uint64_t record)
    : _data(data), _length(length), _order(order), _fileName(fileName), _recordNumber(record) {}

std::string BinaryRecord::getWhere() const {
  // "WAVECAR" and record 12 give "WAVECAR: record 12"; the name is read here, so it must still be
  // alive.
  return _fileName != nullptr ? *_fileName + ": record " + std::to_string(_recordNumber) : _where;
}

// Testing offset first keeps _length - offset from wrapping, and the division rounds down: with 15
// bytes, offset 8 and 4-byte values, one fits (7 / 4 = 1) and two do not.
bool BinaryRecord::holds(std::uint64_t offset, std::uint64_t count, std::uint64_t valueBytes) const {
  // Written as a division so that a huge count from a damaged file cannot overflow.
  return offset <= _length && (valueBytes == 0 || count <= (_length - offset) / valueBytes);
}

void BinaryRecord::_requireValues(std::uint64_t offset, std::uint64_t count, std::uint64_t valueBytes) const {
  if (holds(offset, count, valueBytes)) return;
  throwWithErrorLine(getWhere() + " holds " + std::to_string(_length) + " bytes, too few for " +
                     std::to_string(count) + " values of " + std::to_string(valueBytes) +
                     " bytes from byte " + std::to_string(offset));
}

std::int32_t BinaryRecord::getInt32(std::uint64_t offset) const {
  _requireValues(offset, 1, sizeof(std::int32_t));
  return loadValue<std::int32_t>(_data + offset, _order);
}

std::int64_t BinaryRecord::getInt64(std::uint64_t offset) const {
  _requireValues(offset, 1, sizeof(std::int64_t));
  return loadValue<std::int64_t>(_data + offset, _order);
}

double BinaryRecord::getDouble(std::uint64_t offset) const {
  _requireValues(offset, 1, sizeof(double));
  return loadValue<double>(_data + offset, _order);
}

std::string BinaryRecord::getText(std::uint64_t offset, std::uint64_t count) const {
  _requireValues(offset, count, 1);
  return std::string(_data + offset, count);
}

std::vector<double> BinaryRecord::getDoubles(std::uint64_t offset, std::uint64_t count) const {
  _requireValues(offset, count, sizeof(double));
  // Allocated only after the check, so a damaged count fails with a message rather than a huge
  // allocation.
  std::vector<double> values(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    values[i] = loadValue<double>(_data + offset + i * sizeof(double), _order);
  }
  return values;
}

void BinaryRecord::getComplexFromFloatPairs(std::uint64_t offset, std::uint64_t count,
                                            std::complex<double>* out) const {
  // Only the source is checked, 8 bytes per number; out is the caller's to size for count numbers.
  _requireValues(offset, count, 2 * sizeof(float));
  loadComplexFromFloatPairs(_data + offset, count, _order, out);
}

void BinaryRecord::getComplexFromDoublePairs(std::uint64_t offset, std::uint64_t count,
                                             std::complex<double>* out) const {
  _requireValues(offset, count, 2 * sizeof(double));
  loadComplexFromDoublePairs(_data + offset, count, _order, out);
}
