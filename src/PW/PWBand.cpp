/*
 * Keeps one band's per-spin plane-wave coefficients, fetched on demand through the reader's
 * member-function hook, and turns them into real-space pseudo-wavefunction values for plots. The
 * expected order is setupCoefficients, setReadingParameters, then loadCoefficientsToMemory or
 * adoptCoefficients before any evaluation. Values come either from a direct plane-wave sum at one
 * point or from FFTpseudoWavefunctionToRealspace, which fills a per-spin grid that
 * realspaceWavefunctionValueAtPointsFFTFrac then samples at the nearest grid point. The per-spin
 * vectors and grids are released separately, by removeCoefficientsFromMemory and
 * freeRealSpacePseudoWavefunction.
 */
#include "PW/PWBand.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "PW/PWKpoint.h"
#include "common/constants.h"
#include "math/fft3d.h"
#include "math/vectorRound.h"

PWBand::PWBand()
    : _pwKpoint(nullptr),
      _numberOfSpins(0),
      _numberOfPlanewaves(0),
      _WAVECARoffsetCoeff(0),
      _WAVECARoffsetSpin(0),
      _readingFunction(nullptr),
      _readingFunctionObject(nullptr),
      _normalizationConstant(0.0) {}

PWBand::~PWBand() {}

void PWBand::setupCoefficients(int numberOfSpins, int numberOfPlanewaves) {
  _numberOfSpins = static_cast<std::size_t>(numberOfSpins);
  _numberOfPlanewaves = static_cast<std::size_t>(numberOfPlanewaves);
  _coefficients.resize(_numberOfSpins);
  _realspacePseudoWavefunction.resize(_numberOfSpins);
  for (std::size_t s = 0; s < _numberOfSpins; ++s) {
    // Swapping with a temporary empty vector drops the old storage along with the temporary, so a
    // re-setup leaves every channel unloaded.
    Eigen::VectorXcd().swap(_coefficients[s]);
    if (_realspacePseudoWavefunction[s].num_elements() != 0) _realspacePseudoWavefunction[s].resize(boost::extents[0][0][0]);
  }
}

void PWBand::setReadingParameters(std::size_t coeffOffset, std::size_t offsetSpin,
                                  readingFuncPtr readingFunction, QCProgramInterface* readingFunctionObject) {
  setWAVECARoffsetCoeff(coeffOffset);
  setWAVECARoffsetSpin(offsetSpin);
  setReadingFunction(readingFunction, readingFunctionObject);
}

void PWBand::setReadingFunction(readingFuncPtr readingFunction, QCProgramInterface* readingFunctionObject) {
  _readingFunction = readingFunction;
  _readingFunctionObject = readingFunctionObject;
}

void PWBand::loadCoefficientsToMemory(std::vector<Eigen::VectorXcd>* memory) {
  if (_readingFunction == nullptr || _readingFunctionObject == nullptr) {
    throw std::logic_error("plane-wave coefficients requested before the reader installed its hook");
  }
  // Channels already loaded are skipped, so repeated calls do not read again. The hook gets the
  // band's spin-1 position and, separately, s times the spin distance: with a distance of 500,
  // spin 0 passes 0 and spin 1 passes 500.
  for (std::size_t s = 0; s < _numberOfSpins; ++s) {
    if (_coefficients[s].size() != 0) continue;
    // A waiting buffer of the right length is swapped in rather than copied, so the caller's slot
    // for that spin is left holding the band's former empty vector.
    if (memory != nullptr && s < memory->size() &&
        (*memory)[s].size() == static_cast<Eigen::Index>(_numberOfPlanewaves)) {
      _coefficients[s].swap((*memory)[s]);
    } else {
      _coefficients[s].resize(static_cast<Eigen::Index>(_numberOfPlanewaves));
    }
    (_readingFunctionObject->*_readingFunction)(_WAVECARoffsetCoeff, s * _WAVECARoffsetSpin,
                                                _numberOfPlanewaves, &_coefficients[s]);
  }
}

