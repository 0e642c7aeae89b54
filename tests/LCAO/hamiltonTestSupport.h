#pragma once
// What the tests of the Hamilton-based keyword analyses share: a synthetic crystal
// whose k-points hold Hamilton matrices chosen by the test. Each k-point gets the
// eigenvectors and eigenvalues of its chosen matrix as coefficients and band
// energies, with S(k) = 1, and builds its Hamilton matrix as a run does; so the
// bands are orthonormal and H(k) c_b = eps_b c_b holds to rounding.

#include <Eigen/Dense>

#include <complex>
#include <deque>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "LCAO/realSpaceFourierSum.h"
#include "lcaoTestSupport.h"
#include "support/textLines.h"

namespace hamiltontest {

//! real-space matrices by lattice translation (i, j, k)
typedef std::map<std::tuple<int, int, int>, Eigen::MatrixXd> RealSpaceMatrices;

inline std::tuple<int, int, int> key(const Eigen::Vector3d& t) {
  return std::make_tuple(static_cast<int>(t(0)), static_cast<int>(t(1)), static_cast<int>(t(2)));
}

//! random real matrices h(T) for the cube of translations with h(-T) = h(T)^T, so that their
//! Bloch sums are Hermitian and obey time reversal: H(-k) = conj(H(k))
inline RealSpaceMatrices chosenRealSpaceMatrices(int layers, Eigen::Index n, unsigned seed) {
  std::mt19937 generator(seed);
  std::uniform_real_distribution<double> entry(-1.0, 1.0);
  RealSpaceMatrices matrices;
  for (const Eigen::Vector3d& t : translationCube(layers)) {
    const auto mirror = key(-t);
    if (matrices.count(mirror)) {
      matrices[key(t)] = matrices[mirror].transpose();
      continue;
    }
    Eigen::MatrixXd h(n, n);
    for (Eigen::Index i = 0; i < n; ++i)
      for (Eigen::Index j = 0; j < n; ++j) h(i, j) = entry(generator);
    if (key(t) == mirror) h = (h + h.transpose()).eval();
    matrices[key(t)] = h;
  }
  return matrices;
}

//! H(k) = sum_T exp(-2 pi i k.T) h(T)
inline Eigen::MatrixXcd blochSum(const RealSpaceMatrices& realSpace, const Eigen::Vector3d& k) {
  const Eigen::Index n = realSpace.begin()->second.rows();
  Eigen::MatrixXcd sum = Eigen::MatrixXcd::Zero(n, n);
  for (const auto& entry : realSpace) {
    const Eigen::Vector3d t(std::get<0>(entry.first), std::get<1>(entry.first), std::get<2>(entry.first));
    sum += std::polar(1.0, -lcaotest::twoPi * k.dot(t)) * entry.second.cast<std::complex<double>>();
  }
  return sum;
}

//! the fractional coordinates of a Gamma-centred n x n x n grid, each in (-1/2, 1/2]
inline std::vector<Eigen::Vector3d> gammaCentredGrid(int n) {
  std::vector<Eigen::Vector3d> grid;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      for (int k = 0; k < n; ++k) {
        Eigen::Vector3d frac(double(i) / n, double(j) / n, double(k) / n);
        for (int c = 0; c < 3; ++c)
          if (frac(c) > 0.5) frac(c) -= 1.0;
        grid.push_back(frac);
      }
  return grid;
}

//! eigenvectors (columns) and ascending eigenvalues of the Hermitian matrix h
void diagonalise(const Eigen::MatrixXcd& h, Eigen::MatrixXcd* vectors, Eigen::VectorXd* values);

//! a synthetic crystal whose k-points hold the Hamilton matrices the test hands in: one atom
//! with N s functions (Si1_1s, Si1_2s, ...), or N / atoms s functions on each of several atoms
class HamiltonCrystal : public lcaotest::SyntheticCrystal {
 public:
  HamiltonCrystal(size_t spins, Eigen::Index n, int atoms = 1) : SyntheticCrystal(spins, static_cast<size_t>(n)) {
    if (atoms == 1) {
      addSimpleBasis(static_cast<int>(n));
      return;
    }
    for (int a = 0; a < atoms; ++a) {
      const AtomPtr atom = addSyntheticAtom("si", Eigen::Vector3d(0.5 * a / atoms, 0.0, 0.0));
      for (int f = 1; f <= n / atoms; ++f) addBasisFunction(atom, f, 0, 0);
    }
  }
  //! a k-point at frac with weight whose spin s has the Hermitian Hamilton matrix hamiltonians[s]
  lcaotest::ProbedKpointPtr addHamiltonKpoint(const Eigen::Vector3d& frac, double weight,
                                              const std::vector<Eigen::MatrixXcd>& hamiltonians) {
    lcaotest::ProbedKpointPtr kpoint = addKpoint(frac, weight);
    std::deque<Eigen::MatrixXcd> coefficients;
    std::vector<Eigen::VectorXd> energies;
    for (const Eigen::MatrixXcd& h : hamiltonians) {
      coefficients.emplace_back();
      energies.emplace_back();
      diagonalise(h, &coefficients.back(), &energies.back());
    }
    kpoint->setOverlapMatrix(Eigen::MatrixXcd::Identity(hamiltonians[0].rows(), hamiltonians[0].cols()));
    kpoint->setAllCoefficients(coefficients);
    kpoint->setEigenvalues(energies);
    kpoint->setOccupationNumbers(std::vector<Eigen::VectorXd>(hamiltonians.size(),
                                                              Eigen::VectorXd::Zero(hamiltonians[0].rows())));
    kpoint->calculateFockianMatrix();
    return kpoint;
  }
  //! the crystal on a whole n x n x n grid with equal weights, spin s from realSpace[s]
  void fillGrid(int n, const std::vector<RealSpaceMatrices>& realSpace) {
    const std::vector<Eigen::Vector3d> grid = gammaCentredGrid(n);
    for (const Eigen::Vector3d& k : grid) {
      std::vector<Eigen::MatrixXcd> hamiltonians;
      for (const RealSpaceMatrices& spin : realSpace) hamiltonians.push_back(blochSum(spin, k));
      addHamiltonKpoint(k, 1.0 / static_cast<double>(grid.size()), hamiltonians);
    }
  }
};

//! the lines of a text
inline std::vector<std::string> lines(const std::string& text) { return linesOf(text); }

//! the n x n values of the matrix block whose "basisfunction" title line is lines[title]
inline Eigen::MatrixXd blockValues(const std::vector<std::string>& lines, std::size_t title, Eigen::Index n) {
  Eigen::MatrixXd values(n, n);
  for (Eigen::Index row = 0; row < n; ++row) {
    std::istringstream line(lines.at(title + 1 + static_cast<std::size_t>(row)));
    std::string label;
    line >> label;
    for (Eigen::Index col = 0; col < n; ++col) line >> values(row, col);
  }
  return values;
}

}  // namespace hamiltontest
