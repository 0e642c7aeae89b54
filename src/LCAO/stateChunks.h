#ifndef LCAO_STATECHUNKS_H
#define LCAO_STATECHUNKS_H

#include <algorithm>
#include <vector>

#include "PAW/ParallelRegionError.h"
#include "common/energyCurve.h"

//! number of fixed chunks a loop over states is cut into, whatever the thread count, so
//! that the partial curves are added in one order
constexpr long stateChunks = 64;

//! runs addState(i, curve) for every i below count in fixed chunks on private curves and
//! adds the chunk curves in chunk order, so the sum does not depend on the thread count
template <typename AddState>
curve sumStatesInChunks(long count, Eigen::Index points, const AddState& addState) {
  const long chunks = std::max(1L, std::min(stateChunks, count));
  std::vector<curve> partial(static_cast<size_t>(chunks), curve::Zero(points, 2));
  ParallelRegionError error;
#pragma omp parallel for schedule(dynamic, 1)
  for (long chunk = 0; chunk < chunks; ++chunk) error.run([&] {
    const long begin = count * chunk / chunks;
    const long end = count * (chunk + 1) / chunks;
    for (long i = begin; i < end; ++i) addState(i, &partial[static_cast<size_t>(chunk)]);
  });
  error.rethrow();
  curve result = curve::Zero(points, 2);
  for (const curve& part : partial) result += part;
  return result;
}

#endif
