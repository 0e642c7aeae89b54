// Finds the bonds that the k-point grid of the calculation folds onto shorter ones and
// words the warning that names them.

#include "LCAO/bondAliasing.h"

#include <Eigen/LU>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <sstream>

#include "LCAO/COInteraction.h"
#include "LCAO/MCCOInteraction.h"
#include "common/Atom.h"
#include "common/parameters.h"
#include "math/latticeReduction.h"

namespace {

//! how near to a whole number (in units of the grid spacing) a k-point coordinate must be
//! to count as lying on the grid
constexpr double kpointGridTolerance = 1e-5;
//! most grids tried when looking for the smallest one that resolves the bonds; beyond it
//! the grid whose supercell planes lie twice the longest bond apart is named
constexpr long maximumResolvingGridCandidates = 4096;
//! most bonds named one by one in the warning
constexpr size_t listedAliasedBonds = 20;

//! the smallest n with n x a whole number (within the tolerance); 0 when there is none up
//! to the largest grid
int denominatorOf(double x, double tolerancePerDivision) {
  for (int n = 1; n <= maximumAliasingGridDivisions; ++n) {
    const double tolerance = tolerancePerDivision > 0.0 ? n * tolerancePerDivision : kpointGridTolerance;
    if (std::abs(n * x - std::round(n * x)) <= tolerance) return n;
  }
  return 0;
}

//! the Cartesian vector of bond, from its first atom to its second (which sits at f2 - T)
Eigen::Vector3d bondVector(const COInteraction& bond, const Eigen::Matrix3d& lattice) {
  return lattice * (bond.getAtom2()->getCoordinatesFrac() - bond.getTranslation() -
                    bond.getAtom1()->getCoordinatesFrac());
}

Eigen::Matrix3d supercellOf(const Eigen::Matrix3d& lattice, const Eigen::Vector3i& grid) {
  return lattice * grid.cast<double>().asDiagonal();
}

std::string gridText(const Eigen::Vector3i& grid) {
  return std::to_string(grid(0)) + " x " + std::to_string(grid(1)) + " x " + std::to_string(grid(2));
}

std::string angstrom(double distance) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.5f A", distance);
  return buffer;
}

}  // namespace

std::optional<Eigen::Vector3i> kpointGridOf(const std::vector<Eigen::Vector3d>& kpointsFrac,
                                            double tolerancePerDivision) {
  if (kpointsFrac.empty()) return std::nullopt;
  Eigen::Vector3i grid = Eigen::Vector3i::Ones();
  for (const Eigen::Vector3d& k : kpointsFrac) {
    for (int axis = 0; axis < 3; ++axis) {
      const int denominator = denominatorOf(k(axis) - kpointsFrac.front()(axis), tolerancePerDivision);
      if (denominator == 0) return std::nullopt;
      const long combined = std::lcm(static_cast<long>(grid(axis)), static_cast<long>(denominator));
      if (combined > maximumAliasingGridDivisions) return std::nullopt;
      grid(axis) = static_cast<int>(combined);
    }
  }
  return grid;
}

namespace {

//! the shortest image of vector in the lattice, or vector itself when no image is
//! shorter by more than aliasingDistanceTolerance
Eigen::Vector3d shortestImageIn(const ReducedLattice& lattice, const Eigen::Vector3d& vector) {
  const Eigen::Vector3d shortest = lattice.shortestVectorOfCoset(vector);
  return shortest.norm() < vector.norm() - aliasingDistanceTolerance ? shortest : vector;
}

bool isOutsideWignerSeitzCellOf(const ReducedLattice& lattice, const Eigen::Vector3d& vector) {
  return shortestImageIn(lattice, vector).norm() < vector.norm() - aliasingDistanceTolerance;
}

}  // namespace

Eigen::Vector3d shortestLatticeImage(const Eigen::Vector3d& vector, const Eigen::Matrix3d& supercell) {
  return shortestImageIn(ReducedLattice(supercell), vector);
}

