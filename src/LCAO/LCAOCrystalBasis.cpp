// The local basis of the crystal: the radial functions chosen per atom, expanded
// over m onto the crystal's shared real harmonics, put into the one fixed order
// that numbers every matrix of the system, grouped so that the functions of one
// contracted orbital of one element share their lookup caches, and reported in
// the run log one line per element.

#include <algorithm>
#include <boost/make_shared.hpp>
#include <iomanip>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "LCAO/BungeSTO.h"
#include "LCAO/LCAOCrystal.h"
#include "LCAO/basisChoice.h"
#include "utils/tervaneCout.h"

namespace {

//! The cache groups: two functions are equivalent exactly when they are the same
//! contracted orbital (n, l) of the same basis set on atoms of the same element,
//! whatever their m and their atom.
struct cmpByQuantumNumbers {
  bool operator()(const BungeSTOPtr& a, const BungeSTOPtr& b) const {
    return std::make_tuple(a->getN(), a->getL(), a->getBasisSetName(), a->getAtom()->getAtomicNumber()) <
           std::make_tuple(b->getN(), b->getL(), b->getBasisSetName(), b->getAtom()->getAtomicNumber());
  }
};

//! width of the element symbol at the start of a basis line (" O", "Fe")
constexpr int elementSymbolWidth = 2;

}  // namespace

void LCAOCrystal::readBungeSTOs() {
  _valenceShellsToAdd = chooseRadialBasisFunctions(
      _atoms, _valConfigs,
      [this](const std::string& basisText, const std::string& includeBasisFunctions, const std::string& basisSetName,
             const std::set<std::string>& manuallyRequestedBasFuncs, bool includeCoreBasisFunctions,
             const AtomPtr& curAtom) {
        const size_t functionsBefore = _basisFunctions.size();
        _addContractedBasisFunctions(basisText, includeBasisFunctions, basisSetName, manuallyRequestedBasFuncs,
                                     includeCoreBasisFunctions, curAtom);
        return _basisFunctions.size() - functionsBefore;
      },
      _dataSetValencesOfAtoms);
}

void LCAOCrystal::_addContractedBasisFunctions(std::string filename, std::string includeBasisFunctions,
                                               std::string basisSetName,
                                               std::set<std::string> manuallyRequestedBasFuncs,
                                               bool includeCoreBasisFunctions, AtomPtr curAtom) {
  addContractedBasisFunctions(filename, includeBasisFunctions, basisSetName, manuallyRequestedBasFuncs,
                              includeCoreBasisFunctions, curAtom, _basisFunctions);
}

void LCAOCrystal::freeOverlapBetweenBasisfunctionAndProjectorCache() {
  for (const BungeSTOPtr& basisFunction : _basisFunctions) basisFunction->freeProjectorOverlapCache();
}

void LCAOCrystal::setupBungeSTOs() {
  // A crystal made for the archive has no harmonic map to share; give it its own.
  if (!_sphericalHarmonicsMap) {
    _sphericalHarmonicsMap = boost::make_shared<std::map<std::pair<int, int>, SphericalHarmonicPtr>>();
  }
  std::map<std::pair<int, int>, SphericalHarmonicPtr>& harmonics = *_sphericalHarmonicsMap;

  std::vector<BungeSTOPtr> blownUpFunctions;
  for (const BungeSTOPtr& radial : _basisFunctions) {
    const int l = radial->getL();
    for (int m = -l; m <= l; ++m) {
      SphericalHarmonicPtr& harmonic = harmonics[std::make_pair(l, m)];
      if (!harmonic) harmonic = boost::make_shared<SphericalHarmonic>(l, m);
      if (m == 0) {
        radial->setMappedSphericalHarmonic(harmonic);
        continue;
      }
      BungeSTOPtr copy = boost::make_shared<BungeSTO>(*radial);
      copy->setM(m);
      copy->setMappedSphericalHarmonic(harmonic);
      blownUpFunctions.push_back(copy);
    }
  }
  _basisFunctions.insert(_basisFunctions.end(), blownUpFunctions.begin(), blownUpFunctions.end());
  std::stable_sort(_basisFunctions.begin(), _basisFunctions.end(),
                   [](const BungeSTOPtr& a, const BungeSTOPtr& b) { return *a < *b; });

  _combineCachesOfBungeSTOs();
  printEmployedBasisFunctionsPerSpecies();

  int index = 0;
  for (const BungeSTOPtr& function : _basisFunctions) {
    function->setIndex(index++);
    function->getAtom()->addBasisFunction(function.get());
  }
}

void LCAOCrystal::_combineCachesOfBungeSTOs() {
  std::set<BungeSTOPtr, cmpByQuantumNumbers> uniqueBungeSTOs;
  for (const BungeSTOPtr& function : _basisFunctions) {
    const auto inserted = uniqueBungeSTOs.insert(function);
    if (inserted.second) {
      function->setOverlapCache(boost::make_shared<STOOverlapCache>());
      function->setProjOverlapCache(boost::make_shared<ProjectorOverlapCache>());
    } else {
      const BungeSTOPtr& first = *inserted.first;
      function->setOverlapCache(first->getOverlapCache());
      function->setProjOverlapCache(first->getProjOverlapCache());
    }
  }
}

void LCAOCrystal::printEmployedBasisFunctionsPerSpecies() {
  // Atoms of one element carry the same functions and so give the same line;
  // the set keeps each line once, in byte order.
  std::set<std::string> outputPerSpecies;
  std::string line;
  const Atom* previousAtom = nullptr;
  for (const BungeSTOPtr& function : _basisFunctions) {
    const Atom* atom = function->getAtom().get();
    if (atom != previousAtom) {
      if (!line.empty()) outputPerSpecies.insert(line);
      std::ostringstream start;
      start << std::setw(elementSymbolWidth) << atom->getElementSymbolForPrinting() << " ("
            << function->getBasisSetName() << ") ";
      line = start.str();
      previousAtom = atom;
    }
    line += function->getName() + " ";
  }
  outputPerSpecies.insert(line);
  for (const std::string& speciesLine : outputPerSpecies) *tervaneCoutPtr << speciesLine << std::endl;
}
