/*
 * Checks byte-order decoding and BinaryRecord. Values that BinaryWriter writes in native or
 * foreign order must come back unchanged through loadValue and the complex-pair loaders.
 * BinaryRecord reads typed values and text at byte offsets inside a buffer. Any access past the
 * record's end throws std::runtime_error and logs the record's label and byte size.
 */
#include "IO/BinaryRecord.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "binaryWriter.h"
#include "runLogCapture.h"

namespace {

// Native and foreign order together test every round trip both with and without a byte swap.
const std::vector<ByteOrder> bothByteOrders = {ByteOrder::native, foreignByteOrder()};

TEST(ByteOrder, ValuesWrittenInEitherOrderReadBackUnchanged) {
  for (ByteOrder order : bothByteOrders) {
    BinaryWriter writer(order);
    // Together these take 8 + 4 + 8 + 4 bytes, so the reads below start at 0, 8, 12 and 20.
    writer.put(45200.0).put(std::int32_t{-7}).put(std::int64_t{1} << 40).put(2.5f);
    const char* bytes = writer.bytes().data();
    EXPECT_EQ(loadValue<double>(bytes, order), 45200.0);
    EXPECT_EQ(loadValue<std::int32_t>(bytes + 8, order), -7);
    EXPECT_EQ(loadValue<std::int64_t>(bytes + 12, order), std::int64_t{1} << 40);
    EXPECT_EQ(loadValue<float>(bytes + 20, order), 2.5f);
  }
}

TEST(ByteOrder, ForeignBytesReadNativelyAreNotTheValue) {
  BinaryWriter writer(foreignByteOrder());
  writer.put(45200.0);
  // This shows that foreign order really changes the bytes, so the round trips above do exercise a
  // swap.
  EXPECT_NE(loadValue<double>(writer.bytes().data(), ByteOrder::native), 45200.0);
}

TEST(ByteOrder, ComplexPairsOfBothPrecisionsDecodeInEitherOrder) {
  const std::vector<std::complex<double>> values = {{1.5, -2.25}, {0.0, 3.0}, {-1e-3, 7.0}};
  for (ByteOrder order : bothByteOrders) {
    BinaryWriter floats(order), doubles(order);
    for (const auto& value : values) {
      floats.putComplexFloat(value);
      doubles.putComplexDouble(value);
    }
    std::vector<std::complex<double>> fromFloats(values.size()), fromDoubles(values.size());
    loadComplexFromFloatPairs(floats.bytes().data(), values.size(), order, fromFloats.data());
    loadComplexFromDoublePairs(doubles.bytes().data(), values.size(), order, fromDoubles.data());
    for (std::size_t i = 0; i < values.size(); ++i) {
      EXPECT_EQ(fromDoubles[i], values[i]);
      // Double pairs must compare exactly. Float pairs get a 1e-7 tolerance, because a value such
      // as -1e-3 has no exact float form.
      EXPECT_NEAR(fromFloats[i].real(), values[i].real(), 1e-7);
      EXPECT_NEAR(fromFloats[i].imag(), values[i].imag(), 1e-7);
    }
  }
}

TEST(BinaryRecord, ReadsTypedValuesAtByteOffsets) {
  BinaryWriter writer(foreignByteOrder());
  writer.put(std::int32_t{14}).put(1.0).put(2.0).put(3.0);
  // The int32 takes bytes 0 to 3, so the doubles start at 4, 12 and 20 and are read at offsets
  // that are not multiples of 8.
  const BinaryRecord record(writer.bytes().data(), writer.size(), foreignByteOrder(), "file: record 0");
  EXPECT_EQ(record.getInt32(0), 14);
  EXPECT_THAT(record.getDoubles(4, 3), ::testing::ElementsAre(1.0, 2.0, 3.0));
  EXPECT_EQ(record.getDouble(20), 3.0);
}

// Fortran character fields are bytes as they stand, whatever the byte order of the numbers.
TEST(BinaryRecord, ReadsTextFieldsByteForByteInEitherOrder) {
  for (const ByteOrder order : {ByteOrder::native, foreignByteOrder()}) {
    // The explicit length keeps the embedded NUL as a real byte of the six.
    const std::string field("Si  \0x", 6);
    const BinaryRecord record(field.data(), field.size(), order, "file: record 5");
    EXPECT_EQ(record.getText(0, 6), field);
    EXPECT_EQ(record.getText(2, 3), std::string("  \0", 3));
    // An empty field whose offset equals the record's size is allowed.
    EXPECT_EQ(record.getText(6, 0), "");
  }
}

TEST(BinaryRecord, ReadingPastItsEndIsAnErrorNamingTheRecord) {
  BinaryWriter writer;
  writer.put(1.0).put(2.0);
  const BinaryRecord record(writer.bytes().data(), writer.size(), ByteOrder::native, "WAVECAR: record 12");
  RunLogCapture log;
  std::vector<std::complex<double>> out(2);
  // 9 + 8 = 17 is one byte past the 16-byte record. Three doubles need 24 bytes and two double
  // pairs need 32.
  EXPECT_THROW(record.getDouble(9), std::runtime_error);
  EXPECT_THROW(record.getDoubles(0, 3), std::runtime_error);
  EXPECT_THROW(record.getComplexFromDoublePairs(0, 2, out.data()), std::runtime_error);
  EXPECT_THROW(record.getText(8, 9), std::runtime_error);
  // An offset of 17 is past the end even with length zero.
  EXPECT_THROW(record.getText(17, 0), std::runtime_error);
  // A count from a damaged header must not wrap around the size computation.
  EXPECT_THROW(record.getComplexFromFloatPairs(0, ~std::uint64_t{0} / 4, out.data()), std::runtime_error);
  EXPECT_THAT(log.text(), ::testing::HasSubstr("ERROR: WAVECAR: record 12 holds 16 bytes"));
  // Two float pairs take exactly 16 bytes, so they fit.
  EXPECT_NO_THROW(record.getComplexFromFloatPairs(0, 2, out.data()));
}

}  // namespace
