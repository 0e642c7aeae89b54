#include "PAW/Augmentation.h"

#include <boost/make_shared.hpp>

#include "PAW/Projector.h"

Augmentation::Augmentation(AtomPtr atom, PAWCrystal* crystal) {
  _initAugmentation();
  _atom = atom;
  _pawCrystal = crystal;
}

Augmentation::~Augmentation() {}

void Augmentation::_initAugmentation() {
  _numberOfElectrons = 0.0;
  _numberOfOriginalProjectors = 0;
  _title.clear();
  _atom.reset();
  _pawCrystal = nullptr;
  _projectors.clear();
  _nonSphericalAugmentationCharges.resize(0, 0);
  _partialwaveGridPtr.reset();
}

void Augmentation::addOriginalProjector(ProjectorPtr projector) {
  _projectors.push_back(projector);
  ++_numberOfOriginalProjectors;
}

void Augmentation::setPartialwaveGrid(const Eigen::ArrayXd& grid) {
  _partialwaveGridPtr = boost::make_shared<Eigen::ArrayXd>(grid);
}

void Augmentation::setPartialwaveDifferenceForProjector(int index, const Eigen::ArrayXd& PS,
                                                        const Eigen::ArrayXd& AE) {
  Projector& projector = *_projectors[static_cast<std::size_t>(index)];
  projector.setPartialwaveDifference(AE.head(PS.size()) - PS);
  projector.setPartialwaveAE(AE);
  projector.setPartialwavePS(PS);
  projector.setPartialwaveGrid(_partialwaveGridPtr);
}
