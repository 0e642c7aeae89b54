// The real-space overlap matrices S(T) between all basis functions, function nu
// displaced by the lattice translation T, for every T of a box that holds the
// cut-off sphere. Pairs beyond the radius but inside the box keep their values: at
// 12 Angstrom those of diffuse shells are still of order 1e-4. Since S(-T) = S(T)^T,
// only half of the box is computed and kept. The k-points build their overlap
// matrices S(k) from them by a Bloch sum; on request the matrices of the first few
// lattice layers go to "RealSpaceOverlaps.tervane".

#include <Eigen/Core>
#include <algorithm>
#include <boost/algorithm/string/find.hpp>
#include <cmath>
#include <fstream>
#include <limits>
#include <set>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

#include "IO/readers.h"
#include "IO/resultFiles.h"
#include "IO/writers.h"
#include "LCAO/BungeSTO.h"
#include "LCAO/LCAOCrystal.h"
#include "LCAO/radialTransformTable.h"
#include "PAW/ParallelRegionError.h"
#include "common/keywords.h"
#include "common/parameters.h"
#include "utils/errors.h"
#include "utils/memoryBudget.h"
#include "utils/tervaneCout.h"

namespace {

//! the sub-keyword of "RealSpaceOverlap" that limits the written translations
const std::string layersKeyword = "layers";

//! the translation (x, y, z) in lattice steps lies within maxLayers steps of the origin
bool withinLayers(int x, int y, int z, int maxLayers) {
  return maxLayers >= 0 && x * x + y * y + z * z <= maxLayers * maxLayers;
}

//! the translation (x, y, z) comes before 0 in the order z, y, x: its matrix is the
//! transpose of that of (-x, -y, -z)
bool isMirroredTranslation(int x, int y, int z) {
  return z < 0 || (z == 0 && (y < 0 || (y == 0 && x < 0)));
}

//! appends text to the file and reports a file that cannot take it
void appendText(const std::string& filename, const std::string& text) {
  appendToResultFile(filename, text, "could not open " + filename + " for appending", "could not write to " + filename);
}

}  // namespace