bool isOutsideWignerSeitzCell(const Eigen::Vector3d& vector, const Eigen::Matrix3d& supercell) {
  return isOutsideWignerSeitzCellOf(ReducedLattice(supercell), vector);
}

Eigen::Vector3i gridResolvingBonds(const std::vector<Eigen::Vector3d>& bondVectors, const Eigen::Matrix3d& lattice,
                                   const Eigen::Vector3i& grid) {
  // Supercell planes 2 d apart keep every lattice vector at least 2 d long, so no image of
  // a bond of length d or less is shorter than the bond: that grid resolves them all.
  double longest = 0.0;
  for (const Eigen::Vector3d& v : bondVectors) longest = std::max(longest, v.norm());
  const Eigen::Matrix3d reciprocal = lattice.inverse().transpose();
  Eigen::Vector3i enough;
  // counted in floating point: the grids for bonds a million cells long outnumber any integer
  double candidates = 1.0;
  for (int k = 0; k < 3; ++k) {
    enough(k) = std::max(grid(k), static_cast<int>(std::ceil(2.0 * longest * reciprocal.col(k).norm())));
    candidates *= static_cast<double>(enough(k) - grid(k) + 1);
  }
  if (candidates > static_cast<double>(maximumResolvingGridCandidates)) return enough;
  // The supercells of finer grids do not contain each other's Wigner-Seitz cells, so every
  // grid between the two is tried, fewest k-points first.
  std::vector<Eigen::Vector3i> tried;
  for (int n1 = grid(0); n1 <= enough(0); ++n1)
    for (int n2 = grid(1); n2 <= enough(1); ++n2)
      for (int n3 = grid(2); n3 <= enough(2); ++n3) tried.emplace_back(n1, n2, n3);
  std::stable_sort(tried.begin(), tried.end(), [](const Eigen::Vector3i& a, const Eigen::Vector3i& b) {
    return a.prod() != b.prod() ? a.prod() < b.prod() : a.maxCoeff() - a.minCoeff() < b.maxCoeff() - b.minCoeff();
  });
  for (const Eigen::Vector3i& candidate : tried) {
    const ReducedLattice supercell(supercellOf(lattice, candidate));
    if (std::none_of(bondVectors.begin(), bondVectors.end(),
                     [&](const Eigen::Vector3d& v) { return isOutsideWignerSeitzCellOf(supercell, v); })) {
      return candidate;
    }
  }
  return enough;
}

std::string aliasedBondWarning(const std::vector<COInteraction>& bonds, const Eigen::Matrix3d& lattice,
                               const std::vector<Eigen::Vector3d>& kpointsFrac) {
  return aliasedBondWarning(bonds, {}, 0, lattice, kpointsFrac);
}

namespace {

//! centre m of chain as the multi-centre files name it: "Si2[4 0 0]"
std::string centreLabel(const MCCOInteraction& chain, size_t m) {
  return chain.getElementSymbolWithAtomIndexForPrinting(static_cast<int>(m)) + chain.getTranslationString(m);
}

//! the Cartesian vector of link m of chain, from centre m to the next (the last to the first)
Eigen::Vector3d linkVector(const MCCOInteraction& chain, size_t m, const Eigen::Matrix3d& lattice) {
  const size_t next = (m + 1) % chain.getNumberOfAtoms();
  const std::vector<Eigen::Vector3d> cells = chain.getTranslation();
  return lattice * (chain.getAtom(next)->getCoordinatesFrac() + cells[next] -
                    chain.getAtom(m)->getCoordinatesFrac() - cells[m]);
}

//! the links of a chain that differ as pairs of centres: a two-centre chain's second link
//! is its first walked back
size_t distinctLinks(const MCCOInteraction& chain) {
  return chain.getNumberOfAtoms() == 2 ? 1 : chain.getNumberOfAtoms();
}

}  // namespace

