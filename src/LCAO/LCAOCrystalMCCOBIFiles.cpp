// The multi-centre COBI files (curves, integrated two-centre and multi-centre
// lists) and the absolute COBI file with its bonding, antibonding and
// nonbonding parts.

#include <Eigen/Core>
#include <boost/format.hpp>
#include <boost/progress.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "IO/readers.h"
#include "IO/resultFiles.h"
#include "LCAO/BungeSTO.h"
#include "LCAO/LCAOCrystal.h"
#include "LCAO/controlValueChecks.h"
#include "common/keywords.h"
#include "common/parameters.h"
#include "utils/errors.h"
#include "utils/tervaneCout.h"

namespace {

//! how far from 0 eV the nearest grid point may lie and still stand for the Fermi level
constexpr double fermiLevelGridTolerance = 1e-10;

//! printf-style formatting of one field or line
template <typename... Args>
std::string formatted(const std::string& format, Args... args) {
  // boost::format takes each argument in order through the pack expansion below; str() throws if
  // fewer arguments were fed than the format asks for.
  boost::format text(format);
  using expand = int[];
  (void)expand{0, ((void)(text % args), 0)...};
  return text.str();
}

//! opens name for writing, replacing it when complete; throws after an "ERROR: " line naming
//! it when it cannot
std::unique_ptr<ResultTextFile> openResultFile(const std::string& name) {
  return std::unique_ptr<ResultTextFile>(new ResultTextFile(name, "cannot write the result file " + name + "."));
}

//! the data block: fixed notation with decimalPlaces, every number right-aligned to the widest
//! of the whole table, one blank between numbers, no line end after the last row
void writeTable(std::ofstream& out, const Eigen::ArrayXXd& table, int decimalPlaces) {
  // Fixed notation makes the precision count the digits after the decimal point.
  out.setf(std::ios::fixed, std::ios::floatfield);
  out.precision(decimalPlaces);
  // StreamPrecision keeps the precision set above, and flag 0 leaves the columns aligned.
  const Eigen::IOFormat format(Eigen::StreamPrecision, 0, " ", "\n", "", "", "", "");
  out << table.matrix().format(format);
}

//! the row of the grid energy (relative to the Fermi level) closest to 0, the first on a tie
Eigen::Index fermiRow(const Eigen::ArrayXd& energies) {
  // For example, the energies −0.1, 0.05 and 0.2 give row 1; a strict < keeps the earlier row on a
  // tie.
  Eigen::Index row = 0;
  for (Eigen::Index i = 1; i < energies.size(); ++i) {
    if (std::fabs(energies(i)) < std::fabs(energies(row))) row = i;
  }
  return row;
}

//! a progress bar on standard output for steps steps (none for zero steps)
std::unique_ptr<boost::progress_display> progressBar(unsigned long steps) {
  std::unique_ptr<boost::progress_display> bar;
  // A progress display given zero steps would divide by zero, so none is made.
  if (steps > 0) bar.reset(new boost::progress_display(steps, std::cout, "\n", "", ""));
  return bar;
}

//! combination k of a multi-centre bond as its NcICOBILIST line names it: the centres with
//! their cells, or the combination's orbitals when orbital-wise
std::string multiCentreLabel(const MCCOInteraction& entry, Eigen::Index k) {
  if (entry.isOrbitalwise()) return entry.getTitleOfSingleInteraction(static_cast<size_t>(k));
  std::string label;
  for (int m = 0; m < static_cast<int>(entry.getNumberOfAtoms()); ++m) {
    if (m > 0) label += "->";
    // Each centre is written with its cell, and the centres are joined by "->".
    label += entry.getElementSymbolWithAtomIndexForPrinting(m) + entry.getTranslationString(static_cast<size_t>(m));
  }
  return label;
}

//! refuses a table of multi-centre curves with a value that is not finite, the first named
//! by its curve, bond, energy and spin. Column 0 holds the energies, then per spin each bond
//! of shown in turn its parts (parts[p] names part p: "COBI", "bonding absCOBI", ...), each
//! part a value and its integral per combination of the bond.
void requireFiniteMultiCentreTable(const Eigen::ArrayXXd& table, const std::string& target, int decimalPlaces,
                                   const std::vector<MCCOInteraction>& entries, const std::vector<size_t>& shown,
                                   const std::vector<std::string>& parts) {
  // The table is column-major, so flat index i lies at row i % rows and column i / rows; with 10
  // rows, i = 23 is row 3, column 2.
  requireFiniteResults(table.data(), static_cast<size_t>(table.size()), target, [&](size_t i) {
    const Eigen::Index row = static_cast<Eigen::Index>(i) % table.rows();
    Eigen::Index column = static_cast<Eigen::Index>(i) / table.rows();
    const std::string energy = atEnergyWords(table(row, 0), decimalPlaces);
    if (column == 0) return "the energy of row " + std::to_string(row + 1);
    --column;
    // The loop subtracts whole bond blocks, one spin after another, until the column falls inside
    // a block.
    for (Eigen::Index spin = 1; spin < table.cols(); ++spin) {
      for (size_t e : shown) {
        const MCCOInteraction& entry = entries[e];
        // Each combination has two columns, a value and then its integral, so an odd offset names
        // the integral. For example, with 3 combinations (width 6) and two parts, column 8 is part
        // 1 at offset 2, the value of combination 1.
        const Eigen::Index width = 2 * static_cast<Eigen::Index>(entry.getTotalNumberOfInteractions());
        if (column >= width * static_cast<Eigen::Index>(parts.size())) {
          column -= width * static_cast<Eigen::Index>(parts.size());
          continue;
        }
        const std::string& part = parts[static_cast<size_t>(column / width)];
        const Eigen::Index within = column % width;
        return std::string(within % 2 == 1 ? "the integrated " : "the ") + part + " of " +
               multiCentreLabel(entry, within / 2) + " " + energy + ", spin " + std::to_string(spin);
      }
    }
    // This is reached only when no bond block contains the column.
    return "column " + std::to_string(i / static_cast<size_t>(table.rows()) + 1) + " " + energy;
  });
}

}  // namespace

