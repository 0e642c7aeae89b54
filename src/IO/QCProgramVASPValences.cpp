// QCProgramVASP: the valence and title of every POTCAR data set held against what the run
// recorded of the data sets it used. VASP pairs its atom types with the data sets of POTCAR
// by order and writes, per type, the valence and title into vasprun.xml's list of atom types
// and the valence into OUTCAR's ZVAL list (after "Ionic Valenz"). NELECT is not compared: it
// differs from the valences' sum in a charged cell.

#include <boost/algorithm/string/join.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/algorithm/string/trim.hpp>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "IO/QCProgramVASP.h"
#include "IO/VASPPotcarDataset.h"
#include "IO/dataSetValences.h"
#include "IO/inputFiles.h"
#include "IO/readerValueChecks.h"
#include "IO/textNumbers.h"
#include "IO/vaspInputFiles.h"
#include "utils/errors.h"

namespace {

const std::string vasprunFile = "vasprun.xml";
const std::string outcarFile = "OUTCAR";
const std::string potcarFile = "POTCAR";

//! one row of vasprun.xml's list of atom types
struct RecordedType {
  //! valence, electrons
  double valence = 0.0;
  //! the pseudopotential field, its words joined by single blanks
  std::string title;
};

//! text's words joined by single blanks
std::string words(const std::string& text) {
  std::vector<std::string> parts;
  const std::string trimmed = boost::algorithm::trim_copy(text);
  boost::algorithm::split(parts, trimmed, [](char c) { return c == ' ' || c == '\t'; },
                          boost::algorithm::token_compress_on);
  return boost::algorithm::join(parts, " ");
}

//! the rows of vasprun.xml's list of atom types (atomspertype, element, mass, valence,
//! pseudopotential) in type order; empty when the file has no such list. A row not of that
//! form, or whose valence is no number, is refused: the check would else be passed over in
//! silence
std::vector<RecordedType> recordedTypes() {
  std::vector<RecordedType> types;
  for (const std::vector<std::string>& fields : vaspInputFiles::atomTypeRows(vasprunFile)) {
    RecordedType type;
    const std::string row = vasprunFile + ": row " + std::to_string(types.size() + 1) + " of atomtypes";
    if (fields.size() != 5) {
      throwWithErrorLine(row + " holds " + std::to_string(fields.size()) +
                         " fields, not the 5 of atomspertype, element, mass, valence and pseudopotential");
    }
    const std::string valence = boost::algorithm::trim_copy(fields[3]);
    if (!readNumberWord(valence, type.valence) || !std::isfinite(type.valence)) {
      throwWithErrorLine(row + ": the valence is \"" + valence + "\", which is not a number");
    }
    type.title = words(fields[4]);
    types.push_back(type);
  }
  return types;
}

//! the numbers of text after its first "=", each named as ZVAL of its type in errors
std::vector<double> zvalNumbers(const std::string& text) {
  std::istringstream numbers(text.substr(text.find('=') + 1));
  std::vector<double> valences;
  std::string word;
  double value = 0.0;
  while (numbers >> word) {
    if (!readNumberWord(word, value) || !std::isfinite(value)) {
      throwWithErrorLine(outcarFile + ": ZVAL of type " + std::to_string(valences.size() + 1) + " is \"" + word +
                         "\", which is not a number");
    }
    valences.push_back(value);
  }
  return valences;
}

//! OUTCAR prints the valences of its ZVAL list with two decimals, and the ZVAL of each data set's
//! header (its line "POMASS = ...; ZVAL = ...") with three: two prints of one valence agree to
//! within the sum of their roundings
constexpr double zvalPrintsAgreement = 0.005 + 0.0005;

//! the valences of OUTCAR's ZVAL list in type order; empty when OUTCAR has none. A value that
//! is no number is refused, naming it; so is a second list, and a data set's header whose
//! ZVAL is not the list's for its type (VASP prints the headers in type order, once or in
//! whole rounds)
std::vector<double> outcarValences() {
  std::ifstream file = openInputFile(outcarFile);
  std::string line;
  std::vector<double> valences;
  std::vector<double> headerValences;
  std::size_t lists = 0;
  while (std::getline(file, line)) {
    const std::string::size_type mass = line.find("POMASS");
    const std::string::size_type zval = line.find("ZVAL");
    if (mass != std::string::npos && zval != std::string::npos && mass < zval) {
      std::istringstream rest(line.substr(line.find('=', zval) + 1));
      std::string word;
      double value = 0.0;
      rest >> word;
      if (!readNumberWord(word, value) || !std::isfinite(value)) {
        throwWithErrorLine(outcarFile + ": ZVAL of the header of data set " + std::to_string(headerValences.size() + 1) +
                           " is \"" + word + "\", which is not a number");
      }
      headerValences.push_back(value);
      continue;
    }
    if (line.find("Ionic Valenz") == std::string::npos) continue;
    if (!std::getline(file, line)) break;
    if (line.find("ZVAL") == std::string::npos || line.find('=') == std::string::npos) break;
    readerValueChecks::requireGivenOnce(++lists, outcarFile + ": the ZVAL list after \"Ionic Valenz\"",
                                        "VASP prints it once");
    valences = zvalNumbers(line);
  }
  if (valences.empty() || headerValences.empty()) return valences;
  if (headerValences.size() % valences.size() != 0) {
    throwWithErrorLine(outcarFile + ": the data set headers give ZVAL " + std::to_string(headerValences.size()) +
                       " times, but the list after \"Ionic Valenz\" has " + std::to_string(valences.size()) +
                       " types, where VASP prints one header per type");
  }
  for (std::size_t h = 0; h < headerValences.size(); ++h) {
    const std::size_t type = h % valences.size();
    if (std::abs(headerValences[h] - valences[type]) <= zvalPrintsAgreement) continue;
    throwWithErrorLine(outcarFile + ": ZVAL of type " + std::to_string(type + 1) + " is " +
                       readerValueChecks::numberText(valences[type]) + " in the list after \"Ionic Valenz\", but " +
                       readerValueChecks::numberText(headerValences[h]) + " in the header of its data set, where " +
                       "VASP prints the valence it read from POTCAR in both");
  }
  return valences;
}

}  // namespace

