// Real-space plots of the PAW wavefunctions of one k-point: the pseudo
// wavefunction (a direct plane-wave sum, or in box mode an inverse FFT of the
// coefficients) plus the augmentation part of every projector and of each of its
// images within its cut-off radius of the point, written one file per spin and band.


#include <cmath>
#include <complex>
#include <exception>
#include <string>
#include <vector>

#include "IO/readers.h"
#include "IO/resultFiles.h"
#include "IO/writers.h"
#include "PAW/PAWCrystal.h"
#include "PAW/PAWKpoint.h"
#include "PAW/Projector.h"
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

// Tests each fractional component against the tolerance, so (0, 0, 1e-13) counts as Gamma while
// (0, 0, 1e-6) does not.
bool isGammaPoint(const Eigen::Vector3d& k) { return (k.array().abs() <= gammaPointTolerance).all(); }

//! runs plot(band) for every band of bands in one parallel region, the bands dealt to the
//! threads in turn; an error of any band is raised after the region (the first band's)
template <class PlotBand>
void plotBandsInParallel(const std::vector<int>& bands, PlotBand plotBand) {
  const int count = static_cast<int>(bands.size());
  // One slot per band position: each iteration writes only its own slot, so the region needs no
  // lock, and the scan after it rethrows in band-list order rather than in the order the threads
  // failed.
  std::vector<std::exception_ptr> errors(bands.size());
#pragma omp parallel for schedule(static, 1)
  for (int position = 0; position < count; ++position) {
    try {
      plotBand(bands[static_cast<std::size_t>(position)]);
    } catch (...) {
      errors[static_cast<std::size_t>(position)] = std::current_exception();
    }
  }
  for (const std::exception_ptr& error : errors) {
    if (error) std::rethrow_exception(error);
  }
}

//! the number of grid points per lattice direction onto which a boxed plot is transformed:
//! the smallest multiple of the plot grid's intervals that is not coarser than the program's
//! FFT grid, so that every plot point i / n falls exactly on a transform point
Eigen::Vector3i transformGridSize(const Eigen::Vector3i& plotIntervals, const Eigen::Vector3i& fftGrid) {
  Eigen::Vector3i size;
  // Rounds the FFT grid up to a multiple of the intervals with an integer ceiling: 10 intervals
  // against an FFT grid of 48 give 10 × ceil(48 / 10) = 50, so plot point i / 10 lands on
  // transform point 5i.
  for (int c = 0; c < 3; ++c) size(c) = plotIntervals(c) * ((fftGrid(c) + plotIntervals(c) - 1) / plotIntervals(c));
  return size;
}

}  // namespace

// Spin, k-point and band are written one-based, with the request's tag between the k-point and the
// band.
std::string PAWKpoint::_plotFilename(int spin, int band, int request) const {
  return pawRealWavefunctionPlottingFilenamePrefix + std::to_string(spin + 1) + "Kpoint" + std::to_string(_index + 1) +
         plotRequestFilenameTag(request) + "band" + std::to_string(band + 1);
}

// Computes and stores each projector's cut-off radius before any bands run in parallel, so the
// threads of the augmentation sum find the values already stored.
void PAWKpoint::_prepareProjectorCutOffRadii() const {
  for (const ProjectorPtr& projector : _allProjectors) projector->getCutOffRadius();
}

void PAWKpoint::printRealspaceWavefunction() {
  bool prepared = false;
  for (const PlotRequestLine& request : plotRequestLines(pawRealWavefunctionPlottingKeyword, _index)) {
    bool boxed = false;
    Eigen::Vector3d startPoint = Eigen::Vector3d::Zero();
    Eigen::Vector3d endPoint = Eigen::Vector3d::Zero();
    int pointsPerAngstrom = defaultLinePointsPerAngstrom;
    std::vector<int> bandlist;
    setupVisualizationParameters(request, boxed, startPoint, endPoint, pointsPerAngstrom, bandlist, _pawCrystal);
    // A request whose start and end points both lie at the origin is warned of and skipped before
    // anything is loaded.
    if ((startPoint.array().abs() <= plotPointZeroTolerance).all() &&
        (endPoint.array().abs() <= plotPointZeroTolerance).all()) {
      warnOfPlotWithoutPoints(request, plotAtTheOriginOnly);
      continue;
    }

    // Coefficients, phase factors, characters and cut-off radii are prepared once, at the first
    // request that has points; a k-point whose requests are all skipped loads nothing.
    if (!prepared) {
      loadCoefficientsToMemory();
      calucateExpIGPlusKDotR(_pawCrystal->getAtoms());
      if (_wavefunctionCharacters.empty()) calculateWavefunctionCharacters();
      _prepareProjectorCutOffRadii();
      prepared = true;
    }

    // Every spin-and-band name of this request is retired before writing, including bands that a
    // boxed plot restricted to a band list will not write.
    for (std::size_t s = 0; s < _numberOfSpins; ++s) {
      for (std::size_t b = 0; b < _numberOfBands; ++b) {
        retireResultFile(_plotFilename(static_cast<int>(s), static_cast<int>(b), request.ordinal));
      }
    }

    if (boxed) {
      printRealspaceWavefunctionBoxed(startPoint, endPoint, pointsPerAngstrom, bandlist, request);
    } else {
      printRealspaceWavefunctionAlongLine(startPoint, endPoint, pointsPerAngstrom, request);
    }
  }
}

