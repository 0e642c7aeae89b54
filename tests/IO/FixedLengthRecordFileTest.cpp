/*
 * Tests reading a file of 32-byte records by number: record r must start at r times the length in
 * both byte orders and both access modes. Reads past the end of a truncated file, or longer than
 * one record, must throw and log a message naming the file.
 */
#include "IO/FixedLengthRecordFile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "binaryWriter.h"
#include "runLogCapture.h"
#include "support/sharedData.h"

namespace {

constexpr std::uint64_t recordLength = 32;

// Three records of 32 bytes whose first double is the record number; the last
// record is cut after 20 bytes, as a truncated copy would be.
std::unique_ptr<FixedLengthRecordFile> truncatedFile(ByteOrder order, BinaryFile::Access access) {
  const std::string name = makeScratchFolder("fixed-length") + "/RECORDS";
  BinaryWriter writer(order);
  for (int r = 0; r < 3; ++r) writer.put(static_cast<double>(r)).put(r + 0.5).padTo((r + 1) * recordLength);
  // Of the 96 bytes written, 84 are kept: records 0 and 1 whole, and only the first 20 bytes of
  // record 2.
  std::string bytes = writer.bytes().substr(0, 2 * recordLength + 20);
  std::ofstream(name, std::ios::binary) << bytes;
  return std::make_unique<FixedLengthRecordFile>(std::make_unique<BinaryFile>(name, access), recordLength, order);
}

TEST(FixedLengthRecordFile, RecordRStartsAtRTimesTheRecordLength) {
  for (ByteOrder order : {ByteOrder::native, foreignByteOrder()}) {
    for (auto access : {BinaryFile::Access::memoryMapped, BinaryFile::Access::buffered}) {
      auto file = truncatedFile(order, access);
      // 84 / 32 rounds down to 2, so the partial record 2 is not counted.
      EXPECT_EQ(file->getNumberOfCompleteRecords(), 2u);
      // Record 2 can still be read for 16 bytes, since 16 of its 20 kept bytes are enough.
      for (std::uint64_t r : {1u, 0u, 2u}) {
        const BinaryRecord record = file->getRecord(r, 16);
        EXPECT_EQ(record.getDouble(0), static_cast<double>(r));
        EXPECT_EQ(record.getDouble(8), r + 0.5);
      }
    }
  }
}

TEST(FixedLengthRecordFile, BytesPastTheEndOfATruncatedFileAreAnError) {
  auto file = truncatedFile(ByteOrder::native, BinaryFile::Access::memoryMapped);
  RunLogCapture log;
  EXPECT_NO_THROW(file->getRecord(2, 20));
  // Record 2 starts at byte 64, so 20 bytes end at byte 84, the file size, and 21 bytes end at
  // byte 85.
  EXPECT_THROW(file->getRecord(2, 21), std::runtime_error);
  EXPECT_THROW(file->getRecord(7, 8), std::runtime_error);
  EXPECT_THROW(file->getRecord(~std::uint64_t{0}, 8), std::runtime_error);
  const std::string text = log.text();
  EXPECT_THAT(text, ::testing::HasSubstr("/RECORDS: record 2 ends at byte 85, file has 84"));
  EXPECT_THAT(text, ::testing::HasSubstr("/RECORDS: record 7 starts past the end of the file, which has 84 bytes"));
}

TEST(FixedLengthRecordFile, AskingForMoreThanOneRecordIsAnError) {
  auto file = truncatedFile(ByteOrder::native, BinaryFile::Access::buffered);
  RunLogCapture log;
  EXPECT_THROW(file->getRecord(0, recordLength + 1), std::runtime_error);
  EXPECT_THAT(log.text(), ::testing::HasSubstr("record 0 would need 33 bytes, but records hold 32"));
}

}  // namespace
