/*
 * Writes the Ewald result files from the site-potential and Madelung arrays. Each writer first
 * checks that the array shapes match the atom and parameter counts and that every value is finite,
 * naming the first bad one. Only then does it open the ResultCFile, write every block and call
 * commit last. A failed check therefore throws before any file is opened.
 */
#include "LCAO/ewaldFiles.h"

#include <cstdio>
#include <sstream>
#include <string>

#include "IO/resultFiles.h"
#include "common/constants.h"
#include "utils/errors.h"

namespace {

// Indexes 0 and 1 of the first array dimension, named by chargeModelNames.
constexpr std::size_t chargeModels = 2;

void checkEnergies(const std::string& filename, const std::vector<double>& splittingParameters,
                   const boost::multi_array<double, 2>& madelungEnergies) {
  if (madelungEnergies.shape()[0] != chargeModels || madelungEnergies.shape()[1] != splittingParameters.size())
    throwWithErrorLine(filename + ": Madelung energies for " + std::to_string(madelungEnergies.shape()[0]) +
                       " charge models and " + std::to_string(madelungEnergies.shape()[1]) +
                       " splitting parameters, expected 2 and " + std::to_string(splittingParameters.size()));
}

//! the block title shows a parameter with three significant digits (pi as 3.14)
std::string parameterTitle(double splittingParameter) {
  std::ostringstream text;
  // Three significant digits in the default float format: 3.14159 gives "3.14" and 0.001234 gives
  // "0.00123".
  text.precision(3);
  text << splittingParameter;
  return text.str();
}

const char* const chargeModelNames[chargeModels] = {"Mulliken", "Loewdin"};

//! refuses Madelung energies that are not finite, naming the first by its charges and parameter
void requireFiniteMadelungEnergies(const std::string& filename, const std::vector<double>& splittingParameters,
                                   const boost::multi_array<double, 2>& madelungEnergies) {
  requireFiniteResults(madelungEnergies.data(), madelungEnergies.num_elements(), filename, [&](std::size_t i) {
    // The flat index runs over [model][parameter] in row-major order. With 3 parameters, i = 4 is
    // model 1 (Loewdin) and parameter 1.
    const std::size_t p = i % splittingParameters.size();
    return std::string("the Madelung energy (") + chargeModelNames[i / splittingParameters.size()] +
           " charges) with Ewald parameter " + parameterTitle(splittingParameters[p]);
  });
}

//! value right-aligned in width characters with decimals places, for a field that follows
//! text without a blank of its own: a value that fills the whole width (many decimals, a
//! large cell) gets a blank in front, so that it never runs into the text before it
std::string fieldAfterText(double value, int width, int decimals) {
  // The first snprintf only measures the length. The buffer gets one extra char for the
  // terminator, which resize then drops. For example, 12.5 in width 15 with 2 decimals already
  // begins with blanks, while 1234567890123.45 needs 16 characters, so a blank is put in front.
  const int length = std::snprintf(nullptr, 0, "%*.*f", width, decimals, value);
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  std::snprintf(&text[0], text.size(), "%*.*f", width, decimals, value);
  text.resize(static_cast<std::size_t>(length));
  if (text.front() != ' ') text.insert(text.begin(), ' ');
  return text;
}

}  // namespace

