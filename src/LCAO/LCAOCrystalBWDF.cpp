// Bond-weighted distribution functions: the integrated bonding value (pCOOP,
// pCOHP or COBI up to the Fermi level) of every distinct selected bond, binned by
// bond length. A bond is its two atoms and the lattice translation between them, so
// the table counts each bond of the crystal once, whichever end names it, however
// often it was selected and in whatever cell; equal bonds of one atom pair to several
// cells each count. The bins are contiguous, of the requested width from the shortest
// bond on, and the last one also takes the longest bond, so every distinct bond is
// counted in exactly one bin and the bins add up to the sum over the bonds.

#include <Eigen/Core>
#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdio>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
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

//! lengths closer than this, Angstrom, lie in one bin: positions written with a few digits
//! less give one bond length as values that differ in their last digits
constexpr double binningTolerance = 1e-6;

//! a bond as its two atoms (0-based, the smaller first) and the lattice translation from the
//! first to the second, the same whichever end names it: atom j to atom i through -T is the
//! bond of atom i to atom j through T, and an atom's bonds to its images through T and -T are one
using bondIdentity = std::tuple<int, int, std::array<long long, 3>>;

bondIdentity identityOf(const COInteraction& bond) {
  int first = bond.getAtomIndex1();
  int second = bond.getAtomIndex2();
  std::array<long long, 3> forward{}, backward{};
  for (int c = 0; c < 3; ++c) {
    // the selection gives whole lattice translations
    forward[static_cast<size_t>(c)] = std::llround(bond.getTranslation()(c));
    backward[static_cast<size_t>(c)] = -forward[static_cast<size_t>(c)];
  }
  if (first > second) {
    std::swap(first, second);
    std::swap(forward, backward);
  }
  if (first == second) forward = std::max(forward, backward);
  return std::make_tuple(first, second, forward);
}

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

  // Each bond once, as its first entry names it, without the orbital-wise or absolute
  // flags of a copy: its value is the bond's own integrated value.
  std::vector<COInteraction> distinct;
  std::set<bondIdentity> seen;
  for (const COInteraction& entry : _interactions) {
    if (!seen.insert(identityOf(entry)).second) continue;
    distinct.emplace_back(entry.getAtom1(), entry.getAtom2(), entry.getDistance(), false, this,
                          entry.getTranslation(), false);
  }
  // Shortest first (an undefined length last), so that the sums do not depend on the order of
  // the control lines or of the atoms.
  std::stable_sort(distinct.begin(), distinct.end());
  const int spins = static_cast<int>(_numberOfSpins);
  const double shortest = distinct.empty() ? 0.0 : distinct.front().getDistance();
  const double longest = distinct.empty() ? 0.0 : distinct.back().getDistance();
  const double binCount = std::max(1.0, std::ceil((longest - shortest - binningTolerance) / width));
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
        const double integrated = fermiRow < curves.rows() && curves.cols() > 1 ? curves(fermiRow, 1) : 0.0;
        const double offset = std::floor((bonds[b]->getDistance() - shortest + binningTolerance) / width);
        const Eigen::Index bin = std::min<Eigen::Index>(bins - 1, static_cast<Eigen::Index>(std::max(0.0, offset)));
        table(bin + 1, 1 + s) += integrated;
      }
    }
  }

  requireFiniteResults(table.data(), static_cast<size_t>(table.size()), filename, [&](size_t i) {
    const Eigen::Index row = static_cast<Eigen::Index>(i) % table.rows();
    const Eigen::Index column = static_cast<Eigen::Index>(i) / table.rows();
    char length[64];
    std::snprintf(length, sizeof length, "%.*f", _getDecimalPlaces(), table(row, 0));
    if (column == 0) return "the bond length of bin " + std::to_string(row);
    return "the summed I" + type + " of the bonds in the bin at " + std::string(length) + " Angstrom, spin " +
           std::to_string(column);
  });
  ResultTextFile file(filename);
  file.stream() << tableText(table, _getDecimalPlaces());
  file.commit();
}
