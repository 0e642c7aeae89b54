// The augmentation part of the transfer matrices. Inside every PAW sphere the full band
// differs from the pseudo band by sum_p (phi_p - phi~_p) <p~_p|psi~>, and the spheres sit
// on every atom of every cell. A basis function overlaps with that difference in the
// sphere of its own atom (a one-dimensional radial integral, for the projectors of its own
// l and m) and also in the spheres of the neighbouring atoms and of its own atom's
// periodic images, which its tail reaches: in dense crystals with diffuse functions these
// two-centre terms are as large as the one-centre term and of the opposite sign, and
// leaving them out puts the band norms in the local basis above 1. With the characters of
// the image at R_p + T equal to exp(i k.T) times those at R_p, the overlaps of all images
// add up per k-point to one matrix O_k, and the augmentation part is O_k W_s.

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <map>

#include "LCAO/BungeSTO.h"
#include "LCAO/LCAOCrystal.h"
#include "PAW/PAWKpoint.h"
#include "PAW/ParallelRegionError.h"
#include "PAW/Projector.h"
#include "Projection/Projection.h"
#include "Projection/augmentationOverlaps.h"
#include "LCAO/realHarmonicRotation.h"
#include "common/SphericalHarmonic.h"
#include "common/constants.h"

namespace {

//! whether a and b have the same radial part (the same primitives), as the m-functions of
//! one shell do
bool sameRadialPart(const BungeSTO& a, const BungeSTO& b) {
  return a.getQs() == b.getQs() && a.getAlphas() == b.getAlphas() &&
         a.getLinearCombinationCoeffs() == b.getLinearCombinationCoeffs();
}

//! the radius beyond which |R(r)| of the basis function stays below the tail value
double basisFunctionReach(const BungeSTO& function) {
  for (double r = Projection::basisFunctionTailSearchStart; r > 0.0; r -= Projection::basisFunctionTailStep) {
    if (std::abs(function.radialValueAt(r)) >= Projection::basisFunctionTailValue) {
      return r + Projection::basisFunctionTailStep;
    }
  }
  return 0.0;
}

//! the functions and projectors of one atom, with what the rule needs of them
struct AtomGroup {
  //! basis indices of the atom's functions
  std::vector<Eigen::Index> basisRows;
  //! positions of the atom's projectors in the projector list
  std::vector<Eigen::Index> projectorColumns;
  //! how far the atom's functions reach, Angstrom
  double reach = 0.0;
  //! radius of the atom's projector spheres (largest cut-off of their differences), Angstrom
  double sphereRadius = 0.0;
  //! interpolation radii of the product rule in that sphere
  Eigen::VectorXd radii;
  //! w_a Y_p(d_a), directions x projectors
  Eigen::MatrixXd weightedHarmonics;
  //! w_jp, radii x projectors
  Eigen::MatrixXd radialWeights;
};

}  // namespace

