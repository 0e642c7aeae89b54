/*
 * Default members, and a name built from n and the lmNames entry for l and m.
 */
#include "common/localFunction.h"

#include "common/orbitals.h"

localFunction::localFunction() : _n(0), _l(0), _m(0), _index(-1) {}

std::string localFunction::getName() const {
  return std::to_string(_n) + lmNames.at(std::to_string(_l) + std::to_string(_m));
}