// Nothing is opened when COBI is skipped, interactions are off, or there are no multi-centre
// bonds.
void LCAOCrystal::writeNcCOBICAR() {
  if (checkForInsensitiveKeywordInFile(controlFilename, skipCOBIKeyword) ||
      checkForInsensitiveKeywordInFile(controlFilename, noInteractionKeyword) || _mcInteractions.empty()) {
    return;
  }
  const std::string curveName = COBItype + COXPCARFilenameSuffix;
  const std::string listName = ICOXPLISTFilenamePrefix + COBItype + ICOXPLISTFilenameSuffix;
  const std::string ncListName = "Nc" + listName;
  *tervaneCoutPtr << std::endl << "Writing " << curveName << std::flush;
  if (!_interactions.empty()) *tervaneCoutPtr << ", " << listName << std::flush;
  *tervaneCoutPtr << " and " << ncListName << "..." << std::flush;

  const std::unique_ptr<ResultTextFile> curveFileResult = openResultFile(curveName);
  std::ofstream* const curveFile = &curveFileResult->stream();
  const auto spins = static_cast<Eigen::Index>(_numberOfSpins);
  const Eigen::Index points = _energyRangePoints;
  Eigen::Index curves = 0;
  // curves counts every combination of every entry; it sets the header and the table width.
  for (const MCCOInteraction& entry : _mcInteractions) curves += static_cast<Eigen::Index>(entry.getTotalNumberOfInteractions());
  *curveFile << "ESCALE ; " << COBItype
             << " file generated by TERVANE. Energy is shifted such that the Fermi level lies at 0 eV.\n";
  *curveFile << formatted("%10ld %10ld %10d %13.5e %13.5e %13.5e ", static_cast<long>(curves),
                          static_cast<long>(spins), _energyRangePoints, _energyRangeMin, _energyRangeMax, _fermiLevel)
             << "\n";
  // The number grows only at entries that are not orbital-wise, so an orbital-wise entry carries
  // the number of the plain entry before it.
  int number = 0;
  for (const MCCOInteraction& entry : _mcInteractions) {
    if (!entry.isOrbitalwise()) ++number;
    *curveFile << entry.getTitle(number);
  }
  *curveFile << "\n";

  // Column 0 holds the energies; each spin then has 2·curves columns, a value and an integral per
  // combination, in entry order.
  Eigen::ArrayXXd table = Eigen::ArrayXXd::Zero(points, 1 + 2 * curves * spins);
  // The grid is shifted so that 0 eV is the Fermi level.
  table.col(0) = energyGrid(_energyRangeMin - _fermiLevel, _energyRangeMax - _fermiLevel, points);
  {
    // The display counts one step per entry and spin.
    const auto bar = progressBar(static_cast<unsigned long>(_mcInteractions.size()) * static_cast<unsigned long>(spins));
    // One workspace serves every getNcCOBI call.
    NcCOBIWorkspace workspace;
    for (Eigen::Index s = 0; s < spins; ++s) {
      Eigen::Index column = 1 + 2 * curves * s;
      for (MCCOInteraction& entry : _mcInteractions) {
        const auto permutations = static_cast<double>(entry.getNumberOfPermutations());
        const Eigen::Index width = 2 * static_cast<Eigen::Index>(entry.getTotalNumberOfInteractions());
        // The entry's curves are multiplied by its number of permutations before they are stored.
        table.middleCols(column, width) = entry.getNcCOBI(static_cast<int>(s), &workspace) * permutations;
        column += width;
        if (bar) ++*bar;
      }
    }
  }
  const int decimalPlaces = _getDecimalPlaces();
  std::vector<size_t> every(_mcInteractions.size());
  for (size_t e = 0; e < every.size(); ++e) every[e] = e;
  requireFiniteMultiCentreTable(table, curveName, decimalPlaces, _mcInteractions, every, {COBItype});
  writeTable(*curveFile, table, decimalPlaces);
  // The curve file is committed before either list file is opened, so it stands even if a later
  // step fails.
  curveFileResult->commit();

  const Eigen::Index f = fermiRow(table.col(0));
  // Both list files read the integrated column at this row, so they are written only when a grid
  // point lies within 1e-10 eV of the Fermi level.
  const bool onGrid = std::fabs(table(f, 0)) <= fermiLevelGridTolerance;
  // For example, 5 decimals give the field "%18.5f ".
  const int valueWidth = decimalPlaces + 13;
  const std::string valueFormat = "%" + std::to_string(valueWidth) + "." + std::to_string(decimalPlaces) + "f ";

  if (!onGrid) {
    warnFermiLevelOffGrid(listName);
  } else {
    const std::unique_ptr<ResultTextFile> listResult = openResultFile(listName);
    std::ofstream* const list = &listResult->stream();
    for (Eigen::Index s = 0; s < spins; ++s) {
      *list << formatted("%7s %12s %12s %12s %15s ", COBItype + "#", "atomMU", "atomNU", "distance",
                         "translation")
            << formatted("%" + std::to_string(valueWidth) + "s ",
                         ICOXPLISTFilenamePrefix + COBItype + " (at) eF")
            << "  for spin  " << s + 1 << "\n";
      // The row number grows only at plain two-centre entries; orbital-wise rows repeat the number
      // of their plain entry.
      int row = 0;
      Eigen::Index offset = 1 + 2 * curves * s;
      for (const MCCOInteraction& entry : _mcInteractions) {
        const Eigen::Index width = 2 * static_cast<Eigen::Index>(entry.getTotalNumberOfInteractions());
        // Only two-centre entries appear in this list, but the offset still advances past the
        // others below.
        if (entry.getNumberOfAtoms() == 2) {
          const std::vector<Eigen::Vector3d> cells = entry.getTranslation();
          int shift[3];
          // The translation is the second centre's cell minus the first's, each cut to an integer.
          for (int c = 0; c < 3; ++c) shift[c] = static_cast<int>(cells[1](c)) - static_cast<int>(cells[0](c));
          // An entry without distances is listed with distance 0.
          const double distance = entry.getDistance().size() > 0 ? entry.getDistance()(0) : 0.0;
          const std::string first = entry.getElementSymbolWithAtomIndexForPrinting(0);
          const std::string second = entry.getElementSymbolWithAtomIndexForPrinting(1);
          // Each row takes the integrated column of its pair at the Fermi row.
          const auto writeRow = [&](const std::string& mu, const std::string& nu, Eigen::Index pair) {
            *list << formatted("%7d %12s %12s %12.5f %7d %3d %3d ", row, mu, nu, distance, shift[0],
                               shift[1], shift[2])
                  << formatted(valueFormat, table(f, offset + 2 * pair + 1)) << "\n";
          };
          if (!entry.isOrbitalwise()) {
            ++row;
            writeRow(first, second, 0);
          } else {
            // Pairs are counted with the first atom's functions outer and the second's inner, and
            // this count picks the columns.
            const std::vector<BungeSTO*> firstFunctions = entry.getAtom(0)->getLocalBasisFunctions();
            const std::vector<BungeSTO*> secondFunctions = entry.getAtom(1)->getLocalBasisFunctions();
            Eigen::Index pair = 0;
            for (const BungeSTO* i : firstFunctions) {
              for (const BungeSTO* j : secondFunctions) {
                writeRow(first + "_" + i->getName(), second + "_" + j->getName(), pair++);
              }
            }
          }
        }
        // The offset advances for every entry, so the columns of later entries stay in step with
        // the table.
        offset += width;
      }
    }
    listResult->commit();
  }

  if (!onGrid) {
    warnFermiLevelOffGrid(ncListName);
    return;
  }
  const std::unique_ptr<ResultTextFile> ncListResult = openResultFile(ncListName);
  std::ofstream* const ncList = &ncListResult->stream();
  for (Eigen::Index s = 0; s < spins; ++s) {
    *ncList << formatted("%7s %14s ", COBItype + "#", "No. of atoms")
            << formatted("%" + std::to_string(valueWidth) + "s ",
                         "Nc-" + ICOXPLISTFilenamePrefix + COBItype + " (at) eF for spin " + std::to_string(s + 1))
            << " Atoms for Nc-ICOBI\n";
    int row = 0;
    Eigen::Index offset = 1 + 2 * curves * s;
    for (const MCCOInteraction& entry : _mcInteractions) {
      const auto centres = static_cast<int>(entry.getNumberOfAtoms());
      const auto count = static_cast<Eigen::Index>(entry.getTotalNumberOfInteractions());
      // Here the row number counts every plain entry, whatever its number of centres.
      if (!entry.isOrbitalwise()) ++row;
      for (Eigen::Index k = 0; k < count; ++k) {
        const std::string label = multiCentreLabel(entry, k);
        *ncList << formatted("%7d %14d ", row, centres) << formatted(valueFormat, table(f, offset + 2 * k + 1))
                << " " << label << "\n";
      }
      // This advance is the same as the width of the entry's block.
      offset += 2 * count;
    }
  }
  ncListResult->commit();
}

