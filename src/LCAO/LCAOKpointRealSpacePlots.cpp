// Real-space plots of the bands of one k-point as the local basis represents them:
//   psi_s,b(x) = sum_mu C_s(mu, b) sum_t exp(2 pi i k.t) chi_mu(A (x - R_mu - t)),
// the Bloch sum over the lattice translations t whose image lies inside the cut-off
// radius, in any cell. The Bloch sums do not depend on the band, so a plot evaluates
// them once per point and basis function and takes every band as one matrix-vector
// product.


#include <algorithm>
#include <cmath>
#include <complex>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "IO/readers.h"
#include "IO/resultFiles.h"
#include "IO/writers.h"
#include "LCAO/BungeSTO.h"
#include "LCAO/LCAOCrystal.h"
#include "LCAO/LCAOKpoint.h"
#include "LCAO/controlValueChecks.h"
#include "PAW/ParallelRegionError.h"
#include "common/constants.h"
#include "common/keywords.h"
#include "common/parameters.h"
#include "common/visualizationParameters.h"
#include "math/blochImageSum.h"
#include "math/vectorRound.h"

namespace {

//! a fractional k-point component smaller than this in magnitude counts as 0 (Gamma)
constexpr double gammaPointTolerance = 1e-12;
//! the sampling of a plotted line when the request gives none, points per Angstrom
constexpr int defaultLinePointsPerAngstrom = 100;
//! cut-off radius of the images without "overlapCutOffRadius", Angstrom
constexpr double defaultPlotCutOffRadius = 12.0;

//! "overlapCutOffRadius" in Angstrom, or the default when no line holds a value; a radius
//! that is not finite or not above 0 is refused as the overlaps refuse it (a run that loads
//! its projection computes no overlaps)
double plotCutOffRadius() {
  double radius = defaultPlotCutOffRadius;
  try {
    radius = readCaseInsensitiveKeywordFromFile<double>(controlFilename, forceOverlapCutOffRadiusKeyword);
  } catch (const std::runtime_error&) {
    return defaultPlotCutOffRadius;
  }
  refuseUnusableOverlapCutOffRadius(radius);
  return radius;
}

//! P x N: the Bloch sum of every basis function at every point (columns of
//! plotCoordinatesFrac, fractional), for the fractional k-point kFrac
Eigen::MatrixXcd blochSumsAtPoints(const std::vector<BungeSTOPtr>& basis, const Eigen::Matrix3d& lattice,
                                   const Eigen::Vector3d& kFrac, const Eigen::Matrix3Xd& plotCoordinatesFrac) {
  const double cutOffRadius = plotCutOffRadius();
  const bool atGamma = (kFrac.array().abs() <= gammaPointTolerance).all();
  const Eigen::Index points = plotCoordinatesFrac.cols();
  const Eigen::Index functions = static_cast<Eigen::Index>(basis.size());
  for (const BungeSTOPtr& function : basis) {
    if (!function->getMappedSphericalHarmonic() || !function->getAtom()) {
      throw std::logic_error("basis function " + std::to_string(function->getIndex() + 1) +
                             " has no atom or spherical harmonic to be plotted with");
    }
  }
  checkPlotSize(static_cast<double>(points), 2.0 * sizeof(double) * static_cast<double>(functions),
                "basis functions of a wave-function plot");
  Eigen::MatrixXcd sums = Eigen::MatrixXcd::Zero(points, functions);
  ParallelRegionError error;
#pragma omp parallel for schedule(static)
  for (Eigen::Index p = 0; p < points; ++p) {
    try {
      for (Eigen::Index mu = 0; mu < functions; ++mu) {
        const BungeSTO& function = *basis[static_cast<size_t>(mu)];
        const SphericalHarmonic& harmonic = *function.getMappedSphericalHarmonic();
        const Eigen::Vector3d distance = plotCoordinatesFrac.col(p) - function.getAtom()->getCoordinatesFrac();
        sums(p, mu) = blochImageSum(lattice, distance, cutOffRadius, kFrac, atGamma,
                                    [&](const Eigen::Vector3d& r, double rho) {
                                      return std::complex<double>(function.radialValueAt(rho) * harmonic.value(r));
                                    });
      }
    } catch (...) {
      error.record();
    }
  }
  error.rethrow();
  return sums;
}

//! runs plotBand(band) for every entry of bands in one parallel region, the entries dealt
//! to the threads in turn; the error of any band is raised after the region
template <class PlotBand>
void plotBandsInParallel(const std::vector<int>& bands, PlotBand plotBand) {
  const int count = static_cast<int>(bands.size());
  ParallelRegionError error;
#pragma omp parallel for schedule(static, 1)
  for (int position = 0; position < count; ++position) {
    try {
      plotBand(bands[static_cast<size_t>(position)]);
    } catch (...) {
      error.record();
    }
  }
  error.rethrow();
}

std::string plotFilename(const std::string& suffix, int spin, int kpointIndex, int band, int request) {
  return lcaoRealWavefunctionPlottingFilenamePrefix + suffix + "PlotOfSpin" + std::to_string(spin + 1) + "Kpoint" +
         std::to_string(kpointIndex + 1) + plotRequestFilenameTag(request) + "band" + std::to_string(band + 1);
}

//! runs work under the lock of the plot requests' messages, for callers on the threads of
//! the k-point loop; its error is raised after the lock is left
template <class Work>
void lockedForMessages(Work work) {
  std::exception_ptr failure;
#pragma omp critical
  {
    try {
      work();
    } catch (...) {
      failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

std::string plotDescription(int spin, int kpointIndex, int band, const std::string& pointCounts) {
  return "#tervane Spin " + std::to_string(spin + 1) + " Kpoint " + std::to_string(kpointIndex + 1) + " band " +
         std::to_string(band + 1) + " " + pointCounts;
}

}  // namespace

void LCAOKpoint::printRealspaceWavefunction(std::string suffix) {
  std::vector<PlotRequestLine> requests;
  // The k-points are plotted from a parallel loop; the parser's warnings go to the run log.
  lockedForMessages([&] { requests = plotRequestLines(lcaoRealWavefunctionPlottingKeyword, _index); });
  for (const PlotRequestLine& request : requests) {
    bool boxed = false;
    Eigen::Vector3d startPoint = Eigen::Vector3d::Zero();
    Eigen::Vector3d endPoint = Eigen::Vector3d::Zero();
    int pointsPerAngstrom = defaultLinePointsPerAngstrom;
    std::vector<int> bandlist;
    bool atTheOriginOnly = false;
    lockedForMessages([&] {
      setupVisualizationParameters(request, boxed, startPoint, endPoint, pointsPerAngstrom, bandlist, _lcaoCrystal);
      atTheOriginOnly = (startPoint.array().abs() <= plotPointZeroTolerance).all() &&
                        (endPoint.array().abs() <= plotPointZeroTolerance).all();
      if (atTheOriginOnly) warnOfPlotWithoutPoints(request, plotAtTheOriginOnly);
    });
    if (atTheOriginOnly) continue;

    const size_t spins = _lcaoCrystal->getNumberOfSpins();
    const size_t bands = _lcaoCrystal->getNumberOfBands();
    for (size_t s = 0; s < spins; ++s) {
      for (size_t b = 0; b < bands; ++b) {
        retireResultFile(plotFilename(suffix, static_cast<int>(s), _index, static_cast<int>(b), request.ordinal));
      }
    }

    if (boxed) {
      printRealspaceWavefunctionBoxed(startPoint, endPoint, pointsPerAngstrom, suffix, bandlist, request);
    } else {
      printRealspaceWavefunctionAlongLine(startPoint, endPoint, pointsPerAngstrom, suffix, request);
    }
  }
}

void LCAOKpoint::printRealspaceWavefunctionAlongLine(Eigen::Vector3d startPoint, Eigen::Vector3d endPoint,
                                                     int pointsPerAngstrom, std::string suffix,
                                                     const PlotRequestLine& request) {
  const Eigen::Matrix3d& lattice = _lcaoCrystal->getUnitCell()->getLatticeReal();
  const double plotLength = (lattice * (endPoint - startPoint)).norm();
  // the Bloch sums of every basis function at every point come on top of the points
  checkPlotSize(pointsPerAngstrom * plotLength,
                plotBytesPerPoint + 2.0 * sizeof(double) * static_cast<double>(_lcaoCrystal->getBasisFunctions().size()),
                "wave-function plot along a line");
  const Eigen::Index nPoints = std::max<Eigen::Index>(0, static_cast<Eigen::Index>(pointsPerAngstrom * plotLength));
  if (nPoints < 1) {
    lockedForMessages([&] { warnOfPlotWithoutPoints(request, linePlotWithoutPoints(plotLength, pointsPerAngstrom)); });
    return;
  }

  Eigen::Matrix3Xd plotCoordinatesFrac(3, nPoints);
  for (int c = 0; c < 3; ++c) {
    plotCoordinatesFrac.row(c) = Eigen::RowVectorXd::LinSpaced(nPoints, startPoint(c), endPoint(c));
  }
  if (nPoints == 1) plotCoordinatesFrac.col(0) = startPoint;
  const Eigen::MatrixXd plotCoordinatesReal = (lattice * plotCoordinatesFrac).transpose();
  const Eigen::MatrixXcd blochSums =
      blochSumsAtPoints(_lcaoCrystal->getBasisFunctions(), lattice, _coordinatesFrac, plotCoordinatesFrac);

  for (size_t s = 0; s < _coefficientMatrix.size(); ++s) {
    const Eigen::MatrixXcd& coefficients = _coefficientMatrix[s];
    std::vector<int> bands;
    for (Eigen::Index b = 0; b < coefficients.cols(); ++b) bands.push_back(static_cast<int>(b));
    const int spin = static_cast<int>(s);
    plotBandsInParallel(bands, [&](int band) {
      const Eigen::VectorXcd values = blochSums * coefficients.col(band);
      writeRealspaceWavefunctionFileLocked(plotFilename(suffix, spin, _index, band, request.ordinal), plotCoordinatesReal,
                                           values,
                    plotDescription(spin, _index, band, std::to_string(nPoints)));
    });
  }
}

void LCAOKpoint::printRealspaceWavefunctionBoxed(Eigen::Vector3d startPoint, Eigen::Vector3d endPoint,
                                                 int pointsPerAngstrom, std::string suffix,
                                                 std::vector<int> bandlist, const PlotRequestLine& request) {
  const Eigen::Matrix3d& lattice = _lcaoCrystal->getUnitCell()->getLatticeReal();
  Eigen::MatrixXd plotCoordinatesFrac;
  Eigen::MatrixXd plotCoordinatesReal;
  Eigen::Vector3i numberOfTotalPoints;
  std::vector<int> bands;
  const int columns = _coefficientMatrix.empty() ? 0 : static_cast<int>(_coefficientMatrix[0].cols());
  Eigen::Vector3i numberOfPointsToEvaluate = Eigen::Vector3i::Zero();
  lockedForMessages([&] {
    setupVisualizationPlotCoordinates(lattice, pointsPerAngstrom, startPoint, endPoint, plotCoordinatesFrac,
                                      plotCoordinatesReal, numberOfTotalPoints, Eigen::Vector3i::Zero());
    numberOfPointsToEvaluate =
        vectorRound3dTo3i(numberOfTotalPoints.cast<double>().cwiseProduct(endPoint - startPoint));
    if (plotCoordinatesFrac.cols() == 0) {
      warnOfPlotWithoutPoints(request, boxPlotWithoutPoints(numberOfPointsToEvaluate));
    } else {
      bands = selectPlotBands(bandlist, columns, request.line);
    }
  });
  if (plotCoordinatesFrac.cols() == 0) return;
  const std::string pointCounts = std::to_string(numberOfPointsToEvaluate(0)) + " " +
                                  std::to_string(numberOfPointsToEvaluate(1)) + " " +
                                  std::to_string(numberOfPointsToEvaluate(2));
  const Eigen::MatrixXcd blochSums =
      blochSumsAtPoints(_lcaoCrystal->getBasisFunctions(), lattice, _coordinatesFrac, plotCoordinatesFrac);

  for (size_t s = 0; s < _coefficientMatrix.size(); ++s) {
    const Eigen::MatrixXcd& coefficients = _coefficientMatrix[s];
    const int spin = static_cast<int>(s);
    plotBandsInParallel(bands, [&](int band) {
      // a band list made for the first spin channel may reach past a smaller second one
      if (band >= coefficients.cols()) return;
      const Eigen::VectorXcd values = blochSums * coefficients.col(band);
      writeRealspaceWavefunctionFileLocked(plotFilename(suffix, spin, _index, band, request.ordinal), plotCoordinatesReal,
                                           values,
                    plotDescription(spin, _index, band, pointCounts));
    });
  }
}

void LCAOKpoint::realspaceWavefunctionValues(int band, int spin, const Eigen::Matrix3Xd& plotCoordinatesFrac,
                                             Eigen::ArrayXcd* realspaceWavefunction) const {
  const Eigen::MatrixXcd& coefficients = _coefficientMatrix.at(static_cast<size_t>(spin));
  if (band < 0 || band >= coefficients.cols()) {
    throw std::out_of_range("band " + std::to_string(band + 1) + " of a k-point with " +
                            std::to_string(coefficients.cols()) + " bands");
  }
  const Eigen::MatrixXcd blochSums = blochSumsAtPoints(
      _lcaoCrystal->getBasisFunctions(), _lcaoCrystal->getUnitCell()->getLatticeReal(), _coordinatesFrac,
      plotCoordinatesFrac);
  *realspaceWavefunction = (blochSums * coefficients.col(band)).array();
}
