#include "LCAO/ewaldSum.h"

#include <Eigen/Dense>
#include <boost/algorithm/string/find.hpp>
#include <boost/algorithm/string/trim.hpp>

#include <algorithm>
#include <cmath>
#include <complex>
#include <locale>
#include <sstream>
#include <string>

#include "PAW/ParallelRegionError.h"
#include "common/constants.h"
#include "IO/readers.h"
#include "common/keywords.h"
#include "common/parameters.h"
#include "utils/errors.h"
#include "utils/resultWarnings.h"

namespace {


//! how far each lattice sum reaches: the largest index |n_k| along each lattice direction
struct EwaldCutoffs {
  //! reciprocal-space sum over G = sum_k m_k 2 pi b_k, |m_k| <= reciprocal(k)
  Eigen::Array3i reciprocal;
  //! real-space sum over T = sum_k n_k a_k, |n_k| <= real(k)
  Eigen::Array3i real;
  //! radius of the sphere of reciprocal vectors summed, 1/Angstrom
  double reciprocalRadius;
};

//! Splitting parameters closer than this, relative, are one. Neither file shows such values
//! apart at the precision it prints them with by default (the site potentials' title three
//! digits, the Madelung table useDecimalPlaces), and the tolerance does not hang on that
//! setting: pi written to ten digits or more is the default, while values that differ in
//! the ninth digit are two parameters, as a user who writes them means.
constexpr double sameSplittingParameterTolerance = 1e-9;

bool sameSplittingParameter(double a, double b) {
  return std::abs(a - b) <= sameSplittingParameterTolerance * std::max(std::abs(a), std::abs(b));
}

std::string numberText(double value) {
  std::ostringstream text;
  text << value;
  return text.str();
}

//! (2 n1 + 1)(2 n2 + 1)(2 n3 + 1) in double, so that absurd cut-offs cannot overflow
double boxSize(const Eigen::Array3d& reach) { return (2.0 * reach.floor() + 1.0).prod(); }

Eigen::Array3i checkedReach(const Eigen::Array3d& reach, const std::string& space, double splittingParameter,
                            double accuracy) {
  const double vectors = boxSize(reach);
  if (!std::isfinite(vectors) || vectors > ewaldMaximumLatticeVectors)
    throwWithErrorLine("Ewald sum with splitting parameter " + numberText(splittingParameter) + " and accuracy " +
                       numberText(accuracy) + " would run over " + numberText(vectors) + " " + space +
                       " lattice vectors, more than " + numberText(ewaldMaximumLatticeVectors) +
                       "; change the EwaldSum or EwaldAccuracy values");
  return reach.floor().cast<int>();
}

//! the largest index along each lattice direction, before truncation, of the
//! reciprocal- and real-space sums
struct EwaldReach {
  Eigen::Array3d reciprocal;
  Eigen::Array3d real;
  double reciprocalRadius;
};

//! sum over the atoms of |q|, e, of the charge model with the largest one: the
//! scale of every term that a lattice sum leaves out
double largestAbsoluteChargeSum(const Eigen::MatrixXd& charges) {
  if (charges.size() == 0) return 0.0;
  return charges.cwiseAbs().colwise().sum().maxCoeff();
}

//! half the longest diagonal of the cell spanned by the columns of vectors: every
//! point of a cell centred on a lattice point lies this close to it
double halfLongestDiagonal(const Eigen::Matrix3d& vectors) {
  double longest = 0.0;
  for (double s1 : {-1.0, 1.0})
    for (double s2 : {-1.0, 1.0})
      longest = std::max(longest, (vectors.col(0) + s1 * vectors.col(1) + s2 * vectors.col(2)).norm());
  return 0.5 * longest;
}

// Bounds on what the lattice sums leave out. Summing a decreasing f over the
// points of a (shifted) lattice beyond a radius R, by parts,
//   sum_(|p| > R) f(|p|) <= integral_R^inf N(r) |f'(r)| dr,
// where N(r), the number of points within r, is at most 4 pi (r + rho)^3 / 3 V:
// the cells (volume V) centred on those points are disjoint and lie within
// r + rho, rho being half the cell's longest diagonal. With (r + rho)^3 <=
// (1 + rho/R)^3 r^3 the remaining integrals have closed forms. Every term is at
// most |q_j| (real space) or sum_j |q_j| (reciprocal space) times the kernel, so
// each bound is per unit of sum_j |q_j|, in e/Angstrom.

//! bound on sum_(j, |r| > R) |q_j| erfc(sqrt(eta) r) / r per unit of sum_j |q_j|
double realSpaceTailBound(double radius, double splittingParameter, double volume, double rho) {
  const double a = std::sqrt(splittingParameter), x = a * radius;
  // integral_R^inf r^3 |d/dr (erfc(a r) / r)| dr
  const double moment = std::erfc(x) * (0.75 / splittingParameter - 0.5 * radius * radius) +
                        1.5 * radius * std::exp(-x * x) / (a * std::sqrt(pi));
  return fourPi / (3.0 * volume) * std::pow(1.0 + rho / radius, 3) * std::max(moment, 0.0);
}

//! bound on (4 pi / V) sum_(|G| > K) e^(-G^2/4 eta) / G^2 |sum_j q_j e^(i G r_j)| per
//! unit of sum_j |q_j|; the reciprocal cell's volume (2 pi)^3 / V cancels the 4 pi / V
double reciprocalSpaceTailBound(double radius, double splittingParameter, double rho) {
  const double x = radius / (2.0 * std::sqrt(splittingParameter));
  // integral_K^inf k^3 |d/dk (e^(-k^2/4 eta) / k^2)| dk
  const double moment = 3.0 * std::sqrt(pi * splittingParameter) * std::erfc(x) + radius * std::exp(-x * x);
  return 2.0 / (3.0 * pi) * std::pow(1.0 + rho / radius, 3) * moment;
}

//! the smallest radius from start on at which bound falls to target or below, within
//! 1e-6 relative; start itself when it does already. bound decreases with the radius.
template <class Bound>
double radiusReaching(double start, double target, const Bound& bound) {
  if (bound(start) <= target) return start;
  double low = start, high = 2.0 * start;
  // erfc and exp vanish long before the radius could overflow
  for (int doubling = 0; doubling < 64 && !(bound(high) <= target); ++doubling) low = high, high *= 2.0;
  while (high - low > 1e-6 * high) {
    const double middle = 0.5 * (low + high);
    (bound(middle) <= target ? high : low) = middle;
  }
  return high;
}

// The terms left out are far below the accuracy: at the reciprocal cut-off
// e^(-G^2/4 eta) = accuracy^4, at the real-space cut-off erfc(sqrt(eta) r) is
// smaller still. Along lattice direction k a sphere of radius G reaches
// |m_k| <= G |a_k| / 2 pi, and one of radius r reaches |n_k| <= r |b_k|; the
// extra 1 covers the distance between two atoms of the cell, whose fractional
// coordinates lie in [0, 1). Bounds per direction keep skewed cells exact,
// where one bound from the shortest vector would miss part of the sphere.
// For a coarse accuracy, a very wide or narrow splitting parameter or many
// charges that rule alone can stop short; then both sums reach on until the
// bounds above hold what they leave out to half of the accuracy each, so that
// no site potential is off by more than accuracy V, and no Madelung energy
// (half the sum of q_a phi_a) by more than accuracy eV.
EwaldReach ewaldReach(const Eigen::Matrix3d& latticeReal, double splittingParameter, double accuracy,
                      double chargeSum) {
  const double s = std::sqrt(-std::log(accuracy));
  const double gMax = 4.0 * std::sqrt(splittingParameter) * s;
  const double rMax = 2.0 * s / std::sqrt(splittingParameter);
  const Eigen::Matrix3d reciprocalRows = latticeReal.inverse();
  const Eigen::Array3d reciprocalLengths = reciprocalRows.rowwise().norm().array();
  const Eigen::Array3d latticeLengths = latticeReal.colwise().norm().transpose().array();
  EwaldReach reach;
  reach.reciprocalRadius = gMax;
  reach.reciprocal = gMax / twoPi * latticeLengths + 1.0;
  reach.real = rMax * reciprocalLengths + 1.0;
  if (!(chargeSum > 0.0 && std::isfinite(chargeSum))) return reach;

  const double allowed = accuracy / (EPerAngstromToVolt * std::max(1.0, 0.5 * chargeSum));
  const double target = 0.5 * allowed / chargeSum;
  const double volume = std::abs(latticeReal.determinant());

  // Every term outside the box |n_k| <= N_k lies further than N_k / |b_k| from the
  // atom: its fractional offset exceeds N_k along k, the two atoms' share being below 1.
  const double rho = halfLongestDiagonal(latticeReal);
  const double boxRadius = (reach.real.floor() / reciprocalLengths).minCoeff();
  const double realRadius = radiusReaching(boxRadius, target, [&](double radius) {
    return realSpaceTailBound(radius, splittingParameter, volume, rho);
  });
  if (realRadius > boxRadius) reach.real = reach.real.max((realRadius * reciprocalLengths).ceil());

  const double rhoReciprocal = halfLongestDiagonal(twoPi * reciprocalRows.transpose());
  const double reciprocalRadius = radiusReaching(gMax, target, [&](double radius) {
    return reciprocalSpaceTailBound(radius, splittingParameter, rhoReciprocal);
  });
  if (reciprocalRadius > gMax) {
    reach.reciprocalRadius = reciprocalRadius;
    reach.reciprocal = reciprocalRadius / twoPi * latticeLengths + 1.0;
  }
  return reach;
}

EwaldCutoffs ewaldCutoffs(const Eigen::Matrix3d& latticeReal, double splittingParameter, double accuracy,
                          double chargeSum) {
  const EwaldReach reach = ewaldReach(latticeReal, splittingParameter, accuracy, chargeSum);
  EwaldCutoffs cutoffs;
  cutoffs.reciprocal = checkedReach(reach.reciprocal, "reciprocal", splittingParameter, accuracy);
  cutoffs.real = checkedReach(reach.real, "real-space", splittingParameter, accuracy);
  cutoffs.reciprocalRadius = reach.reciprocalRadius;
  return cutoffs;
}

//! real-space pairs plus reciprocal-space structure-factor terms of one parameter
//! (half of reciprocal space is summed)
double ewaldTerms(const Eigen::Matrix3d& latticeReal, const Eigen::MatrixXd& charges, double splittingParameter,
                  double accuracy) {
  const EwaldReach reach = ewaldReach(latticeReal, splittingParameter, accuracy, largestAbsoluteChargeSum(charges));
  const double n = static_cast<double>(charges.rows());
  return boxSize(reach.real) * n * n + 0.5 * boxSize(reach.reciprocal) * n;
}

//! e^(2 pi i m f) for every atom (rows) and m = -reach ... reach (columns), f one
//! fractional coordinate per atom: powers of e^(2 pi i f) by recurrence, the
//! negative ones as exact conjugates of the positive ones
Eigen::MatrixXcd phaseTable(const Eigen::VectorXd& fractional, int reach) {
  Eigen::MatrixXcd table(fractional.size(), 2 * reach + 1);
  table.col(reach).setOnes();
  if (reach == 0) return table;
  const Eigen::VectorXcd step = (fractional * twoPi).unaryExpr([](double angle) { return std::polar(1.0, angle); });
  for (int m = 1; m <= reach; ++m) {
    table.col(reach + m) = table.col(reach + m - 1).cwiseProduct(step);
    table.col(reach - m) = table.col(reach + m).conjugate();
  }
  return table;
}

//! (4 pi / V) sum_(0 < |G| <= radius) e^(-G^2/4 eta) / G^2 sum_j q_j cos(G . (r_j - r_a)),
//! for every atom a and charge model
Eigen::MatrixXd reciprocalSpaceSum(const Eigen::Matrix3d& latticeReal, const Eigen::Matrix3Xd& fractional,
                                   const Eigen::MatrixXd& charges, double splittingParameter,
                                   const Eigen::Array3i& reach, double radius) {
  const Eigen::Index atoms = charges.rows(), models = charges.cols();
  const double volume = std::abs(latticeReal.determinant());
  const Eigen::Matrix3d reciprocal = twoPi * latticeReal.inverse().transpose();
  const Eigen::MatrixXcd chargesComplex = charges.cast<std::complex<double>>();
  const Eigen::MatrixXcd phases1 = phaseTable(fractional.row(0).transpose(), reach(0));
  const Eigen::MatrixXcd phases2 = phaseTable(fractional.row(1).transpose(), reach(1));
  const Eigen::MatrixXcd phases3 = phaseTable(fractional.row(2).transpose(), reach(2));
  const int columns3 = 2 * reach(2) + 1;
  const Eigen::Vector3d b3 = reciprocal.col(2);
  const double b3Squared = b3.squaredNorm();

  // G and -G add the same term, so only m1 >= 0 is summed, the plane m1 = 0 in
  // full. Each plane is accumulated on its own and the planes are added in
  // order afterwards, which makes the result independent of the thread count.
  std::vector<Eigen::MatrixXd> planes(reach(0) + 1, Eigen::MatrixXd::Zero(atoms, models));
  ParallelRegionError error;
#pragma omp parallel for schedule(dynamic, 1)
  for (int m1 = 0; m1 <= reach(0); ++m1) error.run([&] {
    const double symmetryFactor = m1 == 0 ? 1.0 : 2.0;
    Eigen::MatrixXcd phases(atoms, columns3);
    Eigen::VectorXcd weights(columns3);
    Eigen::MatrixXcd structureFactors(columns3, models);
    Eigen::MatrixXcd contribution(atoms, models);
    for (int m2 = -reach(1); m2 <= reach(1); ++m2) {
      // the row of G = g12 + m3 b3 cuts the sphere |G| <= radius in an interval
      // of m3; the terms outside are below e^(-radius^2/4 eta)
      const Eigen::Vector3d g12 = reciprocal.col(0) * m1 + reciprocal.col(1) * m2;
      const double centre = -g12.dot(b3) / b3Squared;
      const double halfWidthSquared = centre * centre - (g12.squaredNorm() - radius * radius) / b3Squared;
      if (halfWidthSquared < 0.0) continue;
      const double halfWidth = std::sqrt(halfWidthSquared);
      const int first = std::max(-reach(2), static_cast<int>(std::ceil(centre - halfWidth)));
      const int last = std::min(reach(2), static_cast<int>(std::floor(centre + halfWidth)));
      if (first > last) continue;
      const int count = last - first + 1;
      for (int m3 = first; m3 <= last; ++m3) {
        const double g2 = (g12 + b3 * m3).squaredNorm();
        weights(m3 - first) = g2 == 0.0 ? 0.0
                                         : symmetryFactor * fourPi / volume *
                                               std::exp(-g2 / (4.0 * splittingParameter)) / g2;
      }
      // e^(i G . r_j) for the whole row of G along m3
      auto rowPhases = phases.leftCols(count);
      rowPhases.noalias() = phases1.col(m1 + reach(0)).cwiseProduct(phases2.col(m2 + reach(1))).asDiagonal() *
                            phases3.middleCols(first + reach(2), count);
      auto rowStructureFactors = structureFactors.topRows(count);
      rowStructureFactors.noalias() = rowPhases.transpose() * chargesComplex;
      contribution.noalias() = rowPhases.conjugate() * (weights.head(count).asDiagonal() * rowStructureFactors);
      planes[m1] += contribution.real();
    }
  });
  error.rethrow();
  Eigen::MatrixXd sum = Eigen::MatrixXd::Zero(atoms, models);
  for (const Eigen::MatrixXd& plane : planes) sum += plane;
  return sum;
}

//! sum over every pair (j, T) with r = |r_j + T - r_a| > 0 of q_j erfc(sqrt(eta) r) / r,
//! for every atom a and charge model; positions Cartesian, inside the home cell
Eigen::MatrixXd realSpaceSum(const Eigen::Matrix3d& latticeReal, const Eigen::Matrix3Xd& positions,
                             const Eigen::MatrixXd& charges, double splittingParameter,
                             const Eigen::Array3i& reach) {
  const Eigen::Index atoms = charges.rows(), models = charges.cols();
  const double sqrtEta = std::sqrt(splittingParameter);
  // one slab of lattice vectors per n1, added in order as for the reciprocal sum
  std::vector<Eigen::MatrixXd> slabs(2 * reach(0) + 1, Eigen::MatrixXd::Zero(atoms, models));
  ParallelRegionError error;
#pragma omp parallel for schedule(dynamic, 1)
  for (int n1 = -reach(0); n1 <= reach(0); ++n1) error.run([&] {
    Eigen::MatrixXd kernel(atoms, atoms);
    for (int n2 = -reach(1); n2 <= reach(1); ++n2)
      for (int n3 = -reach(2); n3 <= reach(2); ++n3) {
        const Eigen::Vector3d translation = latticeReal * Eigen::Vector3d(n1, n2, n3);
        for (Eigen::Index j = 0; j < atoms; ++j) {
          const Eigen::Vector3d image = positions.col(j) + translation;
          for (Eigen::Index a = 0; a < atoms; ++a) {
            // the atom itself in the home cell (and any atom on the same spot) has no potential there
            const double r = (image - positions.col(a)).norm();
            kernel(a, j) = r == 0.0 ? 0.0 : std::erfc(sqrtEta * r) / r;
          }
        }
        slabs[n1 + reach(0)].noalias() += kernel * charges;
      }
  });
  error.rethrow();
  Eigen::MatrixXd sum = Eigen::MatrixXd::Zero(atoms, models);
  for (const Eigen::MatrixXd& slab : slabs) sum += slab;
  return sum;
}

EwaldSums ewaldSumsWithCutoffs(const Eigen::Matrix3d& latticeReal, const Eigen::Matrix3Xd& positionsReal,
                               const Eigen::MatrixXd& charges, double splittingParameter,
                               const EwaldCutoffs& cutoffs) {
  // Periodic images are equivalent; moving every atom into the home cell keeps
  // the distance between two atoms of the cell below one lattice vector, which
  // the cut-offs rely on.
  Eigen::Matrix3Xd fractional = latticeReal.partialPivLu().solve(positionsReal);
  fractional -= fractional.array().floor().matrix();
  const Eigen::Matrix3Xd positions = latticeReal * fractional;
  const double volume = std::abs(latticeReal.determinant());

  EwaldSums sums;
  sums.sitePotentials = reciprocalSpaceSum(latticeReal, fractional, charges, splittingParameter,
                                             cutoffs.reciprocal, cutoffs.reciprocalRadius);
  // each charge's own screening Gaussian, which the reciprocal sum includes
  sums.sitePotentials -= 2.0 * std::sqrt(splittingParameter / pi) * charges;
  sums.sitePotentials += realSpaceSum(latticeReal, positions, charges, splittingParameter, cutoffs.real);
  // The reciprocal sum leaves out G = 0. For a neutral cell that term vanishes;
  // otherwise leaving it out means a uniform background of the opposite charge,
  // whose potential at every site is -pi Q / (V eta).
  const Eigen::RowVectorXd netCharges = charges.colwise().sum();
  sums.sitePotentials.rowwise() -= pi / (volume * splittingParameter) * netCharges;
  sums.madelungEnergies = 0.5 * charges.cwiseProduct(sums.sitePotentials).colwise().sum().transpose();
  return sums;
}

}  // namespace

