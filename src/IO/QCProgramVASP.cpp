#include "IO/QCProgramVASP.h"

#include <Eigen/Dense>

#include <boost/algorithm/string.hpp>
#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <iomanip>
#include <locale>
#include <map>
#include <memory>
#include <optional>
#include <algorithm>
#include <sstream>

#include <unistd.h>

#include "IO/VASPPotcarDataset.h"
#include "IO/inputFiles.h"
#include "IO/listedPointAgreement.h"
#include "common/constants.h"
#include "IO/readerValueChecks.h"
#include "IO/readers.h"
#include "IO/textNumbers.h"
#include "IO/unsupportedCalculations.h"
#include "IO/vaspInputFiles.h"
#include "PAW/Augmentation.h"
#include "PAW/Projector.h"
#include "math/numericalIntegration.h"
#include "PW/PWKpoint.h"
#include "common/keywords.h"
#include "common/parameters.h"
#include "utils/errors.h"
#include "utils/tervaneCout.h"

namespace {

const std::string vasprunFilename = "vasprun.xml";
const std::string outcarFilename = "OUTCAR";
const std::string contcarFilename = "CONTCAR";
const std::string kpointsFilename = "KPOINTS";
// The line of vasprun.xml that names the build; the Gamma-point build says "gamma-only" there.
const std::string gammaOnlySubversionKey = "<i name=\"subversion\" type=\"string\">";
const std::string ibzkptFilename = "IBZKPT";
const std::string potcarFilename = "POTCAR";
const std::string wavecarFilename = "WAVECAR";

// OUTCAR prints E-fermi with four decimals, vasprun.xml efermi with eight: the two levels of
// one run agree to within one unit of OUTCAR's last digit, twice what its rounding can make.
constexpr double fermiLevelAgreement = 1e-4;
// Entries of the lattice that are zero up to this are taken as not read yet.
constexpr double unreadLatticeTolerance = 1e-12;
// Header values of WAVECAR (cut-off in eV, lattice in Angstrom) agree with
// vasprun.xml and CONTCAR within this.
constexpr double wavecarHeaderTolerance = 1e-6;
// OUTCAR prints ENCUT with one decimal ("323.4" for 323.36): it agrees with the cut-off of
// WAVECAR to half a unit of that decimal, with room for the binary rounding of both.
constexpr double printedCutOffAgreement = 0.05 + 1e-9;
// Candidate record lengths are the record-length word times 1 ... this.
constexpr int largestRecordLengthFactor = 32;
// Bytes of the first WAVECAR record that may hold the header values.
constexpr std::uint64_t wavecarHeaderBytes = 512;
// Precision tags of WAVECAR: coefficients as pairs of 4-byte or 8-byte reals.
constexpr double singlePrecisionTag = 45200.0;
constexpr double doublePrecisionTag = 45210.0;
// Plane waves whose kinetic energy lies this far (eV) above the cut-off are
// borderline: VASP may have taken them in.
constexpr double borderlineWidth = 1e-6;
// hbar^2 / (2 m_e) in eV Angstrom^2: |k + G|^2 in 1/Angstrom^2 times this is the
// kinetic energy of the plane wave in eV.
constexpr double kineticEnergyFactor = 3.8100198740807945;

// Markers are found as endOfMarker finds them: the blanks of a tag may be any white space.
bool holds(const std::string& line, const std::string& marker) { return endOfMarker(line, marker) != std::string::npos; }

// The text after the first occurrence of marker (the whole line when it has none).
std::string textAfter(const std::string& line, const std::string& marker) {
  const std::size_t end = endOfMarker(line, marker);
  return end == std::string::npos ? line : line.substr(end);
}

template <typename T>
T firstValue(const std::string& text) {
  std::istringstream stream(text);
  stream.imbue(std::locale::classic());
  T value = 0;
  stream >> value;
  return value;
}

// A line of vasprun.xml that must hold key; otherwise the run cannot go on.
void requireXMLKey(const std::string& line, const std::string& key) {
  if (!holds(line, key)) throw std::runtime_error("ERROR: " + key + " in vasprun.xml not found.");
}

// Progress messages leave the run log's line open; an error starts a line of its own.
void startErrorLine() {
  if (tervaneCoutPtr) *tervaneCoutPtr << "\n";
}

// An "ERROR: " line of its own whose text is also the exception's reason.
[[noreturn]] void refuse(const std::string& text) {
  startErrorLine();
  throwWithErrorLine(text);
}

// An "ERROR: " line whose text is also the exception's reason, as the user sees it.
[[noreturn]] void throwErrorWithPrefixedReason(const std::string& text) {
  startErrorLine();
  throwWithErrorLines({text}, "ERROR: " + text);
}

// The number that begins word, a value as VASP writes it (the first word after a key,
// possibly running into the closing tag of vasprun.xml); an "ERROR: " naming the file,
// the field and the text when it is no finite number.
double finiteNumberField(const std::string& word, const std::string& file, const std::string& field) {
  const char* start = word.c_str();
  char* end = nullptr;
  const double value = std::strtod(start, &end);
  if (end == start || !(*end == '\0' || *end == '<') || !std::isfinite(value)) {
    refuse(file + ": " + field + " is \"" + word + "\", which is not a finite number");
  }
  return value;
}

// The integer that begins word, as finiteNumberField; it must fit an int.
int integerField(const std::string& word, const std::string& file, const std::string& field) {
  const char* start = word.c_str();
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(start, &end, 10);
  if (end == start || !(*end == '\0' || *end == '<' || std::isspace(static_cast<unsigned char>(*end))) ||
      errno == ERANGE || value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
    refuse(file + ": " + field + " is \"" + word + "\", which is not an integer of this program's range");
  }
  return static_cast<int>(value);
}

// The machine's physical memory in bytes (the largest finite value when it cannot be asked).
double physicalMemoryBytes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return std::numeric_limits<double>::max();
  return static_cast<double>(pages) * static_cast<double>(pageSize);
}

// The first word of text ("" when it has none).
std::string firstWord(const std::string& text) {
  std::istringstream stream(text);
  std::string word;
  stream >> word;
  return word;
}

// The first word after key in file; a missing key or file is an "ERROR: " line.
std::string requiredWord(const std::string& file, const std::string& key) {
  try {
    return readKeywordFromFile<std::string>(file, key);
  } catch (const std::runtime_error& error) {
    refuse(error.what());
  }
}

// The first word after key in file, which VASP writes there once: a second line is refused by
// field, since which of the two the run used cannot be told; std::runtime_error when no line
// holds key.
std::string wordGivenOnce(const std::string& file, const std::string& key, const std::string& field) {
  const std::vector<std::string> texts = textsAfterMarker(file, key);
  if (texts.empty()) throw std::runtime_error("unable to read the keyword " + key + " from " + file);
  readerValueChecks::requireGivenOnce(texts.size(), file + ": " + field, "VASP writes it once");
  return firstWord(texts.front());
}

// The first word after key on the last line of file that holds it; none when no line does
// or the file cannot be read.
std::optional<std::string> wordAfterLastKey(const std::string& file, const std::string& key) {
  std::ifstream stream = openInputFile(file);
  std::optional<std::string> word;
  std::string line;
  while (std::getline(stream, line)) {
    if (holds(line, key)) word = firstWord(textAfter(line, key));
  }
  return word;
}

// The first word after key on the last line of file that holds it, where every line holding it
// gives the one value of a field VASP writes more than once (an echo of the INCAR, then the
// value used): a line whose word is not alike (as `alike` tells) is refused, naming field and
// both words. None when no line holds key or the file cannot be read.
std::optional<std::string> wordOfLinesAlike(const std::string& file, const std::string& key, const std::string& field,
                                            const std::function<bool(const std::string&, const std::string&)>& alike) {
  std::ifstream stream = openInputFile(file);
  std::vector<std::string> words;
  std::string line;
  while (std::getline(stream, line)) {
    if (holds(line, key)) words.push_back(firstWord(textAfter(line, key)));
  }
  if (words.empty()) return std::nullopt;
  for (const std::string& word : words) {
    if (alike(word, words.back())) continue;
    refuse(file + ": " + field + " is given as \"" + word + "\" and as \"" + words.back() +
           "\", where VASP writes the one value the run used on every line of it");
  }
  return words.back();
}

// true when two words of a logical field give one value (T, .TRUE., TRUE in any case)
bool sameLogical(const std::string& a, const std::string& b) {
  const auto isTrue = [](const std::string& word) {
    const std::string value = boost::algorithm::to_upper_copy(word);
    return value == "T" || value == ".TRUE." || value == "TRUE";
  };
  return isTrue(a) == isTrue(b);
}

// The text after key on the first line of file that holds it; none when no line does or the
// file cannot be read.
std::optional<std::string> textAfterFirstKey(const std::string& file, const std::string& key) {
  std::ifstream stream = openInputFile(file);
  std::string line;
  while (std::getline(stream, line)) {
    if (holds(line, key)) return textAfter(line, key);
  }
  return std::nullopt;
}

// An "ERROR: " naming both files and values unless the ENCUT that OUTCAR prints (in its parameter
// list, the last line holding it) is the cut-off of WAVECAR's header, eV: an OUTCAR of another
// run would give the plane-wave counts and the Fermi level of that run. An OUTCAR without the
// line leaves nothing to compare.
void requireOUTCARCutOff(double wavecarCutOff) {
  // The parameter list prints it with one decimal; an echo of the INCAR may hold the value as given.
  const std::optional<std::string> word =
      wordOfLinesAlike(outcarFilename, "ENCUT  =", "ENCUT", [](const std::string& a, const std::string& b) {
        double x = 0.0;
        double y = 0.0;
        return readNumberWord(a, x) && readNumberWord(b, y) && std::abs(x - y) <= printedCutOffAgreement;
      });
  if (!word) return;
  const double printed = finiteNumberField(*word, outcarFilename, "ENCUT");
  if (!(std::abs(printed - wavecarCutOff) <= printedCutOffAgreement)) {
    std::ostringstream text;
    text.precision(10);
    text << outcarFilename << " gives ENCUT " << *word << " eV, but " << wavecarFilename << " holds the cut-off "
         << wavecarCutOff << " eV: the two files belong to different calculations";
    refuse(text.str());
  }
}

// An "ERROR: " naming both files and grids unless OUTCAR's "dimension x,y,z" line gives the
// grid NGX NGY NGZ that vasprun.xml gives: VASP prints the one grid of the run in both, and the
// plane waves are laid on it. An OUTCAR without the line leaves nothing to compare.
void requireOUTCARGrid(const Eigen::Vector3i& grid) {
  std::ifstream file = openInputFile(outcarFilename);
  std::string line;
  const std::string key = "dimension x,y,z NGX =";
  while (std::getline(file, line)) {
    if (!holds(line, key)) continue;
    const std::string names[3] = {"NGX =", "NGY =", "NGZ ="};
    Eigen::Vector3i printed = Eigen::Vector3i::Zero();
    bool read = true;
    for (int d = 0; d < 3; ++d) {
      const std::size_t at = line.find(names[d]);
      std::istringstream value(at == std::string::npos ? std::string() : line.substr(at + names[d].size()));
      read = read && static_cast<bool>(value >> printed(d));
    }
    if (read && printed == grid) return;
    refuse(outcarFilename + " gives the FFT grid \"" + boost::algorithm::trim_copy(line) + "\", but " +
           vasprunFilename + " gives NGX NGY NGZ " + std::to_string(grid(0)) + " " + std::to_string(grid(1)) + " " +
           std::to_string(grid(2)) + "; one run writes both, so the two files belong to different calculations, "
           "or one of them is damaged");
  }
}

// An "ERROR: " naming both files and elements unless the species line of CONTCAR names, in
// order, the elements of POTCAR's data sets: VASP pairs them by order and takes the elements
// from POTCAR, so a CONTCAR that names others belongs to another calculation. A line that
// names no element (a VASP 4 file's atom counts) and a POTCAR without data sets (refused where
// its data sets are read) leave nothing to compare.
void requireSpeciesOfPOTCAR(const std::string& speciesLine) {
  std::istringstream words(speciesLine);
  std::vector<std::string> species;
  std::string word;
  while (words >> word) species.push_back(elementOfSpeciesWord(word));
  if (species.empty() || species.front().empty()) return;
  const std::vector<std::string> titles = readVASPPotcarTitles(potcarFilename);
  if (titles.empty()) return;
  std::vector<std::string> elements;
  for (const std::string& title : titles) elements.push_back(elementOfPotcarTitle(title));
  const auto sameElement = [](const std::string& a, const std::string& b) {
    return boost::algorithm::iequals(a, b, std::locale::classic());
  };
  if (species.size() == elements.size() &&
      std::equal(species.begin(), species.end(), elements.begin(), sameElement)) {
    return;
  }
  refuse(contcarFilename + " names the elements " + boost::algorithm::join(species, " ") + ", but " + potcarFilename +
         " holds data sets of " + boost::algorithm::join(elements, " ") + " (" + boost::algorithm::join(titles, "; ") +
         "): the two files belong to different calculations");
}