// The caller's vector must match the band's plane-wave count. After the first swap it holds the
// band's previous vector, and the second swap drops that vector's storage.
void PWBand::adoptCoefficients(int spin, Eigen::VectorXcd& coefficients) {
  if (spin < 0 || static_cast<std::size_t>(spin) >= _coefficients.size() ||
      coefficients.size() != static_cast<Eigen::Index>(_numberOfPlanewaves)) {
    throw std::logic_error("coefficients adopted for a spin or of a length the band does not have");
  }
  _coefficients[static_cast<std::size_t>(spin)].swap(coefficients);
  Eigen::VectorXcd().swap(coefficients);
}

void PWBand::removeCoefficientsFromMemory() {
  for (auto& coefficients : _coefficients) Eigen::VectorXcd().swap(coefficients);
}

namespace {

//! a fractional k-point component smaller than this in magnitude counts as 0 (Gamma)
constexpr double gammaPointTolerance = 1e-12;

//! the position of index (of a grid with smallSize points) in a grid with largeSize points
//! that holds the same frequency: non-negative frequencies (up to smallSize/2) stay, the
//! negative ones move to the end
std::size_t paddedIndex(std::size_t index, std::size_t smallSize, std::size_t largeSize) {
  // Example with smallSize 5 and largeSize 8: indices 0 to 2 stay, while 3 and 4 (frequencies -2
  // and -1) move to 6 and 7. With an even smallSize of 4, index 2 stays on the positive side.
  return index <= smallSize / 2 ? index : index + (largeSize - smallSize);
}

}  // namespace

std::complex<double> PWBand::realspaceWavefunctionValueAt(const Eigen::Vector3d& r, int spin) const {
  const std::vector<Eigen::Vector3d>& gPlusK = _pwKpoint->getGPlusKRec();
  const Eigen::VectorXcd& coefficients = _coefficients[static_cast<std::size_t>(spin)];
  // Without plane waves the result is 0 even when no coefficients are loaded.
  if (gPlusK.empty()) return 0.0;
  if (static_cast<std::size_t>(coefficients.size()) != gPlusK.size()) {
    throw std::logic_error("plane-wave coefficients of a plotted band are not in memory");
  }
  std::complex<double> sum = 0.0;
  for (std::size_t j = 0; j < gPlusK.size(); ++j) {
    sum += coefficients(static_cast<Eigen::Index>(j)) * std::polar(1.0, gPlusK[j].dot(r));
  }
  return _normalizationConstant * sum;
}

