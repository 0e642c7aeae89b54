#include "common/crystalSymmetry.h"
#include "common/indexSets.h"

#include <Eigen/Dense>
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>

#include "common/Crystal.h"

namespace {

//! what the products and differences of fractional coordinates (of magnitude up to a few) may
//! add in double precision, per coordinate summed
constexpr double arithmeticRounding = 16 * std::numeric_limits<double>::epsilon();

//! points of the unit cube taken modulo 1, sorted into buckets so that the points near a
//! given one are found without a pass over all of them
class PeriodicPointIndex {
 public:
  //! indexes points (fractional; any values, taken modulo 1) for searches that reach at most
  //! reach in each component
  PeriodicPointIndex(const std::vector<Eigen::Vector3d>& points, double reach) {
    const double perAxis = std::cbrt(static_cast<double>(points.size()));
    // At most two buckets per axis can then hold the points within reach of any point.
    const double finest = std::floor(0.25 / reach);
    _buckets = static_cast<long>(std::max(1.0, std::min(std::round(perAxis), finest)));
    _members.resize(static_cast<size_t>(_buckets * _buckets * _buckets));
    for (size_t p = 0; p < points.size(); ++p) {
      if (!points[p].allFinite()) continue;
      const Eigen::Vector3d wrapped = points[p].array() - points[p].array().floor();
      long key = 0;
      for (int axis = 0; axis < 3; ++axis) key = key * _buckets + bucketOf(wrapped(axis));
      _members[static_cast<size_t>(key)].push_back({p, wrapped});
    }
  }

  //! calls visit(index) for every point within tolerance (at most the reach) of x in every
  //! component modulo 1, bucket by bucket in a fixed order, until visit returns true; returns
  //! whether it did
  template <class Visit>
  bool visitWithin(const Eigen::Vector3d& x, double tolerance, Visit visit) const {
    if (!x.allFinite()) return false;
    const Eigen::Vector3d wrapped = x.array() - x.array().floor();
    std::array<std::array<long, 2>, 3> near{};
    std::array<int, 3> count{};
    for (int axis = 0; axis < 3; ++axis) {
      const long low = bucketOf(wrapped(axis) - tolerance);
      const long high = bucketOf(wrapped(axis) + tolerance);
      near[axis] = {low, high};
      count[axis] = low == high ? 1 : 2;
    }
    for (int i = 0; i < count[0]; ++i)
      for (int j = 0; j < count[1]; ++j)
        for (int k = 0; k < count[2]; ++k) {
          const long key = (near[0][i] * _buckets + near[1][j]) * _buckets + near[2][k];
          for (const Member& member : _members[static_cast<size_t>(key)]) {
            Eigen::Vector3d apart = wrapped - member.wrapped;
            apart = apart.array() - apart.array().round();
            if (apart.cwiseAbs().maxCoeff() <= tolerance && visit(member.index)) return true;
          }
        }
    return false;
  }

 private:
  struct Member {
    size_t index;
    Eigen::Vector3d wrapped;
  };
  long wrap(long bucket) const { return ((bucket % _buckets) + _buckets) % _buckets; }
  //! the bucket of a coordinate near [0, 1); the buckets are centred on the multiples of 1 / N,
  //! where the points of an N-fold grid lie, so that a search near one stays in one bucket
  long bucketOf(double coordinate) const {
    return wrap(static_cast<long>(std::floor(coordinate * static_cast<double>(_buckets) + 0.5)));
  }
  //! buckets per axis
  long _buckets = 1;
  //! the points of every bucket, keyed (i N + j) N + k
  std::vector<std::vector<Member>> _members;
};

}  // namespace