// The k-point count on line 2 of KPOINTS or IBZKPT: 0 when the line holds no number
// (a missing file included), so that the list is taken from vasprun.xml; a number
// that does not fit an int is an error.
int kpointCount(const std::string& line, const std::string& file) {
  const std::string word = firstWord(line);
  const char* start = word.c_str();
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(start, &end, 10);
  if (end == start) return 0;
  if (errno == ERANGE || value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
    refuse(file + ": the k-point count (line 2) is \"" + word + "\", which is out of range");
  }
  return static_cast<int>(value);
}


// count finite numbers from the start of text; an "ERROR: " naming the file, the line
// and what it should hold when there are fewer or one is not finite. Text after them
// (flags, comments) is left alone.
std::vector<double> finiteNumbers(const std::string& text, std::size_t count, const std::string& file,
                                  const std::string& what) {
  std::vector<double> values;
  const char* position = text.c_str();
  for (std::size_t i = 0; i < count; ++i) {
    char* end = nullptr;
    const double value = std::strtod(position, &end);
    if (end == position || !std::isfinite(value)) {
      refuse(file + ": " + what + " should begin with " + std::to_string(count) +
                         " finite numbers, but reads \"" + boost::algorithm::trim_copy(text) + "\"");
    }
    values.push_back(value);
    position = end;
  }
  return values;
}

// The size of a file in bytes; 0 when it cannot be asked (a missing file is reported
// where the file is opened).
std::uint64_t sizeOfFile(const std::string& name) {
  boost::system::error_code error;
  const auto size = boost::filesystem::file_size(name, error);
  return error ? 0 : static_cast<std::uint64_t>(size);
}

// vasprun.xml prints occupations (of one band and spin channel, 0 to 1 in every spin treatment)
// and band energies (eV) with four decimals.
constexpr double printedOccupationRounding = 5e-5;
constexpr double printedEnergyRounding = 5e-5;
// k-point weights that vasprun.xml lists are used as written and add up to 1 up to
// the rounding of their printed digits.
constexpr double vasprunWeightSumTolerance = 1e-4;
// vasprun.xml prints band energies (eV) and occupations with four decimals; WAVECAR holds the
// same values of the same run in full.
constexpr double printedBandValueAgreement = 1e-3;
// vasprun.xml prints each k-point weight with eight decimals; the weights IBZKPT gives for the
// same k-points agree with them to their rounding once normalised.
constexpr double listedWeightAgreement = 1e-6;
// half a unit of the eighth decimal: how far a weight as vasprun.xml prints it may lie from the
// one the run weighed its k-point with (those of IBZKPT, normalised, lie nearer)
constexpr double printedWeightRounding = 5e-9;
// The overlap operator of PAW keeps the pseudo norm of a normalised band near 1
// (within a few tens of percent); a squared norm outside this window by a factor of
// a hundred comes from damaged bytes or a wrong byte order.
constexpr double smallestCoefficientNorm = 1e-2;
constexpr double largestCoefficientNorm = 1e2;

}  // namespace

QCProgramVASP::QCProgramVASP()
    : QCProgramInterface(),
      _VASPMajorVersion(0),
      _sizeOfGvectorGrid(0, 0, 0),
      _singlePrecisionWAVECAR(true),
      _differentEndianessInWAVECAR(false),
      _successfulRecordlength(0),
      _numberOfSpins(0),
      _numberOfBandsRead(0) {}

QCProgramVASP::~QCProgramVASP() {}

// ---------------------------------------------------------------- files present

bool QCProgramVASP::areAllFilesReadable() {
  const std::set<std::string> required = {outcarFilename,  contcarFilename, potcarFilename,
                                          wavecarFilename, vasprunFilename, kpointsFilename};
  std::map<std::string, InputFileState> states;
  bool result = true;
  for (const auto& name : required) {
    refuseSpecialInputFile(name);
    const InputFileState state = states[name] = inputFileState(name);
    if (state == InputFileState::empty) {
      *tervaneCoutPtr << "\n";
      printErrorLine("The input file " + name + " is present, but has a size of 0 bytes.");
    }
    if (state != InputFileState::readable) result = false;
  }
  const bool anyReadable =
      std::any_of(states.begin(), states.end(), [](const auto& file) { return file.second == InputFileState::readable; });
  if (!result && anyReadable) {
    *tervaneCoutPtr << "\n";
    printWarningLine("This looks like a VASP calculation, but not all required files");
    printWarningLine("are readable. Please check the following list of files:");
    for (const auto& file : states) {
      if (file.second != InputFileState::readable) printWarningLine(unusableInputFileWords(file.second) + " " + file.first);
    }
  }
  if (result) {
    _refuseNonCollinearCalculation();
    _refuseGammaOnlyBuild();
    _refuseBandStructurePath();
    _requireInputFilesOfRun();
  }
  return result;
}

void QCProgramVASP::_refuseGammaOnlyBuild() {
  const std::optional<std::string> subversion = textAfterFirstKey(vasprunFilename, gammaOnlySubversionKey);
  if (!subversion || !boost::algorithm::icontains(*subversion, "gamma-only")) return;
  std::string build = boost::algorithm::trim_copy(*subversion);
  const std::size_t end = build.find('<');
  if (end != std::string::npos) build = boost::algorithm::trim_copy(build.substr(0, end));
  refuseCalculationKind(vasprunFilename, "the subversion is \"" + build +
                                             "\": a run of VASP's Gamma-point build (vasp_gam), which stores only "
                                             "half of the plane waves; this program reads complete plane-wave sets "
                                             "only",
                        "Rerun VASP with its standard build (vasp_std), for a single k-point with a KPOINTS grid "
                        "of 1 x 1 x 1");
}

void QCProgramVASP::_refuseBandStructurePath() {
  std::ifstream file = openInputFile(kpointsFilename);
  std::string line;
  for (int number = 1; number <= 3 && std::getline(file, line); ++number) {
    if (number < 3) continue;
    // VASP reads a line 3 that begins with L (either case) as a path between the points listed below it.
    const std::string trimmed = boost::algorithm::trim_copy(line);
    if (trimmed.empty() || (trimmed[0] != 'L' && trimmed[0] != 'l')) return;
    refuseCalculationKind(kpointsFilename,
                          "line 3 is \"" + trimmed + "\": a band-structure run, whose k-points follow a path "
                          "between the points listed instead of sampling the Brillouin zone",
                          "Analyse the self-consistent run, or a non-self-consistent run (ICHARG = 11) on a full "
                          "k-point grid; for fat bands list the grid and then the path with weight 0 in KPOINTS "
                          "(ISYM = -1)");
  }
}

void QCProgramVASP::_requireInputFilesOfRun() {
  // A folder may hold the input of the next calculation beside the output of the last; what
  // vasprun.xml records of its run is held to each input file there.
  std::vector<std::string> notCompared;
  for (const std::string& problem :
       {vaspInputFiles::incarProblem("INCAR", vasprunFilename),
        vaspInputFiles::kpointGridProblem(kpointsFilename, vasprunFilename),
        vaspInputFiles::poscarProblem("POSCAR", vasprunFilename),
        vaspInputFiles::kpointListProblem(kpointsFilename, "POSCAR", vasprunFilename, &notCompared)}) {
    if (!problem.empty()) refuse(problem);
  }
  for (const std::string& line : notCompared) printWarningLine(line);
}

// ---------------------------------------------------------------- counts and values

void QCProgramVASP::_refuseNonCollinearCalculation() {
  if (_collinearnessChecked) return;
  const std::string key = "LNONCOLLINEAR";
  // vasprun.xml echoes it from the INCAR into <incar> and prints the value used in <parameters>.
  std::optional<std::string> word =
      wordOfLinesAlike(vasprunFilename, "<i type=\"logical\" name=\"" + key + "\">", key, sameLogical);
  std::string source = vasprunFilename;
  if (!word) {
    word = wordOfLinesAlike(outcarFilename, key + " =", key, sameLogical);
    source = outcarFilename;
  }
  if (word) {
    const std::string value = boost::algorithm::to_upper_copy(*word);
    if (value == "T" || value == ".TRUE." || value == "TRUE") {
      refuseCalculationKind(source, key + " is " + *word + ": a non-collinear (spinor) calculation, whose "
                                    "two-component wavefunctions this program does not project",
                            "Rerun VASP without LNONCOLLINEAR and LSORBIT (vasp_std; ISPIN = 2 for a magnetic "
                            "crystal)");
    }
  }
  _collinearnessChecked = true;
}

int QCProgramVASP::getNumberOfSpins() {
  if (_numberOfSpins == 0) {
    // Its WAVECAR reads as a collinear one of twice the coefficients, and ISPIN is 1.
    _refuseNonCollinearCalculation();
    // The value the run used, which the <parameters> block holds once.
    const RunParameters parameters = _VASPrunParameters();
    const auto used = parameters.lastWords.find("ISPIN");
    const int spins = integerField(used != parameters.lastWords.end()
                                       ? used->second
                                       : requiredWord(vasprunFilename, "<i type=\"int\" name=\"ISPIN\">"),
                                   vasprunFilename, "ISPIN");
    // Every count of bands and records below depends on it.
    if (spins != 1 && spins != 2) {
      refuse(vasprunFilename + ": ISPIN is " + std::to_string(spins) + "; it must be 1 or 2");
    }
    _numberOfSpins = spins;
  }
  return _numberOfSpins;
}

int QCProgramVASP::getNumberOfBands() {
  // Refuses a second NBANDS of the <parameters> block, the first of which is read below.
  _VASPrunParameters();
  const std::string key = "<i type=\"int\" name=\"NBANDS\">";
  std::ifstream file = openInputFile(vasprunFilename);
  std::string line;
  bool inParameters = false;
  while (std::getline(file, line)) {
    if (!inParameters) {
      inParameters = holds(line, "<parameters>");
    } else if (holds(line, key)) {
      break;
    }
  }
  if (!file) refuse("unable to read the keyword " + key + " from " + vasprunFilename);
  const int bands = integerField(firstWord(textAfter(line, key)), vasprunFilename, "NBANDS");
  if (bands < 1) refuse(vasprunFilename + ": NBANDS is " + std::to_string(bands) + "; it must be positive");
  _numberOfBandsRead = bands;
  // Each band has a record of its own in WAVECAR, for one k-point and spin channel at least.
  _checkWAVECARHoldsRecords(1, 1, static_cast<std::uint64_t>(bands), "NBANDS " + std::to_string(bands));
  return bands;
}

double QCProgramVASP::getFermiLevel() {
  const double fermiLevel = _VASPreadFermiLevel();
  const std::string contradiction = _fermiLevelCheck.problem(fermiLevel, _fermiLevelField, vasprunFilename);
  if (!contradiction.empty()) refuse(contradiction);
  return fermiLevel;
}

double QCProgramVASP::_VASPreadFermiLevel() {
  // OUTCAR holds an E-fermi line per electronic step; the last is the converged level.
  const std::optional<std::string> outcarWord = wordAfterLastKey(outcarFilename, "E-fermi :");
  std::string word;
  std::string source = vasprunFilename;
  try {
    word = wordGivenOnce(vasprunFilename, "<i name=\"efermi\">", "efermi");
  } catch (const ReportedError&) {
    throw;
  } catch (const std::exception&) {
    source = outcarFilename;
    word = outcarWord ? *outcarWord : requiredWord(outcarFilename, "E-fermi :");
  }
  // A Fermi level that cannot be read must not become 0 eV.
  const double fermiLevel = finiteNumberField(word, source, source == outcarFilename ? "E-fermi" : "efermi");
  const std::string problem = readerValueChecks::bandEnergyProblem(
      fermiLevel, getCutOffEnergy(), source + ": " + (source == outcarFilename ? "E-fermi" : "efermi"));
  if (!problem.empty()) refuse(problem);
  _fermiLevelField = source + ": " + (source == outcarFilename ? "E-fermi" : "efermi");
  _VASPfermiLevelRounding = printedRounding(word.substr(0, word.find('<')), 1.0);
  if (source == vasprunFilename && outcarWord) {
    const double outcarLevel = finiteNumberField(*outcarWord, outcarFilename, "E-fermi");
    if (!(std::abs(fermiLevel - outcarLevel) <= fermiLevelAgreement)) {
      refuse(vasprunFilename + ": efermi is " + word.substr(0, word.find('<')) + " eV, but " +
             outcarFilename + " gives E-fermi " + *outcarWord + " eV; one run writes both, so one of them is "
             "from another calculation");
    }
  }
  return fermiLevel;
}

