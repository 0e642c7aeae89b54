#pragma once
// Work items (k-points) that run side by side and append blocks to shared result
// files hand their blocks over here. The blocks are written in item order, whichever
// item finished first, as soon as every earlier item has handed over: the files come
// out the same with any number of threads, and only the blocks of items that finished
// ahead of a slower one wait in memory.

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <map>
#include <mutex>
#include <string>
#include <vector>

//! a block of text for a growing result file, and what to say when the file cannot be
//! opened or does not take every byte
struct ResultFileBlock {
  std::string fileName;
  std::string text;
  std::string openFailure;
  std::string writeFailure;
};

class OrderedResultBlocks {
 public:
  //! blocks waiting beyond this many bytes make the next item that finishes ahead wait
  static constexpr std::size_t defaultWaitingBytes = std::size_t(64) << 20;

  //! items 0 .. items - 1 will hand over; while the blocks of items waiting for an
  //! earlier one hold more than waitingBytes, an item that finishes ahead waits before
  //! adding its own (the first item not yet in never waits, so every item gets through
  //! as long as items are started in order, as a dynamic schedule does)
  explicit OrderedResultBlocks(std::size_t items, std::size_t waitingBytes = defaultWaitingBytes);
  OrderedResultBlocks(const OrderedResultBlocks&) = delete;
  OrderedResultBlocks& operator=(const OrderedResultBlocks&) = delete;

  //! item's blocks, to be appended in their order through appendToResultFile after those
  //! of every earlier item; every item must hand over once, also one that failed (failed
  //! true, its blocks dropped), after which nothing more is written, as the run ends with
  //! that failure. Never throws: a block that cannot be written (its "ERROR: " line is
  //! in the run log) stops the writing, and rethrowWriteFailure raises it.
  void handOver(std::size_t item, std::vector<ResultFileBlock> blocks, bool failed = false);
  //! the failure of the first block that could not be written, if any
  void rethrowWriteFailure() const;
  //! the first item whose blocks are not yet written
  std::size_t nextItem() const;
  //! bytes of text handed over and not yet written; at most the larger of waitingBytes and
  //! the text of one item
  std::size_t bytesWaiting() const;

 private:
  void _stop();

  std::size_t _items;
  std::size_t _waitingBytes;
  mutable std::mutex _mutex;
  std::condition_variable _progress;
  std::size_t _next = 0;
  bool _stopped = false;
  std::map<std::size_t, std::vector<ResultFileBlock>> _waiting;
  std::size_t _bytesWaiting = 0;
  std::exception_ptr _writeFailure;
};
