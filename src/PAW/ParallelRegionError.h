#pragma once
// An exception must not cross the border of an OpenMP parallel region (the
// runtime would abort the process). Code inside a region records the first
// error here and raises it again on the calling thread after the region, so
// that it ends the run like any other error.

#include <atomic>
#include <exception>

class ParallelRegionError {
 public:
  //! records the exception being handled, unless one is recorded already; call from a catch block
  void record() {
#pragma omp critical
    if (!_error) _error = std::current_exception();
    _recorded.store(true, std::memory_order_relaxed);
  }
  //! runs body, recording what it throws; skipped once an error is recorded,
  //! since the region's result is lost anyway
  template <class Body>
  void run(Body&& body) {
    if (recorded()) return;
    try {
      body();
    } catch (...) {
      record();
    }
  }
  //! whether an error has been recorded (safe to ask from any thread)
  bool recorded() const { return _recorded.load(std::memory_order_relaxed); }
  //! raises the recorded exception, if any
  void rethrow() const {
    if (_error) std::rethrow_exception(_error);
  }

 private:
  //! the first error recorded; empty while there is none
  std::exception_ptr _error;
  std::atomic<bool> _recorded{false};
};