void writeSitePotentialsFile(const std::string& filename, const std::vector<std::string>& atomSymbolsForPrinting,
                             const std::vector<double>& splittingParameters,
                             const boost::multi_array<double, 3>& sitePotentials,
                             const boost::multi_array<double, 2>& madelungEnergies, int decimalPlaces) {
  checkEnergies(filename, splittingParameters, madelungEnergies);
  if (sitePotentials.shape()[0] != chargeModels || sitePotentials.shape()[1] != atomSymbolsForPrinting.size() ||
      sitePotentials.shape()[2] != splittingParameters.size())
    throwWithErrorLine(filename + ": site potentials for " + std::to_string(sitePotentials.shape()[0]) +
                       " charge models, " + std::to_string(sitePotentials.shape()[1]) + " atoms and " +
                       std::to_string(sitePotentials.shape()[2]) + " splitting parameters, expected 2, " +
                       std::to_string(atomSymbolsForPrinting.size()) + " and " +
                       std::to_string(splittingParameters.size()));
  requireFiniteResults(sitePotentials.data(), sitePotentials.num_elements(), filename, [&](std::size_t i) {
    const std::size_t parameters = splittingParameters.size();
    // The flat index is row-major [model][atom][parameter]. With 2 atoms and 3 parameters, i = 10
    // is parameter 1, atom 1 (10 / 3 % 2) and model 1 (10 / 3 / 2).
    const std::size_t atom = i / parameters % atomSymbolsForPrinting.size();
    return std::string("the site potential (") + chargeModelNames[i / parameters / atomSymbolsForPrinting.size()] +
           " charges) of atom " + atomSymbolsForPrinting[atom] + std::to_string(atom + 1) + " with Ewald parameter " +
           parameterTitle(splittingParameters[i % parameters]);
  });
  requireFiniteMadelungEnergies(filename, splittingParameters, madelungEnergies);
  ResultCFile file(filename);
  std::FILE* out = file.get();
  for (std::size_t p = 0; p < splittingParameters.size(); ++p) {
    // Two blank lines separate the blocks, and the default-parameter note appears only in the
    // first block.
    if (p > 0) std::fputs("\n\n", out);
    std::fprintf(out, "Electrostatic site potentials (in V) using Ewald splitting parameter %s\n",
                 parameterTitle(splittingParameters[p]).c_str());
    if (p == 0) std::fputs("This first parameter is a default value that was determined by TERVANE\n\n", out);
    std::fprintf(out, "%7s %7s %14s %15s\n", "atom#", "atom", "Potential", "Potential");
    std::fprintf(out, "%7s %7s %14s %15s\n", "", " ", "(Mulliken)", "(Loewdin)");
    // The format puts no blank between the symbol column and the Mulliken field, so fieldAfterText
    // supplies one when the value fills its width; the Loewdin field has its own blank.
    // EPerAngstromToVolt turns e/Angstrom into V, and the same factor turns e^2/Angstrom into eV
    // below.
    for (std::size_t atom = 0; atom < atomSymbolsForPrinting.size(); ++atom)
      std::fprintf(out, "%7d %7s%s %15.*f \n", static_cast<int>(atom + 1), atomSymbolsForPrinting[atom].c_str(),
                   fieldAfterText(sitePotentials[0][atom][p] * EPerAngstromToVolt, 15, decimalPlaces).c_str(),
                   decimalPlaces, sitePotentials[1][atom][p] * EPerAngstromToVolt);
    // The label is followed directly by a 10-wide field, so fieldAfterText is used again.
    std::fprintf(out, "\nMadelung Energy (eV)%s %15.*f \n",
                 fieldAfterText(madelungEnergies[0][p] * EPerAngstromToVolt, 10, decimalPlaces).c_str(),
                 decimalPlaces, madelungEnergies[1][p] * EPerAngstromToVolt);
  }
  file.commit();
}

void writeMadelungEnergiesFile(const std::string& filename, const std::vector<double>& splittingParameters,
                               const boost::multi_array<double, 2>& madelungEnergies, int decimalPlaces) {
  // Follows the same order as the site-potential writer: the shape and finiteness checks run
  // before the file is opened.
  checkEnergies(filename, splittingParameters, madelungEnergies);
  requireFiniteMadelungEnergies(filename, splittingParameters, madelungEnergies);
  ResultCFile file(filename);
  std::FILE* out = file.get();
  std::fputs("Total Madelung/Ewald Energies in eV per unit cell.\n"
             "The first parameter is a default value that was determined by TERVANE.\n\n",
             out);
  std::fprintf(out, "%15s %15s %15s\n", "Ewald-", "Energy", "Energy");
  std::fprintf(out, "%15s %15s %15s\n", "Parameter", "(Mulliken)", "(Loewdin)");
  // The parameter itself is printed unconverted; only the energies are scaled to eV.
  for (std::size_t p = 0; p < splittingParameters.size(); ++p)
    std::fprintf(out, "%15.*f %15.*f %15.*f \n", decimalPlaces, splittingParameters[p], decimalPlaces,
                 madelungEnergies[0][p] * EPerAngstromToVolt, decimalPlaces,
                 madelungEnergies[1][p] * EPerAngstromToVolt);
  file.commit();
}