namespace {
// vasprun.xml prints NELECT and NUPDOWN with eight decimals.
constexpr double printedElectronRounding = 5e-9;

//! refuses an electron count nelect or a fixed moment nupdown (NUPDOWN, -1 and below leave the
//! moment free) that bands bands of spins spin channels cannot hold: every band holds two
//! electrons, one per channel where there are two, so each channel holds (NELECT +- NUPDOWN) / 2
void requireElectronSettings(const boost::optional<double>& nelect, const boost::optional<double>& nupdown,
                             std::size_t bands, std::size_t spins) {
  const double capacity = 2.0 * static_cast<double>(bands);
  if (nelect && !(*nelect > 0.0 && *nelect <= capacity + printedElectronRounding)) {
    refuse(vasprunFilename + ": NELECT is " + readerValueChecks::numberText(*nelect) + ", but the " +
           std::to_string(bands) + " bands of the run hold from more than 0 to " +
           readerValueChecks::numberText(capacity) + " electrons");
  }
  if (!nelect || !nupdown || spins != 2 || *nupdown < 0.0) return;
  const double channelCapacity = static_cast<double>(bands);
  if (!(*nupdown <= *nelect + printedElectronRounding &&
        0.5 * (*nelect + *nupdown) <= channelCapacity + printedElectronRounding)) {
    refuse(vasprunFilename + ": NUPDOWN is " + readerValueChecks::numberText(*nupdown) + ", but " +
           readerValueChecks::numberText(*nelect) + " electrons (NELECT) in " + std::to_string(bands) +
           " bands per spin channel allow a moment of at most " +
           readerValueChecks::numberText(std::min(*nelect, 2.0 * channelCapacity - *nelect)));
  }
}
}  // namespace

OccupationScheme QCProgramVASP::_occupationScheme(const RunParameters& parameters) {
  using Kind = OccupationScheme::Kind;
  const boost::optional<double> ismear = parameters.number("ISMEAR");
  // VASP prints every parameter of the run in <parameters>, its defaults included, ISMEAR and
  // SIGMA in its part "electronic smearing": one that is not there was lost from the file. A
  // file without that part names no scheme.
  const auto requirePrinted = [&parameters](const boost::optional<double>& value, const std::string& name) {
    if (!value && parameters.smearingPartFound) {
      refuse(vasprunFilename + ": the part \"electronic smearing\" of <parameters> gives no " + name +
             ", which VASP prints there in every run");
    }
  };
  requirePrinted(ismear, "ISMEAR");
  if (!ismear) return OccupationScheme();
  std::ostringstream ismearText;
  ismearText.imbue(std::locale::classic());
  ismearText << std::setprecision(17) << vasprunFilename << ": ISMEAR is " << *ismear;
  int kind = 0;
  if (*ismear != std::round(*ismear)) refuse(ismearText.str() + ", but VASP reads ISMEAR as a whole number");
  if (!wholeNumberOfIntRange(*ismear, kind)) refuse(ismearText.str() + ", beyond the integers VASP reads");
  // -15 and -14 (tetrahedra of VASP 6), -5 and -4 (tetrahedra), -3 (a loop over SMEARINGS), -2
  // (occupations of the input), -1 (Fermi-Dirac), 0 (Gaussian), N > 0 (Methfessel-Paxton of order N)
  if (kind < -15 || (kind > -14 && kind < -5)) {
    refuse(ismearText.str() + ", which is none of the values VASP takes (-15, -14, -5 to -1, 0, or an order of "
           "Methfessel-Paxton from 1 on)");
  }
  const boost::optional<double> sigma = parameters.number("SIGMA");
  requirePrinted(sigma, "SIGMA");
  const std::string named = "ISMEAR " + std::to_string(kind) + " in " + vasprunFilename;
  if (kind == -2) return OccupationScheme::withoutWidth(Kind::prescribed, named);
  // -5 with Bloechl's correction, -4 without
  if (kind == -4 || kind == -5) return OccupationScheme::linearTetrahedra(named, kind == -5);
  if (kind == -14 || kind == -15) return OccupationScheme::withoutWidth(Kind::tetrahedra, named);
  // The occupations of a loop over several widths are those of its last, which the file does not name.
  if (kind == -3 || !sigma) return OccupationScheme();
  // VASP smears with SIGMA only here, where the width must be one.
  const std::string widthProblem =
      readerValueChecks::smearingWidthProblem(*sigma, 1.0, "eV", getCutOffEnergy(), vasprunFilename + ": SIGMA");
  if (!widthProblem.empty()) refuse(widthProblem + " (ISMEAR " + std::to_string(kind) + " smears with it)");
  std::ostringstream description;
  description.imbue(std::locale::classic());
  description << named << " and SIGMA " << *sigma << " eV";
  if (kind == -1) return OccupationScheme::smearing(Kind::fermiDirac, *sigma, description.str());
  if (kind == 0) return OccupationScheme::smearing(Kind::gaussian, *sigma, description.str());
  if (kind > OccupationScheme::largestMethfesselPaxtonOrder) {
    printWarningLine(named + " asks for Methfessel-Paxton smearing of order " + std::to_string(kind) +
                     ", beyond the order " + std::to_string(OccupationScheme::largestMethfesselPaxtonOrder) +
                     " this program evaluates: the occupations are not held to the Fermi level state by state");
    return OccupationScheme();
  }
  return OccupationScheme::smearing(Kind::methfesselPaxton, *sigma, description.str(), kind);
}

double QCProgramVASP::getCutOffEnergy() {
  std::string word;
  std::string field = "ENCUT";
  try {
    word = wordGivenOnce(vasprunFilename, "<i name=\"ENCUT\">", "ENCUT");
  } catch (const ReportedError&) {
    throw;
  } catch (const std::exception&) {
    field = "ENMAX";
    word = requiredWord(vasprunFilename, "<i name=\"ENMAX\">");
  }
  const double cutOff = finiteNumberField(word, vasprunFilename, field);
  // the word runs on into the closing tag where no blank comes before it
  if (!(cutOff > 0.0)) {
    refuse(vasprunFilename + ": " + field + " is " + word.substr(0, word.find('<')) + "; it must be positive");
  }
  return cutOff;
}

void QCProgramVASP::_checkWAVECARHoldsRecords(std::uint64_t spins, std::uint64_t kpoints, std::uint64_t bands,
                                             const std::string& what) {
  const std::uint64_t size = sizeOfFile(wavecarFilename);
  if (size == 0) return;
  // Every record is at least one 8-byte number long: the header words, the
  // plane-wave count of a k-point, one complex coefficient of single precision.
  const std::uint64_t holds = size / sizeof(double);
  bool fits = bands < holds && kpoints < holds && spins < holds;
  if (fits) {
    const std::uint64_t perKpoint = bands + 1;
    fits = kpoints <= holds / perKpoint && spins <= holds / (perKpoint * kpoints) &&
           2 + spins * kpoints * perKpoint <= holds;
  }
  if (!fits) {
    refuse(what + " needs more records than WAVECAR (" + std::to_string(size) + " bytes) can hold");
  }
}

int QCProgramVASP::useSymm() {
  int isym = 0;
  try {
    isym = readKeywordFromFile<int>(vasprunFilename, "<i type=\"int\" name=\"ISYM\">");
  } catch (const std::exception&) {
    isym = readKeywordFromFile<int>(outcarFilename, "ISYM   =");
  }
  return (isym == -1 || isym == 0) ? isym : 1;
}

std::string QCProgramVASP::moreConvergedBandsAdvice(std::size_t basisFunctions) const {
  return "Set NBANDS in INCAR to a few more than " + std::to_string(basisFunctions) +
         ", with a small EDIFF (VASP converges the highest bands of a run least).";
}

namespace {

// A window end of vasprun.xml; one that is not a finite number is as good as missing:
// the caller falls back to its default with a warning.
double windowEnd(const std::string& key, const std::string& field) {
  const std::string word = readKeywordFromFile<std::string>(vasprunFilename, key);
  const char* start = word.c_str();
  char* end = nullptr;
  const double value = std::strtod(start, &end);
  if (end == start || !(*end == '\0' || *end == '<') || !std::isfinite(value)) {
    throw std::runtime_error(vasprunFilename + ": " + field + " is \"" + word + "\", which is not a finite number");
  }
  return value;
}

}  // namespace

double QCProgramVASP::getEnergyMinimumForAnalysis() { return windowEnd("<i name=\"EMIN\">", "EMIN"); }

double QCProgramVASP::getEnergyMaximumForAnalysis() { return windowEnd("<i name=\"EMAX\">", "EMAX"); }

int QCProgramVASP::getEnergyStepsForAnalysis() {
  return readKeywordFromFile<int>(vasprunFilename, "<i type=\"int\" name=\"NEDOS\">");
}

// ---------------------------------------------------------------- k-points

int QCProgramVASP::getFractionalKpointsAndWeights(Eigen::Matrix3Xd* kpoints, Eigen::VectorXd* weights) {
  std::string countLine;
  try {
    countLine = readSingleLineFromFile(kpointsFilename, 2);
  } catch (const std::invalid_argument& error) {
    refuse(kpointsFilename + " has no second line, the k-point count (" + error.what() + ")");
  }
  const int countInKpoints = kpointCount(countLine, kpointsFilename);
  const std::string& filename = countInKpoints <= 0 ? ibzkptFilename : kpointsFilename;
  _kpointListFilename = filename;

  std::ifstream file = openInputFile(filename);
  const bool listFileMissing = !file.is_open();
  std::string line;
  std::getline(file, line);
  std::getline(file, line);
  int count = kpointCount(line, filename);
  // KPOINTS sends a count of 0 or less to IBZKPT; the list file itself has none below 0.
  if (count < 0) refuse(filename + ": the k-point count (line 2) is " + std::to_string(count));
  std::string coordinatesLine;
  std::getline(file, coordinatesLine);
  // The list must be in fractional coordinates: a "Reciprocal" line. VASP
  // takes a line beginning with C or K as Cartesian, which cannot be used here.
  const std::string lowered = boost::algorithm::to_lower_copy(boost::algorithm::trim_left_copy(coordinatesLine));
  const bool fractional = holds(lowered, "r") && !lowered.empty() && lowered[0] != 'c' && lowered[0] != 'k';
  if (fractional) {
    // Read before anything is sized, so that the count cannot ask for more than the file lists.
    std::vector<std::vector<double>> rows;
    std::vector<double> units;
    while (static_cast<int>(rows.size()) < count && std::getline(file, line)) {
      rows.push_back(finiteNumbers(line, 4, filename,
                                   "the line of k-point " + std::to_string(rows.size() + 1) + " (x, y, z, weight)"));
      units.push_back(listedPointAgreement::largestLastDigitUnit(line, 3));
      if (!(rows.back()[3] >= 0.0)) {
        refuse(filename + ": k-point " + std::to_string(rows.size()) + " has the negative weight " +
                           boost::algorithm::trim_copy(line));
      }
    }
    if (static_cast<int>(rows.size()) < count) {
      refuse(filename + " announces " + std::to_string(count) + " k-points but lists only " +
                         std::to_string(rows.size()));
    }
    kpoints->resize(3, count);
    weights->resize(count);
    _kpointListUnits = units;
    for (int i = 0; i < count; ++i) {
      const std::vector<double>& row = rows[static_cast<std::size_t>(i)];
      kpoints->col(i) = Eigen::Vector3d(row[0], row[1], row[2]);
      (*weights)(i) = row[3];
    }
    if (weights->size() > 0) {
      const double sum = weights->sum();
      if (!(sum > 0.0) || !std::isfinite(sum)) {
        refuse("the k-point weights in " + filename + " do not add up to a positive number");
      }
      *weights /= sum;
    }
  } else if (listFileMissing) {
    *tervaneCoutPtr << std::endl;
    printWarningLine(filename + " is missing or cannot be read, so its k-point list cannot be used.");
  } else if (count > 0) {
    *tervaneCoutPtr << std::endl;
    printWarningLine(filename + " does not list its k-points in reciprocal (fractional) coordinates (line 3 is \"" +
                     boost::algorithm::trim_copy(coordinatesLine) + "\"), so its list cannot be used.");
  }
  if (count == 0 || !fractional || checkForInsensitiveKeywordInFile(controlFilename, vasprunxmlOnly)) {
    _kpointListFilename = vasprunFilename;
    *tervaneCoutPtr << std::endl
                    << "WARNING: Reading k-points from vasprun.xml. At times, this is a little less accurate."
                    << std::endl;
    count = _VASPReaderGetKpointsListAndWeightsXML(kpoints, weights, &_kpointListUnits);
  } else {
    _requireWeightsOfVasprunList(*kpoints, *weights);
  }
  _checkWAVECARHoldsRecords(static_cast<std::uint64_t>(std::max(1, _numberOfSpins)), static_cast<std::uint64_t>(count),
                            static_cast<std::uint64_t>(std::max(0, _numberOfBandsRead)),
                            std::to_string(count) + " k-points");
  _numberOfKpoints = count;
  return count;
}

