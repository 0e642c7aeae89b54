// Recognition of a Quantum ESPRESSO calculation, the values of its input file
// and the lazy getters.

#include "IO/QCProgramQESPRESSO.h"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/filesystem.hpp>
#include <boost/iostreams/device/mapped_file.hpp>
#include <boost/iostreams/stream_buffer.hpp>
#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <vector>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <locale>
#include <sstream>
#include <stdexcept>

#include "IO/BinaryFile.h"
#include "IO/FortranRecordFile.h"
#include "IO/PwInputFile.h"
#include "IO/inputFiles.h"
#include "IO/readers.h"
#include "IO/textNumbers.h"
#include "utils/errors.h"
#include "utils/tervaneCout.h"

namespace {
// Name ending that marks the pw.x input file of a calculation.
const std::string inputFileEnding = "scf.in";
// A name like "si.nscf.in" also ends in "scf.in", so this longer ending is what tells the two
// kinds of input apart.
const std::string nonSelfConsistentInputEnding = "nscf.in";
// Lattice entries at most this far from 0 count as "not read yet".
constexpr double unsetLatticeTolerance = 1e-12;
// The program's own energy window for the densities of states, eV, and its points.
constexpr double energyWindowMinimum = -20.0;
constexpr double energyWindowMaximum = 20.0;
constexpr int energyWindowSteps = 100;

//! whether path is a readable file of at least one byte; an "ERROR: " line and ReportedError
//! when it is a FIFO, a device or a socket
bool isReadableFile(const std::string& path) {
  // The refusal comes first, so a FIFO, device or socket ends the run instead of being judged
  // readable or not.
  refuseSpecialInputFile(path);
  return inputFileState(path) == InputFileState::readable;
}

// All nine entries must lie within 1e-12 of 0; the lazy lattice getters use this to decide whether
// the data file still has to be read.
bool isMatrixUnset(const Eigen::Matrix3d& matrix) {
  return (matrix.array().abs() <= unsetLatticeTolerance).all();
}

// A Fortran logical value reads false when its first letter after an optional
// period is "F" in either case (.false., .f., F, false).
bool isFortranFalse(const std::string& value) {
  // Spaces, tabs and periods are skipped: " .false." gives 'f' and reads false, while an empty
  // value or "..." finds nothing and does not count as false.
  std::size_t first = value.find_first_not_of(" \t.");
  return first != std::string::npos && (value[first] == 'f' || value[first] == 'F');
}

// pw.x's prefix where the input gives none.
const std::string defaultPrefix = "pwscf";

// pw.x's outdir where the input gives none: the environment's ESPRESSO_TMPDIR unless it is
// unset or blank, else the working directory. pw.x writes there, so the run is read there.
std::string defaultOutdir() {
  const char* variable = std::getenv("ESPRESSO_TMPDIR");
  std::string value = variable ? variable : "";
  // Only trailing spaces are cut. For "   ", find_last_not_of gives npos, npos + 1 wraps to 0, and
  // the whole value is erased, so the default becomes "./".
  value.erase(value.find_last_not_of(' ') + 1);
  return value.empty() ? "./" : value;
}

//! where the input file's run wrote its data folder, in words: the prefix and outdir input
//! gives, or the defaults pw.x took in their place (with the state of ESPRESSO_TMPDIR)
std::string saveFolderOrigin(const PwInputFile& input) {
  const boost::optional<std::string> prefix = input.value("prefix");
  const boost::optional<std::string> outdir = input.value("outdir");
  std::string text = input.path() + " gives ";
  text += prefix ? "prefix '" + *prefix + "'" : "no prefix, so pw.x took " + defaultPrefix;
  text += ", and ";
  if (outdir) return text + "outdir '" + *outdir + "'";
  // This repeats defaultOutdir's trimming, so that the message can also tell an unset variable
  // from a blank one.
  const char* variable = std::getenv("ESPRESSO_TMPDIR");
  std::string value = variable ? variable : "";
  value.erase(value.find_last_not_of(' ') + 1);
  if (!value.empty()) return text + "no outdir, so pw.x took ESPRESSO_TMPDIR, set here to '" + value + "'";
  return text + "no outdir, so pw.x took the working folder, ESPRESSO_TMPDIR being " +
         (variable ? "blank" : "unset") + " here";
}

//! a hint where a data folder of prefix lies in the working folder or a folder right below it,
//! when one other than looked (the folder looked for) holds a data file; "" when none does
std::string saveFolderElsewhere(const std::string& prefix, const std::string& looked, const std::string& inputFile,
                                bool outdirGiven) {
  namespace fs = boost::filesystem;
  // Filesystem errors end the search quietly through this code instead of throwing; the listing
  // below stops at the first error.
  boost::system::error_code error;
  std::vector<std::string> places{"."};
  std::vector<std::string> below;
  for (fs::directory_iterator entry(".", error); !error && entry != fs::directory_iterator(); entry.increment(error)) {
    // Only folders directly below the working folder are candidates, not deeper ones.
    if (fs::is_directory(entry->path(), error)) below.push_back(entry->path().filename().string());
  }
  // Sorted, and placed after ".", so that the first hint found does not depend on the order the
  // file system lists folders in.
  std::sort(below.begin(), below.end());
  places.insert(places.end(), below.begin(), below.end());
  // Paths are compared in absolute, normalised form without a trailing "/" or "/.", so
  // "./pwscf.save/" and "pwscf.save" match the same folder.
  const auto normal = [](const fs::path& path) {
    std::string text = fs::absolute(path).lexically_normal().string();
    while (text.size() > 1 && (boost::algorithm::ends_with(text, "/") || boost::algorithm::ends_with(text, "/."))) {
      // The size check keeps the root "/" from being cut away.
      text.erase(text.size() - (text.back() == '/' ? 1 : 2));
    }
    return text;
  };
  for (const std::string& place : places) {
    const fs::path folder = fs::path(place) / (prefix + ".save");
    // The folder that was already looked for and found missing is never offered as a hint.
    if (normal(folder) == normal(looked)) continue;
    // Either the newer schema file or the older data-file.xml marks a folder as a run's data
    // folder.
    if (!fs::is_regular_file(folder / "data-file-schema.xml", error) && !fs::is_regular_file(folder / "data-file.xml", error)) {
      continue;
    }
    const std::string where = place == "." ? "./" : place;
    std::string advice = "outdir = '" + where + "' in " + inputFile;
    // Without outdir in the input, pw.x took ESPRESSO_TMPDIR, so the advice names that variable
    // first and the outdir line only as an alternative.
    if (!outdirGiven) {
      advice = (place == "." ? std::string("leave ESPRESSO_TMPDIR unset") : "set ESPRESSO_TMPDIR=" + place) +
               " (or " + advice + ")";
    }
    // Only the first matching folder is reported.
    return folder.string() + " holds a data file; if it is the run of " + inputFile + ", " + advice + " to read it";
  }
  return "";
}

const std::string looksLikeQESPRESSO = "\nWARNING: This looks like a Quantum Espresso calculation,";
}  // namespace

