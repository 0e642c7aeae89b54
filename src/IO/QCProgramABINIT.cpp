// QCProgramABINIT: recognition by the "files" file, and everything read from
// ABINIT's text output (main output, _EIG, _DOS, _DOS_AT0001).

#include "IO/QCProgramABINIT.h"

#include "IO/abinitRunInput.h"

#include <Eigen/Dense>
#include <boost/algorithm/string/trim.hpp>
#include <boost/filesystem.hpp>
#include <boost/optional.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <locale>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "IO/FermiLevelEvidence.h"
#include "IO/FortranRecordFile.h"
#include "IO/inputFiles.h"
#include "IO/listedPointAgreement.h"
#include "IO/readerValueChecks.h"
#include "IO/readers.h"
#include "IO/spinChannelFermiLevels.h"
#include "IO/textNumbers.h"
#include "IO/unsupportedCalculations.h"
#include "common/constants.h"
#include "common/elements.h"
#include "utils/deferredChecks.h"
#include "utils/errors.h"
#include "utils/tervaneCout.h"

const std::string QCProgramABINIT::_ABINITeigenvalueUnitMarker = "Eigenvalues (";

namespace {

//! how a message ends that finds two files of a run disagreeing
const std::string notOneCalculationText =
    "so the files belong to different calculations or one of them is damaged";
//! the line after which ABINIT echoes the input variables as they stand after the computation
const std::string outvarsHeader = "outvars: echo values of variables after computation";
//! the line after which ABINIT echoes the input variables as the computation starts with them
const std::string initialOutvarsHeader = "outvars: echo values of preprocessed input variables";
//! width of the name column of the outvars block; values start after it
constexpr std::size_t outvarsNameWidth = 18;
//! the final structure block, used when the outvars block has no xred
const std::string convergenceMarker = "----iterations are completed or convergence reached----";
//! the line of the final structure block that gives the atom count
const std::string finalXredMarker = "reduced coordinates (array xred) for";
//! characters of that line before the atom count
constexpr std::size_t finalXredCountColumn = 38;
//! a lattice entry at most this large in magnitude counts as not read yet
constexpr double unreadLatticeTolerance = 1e-12;

//! the numbers of text, word after word, up to the first word that is no number (a unit,
//! the next variable): a word is taken whole, so "1.5D+01" is 15, and "1.5x" ends the list
//! rather than reading as 1.5; with halfUnits, the half unit in the last written digit of each
std::vector<double> numbersInText(const std::string& text, std::vector<double>* halfUnits = nullptr) {
  std::istringstream stream(text);
  std::vector<double> values;
  std::string word;
  double value = 0.0;
  while (stream >> word && readNumberWord(word, value)) {
    values.push_back(value);
    if (halfUnits) halfUnits->push_back(writtenHalfUnits(word).front());
  }
  return values;
}

//! the part of an outvars line after the name column ("" for a shorter line)
std::string valueColumns(const std::string& line) {
  return line.size() > outvarsNameWidth ? line.substr(outvarsNameWidth) : std::string();
}

//! true when the name column of line is blank: a continuation line of the variable above
bool isContinuationLine(const std::string& line) {
  const std::size_t width = std::min(line.size(), outvarsNameWidth);
  for (std::size_t i = 0; i < width; ++i) {
    if (line[i] != ' ') return false;
  }
  return true;
}

//! the values of the variable whose line the stream has just passed (given as line), and of its
//! continuation lines; the stream is left at the start of the first line that is not one. A
//! blank-led line without numbers (the empty line that ends the block) ends the list too.
//! With halfUnits, the half unit in the last written digit of each value.
std::vector<double> readVariableValues(std::istream& file, const std::string& line,
                                       std::vector<double>* halfUnits = nullptr) {
  std::vector<double> values = numbersInText(valueColumns(line), halfUnits);
  std::string next;
  while (true) {
    const std::istream::pos_type start = file.tellg();
    if (!std::getline(file, next)) {
      file.clear();
      file.seekg(start);
      break;
    }
    std::vector<double> moreHalfUnits;
    const std::vector<double> more = numbersInText(valueColumns(next), &moreHalfUnits);
    if (!isContinuationLine(next) || more.empty()) {
      file.seekg(start);
      break;
    }
    values.insert(values.end(), more.begin(), more.end());
    if (halfUnits) halfUnits->insert(halfUnits->end(), moreHalfUnits.begin(), moreHalfUnits.end());
  }
  return values;
}

//! the variables of the outvars block after the first line holding header, up to the rule of "="
//! signs that ends it: name -> values, continuation lines included; empty when no line holds header.
//! With halfUnits, name -> the half unit in the last written digit of each value.
std::map<std::string, std::vector<double>> outvarsBlock(
    const std::string& filename, const std::string& header,
    std::map<std::string, std::vector<double>>* halfUnits = nullptr) {
  std::ifstream file = openInputFile(filename);
  std::map<std::string, std::vector<double>> variables;
  std::string line;
  while (std::getline(file, line) && line.find(header) == std::string::npos) {
  }
  std::vector<double>* last = nullptr;
  std::vector<double>* lastHalfUnits = nullptr;
  while (std::getline(file, line) && line.compare(0, 4, "====") != 0) {
    if (isContinuationLine(line)) {
      if (last) {
        std::vector<double> moreHalfUnits;
        const std::vector<double> more = numbersInText(valueColumns(line), &moreHalfUnits);
        last->insert(last->end(), more.begin(), more.end());
        if (lastHalfUnits) lastHalfUnits->insert(lastHalfUnits->end(), moreHalfUnits.begin(), moreHalfUnits.end());
      }
      continue;
    }
    // The name is the last word of the name column; a mark such as "-" or "P" may stand before it.
    std::istringstream names(line.substr(0, std::min(line.size(), outvarsNameWidth)));
    std::string name;
    for (std::string word; names >> word;) name = word;
    last = &variables[name];
    lastHalfUnits = halfUnits ? &(*halfUnits)[name] : nullptr;
    if (lastHalfUnits) lastHalfUnits->clear();
    *last = numbersInText(valueColumns(line), lastHalfUnits);
  }
  return variables;
}

//! one variable of an outvars block as ABINIT echoes it: its name and the words of its line and
//! continuation lines
struct EchoedVariable {
  std::string name;
  std::string words;
};

//! the variables of the outvars block after the first line holding header, in the order echoed
//! (a name echoed twice is listed twice); empty when no line holds header
std::vector<EchoedVariable> outvarsEcho(const std::string& filename, const std::string& header) {
  std::ifstream file = openInputFile(filename);
  std::vector<EchoedVariable> variables;
  std::string line;
  while (std::getline(file, line) && line.find(header) == std::string::npos) {
  }
  const auto words = [](const std::string& text) {
    std::string joined;
    for (const std::string& word : wordsOfLine(text)) joined += (joined.empty() ? "" : " ") + word;
    return joined;
  };
  while (std::getline(file, line) && line.compare(0, 4, "====") != 0) {
    if (isContinuationLine(line)) {
      const std::string more = words(valueColumns(line));
      if (!variables.empty() && !more.empty()) variables.back().words += " " + more;
      continue;
    }
    std::istringstream names(line.substr(0, std::min(line.size(), outvarsNameWidth)));
    std::string name;
    for (std::string word; names >> word;) name = word;
    variables.push_back({name, words(valueColumns(line))});
  }
  return variables;
}

//! the outvars variables this reader reads that the computation leaves as they are: ABINIT
//! echoes each of them once in a block, and alike in the block before the computation and in
//! the one after it (a relaxation changes acell, rprim and xred, which are not among them)
const char* const variablesTheRunKeeps[] = {"natom",  "ndtset", "jdtset",         "nspinor", "kptopt", "prtwf",
                                            "prteig", "typat",  "znucl",          "ecut",    "ngfft",  "kpt",
                                            "ixc",    "prtvol", "spinmagntarget", "tphysel", "optcell", "nband",
                                            "nsppol", "occopt", "tsmear",         "iscf"};
//! the outvars variables this reader reads that a relaxation changes: echoed once in each block
const char* const variablesTheRunChanges[] = {"acell", "rprim", "xred"};

//! forwards file to the next line holding keyword and returns it; when none does, writes an
//! "ERROR: " line naming filename and keyword and throws the search's error
std::string forwardTo(std::istream& file, const std::string& keyword, const std::string& filename) {
  try {
    return forwardIfstreamUntilKeyword(file, keyword);
  } catch (const std::runtime_error&) {
    printErrorLine(filename + ": no line holds \"" + keyword + "\" (the file is incomplete or not ABINIT's)");
    throw;
  }
}

//! readKeywordFromFile, with an "ERROR: " line naming file and keyword when no line holds it
template <typename T>
T keywordValue(const std::string& filename, const std::string& keyword) {
  try {
    return readKeywordFromFile<T>(filename, keyword);
  } catch (const std::runtime_error&) {
    printErrorLine(filename + ": no line holds \"" + keyword + "\" (the file is incomplete or not ABINIT's)");
    throw;
  }
}

//! the main output opened and moved past the outvars header; throws the search's error when
//! the header is missing
std::unique_ptr<std::ifstream> openAtOutvars(const std::string& filename) {
  auto file = std::make_unique<std::ifstream>(openInputFile(filename));
  forwardTo(*file, outvarsHeader, filename);
  return file;
}

//! forwards file to the next line holding keyword into line; false (file where it stood) when none does
bool tryForward(std::istream& file, const std::string& keyword, std::string& line) {
  try {
    line = forwardIfstreamUntilKeyword(file, keyword);
  } catch (const std::runtime_error&) {
    return false;
  }
  return true;
}

//! the first nine of values as the columns of a matrix, three after three
Eigen::Matrix3d columnsOfNine(const std::vector<double>& values) {
  Eigen::Matrix3d columns;
  for (int vector = 0; vector < 3; ++vector) {
    const std::size_t first = 3 * static_cast<std::size_t>(vector);
    columns.col(vector) = Eigen::Vector3d(values[first], values[first + 1], values[first + 2]);
  }
  return columns;
}

//! Bohr, for each component of the cell acell times rprim that the main output echoes (vectors
//! as columns): how far it may lie from the cell ABINIT held, given the half units in the last
//! printed digit of each echoed number.
//!
//! An echoed a' and r' lie within their half units alpha and rho of the a and r ABINIT held, so
//!   |a r - a' r'| <= alpha |r'| + (|a'| + alpha) rho.
//! Beyond that come the roundings of doubles, u = 2^-53 of the value each: this reader's (the
//! reading of a' and r', the products by the Bohr radius and by r', the division by it: at
//! most 5) and
//! ABINIT's, which forms its vectors as a times r (1) or, where it symmetrised the vectors
//! first, takes a as their length and r as the vector over it before forming them again (the
//! length from three squares and a root, at most 2.5; the division 1; the product 1). Ten
//! roundings of at most u each of a value within the printed bound of a' r' stay within
//! gamma_10 = 10 u / (1 - 10 u) of that.
Eigen::Matrix3d echoedCellRounding(const std::vector<double>& acell, const std::vector<double>& acellHalfUnits,
                                   const Eigen::Matrix3d& rprim, const Eigen::Matrix3d& rprimHalfUnits) {
  constexpr double u = std::numeric_limits<double>::epsilon() / 2.0;
  constexpr double gamma10 = 10.0 * u / (1.0 - 10.0 * u);
  Eigen::Matrix3d rounding;
  for (int vector = 0; vector < 3; ++vector) {
    const double a = std::abs(acell[static_cast<std::size_t>(vector)]);
    const double alpha = acellHalfUnits[static_cast<std::size_t>(vector)];
    for (int c = 0; c < 3; ++c) {
      const double r = std::abs(rprim(c, vector));
      const double rho = rprimHalfUnits(c, vector);
      const double printed = alpha * r + (a + alpha) * rho;
      rounding(c, vector) = printed + gamma10 * (a * r + printed);
    }
  }
  return rounding;
}

//! throws with an "ERROR: " line unless values holds at least count numbers
void requireValues(const std::vector<double>& values, std::size_t count, const std::string& variable,
                   const std::string& filename) {
  if (values.size() >= count) return;
  throwWithErrorLine(filename + ": the outvars line of \"" + variable + "\" holds " +
                     std::to_string(values.size()) + " numbers, " + std::to_string(count) + " expected");
}

//! throws with an "ERROR: " line unless the lines what (perAtom numbers per atom) hold
//! the values of natom atoms: an atom lost from or added to the list would make another crystal
void requireAtomList(std::size_t listed, std::size_t perAtom, int natom, const std::string& what,
                     const std::string& filename) {
  if (natom >= 0 && listed == perAtom * static_cast<std::size_t>(natom)) return;
  throwWithErrorLine(filename + ": natom is " + std::to_string(natom) + ", but " + what + " hold " +
                     std::to_string(listed) + " numbers, " + std::to_string(perAtom * std::max(natom, 0)) +
                     " expected");
}

//! the first line of filename holding marker, split at white space; throws the search's error
std::vector<std::string> tokensOfLine(const std::string& filename, const std::string& marker) {
  std::ifstream file = openInputFile(filename);
  std::istringstream line(forwardIfstreamUntilKeyword(file, marker));
  std::vector<std::string> tokens;
  std::string token;
  while (line >> token) tokens.push_back(token);
  return tokens;
}

//! the number that text is (a word, "D" exponents included); throws with an "ERROR: " line
//! naming where otherwise
double numberFromToken(const std::string& text, const std::string& where) {
  double value = 0.0;
  if (!readNumberWord(text, value)) throwWithErrorLine(where + ": \"" + text + "\" is not a number");
  return value;
}

//! value as an int; an "ERROR: " line naming what and a throw when it is no whole number of
//! the int range (converting it would be undefined)
int wholeNumber(double value, const std::string& what) {
  if (!(value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max()) ||
      value != std::trunc(value)) {
    throwWithErrorLine(what + " is " + readerValueChecks::numberText(value) + ", not a whole number");
  }
  return static_cast<int>(value);
}

//! natom of the outvars block after the computation; -1 when the block does not echo it
int outvarsAtomCount(const std::string& filename) {
  std::unique_ptr<std::ifstream> file = openAtOutvars(filename);
  std::string line;
  if (!tryForward(*file, " natom ", line)) return -1;
  const std::vector<double> natom = readVariableValues(*file, line);
  requireValues(natom, 1, "natom", filename);
  return wholeNumber(natom[0], filename + ": natom");
}

//! the Fermi line of the main output in each unit that enunit makes ABINIT print it in, with
//! the factor from that unit to eV
struct FermiLineUnit {
  const char* marker;
  double toElectronVolt;
};
const FermiLineUnit fermiLineUnits[] = {{"Fermi (or HOMO) energy (hartree) =", HartreeToElectronVolt},
                                        {"Fermi (or HOMO) energy (eV) =", 1.0}};
//! from this prtvol on, ABINIT prints the Fermi line after each step of the cycle as well
constexpr double firstPerStepPrintVolume = 10.0;

//! the first word of text ("" when none)
std::string firstWordOf(const std::string& text) {
  std::istringstream words(text);
  std::string word;
  words >> word;
  return word;
}

//! the Fermi level that word, read after keyword in filename, gives, read strictly: a damaged
//! value must not become a level of 0, and a word that is no number is refused by file, text
//! and word rather than passed over for another file
double fermiLevelNumber(const std::string& filename, const std::string& keyword, const std::string& word) {
  double value = 0.0;
  if (!readNumberWord(word, value)) {
    throwWithErrorLine(filename + ": the Fermi level after \"" + keyword + "\" is \"" + word +
                       "\", which is not a number");
  }
  return value;
}

//! the bytes of a data set's start that show its form
constexpr std::size_t dataSetHeadBytes = 4096;
//! pspcod of a PAW data set in ABINIT's own form; the codes 1 to 10 but this are norm-conserving forms
constexpr int pawAbinitFormat = 7;

//! the largest dataset number ABINIT gives a run's files (jdtset, udtset)
constexpr double maxDatasetNumber = 9999.0;

//! what to run instead of a run of several datasets
const std::string severalDatasetsInstead =
    "Rerun the dataset to analyse (the self-consistent one, or a non-self-consistent run on a full k-point grid) "
    "as a run of its own, without ndtset, and start tervane in its folder";

//! true when name ends in ".files"
bool hasFilesExtension(const std::string& name) {
  static const std::string extension = ".files";
  return name.size() > extension.size() && name.compare(name.size() - extension.size(), extension.size(), extension) == 0;
}

//! the first value of variable in the outvars block of the main output file (the values after
//! the computation); none when the block or the variable is not there or holds no number
boost::optional<double> outvarsValueOf(const std::string& file, const std::string& variable) {
  std::ifstream stream = openInputFile(file);
  std::string line;
  if (!tryForward(stream, outvarsHeader, line) || !tryForward(stream, " " + variable + " ", line)) {
    return boost::none;
  }
  const std::vector<double> values = readVariableValues(stream, line);
  if (values.empty()) return boost::none;
  return values.front();
}

}  // namespace