int QCProgramVASP::_VASPReaderGetKpointsListAndWeightsXML(Eigen::Matrix3Xd* kpoints, Eigen::VectorXd* weights,
                                                          std::vector<double>* units) {
  std::ifstream file = openInputFile(vasprunFilename);
  std::string line;
  bool found = false;
  while (std::getline(file, line)) {
    if (holds(line, "<varray name=\"kpointlist\" >")) {
      found = true;
      break;
    }
  }
  // Without k-points nothing can be projected; the run must not go on with none.
  if (!found) refuse("vasprun.xml holds no k-point list (<varray name=\"kpointlist\" >)");
  std::vector<Eigen::Vector3d> positions;
  std::vector<double> printedUnits;
  while (std::getline(file, line) && holds(line, "<v>")) {
    const std::vector<double> values = finiteNumbers(textAfter(line, "<v>"), 3, vasprunFilename,
                                                     "the line of k-point " + std::to_string(positions.size() + 1));
    positions.emplace_back(values[0], values[1], values[2]);
    printedUnits.push_back(listedPointAgreement::largestLastDigitUnit(textAfter(line, "<v>"), 3));
  }
  if (!std::getline(file, line) || !holds(line, "<varray name=\"weights\" >")) {
    throwErrorWithPrefixedReason("not kpoint weights found in vasprun.xml");
  }
  std::vector<double> kpointWeights;
  while (std::getline(file, line) && holds(line, "<v>")) {
    kpointWeights.push_back(finiteNumbers(textAfter(line, "<v>"), 1, vasprunFilename,
                                          "the weight of k-point " + std::to_string(kpointWeights.size() + 1))[0]);
    if (kpointWeights.back() < 0.0) {
      refuse(vasprunFilename + ": k-point " + std::to_string(kpointWeights.size()) +
                         " has the negative weight " + boost::algorithm::trim_copy(textAfter(line, "<v>")));
    }
  }
  if (positions.size() != kpointWeights.size()) {
    refuse(vasprunFilename + ": the k-point list holds " + std::to_string(positions.size()) + " k-points, but " +
           std::to_string(kpointWeights.size()) + " weights");
  }
  if (positions.empty()) refuse("the k-point list of vasprun.xml is empty");
  // These weights are used as written, so they must already add up to one.
  double sum = 0.0;
  for (const double weight : kpointWeights) sum += weight;
  if (!(std::abs(sum - 1.0) <= vasprunWeightSumTolerance)) {
    std::ostringstream text;
    text << vasprunFilename << ": the k-point weights add up to " << sum << " instead of 1";
    refuse(text.str());
  }
  const auto count = static_cast<Eigen::Index>(positions.size());
  kpoints->resize(3, count);
  weights->resize(count);
  for (Eigen::Index i = 0; i < count; ++i) {
    kpoints->col(i) = positions[static_cast<std::size_t>(i)];
    (*weights)(i) = kpointWeights[static_cast<std::size_t>(i)];
  }
  if (units) *units = printedUnits;
  return static_cast<int>(count);
}

void QCProgramVASP::_requireWeightsOfVasprunList(const Eigen::Matrix3Xd& kpoints, const Eigen::VectorXd& weights) {
  {
    std::ifstream file = openInputFile(vasprunFilename);
    std::string line;
    bool listed = false;
    while (!listed && std::getline(file, line)) listed = holds(line, "<varray name=\"kpointlist\" >");
    if (!listed) return;
  }
  Eigen::Matrix3Xd listedKpoints;
  Eigen::VectorXd listedWeights;
  std::vector<double> listedUnits;
  const int count = _VASPReaderGetKpointsListAndWeightsXML(&listedKpoints, &listedWeights, &listedUnits);
  const std::string& list = _kpointListFilename;
  if (count != weights.size()) {
    refuse(list + " lists " + std::to_string(weights.size()) + " k-points, but vasprun.xml " +
           std::to_string(count) + "; one run writes both, so the two files belong to different calculations, or one "
           "of them is damaged");
  }
  for (int k = 0; k < count; ++k) {
    const Eigen::Vector3d point = kpoints.col(k);
    const Eigen::Vector3d listed = listedKpoints.col(k);
    const double unit = static_cast<std::size_t>(k) < _kpointListUnits.size() ? _kpointListUnits[k] : 0.0;
    if (!listedPointAgreement::agreeToPrintedPrecision(listedPointAgreement::largestDifference(point, listed), unit,
                                                       listedUnits[static_cast<std::size_t>(k)])) {
      refuse(list + ": k-point " + std::to_string(k + 1) + " is " + listedPointAgreement::pointText(point) +
             ", but vasprun.xml gives k-point " + std::to_string(k + 1) + " as " +
             listedPointAgreement::pointText(listed) + "; both were written by one run, so one of them is damaged "
             "or from another calculation");
    }
    if (!(std::abs(weights(k) - listedWeights(k)) <= listedWeightAgreement)) {
      std::ostringstream text;
      text.precision(10);
      text << list << ": k-point " << k + 1 << " has the weight " << weights(k)
           << " (normalised to a sum of 1), but vasprun.xml gives it " << listedWeights(k)
           << "; one run writes both, so the two files belong to different calculations, or one of them "
              "is damaged";
      refuse(text.str());
    }
  }
}

// ---------------------------------------------------------------- structure

Eigen::Matrix3d QCProgramVASP::getLatticeReal() {
  if ((_realLattice.array().abs() <= unreadLatticeTolerance).all()) _VASPReaderCellParameters();
  return _realLattice;
}

Eigen::Matrix3d QCProgramVASP::getLatticeRec() {
  if ((_recLattice.array().abs() <= unreadLatticeTolerance).all()) _VASPReaderCellParameters();
  return _recLattice;
}

double QCProgramVASP::getCellVolume() {
  if (_cellVolume == 0.0) _VASPReaderCellParameters();
  return _cellVolume;
}

std::vector<Eigen::Vector3d> QCProgramVASP::getFractionalIonPositions() {
  if (_ionPositions.empty()) _VASPReaderCellParameters();
  return _ionPositions;
}

void QCProgramVASP::_VASPReaderCellParameters() {
  if (checkForInsensitiveKeywordInFile(controlFilename, vasprunxmlOnly)) {
    _VASPReaderCellParametersXML();
  } else {
    _VASPReaderCellParametersCONTCAR();
  }
}

std::string QCProgramVASP::_VASPReaderGetVersion() {
  return requiredWord(vasprunFilename, "<i name=\"version\" type=\"string\">");
}

int QCProgramVASP::_getVASPMajorVersionNumer() {
  if (_VASPMajorVersion == 0) {
    const std::string version = _VASPReaderGetVersion();
    _VASPMajorVersion = integerField(version.substr(0, version.find('.')), vasprunFilename, "the major version");
  }
  return _VASPMajorVersion;
}

void QCProgramVASP::_VASPReaderCellParametersCONTCAR() {
  _ionPositions.clear();
  _positionsFilename = contcarFilename;
  std::ifstream file = openInputFile(contcarFilename);
  std::string line;
  std::getline(file, line);
  std::string scalingLine;
  std::getline(file, scalingLine);
  _realLattice.setZero();
  for (int column = 0; column < 3; ++column) {
    std::getline(file, line);
    const std::vector<double> vector =
        finiteNumbers(line, 3, contcarFilename, "line " + std::to_string(column + 3) + " (a lattice vector)");
    _realLattice.col(column) = Eigen::Vector3d(vector[0], vector[1], vector[2]);
  }
  std::string problem;
  const std::optional<vaspInputFiles::LatticeScaling> scaling =
      vaspInputFiles::latticeScaling(scalingLine, _realLattice, contcarFilename, &problem);
  if (!scaling) refuse(problem);
  // Line 2 scales the Cartesian components of the lattice vectors and of Cartesian positions alike.
  const Eigen::Vector3d factors = scaling->factors;
  _realLattice = factors.asDiagonal() * _realLattice;
  _cellVolume = _realLattice.determinant();
  // Numbers that are finite one by one can scale to a cell that is not.
  if (!_realLattice.allFinite() || !std::isfinite(_cellVolume)) {
    refuse(contcarFilename + ": the lattice vectors times the scaling factor (line 2) hold a value that is not a "
                             "finite number");
  }
  _recLattice = _realLattice.inverse().transpose();

  // VASP 5 and later write a line of element symbols above the atom counts.
  if (_getVASPMajorVersionNumer() > 4) {
    std::getline(file, line);
    requireSpeciesOfPOTCAR(line);
  }
  std::getline(file, line);
  long long numberOfAtoms = 0;
  {
    std::istringstream counts(line);
    std::string word;
    while (counts >> word) {
      const char* start = word.c_str();
      char* end = nullptr;
      errno = 0;
      const long long count = std::strtoll(start, &end, 10);
      if (end == start) break;
      if (errno == ERANGE) refuse(contcarFilename + ": the atom count \"" + word + "\" is out of range");
      if (count < 0) refuse(contcarFilename + ": the atom counts \"" + boost::algorithm::trim_copy(line) + "\" hold a negative number");
      numberOfAtoms += count;
      // The positions are read one line each, so no count can exceed the file's size.
      if (static_cast<std::uint64_t>(numberOfAtoms) > sizeOfFile(contcarFilename)) {
        refuse(contcarFilename + ": the atom counts \"" + boost::algorithm::trim_copy(line) +
                           "\" announce more atoms than the file has lines");
      }
    }
  }
  if (numberOfAtoms == 0) {
    refuse(contcarFilename + ": the line of atom counts \"" + boost::algorithm::trim_copy(line) + "\" announces no atom");
  }
  // An optional "Selective dynamics" line, then the coordinate line: as for VASP, one whose
  // first character is C or K (either case) announces Cartesian positions, any other direct ones.
  if (!std::getline(file, line)) refuse(contcarFilename + " ends after the atom counts, before the positions");
  const auto firstCharacter = [](const std::string& text) {
    const std::string trimmed = boost::algorithm::trim_left_copy(text);
    return trimmed.empty() ? ' ' : static_cast<char>(std::tolower(static_cast<unsigned char>(trimmed[0])));
  };
  if (firstCharacter(line) == 's' && !std::getline(file, line)) {
    refuse(contcarFilename + " ends after \"" + boost::algorithm::trim_copy(line) + "\", before the positions");
  }
  const bool cartesian = firstCharacter(line) == 'c' || firstCharacter(line) == 'k';
  const Eigen::Matrix3d toFractional = _realLattice.inverse();
  // A Cartesian digit moves each fractional coordinate by at most this many units.
  const double unitToFractional =
      cartesian ? (toFractional * factors.asDiagonal()).cwiseAbs().rowwise().sum().maxCoeff() : 1.0;
  _positionUnits.clear();
  for (long long atom = 0; atom < numberOfAtoms && std::getline(file, line); ++atom) {
    const std::vector<double> position =
        finiteNumbers(line, 3, contcarFilename, "the position of atom " + std::to_string(atom + 1));
    const Eigen::Vector3d given(position[0], position[1], position[2]);
    const Eigen::Vector3d cartesianPosition = cartesian ? Eigen::Vector3d(factors.cwiseProduct(given))
                                                        : Eigen::Vector3d(_realLattice * given);
    const Eigen::Vector3d fractional = cartesian ? Eigen::Vector3d(toFractional * cartesianPosition) : given;
    // A position of finite numbers can still lie at no finite place (1e308 times the lattice);
    // every distance of the run would then be no number.
    if (!cartesianPosition.allFinite() || !fractional.allFinite()) {
      refuse(contcarFilename + ": the position of atom " + std::to_string(atom + 1) + " (\"" +
             boost::algorithm::trim_copy(line) + "\") is at no finite Cartesian place in this cell");
    }
    _ionPositions.push_back(fractional);
    _positionUnits.push_back(unitToFractional * listedPointAgreement::largestLastDigitUnit(line, 3));
  }
  if (static_cast<long long>(_ionPositions.size()) < numberOfAtoms) {
    refuse(contcarFilename + " announces " + std::to_string(numberOfAtoms) + " atoms but lists only " +
                       std::to_string(_ionPositions.size()) + " positions");
  }
  _requireCONTCARPositionsOfVasprun();
}

