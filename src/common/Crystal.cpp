/*
 * Gives the base crystal its empty defaults, plain accessors for its counts and Fermi level, and
 * the emptying of the shared harmonic map.
 */
#include "common/Crystal.h"

Crystal::Crystal()
    : _numberOfSpins(0), _numberOfKpoints(0), _numberOfBands(0), _fermiLevel(0.0), _useSymm(0) {}

size_t Crystal::getNumberOfBands() { return _numberOfBands; }

size_t Crystal::getNumberOfKpoints() { return _numberOfKpoints; }

size_t Crystal::getNumberOfSpins() { return _numberOfSpins; }

double Crystal::getFermiLevel() { return _fermiLevel; }

void Crystal::setNumberOfBands(size_t numberOfBands) { _numberOfBands = numberOfBands; }

std::map<std::string, std::set<std::string>> Crystal::getValConfigs() const { return _valConfigs; }

void Crystal::clearYlmMap() {
  // The map stays null until it is set, as after construction.
  if (_sphericalHarmonicsMap) _sphericalHarmonicsMap->clear();
}