void PAWKpoint::printRealspaceWavefunctionAlongLine(const Eigen::Vector3d& startPoint, const Eigen::Vector3d& endPoint,
                                                    int pointsPerAngstrom, const PlotRequestLine& request) {
  const Eigen::Matrix3d& lattice = _pawCrystal->getUnitCell()->getLatticeReal();
  const Eigen::Vector3d direction = endPoint - startPoint;
  // The fractional step is taken through the lattice to a length: a step of (0.5, 0, 0) in a cell
  // whose first lattice vector is 10 Å along x is 5 Å, 500 points at the default density.
  const double plotLength = (lattice * direction).norm();
  // The size is checked on the floating product, before it is cast to a point count.
  checkPlotSize(plotLength * pointsPerAngstrom, plotBytesPerPoint, "wave-function plot along a line");
  // Truncated toward zero: 5.2 Å at 100 points per Ångström gives 520 points, and anything under
  // 0.01 Å gives 0 and a warning.
  const auto nPoints = static_cast<Eigen::Index>(plotLength * pointsPerAngstrom);
  if (nPoints < 1) {
    warnOfPlotWithoutPoints(request, linePlotWithoutPoints(plotLength, pointsPerAngstrom));
    return;
  }

  Eigen::MatrixXd plotCoordinatesFrac(3, nPoints);
  for (int c = 0; c < 3; ++c) {
    plotCoordinatesFrac.row(c) = Eigen::RowVectorXd::LinSpaced(nPoints, startPoint(c), endPoint(c));
  }
  // LinSpaced of size one yields its upper bound, the end point; a one-point line, such as 0.015 Å
  // at 100 points per Ångström, is placed at the start instead.
  if (nPoints == 1) plotCoordinatesFrac.col(0) = startPoint;
  const Eigen::MatrixXd plotCoordinatesReal = (lattice * plotCoordinatesFrac).transpose();

  std::vector<int> bands;
  // A line plot covers every band of the k-point; the request's band list is not used on this
  // path.
  for (std::size_t b = 0; b < _numberOfBands; ++b) bands.push_back(static_cast<int>(b));
  for (std::size_t s = 0; s < _numberOfSpins; ++s) {
    const int spin = static_cast<int>(s);
    // Spins run one after another and the bands of one spin in parallel; each band builds its own
    // values and writes its own file, and what is captured by reference is only read.
    plotBandsInParallel(bands, [&](int band) {
      const PWBand& pwBand = _bands[static_cast<std::size_t>(band)];
      Eigen::VectorXcd values = Eigen::VectorXcd::Zero(nPoints);
      for (Eigen::Index p = 0; p < nPoints; ++p) {
        values(p) = pwBand.realspaceWavefunctionValueAt(plotCoordinatesReal.row(p).transpose(), spin);
      }
      addAugmentationPartToRealspaceWavefunction(band, spin, plotCoordinatesFrac, values);
      const std::string description = "#tervane Spin " + std::to_string(spin + 1) + " Kpoint " +
                                      std::to_string(_index + 1) + " band " + std::to_string(band + 1) + " " +
                                      std::to_string(nPoints);
      writeRealspaceWavefunctionFileLocked(_plotFilename(spin, band, request.ordinal), plotCoordinatesReal, values,
                                           description);
    });
  }
}