void PWBand::FFTpseudoWavefunctionToRealspace(const Eigen::Vector3i& gridSize, const Eigen::Vector3i& transformSize,
                                              int spin) {
  ma3cd& grid = _realspacePseudoWavefunction[static_cast<std::size_t>(spin)];
  // The array extents run [third][second][first], so they are compared against transformSize
  // reversed. Only a non-empty grid of the same sizes is reused, whatever spin data filled it.
  if (static_cast<int>(grid.shape()[0]) == transformSize(2) && static_cast<int>(grid.shape()[1]) == transformSize(1) &&
      static_cast<int>(grid.shape()[2]) == transformSize(0) && grid.num_elements() > 0) {
    return;
  }
  if ((gridSize.array() < 1).any() || (transformSize.array() < gridSize.array()).any()) {
    throw std::logic_error("FFT grid of a plot is smaller than the program's FFT grid");
  }
  const std::vector<std::size_t>& gridPositions = _pwKpoint->getTotalGridIndex();
  const Eigen::VectorXcd& coefficients = _coefficients[static_cast<std::size_t>(spin)];
  if (static_cast<std::size_t>(coefficients.size()) != gridPositions.size()) {
    throw std::logic_error("plane-wave coefficients of a plotted band are not in memory");
  }

  const std::size_t n1 = static_cast<std::size_t>(gridSize(0)), n2 = static_cast<std::size_t>(gridSize(1)),
                    n3 = static_cast<std::size_t>(gridSize(2));
  const std::size_t m1 = static_cast<std::size_t>(transformSize(0)), m2 = static_cast<std::size_t>(transformSize(1)),
                    m3 = static_cast<std::size_t>(transformSize(2));
  // Shrinking to empty first means the following resize carries none of the old values over; the
  // fill then zeroes every point that no plane wave sets.
  grid.resize(boost::extents[0][0][0]);
  grid.resize(boost::extents[m3][m2][m1]);
  std::complex<double>* values = grid.data();
  std::fill(values, values + grid.num_elements(), std::complex<double>(0.0, 0.0));
  for (std::size_t j = 0; j < gridPositions.size(); ++j) {
    const std::size_t position = gridPositions[j];
    // A position encodes i1 + n1 (i2 + n2 i3). On a 4 x 4 x 4 grid, position 37 gives i1 = 1, i2 =
    // 9 % 4 = 1 and i3 = 37 / 16 = 2.
    if (position >= n1 * n2 * n3) {
      throw std::runtime_error("plane wave " + std::to_string(j) + " lies outside the FFT grid of " +
                               std::to_string(n1) + " x " + std::to_string(n2) + " x " + std::to_string(n3) +
                               " points");
    }
    const std::size_t i1 = paddedIndex(position % n1, n1, m1);
    const std::size_t i2 = paddedIndex((position / n1) % n2, n2, m2);
    const std::size_t i3 = paddedIndex(position / (n1 * n2), n3, m3);
    values[i1 + m1 * (i2 + m2 * i3)] = coefficients(static_cast<Eigen::Index>(j));
  }
  inverseFFT3D(values, transformSize);
  // The 1/sqrt(V) factor is applied after the transform, once per grid point.
  for (std::size_t i = 0; i < grid.num_elements(); ++i) values[i] *= _normalizationConstant;
}

Eigen::VectorXcd PWBand::realspaceWavefunctionValueAtPointsFFTFrac(const Eigen::MatrixXd& plotCoordinatesFrac,
                                                                  int spin) const {
  const ma3cd& grid = _realspacePseudoWavefunction[static_cast<std::size_t>(spin)];
  if (grid.num_elements() == 0) throw std::runtime_error("FFT data for visualization is empty");
  const Eigen::Vector3i sizes(static_cast<int>(grid.shape()[2]), static_cast<int>(grid.shape()[1]),
                              static_cast<int>(grid.shape()[0]));
  const Eigen::Vector3d& k = _pwKpoint->getCoordinatesFrac();
  const bool isGammaPoint = (k.array().abs() <= gammaPointTolerance).all();
  Eigen::VectorXcd values(plotCoordinatesFrac.cols());
  for (Eigen::Index p = 0; p < plotCoordinatesFrac.cols(); ++p) {
    const Eigen::Vector3d f = plotCoordinatesFrac.col(p);
    // Example: f = 0.5 on a 10-point axis gives index 5, and f = -0.1 rounds to -1, which the wrap
    // below turns into 9.
    Eigen::Vector3i index = vectorRound3dTo3i(f.cwiseProduct(sizes.cast<double>()));
    // points outside the cell read the periodic continuation of the grid
    for (int c = 0; c < 3; ++c) index(c) = ((index(c) % sizes(c)) + sizes(c)) % sizes(c);
    std::complex<double> value = grid[index(2)][index(1)][index(0)];
    // The grid holds psi~ without exp(i k.r), so the phase is restored here. At Gamma that phase
    // is 1 and the product is skipped.
    if (!isGammaPoint) value *= std::polar(1.0, twoPi * k.dot(f));
    values(p) = value;
  }
  return values;
}

void PWBand::freeRealSpacePseudoWavefunction(int spin) {
  _realspacePseudoWavefunction[static_cast<std::size_t>(spin)].resize(boost::extents[0][0][0]);
}