EwaldSums calcEwaldSums(const Eigen::Matrix3d& latticeReal, const Eigen::Matrix3Xd& positionsReal,
                        const Eigen::MatrixXd& charges, double splittingParameter, double accuracy) {
  return ewaldSumsWithCutoffs(latticeReal, positionsReal, charges, splittingParameter,
                              ewaldCutoffs(latticeReal, splittingParameter, accuracy,
                                           largestAbsoluteChargeSum(charges)));
}

void calcEwaldSumsForParameters(const Eigen::Matrix3d& latticeReal, const Eigen::Matrix3Xd& positionsReal,
                                const Eigen::MatrixXd& charges, const std::vector<double>& splittingParameters,
                                double accuracy, boost::multi_array<double, 3>& sitePotentials,
                                boost::multi_array<double, 2>& madelungEnergies,
                                const std::function<void(std::size_t)>& advanceProgress) {
  // a parameter that cannot be summed should stop the run before the others take their time
  const double chargeSum = largestAbsoluteChargeSum(charges);
  std::vector<EwaldCutoffs> cutoffs;
  for (double parameter : splittingParameters)
    cutoffs.push_back(ewaldCutoffs(latticeReal, parameter, accuracy, chargeSum));

  const Eigen::Index atoms = charges.rows(), models = charges.cols();
  const std::size_t parameters = splittingParameters.size();
  sitePotentials.resize(boost::extents[models][atoms][parameters]);
  madelungEnergies.resize(boost::extents[models][parameters]);
  for (std::size_t p = 0; p < parameters; ++p) {
    const EwaldSums sums =
        ewaldSumsWithCutoffs(latticeReal, positionsReal, charges, splittingParameters[p], cutoffs[p]);
    for (Eigen::Index model = 0; model < models; ++model) {
      for (Eigen::Index atom = 0; atom < atoms; ++atom)
        sitePotentials[model][atom][p] = sums.sitePotentials(atom, model);
      madelungEnergies[model][p] = sums.madelungEnergies(model);
    }
    if (advanceProgress) advanceProgress(2 * static_cast<std::size_t>(atoms));
  }
}

