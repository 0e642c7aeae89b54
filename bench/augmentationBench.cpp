// The overlaps of the basis functions with the partial-wave differences in the spheres of
// the neighbouring atoms and their periodic images, which the projection computes once at
// its first k-point: the whole set-up on real calculations, and the two rules side by side
// for one image of a diffuse function (the integrals of the bond frame at one separation,
// which every image at that separation shares, against the product rule in the crystal
// frame, which one image needs on its own).

#include <benchmark/benchmark.h>

#include <Eigen/Core>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "benchSupport.h"
#include "IO/readers.h"
#include "LCAO/LCAOCrystal.h"
#include "PAW/PAWCrystal.h"
#include "PAW/PAWKpoint.h"
#include "Projection/Projection.h"
#include "Projection/augmentationOverlaps.h"

//! the projection's friend for tests and benchmarks: the image spheres of one k-point
class ProjectionTestAccess {
 public:
  static std::size_t augmentationImages(Projection& projection, PAWKpoint* kpoint) {
    projection._setupAugmentationImages(kpoint);
    return projection._augmentationImages.size();
  }
};

namespace {

//! a shared calculation with the PAW and LCAO crystals of a run
class CrystalSetUp {
 public:
  explicit CrystalSetUp(const std::string& calculation) : _folder(calculation) {
    controlFileAsString.clear();
    setUpCrystalsUpToTheProjection(pawCrystal, lcaoCrystal);
    projection = std::make_unique<Projection>(pawCrystal.get(), lcaoCrystal.get());
  }
  ~CrystalSetUp() {
    projection.reset();
    lcaoCrystal.reset();
    pawCrystal.reset();
  }

  std::unique_ptr<PAWCrystal> pawCrystal;
  std::unique_ptr<LCAOCrystal> lcaoCrystal;
  std::unique_ptr<Projection> projection;

 private:
  LinkedCalculationFolder _folder;
};

void BM_ImageSpheresOfACalculation(benchmark::State& state, const std::string& calculation) {
  CrystalSetUp setUp(calculation);
  PAWKpoint* kpoint = setUp.pawCrystal->getKpoints().front().get();
  std::size_t images = 0;
  for (auto _ : state) {
    images = ProjectionTestAccess::augmentationImages(*setUp.projection, kpoint);
    benchmark::DoNotOptimize(images);
  }
  state.SetLabel(std::to_string(images) + " images, " +
                 std::to_string(setUp.lcaoCrystal->getNumberOfBasisFunctions()) + " basis functions");
}
BENCHMARK_CAPTURE(BM_ImageSpheresOfACalculation, silicon, std::string("vasp-data/si-fcc-dos"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ImageSpheresOfACalculation, gallium_arsenide,
                  std::string(TERVANE_SOURCE_DIR) + "/tests/data/qe/gaas_nosym")
    ->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- one image, both rules

//! a diffuse p shell of many primitives, the kind whose tail reaches far
double diffuseRadial(double r) {
  double sum = 0.0;
  for (int i = 0; i < 12; ++i) {
    const double zeta = 0.9 + 1.7 * i;
    sum += (i % 2 == 0 ? 1.0 : -0.3) * std::pow(r, 3) * std::exp(-zeta * r);
  }
  return sum;
}

//! a partial-wave difference with a node in the core, ending at the sphere radius
double differenceRadial(double rho) {
  const double x = rho / 1.2;
  return rho < 1.2 ? rho * std::cos(9.0 * rho) * (1.0 - x * x) * (1.0 - x * x) : 0.0;
}

constexpr double sphereRadius = 1.2;
const Eigen::Vector3d imageCentre(1.4, -1.1, 1.9);

void BM_OneSeparationInTheBondFrame(benchmark::State& state) {
  const Eigen::VectorXd radii = chebyshevRadii(augmentationRuleRadii, sphereRadius);
  Eigen::MatrixXd weights(radii.size(), 1);
  weights.col(0) = radialProductWeights(radii, differenceRadial, sphereRadius);
  Eigen::VectorXd points, polarWeights;
  bondFramePolarRule(points, polarWeights);
  const RealHarmonicPolynomials harmonics;
  const auto values = [](const Eigen::ArrayXd& distances) {
    Eigen::MatrixXd f(distances.size(), 1);
    for (Eigen::Index i = 0; i < distances.size(); ++i) f(i, 0) = diffuseRadial(distances(i));
    return f;
  };
  const AngularFunctions functions{{0, 0, 0}, {1, 1, 1}, {-1, 0, 1}}, projectors{{0, 0, 0}, {1, 1, 1}, {-1, 0, 1}};
  for (auto _ : state) {
    const auto integrals =
        bondFrameOverlaps(values, {1}, {1}, imageCentre.norm(), radii, weights, points, polarWeights, harmonics);
    Eigen::MatrixXd overlaps =
        rotatedBondFrameOverlaps(integrals, bondFrameRotations(imageCentre), functions, projectors);
    benchmark::DoNotOptimize(overlaps.data());
  }
}
BENCHMARK(BM_OneSeparationInTheBondFrame)->Unit(benchmark::kMicrosecond);

void BM_OneImageInTheCrystalFrame(benchmark::State& state) {
  const Eigen::VectorXd radii = chebyshevRadii(augmentationRuleRadii, sphereRadius);
  Eigen::MatrixXd weights(radii.size(), 3);
  weights.col(0) = radialProductWeights(radii, differenceRadial, sphereRadius);
  weights.col(1) = weights.col(0);
  weights.col(2) = weights.col(0);
  Eigen::Matrix3Xd directions;
  Eigen::VectorXd directionWeights;
  sphereDirections(directions, directionWeights);
  const RealHarmonicPolynomials harmonics;
  Eigen::MatrixXd weightedHarmonics(directions.cols(), 3);
  for (int m = -1; m <= 1; ++m) {
    for (Eigen::Index a = 0; a < directions.cols(); ++a) {
      weightedHarmonics(a, m + 1) = directionWeights(a) * harmonics.value(1, m, directions.col(a));
    }
  }
  const auto values = [&harmonics](const Eigen::Matrix3Xd& points) {
    Eigen::MatrixXd f(points.cols(), 3);
    for (Eigen::Index a = 0; a < points.cols(); ++a) {
      const double radial = diffuseRadial(points.col(a).norm());
      for (int m = -1; m <= 1; ++m) f(a, m + 1) = radial * harmonics.value(1, m, points.col(a));
    }
    return f;
  };
  for (auto _ : state) {
    Eigen::MatrixXd overlaps = sphereOverlaps(values, imageCentre, radii, directions, weightedHarmonics, weights);
    benchmark::DoNotOptimize(overlaps.data());
  }
}
BENCHMARK(BM_OneImageInTheCrystalFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
