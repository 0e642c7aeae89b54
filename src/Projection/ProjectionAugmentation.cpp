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
//
// A crystal holds hundreds of images per atom (diffuse p tails reach beyond 10 Angstrom),
// but only a few kinds of atoms and separations: the two-centre integrals are taken once
// per kind of function atom, kind of sphere and separation in the bond frame, and every
// image only turns them into the crystal frame.

#include <Eigen/Dense>
#include <algorithm>
#include <array>
#include <boost/math/special_functions/factorials.hpp>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <iterator>
#include <map>
#include <tuple>
#include <unordered_map>
#include <vector>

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
#include "math/latticeBox.h"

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

//! the primitives of a basis function's radial part, r^(n-1) e^(-zeta r) with the factor
//! |c| N of their coefficient and normalisation, for the bound below
struct RadialBoundTerms {
  std::vector<int> n;
  std::vector<double> zeta;
  std::vector<double> factor;
};

RadialBoundTerms radialBoundTerms(const BungeSTO& function) {
  RadialBoundTerms terms;
  for (std::size_t i = 0; i < function.getQs().size(); ++i) {
    const int n = function.getQs()[i];
    const double zeta = function.getAlphas()[i];
    const double normalisation =
        std::pow(2.0 * zeta, n + 0.5) / std::sqrt(boost::math::factorial<double>(static_cast<unsigned>(2 * n)));
    terms.n.push_back(n);
    terms.zeta.push_back(zeta);
    terms.factor.push_back(std::abs(function.getLinearCombinationCoeffs()[i]) * normalisation);
  }
  return terms;
}

//! a bound of |R(r)| for inner <= r <= outer: each primitive r^(n-1) e^(-zeta r) is largest at
//! r = (n-1)/zeta and falls off on both sides of it
double radialBound(const RadialBoundTerms& terms, double inner, double outer) {
  double bound = 0.0;
  for (std::size_t i = 0; i < terms.n.size(); ++i) {
    const int n = terms.n[i];
    const double zeta = terms.zeta[i];
    const double peak = zeta > 0.0 ? (n - 1) / zeta : outer;
    const double r = std::min(std::max(peak, inner), outer);
    bound += terms.factor[i] * std::pow(r, n - 1) * std::exp(-zeta * r);
  }
  return bound;
}

//! int rho^2 |g(rho)| d rho of a tabulated radial function, by the trapezoidal rule
double absoluteRadialIntegral(const Eigen::ArrayXd& grid, const Eigen::ArrayXd& g) {
  const Eigen::Index n = std::min(grid.size(), g.size());
  double sum = 0.0;
  for (Eigen::Index k = 0; k + 1 < n; ++k) {
    sum += 0.5 * (grid(k + 1) - grid(k)) *
           (grid(k) * grid(k) * std::abs(g(k)) + grid(k + 1) * grid(k + 1) * std::abs(g(k + 1)));
  }
  return sum;
}

//! the functions and projectors of one atom, with what the rules need of them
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
  //! w_a Y_p(d_a), directions x projectors (crystal-frame rule only)
  Eigen::MatrixXd weightedHarmonics;
  //! w_jp, radii x projectors
  Eigen::MatrixXd radialWeights;
  //! one function of each distinct radial part of the atom's functions
  std::vector<const BungeSTO*> shells;
  //! the primitives of each shell for the bound of its radial part
  std::vector<RadialBoundTerms> shellBounds;
  //! per function: its radial part among shells, l and m
  AngularFunctions functions;
  //! one projector column of each distinct partial-wave difference of the atom
  std::vector<Eigen::Index> differences;
  //! per projector: its difference among differences, l and m
  AngularFunctions projectors;
  //! w_jp of the distinct differences, radii x differences
  Eigen::MatrixXd differenceWeights;
  //! int rho^2 |phi - phi~| d rho of the distinct differences
  std::vector<double> differenceSizes;
  //! the first atom whose functions are the same as these (its own position if none before)
  std::size_t functionKind = 0;
  //! the first atom whose spheres are the same as these
  std::size_t sphereKind = 0;
};