void QCProgramVASP::_VASPReaderCellParametersXML() {
  _ionPositions.clear();
  _positionsFilename = vasprunFilename;
  std::ifstream file = openInputFile(vasprunFilename);
  std::string line;
  bool found = false;
  while (std::getline(file, line)) {
    if (holds(line, "<structure>")) {
      found = true;
      break;
    }
  }
  if (!found) {
    *tervaneCoutPtr << "ERROR: Reached end of vasprun.xml without finding the structure tag. There is something\n"
                    << "ERROR: wrong with your VASP calculation, please restart it from scratch and try again."
                    << std::endl;
    throw std::runtime_error("failure in vasprun.xml");
  }
  const std::string basisKey = "<varray name=\"basis\" >";
  const std::string volumeKey = "<i name=\"volume\">";
  const std::string recBasisKey = "<varray name=\"rec_basis\" >";
  std::getline(file, line);
  std::getline(file, line);
  requireXMLKey(line, basisKey);
  _realLattice.setZero();
  for (int column = 0; column < 3; ++column) {
    std::getline(file, line);
    const std::vector<double> vector = finiteNumbers(textAfter(line, "<v>"), 3, vasprunFilename,
                                                     "lattice vector " + std::to_string(column + 1));
    _realLattice.col(column) = Eigen::Vector3d(vector[0], vector[1], vector[2]);
  }
  std::getline(file, line);
  std::getline(file, line);
  requireXMLKey(line, volumeKey);
  _cellVolume = finiteNumbers(textAfter(line, volumeKey), 1, vasprunFilename, "the cell volume")[0];
  std::getline(file, line);
  requireXMLKey(line, recBasisKey);
  _recLattice.setZero();
  for (int column = 0; column < 3; ++column) {
    std::getline(file, line);
    const std::vector<double> vector = finiteNumbers(textAfter(line, "<v>"), 3, vasprunFilename,
                                                     "reciprocal lattice vector " + std::to_string(column + 1));
    _recLattice.col(column) = Eigen::Vector3d(vector[0], vector[1], vector[2]);
  }
  std::getline(file, line);
  std::getline(file, line);
  std::getline(file, line);
  if (!holds(line, "<varray name=\"positions\" >")) return;
  while (std::getline(file, line) && holds(line, "<v>")) {
    const std::vector<double> position = finiteNumbers(
        textAfter(line, "<v>"), 3, vasprunFilename, "the position of atom " + std::to_string(_ionPositions.size() + 1));
    _ionPositions.emplace_back(position[0], position[1], position[2]);
  }
}

std::vector<std::string> QCProgramVASP::getElementNames() {
  std::vector<std::string> names;
  std::ifstream file = openInputFile(vasprunFilename);
  std::string line;
  bool found = false;
  while (std::getline(file, line)) {
    if (holds(line, "<array name=\"atoms\" >")) {
      found = true;
      break;
    }
  }
  for (int i = 0; found && i < 5; ++i) std::getline(file, line);
  const std::string rowKey = "<rc><c>";
  while (found && file && holds(line, rowKey)) {
    // VASP writes the symbol in a field of two characters.
    std::string symbol = textAfter(line, rowKey).substr(0, 2);
    if (symbol == "X ") symbol = "Xe";
    if (symbol == "r ") symbol = "Zr";
    names.push_back(symbol);
    std::getline(file, line);
  }
  if (names.empty()) {
    refuse(vasprunFilename + " holds no atom list (<array name=\"atoms\" > with its rows): the file is cut short "
           "or damaged");
  }
  if (!_positionsFilename.empty() && names.size() != _ionPositions.size()) {
    refuse(vasprunFilename + " names " + std::to_string(names.size()) + " atoms, but " + _positionsFilename + " gives " +
           std::to_string(_ionPositions.size()) + " positions: the two files belong to different calculations");
  }
  if (_positionsFilename == contcarFilename) {
    const std::string problem = vaspInputFiles::contcarProblem(contcarFilename, vasprunFilename);
    if (!problem.empty()) refuse(problem);
  }
  return names;
}

// ---------------------------------------------------------------- bands

void QCProgramVASP::addEigenvaluesAndOccupationsNumbersToKpoints(std::vector<PWKpointPtr>* kpoints) {
  std::ifstream file = openInputFile(vasprunFilename);
  std::string line;
  bool found = false;
  while (std::getline(file, line)) {
    if (holds(line, "<eigenvalues>")) {
      found = true;
      break;
    }
  }
  // Bands without energies and occupations would silently spoil every energy-resolved result.
  if (!found) refuse("vasprun.xml holds no band energies (no <eigenvalues> block)");
  if (kpoints->empty()) return;
  for (int i = 0; i < 7; ++i) std::getline(file, line);
  const std::size_t numberOfBands = kpoints->front()->getNumberOfBands();
  const std::size_t numberOfSpins = kpoints->front()->getNumberOfSpins();
  const double cutOff = getCutOffEnergy();
  // The block must list exactly the k-points of the sequence, in its order;
  // its opening and closing lines show where the reading stands.
  const auto requireLine = [&](const std::string& marker, const std::string& what) {
    if (!std::getline(file, line) || !holds(line, marker)) {
      refuse("the band energies of vasprun.xml do not match the k-points: expected " + what +
                         ", found \"" + boost::algorithm::trim_copy(line) + "\"");
    }
  };
  // Every state is read before any is kept: a fixed-moment run moves each channel onto one level.
  std::vector<std::vector<ChannelState>> channelStates(numberOfSpins);
  for (std::size_t s = 0; s < numberOfSpins; ++s) {
    requireLine("<set comment=\"spin " + std::to_string(s + 1) + "\">", "spin " + std::to_string(s + 1));
    for (std::size_t k = 0; k < kpoints->size(); ++k) {
      requireLine("<set comment=\"kpoint " + std::to_string(k + 1) + "\">", "k-point " + std::to_string(k + 1));
      // WAVECAR's header record of the k-point: plane-wave count, k-vector, then energy (a
      // complex number) and occupation of every band.
      std::vector<double> wavecarBandValues;
      const std::uint64_t headerBytes = (4 + 3 * numberOfBands) * sizeof(double);
      if (_wavecar && headerBytes <= _wavecar->getRecordLength()) {
        const std::uint64_t record = 2 + (s * kpoints->size() + k) * (numberOfBands + 1);
        wavecarBandValues =
            _wavecar->getRecord(record, headerBytes).getDoubles(4 * sizeof(double), 3 * numberOfBands);
      }
      std::vector<double> energiesOfKpoint;
      energiesOfKpoint.reserve(numberOfBands);
      for (std::size_t b = 0; b < numberOfBands; ++b) {
        requireLine("<r>", "band " + std::to_string(b + 1) + " of k-point " + std::to_string(k + 1) + ", spin " +
                               std::to_string(s + 1));
        const std::string where = "band " + std::to_string(b + 1) + " of k-point " + std::to_string(k + 1) +
                                  ", spin " + std::to_string(s + 1);
        const std::vector<double> values =
            finiteNumbers(textAfter(line, "<r>"), 2, vasprunFilename, "the energy and occupation of " + where);
        const double energy = values[0], occupation = values[1];
        energiesOfKpoint.push_back(energy);
        if (!readerValueChecks::bandEnergyIsSound(energy, cutOff)) {
          refuse(readerValueChecks::bandEnergyProblem(energy, cutOff,
                                                      vasprunFilename + ": the energy of " + where));
        }
        if (!wavecarBandValues.empty()) {
          const double wavecarEnergy = wavecarBandValues[3 * b];
          const double wavecarOccupation = wavecarBandValues[3 * b + 2];
          if (!(std::abs(wavecarEnergy - energy) <= printedBandValueAgreement) ||
              !(std::abs(wavecarOccupation - occupation) <= printedBandValueAgreement)) {
            std::ostringstream text;
            text << "WAVECAR gives " << where << " the energy " << wavecarEnergy << " eV and the occupation "
                 << wavecarOccupation << ", but " << vasprunFilename << " " << energy << " eV and " << occupation
                 << "; both were written by one run, so one of them is damaged or they belong to different runs";
            refuse(text.str());
          }
        }
        channelStates[s].push_back({energy, occupation, (*kpoints)[k]->getWeight()});
      }
      const std::string disorder =
          readerValueChecks::bandOrderProblem(energiesOfKpoint.data(), energiesOfKpoint.size(), 1.0, "eV",
                                              vasprunFilename + ": k-point " + std::to_string(k + 1) + ", spin " +
                                                  std::to_string(s + 1));
      if (!disorder.empty()) refuse(disorder);
      requireLine("</set>", "the end of k-point " + std::to_string(k + 1));
    }
    requireLine("</set>", "the end of spin " + std::to_string(s + 1) + " after " + std::to_string(kpoints->size()) +
                              " k-points");
  }
  const RunParameters parameters = _VASPrunParameters();
  requireElectronSettings(parameters.number("NELECT"), parameters.number("NUPDOWN"), numberOfBands, numberOfSpins);
  const OccupationScheme scheme = _occupationScheme(parameters);
  const SharedFermiLevel shared = _VASPsharedFermiLevel(channelStates, scheme, parameters);
  const std::vector<double>& levelAboveShared = shared.levelAboveShared;
  _VASPchannelsOnSharedLevel = !levelAboveShared.empty();
  // Each occupation within what the scheme gives a state, where it bounds one.
  for (std::size_t s = 0; s < numberOfSpins; ++s) {
    for (std::size_t state = 0; state < channelStates[s].size(); ++state) {
      const std::string where = "band " + std::to_string(state % numberOfBands + 1) + " of k-point " +
                                std::to_string(state / numberOfBands + 1) + ", spin " + std::to_string(s + 1);
      const std::string problem =
          readerValueChecks::occupationProblem(channelStates[s][state].occupation, 1.0, scheme,
                                               printedOccupationRounding, vasprunFilename + ": the occupation of " + where);
      if (!problem.empty()) refuse(problem);
    }
  }
  for (std::size_t s = 0; s < numberOfSpins; ++s) {
    std::size_t state = 0;
    for (const PWKpointPtr& kpoint : *kpoints) {
      for (std::size_t b = 0; b < numberOfBands; ++b) {
        const ChannelState& read = channelStates[s][state++];
        PWBand& band = kpoint->getBands()[b];
        band.addEigenvalue(levelAboveShared.empty() ? read.energy
                                                    : energyOnSharedFermiLevel(read.energy, levelAboveShared[s]));
        band.addOccupationNumber(read.occupation);
      }
    }
  }
  _fermiLevelCheck.keepBands(*kpoints, 2.0 / static_cast<double>(numberOfSpins));
  _fermiLevelCheck.holdChannelsAgainstOwnLevels(shared);
  // A fixed moment gives each spin channel its own level; only channels moved onto the one level
  // vasprun.xml holds can be held against it.
  const boost::optional<double> nupdown = parameters.number("NUPDOWN");
  const bool fixedMoment = numberOfSpins == 2 && nupdown && *nupdown >= 0.0;
  _fermiLevelCheck.setOccupationScheme(fixedMoment && !_VASPchannelsOnSharedLevel ? OccupationScheme()
                                                                                  : scheme);
  _fermiLevelCheck.setPrintedRounding(printedOccupationRounding, printedEnergyRounding);
  // Without NELECT the occupations are not held against a count.
  const boost::optional<double> electrons = parameters.number("NELECT");
  if (electrons) {
    const auto word = parameters.lastWords.find("NELECT");
    const double rounding = word == parameters.lastWords.end() ? 0.0 : printedRounding(word->second, 1.0);
    _fermiLevelCheck.setElectronCount(*electrons, vasprunFilename + ": NELECT", rounding);
  }
  _fermiLevelCheck.setWeightRounding(printedWeightRounding);
}

// ---------------------------------------------------------------- tetrahedra