void Projection::_setupAugmentationImages(const PAWKpoint* kpoint) {
  _augmentationImages.clear();
  _augmentationImagesReady = true;
  const std::vector<BungeSTOPtr>& basis = _lcaoCrystal->getBasisFunctions();
  const std::vector<ProjectorPtr>& projectors = kpoint->getAllProjectors();
  const std::vector<AtomPtr> atoms = _lcaoCrystal->getAtoms();
  if (basis.empty() || projectors.empty() || atoms.empty()) return;

  Eigen::Matrix3Xd directions;
  Eigen::VectorXd directionWeights;
  sphereDirections(directions, directionWeights);

  std::map<const Atom*, AtomGroup> groups;
  for (std::size_t mu = 0; mu < basis.size(); ++mu) {
    AtomGroup& group = groups[basis[mu]->getAtom().get()];
    group.basisRows.push_back(static_cast<Eigen::Index>(mu));
    group.reach = std::max(group.reach, basisFunctionReach(*basis[mu]));
  }
  for (std::size_t p = 0; p < projectors.size(); ++p) {
    AtomGroup& group = groups[projectors[p]->getAtom().get()];
    group.projectorColumns.push_back(static_cast<Eigen::Index>(p));
    group.sphereRadius = std::max(group.sphereRadius, projectors[p]->getCutOffRadius());
  }
  for (auto& entry : groups) {
    AtomGroup& group = entry.second;
    if (group.projectorColumns.empty() || !(group.sphereRadius > 0.0)) continue;
    group.radii = chebyshevRadii(augmentationRuleRadii, group.sphereRadius);
    const Eigen::Index count = static_cast<Eigen::Index>(group.projectorColumns.size());
    group.weightedHarmonics.resize(directions.cols(), count);
    group.radialWeights.resize(group.radii.size(), count);
    // The (l, m) copies of one radial projector share its difference, and so its weights.
    std::map<const Eigen::ArrayXd*, Eigen::VectorXd> weightsOfDifference;
    for (Eigen::Index c = 0; c < count; ++c) {
      const Projector& projector = *projectors[static_cast<std::size_t>(group.projectorColumns[static_cast<std::size_t>(c)])];
      const SphericalHarmonic harmonic(projector.getL(), projector.getM());
      for (Eigen::Index a = 0; a < directions.cols(); ++a) {
        group.weightedHarmonics(a, c) = directionWeights(a) * harmonic.value(directions.col(a));
      }
      const Eigen::ArrayXd* difference = &projector.getPartialwaveDifference();
      auto known = weightsOfDifference.find(difference);
      if (known == weightsOfDifference.end()) {
        const Eigen::VectorXd weights = radialProductWeights(
            group.radii, [&projector](double rho) { return projector.partialwaveDifferenceValueAt(rho); },
            projector.getCutOffRadius());
        known = weightsOfDifference.emplace(difference, weights).first;
      }
      group.radialWeights.col(c) = known->second;
    }
  }

  // Every (function atom, projector atom, translation) whose sphere the functions reach;
  // the function's own atom in the home cell is the one-centre term and stays out.
  const Eigen::Matrix3d& lattice = _lcaoCrystal->getUnitCell()->getLatticeReal();
  const Eigen::Matrix3d toFractional = lattice.inverse();
  for (const AtomPtr& functionAtom : atoms) {
    const auto functions = groups.find(functionAtom.get());
    if (functions == groups.end() || functions->second.basisRows.empty()) continue;
    for (const AtomPtr& projectorAtom : atoms) {
      const auto spheres = groups.find(projectorAtom.get());
      if (spheres == groups.end() || spheres->second.radii.size() == 0) continue;
      const double range = functions->second.reach + spheres->second.sphereRadius;
      const Eigen::Vector3d offset =
          lattice * (projectorAtom->getCoordinatesFrac() - functionAtom->getCoordinatesFrac());
      // |t_i| <= |row i of A^-1| |offset + A t| + |(A^-1 offset)_i| bounds the box of translations
      const Eigen::Vector3d offsetFractional = toFractional * offset;
      Eigen::Vector3i extent;
      for (int i = 0; i < 3; ++i) {
        extent(i) = static_cast<int>(std::ceil(toFractional.row(i).norm() * range + std::abs(offsetFractional(i))));
      }
      for (int z = -extent(2); z <= extent(2); ++z) {
        for (int y = -extent(1); y <= extent(1); ++y) {
          for (int x = -extent(0); x <= extent(0); ++x) {
            const Eigen::Vector3d translation(x, y, z);
            if (projectorAtom == functionAtom && x == 0 && y == 0 && z == 0) continue;
            const Eigen::Vector3d centre = offset + lattice * translation;
            if (centre.norm() >= range) continue;
            AugmentationImage image;
            image.translation = translation;
            image.basisRows = functions->second.basisRows;
            image.projectorColumns = spheres->second.projectorColumns;
            image.centre = centre;
            _augmentationImages.push_back(image);
          }
        }
      }
    }
  }

  const RealHarmonicPolynomials harmonics;
  ParallelRegionError error;
  const long images = static_cast<long>(_augmentationImages.size());
#pragma omp parallel for schedule(dynamic, 1)
  for (long i = 0; i < images; ++i) {
    try {
      AugmentationImage& image = _augmentationImages[static_cast<std::size_t>(i)];
      const AtomGroup& spheres = groups.at(projectors[static_cast<std::size_t>(image.projectorColumns[0])]->getAtom().get());
      std::vector<const BungeSTO*> functions;
      for (const Eigen::Index mu : image.basisRows) functions.push_back(basis[static_cast<std::size_t>(mu)].get());
      // The m-functions of one shell share their radial part: evaluate it once per point.
      std::vector<std::size_t> radialOf(functions.size());
      for (std::size_t k = 0; k < functions.size(); ++k) {
        radialOf[k] = k;
        for (std::size_t j = 0; j < k; ++j) {
          if (sameRadialPart(*functions[j], *functions[k])) {
            radialOf[k] = radialOf[j];
            break;
          }
        }
      }
      const auto values = [&](const Eigen::Matrix3Xd& points) {
        Eigen::MatrixXd f(points.cols(), static_cast<Eigen::Index>(functions.size()));
        const Eigen::ArrayXd distances = points.colwise().norm().transpose().array();
        std::vector<Eigen::ArrayXd> radial(functions.size());
        for (std::size_t k = 0; k < functions.size(); ++k) {
          if (radialOf[k] == k) radial[k] = functions[k]->radialValuesAt(distances);
        }
        for (Eigen::Index a = 0; a < points.cols(); ++a) {
          for (std::size_t k = 0; k < functions.size(); ++k) {
            const BungeSTO& function = *functions[k];
            const double angular = function.getL() <= maxRotatedAngularMomentum
                                       ? harmonics.value(function.getL(), function.getM(), points.col(a))
                                       : SphericalHarmonic(function.getL(), function.getM()).value(points.col(a));
            f(a, static_cast<Eigen::Index>(k)) = radial[radialOf[k]](a) * angular;
          }
        }
        return f;
      };
      image.overlaps =
          sphereOverlaps(values, image.centre, spheres.radii, directions, spheres.weightedHarmonics, spheres.radialWeights);
    } catch (...) {
      error.record();
    }
  }
  error.rethrow();
}