void noteNetCharges(const Eigen::MatrixXd& charges, const std::vector<std::string>& modelNames) {
  const Eigen::RowVectorXd netCharges = charges.colwise().sum();
  for (Eigen::Index model = 0; model < charges.cols(); ++model)
    if (std::abs(netCharges(model)) > ewaldNetChargeTolerance)
      printInfoLine("Ewald sums: the " + modelNames.at(static_cast<std::size_t>(model)) + " charges add up to " +
                    numberText(netCharges(model)) +
                    " e per cell; a uniform background of the opposite charge neutralises the cell.");
}

std::vector<double> summableSplittingParameters(const Eigen::Matrix3d& latticeReal, const Eigen::MatrixXd& charges,
                                                const std::vector<double>& splittingParameters, double accuracy) {
  if (splittingParameters.empty()) return {};
  std::vector<double> summable{splittingParameters.front()};
  const double limit =
      std::max(ewaldMaximumTerms, ewaldTerms(latticeReal, charges, splittingParameters.front(), accuracy));
  for (std::size_t p = 1; p < splittingParameters.size(); ++p) {
    const double terms = ewaldTerms(latticeReal, charges, splittingParameters[p], accuracy);
    if (std::isfinite(terms) && terms <= limit)
      summable.push_back(splittingParameters[p]);
    else
      printSummarizedWarningLine("EwaldSum " + numberText(splittingParameters[p]) + " would need " +
                                 numberText(terms) + " terms at accuracy " + numberText(accuracy) + ", more than " +
                                 numberText(limit) + "; that splitting parameter is skipped.");
  }
  return summable;
}

