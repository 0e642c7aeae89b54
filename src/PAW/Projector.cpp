#include "PAW/Projector.h"

#include <boost/make_shared.hpp>

#include <cfloat>

Projector::Projector(Augmentation* augmentation, AtomPtr atom, int index, int l, _PAWProgram usedProgram)
    : localFunction() {
  _projectorInit();
  _augmentation = augmentation;
  _origIndex = index;
  _atom = atom;
  _l = l;
  setProjectorRadialFTEvaluationFunction(usedProgram);
}

Projector::Projector(Augmentation* augmentation, AtomPtr atom, int index, int l, _PAWProgram usedProgram,
                     const Eigen::ArrayXd& gridRec, const Eigen::ArrayXd& rec, const Eigen::ArrayXd& gridReal,
                     const Eigen::ArrayXd& real)
    : localFunction() {
  _projectorInit();
  _augmentation = augmentation;
  _origIndex = index;
  _atom = atom;
  _l = l;
  _projectorGridRec = boost::make_shared<Eigen::ArrayXd>(gridRec);
  _projectorGridRecSize = static_cast<int>(gridRec.size());
  _projectorMaxGridRec = gridRec.size() > 0 ? gridRec(gridRec.size() - 1) : 0.0;
  _ARGSC = _projectorMaxGridRec != 0.0 ? _projectorGridRecSize / _projectorMaxGridRec : 0.0;
  _projectorRec = boost::make_shared<Eigen::ArrayXd>(rec);
  _projectorGridReal = boost::make_shared<Eigen::ArrayXd>(gridReal);
  _projectorGridRealSize = static_cast<int>(gridReal.size());
  _projectorReal = boost::make_shared<Eigen::ArrayXd>(real);
  setProjectorRadialFTEvaluationFunction(usedProgram);
}

Projector::~Projector() {}

void Projector::_projectorInit() {
  _augmentation = nullptr;
  _origIndex = -1;
  _ARGSC = 0.0;
  _projectorGridRealSize = 0;
  _projectorGridRecSize = 0;
  _projectorGridReal.reset();
  _projectorDRGridReal.reset();
  _projectorReal.reset();
  _projectorGridRec.reset();
  _projectorRec.reset();
  _partialwaveDifference.reset();
  _partialwaveAE.reset();
  _partialwavePS.reset();
  _projectorMaxGridRec = 0.0;
  _partialwaveGrid.reset();
  _partialwaveDiffSpline.reset();
  _partialwaveDiffFTSpline.reset();
  _partialwaveAESpline.reset();
  _partialwavePSSpline.reset();
  _projectorSpline.reset();
  _projectorRadialFTEvaluationFunction = nullptr;
  _partialwaveIntegrationMethod = nullptr;
  _projectorRealToRecTransformationFunction = nullptr;
  _mappedSphericalHarmonic.reset();
  _cachedRadialFTValues = boost::make_shared<std::vector<std::complex<double>>>();
  _isRadialFTValueCached = boost::make_shared<std::vector<unsigned short>>();
  _partialwaveDifferenceCutOffValue = DBL_MAX;
}

void Projector::setProjectorRadialFTEvaluationFunction(_PAWProgram usedProgram) {
  // The radial transforms and their evaluation rules are installed by the code
  // that computes them; the reader only fixes the program's integration rule.
  switch (usedProgram) {
    case vasp:
      _partialwaveIntegrationMethod = integrateTrapezoidalRule;
      break;
    case qespresso:
      _partialwaveIntegrationMethod = integrateQERule;
      break;
    default:
      _partialwaveIntegrationMethod = integrateSimpsonRuleLogarithmicGrid;
      break;
  }
}

void Projector::setProjectorGridReal(const Eigen::ArrayXd& grid) {
  _projectorGridReal = boost::make_shared<Eigen::ArrayXd>(grid);
}

void Projector::setProjectorGridReal(const Eigen::ArrayXd& grid, const Eigen::ArrayXd& dr) {
  _projectorGridReal = boost::make_shared<Eigen::ArrayXd>(grid);
  _projectorDRGridReal = boost::make_shared<Eigen::ArrayXd>(dr);
}

void Projector::setProjectorReal(const Eigen::ArrayXd& values) {
  _projectorReal = boost::make_shared<Eigen::ArrayXd>(values);
}

void Projector::setPartialwaveDifference(const Eigen::ArrayXd& difference) {
  _partialwaveDifference = boost::make_shared<Eigen::ArrayXd>(difference);
}

void Projector::setPartialwaveAE(const Eigen::ArrayXd& partialwave) {
  _partialwaveAE = boost::make_shared<Eigen::ArrayXd>(partialwave);
}

void Projector::setPartialwavePS(const Eigen::ArrayXd& partialwave) {
  _partialwavePS = boost::make_shared<Eigen::ArrayXd>(partialwave);
}
