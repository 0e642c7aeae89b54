// Ewald site potentials and Madelung energies of the crystal's Mulliken and
// Loewdin charges, for the default splitting parameter and those of the
// "EwaldSum" lines, and the two files that show them. The sums themselves take
// the structure factors of a whole row of wave vectors at once (ewaldSum.h);
// getStructureFactor gives one of them on its own.

#include <boost/progress.hpp>

#include <Eigen/Core>
#include <cmath>
#include <complex>
#include <iostream>
#include <istream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "IO/readers.h"
#include "LCAO/LCAOCrystal.h"
#include "LCAO/ewaldFiles.h"
#include "LCAO/ewaldSum.h"
#include "common/keywords.h"
#include "common/parameters.h"
#include "utils/errors.h"
#include "utils/tervaneCout.h"

namespace {

//! the charge models in the order of the result arrays
const std::vector<std::string> chargeModelNames{"Mulliken", "Loewdin"};

//! 10^-"EwaldAccuracy", or the default when the keyword or its value is missing
double ewaldAccuracyOfRun() {
  // Only a std::runtime_error from the reader falls back to the default; any other exception
  // leaves this function.
  double exponent = 0.0;
  try {
    exponent = readCaseInsensitiveKeywordFromFile<double>(controlFilename, EwaldAccuracyKeyword);
  } catch (const std::runtime_error&) {
    return ewaldDefaultAccuracy;
  }
  return ewaldAccuracyFromExponent(exponent);
}

}  // namespace

// When the skip keyword is present, the method returns before it reads or changes any stored Ewald
// result.
void LCAOCrystal::calcEwaldSum() {
  if (checkForInsensitiveKeywordInFile(controlFilename, skipMadelungKeyword)) return;
  *tervaneCoutPtr << std::endl << "calculating Madelung energies..." << std::flush;

  const Eigen::Index atoms = static_cast<Eigen::Index>(_atoms.size());
  // The comma initializer below needs exactly one charge per atom in each vector, so the counts
  // are checked before any sum starts.
  if (_mullikenCharge.size() != atoms || _loewdinCharge.size() != atoms)
    throwWithErrorLine("Madelung energies need one Mulliken and one Loewdin charge per atom; found " +
                       std::to_string(_mullikenCharge.size()) + " and " + std::to_string(_loewdinCharge.size()) +
                       " charges for " + std::to_string(atoms) + " atoms");
  // A crystal without atoms may lack a unit cell; the identity lattice below then stands in, and
  // no sum has any site to visit.
  if (atoms > 0 && !_unitCell) throwWithErrorLine("Madelung energies need the unit cell of the crystal");

  _ewaldConvCrit = ewaldAccuracyOfRun();
  std::vector<double> parameters;
  {
    // The buffer lives only in this block, so the control file is read completely before the sums
    // start.
    const std::unique_ptr<std::streambuf> buffer = readingBuffer(controlFilename);
    std::istream controlLines(buffer.get());
    parameters = readEwaldSplittingParameters(controlLines);
  }

  // Column 0 holds the Mulliken charges and column 1 the Loewdin charges, the same order as
  // chargeModelNames.
  Eigen::MatrixXd charges(atoms, 2);
  charges << _mullikenCharge, _loewdinCharge;
  Eigen::Matrix3Xd positions(3, atoms);
  for (Eigen::Index a = 0; a < atoms; ++a) positions.col(a) = _atoms[static_cast<size_t>(a)]->getCoordinatesReal();
  const Eigen::Matrix3d lattice = _unitCell ? _unitCell->getLatticeReal() : Eigen::Matrix3d::Identity();

  // The returned list replaces the stored parameters, and it alone sets the step count and the
  // results that writeEwaldFiles shows.
  _EwaldSplittingParameter =
      summableSplittingParameters(lattice, charges, parameters, _ewaldConvCrit);
  noteNetCharges(charges, chargeModelNames);

  // There is one step per charge model, atom and parameter; for example, 4 atoms and 3 parameters
  // give 2·4·3 = 24 steps.
  const std::size_t steps = 2 * static_cast<std::size_t>(atoms) * _EwaldSplittingParameter.size();
  // a display of no steps would divide by zero; a crystal without atoms has nothing to show
  std::unique_ptr<boost::progress_display> progress;
  if (steps > 0)
    progress.reset(new boost::progress_display(static_cast<unsigned long>(steps), std::cout, "\n", "", ""));
  calcEwaldSumsForParameters(lattice, positions, charges, _EwaldSplittingParameter, _ewaldConvCrit,
                             _sitePotentials, _EwaldEnergies, [&progress](std::size_t done) {
                               if (progress) *progress += static_cast<unsigned long>(done);
                             });
}

void LCAOCrystal::writeEwaldFiles(std::string sitePotentialFilename, std::string madelungFilename) {
  *tervaneCoutPtr << std::endl
                  << "writing " << SitePotentialFilename << " and " << MadelungFilename << "..." << std::flush;
  // The same skip keyword as in calcEwaldSum is checked here, so no file is written from results
  // that were never computed.
  if (checkForInsensitiveKeywordInFile(controlFilename, skipMadelungKeyword)) {
    *tervaneCoutPtr << std::endl
                    << "skipping writing " << SitePotentialFilename << " and " << MadelungFilename << "..."
                    << std::flush;
    return;
  }
  const int decimalPlaces = checkForInsensitiveKeywordInFile(controlFilename, decimalPlacesForOutputFiles)
                                ? _getDecimalPlaces()
                                : ewaldFilesDefaultDecimalPlaces;
  std::vector<std::string> symbols;
  // The symbols follow _atoms, which is the order in which the positions and charges were filled.
  for (const AtomPtr& atom : _atoms) symbols.push_back(atom->getElementSymbolForPrinting());
  writeSitePotentialsFile(sitePotentialFilename, symbols, _EwaldSplittingParameter, _sitePotentials, _EwaldEnergies,
                          decimalPlaces);
  writeMadelungEnergiesFile(madelungFilename, _EwaldSplittingParameter, _EwaldEnergies, decimalPlaces);
}

std::complex<double> LCAOCrystal::getStructureFactor(int atom, Eigen::Vector3d g, Eigen::VectorXd charges) const {
  // An empty crystal gives 0 before the index check, so any atom index passes in that case.
  if (_atoms.empty()) return 0.0;
  if (atom < 0 || static_cast<size_t>(atom) >= _atoms.size()) {
    throwWithErrorLine("structure factor about atom " + std::to_string(atom + 1) + " of a crystal with " +
                       std::to_string(_atoms.size()) + " atoms");
  }
  if (charges.size() != static_cast<Eigen::Index>(_atoms.size())) {
    throwWithErrorLine("structure factor with " + std::to_string(charges.size()) + " charges for " +
                       std::to_string(_atoms.size()) + " atoms");
  }
  const Eigen::Vector3d& origin = _atoms[static_cast<size_t>(atom)]->getCoordinatesFrac();
  std::complex<double> sum = 0.0;
  for (size_t j = 0; j < _atoms.size(); ++j) {
    // The phase is g dotted with the fractional offset from the chosen atom; for example, g =
    // (2π,0,0) and an offset of (0.5,0,0) give π, so that atom adds −q_j.
    const double angle = g.dot(_atoms[j]->getCoordinatesFrac() - origin);
    sum += charges(static_cast<Eigen::Index>(j)) * std::complex<double>(std::cos(angle), std::sin(angle));
  }
  return sum;
}