void QCProgramVASP::_requireValenceOfCalculation(const VASPPotcarDataset& dataset, std::size_t type) {
  // The data set's place among POTCAR's is the type it was used for.
  const std::string title = words(dataset.title);
  const std::vector<std::string> titles = readVASPPotcarTitles(potcarFile);
  if (type == std::numeric_limits<std::size_t>::max()) {
    type = 0;
    while (type < titles.size() && words(titles[type]) != title) ++type;
  }
  if (type >= titles.size()) return;
  const std::string dataSetWhat = potcarFile + ": data set " + std::to_string(type + 1) + " (\"" +
                                  title + "\")";

  const std::vector<RecordedType> types = recordedTypes();
  if (type < types.size()) {
    const RecordedType& recorded = types[type];
    const std::string recordWhat = vasprunFile + ": the valence of atom type " + std::to_string(type + 1) + " in atomtypes";
    dataSetValences::requireRecordedValence(dataset.numberOfElectrons, dataSetWhat, recorded.valence, recordWhat);
    // VASP writes the title into a field of fixed width, which may cut a long one short.
    if (recorded.title.empty() || title.compare(0, recorded.title.size(), recorded.title) != 0) {
      throwWithErrorLine(potcarFile + ": data set " + std::to_string(type + 1) + " is \"" + title + "\", but " +
                         vasprunFile + " names \"" + recorded.title + "\" as the pseudopotential of type " +
                         std::to_string(type + 1) +
                         ": the data set is not the one the calculation used, or one of the two files was "
                         "changed afterwards");
    }
  }
  const std::vector<double> zval = outcarValences();
  if (type < zval.size()) {
    dataSetValences::requireRecordedValence(dataset.numberOfElectrons, dataSetWhat, zval[type],
                                            outcarFile + ": ZVAL of type " + std::to_string(type + 1));
  }
}
