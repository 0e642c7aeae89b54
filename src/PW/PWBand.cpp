#include "PW/PWBand.h"

#include <stdexcept>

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
    Eigen::VectorXcd().swap(_coefficients[s]);
    _realspacePseudoWavefunction[s].resize(boost::extents[0][0][0]);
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

void PWBand::loadCoefficientsToMemory() {
  if (_readingFunction == nullptr || _readingFunctionObject == nullptr) {
    throw std::logic_error("plane-wave coefficients requested before the reader installed its hook");
  }
  for (std::size_t s = 0; s < _numberOfSpins; ++s) {
    if (_coefficients[s].size() != 0) continue;
    _coefficients[s].resize(static_cast<Eigen::Index>(_numberOfPlanewaves));
    (_readingFunctionObject->*_readingFunction)(_WAVECARoffsetCoeff, s * _WAVECARoffsetSpin,
                                                _numberOfPlanewaves, &_coefficients[s]);
  }
}

void PWBand::removeCoefficientsFromMemory() {
  for (auto& coefficients : _coefficients) Eigen::VectorXcd().swap(coefficients);
}