void LCAOCrystal::_fillRealSpaceOverlaps(const std::vector<Eigen::Vector3d>& translations,
                                         const std::vector<Eigen::MatrixXd*>& matrices) const {
  // The functions by atom, each with its radial group: functions of one group share
  // their two-centre integrals with any other function at one distance.
  std::vector<const BungeSTO*> representatives;
  const std::vector<Eigen::Index> group = radialPartGroups(_basisFunctions, &representatives);
  std::vector<const Atom*> atoms;
  std::vector<std::vector<long>> functionsOfAtom;
  std::vector<std::vector<Eigen::Index>> groupsOfAtom;
  std::vector<std::size_t> groupSlot(_basisFunctions.size());
  std::vector<unsigned> lBitsOfAtom;
  for (std::size_t nu = 0; nu < _basisFunctions.size(); ++nu) {
    const BungeSTO& function = *_basisFunctions[nu];
    const Atom* atom = function.getAtom().get();
    const std::size_t a = static_cast<std::size_t>(std::find(atoms.begin(), atoms.end(), atom) - atoms.begin());
    if (a == atoms.size()) {
      atoms.push_back(atom);
      functionsOfAtom.emplace_back();
      groupsOfAtom.emplace_back();
      lBitsOfAtom.push_back(0u);
    }
    functionsOfAtom[a].push_back(static_cast<long>(nu));
    std::vector<Eigen::Index>& groups = groupsOfAtom[a];
    const auto slot = std::find(groups.begin(), groups.end(), group[nu]);
    groupSlot[nu] = static_cast<std::size_t>(slot - groups.begin());
    if (slot == groups.end()) groups.push_back(group[nu]);
    if (function.getL() >= 0 && function.getL() <= 3) lBitsOfAtom[a] |= 1u << function.getL();
  }

  // Atoms with the same list of radial groups are of one kind: their two-centre integrals
  // at one distance are the same numbers.
  std::vector<std::size_t> kindOfAtom(atoms.size());
  std::vector<std::size_t> kindRepresentative;
  for (std::size_t a = 0; a < atoms.size(); ++a) {
    std::size_t kind = 0;
    while (kind < kindRepresentative.size() && groupsOfAtom[kindRepresentative[kind]] != groupsOfAtom[a]) ++kind;
    if (kind == kindRepresentative.size()) kindRepresentative.push_back(a);
    kindOfAtom[a] = kind;
  }

  // Every centre pair of every translation: the bond d from the centre of the row
  // function's atom to that of the column function's displaced by T, as the overlap of
  // one pair computes it. The pair of atoms a and b at T and that of b and a at -T give
  // transposed blocks, S(-T) = S(T)^T: each is computed once, in the orientation whose
  // kinds come in ascending order, so that the integrals of two kinds are needed in one
  // order only, and stored transposed when the orientation is the mirrored one.
  // The pairs are formed where they are needed, not kept: a list of them would be
  // memory touched once.
  struct CentrePair {
    std::size_t translation, thisAtom, otherAtom;
    Eigen::Vector3d d;
    double distance;
    //! the block goes to the columns of thisAtom and the rows of otherAtom
    bool transposed;
  };
  std::vector<Eigen::Vector3d> centres(atoms.size());
  for (std::size_t a = 0; a < atoms.size(); ++a) centres[a] = atoms[a]->getCoordinatesReal();
  const std::size_t atomPairs = atoms.size() * atoms.size();
  const std::size_t centrePairCount = translations.size() * atomPairs;
  const auto centrePair = [&](std::size_t c) {
    const std::size_t t = c / atomPairs, a = c % atomPairs / atoms.size(), b = c % atoms.size();
    const Eigen::Vector3d d = centres[a] - centres[b] + translations[t];
    // the mirrored bond is exactly -d, as the overlap of the pair at -T computes it
    if (kindOfAtom[b] < kindOfAtom[a]) return CentrePair{t, b, a, -d, d.norm(), true};
    return CentrePair{t, a, b, d, d.norm(), false};
  };

  // The two-centre integrals of every pair of atom kinds at every distance that occurs,
  // each once, for all pairs of their groups, before the matrices are filled: the fill
  // only reads them, without locks.
  struct IntegralKey {
    std::size_t thisKind, otherKind;
    double distance;
    bool operator<(const IntegralKey& o) const {
      if (thisKind != o.thisKind) return thisKind < o.thisKind;
      if (otherKind != o.otherKind) return otherKind < o.otherKind;
      return distance < o.distance;
    }
    bool operator==(const IntegralKey& o) const {
      return thisKind == o.thisKind && otherKind == o.otherKind && distance == o.distance;
    }
  };
  std::set<IntegralKey> distinctKeys;
  for (std::size_t c = 0; c < centrePairCount; ++c) {
    const CentrePair pair = centrePair(c);
    if (pair.distance < BungeSTO::oneCentreDistance) continue;
    distinctKeys.insert({kindOfAtom[pair.thisAtom], kindOfAtom[pair.otherAtom], pair.distance});
  }
  const std::vector<IntegralKey> keys(distinctKeys.begin(), distinctKeys.end());
  std::vector<std::size_t> firstIntegral;  // per key, its first entry in integrals
  std::size_t integralCount = 0;
  for (const IntegralKey& key : keys) {
    firstIntegral.push_back(integralCount);
    integralCount +=
        groupsOfAtom[kindRepresentative[key.thisKind]].size() * groupsOfAtom[kindRepresentative[key.otherKind]].size();
  }
  std::vector<BungeSTO::StandardOverlaps> integrals(integralCount);
  ParallelRegionError integralError;
#pragma omp parallel for schedule(dynamic, 4)
  for (std::size_t k = 0; k < keys.size(); ++k) {
    try {
      const IntegralKey& key = keys[k];
      const std::vector<Eigen::Index>& thisGroups = groupsOfAtom[kindRepresentative[key.thisKind]];
      const std::vector<Eigen::Index>& otherGroups = groupsOfAtom[kindRepresentative[key.otherKind]];
      std::size_t slot = firstIntegral[k];
      for (const Eigen::Index g : thisGroups) {
        for (const Eigen::Index h : otherGroups) {
          integrals[slot++] = representatives[static_cast<std::size_t>(g)]->standardOverlaps(
              key.distance, *representatives[static_cast<std::size_t>(h)]);
        }
      }
    } catch (...) {
      integralError.record();
    }
  }
  integralError.rethrow();

  // Each centre pair rotates its bond frame once and fills the entries of all its
  // function pairs; every entry belongs to one centre pair, so the matrices need no
  // clearing before.
  ParallelRegionError fillError;
#pragma omp parallel for schedule(dynamic, 8)
  for (std::size_t c = 0; c < centrePairCount; ++c) {
    try {
      const CentrePair pair = centrePair(c);
      Eigen::MatrixXd& matrix = *matrices[pair.translation];
      const std::vector<long>& thisFunctions = functionsOfAtom[pair.thisAtom];
      const std::vector<long>& otherFunctions = functionsOfAtom[pair.otherAtom];
      if (pair.distance < BungeSTO::oneCentreDistance) {
        for (long nu : thisFunctions) {
          for (long mu : otherFunctions) {
            (pair.transposed ? matrix(mu, nu) : matrix(nu, mu)) =
                _basisFunctions[nu]->onsiteOverlap(*_basisFunctions[mu]);
          }
        }
        continue;
      }
      const IntegralKey key{kindOfAtom[pair.thisAtom], kindOfAtom[pair.otherAtom], pair.distance};
      const auto found = std::lower_bound(keys.begin(), keys.end(), key);
      const std::size_t otherGroups = groupsOfAtom[pair.otherAtom].size();
      // The distance is the one the keys were made from; should a compiler still form it
      // differently here, the integrals are computed for the pair alone: the same numbers.
      std::vector<BungeSTO::StandardOverlaps> ownIntegrals;
      const BungeSTO::StandardOverlaps* local = nullptr;
      if (found != keys.end() && *found == key) {
        local = &integrals[firstIntegral[static_cast<std::size_t>(found - keys.begin())]];
      } else {
        for (const Eigen::Index g : groupsOfAtom[pair.thisAtom]) {
          for (const Eigen::Index h : groupsOfAtom[pair.otherAtom]) {
            ownIntegrals.push_back(representatives[static_cast<std::size_t>(g)]->standardOverlaps(
                pair.distance, *representatives[static_cast<std::size_t>(h)]));
          }
        }
        local = ownIntegrals.data();
      }
      const BungeSTO::BondFrameRotation rotation = BungeSTO::bondFrameRotation(
          pair.d, pair.distance, lBitsOfAtom[pair.thisAtom] | lBitsOfAtom[pair.otherAtom]);
      for (long nu : thisFunctions) {
        const BungeSTO& thisFunction = *_basisFunctions[nu];
        const std::size_t row = groupSlot[nu] * otherGroups;
        for (long mu : otherFunctions) {
          (pair.transposed ? matrix(mu, nu) : matrix(nu, mu)) =
              thisFunction.rotatedOverlap(*_basisFunctions[mu], rotation, local[row + groupSlot[mu]]);
        }
      }
    } catch (...) {
      fillError.record();
    }
  }
  fillError.rethrow();
}

