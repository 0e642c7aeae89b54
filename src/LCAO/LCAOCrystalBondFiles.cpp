// The bonding-curve files of the two-centre bonds ("COOPCAR.tervane",
// "COHPCAR.tervane", "COBICAR.tervane") and their integrated values at the Fermi
// level ("ICOOPLIST.tervane", ...). All real-space elements one file needs are
// summed in one pass over the k-points before the bonds' curves are integrated.

#include <Eigen/Core>
#include <omp.h>
#include <boost/algorithm/string.hpp>
#include <boost/progress.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "IO/CurveTable.h"
#include "IO/readers.h"
#include "IO/resultFiles.h"
#include "LCAO/BungeSTO.h"
#include "LCAO/LCAOCrystal.h"
#include "LCAO/controlValueChecks.h"
#include "PAW/ParallelRegionError.h"
#include "common/Atom.h"
#include "common/keywords.h"
#include "common/parameters.h"
#include "utils/errors.h"
#include "utils/formatted.h"
#include "utils/tervaneCout.h"

namespace {

//! a grid energy this close to 0 (eV, relative to the Fermi level) is the Fermi level
constexpr double fermiLevelGridTolerance = 1e-10;

//! bonds per thread from which the threads take whole bonds
constexpr size_t bondsPerThreadForSideBySide = 2;
//! bonds per thread a batch grows to while its curves fit into batchCurveBytes: the
//! threads wait for the slowest bond at the end of every batch, so fewer, longer batches
//! keep them busier
constexpr size_t bondsPerThreadInABatch = 8;
constexpr size_t batchCurveBytes = size_t(16) << 20;

//! the curves the writer asks for, by upper-case type
bondCurveKind curveKindOf(const std::string& type) {
  if (type == pCOOPtype) return bondCurveKind::overlapPopulation;
  if (type == pCOHPtype) return bondCurveKind::hamiltonPopulation;
  if (type == COBItype) return bondCurveKind::bondIndex;
  throw std::runtime_error("invalid call to writeCOXPCAR");
}

//! the translation component as a whole number, truncated toward zero
int wholeTranslation(double component) { return static_cast<int>(component); }

//! bytes of curves of bonds named more than once kept for their repetitions; beyond them a
//! repetition is computed again
constexpr size_t repeatedBondCurveBytes = size_t(64) << 20;

//! per bond, the position of the first bond of the list that is the same bond (its own
//! position when it is the first): same atoms, cell, orbital resolution and absolute values,
//! and so the same curves
std::vector<size_t> firstOfSameBond(const std::vector<const COInteraction*>& bonds) {
  std::map<std::tuple<int, int, double, double, double, bool, bool>, size_t> firstOf;
  std::vector<size_t> first(bonds.size());
  for (size_t b = 0; b < bonds.size(); ++b) {
    const Eigen::Vector3d t = bonds[b]->getTranslation();
    const auto key = std::make_tuple(bonds[b]->getAtomIndex1(), bonds[b]->getAtomIndex2(), t(0), t(1), t(2),
                                     bonds[b]->isOrbitalwise(), bonds[b]->isAbsolute());
    first[b] = firstOf.emplace(key, b).first->second;
  }
  return first;
}

//! a bond's curve as a message names it: its number and its atoms as its list line shows
//! them, the orbitals of pair when the bond is orbital-wise
std::string bondWords(const COInteraction& bond, int number, size_t pair) {
  const Eigen::Vector3d translation = bond.getTranslation();
  std::string second = bond.getElementSymbolWithAtomIndex2ForPrinting();
  std::string first = bond.getElementSymbolWithAtomIndex1ForPrinting();
  if (bond.isOrbitalwise()) {
    const std::vector<BungeSTO*> firstFunctions = bond.getAtom1()->getLocalBasisFunctions();
    const std::vector<BungeSTO*> secondFunctions = bond.getAtom2()->getLocalBasisFunctions();
    second += "_" + secondFunctions[pair % secondFunctions.size()]->getName();
    first += "_" + firstFunctions[pair / secondFunctions.size()]->getName();
  }
  return "bond " + std::to_string(number) + " (" + second + "->" + first + " [" +
         std::to_string(wholeTranslation(translation(0))) + " " + std::to_string(wholeTranslation(translation(1))) +
         " " + std::to_string(wholeTranslation(translation(2))) + "])";
}

}  // namespace