QCProgramQESPRESSO::QCProgramQESPRESSO() = default;

QCProgramQESPRESSO::~QCProgramQESPRESSO() = default;

void QCProgramQESPRESSO::_writeToRunLog(const std::string& text) {
  // Before the run log exists (tests of single stations) the message must still reach somebody.
  std::ostream& out = tervaneCoutPtr ? static_cast<std::ostream&>(*tervaneCoutPtr) : std::cerr;
  // The flush makes the warning appear even when the run fails right after it.
  out << text << std::flush;
}

bool QCProgramQESPRESSO::areAllFilesReadable() {
  std::string inputFile;
  {
    boost::system::error_code error;
    boost::filesystem::directory_iterator entry(".", error);
    // A working folder that cannot be listed means this is not taken as a Quantum ESPRESSO
    // calculation; no message is written.
    if (error) return false;
    // The input of a following non-self-consistent run ("nscf.in") is never the one read.
    std::vector<std::string> candidates;
    for (; entry != boost::filesystem::directory_iterator(); entry.increment(error)) {
      if (error) return false;
      const std::string name = entry->path().filename().string();
      // For example "si.scf.in" is a candidate and "si.nscf.in" is not.
      if (boost::algorithm::ends_with(name, inputFileEnding) &&
          !boost::algorithm::ends_with(name, nonSelfConsistentInputEnding)) {
        candidates.push_back(name);
      }
    }
    if (error) return false;
    // Sorted so that the choice does not depend on the order the file system lists them in.
    std::sort(candidates.begin(), candidates.end());
    if (!candidates.empty()) inputFile = candidates.front();
    if (candidates.size() > 1) {
      printWarningLine("Several input files end in \"" + inputFileEnding + "\"; using " + inputFile + ".");
    }
  }
  // No input file means no message: the calculation is simply not of this kind.
  if (inputFile.empty()) return false;

  // Each of these calls opens and scans the input file again. prefix and outdir fall back to
  // pw.x's defaults, while a missing ntyp logs a warning and throws.
  _QESPRESSOPrefix = _QESPRESSOReadscfinNamelistString(inputFile, "prefix");
  _QESPRESSOOutDir = _QESPRESSOReadscfinNamelistString(inputFile, "outdir");
  // A missing wf_collect comes back as "", which isFortranFalse does not count as false.
  _wfCollectFalse = isFortranFalse(_QESPRESSOReadscfinNamelistString(inputFile, "wf_collect"));
  const int numberOfSpecies = _QESPRESSOReadscfinNamelistInt(inputFile, "ntyp");
  _noinv = _QESPRESSOReadscfinNamelistInt(inputFile, "noinv");
  _nosym = _QESPRESSOReadscfinNamelistInt(inputFile, "nosym");
  _nosymEvc = _QESPRESSOReadscfinNamelistInt(inputFile, "nosym_evc");

  // An empty outdir is pw.x's default, the working directory.
  if (_QESPRESSOOutDir.empty()) _QESPRESSOOutDir = "./";
  // The slash is added so that outdir "tmp" and prefix "si" give "tmp/si.save/".
  if (_QESPRESSOOutDir.back() != '/') _QESPRESSOOutDir += "/";
  _QESPRESSOSaveDir = _QESPRESSOOutDir + _QESPRESSOPrefix + ".save/";
  _QESPRESSOInputFile = inputFile;
  // This asks whether the input names outdir at all, because _QESPRESSOOutDir already holds a
  // default in its place.
  const bool outdirGiven = static_cast<bool>(PwInputFile(inputFile).value("outdir"));
  _saveFolderOrigin = saveFolderOrigin(PwInputFile(inputFile));
  {
    boost::system::error_code error;
    if (!boost::filesystem::is_directory(_QESPRESSOSaveDir, error)) {
      _saveFolderHint = saveFolderElsewhere(_QESPRESSOPrefix, _QESPRESSOSaveDir, inputFile, outdirGiven);
      _writeToRunLog(looksLikeQESPRESSO + " but directory " + _QESPRESSOSaveDir + " can NOT be found." +
                    "\nWARNING: " + _saveFolderOrigin + "." +
                    (_saveFolderHint.empty() ? std::string() : "\nWARNING: " + _saveFolderHint + ".") +
                    "\nWARNING: Please check again your calculation!\n");
      return false;
    }
  }

  // This must follow the setting of _QESPRESSOSaveDir, since every data-set file name is prefixed
  // with that folder.
  _getPotentialFileList(inputFile, numberOfSpecies);

  // The older data-file.xml is tried first; only when it is missing or empty does the schema file
  // set _qe6Above.
  _QESPRESSODataFilename = _QESPRESSOSaveDir + "data-file.xml";
  if (!isReadableFile(_QESPRESSODataFilename)) {
    _QESPRESSODataFilename = _QESPRESSOSaveDir + "data-file-schema.xml";
    _qe6Above = true;
    if (!isReadableFile(_QESPRESSODataFilename)) {
      _writeToRunLog(looksLikeQESPRESSO + " but not all required files " + "are readable.\nWARNING: Missing or empty " +
                    _QESPRESSOSaveDir + "data-file-schema.xml or " + _QESPRESSOSaveDir + "data-file.xml.");
      return false;
    }
  }
  // Only for the schema format: the calculation kind is checked, then symmetry flags held in the
  // data file replace the switches read from the input.
  if (_qe6Above) {
    _refuseUnreadableCalculationKind();
    _readSymmetrySwitchesOfTheRun();
  }

  std::vector<std::string> unreadable;
  for (const std::string& path : _QESPRESSOpseudoPotentialFiles) {
    if (!isReadableFile(path)) unreadable.push_back(path);
  }
  // Even when ntyp is 0, the set is empty and this still succeeds.
  if (unreadable.empty()) {
    _refuseDataSetsOtherThanPAW();
    return true;
  }
  // The list is written only when some data-set files are readable; when none is, false is
  // returned without a message.
  if (unreadable.size() < _QESPRESSOpseudoPotentialFiles.size()) {
    std::string message = looksLikeQESPRESSO + " but not all required files" +
                          "\nWARNING: are readable. Please check the following list of files:";
    for (const std::string& path : unreadable) {
      message += "\nWARNING: " + unusableInputFileWords(inputFileState(path)) + " " + path;
    }
    _writeToRunLog(message);
  }
  return false;
}

