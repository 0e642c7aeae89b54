#pragma once
// The last few Fortran record files a reader opened, kept open so that the
// bands of one file are read one after another through one open file whose record
// offsets are already known, instead of opening the file and walking its
// markers from the start for every band. Safe to use from several threads: a
// file is used by one thread at a time, and different files at once.

#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "IO/FortranRecordFile.h"

class RecordFileCache {
 public:
  //! keeps at most capacity files open (at least 1)
  explicit RecordFileCache(std::size_t capacity);

  //! calls read with the open file fileName, which open() opens on the first request
  //! (or again after it was dropped or its opening failed); another thread that asks
  //! for the same file waits until read returns. Exceptions of open and read pass through.
  void read(const std::string& fileName, const std::function<std::unique_ptr<FortranRecordFile>()>& open,
            const std::function<void(FortranRecordFile&)>& read);

  //! closes every file that no thread is reading
  void clear();
  //! forgets fileName: closed now, or when the thread reading it lets it go
  void drop(const std::string& fileName);

  //! number of files held now
  std::size_t size() const;

 private:
  struct Entry {
    std::string fileName;
    std::mutex inUse;
    std::unique_ptr<FortranRecordFile> file;
  };
  //! the entry of fileName, created (and the least recently used one dropped) when missing
  std::shared_ptr<Entry> _entry(const std::string& fileName);

  std::size_t _capacity;
  mutable std::mutex _listLock;
  //! most recently used first
  std::list<std::shared_ptr<Entry>> _entries;
};