void LCAOCrystal::writeCOXPCAR(std::string type) {
  const std::string passedType = type;
  const std::string curveFilename = boost::algorithm::to_upper_copy(type) + COXPCARFilenameSuffix;
  if (checkForInsensitiveKeywordInFile(controlFilename, "skip" + passedType)) {
    *tervaneCoutPtr << std::endl
                    << "SKIPPING writing " << passedType << COXPCARFilenameSuffix << " and " << ICOXPLISTFilenamePrefix
                    << passedType << ICOXPLISTFilenameSuffix << "..." << std::flush;
    return;
  }
  boost::algorithm::to_upper(type);
  const bondCurveKind kind = curveKindOf(type);
  const std::string listFilename = ICOXPLISTFilenamePrefix + type + ICOXPLISTFilenameSuffix;
  ResultTextFile curveFileResult(curveFilename, curveFilename + " cannot be opened for writing.");
  std::ofstream& curveFile = curveFileResult.stream();

  // Bonds without an orbital pair (an atom without basis functions) have no curve to show.
  std::vector<const COInteraction*> bonds;
  for (const COInteraction& bond : _interactions) {
    if (!bond.getBasisFunctionList().empty()) bonds.push_back(&bond);
  }
  Eigen::Index curves = 0;
  for (const COInteraction* bond : bonds) curves += static_cast<Eigen::Index>(bond->getTotalNumberOfInteractions());
  const int spins = static_cast<int>(_numberOfSpins);
  const int points = _energyRangePoints;
  const double fermiLevel = getFermiLevel();

  const std::string label = (kind == bondCurveKind::bondIndex ? "" : "p") + type;
  curveFile << "ESCALE ; " << label
            << " file generated by TERVANE. Energy is shifted such that the Fermi level lies at 0 eV.\n";
  curveFile << formatted("%10d %10d %10d %13.5e %13.5e %13.5e ", static_cast<int>(curves + 1), spins, points,
                         _energyRangeMin, _energyRangeMax, fermiLevel)
            << "\n";
  curveFile << "Average\n";
  int number = 0;
  std::vector<int> bondNumbers;
  for (const COInteraction* bond : bonds) {
    if (!bond->isOrbitalwise()) ++number;
    bondNumbers.push_back(number);
    curveFile << bond->getTitle(number) << "\n";
  }

  // Every real-space element of the file in one pass over the k-points per spin; the
  // overlap and density matrices hold no spin, so their elements serve every channel.
  std::vector<realSpaceElementRequest> requests;
  std::vector<std::vector<size_t>> bondRequests;
  const kpointMatrixGetter getter = bondElementRequests(bonds, kind, requests, bondRequests);
  const bool spinDependent = kind == bondCurveKind::hamiltonPopulation;

  const Eigen::Index block = 2 * curves + 2;
  const Eigen::ArrayXd energies = energyGrid(_energyRangeMin - fermiLevel, _energyRangeMax - fermiLevel, points);
  Eigen::Index fermiRow = 0;
  energies.abs().minCoeff(&fermiRow);
  CurveTable table(curveFilename, points, 1 + spins * block);
  table.setColumns(0, energies);
  // the integrated curves at the Fermi level, per spin in column order, for the list
  std::vector<std::vector<double>> integratedAtFermiLevel(static_cast<size_t>(spins));
  boost::progress_display progress(static_cast<unsigned long>(bonds.size() * static_cast<size_t>(spins)), std::cout,
                                   "\n", "", "");
  // With many bonds, each thread computes whole bonds: a bond's own loops are too short to
  // share among threads. Every curve is the same however it is computed, and the bonds
  // enter the table in their order, so the file does not depend on the thread count.
  const size_t threads = static_cast<size_t>(std::max(1, omp_get_max_threads()));
  const bool bondsSideBySide = threads > 1 && bonds.size() >= bondsPerThreadForSideBySide * threads;
  const size_t bondsAtOnce = bondsSideBySide ? bondsPerThreadInABatch * threads : 1;
  const size_t fewestAtOnce = bondsSideBySide ? bondsPerThreadForSideBySide * threads : 1;
  std::vector<Eigen::ArrayXXd> bondCurves(bondsAtOnce);
  // A bond named several times is written each time, computed once where memory allows.
  const std::vector<size_t> sameBond = firstOfSameBond(bonds);
  std::vector<bool> repeated(bonds.size(), false);
  for (size_t b = 0; b < bonds.size(); ++b) {
    if (sameBond[b] != b) repeated[sameBond[b]] = true;
  }
  std::vector<std::complex<double>> sums;
  for (int s = 0; s < spins; ++s) {
    if (s == 0 || spinDependent) sums = fourierTransformNumbersToRealspace(getter, requests, s, 1.0);
    const Eigen::Index start = 1 + s * block;
    Eigen::Index column = start + 2;
    Eigen::ArrayXXd average = Eigen::ArrayXXd::Zero(points, 2);
    std::map<size_t, Eigen::ArrayXXd> repeatedCurves;
    size_t repeatedBytes = 0;
    // A batch runs up to its bondsAtOnce-th bond to be computed; the repetitions of kept
    // curves in between only take a copy.
    std::vector<size_t> work;
    std::vector<size_t> slot;
    for (size_t first = 0; first < bonds.size();) {
      work.clear();
      slot.clear();
      size_t end = first;
      size_t batchBytes = 0;
      for (; end < bonds.size() && work.size() < bondsAtOnce; ++end) {
        if (work.size() >= fewestAtOnce && batchBytes >= batchCurveBytes) break;
        const size_t same = sameBond[end];
        const bool compute = same == end || (same < first && repeatedCurves.count(same) == 0);
        slot.push_back(compute ? work.size() : work.size() + bondsAtOnce);
        if (compute) work.push_back(end);
        if (compute) batchBytes += 2 * bonds[end]->getTotalNumberOfInteractions() * static_cast<size_t>(points) * sizeof(double);
      }
      const long count = static_cast<long>(work.size());
      ParallelRegionError error;
#pragma omp parallel for schedule(dynamic) if (bondsSideBySide && count > 1)
      for (long i = 0; i < count; ++i) error.run([&] {
        const size_t b = work[static_cast<size_t>(i)];
        std::vector<double> elements;
        elements.reserve(bondRequests[b].size());
        for (size_t r : bondRequests[b]) elements.push_back(sums[r].real());
        bondCurves[static_cast<size_t>(i)] = bonds[b]->curvesFromRealSpaceElements(kind, s, elements);
      });
      error.rethrow();
      for (size_t b = first; b < end; ++b) {
        const size_t same = sameBond[b];
        const size_t own = slot[b - first];
        const auto kept = repeatedCurves.find(same);
        const Eigen::ArrayXXd& curve = own < bondsAtOnce             ? bondCurves[own]
                                       : kept != repeatedCurves.end() ? kept->second
                                                                      : bondCurves[slot[same - first]];
        const size_t curveBytes = static_cast<size_t>(curve.size()) * sizeof(double);
        if (same == b && repeated[b] && repeatedBytes + curveBytes <= repeatedBondCurveBytes) {
          repeatedCurves.emplace(b, curve);
          repeatedBytes += curveBytes;
        }
        requireFiniteResults(curve.data(), static_cast<size_t>(curve.size()), curveFilename, [&](size_t i) {
          const Eigen::Index row = static_cast<Eigen::Index>(i) % curve.rows();
          const Eigen::Index col = static_cast<Eigen::Index>(i) / curve.rows();
          return std::string(col % 2 == 1 ? "the integrated " : "the ") + label + " of " +
                 bondWords(*bonds[b], bondNumbers[b], static_cast<size_t>(col / 2)) + " " +
                 atEnergyWords(energies(row), _getDecimalPlaces()) + ", spin " + std::to_string(s + 1);
        });
        table.setColumns(column, curve);
        for (Eigen::Index pair = 0; pair < curve.cols(); pair += 2) {
          average += curve.middleCols(pair, 2);
          integratedAtFermiLevel[static_cast<size_t>(s)].push_back(curve(fermiRow, pair + 1));
        }
        column += curve.cols();
        ++progress;
      }
      first = end;
    }
    if (curves > 0) average /= static_cast<double>(curves);
    table.setColumns(start, average);
  }
  table.write(curveFile, _getDecimalPlaces());
  curveFileResult.commit();

  if (!(std::abs(energies(fermiRow)) <= fermiLevelGridTolerance)) {
    warnFermiLevelOffGrid(listFilename);
    // An integrated list of an earlier run would otherwise pass for one of these curves.
    retireResultFile(listFilename);
    return;
  }

  const int decimals = _getDecimalPlaces();
  const std::string valueWidth = std::to_string(decimals + 13);
  const std::string headerFormat = "%7s %12s %12s %12s %15s %" + valueWidth + "s ";
  const std::string rowFormat = "%7d %12s %12s %12.5f %7d %3d %3d %" + valueWidth + "." + std::to_string(decimals) + "f ";
  ResultTextFile listFileResult(listFilename, listFilename + " cannot be opened for writing.");
  std::ofstream& listFile = listFileResult.stream();
  for (int s = 0; s < spins; ++s) {
    listFile << formatted(headerFormat, (type + "#").c_str(), "atomMU", "atomNU", "distance", "translation",
                          (ICOXPLISTFilenamePrefix + type + " (at) eF").c_str())
             << "  for spin  " << s + 1 << "\n";
    const std::vector<double>& integrated = integratedAtFermiLevel[static_cast<size_t>(s)];
    size_t curve = 0;
    int row = 0;
    for (const COInteraction* bond : bonds) {
      const Eigen::Vector3d translation = bond->getTranslation();
      const int t1 = wholeTranslation(translation(0));
      const int t2 = wholeTranslation(translation(1));
      const int t3 = wholeTranslation(translation(2));
      const std::string label2 = bond->getElementSymbolWithAtomIndex2ForPrinting();
      const std::string label1 = bond->getElementSymbolWithAtomIndex1ForPrinting();
      if (!bond->isOrbitalwise()) {
        ++row;
        listFile << formatted(rowFormat, row, label2.c_str(), label1.c_str(), bond->getDistance(), t1, t2, t3,
                              integrated[curve++])
                 << "\n";
        continue;
      }
      for (const BungeSTO* f : bond->getAtom1()->getLocalBasisFunctions()) {
        for (const BungeSTO* g : bond->getAtom2()->getLocalBasisFunctions()) {
          listFile << formatted(rowFormat, row, (label2 + "_" + g->getName()).c_str(),
                                (label1 + "_" + f->getName()).c_str(), bond->getDistance(), t1, t2, t3,
                                integrated[curve++])
                   << "\n";
        }
      }
    }
  }
  listFileResult.commit();
}

