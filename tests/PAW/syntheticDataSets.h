#pragma once
// Small PAW data sets with Gaussian radial functions, whose Fourier-Bessel
// transforms are known in closed form, built through the same calls the
// readers make.

#include <boost/make_shared.hpp>
#include <boost/math/constants/constants.hpp>
#include <cmath>
#include <vector>

#include "PAW/Augmentation.h"
#include "PAW/Projector.h"
#include "PAW/realDataSets.h"
#include "common/constants.h"

namespace datasettest {

//! width a of the Gaussian projectors r^l exp(-a r^2), 1/Angstrom^2
constexpr double projectorWidth = 2.5;
//! width b of the Gaussian partial-wave differences r^l exp(-b r^2), 1/Angstrom^2
constexpr double partialwaveWidth = 4.0;
//! largest wave number of the tables, 1/Angstrom
constexpr double syntheticMaxWaveNumber = 20.0;

//! int_0^inf r^(l+2) exp(-a r^2) j_l(q r) dr = sqrt(pi) q^l exp(-q^2 / 4a) / (2^(l+2) a^(l+3/2))
inline double gaussianBesselIntegral(int l, double a, double q) {
  const double pi = boost::math::constants::pi<double>();
  return std::sqrt(pi) * std::pow(q, l) * std::exp(-q * q / (4.0 * a)) / (std::pow(2.0, l + 2) * std::pow(a, l + 1.5));
}

//! 4 pi times that: the radial transform of the projector r^l exp(-a r^2)
inline double gaussianProjectorTransform(int l, double q) {
  return 4.0 * boost::math::constants::pi<double>() * gaussianBesselIntegral(l, projectorWidth, q);
}

//! a logarithmic grid r_i = a (exp(d i) - 1) like ABINIT's, 600 points to about 8 Angstrom
//! (coarser than the real ones, so that the splines through it are quick to fit)
inline Eigen::ArrayXd abinitLikeGrid() {
  const double a = 1e-3;
  const double d = 0.015;
  return a * ((d * Eigen::ArrayXd::LinSpaced(600, 0.0, 599.0)).exp() - 1.0);
}

//! step of qeLikeGrid
constexpr double qeLikeGridStep = 2.5e-2;

//! a mesh r_i = exp(xmin + i dx) / Z like Quantum ESPRESSO's for silicon, with twice its
//! step, to about 53 Angstrom; its integration weights are r dx
inline Eigen::ArrayXd qeLikeGrid() {
  return (-7.0 + qeLikeGridStep * Eigen::ArrayXd::LinSpaced(571, 0.0, 570.0)).exp() / 14.0 * AUTOA;
}

//! a data set of atom (owned by crystal) with one radial projector per entry of ls, as the
//! reader of program builds it: projector i is r^l exp(-a r^2), its pseudo partial wave 0
//! and its all-electron partial wave (1 + i) r^l exp(-b r^2)
inline AugmentationPtr gaussianDataSet(_PAWProgram program, const std::vector<int>& ls, AtomPtr atom = AtomPtr(),
                                       PAWCrystal* crystal = nullptr) {
  if (!atom) atom = atomOf("Si");
  AugmentationPtr augmentation = boost::make_shared<Augmentation>(atom, crystal);
  augmentation->setTitle("gaussian");
  augmentation->setNumberOfElectrons(4.0);
  const Eigen::ArrayXd grid = program == qespresso ? qeLikeGrid() : abinitLikeGrid();
  for (std::size_t i = 0; i < ls.size(); ++i) {
    const int l = ls[i];
    const Eigen::ArrayXd projector = grid.pow(l) * (-projectorWidth * grid.square()).exp();
    if (program == vasp) {
      // VASP's table: 100 values at j / ARGSC, ARGSC = 100 / largest wave number.
      Eigen::ArrayXd table(100);
      for (int j = 0; j < 100; ++j) table(j) = gaussianProjectorTransform(l, j * syntheticMaxWaveNumber / 100.0);
      const Eigen::ArrayXd gridRec = Eigen::ArrayXd::LinSpaced(100, 0.0, syntheticMaxWaveNumber);
      augmentation->addOriginalProjector(boost::make_shared<Projector>(augmentation.get(), atom, static_cast<int>(i), l,
                                                                       vasp, gridRec, table, grid, projector));
    } else {
      augmentation->addOriginalProjector(
          boost::make_shared<Projector>(augmentation.get(), atom, static_cast<int>(i), l, program));
    }
  }
  augmentation->setNonSphericalAugmentationCharges(
      Eigen::MatrixXd::Constant(static_cast<Eigen::Index>(ls.size()), static_cast<Eigen::Index>(ls.size()), 0.5));
  augmentation->setPartialwaveGrid(grid);
  for (std::size_t i = 0; i < ls.size(); ++i) {
    const int l = ls[i];
    const Eigen::ArrayXd ae = (1.0 + i) * grid.pow(l) * (-partialwaveWidth * grid.square()).exp();
    augmentation->setPartialwaveDifferenceForProjector(static_cast<int>(i), Eigen::ArrayXd::Zero(grid.size()), ae);
    if (program == vasp) continue;
    const ProjectorPtr projector = augmentation->getProjectorPtr(static_cast<int>(i));
    if (program == qespresso) {
      projector->setProjectorGridReal(grid, grid * qeLikeGridStep);
    } else {
      projector->setProjectorGridReal(grid);
    }
    projector->setProjectorReal(grid.pow(l) * (-projectorWidth * grid.square()).exp());
    projector->setProjectorMaxGridRec(syntheticMaxWaveNumber);
  }
  return augmentation;
}

}  // namespace datasettest