void LCAOCrystal::calcOverlapMatrixReal() {
  if (_realOverlap.num_elements() > 0) return;

  // A value that is not a number means the default, not a radius of 0, which would
  // leave every k-point with the on-site overlaps alone.
  double cutOffRadius = defaultOverlapCutOffRadius;
  try {
    std::istringstream value(
        readCaseInsensitiveKeywordFromFile<std::string>(controlFilename, forceOverlapCutOffRadiusKeyword));
    if (!(value >> cutOffRadius)) cutOffRadius = defaultOverlapCutOffRadius;
  } catch (const std::exception&) {
    cutOffRadius = defaultOverlapCutOffRadius;
  }
  // A negative radius would give negative box extents; an infinite one a box no
  // memory can hold.
  if (!std::isfinite(cutOffRadius) || cutOffRadius < 0.0) {
    std::ostringstream value;
    value << cutOffRadius;
    throwWithErrorLine(forceOverlapCutOffRadiusKeyword + " in " + controlFilename + " is " + value.str() +
                       ", but the cut-off radius of the overlaps must be a finite length of at least 0 Angstrom.");
  }

  const Eigen::Matrix3d& lattice = _unitCell->getLatticeReal();
  // Sized in floating point first: a radius far beyond the cell must be refused, not
  // wrapped into an int or handed to the allocator.
  double wantedHalfWidth[3];
  double translationCount = 1.0;
  for (int i = 0; i < 3; ++i) {
    wantedHalfWidth[i] = std::ceil(cutOffRadius / lattice.col(i).norm());
    translationCount *= 2.0 * wantedHalfWidth[i] + 1.0;
  }
  const double functions = static_cast<double>(_basisFunctions.size());
  const std::string remedy = "Choose a smaller " + forceOverlapCutOffRadiusKeyword + " in " + controlFilename + ".";
  std::ostringstream radius;
  radius.imbue(std::locale::classic());
  radius << cutOffRadius;
  refuseIfBeyondCount(translationCount, static_cast<double>(std::numeric_limits<int>::max()),
                      "The number of cells within the overlap cut-off radius of " + radius.str() + " Angstrom",
                      remedy);
  const double storedCount = 0.5 * (translationCount + 1.0);
  refuseIfBeyondMemory(storedCount * (functions * functions * sizeof(double) + 2 * sizeof(Eigen::Vector3d)),
                       "The real-space overlaps within the cut-off radius of " + radius.str() + " Angstrom (" +
                           std::to_string(static_cast<long long>(translationCount)) + " cells)",
                       remedy);
  int halfWidth[3];
  for (int i = 0; i < 3; ++i) halfWidth[i] = static_cast<int>(wantedHalfWidth[i]);

  _realOverlap.resize(boost::extents[2 * halfWidth[0] + 1][2 * halfWidth[1] + 1][2 * halfWidth[2] + 1]);
  const auto n = static_cast<Eigen::Index>(_basisFunctions.size());
  std::vector<Eigen::Vector3d> translations;
  std::vector<Eigen::MatrixXd*> matrices;
  // S(-T) = S(T)^T: only T = 0 and the translations after it in the order z, y, x hold
  // their matrix; those before it stay empty and are read as the transpose of their mirror.
  for (int z = -halfWidth[2]; z <= halfWidth[2]; ++z) {
    for (int y = -halfWidth[1]; y <= halfWidth[1]; ++y) {
      for (int x = -halfWidth[0]; x <= halfWidth[0]; ++x) {
        if (isMirroredTranslation(x, y, z)) continue;
        Eigen::MatrixXd& overlap = _realOverlap[x + halfWidth[0]][y + halfWidth[1]][z + halfWidth[2]];
        // every entry is written by the fill, in parallel, which also touches the memory first
        overlap.resize(n, n);
        translations.push_back(lattice * Eigen::Vector3d(x, y, z));
        matrices.push_back(&overlap);
      }
    }
  }
  _fillRealSpaceOverlaps(translations, matrices);
  for (const BungeSTOPtr& function : _basisFunctions) function->freeSTOOverlapCache();

  _WriteRealSpaceOverlapMatrix();
}

