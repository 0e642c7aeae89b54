/*
 * Builds the messages for bond-selection lines that cannot be used. The require functions throw an
 * unusableBondLine carrying the reason, and selfPairingReason returns a reason as a string.
 * unusableBondLineReason turns a caught failure back into that reason, or into an empty string for
 * any other exception. warnAboutBondLine then writes the two log lines and notes the skipped line
 * for the end-of-run summary, using syntax-error text when the reason is empty.
 */
#include "LCAO/bondLineWarnings.h"

#include <charconv>
#include <cmath>
#include <sstream>

#include "common/parameters.h"
#include "utils/resultWarnings.h"
#include "utils/tervaneCout.h"

void requireAtomOfTheCell(unsigned long number, std::size_t atoms, const std::string& keyword) {
  // With atoms 0 no number passes, so every line throws.
  if (number >= 1 && number <= atoms) return;
  throw unusableBondLine("atom " + std::to_string(number) + " in a " + keyword + " line of the " +
                         controlFilename + " file does not exist: the cell has " + std::to_string(atoms) +
                         (atoms == 1 ? " atom, numbered 1." : " atoms, numbered 1 to " + std::to_string(atoms) + "."));
}

namespace {

//! a cell coordinate as the user wrote it: a whole number in full (1000001, not 1e+06),
//! any other in the fewest digits that read back as the same number
std::string cellCoordinateText(double value) {
  // beyond this a double has no fraction left, and its full digits would mostly be noise
  constexpr double largestWrittenInFull = 1e15;
  char buffer[64];
  // Infinity fails the size test and NaN fails the floor test, so both take the shortest form. For
  // example, 1000001 prints as "1000001" in fixed form and 0.5 prints as "0.5".
  const bool whole = std::abs(value) < largestWrittenInFull && std::floor(value) == value;
  const std::to_chars_result written =
      whole ? std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed)
            : std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, written.ptr);
}

}  // namespace

void requireUsableCell(const Eigen::Vector3d& cell, const std::string& keyword) {
  bool usable = true;
  for (int k = 0; k < 3; ++k) {
    // Any NaN fails both comparisons and any infinity fails the size bound. For example, the cell
    // 1 0.5 0 is refused because floor(0.5) is 0.
    usable = usable && std::abs(cell(k)) <= largestBondLineCell && std::floor(cell(k)) == cell(k);
  }
  if (usable) return;
  std::ostringstream text;
  text << "the cell " << cellCoordinateText(cell(0)) << " " << cellCoordinateText(cell(1)) << " "
       << cellCoordinateText(cell(2)) << " in a " << keyword << " line of the "
       << controlFilename << " file is no lattice translation: whole numbers of size at most "
       << static_cast<long>(largestBondLineCell) << " are.";
  throw unusableBondLine(text.str());
}

std::string selfPairingReason(unsigned long atom, const std::string& keyword) {
  return "a " + keyword + " line of the " + controlFilename + " file pairs atom " + std::to_string(atom) +
         " with itself in the same cell: that is no bond, and its curves would be the atom's on-site terms; a "
         "bond to one of its images names the image's cell (\"cell 1 0 0\").";
}

std::string unusableBondLineReason(const std::exception_ptr& failure) {
  try {
    // Rethrowing is how the type held by the exception_ptr is tested. The empty result for any
    // other type makes warnAboutBondLine report a syntax error.
    std::rethrow_exception(failure);
  } catch (const unusableBondLine& unusable) {
    return unusable.what();
  } catch (...) {
    return "";
  }
}

void warnAboutBondLine(const std::string& keyword, const std::string& line, const std::string& reason) {
  *tervaneCoutPtr << "\nWARNING: "
                  << (reason.empty() ? "There is a syntax error in a " + keyword + " line in the " + controlFilename +
                                           " file."
                                     : reason)
                  << "\nWARNING: ignoring line \"" << line << "\"" << std::flush;
  // A skipped bond line changes which bonds the results hold; a long log must not bury it.
  noteResultChangingWarning("the " + controlFilename + " line \"" + line + "\" is ignored: " +
                            (reason.empty() ? "it cannot be read (see the " + keyword + " syntax in docs/guide.md)."
                                            : reason));
}

void warnOfLineThatFindsNo(const std::string& entry, const std::string& line) {
  printSummarizedWarningLine("the " + controlFilename + " line \"" + line + "\" finds no " + entry + ".");
}
