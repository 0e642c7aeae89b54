// Bond-weighted distribution functions: the integrated bonding value (pCOOP,
// pCOHP or COBI up to the Fermi level) of every distinct selected bond, binned by
// bond length. The bins are contiguous, of the requested width from the shortest
// bond on, and the last one also takes the longest bond, so every distinct bond
// is counted in exactly one bin and the bins add up to the sum over the bonds.

#include <Eigen/Core>
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "IO/readers.h"
#include "IO/resultFiles.h"
#include "LCAO/COInteraction.h"
#include "LCAO/LCAOCrystal.h"
#include "LCAO/controlValueChecks.h"
#include "common/energyCurve.h"
#include "common/keywords.h"
#include "common/parameters.h"
#include "utils/errors.h"

namespace {

//! bin width when "BWDF" gives none, or none that is positive and finite, Angstrom
constexpr double defaultBinWidth = 0.02;
//! most bins a table may have; a smaller width is an input error, not a table to allocate
constexpr double maximumBins = 1e7;

//! the table in fixed notation with decimals places, every entry right-aligned to the
//! widest entry of the whole table, one blank between entries, no line end after the last row
std::string tableText(const Eigen::MatrixXd& table, int decimals) {
  std::vector<std::string> entries;
  size_t width = 0;
  for (Eigen::Index i = 0; i < table.rows(); ++i)
    for (Eigen::Index j = 0; j < table.cols(); ++j) {
      const int length = std::snprintf(nullptr, 0, "%.*f", decimals, table(i, j));
      std::string entry(static_cast<size_t>(std::max(length, 0)) + 1, '\0');
      std::snprintf(&entry[0], entry.size(), "%.*f", decimals, table(i, j));
      entry.resize(static_cast<size_t>(std::max(length, 0)));
      width = std::max(width, entry.size());
      entries.push_back(entry);
    }
  std::string text;
  size_t next = 0;
  for (Eigen::Index i = 0; i < table.rows(); ++i) {
    if (i > 0) text += "\n";
    for (Eigen::Index j = 0; j < table.cols(); ++j, ++next) {
      if (j > 0) text += ' ';
      text += std::string(width - entries[next].size(), ' ') + entries[next];
    }
  }
  return text;
}

}  // namespace

void LCAOCrystal::writeBWDF(std::string type) {
  if (!checkForInsensitiveKeywordInFile(controlFilename, bwdfKeyword)) return;

  const double width = bwdfBinWidthOfControlFile(defaultBinWidth);

  std::string filename;
  bondCurveKind kind;
  if (type == pCOOPtype) {
    filename = bwdfCOOPFilename;
    kind = bondCurveKind::overlapPopulation;
  } else if (type == pCOHPtype) {
    if (!checkForInsensitiveKeywordInFile(controlFilename, bwdfCOHPKeyword)) return;
    filename = bwdfCOHPFilename;
    kind = bondCurveKind::hamiltonPopulation;
  } else if (type == COBItype) {
    if (!checkForInsensitiveKeywordInFile(controlFilename, bwdfCOBIKeyword)) return;
    filename = bwdfCOBIFilename;
    kind = bondCurveKind::bondIndex;
  } else {
    throw std::runtime_error("invalid call to writeCOXPCAR");
  }

  // The same atom pair at exactly the same length counts once (the first of its entries),
  // whatever the cell it is taken in, so bonds of one pair to several images do not add up.
  const std::set<COInteraction> distinct(_interactions.begin(), _interactions.end());
  const int spins = static_cast<int>(_numberOfSpins);
  const double shortest = distinct.empty() ? 0.0 : distinct.begin()->getDistance();
  const double longest = distinct.empty() ? 0.0 : distinct.rbegin()->getDistance();
  const double binCount = std::max(1.0, std::ceil((longest - shortest) / width));
  if (!(binCount <= maximumBins))
    throwWithErrorLine(bwdfKeyword + ": a bin width of " + std::to_string(width) + " Angstrom gives more than " +
                       std::to_string(static_cast<long>(maximumBins)) + " bins for bonds from " +
                       std::to_string(shortest) + " to " + std::to_string(longest) + " Angstrom");
  const Eigen::Index bins = distinct.empty() ? 0 : static_cast<Eigen::Index>(binCount);

  Eigen::MatrixXd table = Eigen::MatrixXd::Zero(bins + 1, spins + 1);
  for (Eigen::Index r = 1; r <= bins; ++r) table(r, 0) = shortest + (static_cast<double>(r) - 0.5) * width;

  if (!distinct.empty()) {
    // Every real-space element of the distinct bonds in one pass over the k-points per spin.
    std::vector<const COInteraction*> bonds;
    for (const COInteraction& bond : distinct) bonds.push_back(&bond);
    std::vector<realSpaceElementRequest> requests;
    std::vector<std::vector<size_t>> bondRequests;
    const kpointMatrixGetter getter = bondElementRequests(bonds, kind, requests, bondRequests);

    Eigen::Index fermiRow = 0;
    energyGrid(_energyRangeMin - _fermiLevel, _energyRangeMax - _fermiLevel, _energyRangePoints)
        .abs()
        .minCoeff(&fermiRow);

    std::vector<std::complex<double>> sums;
    for (int s = 0; s < spins; ++s) {
      if (s == 0 || kind == bondCurveKind::hamiltonPopulation)
        sums = fourierTransformNumbersToRealspace(getter, requests, s, 1.0);
      for (size_t b = 0; b < bonds.size(); ++b) {
        std::vector<double> elements;
        elements.reserve(bondRequests[b].size());
        for (size_t r : bondRequests[b]) elements.push_back(sums[r].real());
        const Eigen::ArrayXXd curves = bonds[b]->curvesFromRealSpaceElements(kind, s, elements);
        // An orbital-wise entry holds the bond as one curve per orbital pair.
        double integrated = 0.0;
        for (Eigen::Index column = 1; column < curves.cols() && fermiRow < curves.rows(); column += 2)
          integrated += curves(fermiRow, column);
        const double offset = std::floor((bonds[b]->getDistance() - shortest) / width);
        const Eigen::Index bin = std::min<Eigen::Index>(bins - 1, static_cast<Eigen::Index>(std::max(0.0, offset)));
        table(bin + 1, 1 + s) += integrated;
      }
    }
  }

  ResultTextFile file(filename);
  file.stream() << tableText(table, _getDecimalPlaces());
  file.commit();
}