std::string QCProgramQESPRESSO::saveFolderExplanation() const {
  // This stays empty until areAllFilesReadable has got as far as working out the data folder.
  if (_saveFolderOrigin.empty()) return "";
  return _saveFolderOrigin + (_saveFolderHint.empty() ? std::string() : "; " + _saveFolderHint);
}

std::vector<std::string> QCProgramQESPRESSO::recognitionFiles() const {
  // The order is the data folder, then the data file if one was chosen, then the data-set files.
  if (_QESPRESSOSaveDir.empty()) return {};
  std::vector<std::string> files{_QESPRESSOSaveDir};
  if (!_QESPRESSODataFilename.empty()) files.push_back(_QESPRESSODataFilename);
  files.insert(files.end(), _QESPRESSOpseudoPotentialFiles.begin(), _QESPRESSOpseudoPotentialFiles.end());
  return files;
}

std::string QCProgramQESPRESSO::_namelistValueText(const std::string& fileName, const std::string& keyword) {
  boost::optional<std::string> assigned;
  {
    // The scope closes the buffer, and with it any mapping, before the value is looked at and
    // before the throw below.
    const std::unique_ptr<std::streambuf> buffer = _readingBuffer(fileName);
    std::istream stream(buffer.get());
    // When a keyword is assigned more than once, the last assignment is the one kept.
    assigned = PwInputFile::lastAssignment(stream, keyword);
  }
  const bool found = static_cast<bool>(assigned);
  const std::string valueText = assigned.value_or("");

  // pw.x 6 and later ignore wf_collect; before, it decides where the wavefunctions go.
  if (!found && keyword == "wf_collect") return "";
  const bool isSymmetrySwitch = keyword == "noinv" || keyword == "nosym" || keyword == "nosym_evc";
  if (!found) {
    // A missing symmetry switch is taken as "0", that is off.
    if (isSymmetrySwitch) return "0";
    if (keyword == "prefix") return defaultPrefix;
    if (keyword == "outdir") return defaultOutdir();
    // The warning is written before the throw, so the user learns which keyword to add.
    _writeToRunLog(looksLikeQESPRESSO + " but some necessary keyword is not found." +
                  "\nWARNING: Please setup keyword \"" + keyword + "\" in " + fileName +
                  " and redo the calculation\n");
    throw std::runtime_error("unable to read the keyword " + keyword + " from " + fileName);
  }

  // A present switch is reduced to "0" or "1": ".false." gives "0", and ".true." or any value not
  // read as false gives "1".
  if (isSymmetrySwitch) return isFortranFalse(valueText) ? "0" : "1";
  return valueText;
}