Tetrahedra QCProgramVASP::getTetrahedraList(const std::vector<boost::shared_ptr<Kpoint>>* kpoints) {
  const std::string volumeWeightWord = wordGivenOnce(vasprunFilename, "<i name=\"volumeweight\">", "volumeweight");
  const double volumeWeight = finiteNumberField(volumeWeightWord, vasprunFilename, "volumeweight");
  if (!(volumeWeight > 0.0)) refuse(vasprunFilename + ": volumeweight is not positive");
  std::ifstream file = openInputFile(vasprunFilename);
  std::string line;
  bool found = false;
  while (std::getline(file, line)) {
    if (holds(line, "<varray name=\"tetrahedronlist\"  type=\"int\" >")) {
      found = true;
      break;
    }
  }
  if (!found) throw std::runtime_error("could not read tetrahedralist from vasprun.xml");
  Tetrahedra tetrahedra;
  const std::string rowKey = "<v type=\"int\" >";
  const auto numberOfKpoints = static_cast<double>(kpoints->size());
  double multiplicities = 0.0;
  while (std::getline(file, line) && holds(line, rowKey)) {
    // multiplicity, then the four corners (k-point numbers from 1)
    const std::vector<double> values = finiteNumbers(textAfter(line, rowKey), 5, vasprunFilename,
                                                     "tetrahedron " + std::to_string(tetrahedra.size() + 1));
    if (!std::all_of(values.begin(), values.end(), [](double value) { return value == std::floor(value); })) {
      refuse(vasprunFilename + ": tetrahedron " + std::to_string(tetrahedra.size() + 1) + " reads \"" +
             boost::algorithm::trim_copy(line) + "\", which are not whole numbers");
    }
    if (values[0] < 0.0) {
      refuse(vasprunFilename + ": a tetrahedron has the negative multiplicity " +
             std::to_string(static_cast<long long>(values[0])));
    }
    tetrahedron entry;
    for (int c = 0; c < 4; ++c) {
      const double corner = values[static_cast<std::size_t>(c) + 1];
      if (corner < 1.0 || corner > numberOfKpoints) {
        std::ostringstream text;
        text << "a tetrahedron of vasprun.xml has the corner " << corner << ", but there are " << kpoints->size()
             << " k-points";
        refuse(text.str());
      }
      entry.corner[c] = (*kpoints)[static_cast<std::size_t>(corner) - 1].get();
    }
    entry.weight = values[0] * volumeWeight;
    // whole numbers, summed exactly
    multiplicities += values[0];
    tetrahedra.push_back(entry);
  }
  // A row VASP did not write stops the list: what follows it would be lost in silence.
  if (!holds(line, "</varray>")) {
    refuse(vasprunFilename + ": the tetrahedron list stops at \"" + boost::algorithm::trim_copy(line) + "\", after " +
           std::to_string(tetrahedra.size()) + " rows, with a line that is neither a tetrahedron nor the list's end");
  }
  if (tetrahedra.empty()) refuse(vasprunFilename + ": the tetrahedron list holds no tetrahedra");
  // VASP's volumeweight is one over the multiplicities of all tetrahedra, which together fill
  // the zone once: their weights add up to 1 within the rounding of the printed volumeweight.
  const double rounding = printedRounding(volumeWeightWord, 1.0);
  const double total = volumeWeight * multiplicities;
  // (the product's own rounding, a few units in the last place, added for a weight printed in full)
  if (!(std::abs(total - 1.0) <= rounding * multiplicities + 4.0 * std::numeric_limits<double>::epsilon())) {
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text.precision(10);
    text << vasprunFilename << ": volumeweight is " << volumeWeightWord << ", but the tetrahedronlist holds "
         << multiplicities << " tetrahedra counted with their multiplicities, whose weights then add up to " << total
         << " instead of 1 (volumeweight is one over that count): " << vasprunFilename << " is damaged";
    refuse(text.str());
  }
  return tetrahedra;
}

// ---------------------------------------------------------------- plane-wave grids

Eigen::Vector3i QCProgramVASP::getSizeOfGvectorGrid() {
  if ((_sizeOfGvectorGrid.array() == 0).all()) {
    std::ifstream file = openInputFile(vasprunFilename);
    std::string line;
    const std::string keys[3] = {"<i type=\"int\" name=\"NGX\">", "<i type=\"int\" name=\"NGY\">",
                                 "<i type=\"int\" name=\"NGZ\">"};
    while (std::getline(file, line)) {
      if (!holds(line, keys[0])) continue;
      const std::string names[3] = {"NGX", "NGY", "NGZ"};
      Eigen::Vector3i grid;
      for (int d = 0; d < 3; ++d) {
        if (d > 0 && (!std::getline(file, line) || !holds(line, keys[d]))) {
          refuse("vasprun.xml: the line after " + keys[d - 1] + " does not hold " + keys[d]);
        }
        grid(d) = integerField(firstWord(textAfter(line, keys[d])), vasprunFilename, names[d]);
        if (grid(d) < 1) {
          refuse(vasprunFilename + ": " + names[d] + " is " + std::to_string(grid(d)) + "; it must be positive");
        }
      }
      // Every k-point visits the whole grid, and plots hold complex values on it:
      // a grid whose complex values would not fit into the machine's memory is damaged.
      const double points = static_cast<double>(grid(0)) * grid(1) * grid(2);
      if (points * sizeof(std::complex<double>) > physicalMemoryBytes()) {
        refuse(vasprunFilename + ": the FFT grid NGX x NGY x NGZ = " + std::to_string(grid(0)) + " x " +
                           std::to_string(grid(1)) + " x " + std::to_string(grid(2)) +
                           " would not fit into this machine's memory");
      }
      requireOUTCARGrid(grid);
      _sizeOfGvectorGrid = grid;
      break;
    }
  }
  return _sizeOfGvectorGrid;
}

std::vector<int> QCProgramVASP::getNumberOfPlanewavesAtKpoint() {
  std::vector<int> counts;
  _outcarKpoints.clear();
  _outcarKpointUnits.clear();
  std::ifstream file = openInputFile(outcarFilename);
  std::string line;
  const std::string countKey = "plane waves:";
  const std::string maximumKey = "maximum number of plane-waves:";
  // Each band's record in WAVECAR holds its coefficients, 8 bytes each at least.
  const std::uint64_t wavecarSize = sizeOfFile(wavecarFilename);
  while (std::getline(file, line)) {
    if (holds(line, countKey)) {
      const int count = integerField(firstWord(textAfter(line, countKey)), outcarFilename,
                                     "the plane-wave count of k-point " + std::to_string(counts.size() + 1));
      if (count < 1) {
        refuse(outcarFilename + ": k-point " + std::to_string(counts.size() + 1) + " has " +
                           std::to_string(count) + " plane waves; the count must be positive");
      }
      if (wavecarSize > 0 && static_cast<std::uint64_t>(count) > wavecarSize / sizeof(float) / 2) {
        refuse(outcarFilename + ": k-point " + std::to_string(counts.size() + 1) + " has " +
                           std::to_string(count) + " plane waves, which WAVECAR (" + std::to_string(wavecarSize) +
                           " bytes) cannot hold");
      }
      counts.push_back(count);
      _keepOUTCARKpoint(line);
    } else if (holds(line, maximumKey)) {
      if (!counts.empty()) {
        const int maximum = firstValue<int>(textAfter(line, maximumKey));
        if (maximum != *std::max_element(counts.begin(), counts.end())) {
          throwErrorWithPrefixedReason("read maximum PlaneWaves are different from the calculated ones");
        }
      }
      break;
    }
  }
  if (counts.empty()) throw std::runtime_error("unable to read the keyword " + countKey + " from " + outcarFilename);
  if (_numberOfKpoints > 0 && static_cast<int>(counts.size()) != _numberOfKpoints) {
    refuse(outcarFilename + " lists plane-wave counts for " + std::to_string(counts.size()) + " k-points, but " +
           _kpointListFilename + " lists " + std::to_string(_numberOfKpoints) +
           " k-points: the two files belong to different calculations");
  }
  return counts;
}

void QCProgramVASP::_VASPcalculateGvectorGridsForOneKpoint(PWKpoint* kpoint, const Eigen::MatrixXi& fftIndexTable,
                                                           const Eigen::Matrix3d& recLattice2Pi,
                                                           double& cutOffEnergy, int& borderline,
                                                           double borderlineWidthEV) {
  const Eigen::Vector3d k = kpoint->getCoordinatesFrac();
  const int n1 = _sizeOfGvectorGrid(0), n2 = _sizeOfGvectorGrid(1), n3 = _sizeOfGvectorGrid(2);
  // The first index runs fastest, each through 0, 1, ... and then the negative
  // frequencies: the order of the coefficients in WAVECAR.
  for (int i3 = 0; i3 < n3; ++i3) {
    for (int i2 = 0; i2 < n2; ++i2) {
      for (int i1 = 0; i1 < n1; ++i1) {
        const Eigen::Vector3d g(fftIndexTable(i1, 0), fftIndexTable(i2, 1), fftIndexTable(i3, 2));
        const Eigen::Vector3d q = g + k;
        const double energy = (recLattice2Pi * q).squaredNorm() * kineticEnergyFactor;
        if (energy < cutOffEnergy) {
          kpoint->addGvectorToGrids(g, q, recLattice2Pi,
                                    static_cast<std::size_t>(i1) +
                                        static_cast<std::size_t>(n1) *
                                            (static_cast<std::size_t>(i2) + static_cast<std::size_t>(n2) * i3));
        } else if (energy - cutOffEnergy < borderlineWidthEV) {
          ++borderline;
        }
      }
    }
  }
  kpoint->finalizeGrids();
}

void QCProgramVASP::setupGvectorGridForKpoints(std::vector<PWKpointPtr>* kpoints) {
  const Eigen::Vector3i grid = getSizeOfGvectorGrid();
  Eigen::MatrixXi fftIndexTable = Eigen::MatrixXi::Zero(grid.maxCoeff() > 0 ? grid.maxCoeff() : 0, 3);
  for (int d = 0; d < 3; ++d) {
    for (int i = 0; i < grid(d); ++i) fftIndexTable(i, d) = i <= grid(d) / 2 ? i : i - grid(d);
  }
  const Eigen::Matrix3d recLattice2Pi = twoPi * _recLattice;
  const double cutOffEnergy = getCutOffEnergy();

  // What happened at each k-point; reported after the region in k-point order,
  // so that the log does not depend on the number of threads.
  enum class Outcome { agreed, rebuilt, deviates };
  const auto numberOfKpoints = static_cast<long>(kpoints->size());
  std::vector<Outcome> outcomes(kpoints->size(), Outcome::agreed);
  std::vector<std::size_t> produced(kpoints->size(), 0);
#pragma omp parallel for schedule(static)
  for (long k = 0; k < numberOfKpoints; ++k) {
    PWKpoint* kpoint = (*kpoints)[static_cast<std::size_t>(k)].get();
    const std::size_t expected = kpoint->getBands().empty() ? 0 : kpoint->getBands().front().getNumberOfPlanewaves();
    // Each k-point starts from the calculation's cut-off; a raise for one
    // borderline k-point must not carry over to the next.
    double kpointCutOff = cutOffEnergy;
    int borderline = 0;
    kpoint->reserveGvectors(expected);
    _VASPcalculateGvectorGridsForOneKpoint(kpoint, fftIndexTable, recLattice2Pi, kpointCutOff, borderline,
                                           borderlineWidth);
    std::size_t count = kpoint->getNumberOfGvectors();
    if (count != expected && expected == count + static_cast<std::size_t>(borderline)) {
      kpoint->resetGvectors();
      kpointCutOff = cutOffEnergy + borderlineWidth;
      int ignored = 0;
      _VASPcalculateGvectorGridsForOneKpoint(kpoint, fftIndexTable, recLattice2Pi, kpointCutOff, ignored,
                                             borderlineWidth);
      count = kpoint->getNumberOfGvectors();
      outcomes[static_cast<std::size_t>(k)] = Outcome::rebuilt;
    }
    produced[static_cast<std::size_t>(k)] = count;
    if (count != expected) outcomes[static_cast<std::size_t>(k)] = Outcome::deviates;
  }

  for (std::size_t k = 0; k < kpoints->size(); ++k) {
    if (outcomes[k] == Outcome::rebuilt) {
      *tervaneCoutPtr << "\nWARNING: I detected numerical trouble when building the PW basis, but can take care of it.\n"
                      << "WARNING: Even though everything should be fine, please double check your results!"
                      << std::flush;
    } else if (outcomes[k] == Outcome::deviates) {
      const std::size_t expected = (*kpoints)[k]->getBands().front().getNumberOfPlanewaves();
      const std::string list = _kpointListFilename.empty() ? std::string("the k-point list") : _kpointListFilename;
      const std::string cell = _positionsFilename.empty() ? contcarFilename : _positionsFilename;
      // The Gamma-point build stores one of each pair of plane waves G and -G, and G = 0.
      const bool halfSphere = (*kpoints)[k]->getCoordinatesFrac().isZero() && produced[k] == 2 * expected - 1;
      std::ostringstream text;
      text.precision(10);
      text << list << ": k-point " << k + 1 << " (" << listedPointAgreement::pointText((*kpoints)[k]->getCoordinatesFrac())
           << ") has " << produced[k] << " plane waves below the cut-off " << cutOffEnergy << " eV of "
           << vasprunFilename << " in the cell of " << cell << ", but " << outcarFilename << " and " << wavecarFilename
           << " hold " << expected;
      if (halfSphere) {
        text << ": one of each pair G and -G, as a run of VASP's Gamma-point build (vasp_gam) stores them; this "
                "program reads complete plane-wave sets only. Rerun VASP with its standard build (vasp_std)";
      } else {
        text << ": the k-point list, the cell or the cut-off is not that of the calculation that wrote the "
                "wavefunctions";
      }
      refuse(text.str());
    }
  }
}

