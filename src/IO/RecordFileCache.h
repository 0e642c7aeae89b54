#pragma once
// The last few Fortran record files a reader opened, kept open so that the
// bands of one file are read one after another through one open file whose record
// offsets are already known, instead of opening the file and walking its
// markers from the start for every band. Safe to use from several threads: a
// file is used by one thread at a time (or, through readSideBySide, by several
// whose reads leave the file as it is), and different files at once.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <shared_mutex>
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

  //! like read, but several threads may read the file at once: its record index is first
  //! made to reach record (walked on by one thread at a time, which throws as
  //! FortranRecordFile::getPayloadOffset does), then read runs beside the other threads'
  //! reads, so it may only look up records the index holds and read at positions
  void readSideBySide(const std::string& fileName, const std::function<std::unique_ptr<FortranRecordFile>()>& open,
                      std::uint64_t record, const std::function<void(FortranRecordFile&)>& read);

  //! closes every file that no thread is reading
  void clear();
  //! forgets fileName: closed now, or when the thread reading it lets it go
  void drop(const std::string& fileName);

  //! number of files held now
  std::size_t size() const;

 private:
  struct Entry {
    std::string fileName;
    //! held alone to open the file, walk its index on or read it through read; shared by
    //! the reads of readSideBySide
    std::shared_mutex inUse;
    std::unique_ptr<FortranRecordFile> file;
  };
  //! the entry of fileName, created (and the least recently used one dropped) when missing
  std::shared_ptr<Entry> _entry(const std::string& fileName);

  std::size_t _capacity;
  mutable std::mutex _listLock;
  //! most recently used first
  std::list<std::shared_ptr<Entry>> _entries;
};