std::vector<double> readEwaldSplittingParameters(std::istream& controlLines) {
  std::vector<double> extra;
  std::string line;
  while (std::getline(controlLines, line)) {
    // an EwaldSum line begins with the keyword; one glued to more text is none
    const std::string::size_type end = endOfKeywordBeginningLine(line, ewaldSumKeyword);
    if (end == std::string::npos) continue;
    std::istringstream words(line.substr(end));
    std::string word;
    // a line that stops at the keyword adds nothing, and the user should know
    words >> std::ws;
    if (words.peek() == std::char_traits<char>::eof()) {
      printSummarizedWarningLine("the line \"" + boost::algorithm::trim_copy(line, std::locale::classic()) +
                                 "\" of " + controlFilename + " names no splitting parameter: " + ewaldSumKeyword +
                                 " takes one or more, so only the default, pi, is summed.");
      continue;
    }
    while (words >> word) {
      const double value = controlNumberOfWord(ewaldSumKeyword, word, false);
      if (!(value > 0.0 && std::isfinite(value))) {
        // MadelungEnergies.tervane then lacks the line asked for: the summary repeats it
        printSummarizedWarningLine(ewaldSumKeyword + " " + word + " in " + controlFilename +
                                   " is no splitting parameter (a finite number greater than 0); it is skipped.");
      } else if (sameSplittingParameter(value, ewaldDefaultSplittingParameter)) {
        printWarningLine(ewaldSumKeyword + " " + word + " in " + controlFilename +
                         " names the default splitting parameter, pi; it is summed once.");
      } else if (std::any_of(extra.begin(), extra.end(),
                             [value](double named) { return sameSplittingParameter(value, named); })) {
        printWarningLine(ewaldSumKeyword + " " + word + " in " + controlFilename +
                         " names a splitting parameter named before; it is summed once.");
      } else {
        extra.push_back(value);
      }
    }
  }
  std::sort(extra.begin(), extra.end());
  // the default stands first; a line that names it adds no second row
  std::vector<double> parameters{ewaldDefaultSplittingParameter};
  parameters.insert(parameters.end(), extra.begin(), extra.end());
  return parameters;
}