std::vector<Eigen::Matrix3i> latticeRotations(const Eigen::Matrix3d& latticeReal, double tolerance) {
  const Eigen::Matrix3i identity = Eigen::Matrix3i::Identity();
  std::vector<Eigen::Matrix3i> rotations = {identity};
  const Eigen::Matrix3d& a = latticeReal;
  if (!a.allFinite() || !(std::abs(a.determinant()) > 0.0)) return rotations;
  const Eigen::Matrix3d inverse = a.inverse();
  // rows of the inverse are the reciprocal vectors b_j (a_i . b_j = delta_ij)
  const Eigen::Vector3d lengths = a.colwise().norm();
  // A rotation R that moves a lattice vector a_i within tolerance (fractional, per component) of
  // its image A W e_i leaves them at most this far apart in Angstrom: a bound on the length
  // of each image and on the products of two of them.
  const double reach = tolerance * lengths.sum();
  std::array<std::vector<Eigen::Vector3i>, 3> candidates;
  for (int i = 0; i < 3; ++i) {
    // a vector A n of length |a_i| has |n_j| = |b_j . A n| <= |b_j| |a_i|
    Eigen::Vector3i bound;
    for (int j = 0; j < 3; ++j) bound(j) = static_cast<int>(std::floor((lengths(i) + reach) * inverse.row(j).norm()));
    for (int n0 = -bound(0); n0 <= bound(0); ++n0)
      for (int n1 = -bound(1); n1 <= bound(1); ++n1)
        for (int n2 = -bound(2); n2 <= bound(2); ++n2) {
          const Eigen::Vector3i n(n0, n1, n2);
          if (std::abs((a * n.cast<double>()).norm() - lengths(i)) <= reach) candidates[static_cast<size_t>(i)].push_back(n);
        }
  }
  const auto productsAgree = [&](const Eigen::Vector3i& ni, const Eigen::Vector3i& nj, int i, int j) {
    const double image = (a * ni.cast<double>()).dot(a * nj.cast<double>());
    return std::abs(image - a.col(i).dot(a.col(j))) <= (lengths(i) + lengths(j)) * reach + reach * reach;
  };
  for (const Eigen::Vector3i& n0 : candidates[0])
    for (const Eigen::Vector3i& n1 : candidates[1]) {
      if (!productsAgree(n0, n1, 0, 1)) continue;
      for (const Eigen::Vector3i& n2 : candidates[2]) {
        if (!productsAgree(n0, n2, 0, 2) || !productsAgree(n1, n2, 1, 2)) continue;
        Eigen::Matrix3i w;
        w << n0, n1, n2;
        if (w == identity || std::abs(w.determinant()) != 1) continue;
        const Eigen::Matrix3d cartesian = a * w.cast<double>() * inverse;
        // the rotation nearest to A W A^-1 (its polar factor)
        const Eigen::JacobiSVD<Eigen::Matrix3d> svd(cartesian, Eigen::ComputeFullU | Eigen::ComputeFullV);
        const Eigen::Matrix3d rotation = svd.matrixU() * svd.matrixV().transpose();
        const Eigen::Matrix3d apart = w.cast<double>() - inverse * rotation * a;
        if (apart.cwiseAbs().maxCoeff() <= tolerance) rotations.push_back(w);
      }
    }
  return rotations;
}

