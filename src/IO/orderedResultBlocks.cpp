/*
 * Lets worker threads hand over result-file blocks item by item while the files receive them
 * strictly in item order. handOver parks items in _waiting, waits while their bytes would pass the
 * limit, and writes each consecutive item from _next on under the mutex. A repeated or
 * out-of-range item, a failed item or a write failure stops it for good and drops the waiting
 * blocks.
 */
#include "IO/orderedResultBlocks.h"

#include <stdexcept>
#include <utility>

#include "IO/resultFiles.h"

namespace {

std::size_t textBytes(const std::vector<ResultFileBlock>& blocks) {
  std::size_t bytes = 0;
  for (const ResultFileBlock& block : blocks) bytes += block.text.size();
  return bytes;
}

}  // namespace

OrderedResultBlocks::OrderedResultBlocks(std::size_t items, std::size_t waitingBytes)
    : _items(items), _waitingBytes(waitingBytes) {}

void OrderedResultBlocks::_stop() {
  _stopped = true;
  _waiting.clear();
  _bytesWaiting = 0;
}

void OrderedResultBlocks::handOver(std::size_t item, std::vector<ResultFileBlock> blocks, bool failed) {
  std::unique_lock<std::mutex> lock(_mutex);
  if (!_stopped && (item >= _items || item < _next || _waiting.count(item) != 0)) {
    _writeFailure = std::make_exception_ptr(std::logic_error("item " + std::to_string(item) + " of " +
                                                             std::to_string(_items) + " handed over twice or out of range"));
    _stop();
  }
  // A failed item is never placed in _waiting, so _next could not pass it; stopping releases every
  // thread still waiting.
  if (failed) _stop();
  if (_stopped) {
    _progress.notify_all();
    return;
  }

  const std::size_t bytes = textBytes(blocks);
  // The item equal to _next, or one arriving while nothing waits, never waits. This lets a single
  // block larger than waitingBytes still get in.
  _progress.wait(lock, [&] {
    return _stopped || item == _next || _bytesWaiting == 0 || _bytesWaiting + bytes <= _waitingBytes;
  });
  if (_stopped) return;
  _waiting.emplace(item, std::move(blocks));
  _bytesWaiting += bytes;

  // Written under the lock: the files must take the items' blocks one after the other.
  while (!_stopped && !_waiting.empty() && _waiting.begin()->first == _next) {
    const auto first = _waiting.begin();
    _bytesWaiting -= textBytes(first->second);
    try {
      for (const ResultFileBlock& block : first->second)
        appendToResultFile(block.fileName, block.text, block.openFailure, block.writeFailure);
    } catch (...) {
      _writeFailure = std::current_exception();
      _stop();
      break;
    }
    _waiting.erase(first);
    ++_next;
  }
  _progress.notify_all();
}

void OrderedResultBlocks::rethrowWriteFailure() const {
  std::lock_guard<std::mutex> lock(_mutex);
  if (_writeFailure) std::rethrow_exception(_writeFailure);
}

std::size_t OrderedResultBlocks::nextItem() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _next;
}

std::size_t OrderedResultBlocks::bytesWaiting() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _bytesWaiting;
}
