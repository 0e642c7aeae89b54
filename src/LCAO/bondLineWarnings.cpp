#include "LCAO/bondLineWarnings.h"

#include <cmath>
#include <sstream>

#include "common/parameters.h"
#include "utils/tervaneCout.h"

void requireAtomOfTheCell(unsigned long number, std::size_t atoms, const std::string& keyword) {
  if (number >= 1 && number <= atoms) return;
  throw unusableBondLine("atom " + std::to_string(number) + " in a " + keyword + " line of the " +
                         controlFilename + " file does not exist: the cell has " + std::to_string(atoms) +
                         (atoms == 1 ? " atom, numbered 1." : " atoms, numbered 1 to " + std::to_string(atoms) + "."));
}

void requireUsableCell(const Eigen::Vector3d& cell, const std::string& keyword) {
  bool usable = true;
  for (int k = 0; k < 3; ++k) {
    usable = usable && std::abs(cell(k)) <= largestBondLineCell && std::floor(cell(k)) == cell(k);
  }
  if (usable) return;
  std::ostringstream text;
  text << "the cell " << cell(0) << " " << cell(1) << " " << cell(2) << " in a " << keyword << " line of the "
       << controlFilename << " file is no lattice translation: whole numbers of size at most "
       << static_cast<long>(largestBondLineCell) << " are.";
  throw unusableBondLine(text.str());
}

std::string unusableBondLineReason(const std::exception_ptr& failure) {
  try {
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
}