std::vector<SymmetryOperation> crystalSymmetryOperations(const Eigen::Matrix3d& latticeReal,
                                                         const std::vector<Eigen::Vector3d>& positionsFrac,
                                                         const std::vector<int>& kinds, double tolerance) {
  const std::vector<Eigen::Matrix3i> rotations = latticeRotations(latticeReal, tolerance);
  std::vector<SymmetryOperation> operations;
  if (kinds.size() != positionsFrac.size())
    throw std::invalid_argument("crystalSymmetryOperations: " + std::to_string(kinds.size()) + " kinds for " +
                                std::to_string(positionsFrac.size()) + " atoms");
  if (positionsFrac.empty()) {
    for (const Eigen::Matrix3i& w : rotations) operations.push_back({w, Eigen::Vector3d::Zero()});
    return operations;
  }
  std::map<int, std::vector<size_t>> atomsOfKind;
  for (size_t i = 0; i < kinds.size(); ++i) atomsOfKind[kinds[i]].push_back(i);
  std::map<int, PeriodicPointIndex> positionsOfKind;
  for (const auto& [kind, atoms] : atomsOfKind) {
    std::vector<Eigen::Vector3d> positions;
    for (const size_t i : atoms) positions.push_back(positionsFrac[i]);
    positionsOfKind.emplace(kind, PeriodicPointIndex(positions, tolerance));
  }
  // The translation must take one atom of the rarest kind onto one of its kind: few to try.
  const auto rarest = std::min_element(atomsOfKind.begin(), atomsOfKind.end(), [](const auto& x, const auto& y) {
    return x.second.size() < y.second.size();
  });
  const size_t reference = rarest->second.front();
  for (const Eigen::Matrix3i& rotation : rotations) {
    const Eigen::Matrix3d w = rotation.cast<double>();
    for (const size_t target : rarest->second) {
      const Eigen::Vector3d t = positionsFrac[target] - w * positionsFrac[reference];
      bool mapped = true;
      for (size_t i = 0; i < positionsFrac.size() && mapped; ++i)
        mapped = positionsOfKind.at(kinds[i]).visitWithin(w * positionsFrac[i] + t, tolerance,
                                                          [](size_t) { return true; });
      if (mapped) {
        operations.push_back({rotation, t.array() - t.array().floor()});
        break;
      }
    }
  }
  return operations;
}

std::vector<std::size_t> kpointStars(const std::vector<Eigen::Vector3d>& kpointsFrac,
                                     const std::vector<SymmetryOperation>& operations, bool timeReversal) {
  // A component of W^T k sums |W_ji| roundings of k's components; the point it is compared
  // with adds its own.
  std::vector<double> tolerances;
  double widest = kpointCoordinateRounding;
  for (const SymmetryOperation& operation : operations) {
    const double sum = static_cast<double>(operation.rotation.cwiseAbs().colwise().sum().maxCoeff());
    tolerances.push_back((sum + 1.0) * (kpointCoordinateRounding + arithmeticRounding));
    widest = std::max(widest, tolerances.back());
  }
  // Where the rotations form a group, a point already reached from an earlier one has the same
  // images as that one, which are joined already; else every point's images are looked up.
  std::set<std::vector<int>> rotations;
  for (const SymmetryOperation& operation : operations)
    rotations.insert(std::vector<int>(operation.rotation.data(), operation.rotation.data() + 9));
  bool group = true;
  for (size_t x = 0; x < operations.size() && group; ++x)
    for (size_t y = 0; y < operations.size() && group; ++y) {
      const Eigen::Matrix3i product = operations[x].rotation * operations[y].rotation;
      group = rotations.count(std::vector<int>(product.data(), product.data() + 9)) != 0;
    }
  const PeriodicPointIndex index(kpointsFrac, widest);
  IndexSets stars(kpointsFrac.size());
  for (size_t k = 0; k < kpointsFrac.size(); ++k) {
    if (group && stars.root(k) != k) continue;
    for (size_t o = 0; o < operations.size(); ++o) {
      const Eigen::Vector3d image = operations[o].rotation.transpose().cast<double>() * kpointsFrac[k];
      const auto join = [&](size_t other) {
        stars.join(k, other);
        return false;
      };
      index.visitWithin(image, tolerances[o], join);
      if (timeReversal) index.visitWithin(-image, tolerances[o], join);
    }
  }
  std::vector<std::size_t> firstOfStar(kpointsFrac.size());
  for (size_t k = 0; k < kpointsFrac.size(); ++k) firstOfStar[k] = stars.root(k);
  return firstOfStar;
}