void QCProgramQESPRESSO::_readSymmetrySwitchesOfTheRun() {
  if (!_dataFileDocument) return;
  const auto flags = _dataFileDocument->get_child_optional(
      boost::property_tree::ptree::path_type("qes:espresso/input/symmetry_flags", '/'));
  if (!flags) return;
  for (const auto& field : {std::make_pair("nosym", &_nosym), std::make_pair("noinv", &_noinv),
                            std::make_pair("nosym_evc", &_nosymEvc)}) {
    const auto value = flags->get_child_optional(field.first);
    // A flag the data file leaves out keeps the value the input file gave.
    if (!value) continue;
    try {
      *field.second = readSingleBooleanFromText(value->data(), _QESPRESSODataFilename + ": symmetry_flags/" +
                                                                   field.first) ? 1 : 0;
    } catch (const std::exception& error) {
      // A flag that is not a boolean ends the run with an error line.
      throwWithErrorLine(error.what());
    }
  }
}

int QCProgramQESPRESSO::_QESPRESSOReadscfinNamelistInt(const std::string& fileName, const std::string& keyword) {
  // The value text is parsed as an int, so "2" from "ntyp = 2" gives 2.
  return stringToValues<int>(_namelistValueText(fileName, keyword));
}

std::string QCProgramQESPRESSO::_QESPRESSOReadscfinNamelistString(const std::string& fileName,
                                                                  const std::string& keyword) {
  return _namelistValueText(fileName, keyword);
}