LCAOCrystal::kpointMatrixGetter LCAOCrystal::bondElementRequests(const std::vector<const COInteraction*>& bonds,
                                                                bondCurveKind kind,
                                                                std::vector<realSpaceElementRequest>& requests,
                                                                std::vector<std::vector<size_t>>& bondRequests) {
  requests.clear();
  bondRequests.assign(bonds.size(), {});
  std::map<std::tuple<double, double, double, int, int>, size_t> requestIndex;
  for (size_t b = 0; b < bonds.size(); ++b) {
    const Eigen::Vector3d translation = bonds[b]->getTranslation();
    for (const std::pair<int, int>& index : bonds[b]->realSpaceElementIndices(kind)) {
      const auto key = std::make_tuple(translation(0), translation(1), translation(2), index.first, index.second);
      auto found = requestIndex.find(key);
      if (found == requestIndex.end()) {
        found = requestIndex.emplace(key, requests.size()).first;
        requests.push_back(realSpaceElementRequest{translation, index.first, index.second});
      }
      bondRequests[b].push_back(found->second);
    }
  }
  return kind == bondCurveKind::overlapPopulation    ? overlapMatrixGetter()
         : kind == bondCurveKind::hamiltonPopulation ? fockianMatrixGetter()
                                                     : densityMatrixGetter();
}
