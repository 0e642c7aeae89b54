// The bonding-curve files of the two-centre bonds ("COOPCAR.tervane",
// "COHPCAR.tervane", "COBICAR.tervane") and their integrated values at the Fermi
// level ("ICOOPLIST.tervane", ...). All real-space elements one file needs are
// summed in one pass over the k-points before the bonds' curves are integrated.

#include <Eigen/Core>
#include <boost/algorithm/string.hpp>
#include <boost/progress.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "IO/readers.h"
#include "IO/resultFiles.h"
#include "LCAO/BungeSTO.h"
#include "LCAO/LCAOCrystal.h"
#include "common/Atom.h"
#include "common/keywords.h"
#include "common/parameters.h"
#include "utils/errors.h"
#include "utils/tervaneCout.h"

namespace {

//! a grid energy this close to 0 (eV, relative to the Fermi level) is the Fermi level
constexpr double fermiLevelGridTolerance = 1e-10;

//! printf-style formatting of one line or field
template <typename... Args>
std::string formatted(const std::string& format, Args... args) {
  const int length = std::snprintf(nullptr, 0, format.c_str(), args...);
  if (length <= 0) return std::string();
  std::vector<char> buffer(static_cast<size_t>(length) + 1);
  std::snprintf(buffer.data(), buffer.size(), format.c_str(), args...);
  return std::string(buffer.data(), static_cast<size_t>(length));
}

//! value in fixed notation with decimals places, the same text as printf's "%.*f", into
//! buffer; returns its length
size_t fixedText(std::vector<char>& buffer, double value, int decimals) {
  const std::to_chars_result written =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, decimals);
  if (written.ec == std::errc()) return static_cast<size_t>(written.ptr - buffer.data());
  const int length = std::snprintf(nullptr, 0, "%.*f", decimals, value);
  buffer.resize(std::max(buffer.size(), static_cast<size_t>(length) + 1));
  std::snprintf(buffer.data(), buffer.size(), "%.*f", decimals, value);
  return static_cast<size_t>(length);
}

//! the table in fixed notation with decimals places, every entry right-aligned to the widest
//! entry of the whole table, one blank between entries, no line end after the last row.
//! Two passes, the first for the width, so that the text is never held beyond one row:
//! a table of orbital-wise curves has tens of millions of entries.
void writeTable(std::ostream& out, const Eigen::MatrixXd& table, int decimals) {
  // room for the widest fixed-notation double (309 digits, sign, point) and its decimals
  std::vector<char> buffer(static_cast<size_t>(std::max(decimals, 0)) + 320);
  size_t width = 0;
  for (Eigen::Index i = 0; i < table.rows(); ++i) {
    for (Eigen::Index j = 0; j < table.cols(); ++j) width = std::max(width, fixedText(buffer, table(i, j), decimals));
  }
  std::string line;
  for (Eigen::Index i = 0; i < table.rows(); ++i) {
    line.clear();
    if (i > 0) line += '\n';
    for (Eigen::Index j = 0; j < table.cols(); ++j) {
      const size_t length = fixedText(buffer, table(i, j), decimals);
      if (j > 0) line += ' ';
      line.append(width - length, ' ');
      line.append(buffer.data(), length);
    }
    out << line;
  }
}

//! the curves the writer asks for, by upper-case type
bondCurveKind curveKindOf(const std::string& type) {
  if (type == pCOOPtype) return bondCurveKind::overlapPopulation;
  if (type == pCOHPtype) return bondCurveKind::hamiltonPopulation;
  if (type == COBItype) return bondCurveKind::bondIndex;
  throw std::runtime_error("invalid call to writeCOXPCAR");
}

//! the translation component as a whole number, truncated toward zero
int wholeTranslation(double component) { return static_cast<int>(component); }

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
  for (const COInteraction* bond : bonds) {
    if (!bond->isOrbitalwise()) ++number;
    curveFile << bond->getTitle(number) << "\n";
  }

  // Every real-space element of the file in one pass over the k-points per spin; the
  // overlap and density matrices hold no spin, so their elements serve every channel.
  std::vector<realSpaceElementRequest> requests;
  std::vector<std::vector<size_t>> bondRequests;
  const kpointMatrixGetter getter = bondElementRequests(bonds, kind, requests, bondRequests);
  const bool spinDependent = kind == bondCurveKind::hamiltonPopulation;

  const Eigen::Index block = 2 * curves + 2;
  Eigen::MatrixXd table = Eigen::MatrixXd::Zero(points, 1 + spins * block);
  table.col(0) = energyGrid(_energyRangeMin - fermiLevel, _energyRangeMax - fermiLevel, points).matrix();
  boost::progress_display progress(static_cast<unsigned long>(bonds.size() * static_cast<size_t>(spins)), std::cout,
                                   "\n", "", "");
  std::vector<std::complex<double>> sums;
  for (int s = 0; s < spins; ++s) {
    if (s == 0 || spinDependent) sums = fourierTransformNumbersToRealspace(getter, requests, s, 1.0);
    const Eigen::Index start = 1 + s * block;
    Eigen::Index column = start + 2;
    for (size_t b = 0; b < bonds.size(); ++b) {
      std::vector<double> elements;
      elements.reserve(bondRequests[b].size());
      for (size_t r : bondRequests[b]) elements.push_back(sums[r].real());
      const Eigen::ArrayXXd curve = bonds[b]->curvesFromRealSpaceElements(kind, s, elements);
      const Eigen::Index width = 2 * static_cast<Eigen::Index>(bonds[b]->getTotalNumberOfInteractions());
      table.middleCols(column, width) = curve.matrix();
      for (Eigen::Index pair = 0; pair < width; pair += 2) table.middleCols(start, 2) += curve.middleCols(pair, 2).matrix();
      column += width;
      ++progress;
    }
    if (curves > 0) table.middleCols(start, 2) /= static_cast<double>(curves);
  }
  writeTable(curveFile, table, _getDecimalPlaces());
  curveFileResult.commit();

  Eigen::Index fermiRow = 0;
  table.col(0).cwiseAbs().minCoeff(&fermiRow);
  if (!(std::abs(table(fermiRow, 0)) <= fermiLevelGridTolerance)) {
    *tervaneCoutPtr << "\nWARNING: The exact Fermi level is not part of your energy scale. Writing of\n"
                    << "WARNING: " << listFilename << " is prevented. Try not to use the "
                    << forceExactEnergyWindowKeyword << " keyword." << std::endl;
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
    Eigen::Index column = 1 + s * block + 2;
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
                              table(fermiRow, column + 1))
                 << "\n";
        column += 2;
        continue;
      }
      for (const BungeSTO* f : bond->getAtom1()->getLocalBasisFunctions()) {
        for (const BungeSTO* g : bond->getAtom2()->getLocalBasisFunctions()) {
          listFile << formatted(rowFormat, row, (label2 + "_" + g->getName()).c_str(),
                                (label1 + "_" + f->getName()).c_str(), bond->getDistance(), t1, t2, t3,
                                table(fermiRow, column + 1))
                   << "\n";
          column += 2;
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