// ---------------------------------------------------------------- WAVECAR

int QCProgramVASP::_determineWAVECARPrecision(const BinaryRecord& header, std::uint64_t& recordLengthWord,
                                              double& recordLengthValue, std::optional<double>& taggedSpinCount) {
  int answer = 0;
  const double spins = static_cast<double>(getNumberOfSpins());
  // The usual layout keeps the three values 8 bytes apart; others are tried too.
  for (std::uint64_t n = 4; n <= 32 && answer == 0; n += 4) {
    if (!header.holds(2 * n, 1, sizeof(double))) break;
    const double spinCount = header.getDouble(n);
    const double tag = header.getDouble(2 * n);
    if (tag != doublePrecisionTag && tag != singlePrecisionTag) continue;
    if (!taggedSpinCount) taggedSpinCount = spinCount;
    if (spinCount == spins) answer = tag == doublePrecisionTag ? 2 : 1;
  }
  recordLengthWord = 0;
  recordLengthValue = 0.0;
  if (header.holds(0, 1, sizeof(double))) {
    recordLengthValue = header.getDouble(0);
    // VASP writes the record length as a whole number of bytes or words.
    if (recordLengthValue >= 1.0 && recordLengthValue < 9.0e18 && recordLengthValue == std::floor(recordLengthValue)) {
      recordLengthWord = static_cast<std::uint64_t>(recordLengthValue);
    }
  }
  return answer;
}

void QCProgramVASP::_openWAVECAR(std::size_t numberOfKpoints, std::size_t numberOfBands) {
  const BinaryFile::Access access = checkForInsensitiveKeywordInFile(controlFilename, noMemoryMappedFiles)
                                        ? BinaryFile::Access::buffered
                                        : BinaryFile::Access::memoryMapped;
  auto file = std::make_unique<BinaryFile>(wavecarFilename, access);

  const std::optional<std::string> subversion = textAfterFirstKey(vasprunFilename, gammaOnlySubversionKey);
  if (!subversion) {
    throw std::runtime_error("unable to read the keyword " + gammaOnlySubversionKey + " from " + vasprunFilename);
  }
  if (boost::algorithm::icontains(*subversion, "gamma-only")) {
    *tervaneCoutPtr << "\nERROR: You have used VASP's gamma-only version. This is currently not supported.\n"
                    << "ERROR: Please rerun your VASP calculation with its standard version." << std::endl;
    throw std::runtime_error("gamma point version used");
  }
  if (!file->isOpen()) {
    startErrorLine();
    printErrorLine("unable to read WAVECAR. Include LWAVE = .TRUE. in INCAR.");
    throw std::runtime_error("WAVECAR not found");
  }

  const std::uint64_t headerBytes = std::min<std::uint64_t>(wavecarHeaderBytes, file->getSize());
  ByteOrder order = ByteOrder::native;
  std::uint64_t recordLengthWord = 0;
  double recordLengthValue = 0.0;
  std::optional<double> taggedSpinCount;
  int precision = _determineWAVECARPrecision(
      BinaryRecord(file->read(0, headerBytes), headerBytes, order, "WAVECAR: record 0"), recordLengthWord,
      recordLengthValue, taggedSpinCount);
  if (precision == 0) {
    order = foreignByteOrder();
    precision = _determineWAVECARPrecision(
        BinaryRecord(file->read(0, headerBytes), headerBytes, order, "WAVECAR: record 0"), recordLengthWord,
        recordLengthValue, taggedSpinCount);
    if (precision == 0) {
      startErrorLine();
      if (taggedSpinCount) {
        std::ostringstream text;
        text.precision(10);
        text << "WAVECAR: the header gives " << *taggedSpinCount << " spin channels";
        // Only a count VASP can write (ISPIN 1 or 2) tells of another calculation; any other is damage.
        if (*taggedSpinCount == 1.0 || *taggedSpinCount == 2.0) {
          text << ", but " << vasprunFilename << " gives ISPIN " << getNumberOfSpins()
               << ": the two files belong to different calculations";
          throwWithErrorLines({text.str()}, "WAVECAR of another calculation");
        }
        text << ", where VASP writes 1 or 2 (ISPIN): WAVECAR is damaged";
        throwWithErrorLines({text.str()}, "WAVECAR damaged");
      }
      throwWithErrorLines({"WAVECAR: the header holds no precision tag (45200 or 45210) in either byte order, so "
                           "WAVECAR is damaged or no WAVECAR of VASP"},
                          "WAVECAR has no precision tag");
    }
    _differentEndianessInWAVECAR = true;
    *tervaneCoutPtr << " ...need to convert Endianness... ";
  }
  _singlePrecisionWAVECAR = precision == 1;

  // VASP gives the record length in bytes or in words of 4 or 8 bytes,
  // depending on its compiler; the second record tells which.
  const double cutOffEnergy = getCutOffEnergy();
  constexpr std::uint64_t headerValues = 12;
  // What the header of the best-matching record length says that the other files do not.
  std::vector<std::string> bestMismatches;
  int bestMatches = -1;
  for (int factor = 1; factor <= largestRecordLengthFactor && recordLengthWord > 0; ++factor) {
    const std::uint64_t recordLength = recordLengthWord * static_cast<std::uint64_t>(factor);
    if (!file->contains(recordLength, headerValues * sizeof(double))) continue;
    const BinaryRecord record(file->read(recordLength, headerValues * sizeof(double)), headerValues * sizeof(double),
                              order, "WAVECAR: record 1");
    const std::vector<double> d = record.getDoubles(0, headerValues);
    int matches = 0;
    // Counts are whole numbers in doubles: a fraction is no count VASP wrote, not one to cut off.
    const bool kpointsAgree = d[0] == static_cast<double>(numberOfKpoints);
    const bool bandsAgree = d[1] == static_cast<double>(numberOfBands);
    if (kpointsAgree) ++matches;
    if (bandsAgree) ++matches;
    if (std::abs(d[2] - cutOffEnergy) <= wavecarHeaderTolerance) ++matches;
    bool latticeAgrees = true;
    for (int j = 0; j < 3; ++j) {
      for (int i = 0; i < 3; ++i) {
        if (!(std::abs(d[3 + 3 * j + i] - _realLattice(i, j)) <= wavecarHeaderTolerance)) latticeAgrees = false;
      }
    }
    if (latticeAgrees) ++matches;
    if (matches > bestMatches) {
      bestMatches = matches;
      bestMismatches.clear();
      std::ostringstream text;
      text.precision(10);
      if (!kpointsAgree) {
        text << "WAVECAR gives " << d[0] << " k-points, "
             << (_kpointListFilename.empty() ? std::string("the k-point list") : _kpointListFilename) << " "
             << numberOfKpoints;
        bestMismatches.push_back(text.str());
        text.str("");
      }
      if (!bandsAgree) {
        text << "WAVECAR gives " << d[1] << " bands, " << vasprunFilename << " NBANDS " << numberOfBands;
        bestMismatches.push_back(text.str());
        text.str("");
      }
      if (!(std::abs(d[2] - cutOffEnergy) <= wavecarHeaderTolerance)) {
        text << "WAVECAR gives the cut-off " << d[2] << " eV, " << vasprunFilename << " ENCUT " << cutOffEnergy
             << " eV";
        bestMismatches.push_back(text.str());
        text.str("");
      }
      if (!latticeAgrees) {
        bestMismatches.push_back("WAVECAR gives another lattice than " +
                                 (_positionsFilename.empty() ? contcarFilename : _positionsFilename));
      }
    }
    if (matches == 4) {
      requireOUTCARCutOff(d[2]);
      _successfulRecordlength = recordLength;
      _wavecar = std::make_unique<FixedLengthRecordFile>(std::move(file), recordLength, order);
      return;
    }
    // Half of the header agreeing shows the record length; the rest is another run's.
    if (matches >= 2) break;
  }
  startErrorLine();
  if (bestMatches < 0) {
    // The value as it stands: a record length that is no whole positive number names itself.
    std::ostringstream value;
    value.precision(17);
    value << recordLengthValue;
    throwWithErrorLines({"WAVECAR: the record length " + value.str() +
                         " of its first record leaves no second record in the file's " +
                         std::to_string(sizeOfFile(wavecarFilename)) + " bytes" +
                         (recordLengthWord == 0 ? " (VASP writes a whole positive number of bytes or words there)"
                                                : "") +
                         ", so WAVECAR is damaged"},
                        "WAVECAR damaged");
  }
  std::vector<std::string> lines = {"WAVECAR does not belong to the calculation of the other files:"};
  lines.insert(lines.end(), bestMismatches.begin(), bestMismatches.end());
  throwWithErrorLines(lines, "WAVECAR of another calculation");
}

void QCProgramVASP::_checkWAVECARPlaneWaveCounts(const std::vector<PWKpointPtr>& kpoints) {
  // Every k-point record of WAVECAR begins with its plane-wave count; a band
  // read with another count would take coefficients that are not its own.
  const std::size_t numberOfKpoints = kpoints.size();
  const std::size_t numberOfBands = kpoints.front()->getNumberOfBands();
  const auto numberOfSpins = static_cast<std::size_t>(getNumberOfSpins());
  // Every record of every band must begin in the file (one cut inside its coefficients
  // is found when the band is read).
  const std::uint64_t records = 2 + numberOfSpins * numberOfKpoints * (numberOfBands + 1);
  const std::uint64_t needed = (records - 1) * _successfulRecordlength + 1;
  const std::uint64_t size = _wavecar->getFile().getSize();
  if (size < needed) {
    refuse("WAVECAR has " + std::to_string(size) + " bytes, but " + std::to_string(numberOfKpoints) + " k-points of " +
           std::to_string(numberOfBands) + " bands and " + std::to_string(numberOfSpins) + " spin channel(s) in records of " +
           std::to_string(_successfulRecordlength) + " bytes need " + std::to_string(needed) + ": it is truncated");
  }
  for (std::size_t s = 0; s < numberOfSpins; ++s) {
    for (std::size_t k = 0; k < numberOfKpoints; ++k) {
      const std::uint64_t record = 2 + s * numberOfKpoints * (numberOfBands + 1) + k * (numberOfBands + 1);
      const double count = _wavecar->getRecord(record, sizeof(double)).getDouble(0);
      const std::size_t expected =
          kpoints[k]->getBands().empty() ? 0 : kpoints[k]->getBands().front().getNumberOfPlanewaves();
      if (count != static_cast<double>(expected)) {
        std::ostringstream text;
        text << "WAVECAR holds " << count << " plane waves at k-point " << k + 1 << " of spin " << s + 1
             << ", but OUTCAR lists " << expected;
        refuse(text.str());
      }
    }
  }
}

void QCProgramVASP::prepareReadingOfPlaneWaveCoefficients(std::vector<PWKpointPtr>* kpoints) {
  const std::size_t numberOfKpoints = kpoints->size();
  const std::size_t numberOfBands = numberOfKpoints > 0 ? kpoints->front()->getNumberOfBands() : 0;
  getLatticeReal();
  _openWAVECAR(numberOfKpoints, numberOfBands);
  if (numberOfKpoints == 0) return;
  _requireKpointsOfWAVECAR(*kpoints);
  _checkWAVECARPlaneWaveCounts(*kpoints);

  const auto hook = static_cast<readingFuncPtr>(&QCProgramVASP::_VASPReaderPlaneWaveCoefficientsForOneBand);
  const std::size_t spinOffset = numberOfKpoints * (numberOfBands + 1);
  const auto pairs = static_cast<long>(numberOfKpoints * numberOfBands);
#pragma omp parallel for schedule(static)
  for (long pair = 0; pair < pairs; ++pair) {
    const std::size_t k = static_cast<std::size_t>(pair) / numberOfBands;
    const std::size_t b = static_cast<std::size_t>(pair) % numberOfBands;
    (*kpoints)[k]->getBands()[b].setReadingParameters(3 + k * (numberOfBands + 1) + b, spinOffset, hook, this);
  }
}

