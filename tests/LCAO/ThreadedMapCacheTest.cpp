// The lookup cache shared by the threads of one region: misses, replacement,
// clearing, exact keys, and identical results under concurrent use.

#include "LCAO/ThreadedMapCache.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <omp.h>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace {

using DistanceKeyedCache = ThreadedMapCache<std::pair<const int*, double>, std::vector<double>>;

//! the value a thread computes after a miss: depends on the key only
std::vector<double> valueOf(int key) {
  // The value depends on the key alone, so whichever thread fills a miss stores the same vector.
  // For example, key 3 gives {sin 3, cos 3, 2, 3}.
  return {std::sin(key), std::cos(key), std::sqrt(key + 1.0), static_cast<double>(key)};
}

//! restores the thread count a test changed
class ThreadCountGuard {
 public:
  // Captures the limit in force when the guard is built, so the destructor can undo any
  // omp_set_num_threads call made later in the test.
  ThreadCountGuard() : _saved(omp_get_max_threads()) {}
  ~ThreadCountGuard() { omp_set_num_threads(_saved); }

 private:
  int _saved;
};

//! every iteration reads key it % keys, computing and storing it on a miss,
//! as the overlap and projection code do; returns what each iteration read
std::vector<std::vector<double>> readThroughCache(ThreadedMapCache<int, std::vector<double>>& cache,
                                                  int iterations, int keys, int threads) {
  // Sized before the parallel region. Each iteration writes only its own slot, so the vector
  // itself needs no lock.
  std::vector<std::vector<double>> seen(iterations);
#pragma omp parallel for schedule(dynamic, 1) num_threads(threads)
  for (int it = 0; it < iterations; ++it) {
    // With 200000 iterations and 997 keys, keys 0 to 599 are read 201 times and the rest 200
    // times, so most reads are hits.
    const int key = it % keys;
    // Two threads can miss the same key at once and both store it. Because valueOf is
    // deterministic, the later set replaces the entry with an equal value.
    try {
      seen[it] = cache.getData(key);
    } catch (const std::runtime_error&) {
      seen[it] = valueOf(key);
      cache.setData(key, seen[it]);
    }
  }
  return seen;
}

}  // namespace

TEST(ThreadedMapCache, MissThrowsValueNotYetCachedAndLeavesTheCacheUsable) {
  ThreadedMapCache<int, double> cache;
  EXPECT_THAT([&] { cache.getData(3); },
              ::testing::ThrowsMessage<std::runtime_error>(::testing::StrEq("value not yet cached")));
  cache.setData(3, 1.5);
  EXPECT_EQ(cache.getData(3), 1.5);
  // A miss on another key leaves the stored entry for key 3 readable.
  EXPECT_THROW(cache.getData(4), std::runtime_error);
  EXPECT_EQ(cache.getData(3), 1.5);
}

TEST(ThreadedMapCache, SettingAnExistingKeyReplacesItsValue) {
  ThreadedMapCache<int, std::vector<double>> cache;
  cache.setData(1, {1, 2, 3, 4});
  cache.setData(2, {5});
  // A second set on key 1 replaces its value instead of keeping the first one.
  cache.setData(1, {9, 8});
  EXPECT_EQ(cache.getData(1), (std::vector<double>{9, 8}));
  EXPECT_EQ(cache.getData(2), (std::vector<double>{5}));
}

TEST(ThreadedMapCache, AfterClearEveryKeyMissesAgain) {
  ThreadedMapCache<int, double> cache;
  for (int key = 0; key < 10; ++key) cache.setData(key, key * 0.5);
  cache.clear();
  for (int key = 0; key < 10; ++key) EXPECT_THROW(cache.getData(key), std::runtime_error) << key;
  cache.setData(7, 2.0);
  EXPECT_EQ(cache.getData(7), 2.0);
}

TEST(ThreadedMapCache, DistancesDifferingInTheLastBitAreTwoEntries) {
  DistanceKeyedCache cache;
  const int first = 0, second = 0;
  const double distance = 2.3456;
  // The next representable double above 2.3456 must miss, so distances are compared exactly, with
  // no tolerance. The two ints are both 0 but sit at different addresses, so pointers are compared
  // by address.
  const double nextDistance = std::nextafter(distance, std::numeric_limits<double>::infinity());
  cache.setData({&first, distance}, {1, 0, 0, 0});
  EXPECT_THROW(cache.getData({&first, nextDistance}), std::runtime_error);
  EXPECT_THROW(cache.getData({&second, distance}), std::runtime_error);
  cache.setData({&first, nextDistance}, {2, 0, 0, 0});
  EXPECT_EQ(cache.getData({&first, distance})[0], 1.0);
  EXPECT_EQ(cache.getData({&first, nextDistance})[0], 2.0);
}

TEST(ThreadedMapCache, EveryCopyOfASharedPointerFindsTheSameEntry) {
  struct Function {
    int index;
  };
  ThreadedMapCache<boost::shared_ptr<Function>, double> cache;
  auto one = boost::make_shared<Function>(Function{1});
  auto other = boost::make_shared<Function>(Function{1});
  cache.setData(one, 0.25);
  const boost::shared_ptr<Function> copy = one;
  EXPECT_EQ(cache.getData(copy), 0.25);
  // The other pointer holds an equal Function, yet it misses: the key is the pointer, not the
  // object it points to.
  EXPECT_THROW(cache.getData(other), std::runtime_error);
}

TEST(ThreadedMapCache, ConcurrentReadersAndWritersSeeOnlyCompleteValuesAndMatchASerialRun) {
  const int iterations = 200000, keys = 997;
  ThreadedMapCache<int, std::vector<double>> serialCache;
  const auto serial = readThroughCache(serialCache, iterations, keys, 1);
  // The list can repeat a count when the maximum is 2 or 8. Counts above the current maximum are
  // skipped.
  for (int threads : {2, omp_get_max_threads(), 8}) {
    // A fresh cache for each thread count, so no entry carries over from an earlier run.
    ThreadedMapCache<int, std::vector<double>> cache;
    if (threads > omp_get_max_threads()) continue;
    const auto parallel = readThroughCache(cache, iterations, keys, threads);
    EXPECT_EQ(parallel, serial) << threads << " threads";
    // Every key must end up holding its full value, not a vector left half-written by a concurrent
    // set.
    for (int key = 0; key < keys; ++key) ASSERT_EQ(cache.getData(key), valueOf(key));
  }
}

TEST(ThreadedMapCache, ARegionWithMoreThreadsThanReadLocksStillWorks) {
  ThreadCountGuard guard;
  // The cache is built while the limit is 2, then read by 8 threads.
  omp_set_num_threads(2);
  ThreadedMapCache<int, std::vector<double>> cache;  // two read locks
  const auto serial = [] {
    ThreadedMapCache<int, std::vector<double>> serialCache;
    return readThroughCache(serialCache, 20000, 101, 1);
  }();
  EXPECT_EQ(readThroughCache(cache, 20000, 101, 8), serial);
}
