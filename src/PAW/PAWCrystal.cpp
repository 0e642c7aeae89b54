#include "PAW/PAWCrystal.h"

#include <boost/make_shared.hpp>

PAWCrystal::PAWCrystal() : PWCrystal() {
  _sphericalHarmonicsMap = boost::make_shared<std::map<std::pair<int, int>, SphericalHarmonicPtr>>();
}

PAWCrystal::~PAWCrystal() {}