std::unique_ptr<std::streambuf> QCProgramQESPRESSO::_readingBuffer(const std::string& fileName) const {
  if (!isReadableFile(fileName)) throwWithErrorLine(fileName + ": cannot be read or is empty");
  // This path streams the file with a filebuf instead of mapping it into memory.
  if (_NoMemoryMappedFiles) {
    auto buffer = std::make_unique<std::filebuf>();
    if (!buffer->open(fileName, std::ios::in | std::ios::binary)) {
      throwWithErrorLine(fileName + ": cannot be opened");
    }
    refuseTextOfNulBytes(*buffer, fileName);
    return buffer;
  }
  using MappedBuffer = boost::iostreams::stream_buffer<boost::iostreams::mapped_file_source>;
  boost::iostreams::mapped_file_source mapped;
  try {
    mapped.open(fileName);
  } catch (const std::exception& error) {
    throwWithErrorLine(fileName + ": cannot be mapped into memory (" + error.what() + ")");
  }
  // In the mapped path, only the first 4096 bytes are checked for NUL bytes.
  refuseNulBytesOfText(mapped.data(), std::min<std::size_t>(mapped.size(), 4096), fileName);
  return std::make_unique<MappedBuffer>(mapped);
}

void QCProgramQESPRESSO::_getPotentialFileList(const std::string& inputFile, int numberOfSpecies) {
  std::ifstream file = openInputFile(inputFile);
  // Reading starts after the ATOMIC_SPECIES line; each of the next numberOfSpecies lines names one
  // species.
  forwardIfstreamUntilKeyword(file, "ATOMIC_SPECIES");
  // A line with fewer than three words keeps the last word it has, a blank
  // line the file name of the line before.
  std::string fileName;
  for (int species = 0; species < numberOfSpecies; ++species) {
    std::string line;
    std::getline(file, line);
    std::istringstream words(line);
    std::string label;
    words >> label;
    fileName = label.empty() ? fileName : label;
    // From "Si 28.086 Si.pbe-paw.UPF" the first extraction takes "28.086" and the second
    // "Si.pbe-paw.UPF".
    words >> fileName >> fileName;
    std::string cleaned;
    for (char c : fileName) {
      // Quotes are removed, so 'Si.UPF' becomes Si.UPF.
      if (c != '"' && c != '\'') cleaned += c;
    }
    // The set keeps one entry when several species name the same file. In the label map, emplace
    // keeps the first file of a repeated label.
    _QESPRESSOpseudoPotentialFiles.insert(_QESPRESSOSaveDir + cleaned);
    if (!label.empty()) _QESPRESSOspeciesFiles.emplace(label, _QESPRESSOSaveDir + cleaned);
  }
}

int QCProgramQESPRESSO::getNumberOfSpins() {
  // Each getter reads the whole data file at most once, and only when its own field still holds
  // its unread marker, here -1.
  if (_numberOfSpins == -1) _QESPRESSOReaderCellParameters();
  return _numberOfSpins;
}

