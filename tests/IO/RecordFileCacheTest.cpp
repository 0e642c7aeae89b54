// The kept-open record files: each file is opened once while it stays among the
// last few used, reopened after it was dropped, read correctly from many threads
// at once, a dropped file is let go, and a file that could not be opened is tried again.

#include "IO/RecordFileCache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "binaryWriter.h"
#include "support/sharedData.h"

namespace {

// A file of five records, record r holding the int 100 * tag + r.
std::string writeTaggedFile(const std::string& folder, int tag) {
  // The name ends in the tag, so tag 3 is written to folder/f3, and its record 4 holds 100 * 3 + 4
  // = 304.
  const std::string name = folder + "/f" + std::to_string(tag);
  BinaryWriter file;
  for (int r = 0; r < 5; ++r) file.putFortranRecord(BinaryWriter().put(std::int32_t{100 * tag + r}));
  file.writeTo(name);
  return name;
}

// Counts how often the cache calls an opener, so the tests can check when a file was opened again.
// The counter is atomic because the threaded test calls openers from several threads at once.
struct CountingOpener {
  std::atomic<int> opens{0};
  std::function<std::unique_ptr<FortranRecordFile>()> of(const std::string& name) {
    // The lambda captures this, so the CountingOpener must outlive every call the cache makes to
    // it; name is captured by value.
    return [this, name]() {
      ++opens;
      return std::make_unique<FortranRecordFile>(
          std::make_unique<BinaryFile>(name, BinaryFile::Access::memoryMapped), 4, ByteOrder::native);
    };
  }
};

int readTag(RecordFileCache& cache, CountingOpener& opener, const std::string& name, std::uint64_t record) {
  // The value starts at -1, which no tag yields, so a read whose callback never ran fails the
  // comparison.
  int value = -1;
  cache.read(name, opener.of(name), [&](FortranRecordFile& file) { value = file.getRecord(record).getInt32(0); });
  return value;
}

TEST(RecordFileCache, OpensEachFileOnceWhileItIsAmongTheLastUsed) {
  const std::string folder = makeScratchFolder("record-file-cache");
  std::vector<std::string> names;
  for (int tag = 0; tag < 4; ++tag) names.push_back(writeTaggedFile(folder, tag));

  struct Case {
    std::string name;
    std::size_t capacity;
    std::vector<int> files;  // the order of use, every record of a file in turn
    int opens;
  };
  // Each expected count comes from least-recently-used dropping. With {0, 1, 0, 2, 0, 1} at
  // capacity 2: 0 and 1 open (2), 0 is held, 2 opens and drops 1 (3), 0 is held, and 1 opens again
  // (4).
  const std::vector<Case> cases = {
      {"one file, all bands", 2, {0, 0, 0}, 1},
      {"two files alternating within capacity", 2, {0, 1, 0, 1}, 2},
      {"three files cycling through two places", 2, {0, 1, 2, 0}, 4},
      {"least recently used is dropped", 2, {0, 1, 0, 2, 0, 1}, 4},
      {"capacity 0 keeps one", 0, {3, 3, 2, 3}, 3},
  };
  for (const Case& c : cases) {
    RecordFileCache cache(c.capacity);
    CountingOpener opener;
    for (int file : c.files) {
      // All three reads of one use touch the same file, so only the first of them can open it.
      for (std::uint64_t r : {0u, 4u, 2u}) {
        EXPECT_EQ(readTag(cache, opener, names[file], r), 100 * file + static_cast<int>(r)) << c.name;
      }
    }
    EXPECT_EQ(opener.opens.load(), c.opens) << c.name;
    // Capacity 0 is expected to hold one file, as in the {3, 3, 2, 3} case with 3 opens.
    EXPECT_LE(cache.size(), std::max<std::size_t>(1, c.capacity)) << c.name;
    cache.clear();
    EXPECT_EQ(cache.size(), 0u) << c.name;
  }
}

TEST(RecordFileCache, ADroppedFileIsClosedAndOpenedAgainOnTheNextRead) {
  const std::string folder = makeScratchFolder("record-file-cache-drop");
  const std::string first = writeTaggedFile(folder, 0);
  const std::string second = writeTaggedFile(folder, 1);
  RecordFileCache cache(4);
  CountingOpener opener;
  EXPECT_EQ(readTag(cache, opener, first, 1), 1);
  EXPECT_EQ(readTag(cache, opener, second, 1), 101);
  cache.drop(first);
  cache.drop(folder + "/never-read");  // unknown names are no error
  EXPECT_EQ(cache.size(), 1u);
  // Reading second does not open it again (opens stays 2), while reading first after its drop does
  // (3).
  EXPECT_EQ(readTag(cache, opener, second, 3), 103);
  EXPECT_EQ(opener.opens.load(), 2);
  EXPECT_EQ(readTag(cache, opener, first, 4), 4);
  EXPECT_EQ(opener.opens.load(), 3);

  // A file dropped while a thread reads it stays usable by that thread.
  int value = -1;
  cache.read(first, opener.of(first), [&](FortranRecordFile& file) {
    // Dropping the entry inside its own callback must not end the file the callback still uses.
    // Afterwards only second remains, so size is 1.
    cache.drop(first);
    value = file.getRecord(2).getInt32(0);
  });
  EXPECT_EQ(value, 2);
  EXPECT_EQ(cache.size(), 1u);
}

TEST(RecordFileCache, ManyThreadsReadTheirOwnAndSharedFiles) {
  const std::string folder = makeScratchFolder("record-file-cache-threads");
  std::vector<std::string> names;
  for (int tag = 0; tag < 6; ++tag) names.push_back(writeTaggedFile(folder, tag));
  RecordFileCache cache(3);
  CountingOpener opener;
  std::atomic<int> wrong{0};
#pragma omp parallel for schedule(dynamic, 1) num_threads(4)
  for (int i = 0; i < 600; ++i) {
    // Because 7 leaves remainder 1 when divided by 6, file equals i % 6 and cycles through all six
    // through a capacity of 3. For example, i = 8 reads file 2, record 3, and expects 203.
    const int file = (i * 7) % 6;
    const std::uint64_t record = static_cast<std::uint64_t>(i % 5);
    // wrong is atomic because several threads may increment it at once.
    if (readTag(cache, opener, names[file], record) != 100 * file + static_cast<int>(record)) ++wrong;
  }
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_LE(cache.size(), 3u);
}

TEST(RecordFileCache, AFileThatCouldNotBeOpenedIsTriedAgain) {
  const std::string folder = makeScratchFolder("record-file-cache-retry");
  const std::string name = folder + "/late";
  RecordFileCache cache(2);
  CountingOpener opener;
  const auto open = [&]() {
    ++opener.opens;
    auto file = std::make_unique<BinaryFile>(name, BinaryFile::Access::buffered);
    // The first read fails here because the file does not exist yet. The cache must keep no entry
    // for it, so the next read calls open again and opens ends at 2.
    if (!file->isOpen()) throw std::runtime_error("unable to read " + name);
    return std::make_unique<FortranRecordFile>(std::move(file), 4, ByteOrder::native);
  };
  EXPECT_THROW(cache.read(name, open, [](FortranRecordFile&) {}), std::runtime_error);
  writeTaggedFile(folder, 7);
  // The tagged file is written under f7 and then renamed, so that it appears at the name that
  // failed before. Record 3 then holds 703.
  std::rename((folder + "/f7").c_str(), name.c_str());
  int value = -1;
  cache.read(name, open, [&](FortranRecordFile& file) { value = file.getRecord(3).getInt32(0); });
  EXPECT_EQ(value, 703);
  EXPECT_EQ(opener.opens.load(), 2);
}

}  // namespace
