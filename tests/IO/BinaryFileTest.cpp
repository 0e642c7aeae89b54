#include "IO/BinaryFile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "binaryWriter.h"
#include "runLogCapture.h"
#include "support/sharedData.h"

namespace {

class BinaryFileAccess : public ::testing::TestWithParam<BinaryFile::Access> {};

TEST_P(BinaryFileAccess, ReadsTheBytesAtAnyOffset) {
  const std::string name = makeScratchFolder("binary-file") + "/data";
  BinaryWriter writer;
  for (std::int32_t i = 0; i < 3000; ++i) writer.put(i);
  writer.writeTo(name);
  BinaryFile file(name, GetParam());
  ASSERT_TRUE(file.isOpen());
  EXPECT_EQ(file.getSize(), 12000u);
  // Out of order and across the 4096-byte stream buffer.
  for (std::int32_t i : {2999, 0, 1024, 1023, 17}) {
    std::int32_t value;
    std::memcpy(&value, file.read(4 * static_cast<std::uint64_t>(i), 4), 4);
    EXPECT_EQ(value, i);
  }
  EXPECT_EQ(std::memcmp(file.read(4000, 5000), writer.bytes().data() + 4000, 5000), 0);
}

TEST_P(BinaryFileAccess, RangesPastTheEndAreRefusedWithTheFileName) {
  const std::string name = makeScratchFolder("binary-file-end") + "/short";
  BinaryWriter().put(1.0).writeTo(name);
  BinaryFile file(name, GetParam());
  RunLogCapture log;
  EXPECT_TRUE(file.contains(0, 8));
  EXPECT_FALSE(file.contains(1, 8));
  EXPECT_FALSE(file.contains(9, 0));
  EXPECT_THROW(file.read(4, 8), std::runtime_error);
  EXPECT_THAT(log.text(), ::testing::HasSubstr("ERROR: " + name + ": bytes 4 to 12 lie beyond the end of the file (8 bytes)"));
}

TEST_P(BinaryFileAccess, AnEmptyFileOpensWithNoBytesAndAMissingOneDoesNotOpen) {
  const std::string folder = makeScratchFolder("binary-file-empty");
  std::ofstream(folder + "/empty").close();
  const BinaryFile empty(folder + "/empty", GetParam());
  EXPECT_TRUE(empty.isOpen());
  EXPECT_EQ(empty.getSize(), 0u);
  EXPECT_FALSE(empty.contains(0, 1));
  const BinaryFile missing(folder + "/missing", GetParam());
  EXPECT_FALSE(missing.isOpen());
  const BinaryFile directory(folder, GetParam());
  EXPECT_FALSE(directory.isOpen());
}

INSTANTIATE_TEST_SUITE_P(MappedAndBuffered, BinaryFileAccess,
                         ::testing::Values(BinaryFile::Access::memoryMapped, BinaryFile::Access::buffered));

}  // namespace