double ewaldAccuracyFromExponent(double exponent) {
  if (exponent >= ewaldMinimumAccuracyExponent && exponent <= ewaldMaximumAccuracyExponent)
    return std::pow(10.0, -exponent);
  const std::string exponentRule = ": EwaldAccuracy takes the exponent x of the accuracy 10^-x, from " +
                                   numberText(ewaldMinimumAccuracyExponent) + " to " +
                                   numberText(ewaldMaximumAccuracyExponent);
  const std::string fallback = "; the Ewald sums use " + numberText(ewaldDefaultAccuracy) + ".";
  // 10^-0 = 1 would cut every sum after its first shell, a negative exponent has no
  // cut-off at all, and beyond double precision the sums only grow
  if (!(exponent > 0.0)) {
    printSummarizedWarningLine("EwaldAccuracy " + numberText(exponent) + " gives no accuracy between 0 and 1" +
                               exponentRule + fallback);
  } else if (exponent < ewaldMinimumAccuracyExponent) {
    // most often the accuracy itself, written where its exponent belongs
    const double meant = -std::log10(exponent);
    const std::string hint = meant >= ewaldMinimumAccuracyExponent && meant <= ewaldMaximumAccuracyExponent
                                 ? " (for an accuracy of " + numberText(exponent) + " write EwaldAccuracy " +
                                       numberText(meant) + ")"
                                 : "";
    printSummarizedWarningLine("EwaldAccuracy " + numberText(exponent) + " asks for an accuracy of 10^-" +
                               numberText(exponent) + ", coarser than 0.1" + exponentRule +
                               ", not the accuracy itself" + hint + fallback);
  } else {
    printSummarizedWarningLine("EwaldAccuracy " + numberText(exponent) + " asks for more than the " +
                               numberText(ewaldMaximumAccuracyExponent) + " digits of double precision" +
                               exponentRule + fallback);
  }
  return ewaldDefaultAccuracy;
}