Eigen::MatrixXcd Projection::_augmentationOverlapsAtKpoint(const PAWKpoint* kpoint) {
  if (!_augmentationImagesReady) _setupAugmentationImages(kpoint);
  const std::vector<BungeSTOPtr>& basis = _lcaoCrystal->getBasisFunctions();
  const std::vector<ProjectorPtr>& projectors = kpoint->getAllProjectors();
  const Eigen::Index rows = static_cast<Eigen::Index>(basis.size());
  const Eigen::Index columns = static_cast<Eigen::Index>(projectors.size());
  Eigen::MatrixXcd overlaps = Eigen::MatrixXcd::Zero(rows, columns);

  // Mostly cache look-ups; only the first k-point computes the radial integrals.
  ParallelRegionError error;
#pragma omp parallel for schedule(dynamic, 1) if (!_onSiteOverlapsCached)
  for (Eigen::Index mu = 0; mu < rows; ++mu) {
    try {
      for (Eigen::Index p = 0; p < columns; ++p) {
        overlaps(mu, p) = _overlapBetweenBungeSTOandProjector(basis[static_cast<std::size_t>(mu)].get(),
                                                             projectors[static_cast<std::size_t>(p)]);
      }
    } catch (...) {
      error.record();
    }
  }
  error.rethrow();
  // Set once, before the k-points run side by side and only read the flag.
  if (!_onSiteOverlapsCached) _onSiteOverlapsCached = true;

  // Added in the fixed order of the list, so that the sums do not depend on the threads.
  const Eigen::Vector3d& k = kpoint->getCoordinatesFrac();
  for (const AugmentationImage& image : _augmentationImages) {
    const std::complex<double> phase = std::polar(1.0, twoPi * k.dot(image.translation));
    for (std::size_t i = 0; i < image.basisRows.size(); ++i) {
      for (std::size_t j = 0; j < image.projectorColumns.size(); ++j) {
        overlaps(image.basisRows[i], image.projectorColumns[j]) +=
            phase * image.overlaps(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(j));
      }
    }
  }
  return overlaps;
}