void LCAOCrystal::writeAbsCOBI() {
  if (checkForInsensitiveKeywordInFile(controlFilename, skipCOBIKeyword) ||
      checkForInsensitiveKeywordInFile(controlFilename, noInteractionKeyword)) {
    return;
  }
  std::vector<size_t> flagged;
  for (size_t e = 0; e < _mcInteractions.size(); ++e) {
    if (_mcInteractions[e].isAbsolute()) flagged.push_back(e);
  }
  // Without an absolute entry, no file is written.
  if (flagged.empty()) return;
  const std::string name = "abs" + COBItype + COXPCARFilenameSuffix;
  *tervaneCoutPtr << std::endl << "Writing " << name << "..." << std::flush;

  // the plain entry of the same request: the nearest entry before the flagged one that is
  // neither orbital-resolved nor flagged
  std::vector<size_t> plain(flagged.size());
  for (size_t i = 0; i < flagged.size(); ++i) {
    size_t e = flagged[i];
    while (e > 0 && (_mcInteractions[e - 1].isOrbitalwise() || _mcInteractions[e - 1].isAbsolute())) --e;
    // When e reaches 0, nothing before the flagged entry is plain.
    if (e == 0) {
      throwWithErrorLine("the absolute multi-centre bond " + _mcInteractions[flagged[i]].getTitleOfSingleInteraction(0) +
                         " has no plain bond before it in the bond list.");
    }
    plain[i] = e - 1;
  }

  const std::unique_ptr<ResultTextFile> fileResult = openResultFile(name);
  std::ofstream* const file = &fileResult->stream();
  // Each flagged entry gives three curves (bonding, antibonding, nonbonding), so the header counts
  // 3·F.
  const auto F = static_cast<Eigen::Index>(flagged.size());
  const auto spins = static_cast<Eigen::Index>(_numberOfSpins);
  const Eigen::Index points = _energyRangePoints;
  *file << "ESCALE ; abs" << COBItype
        << " file generated by TERVANE. Energy is shifted such that the Fermi level lies at 0 eV.\n";
  *file << formatted("%10ld %10ld %10d %13.5e %13.5e %13.5e ", static_cast<long>(3 * F), static_cast<long>(spins),
                     _energyRangePoints, _energyRangeMin, _energyRangeMax, _fermiLevel)
        << "\n";
  int number = 0;
  for (const MCCOInteraction& entry : _mcInteractions) {
    if (!entry.isOrbitalwise()) ++number;
    if (!entry.isAbsolute()) continue;
    const std::string title = entry.getTitle(number);
    *file << "bonding " << title << "antibonding " << title << "nonbonding " << title;
  }
  *file << "\n";

  Eigen::ArrayXXd table = Eigen::ArrayXXd::Zero(points, 1 + 6 * F * spins);
  table.col(0) = energyGrid(_energyRangeMin - _fermiLevel, _energyRangeMax - _fermiLevel, points);
  {
    const auto bar = progressBar(static_cast<unsigned long>(3 * F * spins));
    NcCOBIWorkspace workspace;
    Eigen::Index c = 1;
    for (Eigen::Index sigma = 0; sigma < spins; ++sigma) {
      for (size_t i = 0; i < flagged.size(); ++i) {
        // t comes from the absolute entry and s from its plain entry, both for the same spin.
        const Eigen::ArrayXXd t = _mcInteractions[flagged[i]].getNcCOBI(static_cast<int>(sigma), &workspace);
        const Eigen::ArrayXXd s = _mcInteractions[plain[i]].getNcCOBI(static_cast<int>(sigma), &workspace);
        const Eigen::Index w = 2 * static_cast<Eigen::Index>(_mcInteractions[flagged[i]].getTotalNumberOfInteractions());
        // Bonding is the positive part of s, antibonding its negative part, and nonbonding t −
        // |s|; for example, s = −0.3 and t = 0.5 give 0, 0.3 and 0.2. This applies element by
        // element to both the value and the integral.
        table.middleCols(c, 2) = 0.5 * (s.abs() + s);
        table.middleCols(c + w, 2) = 0.5 * (s.abs() - s);
        table.middleCols(c + 2 * w, 2) = t - s.abs();
        if (bar) *bar += 3 * _mcInteractions[flagged[i]].getTotalNumberOfInteractions();
        c += 3 * w;
      }
    }
  }
  // Only the flagged entries are passed, with the three part names, so a value that is not finite
  // is named by its absolute bond.
  requireFiniteMultiCentreTable(table, name, _getDecimalPlaces(), _mcInteractions, flagged,
                                {"bonding abs" + COBItype, "antibonding abs" + COBItype, "nonbonding abs" + COBItype});
  writeTable(*file, table, _getDecimalPlaces());
  fileResult->commit();
}