int QCProgramQESPRESSO::getFractionalKpointsAndWeights(Eigen::Matrix3Xd* kpoints, Eigen::VectorXd* weights) {
  if (_numberOfKpoints == -1) _QESPRESSOReaderCellParameters();
  *kpoints = _kcoord;
  *weights = _kweights;
  return _numberOfKpoints;
}

int QCProgramQESPRESSO::getNumberOfBands() {
  if (_numberOfBands == -1) _QESPRESSOReaderCellParameters();
  return _numberOfBands;
}

Eigen::Matrix3d QCProgramQESPRESSO::getLatticeReal() {
  if (isMatrixUnset(_realLattice)) _QESPRESSOReaderCellParameters();
  return _realLattice;
}

Eigen::Matrix3d QCProgramQESPRESSO::getLatticeRec() {
  if (isMatrixUnset(_recLattice)) _QESPRESSOReaderCellParameters();
  return _recLattice;
}

double QCProgramQESPRESSO::getCellVolume() {
  if (_cellVolume == 0.0) _QESPRESSOReaderCellParameters();
  return _cellVolume;
}

std::vector<Eigen::Vector3d> QCProgramQESPRESSO::getFractionalIonPositions() {
  if (_ionPositions.empty()) _QESPRESSOReaderCellParameters();
  return _ionPositions;
}

std::vector<std::string> QCProgramQESPRESSO::getElementNames() {
  if (_elementNames.empty()) _QESPRESSOReaderCellParameters();
  return _elementNames;
}

double QCProgramQESPRESSO::getFermiLevel() {
  // The lowest double marks a Fermi level not yet read. The check names where it was looked for:
  // the data file itself, or for the older format the first k-point folder's eigenvalue files.
  if (_fermiEne == std::numeric_limits<double>::lowest()) _QESPRESSOReaderCellParameters();
  _fermiLevelCheck.require(_fermiEne, _QESPRESSODataFilename + ": the Fermi level (" + _fermiLevelField + ")",
                           _qe6Above || _QESPRESSOKPointsDirs.empty()
                               ? _QESPRESSODataFilename
                               : _QESPRESSOKPointsDirs.front() + "/eigenval*.xml and the other k-points' files");
  return _fermiEne;
}

double QCProgramQESPRESSO::getCutOffEnergy() {
  if (_eCut == std::numeric_limits<double>::lowest()) _QESPRESSOReaderCellParameters();
  return _eCut;
}

std::vector<int> QCProgramQESPRESSO::getNumberOfPlanewavesAtKpoint() {
  if (_PWAtKpoint.empty()) _QESPRESSOReaderCellParameters();
  return _PWAtKpoint;
}

Eigen::Vector3i QCProgramQESPRESSO::getSizeOfGvectorGrid() {
  // A grid with all three sizes 0 counts as not yet read.
  if ((_sizeOfGvectorGrid.array() == 0).all()) _QESPRESSOReaderCellParameters();
  return _sizeOfGvectorGrid;
}

// The window is fixed for this program and never read from its files.
double QCProgramQESPRESSO::getEnergyMinimumForAnalysis() { return energyWindowMinimum; }

double QCProgramQESPRESSO::getEnergyMaximumForAnalysis() { return energyWindowMaximum; }

int QCProgramQESPRESSO::getEnergyStepsForAnalysis() { return energyWindowSteps; }

int QCProgramQESPRESSO::useSymm() {
  // nosym_evc keeps every point of the grid (and adds its images under the lattice's own
  // rotations): no point stands for others, as with nosym
  if (_nosym == 0 && _nosymEvc == 0) return 1;
  // For example nosym = 1 with noinv = 0 gives 0, time reversal only; noinv = 1 gives -1.
  return _noinv != 0 ? -1 : 0;
}

std::string QCProgramQESPRESSO::moreConvergedBandsAdvice(std::size_t basisFunctions) const {
  // The advice names pw.x's own input keywords, so that the user can set them as written.
  return "Set nbnd in the &system namelist of the pw.x input to a few more than " + std::to_string(basisFunctions) +
         ", with diago_full_acc = .true. in &electrons (without it pw.x converges the empty bands loosely).";
}