std::vector<SymmetryOperation> crystalSymmetryOperationsOf(const Crystal& crystal) {
  std::vector<Eigen::Vector3d> positions;
  std::vector<int> kinds;
  std::map<std::pair<std::string, std::string>, int> kindOf;
  const DataSetValencesOfAtoms& dataSets = crystal.getDataSetValencesOfAtoms();
  const std::vector<AtomPtr> atoms = crystal.getAtoms();
  for (size_t a = 0; a < atoms.size(); ++a) {
    positions.push_back(atoms[a]->getCoordinatesFrac());
    // Two data sets of one element make two kinds of atom, as they made two for the calculation.
    const std::string dataSet = a < dataSets.size() ? dataSets[a].first : "";
    const auto entry =
        kindOf.emplace(std::make_pair(atoms[a]->getElementSymbol(), dataSet), static_cast<int>(kindOf.size()));
    kinds.push_back(entry.first->second);
  }
  const Eigen::Matrix3d lattice = crystal.getUnitCell() ? crystal.getUnitCell()->getLatticeReal() : Eigen::Matrix3d::Zero();
  return crystalSymmetryOperations(lattice, positions, kinds);
}

std::vector<std::size_t> kpointStarsOf(const Crystal& crystal, const std::vector<Eigen::Vector3d>& kpointsFrac) {
  const bool timeReversal = true;
  return kpointStars(kpointsFrac, crystalSymmetryOperationsOf(crystal), timeReversal);
}

bool isSymmetricKpointSet(const std::vector<Eigen::Vector3d>& kpointsFrac, const std::vector<double>& weights,
                          const std::vector<SymmetryOperation>& operations, double weightTolerance) {
  std::vector<Eigen::Vector3d> points;
  std::vector<double> pointWeights;
  for (size_t k = 0; k < kpointsFrac.size() && k < weights.size(); ++k) {
    if (!(weights[k] > 0.0) || !kpointsFrac[k].allFinite()) continue;
    points.push_back(kpointsFrac[k]);
    pointWeights.push_back(weights[k]);
  }
  if (points.empty()) return false;
  // -k sums the rounding of k's components once, the point it is compared with its own.
  const double inverseTolerance = 2.0 * (kpointCoordinateRounding + arithmeticRounding);
  double widest = inverseTolerance;
  std::vector<double> tolerances;
  for (const SymmetryOperation& operation : operations) {
    const double sum = static_cast<double>(operation.rotation.cwiseAbs().colwise().sum().maxCoeff());
    tolerances.push_back((sum + 1.0) * (kpointCoordinateRounding + arithmeticRounding));
    widest = std::max(widest, tolerances.back());
  }
  const PeriodicPointIndex listed(points, inverseTolerance);
  std::vector<Eigen::Vector3d> unfolded;
  std::vector<double> unfoldedWeights;
  for (size_t k = 0; k < points.size(); ++k) {
    const bool inverseListed = listed.visitWithin(-points[k], inverseTolerance, [](size_t) { return true; });
    if (inverseListed) {
      unfolded.push_back(points[k]);
      unfoldedWeights.push_back(pointWeights[k]);
    } else {
      unfolded.insert(unfolded.end(), {points[k], Eigen::Vector3d(-points[k])});
      unfoldedWeights.insert(unfoldedWeights.end(), 2, 0.5 * pointWeights[k]);
    }
  }
  const PeriodicPointIndex index(unfolded, widest);
  // A point listed twice weighs what both of its entries weigh together.
  const auto weightAt = [&](const Eigen::Vector3d& k, double tolerance) {
    double sum = 0.0;
    index.visitWithin(k, tolerance, [&](size_t member) {
      sum += unfoldedWeights[member];
      return false;
    });
    return sum;
  };
  for (size_t k = 0; k < unfolded.size(); ++k) {
    const double own = weightAt(unfolded[k], inverseTolerance);
    for (size_t o = 0; o < operations.size(); ++o) {
      const Eigen::Vector3d image = operations[o].rotation.transpose().cast<double>() * unfolded[k];
      const double imageWeight = weightAt(image, tolerances[o]);
      if (!(std::abs(imageWeight - own) <= weightTolerance * std::max(own, imageWeight))) return false;
    }
  }
  return true;
}
