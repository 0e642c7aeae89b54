/*
 * Checks BinaryFile in both access modes, memory mapped and buffered. Each test writes a scratch
 * file with BinaryWriter, opens it in the mode under test, and checks isOpen, getSize, contains,
 * read and readInto against the bytes that were written. A range outside the file must make read
 * and readInto throw std::runtime_error, log an error line that starts with the file's name, and
 * leave the caller's buffer as it was. The last test has eight threads read random ranges from one
 * BinaryFile at the same time.
 */
#include "IO/BinaryFile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "binaryWriter.h"
#include "runLogCapture.h"
#include "support/sharedData.h"
#include "support/testNames.h"

namespace {

// Each TEST_P below runs once per access mode, as listed in the instantiation at the end.
class BinaryFileAccess : public ::testing::TestWithParam<BinaryFile::Access> {};

TEST_P(BinaryFileAccess, ReadsTheBytesAtAnyOffset) {
  const std::string name = makeScratchFolder("binary-file") + "/data";
  BinaryWriter writer;
  // 3000 four-byte values make 12000 bytes, and value i sits at offset 4 * i.
  for (std::int32_t i = 0; i < 3000; ++i) writer.put(i);
  writer.writeTo(name);
  BinaryFile file(name, GetParam());
  ASSERT_TRUE(file.isOpen());
  EXPECT_EQ(file.getSize(), 12000u);
  // Out of order and across the 4096-byte stream buffer.
  for (std::int32_t i : {2999, 0, 1024, 1023, 17}) {
    std::int32_t value;
    // memcpy copies the value out without assuming the returned bytes are aligned for an int32.
    std::memcpy(&value, file.read(4 * static_cast<std::uint64_t>(i), 4), 4);
    EXPECT_EQ(value, i);
  }
  // Bytes 4000 to 9000 cross both 4096 and 8192, so one read spans three stream buffers.
  EXPECT_EQ(std::memcmp(file.read(4000, 5000), writer.bytes().data() + 4000, 5000), 0);
}

TEST_P(BinaryFileAccess, RangesPastTheEndAreRefusedWithTheFileName) {
  const std::string name = makeScratchFolder("binary-file-end") + "/short";
  BinaryWriter().put(1.0).writeTo(name);
  BinaryFile file(name, GetParam());
  RunLogCapture log;
  // The file holds one double, 8 bytes. Offset 0 with length 8 fits exactly, 1 + 8 ends at 9, and
  // an empty range starting at 9 is already past the end.
  EXPECT_TRUE(file.contains(0, 8));
  EXPECT_FALSE(file.contains(1, 8));
  EXPECT_FALSE(file.contains(9, 0));
  EXPECT_THROW(file.read(4, 8), std::runtime_error);
  // The message gives the range's end as offset plus length, here 4 + 8 = 12.
  EXPECT_THAT(log.text(), ::testing::HasSubstr("ERROR: " + name + ": bytes 4 to 12 lie beyond the end of the file (8 bytes)"));
}

TEST_P(BinaryFileAccess, AnEmptyFileOpensWithNoBytesAndAMissingOneDoesNotOpen) {
  const std::string folder = makeScratchFolder("binary-file-empty");
  // Closing a fresh ofstream leaves a zero-byte file.
  std::ofstream(folder + "/empty").close();
  const BinaryFile empty(folder + "/empty", GetParam());
  EXPECT_TRUE(empty.isOpen());
  EXPECT_EQ(empty.getSize(), 0u);
  // Nothing fits in an empty file, not even one byte at offset 0.
  EXPECT_FALSE(empty.contains(0, 1));
  const BinaryFile missing(folder + "/missing", GetParam());
  EXPECT_FALSE(missing.isOpen());
  const BinaryFile directory(folder, GetParam());
  EXPECT_FALSE(directory.isOpen());
}

TEST_P(BinaryFileAccess, RangesOutsideTheFileAreRefusedByEveryReadWithoutTouchingTheDestination) {
  const std::string name = makeScratchFolder("binary-file-outside") + "/short";
  BinaryWriter().put(1.0).put(2.0).writeTo(name);
  BinaryFile file(name, GetParam());
  // Offsets or lengths near the top of uint64 make the sum wrap. 1 + huge wraps to 0, huge + 2 to
  // 1 and 16 + huge to 15, and each of these results is no larger than the 16-byte size.
  constexpr std::uint64_t huge = std::numeric_limits<std::uint64_t>::max();
  struct Range {
    std::uint64_t offset, length;
  };
  // Past the end by one byte, starting past the end, and lengths or offsets whose sum overflows.
  for (const Range range : {Range{9, 8}, Range{17, 0}, Range{8, 9}, Range{1, huge}, Range{huge, 2}, Range{16, huge}}) {
    const std::string what = std::to_string(range.offset) + " + " + std::to_string(range.length);
    EXPECT_FALSE(file.contains(range.offset, range.length)) << what;
    RunLogCapture log;
    EXPECT_THROW(file.read(range.offset, range.length), std::runtime_error) << what;
    // The buffer is pre-filled with 'x' so any partial copy made before the throw shows up.
    std::vector<char> destination(32, 'x');
    EXPECT_THROW(file.readInto(range.offset, range.length, destination.data()), std::runtime_error) << what;
    EXPECT_EQ(std::string(destination.begin(), destination.end()), std::string(32, 'x')) << what;
    // The message is matched only as far as the offset, because the range end that follows would
    // itself wrap for the overflowing cases.
    EXPECT_THAT(log.text(), ::testing::HasSubstr("ERROR: " + name + ": bytes " + std::to_string(range.offset)))
        << what;
  }
  // The whole file and the empty range at its end are inside.
  std::vector<char> all(16);
  file.readInto(0, 16, all.data());
  double second;
  std::memcpy(&second, all.data() + 8, 8);
  EXPECT_EQ(second, 2.0);
  // An empty range at offset 16, equal to the size, is inside. With no bytes to copy, a null
  // destination is accepted.
  EXPECT_NO_THROW(file.readInto(16, 0, nullptr));
}

TEST_P(BinaryFileAccess, ManyThreadsReadingOneFileAtOnceGetTheBytesOneThreadGets) {
  const std::string name = makeScratchFolder("binary-file-threads") + "/data";
  BinaryWriter writer;
  // Values that differ from their neighbours in every byte, so that a shifted or mixed-up
  // range cannot go unnoticed.
  for (std::uint32_t i = 0; i < 200000; ++i) writer.put(i * 2654435761u);
  writer.writeTo(name);
  // The writer's buffer is the reference every thread compares against. The threads only read it.
  const std::string& expected = writer.bytes();
  BinaryFile file(name, GetParam());
  ASSERT_TRUE(file.isOpen());
  constexpr int threads = 8;
  constexpr int readsPerThread = 400;
  std::vector<int> wrong(threads, 0);
  std::vector<std::thread> readers;
  for (int t = 0; t < threads; ++t) {
    readers.emplace_back([&, t] {
      std::vector<char> bytes;
      // Each thread runs its own 64-bit linear congruential sequence, seeded from its index, so
      // the ranges differ between threads but repeat from run to run.
      std::uint64_t state = 12345 + static_cast<std::uint64_t>(t);
      for (int r = 0; r < readsPerThread; ++r) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        const std::uint64_t offset = (state >> 20) % expected.size();
        // Lengths go up to 69999 and are clipped so the range ends at or before the file's end. A
        // length can be zero.
        const std::uint64_t length = std::min<std::uint64_t>((state >> 44) % 70000, expected.size() - offset);
        // The extra byte keeps data() pointing at real storage even when length is zero.
        bytes.assign(length + 1, '\0');
        file.readInto(offset, length, bytes.data());
        // Each thread counts only into its own slot, so the counters need no locking.
        if (expected.compare(offset, length, bytes.data(), length) != 0) ++wrong[static_cast<std::size_t>(t)];
      }
    });
  }
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(wrong, std::vector<int>(threads, 0));
}

INSTANTIATE_TEST_SUITE_P(MappedAndBuffered, BinaryFileAccess,
                         ::testing::Values(BinaryFile::Access::memoryMapped, BinaryFile::Access::buffered),
                         [](const ::testing::TestParamInfo<BinaryFile::Access>& info) {
                           return accessTestName(info.param);
                         });

}  // namespace
