/*
 * Keeps a most-recently-used list of shared entries, each pairing a file name with a mutex and a
 * lazily opened record file; read finds or makes the entry under the list lock, then holds only
 * that entry's mutex while opening and reading, so different files are read at once.
 */
#include "IO/RecordFileCache.h"

#include <algorithm>

// A capacity of 0 becomes 1, so the entry just pushed to the front is never popped before _entry
// returns it.
RecordFileCache::RecordFileCache(std::size_t capacity) : _capacity(std::max<std::size_t>(1, capacity)) {}

std::shared_ptr<RecordFileCache::Entry> RecordFileCache::_entry(const std::string& fileName) {
  std::lock_guard<std::mutex> guard(_listLock);
  const auto found = std::find_if(_entries.begin(), _entries.end(),
                                  [&](const std::shared_ptr<Entry>& entry) { return entry->fileName == fileName; });
  if (found != _entries.end()) {
    // Splicing moves the found entry to the front, which leaves the least recently used at the
    // back for eviction.
    _entries.splice(_entries.begin(), _entries, found);
    return _entries.front();
  }
  auto entry = std::make_shared<Entry>();
  entry->fileName = fileName;
  _entries.push_front(entry);
  // A dropped entry that a thread still reads lives on until that thread lets it go.
  while (_entries.size() > _capacity) _entries.pop_back();
  return entry;
}

void RecordFileCache::read(const std::string& fileName,
                           const std::function<std::unique_ptr<FortranRecordFile>()>& open,
                           const std::function<void(FortranRecordFile&)>& read) {
  const std::shared_ptr<Entry> entry = _entry(fileName);
  std::lock_guard<std::mutex> guard(entry->inUse);
  // If open throws, file stays null and the next read tries again.
  if (!entry->file) entry->file = open();
  read(*entry->file);
}

void RecordFileCache::clear() {
  std::lock_guard<std::mutex> guard(_listLock);
  _entries.clear();
}

void RecordFileCache::drop(const std::string& fileName) {
  std::lock_guard<std::mutex> guard(_listLock);
  _entries.remove_if([&](const std::shared_ptr<Entry>& entry) { return entry->fileName == fileName; });
}

std::size_t RecordFileCache::size() const {
  std::lock_guard<std::mutex> guard(_listLock);
  return _entries.size();
}
