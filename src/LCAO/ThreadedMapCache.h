#pragma once
// A key-to-value cache that the threads of one OpenMP region read at once
// while any of them may add entries. Readers take only their own read lock,
// so they never wait for one another; a writer takes the write lock and then
// every read lock, so a map update is never seen half done.

#include <omp.h>

#include <algorithm>
#include <boost/shared_array.hpp>
#include <boost/shared_ptr.hpp>
#include <map>
#include <stdexcept>
#include <vector>

template <typename K, typename V>
class ThreadedMapCache {
 public:
  //! the cached values, ordered by the key's own order
  typedef std::map<K, V> CacheType;

  //! an empty cache with one read lock per thread the OpenMP runtime may start now
  ThreadedMapCache();
  //! the locks are the cache's own: a copy would destroy them twice
  ThreadedMapCache(const ThreadedMapCache&) = delete;
  ThreadedMapCache& operator=(const ThreadedMapCache&) = delete;
  ~ThreadedMapCache();

  //! a copy of the value stored under key; throws std::runtime_error
  //! "value not yet cached" when there is none
  V getData(K key);
  //! stores value under key, replacing an earlier value
  void setData(K key, const V& value);
  //! removes every entry (serial code only)
  void clear();

  //! takes the read lock of the calling thread
  void lockForReading();
  //! releases the read lock of the calling thread
  void unlockForReading();
  //! takes the write lock, then every read lock
  void lockForWriting();
  //! releases every read lock, then the write lock
  void unlockForWriting();

 private:
  //! the read lock of the calling thread: its number in the current region;
  //! a region with more threads than locks shares them round-robin, which
  //! only serialises those readers
  omp_lock_t* _readLockOfThisThread();

  //! the cached values
  CacheType _cache;
  //! the single writer lock
  boost::shared_ptr<omp_lock_t> _writeLock;
  //! one read lock per thread, _numberOfReadLocks of them
  boost::shared_array<omp_lock_t> _readLocks;
  //! omp_get_max_threads() at construction
  int _numberOfReadLocks;
};

template <typename K, typename V>
ThreadedMapCache<K, V>::ThreadedMapCache()
    : _writeLock(new omp_lock_t),
      _readLocks(new omp_lock_t[std::max(1, omp_get_max_threads())]),
      _numberOfReadLocks(std::max(1, omp_get_max_threads())) {
  omp_init_lock(_writeLock.get());
  for (int i = 0; i < _numberOfReadLocks; ++i) omp_init_lock(&_readLocks[i]);
}

template <typename K, typename V>
ThreadedMapCache<K, V>::~ThreadedMapCache() {
  omp_destroy_lock(_writeLock.get());
  for (int i = 0; i < _numberOfReadLocks; ++i) omp_destroy_lock(&_readLocks[i]);
}

template <typename K, typename V>
V ThreadedMapCache<K, V>::getData(K key) {
  lockForReading();
  const typename CacheType::const_iterator entry = _cache.find(key);
  if (entry == _cache.end()) {
    unlockForReading();
    throw std::runtime_error("value not yet cached");
  }
  V value = entry->second;
  unlockForReading();
  return value;
}

template <typename K, typename V>
void ThreadedMapCache<K, V>::setData(K key, const V& value) {
  lockForWriting();
  _cache[key] = value;
  unlockForWriting();
}

template <typename K, typename V>
void ThreadedMapCache<K, V>::clear() {
  lockForWriting();
  _cache.clear();
  unlockForWriting();
}

template <typename K, typename V>
omp_lock_t* ThreadedMapCache<K, V>::_readLockOfThisThread() {
  return &_readLocks[omp_get_thread_num() % _numberOfReadLocks];
}

template <typename K, typename V>
void ThreadedMapCache<K, V>::lockForReading() {
  omp_set_lock(_readLockOfThisThread());
}

template <typename K, typename V>
void ThreadedMapCache<K, V>::unlockForReading() {
  omp_unset_lock(_readLockOfThisThread());
}

template <typename K, typename V>
void ThreadedMapCache<K, V>::lockForWriting() {
  omp_set_lock(_writeLock.get());
  // Collect every read lock without blocking on any one of them, so that a
  // reader that finishes late holds up only its own lock. A lock already
  // collected is not tested again (testing a simple lock one owns is undefined).
  std::vector<char> isHeld(_numberOfReadLocks, 0);
  int held = 0;
  while (held < _numberOfReadLocks) {
    for (int i = 0; i < _numberOfReadLocks; ++i) {
      if (!isHeld[i] && omp_test_lock(&_readLocks[i])) {
        isHeld[i] = true;
        ++held;
      }
    }
  }
}

template <typename K, typename V>
void ThreadedMapCache<K, V>::unlockForWriting() {
  for (int i = 0; i < _numberOfReadLocks; ++i) omp_unset_lock(&_readLocks[i]);
  omp_unset_lock(_writeLock.get());
}