QCProgramABINIT::QCProgramABINIT()
    : _ABINITHeaderRecordsToSkipToPWCoefficients(0),
      _ABINITRecordmarkerMultiplier(1),
      _ABINITendianConversionNeeded(false),
      _ABINITwfkKpoints(0),
      _ABINITwfkSpins(0) {
  _realLattice.setZero();
  _recLattice.setZero();
  _cellVolume = 0.0;
  _ionPositions.clear();
  _numberOfKpoints = 0;
}

QCProgramABINIT::~QCProgramABINIT() = default;

bool QCProgramABINIT::_ABINITreadFilesFile() {
  std::string filesFilename;
  try {
    namespace fs = boost::filesystem;
    // The listing's order is the file system's; sorting makes the choice the same everywhere,
    // and a name ending in ".files" is ABINIT's own convention, so it goes first.
    std::vector<std::string> candidates;
    for (fs::directory_iterator entry("."), end; entry != end; ++entry) {
      const std::string name = entry->path().filename().string();
      const fs::file_status status = entry->status();
      if (name.find("files") == std::string::npos || !(fs::is_regular_file(status) || fs::is_other(status))) continue;
      candidates.push_back(name);
    }
    if (candidates.empty()) return false;
    std::sort(candidates.begin(), candidates.end(), [](const std::string& a, const std::string& b) {
      const bool aConventional = hasFilesExtension(a);
      const bool bConventional = hasFilesExtension(b);
      if (aConventional != bConventional) return aConventional;
      return a < b;
    });
    filesFilename = candidates.front();
    if (candidates.size() > 1) {
      printWarningLine("several ABINIT \"files\" files found; using " + filesFilename);
    }
    // A FIFO would hold the read below; it is refused by name rather than passed over.
    refuseSpecialInputFile(filesFilename);
    if (fs::file_size(filesFilename) == 0) return false;

    std::ifstream filesFile = openInputFile(filesFilename);
    if (!filesFile) return false;
    _ABINITfilesFilename = filesFilename;
    std::string line;
    for (int lineNumber = 1; std::getline(filesFile, line); ++lineNumber) {
      refuseNulByte(line, filesFilename, static_cast<std::size_t>(lineNumber));
      boost::algorithm::trim(line);
      if (lineNumber == 1) {
        _ABINITinputFilename = line;
      } else if (lineNumber == 2) {
        _ABINITmainOutputFilename = line;
      } else if (lineNumber == 4) {
        _ABINIToutputFilenamePrefix = line;
      } else if (lineNumber >= 6 && !line.empty()) {
        _ABINITpseudoPotentialFiles.push_back(line);
      }
    }
  } catch (const ReportedError&) {
    throw;
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

void QCProgramABINIT::_refuseFilesNotWritten(const std::function<bool(const std::string&)>& isMissing) {
  const std::string netcdfWavefunctions = _ABINIToutputFilenamePrefix + "_WFK.nc";
  if (isMissing(_ABINIToutputFilenamePrefix + "_WFK") && inputFileState(netcdfWavefunctions) == InputFileState::readable) {
    refuseCalculationKind(netcdfWavefunctions, "the wavefunctions in the netCDF form (iomode 3), which this program "
                                               "does not read; it reads the Fortran file " +
                                                   _ABINIToutputFilenamePrefix + "_WFK",
                          "Rerun ABINIT with iomode 0, the default, which writes Fortran files");
  }
  // A run told to write no wavefunctions (or no band energies) leaves no _WFK (_EIG) at all:
  // that is the reason to name, not an unrecognised folder.
  const auto refuseFileNotWritten = [&](const std::string& variable, const std::string& suffix,
                                        const std::string& whatItHolds) {
    if (!isMissing(_ABINIToutputFilenamePrefix + suffix) || isMissing(_ABINITmainOutputFilename)) return;
    const auto value = outvarsValueOf(_ABINITmainOutputFilename, variable);
    if (value && *value == 0.0)
      refuseCalculationKind(_ABINITmainOutputFilename,
                            variable + " is 0: the run wrote no " + _ABINIToutputFilenamePrefix + suffix + ", " +
                                whatItHolds,
                            "Rerun ABINIT with " + variable + " 1, the default");
  };
  refuseFileNotWritten("prtwf", "_WFK", "and this program projects the wavefunction coefficients it holds");
  refuseFileNotWritten("prteig", "_EIG", "from which this program reads the k-points and band energies");
}

bool QCProgramABINIT::areAllFilesReadable() {
  if (!_ABINITreadFilesFile()) return false;
  _ABINITreadFilesOfItsOneDataset();
  std::set<std::string> required(_ABINITpseudoPotentialFiles.begin(), _ABINITpseudoPotentialFiles.end());
  required.insert(_ABINITmainOutputFilename);
  required.insert(_ABINIToutputFilenamePrefix + "_WFK");
  required.insert(_ABINIToutputFilenamePrefix + "_EIG");

  std::vector<std::pair<std::string, InputFileState>> missing;
  for (const std::string& name : required) {
    refuseSpecialInputFile(name);
    const InputFileState state = inputFileState(name);
    if (state != InputFileState::readable) missing.emplace_back(name, state);
  }
  const auto isMissing = [&missing](const std::string& name) {
    return std::any_of(missing.begin(), missing.end(), [&name](const auto& file) { return file.first == name; });
  };
  if (isMissing(_ABINIToutputFilenamePrefix + "_WFK") || isMissing(_ABINIToutputFilenamePrefix + "_EIG")) {
    _refuseRunOfSeveralDatasets();
  }
  _refuseFilesNotWritten(isMissing);
  if (missing.empty()) {
    _refuseUnreadableCalculationKind();
    return true;
  }
  if (missing.size() < required.size() && tervaneCoutPtr) {
    *tervaneCoutPtr << "\nWARNING: This looks like an ABINIT calculation, but not all required files"
                    << "\nWARNING: are readable. Please check the following list of files:";
    for (const auto& file : missing) {
      *tervaneCoutPtr << "\nWARNING: " << unusableInputFileWords(file.second) << " " << file.first;
    }
    tervaneCoutPtr->flush();
  }
  return false;
}

void QCProgramABINIT::_ABINITrequireRunInput() {
  if (_ABINITinputFilename.empty()) return;
  std::vector<std::string> notCompared;
  const std::string problem = abinitRunInput::inputProblem(_ABINITinputFilename, _ABINITmainOutputFilename, &notCompared);
  for (const std::string& line : notCompared) printWarningLine(line);
  if (problem.empty()) return;
  if (tervaneCoutPtr) *tervaneCoutPtr << "\n";
  throwWithErrorLine(problem);
}

void QCProgramABINIT::_ABINITreadFilesOfItsOneDataset() {
  const std::string& abo = _ABINITmainOutputFilename;
  if (inputFileState(abo) != InputFileState::readable) return;
  const auto ndtset = outvarsValueOf(abo, "ndtset");
  if (!ndtset || *ndtset != 1.0) return;
  // ABINIT echoes jdtset, the number the one dataset's files carry, even when the input leaves it
  // at 1; a value that names no file leaves the root's names to be looked for.
  const auto jdtset = outvarsValueOf(abo, "jdtset");
  const double number = jdtset ? *jdtset : 1.0;
  if (!(number >= 1.0 && number <= maxDatasetNumber) || number != std::trunc(number)) return;
  const std::string datasetPrefix = _ABINIToutputFilenamePrefix + "_DS" + std::to_string(static_cast<int>(number));
  // Without them the root's own _WFK and _EIG, if any, are the dataset's files renamed; with
  // them, those of the root are copies or another run's, and this run's files are read.
  if (inputFileState(datasetPrefix + "_WFK") == InputFileState::absent) return;
  const std::string rootWavefunctions = _ABINIToutputFilenamePrefix + "_WFK";
  const std::string notRead = inputFileState(rootWavefunctions) == InputFileState::absent
                                  ? std::string()
                                  : " (" + rootWavefunctions + " beside them is not read)";
  printInfoLine(abo + ": ndtset is 1, a run of one dataset, whose files carry its number: reading " + datasetPrefix +
                "_WFK and " + datasetPrefix + "_EIG" + notRead);
  _ABINIToutputFilenamePrefix = datasetPrefix;
}

void QCProgramABINIT::_refuseRunOfSeveralDatasets() {
  namespace fs = boost::filesystem;
  const fs::path root(_ABINIToutputFilenamePrefix);
  const std::string folder = root.has_parent_path() ? root.parent_path().string() : std::string(".");
  const std::string datasetStart = root.filename().string() + "_DS";
  // A dataset's files carry its number after the root: root_DS1_WFK, root_DS12_EIG.
  std::map<int, std::string> datasetFiles;
  boost::system::error_code error;
  for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    if (name.compare(0, datasetStart.size(), datasetStart) != 0) continue;
    const std::string rest = name.substr(datasetStart.size());
    const std::size_t digits = rest.find_first_not_of("0123456789");
    if (digits == 0 || digits == std::string::npos || digits > 9 || rest.substr(digits) != "_WFK") continue;
    datasetFiles[std::stoi(rest.substr(0, digits))] = (root.parent_path() / name).string();
  }
  if (datasetFiles.empty()) return;
  std::string names;
  for (const auto& file : datasetFiles) names += (names.empty() ? "" : ", ") + file.second;
  refuseCalculationKind(_ABINITmainOutputFilename,
                        "a run of " + std::string(datasetFiles.size() > 1 ? "several datasets" : "numbered datasets") +
                            " (ndtset), whose files carry the dataset's number (" + names + ") instead of " +
                            _ABINIToutputFilenamePrefix + "_WFK and " + _ABINIToutputFilenamePrefix +
                            "_EIG; this program reads the files of a run of one dataset",
                        severalDatasetsInstead);
}

void QCProgramABINIT::_refuseUnreadableCalculationKind() {
  const std::string& file = _ABINITmainOutputFilename;
  // Each value as the outvars block gives it after the computation; a block or variable that
  // is missing or damaged is reported where the values are read.
  const auto outvarsValue = [&file](const std::string& variable) { return outvarsValueOf(file, variable); };
  // The main output of such a run gives the values of every dataset, and its files carry the
  // dataset's number: a _WFK under the root's name cannot be matched with one of them. A run
  // of one dataset (ndtset 1) is one calculation, read like a run without ndtset.
  const auto ndtset = outvarsValue("ndtset");
  if (ndtset && *ndtset >= 2.0) {
    refuseCalculationKind(file, "ndtset is " + readerValueChecks::numberText(*ndtset) +
                                    ": a run of several datasets, whose main output gives the values of each and "
                                    "whose files carry the dataset's number (" +
                                    _ABINIToutputFilenamePrefix + "_DS1_WFK, ...); such a run writes no " +
                                    _ABINIToutputFilenamePrefix + "_WFK, so the one present is a renamed dataset file "
                                    "or another run's",
                          severalDatasetsInstead);
  }
  const auto nspinor = outvarsValue("nspinor");
  if (nspinor && *nspinor != 1.0) {
    refuseCalculationKind(file, "nspinor is " + readerValueChecks::numberText(*nspinor) +
                                    ": a calculation with spinor wavefunctions (two components), which this "
                                    "program cannot project",
                          "Rerun ABINIT with nspinor 1, the default (nsppol 2 for a magnetic crystal)");
  }
  const auto kptopt = outvarsValue("kptopt");
  if (kptopt && *kptopt < 0.0) {
    refuseCalculationKind(file, "kptopt is " + readerValueChecks::numberText(*kptopt) +
                                    ": a band-structure run, whose k-points follow a path of " +
                                    readerValueChecks::numberText(-*kptopt) +
                                    " segments instead of sampling the Brillouin zone",
                          "Analyse the self-consistent run, or (with the moment free) a "
                          "non-self-consistent run (iscf -2) on a full k-point grid (kptopt 3); for fat bands list "
                          "the grid and then the path as k-points of weight 0 (kptopt 0, kpt, wtk)");
  }
  // ABINIT takes a count of bands for each k-point and spin only with occopt 2; this program
  // keeps one count for every k-point.
  const auto variables = outvarsBlock(file, outvarsHeader);
  const auto nband = variables.find("nband");
  if (nband != variables.end() && !nband->second.empty() &&
      std::adjacent_find(nband->second.begin(), nband->second.end(), std::not_equal_to<double>()) !=
          nband->second.end()) {
    std::string counts;
    for (double count : nband->second) counts += " " + readerValueChecks::numberText(count);
    refuseCalculationKind(file, "nband is" + counts + ": a run whose k-points hold different numbers of bands, "
                                "where this program reads runs of one band count at every k-point",
                          "Rerun ABINIT with one nband for every k-point (occ then lists that many occupations "
                          "for each)");
  }
  if (_ABINITnonSelfConsistent()) _refuseUnreadableNonSelfConsistentRun();
  // A file named on two lines (one data set for two types) is looked at once.
  for (const std::string& dataSet : std::set<std::string>(_ABINITpseudoPotentialFiles.begin(),
                                                          _ABINITpseudoPotentialFiles.end())) {
    _refuseDataSetOtherThanPAW(dataSet);
  }
  const auto prtwf = outvarsValue("prtwf");
  if (prtwf && (*prtwf == 0.0 || *prtwf == 3.0)) {
    const std::string wfk = _ABINIToutputFilenamePrefix + "_WFK";
    const std::string what = *prtwf == 0.0 ? "the run wrote no " + wfk + " (the one present is another run's)"
                                           : "the run wrote " + wfk + " with the band energies but without the "
                                             "wavefunction coefficients";
    refuseCalculationKind(file, "prtwf is " + readerValueChecks::numberText(*prtwf) + ": " + what +
                                    ", and this program projects the coefficients",
                          "Rerun ABINIT with prtwf 1, the default");
  }
}

void QCProgramABINIT::_ABINITrequireOutvarsEchoedOnce() {
  const std::string& file = _ABINITmainOutputFilename;
  const std::vector<EchoedVariable> before = outvarsEcho(file, initialOutvarsHeader);
  const std::vector<EchoedVariable> after = outvarsEcho(file, outvarsHeader);
  const auto echoes = [](const std::vector<EchoedVariable>& block, const std::string& name) {
    std::vector<std::string> found;
    for (const EchoedVariable& variable : block) {
      if (variable.name == name) found.push_back(variable.words);
    }
    return found;
  };
  const std::string beforeName = "the echo of the preprocessed input variables";
  const std::string afterName = "the echo of the variables after the computation";
  const auto requireOnce = [&](const std::string& name) {
    readerValueChecks::requireGivenOnce(echoes(before, name).size(), file + ": " + name + " in " + beforeName,
                                        "ABINIT echoes each variable once");
    readerValueChecks::requireGivenOnce(echoes(after, name).size(), file + ": " + name + " in " + afterName,
                                        "ABINIT echoes each variable once");
  };
  for (const char* name : variablesTheRunChanges) requireOnce(name);
  // A main output without either block is refused where its values are read.
  if (before.empty() || after.empty()) return;
  for (const char* name : variablesTheRunKeeps) {
    requireOnce(name);
    const std::vector<std::string> first = echoes(before, name);
    const std::vector<std::string> last = echoes(after, name);
    if (first == last) continue;
    const auto text = [](const std::vector<std::string>& words) {
      return words.empty() ? std::string("nothing") : "\"" + words.front() + "\"";
    };
    throwWithErrorLine(file + ": " + name + " is " + text(first) + " in " + beforeName + " but " + text(last) +
                       " in " + afterName + ", where ABINIT echoes the value the run used in both");
  }
}

void QCProgramABINIT::_refuseDataSetOtherThanPAW(const std::string& file) {
  if (_ABINITdataSetForm(file) == DataSetForm::pawXml) return;
  std::ifstream stream = openInputFile(file);
  std::string head(dataSetHeadBytes, '\0');
  stream.read(&head[0], static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(stream.gcount()));
  const std::size_t first = head.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return;
  const std::string instead =
      "Rerun ABINIT with PAW data sets in the PAW-XML form (for example the JTH tables) on lines 6 and after of the "
      "\"files\" file";
  if (head[first] == '<') {
    // PAW-XML names its root paw_dataset (or paw_setup); a norm-conserving set in XML is psml.
    if (head.find("<psml") != std::string::npos && head.find("<paw_") == std::string::npos) {
      refuseCalculationKind(file, "a norm-conserving pseudopotential in the psml form, not a PAW data set; this "
                                  "program projects PAW calculations only",
                            instead);
    }
    return;
  }
  // ABINIT's own forms: a title, then zatom, zion, pspdat, then a line that begins with pspcod.
  std::istringstream lines(head);
  std::string line;
  for (int number = 1; number <= 3 && std::getline(lines, line); ++number) {
    if (number < 3) continue;
    std::istringstream words(line);
    int pspcod = 0;
    if (!(words >> pspcod)) return;
    const std::string shown = "pspcod " + std::to_string(pspcod) + " (line 3): ";
    if (pspcod == pawAbinitFormat) {
      refuseCalculationKind(file, shown + "a PAW data set in ABINIT's own form, which this program does not read",
                            instead);
    }
    if ((pspcod >= 1 && pspcod <= 10) && pspcod != pawAbinitFormat) {
      refuseCalculationKind(file, shown + "a norm-conserving pseudopotential, not a PAW data set; this program "
                                          "projects PAW calculations only",
                            instead);
    }
  }
}

int QCProgramABINIT::getNumberOfSpins() {
  const std::string& file = _ABINITmainOutputFilename;
  const int spins = keywordValue<int>(file, "nsppol =");
  if (spins != 1 && spins != 2) {
    throwWithErrorLine(file + ": \"nsppol =\" gives " + std::to_string(spins) + " spin channels; ABINIT writes 1 or 2");
  }
  if (!_ABINITspinCountHeldToEcho) {
    _ABINITrequireEchoedAlike("nsppol", spins, std::to_string(spins), "the line \"nsppol =\"");
    _ABINITspinCountHeldToEcho = true;
  }
  return spins;
}

void QCProgramABINIT::_ABINITrequireEchoedAlike(const std::string& variable, double value, const std::string& printed,
                                                const std::string& read) {
  const boost::optional<std::string> echoed = _ABINIToutvarsWord(variable);
  if (!echoed) return;
  const std::string& file = _ABINITmainOutputFilename;
  double echoedValue = 0.0;
  if (!readNumberWord(*echoed, echoedValue) || !std::isfinite(echoedValue)) {
    throwWithErrorLine(file + ": " + variable + " of the outvars is \"" + *echoed + "\", which is not a number");
  }
  // Both print nine significant digits at most: one value rounds to within a unit of the last.
  const double largest = std::max(std::abs(value), std::abs(echoedValue));
  const double unit = largest == 0.0 ? 0.0 : std::pow(10.0, std::floor(std::log10(largest)) - 8.0);
  if (std::abs(value - echoedValue) <= unit) return;
  throwWithErrorLine(file + ": " + read + " gives " + variable + " " + printed +
                     ", but the outvars echo it as " + *echoed + ", where ABINIT prints the one value the run used");
}

int QCProgramABINIT::getNumberOfBands() {
  const int bands = keywordValue<int>(_ABINITmainOutputFilename, " nband ");
  if (bands < 1) {
    throwWithErrorLine(_ABINITmainOutputFilename + ": \" nband \" gives " + std::to_string(bands) + " bands");
  }
  return bands;
}

int QCProgramABINIT::_getNumberOfKpoints() {
  if (_numberOfKpoints != 0) return _numberOfKpoints;
  const std::string eig = _ABINIToutputFilenamePrefix + "_EIG";
  _numberOfKpoints = keywordValue<int>(eig, "nkpt=");
  // Each list of band energies (one per spin channel, and per unit under enunit 2) begins with
  // the count of its k-points, which is the run's in every one of them.
  std::ifstream file = openInputFile(eig);
  for (std::string line; std::getline(file, line);) {
    const std::string::size_type at = line.find("nkpt=");
    if (at == std::string::npos) continue;
    std::istringstream words(line.substr(at + 5));
    std::string word;
    words >> word;
    if (word != std::to_string(_numberOfKpoints)) {
      throwWithErrorLine(eig + ": \"nkpt=\" gives " + std::to_string(_numberOfKpoints) + " k-points in its first list " +
                         "but \"" + word + "\" in a later one, where ABINIT gives every list of a run the same count");
    }
  }
  return _numberOfKpoints;
}

int QCProgramABINIT::_ABINITlistEigKpoints(const std::string& eigFilename) {
  int listed = 0;
  _eigListedKpoints.clear();
  _eigListedKpointUnits.clear();
  std::ifstream lines = openInputFile(eigFilename);
  std::string line;
  // enunit 2 lists the bands twice, in Hartree and then in eV, each list under its unit line
  // ("Eigenvalues (hartree) for nkpt=", "Eigenvalues (   eV  ) for nkpt="): the k-points are
  // those of the first unit's list.
  std::string firstUnit;
  bool otherUnit = false;
  while (std::getline(lines, line)) {
    const std::string::size_type unitLine = line.find(_ABINITeigenvalueUnitMarker);
    if (unitLine != std::string::npos) {
      const std::string::size_type from = unitLine + _ABINITeigenvalueUnitMarker.size();
      const std::string unit = firstWordOf(line.substr(from, line.find(')', from) - from));
      if (firstUnit.empty()) firstUnit = unit;
      otherUnit = unit != firstUnit;
    }
    if (otherUnit || line.find("kpt#") == std::string::npos) continue;
    ++listed;
    // "kpt#   2, nband=  8, wtk=  0.12500, kpt=  0.2500  0.0000  0.0000 (reduced coord)"
    const std::string::size_type at = line.find("kpt=");
    std::istringstream values(at == std::string::npos ? std::string() : line.substr(at + 4));
    values.imbue(std::locale::classic());
    std::string words[3];
    values >> words[0] >> words[1] >> words[2];
    Eigen::Vector3d point = Eigen::Vector3d::Constant(std::nan(""));
    double unit = 0.0;
    for (int d = 0; d < 3; ++d) {
      char* end = nullptr;
      const double value = std::strtod(words[d].c_str(), &end);
      if (end != words[d].c_str()) point(d) = value;
      unit = std::max(unit, listedPointAgreement::lastDigitUnit(words[d]));
    }
    _eigListedKpoints.push_back(point);
    _eigListedKpointUnits.push_back(unit);
  }
  return listed;
}

int QCProgramABINIT::getFractionalKpointsAndWeights(Eigen::Matrix3Xd* kpoints, Eigen::VectorXd* weights) {
  const int count = _getNumberOfKpoints();
  if (count < 1) {
    throwWithErrorLine(_ABINIToutputFilenamePrefix + "_EIG: \"nkpt=\" gives " + std::to_string(count) +
                       " k-points");
  }
  const std::string eigFilename = _ABINIToutputFilenamePrefix + "_EIG";
  // Each k-point has its own "kpt#" line; a count beyond them is damage and must size nothing.
  const int listed = _ABINITlistEigKpoints(eigFilename);
  if (count > std::max(listed, 1)) {
    printErrorLine(eigFilename + ": \"nkpt=\" gives " + std::to_string(count) + " k-points, but the file lists " +
                   std::to_string(listed));
    throw std::runtime_error("unable to read k-points from file");
  }
  kpoints->resize(3, count);
  weights->resize(count);
  _eigPrintedWeights.clear();
  std::ifstream file = openInputFile(eigFilename);
  for (int k = 0; k < count; ++k) {
    std::string line;
    try {
      line = forwardIfstreamUntilKeyword(file, "kpt#");
    } catch (const std::runtime_error&) {
      if (count != 1) throw std::runtime_error("unable to read k-points from file");
      kpoints->col(0).setZero();
      (*weights)(0) = 1.0;
      _ABINITtakeKpointsFromWFKHeader(kpoints, weights);
      return 1;
    }
    const std::string::size_type weightStart = line.find("wtk=");
    std::istringstream values(weightStart == std::string::npos ? std::string() : line.substr(weightStart + 4));
    values.imbue(std::locale::classic());
    double weight = 0.0;
    std::string skipped;
    Eigen::Vector3d coordinates = Eigen::Vector3d::Zero();
    values >> weight >> skipped >> skipped >> coordinates(0) >> coordinates(1) >> coordinates(2);
    if (!values) {
      printErrorLine(eigFilename + ": the weight and coordinates of k-point " + std::to_string(k + 1) +
                     " cannot be read from \"" + line + "\"");
      throw std::runtime_error("unable to read k-points from file");
    }
    const std::string where = eigFilename + ": k-point " + std::to_string(k + 1);
    for (int d = 0; d < 3; ++d) readerValueChecks::requireFinite(coordinates(d), where + ", coordinate");
    readerValueChecks::requireFinite(weight, where + ", weight wtk");
    if (weight < 0.0) {
      throwWithErrorLine(where + " has the negative weight " + readerValueChecks::numberText(weight));
    }
    kpoints->col(k) = coordinates;
    (*weights)(k) = weight;
    _eigPrintedWeights.push_back(weight);
  }
  const double sum = weights->sum();
  if (!(sum > 0.0) || !std::isfinite(sum)) {
    throwWithErrorLine(eigFilename + ": the k-point weights add up to " + readerValueChecks::numberText(sum));
  }
  *weights /= sum;
  _eigWeightSum = sum;
  _ABINITtakeKpointsFromWFKHeader(kpoints, weights);
  return count;
}

void QCProgramABINIT::_ABINITReaderCellParameters() {
  const std::string& filename = _ABINITmainOutputFilename;
  std::unique_ptr<std::ifstream> file = openAtOutvars(filename);

  std::vector<double> acellHalfUnits;
  const std::vector<double> acell = readVariableValues(*file, forwardTo(*file, " acell", filename), &acellHalfUnits);
  requireValues(acell, 3, "acell", filename);

  // vectors as columns; the box acell without rprim, which ABINIT then holds exactly
  Eigen::Matrix3d rprim = Eigen::Matrix3d::Identity();
  Eigen::Matrix3d rprimHalfUnits = Eigen::Matrix3d::Zero();
  std::string line;
  if (tryForward(*file, " rprim", line)) {
    std::vector<double> halfUnits;
    const std::vector<double> values = readVariableValues(*file, line, &halfUnits);
    requireValues(values, 9, "rprim", filename);
    rprim = columnsOfNine(values);
    rprimHalfUnits = columnsOfNine(halfUnits);
  }

  std::vector<Eigen::Vector3d> positions;
  std::vector<Eigen::Vector3d> positionHalfUnits;
  if (tryForward(*file, "xred", line)) {
    std::vector<double> halfUnits;
    const std::vector<double> xred = readVariableValues(*file, line, &halfUnits);
    if (xred.empty() || xred.size() % 3 != 0) {
      throwWithErrorLine(filename + ": the outvars lines of \"xred\" hold " + std::to_string(xred.size()) +
                         " numbers, a multiple of 3 expected");
    }
    const int natom = outvarsAtomCount(filename);
    if (natom >= 0) requireAtomList(xred.size(), 3, natom, "the outvars lines of \"xred\"", filename);
    for (std::size_t i = 0; i < xred.size(); i += 3) {
      positions.emplace_back(xred[i], xred[i + 1], xred[i + 2]);
      positionHalfUnits.emplace_back(halfUnits[i], halfUnits[i + 1], halfUnits[i + 2]);
    }
  } else {
    std::ifstream again = openInputFile(filename);
    forwardTo(again, convergenceMarker, filename);
    const std::string countLine = forwardTo(again, finalXredMarker, filename);
    std::istringstream countStream(countLine.size() > finalXredCountColumn ? countLine.substr(finalXredCountColumn)
                                                                            : std::string());
    int atoms = 0;
    countStream >> atoms;
    for (int atom = 0; atom < atoms; ++atom) {
      std::getline(again, line);
      std::vector<double> halfUnits;
      const std::vector<double> values = numbersInText(line, &halfUnits);
      if (values.size() < 3) {
        throwWithErrorLine(filename + ": the final structure block holds fewer than " + std::to_string(atoms) +
                           " reduced coordinates");
      }
      positions.emplace_back(values[0], values[1], values[2]);
      positionHalfUnits.emplace_back(halfUnits[0], halfUnits[1], halfUnits[2]);
    }
  }
  if (positions.empty()) throwWithErrorLine(filename + ": no atom positions found");

  for (int vector = 0; vector < 3; ++vector) {
    _realLattice.col(vector) = AUTOA * acell[vector] * rprim.col(vector);
  }
  _recLattice = _realLattice.inverse().transpose();
  _cellVolume = _realLattice.col(0).dot(_realLattice.col(1).cross(_realLattice.col(2)));
  _ionPositions = positions;
  _ABINITechoedCellRounding = echoedCellRounding(acell, acellHalfUnits, rprim, rprimHalfUnits);
  _ABINITechoedPositionHalfUnits = positionHalfUnits;
}

bool QCProgramABINIT::_ABINITcellBeforeRelaxation(Eigen::Matrix3d* lattice, Eigen::Matrix3d* rounding,
                                                   int* optcell) {
  const std::string& filename = _ABINITmainOutputFilename;
  const auto after = outvarsBlock(filename, outvarsHeader);
  const auto relaxation = after.find("optcell");
  if (relaxation == after.end() || relaxation->second.size() != 1 || relaxation->second[0] == 0.0) return false;
  *optcell = static_cast<int>(relaxation->second[0]);
  std::map<std::string, std::vector<double>> halfUnits;
  const auto before = outvarsBlock(filename, initialOutvarsHeader, &halfUnits);
  const auto acell = before.find("acell");
  if (acell == before.end()) {
    throwWithErrorLine(filename + ": the run relaxed the cell (optcell " + std::to_string(*optcell) +
                       "), but the echo of the preprocessed input variables gives no acell of the cell it "
                       "started from");
  }
  requireValues(acell->second, 3, "acell", filename);
  Eigen::Matrix3d rprim = Eigen::Matrix3d::Identity();
  Eigen::Matrix3d rprimHalfUnits = Eigen::Matrix3d::Zero();
  const auto rprimValues = before.find("rprim");
  if (rprimValues != before.end()) {
    requireValues(rprimValues->second, 9, "rprim", filename);
    rprim = columnsOfNine(rprimValues->second);
    rprimHalfUnits = columnsOfNine(halfUnits["rprim"]);
  }
  for (int vector = 0; vector < 3; ++vector) lattice->col(vector) = acell->second[vector] * rprim.col(vector);
  *rounding = echoedCellRounding(acell->second, halfUnits["acell"], rprim, rprimHalfUnits);
  return true;
}

Eigen::Matrix3d QCProgramABINIT::getLatticeReal() {
  if ((_realLattice.array().abs() <= unreadLatticeTolerance).all()) _ABINITReaderCellParameters();
  return _realLattice;
}

Eigen::Matrix3d QCProgramABINIT::getLatticeRec() {
  if ((_recLattice.array().abs() <= unreadLatticeTolerance).all()) _ABINITReaderCellParameters();
  return _recLattice;
}

double QCProgramABINIT::getCellVolume() {
  if (_cellVolume == 0.0) _ABINITReaderCellParameters();
  return _cellVolume;
}

std::vector<Eigen::Vector3d> QCProgramABINIT::getFractionalIonPositions() {
  if (_ionPositions.empty()) _ABINITReaderCellParameters();
  return _ionPositions;
}

std::vector<double> QCProgramABINIT::_ABINITOutvarsValues(const std::string& searchText,
                                                          std::vector<double>* halfUnits) {
  std::unique_ptr<std::ifstream> file = openAtOutvars(_ABINITmainOutputFilename);
  return readVariableValues(*file, forwardTo(*file, searchText, _ABINITmainOutputFilename), halfUnits);
}

std::vector<double> QCProgramABINIT::_ABINITOutvarsKpoints() {
  const auto variables = outvarsBlock(_ABINITmainOutputFilename, outvarsHeader);
  const auto kpt = variables.find("kpt");
  return kpt == variables.end() ? std::vector<double>() : kpt->second;
}

std::string QCProgramABINIT::_ABINITOutvarsIxcText() {
  std::unique_ptr<std::ifstream> file = openAtOutvars(_ABINITmainOutputFilename);
  std::string line;
  // The block ends at the next rule of "=" signs.
  while (std::getline(*file, line) && line.compare(0, 4, "====") != 0) {
    std::istringstream words(line);
    std::string name;
    std::string value;
    if (words >> name >> value && name == "ixc") return name + " " + value;
  }
  return "";
}

std::vector<int> QCProgramABINIT::_ABINITatomTypes(std::size_t* types) {
  const std::string& filename = _ABINITmainOutputFilename;
  std::unique_ptr<std::ifstream> file = openAtOutvars(filename);
  const std::vector<double> typat = readVariableValues(*file, forwardTo(*file, " typat", filename));
  const std::vector<double> znucl = readVariableValues(*file, forwardTo(*file, " znucl", filename));
  const int natom = outvarsAtomCount(filename);
  if (natom >= 0) requireAtomList(typat.size(), 1, natom, "the outvars lines of \"typat\"", filename);

  std::vector<int> atomTypes;
  for (double typeValue : typat) {
    const int type = wholeNumber(typeValue, filename + ": typat");
    if (type < 1 || type > static_cast<int>(znucl.size())) {
      throwWithErrorLine(filename + ": typat " + std::to_string(type) + " names no znucl entry (there are " +
                         std::to_string(znucl.size()) + ")");
    }
    atomTypes.push_back(type);
  }
  if (types) *types = znucl.size();
  return atomTypes;
}

std::vector<int> QCProgramABINIT::getDataSetOfAtoms() {
  std::vector<int> dataSets;
  for (const int type : _ABINITatomTypes()) {
    const auto line = static_cast<std::size_t>(type - 1);
    // A type beyond the files file's lines is refused where its data set is read.
    if (line >= _ABINITpseudoPotentialFiles.size()) {
      dataSets.push_back(type);
      continue;
    }
    const auto first = std::find(_ABINITpseudoPotentialFiles.begin(), _ABINITpseudoPotentialFiles.end(),
                                 _ABINITpseudoPotentialFiles[line]);
    dataSets.push_back(static_cast<int>(first - _ABINITpseudoPotentialFiles.begin()) + 1);
  }
  return dataSets;
}

DataSetValencesOfAtoms QCProgramABINIT::getDataSetValencesOfAtoms() {
  DataSetValencesOfAtoms valences;
  for (const int type : _ABINITatomTypes()) {
    const auto line = static_cast<std::size_t>(type - 1);
    if (line >= _ABINITpseudoPotentialFiles.size()) return {};
    const std::string& filename = _ABINITpseudoPotentialFiles[line];
    const auto shells = _valConfigsOfDataSets.find(filename);
    if (shells == _valConfigsOfDataSets.end()) return {};
    valences.emplace_back(filename, shells->second);
  }
  return valences;
}

std::vector<std::string> QCProgramABINIT::getElementNames() {
  const std::string& filename = _ABINITmainOutputFilename;
  const std::vector<int> atomTypes = _ABINITatomTypes();
  std::unique_ptr<std::ifstream> file = openAtOutvars(filename);
  const std::vector<double> znucl = readVariableValues(*file, forwardTo(*file, " znucl", filename));

  std::vector<std::string> names;
  for (const int type : atomTypes) {
    // ABINIT writes znucl as a real number; the element is its whole part.
    const double z = znucl[static_cast<std::size_t>(type - 1)];
    const auto element = std::isfinite(z) && std::abs(z) < 1e6 ? elementSymbols.left.find(static_cast<int>(z))
                                                                : elementSymbols.left.end();
    if (element == elementSymbols.left.end()) {
      throwWithErrorLine(filename + ": znucl " + readerValueChecks::numberText(z) + " is no element");
    }
    names.push_back(element->second);
  }
  return names;
}

double QCProgramABINIT::getFermiLevel() {
  if (_ABINITnonSelfConsistent()) return _ABINITnonSelfConsistentFermiLevel();
  const double fermiLevel = _ABINITreadFermiLevel();
  // Held with the occupations it is checked against, when they are held later.
  if (_ABINIToccupationChecksDeferred && checksDeferred()) {
    deferChecksBeforeErrors([this, fermiLevel] { _ABINITholdFermiLevel(fermiLevel); });
  } else {
    _ABINITholdFermiLevel(fermiLevel);
  }
  return fermiLevel;
}

void QCProgramABINIT::_ABINITholdFermiLevel(double fermiLevel) {
  // A fixed moment gives each spin channel its own level; only channels moved onto the one level
  // the main output holds can be held against it. Fixed occupations tell no level of their own
  // either way, and are held as they are.
  const bool fixedMoment = _ABINITfixedMoment().has_value();
  const OccupationScheme scheme = _ABINIToccupationScheme();
  _ABINITfermiLevelCheck.setOccupationScheme(
      fixedMoment && !_ABINITchannelsOnSharedLevel && scheme.kind() != OccupationScheme::Kind::fixed ? OccupationScheme()
                                                                                                    : scheme);
  // The level printed is the one ABINIT computed the occupations of the _WFK at, rounded.
  _ABINITfermiLevelCheck.holdLevelToItsPrintedDigits(_ABINITfermiLevelRounding);
  _ABINITfermiLevelCheck.require(fermiLevel, _ABINITfermiLevelField, _ABINIToutputFilenamePrefix + "_WFK");
  // Fixed occupations leave no level between states to find: ABINIT prints the energy of the
  // highest occupied state instead, rounded to the digits it prints.
  if (scheme.kind() == OccupationScheme::Kind::fixed && std::isfinite(_ABINIThighestOccupiedEnergy) &&
      !(std::abs(fermiLevel - _ABINIThighestOccupiedEnergy) <= _ABINITfermiLevelRounding)) {
    throwWithErrorLine(_ABINITfermiLevelField + " is " + eightDigitFigure(fermiLevel) +
                       " eV, but the highest state of " + _ABINIToutputFilenamePrefix + "_WFK that holds electrons lies at " +
                       eightDigitFigure(_ABINIThighestOccupiedEnergy) + " eV; with fixed occupations (" +
                       scheme.description() + ") ABINIT prints that state's energy, to " +
                       eightDigitFigure(_ABINITfermiLevelRounding) +
                       " eV, so the files belong to different calculations or one of them is damaged");
  }
}

double QCProgramABINIT::_ABINITreadFermiLevel() {
  boost::optional<double> fermiLevel = _ABINITmainOutputFermiLevel();
  _ABINITfermiLevelField = _ABINITmainOutputFilename + ": the Fermi level (\"Fermi (or HOMO) energy\")";
  if (!fermiLevel) {
    // The _DOS file gives the level once, in Hartree whatever enunit is.
    const std::string dos = _ABINIToutputFilenamePrefix + "_DOS";
    const std::string keyword = "Fermi energy :";
    const std::vector<std::string> texts = textsAfterMarker(dos, keyword);
    readerValueChecks::requireGivenOnce(texts.size(), dos + ": \"" + keyword + "\"", "ABINIT prints the Fermi level once");
    if (!texts.empty()) {
      const std::string word = firstWordOf(texts.front());
      fermiLevel = fermiLevelNumber(dos, keyword, word) * HartreeToElectronVolt;
      _ABINITfermiLevelRounding = printedRounding(word, HartreeToElectronVolt);
    }
    _ABINITfermiLevelField = dos + ": the Fermi level (\"Fermi energy\")";
  }
  if (!fermiLevel) {
    // Without a Fermi level every energy of the results would be shifted; no default will do.
    throwWithErrorLine("no Fermi level can be read: neither " + _ABINITmainOutputFilename + " (\"" +
                       fermiLineUnits[0].marker + "\" or \"" + fermiLineUnits[1].marker + "\") nor " +
                       _ABINIToutputFilenamePrefix + "_DOS (\"Fermi energy :\") holds one");
  }
  const double fermiEV = *fermiLevel;
  readerValueChecks::requireFinite(fermiEV, _ABINITmainOutputFilename + ": the Fermi level");
  // A run has read the _WFK header, and with it the cut-off, before it asks for the Fermi level.
  if (_ABINITwfkCutOff > 0.0) {
    readerValueChecks::requireBandEnergy(fermiEV, _ABINITwfkCutOff * HartreeToElectronVolt,
                                         _ABINITmainOutputFilename + ": the Fermi level");
  }
  return fermiEV;
}

boost::optional<double> QCProgramABINIT::_ABINITmainOutputFermiLevel() {
  const std::string& filename = _ABINITmainOutputFilename;
  // The results of the run follow the end of the cycle; a Fermi line before it is one of the
  // lines that prtvol 10 and more print after each step of the cycle.
  std::vector<std::vector<std::string>> results(std::size(fermiLineUnits));
  std::vector<std::vector<std::string>> perStep(std::size(fermiLineUnits));
  std::ifstream lines = openInputFile(filename);
  bool endOfCycle = false;
  for (std::string line; std::getline(lines, line);) {
    endOfCycle = endOfCycle || line.find(convergenceMarker) != std::string::npos;
    for (std::size_t u = 0; u < std::size(fermiLineUnits); ++u) {
      const std::string::size_type end = endOfMarker(line, fermiLineUnits[u].marker);
      if (end != std::string::npos) (endOfCycle ? results : perStep)[u].push_back(line.substr(end));
    }
  }
  // An output without the end of the cycle is read as one whose lines are all results.
  if (!endOfCycle) std::swap(results, perStep);
  const boost::optional<double> printVolume = outvarsValueOf(filename, "prtvol");
  boost::optional<double> level;
  double rounding = std::numeric_limits<double>::infinity();
  for (std::size_t u = 0; u < std::size(fermiLineUnits); ++u) {
    const std::string marker = fermiLineUnits[u].marker;
    if (!perStep[u].empty() && !(printVolume && *printVolume >= firstPerStepPrintVolume)) {
      const std::size_t count = perStep[u].size();
      throwWithErrorLine(filename + ": \"" + marker + "\" is given " +
                         (count == 1 ? std::string("once") : std::to_string(count) + " times") +
                         " before the results of the run (\"" + convergenceMarker +
                         "\"), where ABINIT prints it after each step of the cycle only with prtvol " +
                         std::to_string(static_cast<int>(firstPerStepPrintVolume)) + " or more");
    }
    readerValueChecks::requireGivenOnce(results[u].size(), filename + ": \"" + marker + "\"",
                                        "ABINIT prints the Fermi level once, with the results of the run");
    if (results[u].empty()) continue;
    const std::string word = firstWordOf(results[u].front());
    const double value = fermiLevelNumber(filename, marker, word) * fermiLineUnits[u].toElectronVolt;
    const double printed = printedRounding(word, fermiLineUnits[u].toElectronVolt);
    // enunit 2 prints the level in both units: one level, rounded twice.
    if (level && !(std::abs(value - *level) <= printed + rounding)) {
      throwWithErrorLine(filename + ": the Fermi level is " + eightDigitFigure(*level) + " eV after \"" +
                         fermiLineUnits[0].marker + "\" but " + eightDigitFigure(value) + " eV after \"" + marker +
                         "\", where ABINIT prints one level in both units");
    }
    // The finer of the two prints is the closer to the level the run used.
    if (!level || printed < rounding) {
      level = value;
      rounding = printed;
    }
  }
  if (level) _ABINITfermiLevelRounding = rounding;
  return level;
}

boost::optional<double> QCProgramABINIT::_ABINITelectronsLineValue(const std::string& file, const std::string& key,
                                                                   std::string* printed) {
  std::vector<std::string> lines;
  {
    std::ifstream stream = openInputFile(file);
    for (std::string line; std::getline(stream, line);) {
      std::istringstream words(line);
      std::string first;
      if (words >> first && first == "electrons:") lines.push_back(line);
    }
  }
  readerValueChecks::requireGivenOnce(lines.size(), file + ": the line \"electrons:\"",
                                      "ABINIT prints it once, for the one dataset of the run");
  for (const std::string& line : lines) {
    // "electrons: {nelect: 1.6E+01, charge: 0.0E+00, occopt: 3.0E+00, tsmear: 1.0E-02, }"
    std::string::size_type at = std::string::npos;
    std::size_t given = 0;
    for (const char before : {'{', ' ', ','}) {
      const std::string marker = std::string(1, before) + key + ":";
      for (std::string::size_type found = line.find(marker); found != std::string::npos;
           found = line.find(marker, found + 1)) {
        at = std::min(at, found);
        ++given;
      }
    }
    readerValueChecks::requireGivenOnce(given, file + ": " + key + " of the line \"electrons:\"",
                                        "ABINIT prints each value of the line once");
    if (at == std::string::npos) return boost::none;
    const std::string::size_type from = at + key.size() + 2;
    const std::string::size_type end = line.find_first_of(",}", from);
    std::string word = line.substr(from, end == std::string::npos ? std::string::npos : end - from);
    word.erase(0, word.find_first_not_of(' '));
    word.erase(word.find_last_not_of(' ') + 1);
    double value = 0.0;
    // The checks that read these values would else be passed over in silence.
    if (!readNumberWord(word, value) || !std::isfinite(value)) {
      throwWithErrorLine(file + ": the line \"electrons:\" gives " + key + " \"" + word + "\", which is not a number");
    }
    if (printed) *printed = word;
    return value;
  }
  return boost::none;
}

boost::optional<double> QCProgramABINIT::_ABINITfixedMoment() {
  const std::string& filename = _ABINITmainOutputFilename;
  const boost::optional<std::string> target = _ABINIToutvarsWord("spinmagntarget");
  if (!target) return boost::none;
  const std::string& word = *target;
  double moment = 0.0;
  if (!readNumberWord(word, moment) || !std::isfinite(moment)) {
    throwWithErrorLine(filename + ": spinmagntarget is \"" + word + "\", which is not a finite number");
  }
  // ABINIT's default, which leaves the moment free.
  if (moment == -99.99) return boost::none;
  // Each channel holds (nelect +- spinmagntarget) / 2 electrons, one in each of its bands at most.
  const boost::optional<double> electrons = _ABINITelectronsLineValue(filename, "nelect");
  const double bands = static_cast<double>(getNumberOfBands());
  const double rounding = printedRounding(word, 1.0);
  if (electrons && !(std::abs(moment) <= *electrons + rounding && 0.5 * (*electrons + std::abs(moment)) <= bands + rounding)) {
    throwWithErrorLine(filename + ": spinmagntarget is " + word + ", but " + readerValueChecks::numberText(*electrons) +
                       " electrons (nelect) in " + std::to_string(getNumberOfBands()) +
                       " bands per spin channel allow a moment of at most " +
                       readerValueChecks::numberText(std::min(*electrons, 2.0 * bands - *electrons)));
  }
  return moment;
}

void QCProgramABINIT::_ABINITrequirePrescribedOccupationsAsEchoed(const std::vector<double>& occupations,
                                                                   const std::vector<int>& bandCounts,
                                                                   std::size_t spins) {
  const std::string& file = _ABINITmainOutputFilename;
  const boost::optional<double> occopt = _ABINITelectronsLineValue(file, "occopt");
  if (!occopt || (*occopt != 0.0 && *occopt != 2.0)) return;
  const std::string field = file + ": occ in the echo of the variables after the computation";
  std::vector<EchoedVariable> echoed;
  for (const EchoedVariable& variable : outvarsEcho(file, outvarsHeader)) {
    if (variable.name == "occ") echoed.push_back(variable);
  }
  readerValueChecks::requireGivenOnce(echoed.size(), field, "ABINIT echoes each variable once");
  if (echoed.empty()) {
    throwWithErrorLine(file + ": the echo of the variables after the computation gives no occ, where ABINIT echoes "
                       "the prescribed occupations (occopt " + readerValueChecks::numberText(*occopt) +
                       ") of a self-consistent run");
  }
  // ABINIT prints occ as f10.6; of a run of more than 50 k-points it prints the first 50 times
  // nsppol lists of occopt 2 (in the _WFK's order) and this line, unless prtvol is raised: the
  // list is then held as far as it goes.
  const std::string cutMark = "prtocc : prtvol=0, do not print more k-points.";
  const std::string markWithSpaces = " " + cutMark + " ";
  std::string words = " " + echoed.front().words + " ";
  bool cut = false;
  for (std::size_t at = words.find(markWithSpaces); at != std::string::npos; at = words.find(markWithSpaces)) {
    words.replace(at, markWithSpaces.size(), " ");
    cut = true;
  }
  std::vector<double> printed;
  const std::vector<std::string> printedWords = wordsOfLine(words);
  for (const std::string& word : printedWords) {
    double value = 0.0;
    if (!readNumberWord(word, value) || !std::isfinite(value)) {
      throwWithErrorLine(field + " holds \"" + word + "\", which is not an occupation");
    }
    printed.push_back(value);
  }
  // occopt 0 gives one list of the bands of each spin for every k-point; occopt 2 a list of
  // the bands of each k-point of each spin, in the _WFK's order.
  const std::size_t kpoints = bandCounts.size() / spins;
  const std::size_t bands = static_cast<std::size_t>(bandCounts.front());
  std::size_t expected = 0;
  for (int count : bandCounts) expected += static_cast<std::size_t>(count);
  if (*occopt == 0.0) expected = bands * spins;
  if (printed.size() != expected && !(cut && *occopt == 2.0 && printed.size() < expected)) {
    throwWithErrorLine(field + " gives " + std::to_string(printed.size()) + " occupations, where occopt " +
                       readerValueChecks::numberText(*occopt) + " over the " + std::to_string(kpoints) +
                       " k-points and " + std::to_string(spins) + " spin channel" + (spins == 1 ? "" : "s") + " of " +
                       _ABINIToutputFilenamePrefix + "_WFK prescribes " + std::to_string(expected));
  }
  // Half a unit of the sixth decimal, and the rounding of the values near 2 to doubles.
  const double echoRounding = 5e-7 + 4.0 * std::numeric_limits<double>::epsilon();
  std::size_t state = 0;
  for (std::size_t group = 0; group < bandCounts.size(); ++group) {
    const std::size_t s = group / kpoints;
    for (int b = 0; b < bandCounts[group]; ++b, ++state) {
      const std::size_t at = *occopt == 0.0 ? s * bands + static_cast<std::size_t>(b) : state;
      if (at >= printed.size()) return;
      if (std::abs(occupations[state] - printed[at]) <= echoRounding) continue;
      const std::string kpoint = "k-point " + std::to_string(group % kpoints + 1);
      const std::string band = "band " + std::to_string(b + 1) + " of spin " + std::to_string(s + 1);
      throwWithErrorLine(field + " gives " + printedWords[at] + " for " +
                         (*occopt == 0.0 ? band + " at every k-point" : band + " at " + kpoint) + ", but " +
                         _ABINIToutputFilenamePrefix + "_WFK holds " +
                         readerValueChecks::numberText(occupations[state]) + " at " + kpoint +
                         ": ABINIT writes the prescribed occupations (occopt " +
                         readerValueChecks::numberText(*occopt) + ") to both as given");
    }
  }
}

namespace {

//! the scheme of ABINIT's occopt with width tsmear (Hartree), before any re-smearing; described
//! as read from filename
OccupationScheme occupationSchemeOfOccopt(double occopt, double tsmear, const std::string& filename) {
  using Kind = OccupationScheme::Kind;
  std::ostringstream description;
  description.imbue(std::locale::classic());
  description << "occopt " << occopt;
  if (occopt == 0.0 || occopt == 2.0) return OccupationScheme::withoutWidth(Kind::prescribed, description.str() + " in " + filename);
  if (occopt == 1.0) return OccupationScheme::withoutWidth(Kind::fixed, description.str() + " in " + filename);
  description << " and tsmear " << tsmear << " Ha in " << filename;
  const double width = tsmear * HartreeToElectronVolt;
  OccupationScheme scheme;
  if (occopt == 3.0) scheme = OccupationScheme::smearing(Kind::fermiDirac, width, description.str());
  // Cold smearing with a = -0.5634 (the smallest bump) and with a = -0.8165 (a monotonic tail).
  // ABINIT holds both as single-precision constants, so it computes with their float values,
  // which move its occupations by up to 4e-9 from those of the decimal ones.
  if (occopt == 4.0) {
    scheme = OccupationScheme::smearing(Kind::coldSmearingWithParameter, width, description.str(), 1, static_cast<double>(-0.5634f));
  }
  if (occopt == 5.0) {
    scheme = OccupationScheme::smearing(Kind::coldSmearingWithParameter, width, description.str(), 1, static_cast<double>(-0.8165f));
  }
  if (occopt == 6.0) scheme = OccupationScheme::smearing(Kind::methfesselPaxton, width, description.str(), 1);
  if (occopt == 7.0) scheme = OccupationScheme::smearing(Kind::gaussian, width, description.str());
  if (occopt == 8.0) scheme = OccupationScheme::smearing(Kind::uniform, width, description.str());
  return scheme;
}

}  // namespace

OccupationScheme QCProgramABINIT::_ABINIToccupationScheme() {
  const std::string& filename = _ABINITmainOutputFilename;
  std::string occoptWord;
  const boost::optional<double> occopt = _ABINITelectronsLineValue(filename, "occopt", &occoptWord);
  std::string tsmearWord;
  boost::optional<double> tsmear = _ABINITelectronsLineValue(filename, "tsmear", &tsmearWord);
  _ABINITfixedMoment();
  // occopt 0 to 2 occupy without smearing; 3 to 8 smear with tsmear; 9 smears with quasi-Fermi levels.
  if (occopt && !(*occopt == std::round(*occopt) && *occopt >= 0.0 && *occopt <= 9.0)) {
    throwWithErrorLine(filename + ": the line \"electrons:\" gives occopt " + readerValueChecks::numberText(*occopt) +
                       ", but ABINIT's occopt is one of the whole numbers 0 to 9");
  }
  // A positive tsmear is what these smear with; occopt 3 and 9 take tsmear 0 beside a tphysel,
  // Fermi-Dirac of that width.
  // The outvars list tphysel only where it is not 0.
  // The outvars echo both where they differ from ABINIT's defaults; the _WFK header is held first.
  const auto requireEchoedAlike = [this, occopt, tsmear, &occoptWord, &tsmearWord]() {
    if (occopt) _ABINITrequireEchoedAlike("occopt", *occopt, occoptWord, "the line \"electrons:\"");
    if (tsmear) _ABINITrequireEchoedAlike("tsmear", *tsmear, tsmearWord, "the line \"electrons:\"");
  };
  const boost::optional<std::string> tphyselWord = _ABINIToutvarsWord("tphysel");
  double tphysel = _ABINITphysicalTemperature(tphyselWord);
  const bool smears = occopt && *occopt >= 3.0;
  const bool physicalTemperatureOnly =
      occopt && (*occopt == 3.0 || *occopt == 9.0) && tsmear && *tsmear == 0.0 && tphysel != 0.0;
  if (smears && tsmear && !physicalTemperatureOnly) {
    const std::string problem =
        readerValueChecks::smearingWidthProblem(*tsmear, HartreeToElectronVolt, "Ha", getCutOffEnergy(),
                                                filename + ": tsmear of the line \"electrons:\"");
    if (!problem.empty()) {
      throwWithErrorLine(problem + " (occopt " + readerValueChecks::numberText(*occopt) + " smears with it)");
    }
  }
  // The _WFK header holds the occopt the run filled its bands by, whatever the scheme.
  if (occopt && _ABINITpwCoeffFileInitialized() && _ABINITwfkOccopt != static_cast<int>(*occopt)) {
    throwWithErrorLine(filename + ": the line \"electrons:\" gives occopt " + readerValueChecks::numberText(*occopt) +
                       ", but " + _ABINIToutputFilenamePrefix + "_WFK holds occopt " +
                       std::to_string(_ABINITwfkOccopt) + " in its header, " + notOneCalculationText);
  }
  if (!occopt || !tsmear || physicalTemperatureOnly) {
    requireEchoedAlike();
    return OccupationScheme();
  }
  // The main output prints tsmear and tphysel to nine digits; ABINIT smeared with the values its
  // _WFK header holds in full, and a smearing read off its own table must take them.
  if (smears && _ABINITpwCoeffFileInitialized()) {
    tsmear = _ABINITheaderValueOf(tsmearWord, _ABINITwfkSmearingWidth, "tsmear of the line \"electrons:\"");
    tphysel = _ABINITheaderValueOf(tphyselWord.value_or("0.00000000E+00"), _ABINITwfkPhysicalTemperature,
                                   tphyselWord ? "tphysel of the outvars" : "tphysel (0, as the outvars list none)");
  }
  requireEchoedAlike();
  if (smears && tphysel != 0.0) {
    // Fermi-Dirac of a physical temperature is held to what a smearing's width may be.
    const std::string problem = readerValueChecks::smearingWidthProblem(
        tphysel, HartreeToElectronVolt, "Ha", getCutOffEnergy(), filename + ": tphysel of the outvars");
    if (!problem.empty()) {
      throwWithErrorLine(problem + " (occopt " + readerValueChecks::numberText(*occopt) + " re-smears it)");
    }
  }
  const OccupationScheme scheme = occupationSchemeOfOccopt(*occopt, *tsmear, filename);
  // occopt 0 to 2 fill the bands without a function of the level to tabulate
  if (*occopt <= 2.0) return scheme;
  // A physical temperature (tphysel) makes ABINIT fill the bands with Fermi-Dirac of that width
  // re-smeared by the occopt function.
  if (tphysel == 0.0 || !scheme.smears()) return scheme.tabulatedAsABINIT(static_cast<int>(*occopt));
  if (*occopt == 3.0) {
    // ABINIT stops such a run: "Occopt=3 is not allowed as a re-smearing".
    throwWithErrorLine(filename + ": tphysel of the outvars is " + tphyselWord.value_or("") +
                       " Hartree beside occopt 3 and tsmear " + readerValueChecks::numberText(*tsmear) +
                       " Hartree, but ABINIT re-smears only the functions of occopt 4 to 8, never Fermi-Dirac");
  }
  std::ostringstream reSmeared;
  reSmeared.imbue(std::locale::classic());
  reSmeared << "occopt " << *occopt << ", tsmear " << *tsmear << " Ha and tphysel " << tphysel << " Ha in " << filename;
  const OccupationScheme tabulated = scheme.reSmearingFermiDirac(tphysel * HartreeToElectronVolt, reSmeared.str())
                                         .tabulatedAsABINIT(static_cast<int>(*occopt), *tsmear, tphysel);
  if (!tabulated.tabulationComplete()) {
    throwWithErrorLine(filename + ": tphysel " + readerValueChecks::numberText(tphysel) + " Ha beside tsmear " +
                       readerValueChecks::numberText(*tsmear) + " Ha (occopt " + readerValueChecks::numberText(*occopt) +
                       "): " + tabulated.tabulationCaveat());
  }
  return tabulated;
}

double QCProgramABINIT::_ABINITheaderValueOf(const std::string& word, double header, const std::string& what) {
  double printed = 0.0;
  const double rounding = printedRounding(word, 1.0);
  if (readNumberWord(word, printed) && std::abs(header - printed) <= rounding * (1.0 + 1e-12)) return header;
  // Twelve digits tell a value apart from the nine printed ones it does not round to.
  std::ostringstream held;
  held.imbue(std::locale::classic());
  held.precision(12);
  held << header;
  throwWithErrorLine(_ABINITmainOutputFilename + ": " + what + " is " + word + " Hartree, but " +
                     _ABINIToutputFilenamePrefix + "_WFK holds " + held.str() +
                     " Hartree in its header, which does not round to it, " + notOneCalculationText);
}

double QCProgramABINIT::_ABINITphysicalTemperature(const boost::optional<std::string>& word) {
  // ABINIT lists a variable there only where it differs from its default, 0 for tphysel.
  if (!word) return 0.0;
  double value = 0.0;
  // ABINIT takes a physical temperature of 0 or above.
  if (!readNumberWord(*word, value) || !(value >= 0.0) || !std::isfinite(value)) {
    throwWithErrorLine(_ABINITmainOutputFilename + ": the outvars line of tphysel gives \"" + *word +
                       "\", but the physical temperature is a finite number of 0 Hartree or more");
  }
  return value;
}

boost::optional<std::string> QCProgramABINIT::_ABINIToutvarsWord(const std::string& name) {
  std::ifstream file = openInputFile(_ABINITmainOutputFilename);
  std::string line;
  if (!tryForward(file, outvarsHeader, line)) return boost::none;
  // The block ends at the next rule of "=" signs.
  while (std::getline(file, line) && line.compare(0, 4, "====") != 0) {
    std::istringstream words(line);
    std::string first;
    std::string value;
    if (words >> first >> value && first == name) return value;
  }
  return boost::none;
}

double QCProgramABINIT::getCutOffEnergy() {
  const std::vector<double> ecut = _ABINITOutvarsValues(" ecut ");
  requireValues(ecut, 1, "ecut", _ABINITmainOutputFilename);
  return ecut[0] * HartreeToElectronVolt;
}

Eigen::Vector3i QCProgramABINIT::getSizeOfGvectorGrid() {
  const std::vector<double> ngfft = _ABINITOutvarsValues(" ngfft ");
  requireValues(ngfft, 3, "ngfft", _ABINITmainOutputFilename);
  const std::string what = _ABINITmainOutputFilename + ": ngfft";
  return Eigen::Vector3i(wholeNumber(ngfft[0], what), wholeNumber(ngfft[1], what), wholeNumber(ngfft[2], what));
}

int QCProgramABINIT::useSymm() {
  std::unique_ptr<std::ifstream> file = openAtOutvars(_ABINITmainOutputFilename);
  std::string line;
  // kptopt is echoed only when it differs from its default, 1
  if (!tryForward(*file, " kptopt ", line)) return 1;
  const std::vector<double> kptopt = readVariableValues(*file, line);
  requireValues(kptopt, 1, "kptopt", _ABINITmainOutputFilename);
  switch (wholeNumber(kptopt[0], _ABINITmainOutputFilename + ": kptopt")) {
    // an explicit list: ABINIT merges no points, so the points and weights tell whether it
    // spans the zone (or half of it)
    case 0:
    case 2:
      return 0;
    case 3:
      return -1;
    default:
      return 1;
  }
}

std::string QCProgramABINIT::moreConvergedBandsAdvice(std::size_t basisFunctions) const {
  // tolvrs, toldfe and their kin stop at a converged density or energy, which empty bands do
  // not enter; tolwfr tests every band but the nbdbuf highest, which converge slowest.
  return "Set nband in the ABINIT input to a few more than " + std::to_string(basisFunctions) +
         ", leave those few out of the convergence test with nbdbuf and converge the others with tolwfr "
         "(tolvrs and toldfe test the density and the energy, which empty bands do not enter).";
}

Tetrahedra QCProgramABINIT::getTetrahedraList(const std::vector<boost::shared_ptr<Kpoint>>* /*kpoints*/) {
  throw std::runtime_error("sorry, no tetrahedron method support for ABINIT right now");
}

std::vector<std::string> QCProgramABINIT::_ABINITDOSAT0001Tokens(const std::string& marker) {
  const std::string filename = _ABINIToutputFilenamePrefix + "_DOS_AT0001";
  std::vector<std::string> tokens = tokensOfLine(filename, marker);
  if (tokens.size() < 5) {
    throwWithErrorLine(filename + ": the line \"" + marker + "\" holds " + std::to_string(tokens.size()) +
                       " words, 5 expected");
  }
  return tokens;
}

double QCProgramABINIT::getEnergyMinimumForAnalysis() {
  return numberFromToken(_ABINITDOSAT0001Tokens("# between")[2], _ABINIToutputFilenamePrefix + "_DOS_AT0001") *
         HartreeToElectronVolt;
}

double QCProgramABINIT::getEnergyMaximumForAnalysis() {
  return numberFromToken(_ABINITDOSAT0001Tokens("# between")[4], _ABINIToutputFilenamePrefix + "_DOS_AT0001") *
         HartreeToElectronVolt;
}

int QCProgramABINIT::getEnergyStepsForAnalysis() {
  const std::string filename = _ABINIToutputFilenamePrefix + "_DOS_AT0001";
  const std::vector<std::string> tokens = tokensOfLine(filename, "# at");
  if (tokens.size() < 3) throwWithErrorLine(filename + ": the line \"# at\" holds no energy count");
  return wholeNumber(numberFromToken(tokens[2], filename), filename + ": the number of energies");
}

std::map<std::string, std::set<std::string>> QCProgramABINIT::getValConfigs() {
  // Made last, once every value of the outvars blocks has been held on its own; then the input
  // the files file names is held to them.
  _ABINITrequireOutvarsEchoedOnce();
  _ABINITrequireRunInput();
  if (_valConfigs.empty()) {
    throw std::runtime_error("ERROR: Unable to assign valence configurations, please report this as a bug!");
  }
  return _valConfigs;
}