void QCProgramVASP::_VASPReaderPlaneWaveCoefficientsForOneBand(std::size_t offset, std::size_t spinOffset,
                                                                std::size_t numberOfPlanewaves,
                                                                Eigen::VectorXcd* coefficients) {
  if (!_wavecar) refuse("WAVECAR was not opened before a band's coefficients were read");
  const std::uint64_t valueBytes = _singlePrecisionWAVECAR ? 2 * sizeof(float) : 2 * sizeof(double);
  if (numberOfPlanewaves > _successfulRecordlength / valueBytes) {
    refuse("WAVECAR: " + std::to_string(numberOfPlanewaves) + " plane waves do not fit into a record of " +
                       std::to_string(_successfulRecordlength) + " bytes");
  }
  const BinaryRecord record = _wavecar->getRecord(offset + spinOffset, numberOfPlanewaves * valueBytes);
  if (static_cast<std::size_t>(coefficients->size()) != numberOfPlanewaves) {
    coefficients->resize(static_cast<Eigen::Index>(numberOfPlanewaves));
  }
  if (_singlePrecisionWAVECAR) {
    record.getComplexFromFloatPairs(0, numberOfPlanewaves, coefficients->data());
  } else {
    record.getComplexFromDoublePairs(0, numberOfPlanewaves, coefficients->data());
  }
  // One pass over the values just read: damaged bytes or a wrong byte order give
  // values that are not finite or a norm far from that of a normalised band.
  const double norm = coefficients->squaredNorm();
  if (!(norm >= smallestCoefficientNorm && norm <= largestCoefficientNorm)) {
    std::ostringstream text;
    text << "WAVECAR: the coefficients of record " << offset + spinOffset << " have the squared norm " << norm
         << " (a band of VASP has about 1)";
    if (!std::isfinite(norm)) text << "; they hold a value that is not a finite number";
    refuse(text.str());
  }
}

// ---------------------------------------------------------------- POTCAR

std::vector<int> QCProgramVASP::_atomTypes() {
  std::ifstream file = openInputFile(vasprunFilename);
  std::string line;
  bool found = false;
  while (!found && std::getline(file, line)) found = holds(line, "<array name=\"atoms\" >");
  for (int i = 0; found && i < 5; ++i) std::getline(file, line);
  std::vector<int> types;
  const std::string rowKey = "<rc><c>";
  while (found && file && holds(line, rowKey)) {
    const std::string::size_type second = line.find("<c>", line.find(rowKey) + rowKey.size());
    const std::string::size_type end = second == std::string::npos ? second : line.find("</c>", second);
    const std::string field =
        end == std::string::npos ? std::string() : boost::algorithm::trim_copy(line.substr(second + 3, end - second - 3));
    types.push_back(integerField(field, vasprunFilename,
                                 "the atom type of atom " + std::to_string(types.size() + 1) + " in atoms"));
    std::getline(file, line);
  }
  return types;
}

std::set<std::string> QCProgramVASP::_elementsOfSeveralDataSets() {
  std::map<std::string, int> dataSets;
  for (const std::string& title : readVASPPotcarTitles(potcarFilename)) {
    ++dataSets[boost::algorithm::to_lower_copy(elementOfPotcarTitle(title), std::locale::classic())];
  }
  std::set<std::string> elements;
  for (const auto& [element, count] : dataSets) {
    if (count > 1) elements.insert(element);
  }
  return elements;
}

std::vector<int> QCProgramVASP::getDataSetOfAtoms() {
  const std::set<std::string> several = _elementsOfSeveralDataSets();
  if (several.empty()) return {};
  const std::vector<std::string> elements = getElementNames();
  const bool anyAtom = std::any_of(elements.begin(), elements.end(), [&several](const std::string& element) {
    return several.count(boost::algorithm::to_lower_copy(boost::algorithm::trim_copy(element))) != 0;
  });
  if (!anyAtom) return {};
  std::vector<int> types = _atomTypes();
  if (types.size() != elements.size()) {
    refuse(vasprunFilename + " gives types of " + std::to_string(types.size()) + " atoms in atoms, but names " +
           std::to_string(elements.size()) + " atoms");
  }
  return types;
}

DataSetValencesOfAtoms QCProgramVASP::getDataSetValencesOfAtoms() {
  const std::vector<int> types = getDataSetOfAtoms();
  if (types.empty()) return {};
  const std::set<std::string> several = _elementsOfSeveralDataSets();
  const std::vector<std::string> titles = readVASPPotcarTitles(potcarFilename);
  const std::vector<std::string> elements = getElementNames();
  DataSetValencesOfAtoms valences;
  for (std::size_t a = 0; a < types.size(); ++a) {
    const auto type = static_cast<std::size_t>(types[a]);
    if (type < 1 || type > titles.size()) return {};
    // An element of one data set was read by element, its valence kept under the element.
    const std::string symbol = boost::algorithm::to_lower_copy(boost::algorithm::trim_copy(elements[a]));
    const auto ofType = _valConfigsOfTypes.find(types[a]);
    const auto ofElement = _valConfigs.find(symbol);
    if (ofType == _valConfigsOfTypes.end() && (several.count(symbol) != 0 || ofElement == _valConfigs.end())) {
      return {};
    }
    valences.emplace_back("\"" + titles[type - 1] + "\" of " + potcarFilename,
                          ofType != _valConfigsOfTypes.end() ? ofType->second : ofElement->second);
  }
  return valences;
}

namespace {

//! Q_ij of dataset as VASP integrates them from the partial waves (its Simpson rule on the
//! POTCAR's grid): the bands VASP writes are orthonormal with these, while the values the
//! POTCAR writes come from the generator's own quadrature and differ in the seventh digit.
//! *roundings gets how far each may lie from VASP's own, whose sums run in another order.
Eigen::MatrixXd augmentationChargesAsVASPIntegratesThem(const VASPPotcarDataset& dataset, Eigen::MatrixXd* roundings) {
  const auto n = static_cast<Eigen::Index>(dataset.projectors.size());
  Eigen::MatrixXd charges = Eigen::MatrixXd::Zero(n, n);
  *roundings = Eigen::MatrixXd::Zero(n, n);
  const Eigen::ArrayXd& r = dataset.partialwaveGrid;
  for (Eigen::Index i = 0; i < n; ++i) {
    for (Eigen::Index j = 0; j < n; ++j) {
      const auto a = static_cast<std::size_t>(i);
      const auto b = static_cast<std::size_t>(j);
      if (dataset.projectors[a].l != dataset.projectors[b].l) continue;
      const Eigen::Index points =
          std::min({r.size(), dataset.partialwavesAE[a].size(), dataset.partialwavesAE[b].size(),
                    dataset.partialwavesPS[a].size(), dataset.partialwavesPS[b].size()});
      // The POTCAR holds r times each partial wave, from which the data set's waves were divided.
      const Eigen::ArrayXd rr = r.head(points).square();
      const Eigen::ArrayXd f = dataset.partialwavesAE[a].head(points) * dataset.partialwavesAE[b].head(points) * rr -
                               dataset.partialwavesPS[a].head(points) * dataset.partialwavesPS[b].head(points) * rr;
      charges(i, j) = integrateSimpsonRuleOfVASP(r.head(points), f);
      // Each term a product of four values and a weight of three factors, the weights of both
      // programs made alike: the two sums differ by the rounding of sums of as many terms.
      (*roundings)(i, j) = twoSumsRounding(static_cast<std::size_t>(points) + 8,
                                           integrateSimpsonRuleOfVASP(r.head(points), f.abs()));
    }
  }
  return charges;
}

}  // namespace

void QCProgramVASP::setupAugmentation(Augmentation* augmentation) {
  AtomPtr atom = augmentation->getAtom();
  const std::string& symbol = atom->getElementSymbol();
  VASPPotcarDataset dataset;
  if (_elementsOfSeveralDataSets().count(symbol) != 0) {
    // Each type has the data set of its place in POTCAR; by element, every atom would take the first.
    const std::vector<int> types = _atomTypes();
    const auto index = static_cast<std::size_t>(atom->getIndex());
    if (index >= types.size()) {
      refuse(vasprunFilename + " gives no atom type for atom " + std::to_string(index + 1) + " in atoms");
    }
    const int type = types[index];
    const std::string element =
        type < 1 ? std::string() : readVASPPotcarDatasetNumber(potcarFilename, static_cast<std::size_t>(type - 1), symbol, &dataset);
    if (element != symbol) {
      refuse(vasprunFilename + " gives atom " + std::to_string(index + 1) + " (" +
             boost::algorithm::trim_copy(atom->getElementSymbolForPrinting()) + ") the type " + std::to_string(type) +
             ", but " + potcarFilename +
             (element.empty() ? " holds no data set of that number" : "'s data set of that number is of " + element) +
             ": the two files belong to different calculations");
    }
    _requireValenceOfCalculation(dataset, static_cast<std::size_t>(type - 1));
    _valConfigsOfTypes[type] = dataset.valenceOrbitals;
    _valConfigs[symbol].insert(dataset.valenceOrbitals.begin(), dataset.valenceOrbitals.end());
  } else {
    if (!readVASPPotcarDataset(potcarFilename, symbol, &dataset)) {
      // Without its data set the element would silently get no projectors.
      refuse("POTCAR holds no data set for the element " + atom->getElementSymbolForPrinting());
    }
    _requireValenceOfCalculation(dataset);
    _valConfigs[symbol] = dataset.valenceOrbitals;
  }
  augmentation->setTitle(dataset.title);
  augmentation->setNumberOfElectrons(dataset.numberOfElectrons);
  for (const auto& radial : dataset.projectors) {
    const int index = static_cast<int>(augmentation->getNumberOfOriginalProjectors());
    augmentation->addOriginalProjector(boost::make_shared<Projector>(augmentation, atom, index, radial.l, vasp,
                                                                     radial.recGrid, radial.recValues,
                                                                     radial.realGrid, radial.realValues));
  }
  Eigen::MatrixXd chargeRoundings;
  augmentation->setNonSphericalAugmentationCharges(augmentationChargesAsVASPIntegratesThem(dataset, &chargeRoundings));
  augmentation->setAugmentationChargeRoundings(chargeRoundings);
  augmentation->setPartialwaveGrid(dataset.partialwaveGrid);
  for (std::size_t i = 0; i < dataset.projectors.size(); ++i) {
    augmentation->setPartialwaveDifferenceForProjector(static_cast<int>(i), dataset.partialwavesPS[i],
                                                       dataset.partialwavesAE[i]);
  }
}

double QCProgramVASP::coefficientRoundingOfNormalisedBands() {
  // The value used: vasprun.xml's <parameters> give it as a logical (its <incar> echoes the
  // INCAR's "Auto" as a string), OUTCAR's parameter list as "LREAL  =      F", where the echo
  // of the INCAR ("LREAL = Auto") has one blank before its sign.
  std::optional<std::string> word =
      wordOfLinesAlike(vasprunFilename, "<i type=\"logical\" name=\"LREAL\">", "LREAL", sameLogical);
  if (!word) word = wordOfLinesAlike(outcarFilename, "LREAL  =", "LREAL", sameLogical);
  if (!word) return 0.0;
  const std::string value = boost::algorithm::to_upper_copy(*word);
  if (value != "F" && value != ".FALSE." && value != "FALSE") return 0.0;
  // A conversion to the file's precision moves a value by less than one unit of its last place,
  // whichever way the writer rounds (to nearest, or toward zero): 2^-23 of a float's, 2^-52 of a
  // double's.
  return _singlePrecisionWAVECAR ? std::ldexp(1.0, -23) : std::ldexp(1.0, -52);
}

std::string QCProgramVASP::fileOfBands() const { return wavecarFilename; }

std::string QCProgramVASP::fileOfDataSets() const { return potcarFilename; }

std::map<std::string, std::set<std::string>> QCProgramVASP::getValConfigs() {
  if (_valConfigs.empty()) {
    throw std::runtime_error("ERROR: Unable to assign valence configurations, please report this as a bug!");
  }
  return _valConfigs;
}