std::string aliasedBondWarning(const std::vector<COInteraction>& bonds, const std::vector<MCCOInteraction>& chains,
                               std::size_t firstChain, const Eigen::Matrix3d& lattice,
                               const std::vector<Eigen::Vector3d>& kpointsFrac) {
  const std::optional<Eigen::Vector3i> grid = kpointGridOf(kpointsFrac);
  if (!grid) return "";
  const ReducedLattice supercell(supercellOf(lattice, *grid));

  std::vector<Eigen::Vector3d> vectors;
  std::ostringstream list;
  size_t aliased = 0;
  int number = 0;
  for (const COInteraction& bond : bonds) {
    // numbered as the curve files number them: an orbital-wise entry repeats its bond
    if (bond.getBasisFunctionList().empty() || bond.isOrbitalwise()) continue;
    ++number;
    const Eigen::Vector3d vector = bondVector(bond, lattice);
    vectors.push_back(vector);
    const Eigen::Vector3d image = shortestImageIn(supercell, vector);
    if (!(image.norm() < vector.norm() - aliasingDistanceTolerance)) continue;
    if (++aliased > listedAliasedBonds) continue;
    list << "\nWARNING:   No." << number << ": " << bond.getElementSymbolWithAtomIndex2ForPrinting() << "->"
         << bond.getElementSymbolWithAtomIndex1ForPrinting() << " (" << angstrom(vector.norm()) << ") ";
    if (image.norm() <= aliasingDistanceTolerance) {
      list << "shows the on-site terms of " << bond.getElementSymbolWithAtomIndex1ForPrinting();
    } else {
      list << "shows the bond of " << angstrom(image.norm());
    }
  }

  // A chain's curves are made of the real-space elements of its links, each folded as a
  // two-centre bond is; COBICAR numbers its entries as the chains of the curve files.
  int chainNumber = 0;
  for (size_t e = 0; e < chains.size(); ++e) {
    const MCCOInteraction& chain = chains[e];
    if (chain.isOrbitalwise()) continue;
    ++chainNumber;
    if (e < firstChain || chain.getNumberOfAtoms() < 2) continue;
    std::ostringstream links;
    for (size_t m = 0; m < distinctLinks(chain); ++m) {
      const Eigen::Vector3d vector = linkVector(chain, m, lattice);
      vectors.push_back(vector);
      const Eigen::Vector3d image = shortestImageIn(supercell, vector);
      if (!(image.norm() < vector.norm() - aliasingDistanceTolerance)) continue;
      const size_t next = (m + 1) % chain.getNumberOfAtoms();
      links << (links.tellp() > 0 ? "; " : "") << "its link " << centreLabel(chain, m) << "->"
            << centreLabel(chain, next) << " (" << angstrom(vector.norm()) << ") ";
      if (image.norm() <= aliasingDistanceTolerance) {
        links << "shows the on-site terms of " << chain.getElementSymbolWithAtomIndexForPrinting(static_cast<int>(m));
      } else {
        links << "shows the bond of " << angstrom(image.norm());
      }
    }
    if (links.tellp() <= 0) continue;
    if (++aliased > listedAliasedBonds) continue;
    list << "\nWARNING:   " << COBItype << COXPCARFilenameSuffix << " No." << chainNumber << ": ";
    for (size_t m = 0; m < chain.getNumberOfAtoms(); ++m) list << (m > 0 ? "->" : "") << centreLabel(chain, m);
    list << ": " << links.str();
  }
  if (aliased == 0) return "";
  if (aliased > listedAliasedBonds) list << "\nWARNING:   and " << aliased - listedAliasedBonds << " more";

  const std::string block = gridText(*grid);
  std::ostringstream text;
  text << "\nWARNING: The " << block << " k-point grid of the calculation tells lattice translations apart only"
       << "\nWARNING: within a block of " << block << " cells, so " << aliased
       << (aliased == 1 ? " bond is the image of a shorter one and shows its numbers:"
                        : " bonds are images of shorter ones and show their numbers:")
       << list.str() << "\nWARNING: The numbers are kept. A calculation on a "
       << gridText(gridResolvingBonds(vectors, lattice, *grid))
       << " k-point grid resolves every bond asked for," << "\nWARNING: or leave the images out of the " << controlFilename << " file.";
  return text.str();
}