void PAWKpoint::printRealspaceWavefunctionBoxed(Eigen::Vector3d startPoint, Eigen::Vector3d endPoint,
                                                int pointsPerAngstrom, std::vector<int> bandlist,
                                                const PlotRequestLine& request) {
  const Eigen::Matrix3d& lattice = _pawCrystal->getUnitCell()->getLatticeReal();
  const Eigen::Vector3i origGvectorGridSizes = _pawCrystal->getSizeOfGvectorGrid();
  Eigen::MatrixXd plotCoordinatesFrac;
  Eigen::MatrixXd plotCoordinatesReal;
  Eigen::Vector3i numberOfTotalPoints;
  setupVisualizationPlotCoordinates(lattice, pointsPerAngstrom, startPoint, endPoint, plotCoordinatesFrac,
                                    plotCoordinatesReal, numberOfTotalPoints, origGvectorGridSizes);
  // The box's own extent in points per lattice direction, the cell-wide count times the box's
  // fractional size, rounded: 40 points across the cell and a box spanning 0.25 of it give 10.
  const Eigen::Vector3i numberOfPointsToEvaluate =
      vectorRound3dTo3i(numberOfTotalPoints.cast<double>().cwiseProduct(endPoint - startPoint));
  if (plotCoordinatesFrac.cols() == 0) {
    warnOfPlotWithoutPoints(request, boxPlotWithoutPoints(numberOfPointsToEvaluate));
    return;
  }
  // Only the bands the request selects are plotted, chosen from its band list against the
  // k-point's band count.
  const std::vector<int> bands = selectPlotBands(bandlist, static_cast<int>(_numberOfBands), request.line);
  // The inverse FFT is the default; the keyword in the control file switches to the plane-wave sum
  // at each point.
  const bool useFFT = !checkForInsensitiveKeywordInFile(controlFilename, dontUseFFTForPAWRealspaceWavefunctionPlottingKeyword);
  // The plot points lie at multiples of 1 / (numberOfTotalPoints - 1); the transform grid
  // holds each of them exactly.
  const Eigen::Vector3i transformSize =
      useFFT ? transformGridSize(numberOfTotalPoints.array() - 1, origGvectorGridSizes) : Eigen::Vector3i::Zero();
  // The transform covers the whole cell at the plot's density, however small the box.
  checkPlotMemory(transformSize.cast<double>().prod() * sizeof(std::complex<double>),
                  "Fourier transform of a boxed wave-function plot on " + std::to_string(transformSize(0)) + " x " +
                      std::to_string(transformSize(1)) + " x " + std::to_string(transformSize(2)) + " points");

  for (std::size_t s = 0; s < _numberOfSpins; ++s) {
    const int spin = static_cast<int>(s);
    plotBandsInParallel(bands, [&](int band) {
      PWBand& pwBand = _bands[static_cast<std::size_t>(band)];
      Eigen::VectorXcd values;
      if (useFFT) {
        // Each band transforms its own coefficients onto the transform grid, samples that grid at
        // the fractional plot points and frees it for this spin, so each running thread holds one
        // grid at a time.
        pwBand.FFTpseudoWavefunctionToRealspace(origGvectorGridSizes, transformSize, spin);
        values = pwBand.realspaceWavefunctionValueAtPointsFFTFrac(plotCoordinatesFrac, spin);
        pwBand.freeRealSpacePseudoWavefunction(spin);
      } else {
        values = Eigen::VectorXcd::Zero(plotCoordinatesReal.rows());
        for (Eigen::Index p = 0; p < plotCoordinatesReal.rows(); ++p) {
          values(p) = pwBand.realspaceWavefunctionValueAt(plotCoordinatesReal.row(p).transpose(), spin);
        }
      }
      addAugmentationPartToRealspaceWavefunction(band, spin, plotCoordinatesFrac, values);
      // The header ends with the box's extent in points along each lattice direction.
      const std::string description = "#tervane Spin " + std::to_string(spin + 1) + " Kpoint " +
                                      std::to_string(_index + 1) + " band " + std::to_string(band + 1) + " " +
                                      std::to_string(numberOfPointsToEvaluate(0)) + " " +
                                      std::to_string(numberOfPointsToEvaluate(1)) + " " +
                                      std::to_string(numberOfPointsToEvaluate(2));
      writeRealspaceWavefunctionFileLocked(_plotFilename(spin, band, request.ordinal), plotCoordinatesReal, values,
                                           description);
    });
  }
}

void PAWKpoint::addAugmentationPartToRealspaceWavefunction(int band, int spin,
                                                           const Eigen::MatrixXd& plotCoordinatesFrac,
                                                           Eigen::VectorXcd& realspaceWavefunction) const {
  const Eigen::Matrix3d& lattice = _pawCrystal->getUnitCell()->getLatticeReal();
  // Whether the k-point is Gamma is decided once per call and passed to every image sum.
  const bool atGamma = isGammaPoint(_coordinatesFrac);
  // One matrix per spin, a row per projector in the order of the projector list and a column per
  // band; it must be computed before this is called.
  const Eigen::MatrixXcd& characters = _wavefunctionCharacters[static_cast<std::size_t>(spin)];
  for (std::size_t i = 0; i < _allProjectors.size(); ++i) {
    const Projector& projector = *_allProjectors[i];
    // Beyond this radius the partial-wave difference is zero, so the image sum stops there.
    const double cutOffRadius = projector.getCutOffRadius();
    const Eigen::Vector3d& atomPosition = projector.getAtom()->getCoordinatesFrac();
    const SphericalHarmonic& harmonic = *projector.getMappedSphericalHarmonic();
    const std::complex<double> character = characters(static_cast<Eigen::Index>(i), band);
    for (Eigen::Index p = 0; p < plotCoordinatesFrac.cols(); ++p) {
      const Eigen::Vector3d distance = plotCoordinatesFrac.col(p) - atomPosition;
      const std::complex<double> sum = blochImageSum(
          lattice, distance, cutOffRadius, _coordinatesFrac, atGamma,
          [&](const Eigen::Vector3d& v, double length) {
            // Each image adds the band's character for this projector, times the partial-wave
            // difference at the image's distance, times the projector's spherical harmonic of the
            // image's vector.
            return character * projector.partialwaveDifferenceValueAt(length) * harmonic.value(v);
          });
      realspaceWavefunction(p) += sum;
    }
  }
}