//! a separation known to the nearest this many Angstrom: images whose separations agree
//! that far share their bond-frame integrals
constexpr double separationResolution = 1e-9;

//! a hash of a key made of 64-bit words (FNV-1a over the words, the high bits folded in)
struct WordsHash {
  template <std::size_t N>
  std::size_t operator()(const std::array<std::uint64_t, N>& key) const {
    std::uint64_t hash = 1469598103934665603ull;
    for (const std::uint64_t word : key) hash = (hash ^ word) * 1099511628211ull;
    return static_cast<std::size_t>(hash ^ (hash >> 29));
  }
};

}  // namespace

void Projection::_setupAugmentationImages(const PAWKpoint* kpoint) {
  _augmentationImages.clear();
  _augmentationImagesReady = true;
  const std::vector<BungeSTOPtr>& basis = _lcaoCrystal->getBasisFunctions();
  const std::vector<ProjectorPtr>& projectors = kpoint->getAllProjectors();
  const std::vector<AtomPtr> atoms = _lcaoCrystal->getAtoms();
  if (basis.empty() || projectors.empty() || atoms.empty()) return;

  // The bond frame needs the harmonic rotations, which reach f; anything beyond takes the
  // crystal-frame rule.
  bool bondFrame = true;
  int largestL = 0;
  for (const BungeSTOPtr& function : basis) {
    bondFrame = bondFrame && function->getL() <= bondFrameMaxOrder;
    largestL = std::max(largestL, function->getL());
  }
  for (const ProjectorPtr& projector : projectors) {
    bondFrame = bondFrame && projector->getL() <= bondFrameMaxOrder;
    largestL = std::max(largestL, projector->getL());
  }

  Eigen::Matrix3Xd directions;
  Eigen::VectorXd directionWeights;
  if (!bondFrame) sphereDirections(directions, directionWeights);

  std::vector<AtomGroup> groups(atoms.size());
  std::map<const Atom*, std::size_t> groupOf;
  for (std::size_t a = 0; a < atoms.size(); ++a) groupOf[atoms[a].get()] = a;
  // The reach of a radial part is searched once, however many atoms and m carry it.
  std::vector<std::pair<const BungeSTO*, double>> reaches;
  const auto reachOf = [&reaches](const BungeSTO& function) {
    for (const auto& known : reaches) {
      if (sameRadialPart(*known.first, function)) return known.second;
    }
    reaches.emplace_back(&function, basisFunctionReach(function));
    return reaches.back().second;
  };
  for (std::size_t mu = 0; mu < basis.size(); ++mu) {
    const auto found = groupOf.find(basis[mu]->getAtom().get());
    if (found == groupOf.end()) continue;
    AtomGroup& group = groups[found->second];
    const BungeSTO& function = *basis[mu];
    group.basisRows.push_back(static_cast<Eigen::Index>(mu));
    group.reach = std::max(group.reach, reachOf(function));
    int shell = 0;
    while (shell < static_cast<int>(group.shells.size()) &&
           !(group.shells[static_cast<std::size_t>(shell)]->getL() == function.getL() &&
             sameRadialPart(*group.shells[static_cast<std::size_t>(shell)], function))) {
      ++shell;
    }
    if (shell == static_cast<int>(group.shells.size())) {
      group.shells.push_back(&function);
      group.shellBounds.push_back(radialBoundTerms(function));
    }
    group.functions.radial.push_back(shell);
    group.functions.l.push_back(function.getL());
    group.functions.m.push_back(function.getM());
  }
  for (std::size_t p = 0; p < projectors.size(); ++p) {
    const auto found = groupOf.find(projectors[p]->getAtom().get());
    if (found == groupOf.end()) continue;
    AtomGroup& group = groups[found->second];
    const Projector& projector = *projectors[p];
    group.projectorColumns.push_back(static_cast<Eigen::Index>(p));
    group.sphereRadius = std::max(group.sphereRadius, projector.getCutOffRadius());
    // The (l, m) copies of one radial projector share its difference, and so its integrals.
    int difference = 0;
    while (difference < static_cast<int>(group.differences.size()) &&
           &projectors[static_cast<std::size_t>(group.differences[static_cast<std::size_t>(difference)])]
                    ->getPartialwaveDifference() != &projector.getPartialwaveDifference()) {
      ++difference;
    }
    if (difference == static_cast<int>(group.differences.size())) {
      group.differences.push_back(static_cast<Eigen::Index>(p));
    }
    group.projectors.radial.push_back(difference);
    group.projectors.l.push_back(projector.getL());
    group.projectors.m.push_back(projector.getM());
  }

  // The atoms of one element share their partial-wave differences, and so their weights.
  // The distinct weights are computed side by side: one after another they held all
  // other threads up before the first k-point.
  std::map<std::pair<const Eigen::ArrayXd*, double>, std::size_t> weightsOfDifference;
  struct WeightsOfDifference {
    const Projector* projector;
    const Eigen::VectorXd* radii;
    Eigen::VectorXd weights;
    std::exception_ptr failure;
  };
  std::vector<WeightsOfDifference> distinctWeights;
  for (AtomGroup& group : groups) {
    if (group.projectorColumns.empty() || !(group.sphereRadius > 0.0)) continue;
    group.radii = chebyshevRadii(augmentationRuleRadii, group.sphereRadius);
    for (const Eigen::Index difference : group.differences) {
      const Projector& projector = *projectors[static_cast<std::size_t>(difference)];
      const std::pair<const Eigen::ArrayXd*, double> key(&projector.getPartialwaveDifference(), group.sphereRadius);
      if (weightsOfDifference.emplace(key, distinctWeights.size()).second) {
        distinctWeights.push_back({&projector, &group.radii, Eigen::VectorXd(), nullptr});
      }
    }
  }
  // The differences of one data set on the same radii share the grid's pieces: they are
  // weighted in one pass, the data sets side by side.
  std::map<std::pair<const Eigen::VectorXd*, const Eigen::ArrayXd*>, std::vector<std::size_t>> sharingPieces;
  for (std::size_t w = 0; w < distinctWeights.size(); ++w) {
    const WeightsOfDifference& job = distinctWeights[w];
    sharingPieces[std::make_pair(job.radii, job.projector->getPartialwaveGrid().get())].push_back(w);
  }
  std::vector<std::vector<std::size_t>> passes;
  for (auto& entry : sharingPieces) passes.push_back(std::move(entry.second));
  std::sort(passes.begin(), passes.end());
  const long passCount = static_cast<long>(passes.size());
#pragma omp parallel for schedule(dynamic, 1)
  for (long pass = 0; pass < passCount; ++pass) {
    const std::vector<std::size_t>& jobs = passes[static_cast<std::size_t>(pass)];
    try {
      std::vector<std::function<double(double)>> differences;
      std::vector<double> cutOffs;
      for (const std::size_t w : jobs) {
        const Projector* projector = distinctWeights[w].projector;
        differences.emplace_back([projector](double rho) { return projector->partialwaveDifferenceValueAt(rho); });
        cutOffs.push_back(projector->getCutOffRadius());
      }
      const Projector& first = *distinctWeights[jobs.front()].projector;
      std::vector<Eigen::VectorXd> weights =
          gridRadialProductWeights(*distinctWeights[jobs.front()].radii, differences, *first.getPartialwaveGrid(), cutOffs);
      for (std::size_t j = 0; j < jobs.size(); ++j) distinctWeights[jobs[j]].weights = std::move(weights[j]);
    } catch (...) {
      for (const std::size_t w : jobs) distinctWeights[w].failure = std::current_exception();
    }
  }
  for (const WeightsOfDifference& job : distinctWeights) {
    if (job.failure) std::rethrow_exception(job.failure);
  }
  for (AtomGroup& group : groups) {
    if (group.projectorColumns.empty() || !(group.sphereRadius > 0.0)) continue;
    const Eigen::Index count = static_cast<Eigen::Index>(group.differences.size());
    group.differenceWeights.resize(group.radii.size(), count);
    for (Eigen::Index d = 0; d < count; ++d) {
      const Projector& projector = *projectors[static_cast<std::size_t>(group.differences[static_cast<std::size_t>(d)])];
      const std::pair<const Eigen::ArrayXd*, double> key(&projector.getPartialwaveDifference(), group.sphereRadius);
      group.differenceWeights.col(d) = distinctWeights[weightsOfDifference.at(key)].weights;
      group.differenceSizes.push_back(
          absoluteRadialIntegral(*projector.getPartialwaveGrid(), projector.getPartialwaveDifference()));
    }
    group.radialWeights.resize(group.radii.size(), static_cast<Eigen::Index>(group.projectorColumns.size()));
    for (std::size_t c = 0; c < group.projectorColumns.size(); ++c) {
      group.radialWeights.col(static_cast<Eigen::Index>(c)) =
          group.differenceWeights.col(group.projectors.radial[c]);
    }
    if (!bondFrame) {
      group.weightedHarmonics.resize(directions.cols(), static_cast<Eigen::Index>(group.projectorColumns.size()));
      for (std::size_t c = 0; c < group.projectorColumns.size(); ++c) {
        const Projector& projector = *projectors[static_cast<std::size_t>(group.projectorColumns[c])];
        const SphericalHarmonic harmonic(projector.getL(), projector.getM());
        for (Eigen::Index a = 0; a < directions.cols(); ++a) {
          group.weightedHarmonics(a, static_cast<Eigen::Index>(c)) = directionWeights(a) * harmonic.value(directions.col(a));
        }
      }
    }
  }

  // Atoms with the same functions, or the same spheres, are of one kind.
  for (std::size_t a = 0; a < groups.size(); ++a) {
    AtomGroup& group = groups[a];
    group.functionKind = a;
    group.sphereKind = a;
    for (std::size_t b = 0; b < a; ++b) {
      const AtomGroup& other = groups[b];
      if (group.functionKind == a && other.functionKind == b && other.functions.radial == group.functions.radial &&
          other.functions.l == group.functions.l && other.functions.m == group.functions.m &&
          other.shells.size() == group.shells.size() &&
          std::equal(group.shells.begin(), group.shells.end(), other.shells.begin(),
                     [](const BungeSTO* x, const BungeSTO* y) { return sameRadialPart(*x, *y); })) {
        group.functionKind = b;
      }
      if (group.sphereKind == a && other.sphereKind == b && other.sphereRadius == group.sphereRadius &&
          other.projectors.radial == group.projectors.radial && other.projectors.l == group.projectors.l &&
          other.projectors.m == group.projectors.m && other.differences.size() == group.differences.size() &&
          std::equal(group.differences.begin(), group.differences.end(), other.differences.begin(),
                     [&projectors](Eigen::Index x, Eigen::Index y) {
                       return &projectors[static_cast<std::size_t>(x)]->getPartialwaveDifference() ==
                              &projectors[static_cast<std::size_t>(y)]->getPartialwaveDifference();
                     })) {
        group.sphereKind = b;
      }
    }
  }

  // Every (function atom, projector atom, translation) whose sphere the functions reach;
  // the function's own atom in the home cell is the one-centre term and stays out, and so
  // does every sphere where the functions' bound leaves nothing to add.
  struct Pair {
    std::size_t functionGroup;
    std::size_t sphereGroup;
  };
  std::vector<Pair> imagePairs;
  const Eigen::Matrix3d& lattice = _lcaoCrystal->getUnitCell()->getLatticeReal();
  const Eigen::Matrix3d toFractional = lattice.inverse();
  // Each function atom's images are found apart, on all threads, and joined in atom order.
  std::vector<std::vector<AugmentationImage>> imagesOfAtom(atoms.size());
  std::vector<std::vector<Pair>> pairsOfAtom(atoms.size());
  ParallelRegionError searchError;
  const long atomCount = static_cast<long>(atoms.size());
#pragma omp parallel for schedule(dynamic, 1)
  for (long f = 0; f < atomCount; ++f) {
    const auto fa = static_cast<std::size_t>(f);
    const AtomGroup& functions = groups[fa];
    if (functions.basisRows.empty()) continue;
    try {
    for (std::size_t pa = 0; pa < atoms.size(); ++pa) {
      const AtomGroup& spheres = groups[pa];
      if (spheres.radii.size() == 0) continue;
      const double range = functions.reach + spheres.sphereRadius;
      const Eigen::Vector3d offset =
          lattice * (atoms[pa]->getCoordinatesFrac() - atoms[fa]->getCoordinatesFrac());
      const LatticeBox box = latticeBoxWithin(lattice, range, toFractional * offset);
      const Eigen::Array3i lower = box.lower.cast<int>(), upper = box.upper.cast<int>();
      for (int z = lower(2); z <= upper(2); ++z) {
        for (int y = lower(1); y <= upper(1); ++y) {
          for (int x = lower(0); x <= upper(0); ++x) {
            const Eigen::Vector3d translation(x, y, z);
            if (pa == fa && x == 0 && y == 0 && z == 0) continue;
            const Eigen::Vector3d centre = offset + lattice * translation;
            const double separation = centre.norm();
            if (separation >= range) continue;
            double bound = 0.0;
            for (std::size_t s = 0; s < functions.shells.size(); ++s) {
              const int lf = functions.shells[s]->getL();
              const double value = radialBound(functions.shellBounds[s], std::max(0.0, separation - spheres.sphereRadius),
                                               separation + spheres.sphereRadius);
              for (std::size_t d = 0; d < spheres.differences.size(); ++d) {
                const int lp = projectors[static_cast<std::size_t>(spheres.differences[d])]->getL();
                bound = std::max(bound, value * std::sqrt((2.0 * lf + 1.0) * (2.0 * lp + 1.0)) *
                                            spheres.differenceSizes[d]);
              }
            }
            if (bound < augmentationImageBound) continue;
            AugmentationImage image;
            image.translation = translation;
            image.basisRows = functions.basisRows;
            image.projectorColumns = spheres.projectorColumns;
            image.centre = centre;
            imagesOfAtom[fa].push_back(image);
            pairsOfAtom[fa].push_back({fa, pa});
          }
        }
      }
    }
    } catch (...) {
      searchError.record();
    }
  }
  searchError.rethrow();
  for (std::size_t fa = 0; fa < atoms.size(); ++fa) {
    _augmentationImages.insert(_augmentationImages.end(), std::make_move_iterator(imagesOfAtom[fa].begin()),
                               std::make_move_iterator(imagesOfAtom[fa].end()));
    imagePairs.insert(imagePairs.end(), pairsOfAtom[fa].begin(), pairsOfAtom[fa].end());
  }

  const RealHarmonicPolynomials harmonics;
  const long images = static_cast<long>(_augmentationImages.size());
  ParallelRegionError error;
  if (!bondFrame) {
#pragma omp parallel for schedule(dynamic, 1)
    for (long i = 0; i < images; ++i) {
      try {
        AugmentationImage& image = _augmentationImages[static_cast<std::size_t>(i)];
        const AtomGroup& functions = groups[imagePairs[static_cast<std::size_t>(i)].functionGroup];
        const AtomGroup& spheres = groups[imagePairs[static_cast<std::size_t>(i)].sphereGroup];
        const auto values = [&](const Eigen::Matrix3Xd& points) {
          Eigen::MatrixXd f(points.cols(), static_cast<Eigen::Index>(image.basisRows.size()));
          const Eigen::ArrayXd distances = points.colwise().norm().transpose().array();
          std::vector<Eigen::ArrayXd> radial(functions.shells.size());
          for (std::size_t s = 0; s < functions.shells.size(); ++s) radial[s] = functions.shells[s]->radialValuesAt(distances);
          for (Eigen::Index a = 0; a < points.cols(); ++a) {
            for (std::size_t k = 0; k < image.basisRows.size(); ++k) {
              const int l = functions.functions.l[k], m = functions.functions.m[k];
              const double angular = l <= maxRotatedAngularMomentum ? harmonics.value(l, m, points.col(a))
                                                                     : SphericalHarmonic(l, m).value(points.col(a));
              f(a, static_cast<Eigen::Index>(k)) =
                  radial[static_cast<std::size_t>(functions.functions.radial[k])](a) * angular;
            }
          }
          return f;
        };
        image.overlaps = sphereOverlaps(values, image.centre, spheres.radii, directions, spheres.weightedHarmonics,
                                        spheres.radialWeights);
      } catch (...) {
        error.record();
      }
    }
    error.rethrow();
    return;
  }

  // The bond-frame integrals once per kind of function atom, kind of sphere and separation,
  // at the separation of the first image in the list that has it.
  using SeparationKey = std::array<std::uint64_t, 3>;
  std::unordered_map<SeparationKey, std::size_t, WordsHash> separations;
  separations.reserve(_augmentationImages.size());
  std::vector<std::size_t> separationOf(_augmentationImages.size());
  std::vector<std::size_t> firstImage;
  for (std::size_t i = 0; i < _augmentationImages.size(); ++i) {
    const AtomGroup& functions = groups[imagePairs[i].functionGroup];
    const AtomGroup& spheres = groups[imagePairs[i].sphereGroup];
    const SeparationKey key{functions.functionKind, spheres.sphereKind,
                            static_cast<std::uint64_t>(std::llround(_augmentationImages[i].centre.norm() / separationResolution))};
    const auto known = separations.emplace(key, firstImage.size());
    if (known.second) firstImage.push_back(i);
    separationOf[i] = known.first->second;
  }
  Eigen::VectorXd polarPoints, polarWeights;
  bondFramePolarRule(polarPoints, polarWeights);
  std::vector<std::array<Eigen::MatrixXd, 2 * bondFrameMaxOrder + 1>> integrals(firstImage.size());
  const long separationCount = static_cast<long>(firstImage.size());
#pragma omp parallel for schedule(dynamic, 1)
  for (long u = 0; u < separationCount; ++u) {
    try {
      const std::size_t i = firstImage[static_cast<std::size_t>(u)];
      const AtomGroup& functions = groups[imagePairs[i].functionGroup];
      const AtomGroup& spheres = groups[imagePairs[i].sphereGroup];
      std::vector<int> functionL, projectorL;
      for (const BungeSTO* shell : functions.shells) functionL.push_back(shell->getL());
      for (const Eigen::Index d : spheres.differences) projectorL.push_back(projectors[static_cast<std::size_t>(d)]->getL());
      const auto values = [&functions](const Eigen::ArrayXd& distances) {
        Eigen::MatrixXd f(distances.size(), static_cast<Eigen::Index>(functions.shells.size()));
        for (std::size_t s = 0; s < functions.shells.size(); ++s) {
          f.col(static_cast<Eigen::Index>(s)) = functions.shells[s]->radialValuesAt(distances).matrix();
        }
        return f;
      };
      integrals[static_cast<std::size_t>(u)] =
          bondFrameOverlaps(values, functionL, projectorL, _augmentationImages[i].centre.norm(), spheres.radii,
                            spheres.differenceWeights, polarPoints, polarWeights, harmonics);
    } catch (...) {
      error.record();
    }
  }
  error.rethrow();

  // The atoms of a supercell repeat one another: images of one kind of function atom and
  // of sphere whose centres agree to the bit have the same overlaps, which are rotated once.
  // A large cell has tens of thousands of images: they are told apart by a hash of the
  // centre's bits and the two kinds.
  using OrientationKey = std::array<std::uint64_t, 5>;
  std::unordered_map<OrientationKey, std::size_t, WordsHash> orientations;
  orientations.reserve(_augmentationImages.size());
  std::vector<std::size_t> orientationOf(_augmentationImages.size());
  std::vector<std::size_t> firstOfOrientation;
  for (std::size_t i = 0; i < _augmentationImages.size(); ++i) {
    OrientationKey key;
    std::memcpy(key.data(), _augmentationImages[i].centre.data(), 3 * sizeof(std::uint64_t));
    key[3] = groups[imagePairs[i].functionGroup].functionKind;
    key[4] = groups[imagePairs[i].sphereGroup].sphereKind;
    const auto known = orientations.emplace(key, firstOfOrientation.size());
    if (known.second) firstOfOrientation.push_back(i);
    orientationOf[i] = known.first->second;
  }
  const long orientationCount = static_cast<long>(firstOfOrientation.size());
#pragma omp parallel for schedule(dynamic, 16)
  for (long u = 0; u < orientationCount; ++u) {
    try {
      const std::size_t i = firstOfOrientation[static_cast<std::size_t>(u)];
      AugmentationImage& image = _augmentationImages[i];
      const AtomGroup& functions = groups[imagePairs[i].functionGroup];
      const AtomGroup& spheres = groups[imagePairs[i].sphereGroup];
      image.overlaps = rotatedBondFrameOverlaps(integrals[separationOf[i]], bondFrameRotations(image.centre, largestL),
                                                functions.functions, spheres.projectors);
    } catch (...) {
      error.record();
    }
  }
  error.rethrow();
  // Each copy reads an orientation's first image, which no copy writes.
#pragma omp parallel for schedule(static)
  for (long i = 0; i < images; ++i) {
    try {
      const std::size_t first = firstOfOrientation[orientationOf[static_cast<std::size_t>(i)]];
      if (first != static_cast<std::size_t>(i)) {
        _augmentationImages[static_cast<std::size_t>(i)].overlaps = _augmentationImages[first].overlaps;
      }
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

  // A function and a projector overlap on one centre only on the same atom: each function
  // meets the few projectors of its own atom, not all of them.
  std::map<const Atom*, std::vector<Eigen::Index>> projectorsOfAtom;
  for (Eigen::Index p = 0; p < columns; ++p)
    projectorsOfAtom[projectors[static_cast<std::size_t>(p)]->getAtom().get()].push_back(p);
  const std::vector<Eigen::Index> none;
  // Mostly cache look-ups; only the first k-point computes the radial integrals.
  ParallelRegionError error;
#pragma omp parallel for schedule(dynamic, 1) if (!_onSiteOverlapsCached)
  for (Eigen::Index mu = 0; mu < rows; ++mu) {
    try {
      const auto own = projectorsOfAtom.find(basis[static_cast<std::size_t>(mu)]->getAtom().get());
      for (const Eigen::Index p : own == projectorsOfAtom.end() ? none : own->second) {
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
  // The list holds the images of one function atom after another, and only they add to
  // that atom's rows: the atoms' runs of images go to the threads, each run in its order.
  const Eigen::Vector3d& k = kpoint->getCoordinatesFrac();
  std::vector<std::size_t> runStarts;
  for (std::size_t i = 0; i < _augmentationImages.size(); ++i) {
    if (i == 0 || _augmentationImages[i].basisRows != _augmentationImages[i - 1].basisRows) runStarts.push_back(i);
  }
  runStarts.push_back(_augmentationImages.size());
  const long runs = static_cast<long>(runStarts.size()) - 1;
#pragma omp parallel for schedule(dynamic, 1)
  for (long run = 0; run < runs; ++run) {
    for (std::size_t n = runStarts[static_cast<std::size_t>(run)]; n < runStarts[static_cast<std::size_t>(run) + 1]; ++n) {
      const AugmentationImage& image = _augmentationImages[n];
      const std::complex<double> phase = std::polar(1.0, twoPi * k.dot(image.translation));
      for (std::size_t i = 0; i < image.basisRows.size(); ++i) {
        for (std::size_t j = 0; j < image.projectorColumns.size(); ++j) {
          overlaps(image.basisRows[i], image.projectorColumns[j]) +=
              phase * image.overlaps(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(j));
        }
      }
    }
  }
  return overlaps;
}
