/*
 * Sorts basis functions into groups with identical radial parts and evaluates each group's radial
 * transform once per wave number. radialPartGroups maps every function to the position of its
 * group's first member. radialTransformTable uses those positions as table columns and fills the
 * rows over wave numbers on threads when the table is large enough.
 */
#include "LCAO/radialTransformTable.h"

#include "PAW/ParallelRegionError.h"

namespace {
//! below this many transforms the table is filled on the calling thread
constexpr Eigen::Index minimumTransformsForThreads = 20000;
}  // namespace

bool haveSameRadialTransform(const BungeSTO& a, const BungeSTO& b) {
  // The comparison is exact, so primitives that differ only by rounding land in separate groups.
  return a.getL() == b.getL() && a.getNumberOfCombinations() == b.getNumberOfCombinations() &&
         a.getQs() == b.getQs() && a.getAlphas() == b.getAlphas() &&
         a.getLinearCombinationCoeffs() == b.getLinearCombinationCoeffs();
}

std::vector<Eigen::Index> radialPartGroups(const std::vector<BungeSTOPtr>& functions,
                                           std::vector<const BungeSTO*>* representatives) {
  // The caller's vector is emptied first, so group positions start at 0.
  std::vector<const BungeSTO*>& distinct = *representatives;
  distinct.clear();
  std::vector<Eigen::Index> group;
  group.reserve(functions.size());
  for (const BungeSTOPtr& function : functions) {
    Eigen::Index column = 0;
    // Linear search over the representatives found so far, so the cost grows with functions times
    // groups.
    while (column < static_cast<Eigen::Index>(distinct.size()) &&
           !haveSameRadialTransform(*distinct[static_cast<std::size_t>(column)], *function)) {
      ++column;
    }
    if (column == static_cast<Eigen::Index>(distinct.size())) distinct.push_back(function.get());
    group.push_back(column);
  }
  return group;
}

RadialTransformTable radialTransformTable(const std::vector<BungeSTOPtr>& functions,
                                          const Eigen::Ref<const Eigen::VectorXd>& kappa) {
  RadialTransformTable table;
  std::vector<const BungeSTO*> distinct;
  table.column = radialPartGroups(functions, &distinct);

  const Eigen::Index points = kappa.size();
  const Eigen::Index columns = static_cast<Eigen::Index>(distinct.size());
  table.values.resize(points, columns);
  ParallelRegionError error;
#pragma omp parallel for schedule(static) if (points * columns >= minimumTransformsForThreads)
  for (Eigen::Index j = 0; j < points; ++j) {
    // An exception cannot leave an OpenMP loop body, so each one is recorded here and rethrown
    // after the loop.
    try {
      for (Eigen::Index c = 0; c < columns; ++c) {
        table.values(j, c) = distinct[static_cast<std::size_t>(c)]->radialFTValueAt(kappa(j));
      }
    } catch (...) {
      error.record();
    }
  }
  error.rethrow();
  return table;
}