void LCAOCrystal::_WriteRealSpaceOverlapMatrix() {
  const std::string keyword = slaterKosterKeywordPrefix + slaterKosterTypeOverlap;
  if (!checkForInsensitiveKeywordInFile(controlFilename, keyword)) return;

  int maxLayers = 0;
  const std::string request = readStringAfterInsensitiveKeywordFromFile(controlFilename, keyword);
  const auto layersWord = boost::algorithm::ifind_first(request, layersKeyword);
  if (!layersWord.empty()) {
    std::istringstream layers(std::string(layersWord.end(), request.end()));
    if (!(layers >> maxLayers)) maxLayers = 0;
  }

  const int halfWidth[3] = {static_cast<int>(_realOverlap.shape()[0] - 1) / 2,
                            static_cast<int>(_realOverlap.shape()[1] - 1) / 2,
                            static_cast<int>(_realOverlap.shape()[2] - 1) / 2};
  const size_t n = _basisFunctions.size();

  size_t numberOfTranslations = 0;
  for (int z = -halfWidth[2]; z <= halfWidth[2]; ++z)
    for (int y = -halfWidth[1]; y <= halfWidth[1]; ++y)
      for (int x = -halfWidth[0]; x <= halfWidth[0]; ++x)
        if (withinLayers(x, y, z, maxLayers)) ++numberOfTranslations;

  *tervaneCoutPtr << std::endl
                  << "calculating real-space " << slaterKosterTypeOverlap << "s... with " << numberOfTranslations
                  << " translation vectors" << std::flush;

  const std::string filename = slaterKosterFilenamePrefix + slaterKosterTypeOverlap + slaterKosterFilenameSuffix;
  // The file replaces an earlier one only when every block is in.
  StagedResultFile staged(filename);
  {
    std::ofstream file(staged.staged(), std::ios::trunc);
    if (!file) throwWithErrorLine("could not open " + filename + " for writing");
    file << "This file contains " << numberOfTranslations << " matrices" << std::endl
         << "with the dimensions of " << n << " x " << n << std::endl
         << "The matrices are defined by X(\\vec T) = N_k^{-1} \\sum_{\\vec k} X(\\vec k) exp(2 \\pi i \\vec k "
            "\\cdot \\vec T) "
         << std::endl;
    if (!file) throwWithErrorLine("could not write to " + filename);
  }

  const std::vector<std::string> labels = basisFunctionLabels(_basisFunctions);
  for (int z = -halfWidth[2]; z <= halfWidth[2]; ++z) {
    for (int y = -halfWidth[1]; y <= halfWidth[1]; ++y) {
      for (int x = -halfWidth[0]; x <= halfWidth[0]; ++x) {
        if (!withinLayers(x, y, z, maxLayers)) continue;
        const Eigen::MatrixXd overlap = realOverlapAt(x, y, z);
        std::ostringstream header;
        header << std::endl
               << "Real-space " << slaterKosterTypeOverlap << std::endl
               << "Translation vector: " << Eigen::RowVector3i(x, y, z) << std::endl
               << "Length of T: " << std::sqrt(static_cast<double>(x * x + y * y + z * z))
               << " Norm (Sp(X^H X)): " << overlap.squaredNorm();
        appendText(filename, header.str());
        writeFormattedBasisFunctionsTimesBasisFunctionsMatrix(filename, labels, " \n Real parts", overlap);
      }
    }
  }
  staged.commit();
}

Eigen::MatrixXd LCAOCrystal::realOverlapAt(int x, int y, int z) const {
  const int halfWidth[3] = {static_cast<int>(_realOverlap.shape()[0] / 2), static_cast<int>(_realOverlap.shape()[1] / 2),
                            static_cast<int>(_realOverlap.shape()[2] / 2)};
  const auto n = static_cast<Eigen::Index>(_basisFunctions.size());
  if (std::abs(x) > halfWidth[0] || std::abs(y) > halfWidth[1] || std::abs(z) > halfWidth[2] ||
      _realOverlap.num_elements() == 0) {
    return Eigen::MatrixXd::Zero(n, n);
  }
  const Eigen::MatrixXd& own = _realOverlap[x + halfWidth[0]][y + halfWidth[1]][z + halfWidth[2]];
  if (own.size() > 0) return own;
  const Eigen::MatrixXd& mirror = _realOverlap[halfWidth[0] - x][halfWidth[1] - y][halfWidth[2] - z];
  if (mirror.size() > 0) return mirror.transpose();
  return Eigen::MatrixXd::Zero(n, n);
}
