#include "IO/projectionSerialization.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/algorithm/string/trim.hpp>
#include <boost/archive/binary_oarchive.hpp>
#include <boost/filesystem.hpp>
#include <boost/iostreams/device/mapped_file.hpp>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <locale>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "IO/ProjectionArchiveReader.h"
#include "IO/projectionSerializationMembers.h"
#include "IO/readers.h"
#include "IO/resultFiles.h"
#include "LCAO/LCAOCrystal.h"
#include "common/keywords.h"
#include "common/parameters.h"
#include "utils/errors.h"
#include "utils/resultWarnings.h"
#include "utils/runSafety.h"
#include "utils/tervaneCout.h"

namespace {

static_assert(sizeof(int) == 4 && sizeof(long) == 8 && sizeof(float) == 4 && sizeof(double) == 8,
              "the archive header records the native sizes of int, long, float and double");

//! the archive name of a keyword's line: the rest of the line without the blanks
//! around it (a name never begins with the blank after the keyword), or the
//! default name when nothing follows the keyword
std::string archiveFilename(const std::string& keyword) {
  std::string name;
  try {
    name = readCaseInsensitiveKeywordFromFile<std::string>(controlFilename, keyword);
  } catch (const std::exception&) {
    return serializationDefaultFilename;
  }
  boost::algorithm::trim(name, std::locale::classic());
  return name.empty() ? serializationDefaultFilename : name;
}

//! the text of an errno value

//! the calculation the archive this run saves is made from: noted while the run reads
//! it, or taken from the archive it loaded
projectionArchive::IdentityFields archivedCalculation;

//! the identity field of each end-of-run warning that an archive carries
const std::string warningField = "warning";
//! the end-of-run warnings of the projection the archive this run saves holds: noted
//! after the run projected, or taken from the archive it loaded
std::vector<std::string> archivedWarnings;
//! whether the archive this run loaded was saved before archives carried a check of their content
bool loadedArchiveIsUnchecked = false;

//! the requests that act on a projection while it is made, which a loaded one is not;
//! a loading run names each that its control file holds
const std::vector<std::string>& requestsOfTheProjectingRun() {
  const std::locale classic = std::locale::classic();
  static const std::vector<std::string> keywords = {
      basisRotationKeyword,
      autoRotationKeyword,
      skipBandOrthonormalizationKeyword,
      skipPAWOrthonormalityTestKeyword,
      rmssKeyword,
      printBandwiseSpillings,
      noMemoryMappedFiles,
      dontUseFFTForPAWRealspaceWavefunctionPlottingKeyword,
      boost::algorithm::trim_copy(lcaoRealWavefunctionPlottingKeyword, classic),
      boost::algorithm::trim_copy(pawRealWavefunctionPlottingKeyword, classic)};
  return keywords;
}

//! a setting of the control file that shapes a projection, as an archive records it
struct ProjectionSetting {
  std::string keyword;  //!< the keyword that sets it
  std::string field;    //!< its identity field
  std::string value;    //!< its value in this run's control file
  //! whether a loading run that asks for another value projects again; otherwise it uses
  //! the archived projection and says that it differs
  bool refusesLoad;
};

//! the settings of this run's control file that shape a projection: an archive records
//! those it was made with
std::vector<ProjectionSetting> projectionSettingsOfThisRun() {
  double radius = LCAOCrystal::defaultOverlapCutOffRadius;
  if (checkForInsensitiveKeywordInFile(controlFilename, forceOverlapCutOffRadiusKeyword)) {
    try {
      radius = readCaseInsensitiveKeywordFromFile<double>(controlFilename, forceOverlapCutOffRadiusKeyword);
    } catch (const std::exception&) {
      // refused with its reason when the run starts
    }
  }
  char radiusText[40];
  std::snprintf(radiusText, sizeof(radiusText), "%.12g Angstrom", radius);
  const auto given = [](const std::string& keyword) { return checkForInsensitiveKeywordInFile(controlFilename, keyword); };
  std::string rotation = "none";
  if (given(basisRotationKeyword)) {
    rotation = basisRotationKeyword + " " +
               boost::algorithm::trim_copy(readStringAfterInsensitiveKeywordFromFile(controlFilename, basisRotationKeyword),
                                           std::locale::classic());
  }
  return {
      {forceOverlapCutOffRadiusKeyword, "overlap cut-off radius", radiusText, true},
      {forceIncludeExcessiveBandsKeyword, "bands beyond the basis functions",
       given(forceIncludeExcessiveBandsKeyword) ? "kept (doNotIgnoreExcessiveBands)" : "left out", true},
      {forceOldSpillingKeyword, "spillings",
       given(forceOldSpillingKeyword) ? "without absolute values (doNotUseAbsoluteSpilling)" : "absolute", true},
      {basisRotationKeyword, "basis rotation", rotation, false},
      {autoRotationKeyword, "rotation towards the shortest bonds", given(autoRotationKeyword) ? "autoRotate" : "none",
       false},
      {skipBandOrthonormalizationKeyword, "re-orthonormalisation of the bands",
       given(skipBandOrthonormalizationKeyword) ? "skipped (skipReOrthonormalization)" : "done", false}};
}

//! the identity fields of the settings of this run
projectionArchive::IdentityFields settingsFields() {
  projectionArchive::IdentityFields fields;
  for (const ProjectionSetting& setting : projectionSettingsOfThisRun()) fields.emplace_back(setting.field, setting.value);
  return fields;
}

//! the setting of this run whose identity field is name; null for a field of no setting
const ProjectionSetting* settingOfField(const std::vector<ProjectionSetting>& settings, const std::string& name) {
  for (const ProjectionSetting& setting : settings)
    if (setting.field == name) return &setting;
  return nullptr;
}

//! the value fields records for the field name; null when it records none
const std::string* recordedValue(const projectionArchive::IdentityFields& fields, const std::string& name) {
  for (const auto& field : fields)
    if (field.first == name) return &field.second;
  return nullptr;
}

//! the settings the projection of the archive this run saves was made with: this run's
//! when it projects, the loaded archive's (none for one saved before archives recorded
//! them) when it loads
projectionArchive::IdentityFields archivedSettings;

//! the output of a run, other than the archive, that is written under the file name name
//! (without folder), in words: a result file, the run log or a temporary file; empty for a
//! name that no output of a run takes
std::string otherOutputNamed(const std::string& name) {
  static const std::vector<std::pair<std::string, std::string>> fixedNames = {
      {logFilename, "run log"},
      {pDOSFilename, "projected DOS"},
      {pDOSLSOFilename, "DOS in the orthogonalised basis (LSODos)"},
      {"COOPCAR.tervane", "pCOOP curves"},
      {"COHPCAR.tervane", "pCOHP curves"},
      {"COBICAR.tervane", "COBI curves"},
      {"absCOBICAR.tervane", "absolute COBI curves"},
      {"ICOOPLIST.tervane", "list of integrated pCOOPs"},
      {"ICOHPLIST.tervane", "list of integrated pCOHPs"},
      {"ICOBILIST.tervane", "list of integrated COBIs"},
      {"NcICOBILIST.tervane", "list of multi-centre COBIs"},
      {bwdfCOOPFilename, "bond-weighted distribution of pCOOP"},
      {bwdfCOHPFilename, "bond-weighted distribution of pCOHP"},
      {bwdfCOBIFilename, "bond-weighted distribution of COBI"},
      {densityOfEnergyFilename, "density of energy"},
      {CHARGEFilename, "charges"},
      {GROSSPOPFilename, "gross populations"},
      {SitePotentialFilename, "site potentials"},
      {MadelungFilename, "Madelung energies"},
      {bandOverlapsFilename, "band overlaps"},
      {bandwiseSpillingFilename, "spillings per band (bandwiseSpilling)"},
      {basisFunctionsFilename, "basis table (writeBasisFunctions)"},
      {rmssFilename, "root-mean-square of the projection (RMSp)"},
      {slaterKosterFilenamePrefix + slaterKosterTypeHamiltonian + slaterKosterFilenameSuffix,
       "real-space Hamilton matrices (RealSpaceHamiltonian)"},
      {slaterKosterFilenamePrefix + slaterKosterTypeOverlap + slaterKosterFilenameSuffix,
       "real-space overlap matrices (RealSpaceOverlap)"},
      {transferMatrixFilename, "transfer matrices (writeMatricesToFile)"},
      {coefficientMatrixFilename, "coefficient matrices (writeMatricesToFile)"},
      {bandOrthonormalizedCoefficientMatrxFilename, "coefficient matrices after the band orthonormalisation "
                                                    "(writeMatricesToFile)"},
      {orthogonalizedBasisCoefficientMatrxFilename, "coefficient matrices in the orthogonalised basis "
                                                    "(writeMatricesToFile)"},
      {overlapMatrixFilename, "overlap matrices (writeMatricesToFile)"},
      {hamiltonMatrixFilename, "Hamilton matrices (writeMatricesToFile)"}};
  for (const auto& fixed : fixedNames)
    if (name == fixed.first) return "the file of the " + fixed.second;
  const auto startsWith = [&name](const std::string& start) { return name.compare(0, start.size(), start) == 0; };
  const auto endsWith = [&name](const std::string& end) {
    return name.size() >= end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0;
  };
  if (startsWith("FATBAND_") && endsWith(".tervane")) return "the file of the fat bands (createFatband)";
  if (startsWith(kSpaceCohpPrefix) && endsWith(".tervane")) return "the file of the k-space COHP of a band (kspaceCOHP)";
  if (startsWith(lcaoRealWavefunctionPlottingFilenamePrefix)) return "the file of a plot of the projected wavefunctions";
  if (startsWith(pawRealWavefunctionPlottingFilenamePrefix)) return "the file of a plot of the PAW wavefunctions";
  if (isTemporaryFileName(name)) return "the form of a run's temporary files, which the next run in the folder removes";
  return std::string();
}

//! A write-only buffer over a file descriptor that collects large blocks before
//! each write and keeps the first error, so that a full disk or a size limit is
//! reported with its cause instead of leaving a silently short file.
class DescriptorWriteBuffer : public std::streambuf {
 public:
  explicit DescriptorWriteBuffer(int descriptor)
      : _descriptor(descriptor), _buffer(projectionArchive::writeBufferSize) {
    setp(_buffer.data(), _buffer.data() + _buffer.size());
  }
  //! errno of the first failed write; 0 while every write succeeded
  int error() const { return _error; }
  //! bytes handed to the file so far
  std::uint64_t bytesWritten() const { return _bytesWritten; }
  //! the CRC-32 of the bytes handed to the file so far
  std::uint32_t contentCheck() const { return _check.value(); }

 protected:
  int_type overflow(int_type character) override {
    if (!flushBuffer()) return traits_type::eof();
    if (!traits_type::eq_int_type(character, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(character);
      pbump(1);
    }
    return traits_type::not_eof(character);
  }
  std::streamsize xsputn(const char* data, std::streamsize count) override {
    if (count <= epptr() - pptr()) {
      std::memcpy(pptr(), data, static_cast<std::size_t>(count));
      pbump(static_cast<int>(count));
      return count;
    }
    // A block larger than the free space goes to the file directly, after what is collected.
    if (!flushBuffer()) return 0;
    if (count < static_cast<std::streamsize>(_buffer.size())) {
      std::memcpy(pptr(), data, static_cast<std::size_t>(count));
      pbump(static_cast<int>(count));
      return count;
    }
    return writeAll(data, static_cast<std::size_t>(count)) ? count : 0;
  }
  int sync() override { return flushBuffer() ? 0 : -1; }

 private:
  bool flushBuffer() {
    const std::size_t pending = static_cast<std::size_t>(pptr() - pbase());
    const bool written = writeAll(pbase(), pending);
    setp(_buffer.data(), _buffer.data() + _buffer.size());
    return written;
  }
  bool writeAll(const char* data, std::size_t count) {
    if (_error != 0) return false;
    while (count > 0) {
      const ssize_t written = ::write(_descriptor, data, count);
      if (written < 0) {
        if (errno == EINTR) continue;
        _error = errno;
        return false;
      }
      if (written == 0) {
        _error = EIO;
        return false;
      }
      _check.add(data, static_cast<std::size_t>(written));
      data += written;
      count -= static_cast<std::size_t>(written);
      _bytesWritten += static_cast<std::uint64_t>(written);
    }
    return true;
  }

  int _descriptor;
  std::vector<char> _buffer;
  int _error = 0;
  std::uint64_t _bytesWritten = 0;
  projectionArchive::ContentCheck _check;
};

//! the 40 header bytes: signature length and text, library version, the sizes of int,
//! long, float and double, and the int 1 that records the byte order
std::string archiveHeader() {
  std::string header;
  const std::uint64_t signatureLength = projectionArchive::signature.size();
  header.append(reinterpret_cast<const char*>(&signatureLength), sizeof(signatureLength));
  header += projectionArchive::signature;
  const std::uint16_t version = projectionArchive::libraryVersion;
  header.append(reinterpret_cast<const char*>(&version), sizeof(version));
  header += static_cast<char>(sizeof(int));
  header += static_cast<char>(sizeof(long));
  header += static_cast<char>(sizeof(float));
  header += static_cast<char>(sizeof(double));
  const std::int32_t byteOrder = 1;
  header.append(reinterpret_cast<const char*>(&byteOrder), sizeof(byteOrder));
  return header;
}

//! reports a failed save with the cause, removes the temporary file and throws
[[noreturn]] void failSave(const std::string& filename, const std::string& temporary, const std::string& cause) {
  boost::system::error_code ignored;
  boost::filesystem::remove(temporary, ignored);
  *tervaneCoutPtr << std::endl;
  throwWithErrorLines({"cannot save the projection to \"" + filename + "\": " + cause,
                       "the file \"" + filename + "\" was left as it was."},
                      "projection archive " + filename + ": " + cause);
}

}  // namespace

namespace projectionArchive {

void write(const LCAOCrystal* crystal, std::streambuf& buffer) {
  const std::string header = archiveHeader();
  if (buffer.sputn(header.data(), static_cast<std::streamsize>(header.size())) !=
      static_cast<std::streamsize>(header.size())) {
    throw std::runtime_error("projection archive: the header could not be written");
  }
  // The library's own header would carry its newer version number; every other byte
  // of the archived types is the same, so it writes everything after our header.
  boost::archive::binary_oarchive archive(buffer, boost::archive::no_header);
  archive.register_type<LCAOCrystal>();
  archive << crystal;
}

void save(const LCAOCrystal* crystal, const std::string& filename) {
  const std::string temporary = temporaryResultName(filename);
  projectionArchive::IdentityFields identity = archivedCalculation;
  const projectionArchive::IdentityFields basis = describeBasis(crystal->getBasisFunctions());
  identity.insert(identity.end(), basis.begin(), basis.end());
  identity.insert(identity.end(), archivedSettings.begin(), archivedSettings.end());
  // The warnings fill at most half of what an identity may hold: an archive must stay loadable.
  std::size_t identitySize = identityText(identity).size();
  for (const std::string& warning : archivedWarnings) {
    identitySize += warningField.size() + warning.size() + 3;
    if (identitySize > projectionArchive::largestIdentitySize / 2) break;
    identity.emplace_back(warningField, warning);
  }
  const std::string trailer = identityTrailer(identity);

  const int descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (descriptor < 0) {
    failSave(filename, temporary, "cannot create the temporary file \"" + temporary + "\": " + systemErrorText(errno));
  }
  std::string cause;
  std::uint64_t written = 0;
  {
    DescriptorWriteBuffer buffer(descriptor);
    try {
      write(crystal, buffer);
      if (buffer.sputn(trailer.data(), static_cast<std::streamsize>(trailer.size())) !=
          static_cast<std::streamsize>(trailer.size())) {
        throw std::runtime_error("the identity could not be written");
      }
      // The check covers every byte handed to the file before it.
      if (buffer.pubsync() != 0) throw std::runtime_error("the identity could not be written");
      const std::string check = contentCheckTrailer(buffer.contentCheck());
      if (buffer.sputn(check.data(), static_cast<std::streamsize>(check.size())) !=
          static_cast<std::streamsize>(check.size())) {
        throw std::runtime_error("the check of the content could not be written");
      }
    } catch (const std::exception& error) {
      cause = error.what();
    }
    if (buffer.pubsync() != 0 || buffer.error() != 0) {
      cause = buffer.error() != 0 ? systemErrorText(buffer.error()) : "writing failed";
    } else if (!cause.empty()) {
      cause = "writing failed: " + cause;
    }
    written = buffer.bytesWritten();
  }
  if (cause.empty() && ::fsync(descriptor) != 0) cause = "writing failed: " + systemErrorText(errno);
  if (::close(descriptor) != 0 && cause.empty()) cause = "closing failed: " + systemErrorText(errno);
  if (!cause.empty()) failSave(filename, temporary, cause);

  // The file on disk must hold every byte that was handed over before it replaces the target.
  struct stat status;
  if (::stat(temporary.c_str(), &status) != 0) {
    failSave(filename, temporary, "the temporary file \"" + temporary + "\" vanished: " + systemErrorText(errno));
  }
  if (static_cast<std::uint64_t>(status.st_size) != written) {
    failSave(filename, temporary,
             "the temporary file holds " + std::to_string(status.st_size) + " bytes, " + std::to_string(written) +
                 " were written");
  }
  if (::rename(temporary.c_str(), filename.c_str()) != 0) {
    failSave(filename, temporary, "cannot replace it by the temporary file: " + systemErrorText(errno));
  }
}

void noteCalculation(const IdentityFields& calculation) { archivedCalculation = calculation; }

bool beginsWithSignature(const char* data, std::size_t size) {
  const std::size_t signatureEnd = sizeof(std::uint64_t) + signature.size();
  return size >= signatureEnd && std::memcmp(data + sizeof(std::uint64_t), signature.data(), signature.size()) == 0;
}

std::unique_ptr<LCAOCrystal> read(const char* data, std::size_t size) {
  ProjectionArchiveReader reader(data, size);
  return reader.readCrystal();
}

std::unique_ptr<LCAOCrystal> load(const std::string& filename) {
  boost::system::error_code error;
  const boost::filesystem::file_status status = boost::filesystem::status(filename, error);
  if (!boost::filesystem::exists(status)) throw std::runtime_error("projection archive " + filename + ": no such file");
  // A FIFO or a device is never opened: it would block the run or never end.
  if (!boost::filesystem::is_regular_file(status)) {
    throw std::runtime_error("projection archive " + filename + ": no regular file");
  }
  if (boost::filesystem::file_size(filename) == 0) {
    throw std::runtime_error("projection archive " + filename + ": the file is empty");
  }
  boost::iostreams::mapped_file_source file(filename);
  std::size_t archiveSize = 0;
  bool checked = false;
  readIdentityTrailer(file.data(), file.size(), archiveSize, checked);
  return read(file.data(), archiveSize);
}

}  // namespace projectionArchive

namespace {

//! the crystal of the archive filename when it records the calculation in the working
//! folder and the basis the control file chooses; throws otherwise, with what differs in
//! difference when the archive is sound but of something else
std::unique_ptr<LCAOCrystal> loadArchiveOfThisCalculation(const std::string& filename, std::string& difference,
                                                          bool& settingsDiffer) {
  boost::system::error_code error;
  if (!boost::filesystem::is_regular_file(filename, error) || boost::filesystem::file_size(filename, error) == 0) {
    return projectionArchive::load(filename);  // which says why it cannot
  }
  // The check of the content comes first, so that nothing of a damaged file is used; then
  // the identity, before the crystal is read: a foreign archive costs one pass over its
  // bytes and the few reads that describe the calculation here, not a whole load.
  boost::iostreams::mapped_file_source file(filename);
  std::size_t archiveSize = 0;
  projectionArchive::IdentityFields identity;
  bool checked = false;
  try {
    identity = projectionArchive::readIdentityTrailer(file.data(), file.size(), archiveSize, checked);
  } catch (const std::exception& error) {
    // An archive of the earlier layout is whole without an identity; one whose end is cut
    // off, or whose identity does not read, is damaged.
    if (projectionArchive::endsWithIdentityTag(file.data(), file.size())) {
      throw std::runtime_error(std::string("it is damaged: ") + error.what());
    }
    if (!projectionArchive::beginsWithSignature(file.data(), file.size())) {
      throw std::runtime_error("it holds no projection archive");
    }
    try {
      projectionArchive::read(file.data(), file.size());
    } catch (const std::exception& damage) {
      throw std::runtime_error(std::string("it is damaged, cut short or changed: ") + damage.what());
    }
    difference = "it does not record what it was made from (written before archives did)";
    throw std::runtime_error(difference);
  }
  projectionArchive::IdentityFields archived;
  projectionArchive::IdentityFields settings;
  projectionArchive::IdentityFields refusingSettings;
  std::vector<std::string> warnings;
  const std::vector<ProjectionSetting> settingsOfThisRun = projectionSettingsOfThisRun();
  for (const auto& field : identity) {
    const ProjectionSetting* setting = settingOfField(settingsOfThisRun, field.first);
    if (field.first == warningField) {
      warnings.push_back(field.second);
    } else if (setting != nullptr) {
      settings.push_back(field);
      if (setting->refusesLoad) refusingSettings.push_back(field);
    } else {
      archived.push_back(field);
    }
  }
  projectionArchive::IdentityFields calculation;
  for (const auto& field : archived)
    if (field.first != "basis functions") calculation.push_back(field);
  projectionArchive::IdentityFields present;
  try {
    present = projectionArchive::describePresentCalculation();
  } catch (const std::exception&) {
    difference = "the calculation in this folder cannot be read to compare it with the archive's";
    throw;
  }
  difference = calculation.empty() ? "it records no calculation"
                                   : projectionArchive::identityDifference(calculation, present);
  if (!difference.empty()) throw std::runtime_error(difference);

  std::unique_ptr<LCAOCrystal> crystal = projectionArchive::read(file.data(), archiveSize);
  projectionArchive::IdentityFields chosen = calculation;
  const std::vector<BungeSTOPtr> chosenBasis =
      projectionArchive::chooseBasis(crystal->getAtoms(), crystal->getValConfigs());
  const projectionArchive::IdentityFields basis = projectionArchive::describeBasis(chosenBasis);
  chosen.insert(chosen.end(), basis.begin(), basis.end());
  difference = projectionArchive::identityDifference(archived, chosen);
  if (!difference.empty()) {
    // The calculation is the same: the basis differs, which the archived crystal names in words.
    const std::string inWords = projectionArchive::basisDifference(crystal->getBasisFunctions(), chosenBasis);
    if (!inWords.empty()) difference = inWords;
    throw std::runtime_error(difference);
  }
  // Calculation and basis are the same: a projection made with other settings is made again.
  const std::string otherSettings = projectionArchive::identityDifference(refusingSettings, settingsFields());
  if (!otherSettings.empty()) {
    difference = otherSettings;
    settingsDiffer = true;
    throw std::runtime_error(difference);
  }
  projectionArchive::noteCalculation(calculation);
  archivedSettings = settings;
  archivedWarnings = warnings;
  loadedArchiveIsUnchecked = !checked;
  return crystal;
}

//! the loaded projection's own warnings again, and a warning for each request of the
//! control file that acts only on a projection being made
void warnAboutLoadedProjection(const std::string& filename) {
  bool lineOpen = true;
  auto warn = [&lineOpen](const std::string& line) {
    if (lineOpen) *tervaneCoutPtr << std::endl;
    lineOpen = false;
    printSummarizedWarningLine(line);
  };
  for (const std::string& warning : archivedWarnings) warn(warning);
  if (loadedArchiveIsUnchecked) {
    warn("the archive " + filename + " carries no check of its content (saved before archives did), so damage to "
         "it cannot be found; a run that loads it and saves it again adds the check.");
  }
  const std::vector<ProjectionSetting> settings = projectionSettingsOfThisRun();
  std::vector<std::string> notApplied;
  for (const std::string& keyword : requestsOfTheProjectingRun()) {
    // A request the archived projection was made with is applied, by the saving run.
    const auto same = std::find_if(settings.begin(), settings.end(), [&](const ProjectionSetting& setting) {
      const std::string* recorded = recordedValue(archivedSettings, setting.field);
      return setting.keyword == keyword && recorded != nullptr && *recorded == setting.value;
    });
    if (same == settings.end()) notApplied.push_back(keyword);
  }
  // An archive that records no settings cannot tell whether it was made with these.
  for (const ProjectionSetting& setting : settings)
    if (setting.refusesLoad && recordedValue(archivedSettings, setting.field) == nullptr)
      notApplied.push_back(setting.keyword);
  for (const std::string& keyword : notApplied) {
    if (!checkForInsensitiveKeywordInFile(controlFilename, keyword)) continue;
    warn(keyword + " is not applied: this run takes the projection from " + filename +
         " as it was saved; give " + keyword + " to the run that projects and saves it.");
  }
  // What the saving run asked for and this one does not comes with the projection all the same.
  for (const ProjectionSetting& setting : settings) {
    const std::string* recorded = recordedValue(archivedSettings, setting.field);
    if (setting.refusesLoad || recorded == nullptr || *recorded == setting.value ||
        checkForInsensitiveKeywordInFile(controlFilename, setting.keyword))
      continue;
    warn("the projection in " + filename + " was made with " + setting.field + " \"" + *recorded + "\", which " +
         controlFilename + " does not ask for; this run uses it as it was saved.");
  }
  // A run on the PAW system alone projects nothing, so it has nothing to load either.
  if (checkForInsensitiveKeywordInFile(controlFilename, noLCAOAnalysisKeyword)) {
    warn(noLCAOAnalysisKeyword + " is not applied: this run takes the projection from " + filename +
         " and analyses it; a run on the PAW system alone is one without " + serializationLoadKeyword + ".");
  }
  // Files made while projecting: those the loaded projection cannot give again are named.
  const std::string keyword = slaterKosterKeywordPrefix + slaterKosterTypeOverlap;
  if (checkForInsensitiveKeywordInFile(controlFilename, keyword)) {
    warn(keyword + slaterKosterFilenameSuffix + " is not written (" + keyword + "): this run takes the projection from " +
         filename + " as it was saved, without its real-space overlaps; give " + keyword + " to the run that projects.");
  }
  if (checkForInsensitiveKeywordInFile(controlFilename, matrixPrintingKeyword)) {
    warn(transferMatrixFilename + ", " + coefficientMatrixFilename + ", " + bandOrthonormalizedCoefficientMatrxFilename +
         " and " + overlapMatrixFilename + " are not written (" + matrixPrintingKeyword +
         "): this run takes the projection from " + filename + " as it was saved, after these matrices; only " +
         orthogonalizedBasisCoefficientMatrxFilename + " and " + hamiltonMatrixFilename +
         " are written. Give " + matrixPrintingKeyword + " to the run that projects for all six.");
  }
}

}  // namespace

bool loadLCAOSystemFromSerialization(LCAOCrystal*& target) {
  if (!checkForInsensitiveKeywordInFile(controlFilename, serializationLoadKeyword)) return false;
  const std::string filename = archiveFilename(serializationLoadKeyword);
  *tervaneCoutPtr << "loading projection from " << filename << "..." << std::flush;
  std::string difference;
  bool settingsDiffer = false;
  std::string reason = "an unknown failure";
  try {
    target = loadArchiveOfThisCalculation(filename, difference, settingsDiffer).release();
    warnAboutLoadedProjection(filename);
    return true;
  } catch (const std::exception& error) {
    // Whatever the load built is gone with the exception; the run projects instead.
    reason = error.what();
  } catch (...) {
  }
  *tervaneCoutPtr << " FAILED! Proceeding to project" << std::endl;
  if (settingsDiffer) {
    printSummarizedWarningLine("the archive " + filename + " was made with other settings than " + controlFilename +
                               " asks for: " + difference + "; this run projects the calculation instead.");
  } else if (!difference.empty()) {
    printSummarizedWarningLine("the archive " + filename + " is not of this calculation and basis: " + difference +
                               ".");
  } else {
    printSummarizedWarningLine("the projection cannot be loaded from " + filename + " (" + reason +
                               "); this run projects the calculation instead.");
  }
  return false;
}

void noteProjectionWarningsForArchive(const std::vector<std::string>& lines) { archivedWarnings = lines; }

void noteCalculationForArchive(QCProgramInterface& reader) {
  if (!checkForInsensitiveKeywordInFile(controlFilename, serializationSaveKeyword)) return;
  projectionArchive::noteCalculation(projectionArchive::describeCalculation(reader));
  archivedSettings = settingsFields();
}

namespace {

//! refuses an archive name that another output of the run takes or that holds something
//! other than an archive (see refuseArchiveTargetThatIsNoArchive)
void refuseArchiveTargetOfAnotherFile(const std::string& filename) {
  // A name in the working folder that another output of a run takes would be replaced by
  // that output, or replace it: the archive and the other file are never both whole.
  const boost::filesystem::path path(filename);
  const std::string other = otherOutputNamed(path.filename().string());
  boost::system::error_code error;
  if (!other.empty() &&
      (!path.has_parent_path() || boost::filesystem::equivalent(path.parent_path(), ".", error))) {
    throwWithErrorLine("saveProjectionToFile names \"" + filename + "\" for the projection archive; " +
                       path.filename().string() + " is also " + other +
                       ". The outputs of a run never share a file name: name the archive otherwise.");
  }
  struct stat status;
  if (::stat(filename.c_str(), &status) != 0) return;
  if (!S_ISREG(status.st_mode)) {
    throwWithErrorLine("saveProjectionToFile names \"" + filename +
                       "\", which is no regular file (a FIFO, a device or a folder); name another file.");
  }
  if (status.st_size == 0) return;
  std::string start(projectionArchive::headerSize, '\0');
  const int descriptor = ::open(filename.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  const ssize_t length = descriptor < 0 ? -1 : ::read(descriptor, &start[0], start.size());
  if (descriptor >= 0) ::close(descriptor);
  if (!projectionArchive::beginsWithSignature(start.data(), length < 0 ? 0 : static_cast<std::size_t>(length))) {
    throwWithErrorLine("saveProjectionToFile names \"" + filename +
                       "\", which holds no projection archive (it may be the control file or a file of the "
                       "calculation); a run never overwrites such a file. Name another file.");
  }
}

}  // namespace

void refuseArchiveTargetThatIsNoArchive() {
  if (!checkForInsensitiveKeywordInFile(controlFilename, serializationSaveKeyword)) return;
  const std::string filename = archiveFilename(serializationSaveKeyword);
  const boost::filesystem::path path(filename);
  // The archive is written after the whole projection: a name whose folder cannot take it
  // is refused now, before hours of projecting are lost with it.
  if (filename.back() == '/' || path.filename() == "." || path.filename() == "..") {
    throwWithErrorLine("saveProjectionToFile names \"" + filename +
                       "\", a folder rather than a file; name the archive file (e.g. " +
                       serializationDefaultFilename + " in that folder).");
  }
  const std::string folder = path.has_parent_path() ? path.parent_path().string() : std::string(".");
  struct stat folderStatus;
  if (::stat(folder.c_str(), &folderStatus) != 0 || !S_ISDIR(folderStatus.st_mode)) {
    throwWithErrorLine("saveProjectionToFile names \"" + filename + "\", but \"" + folder +
                       "\" is no existing folder, so the archive could not be written there; create the "
                       "folder or name another file.");
  }
  if (::access(folder.c_str(), W_OK | X_OK) != 0) {
    throwWithErrorLine("saveProjectionToFile names \"" + filename + "\", but the folder \"" + folder +
                       "\" cannot be written to (" + std::strerror(errno) + "); name another file.");
  }
  refuseArchiveTargetOfAnotherFile(filename);
}

void saveLCAOSystemToSerialization(LCAOCrystal* crystal) {
  if (!checkForInsensitiveKeywordInFile(controlFilename, serializationSaveKeyword)) return;
  const std::string filename = archiveFilename(serializationSaveKeyword);
  // The check of the run's start again: the name may have been taken since. A folder gone
  // since is named by the save itself.
  refuseArchiveTargetOfAnotherFile(filename);
  *tervaneCoutPtr << std::endl << "saving projection to " << filename << "..." << std::flush;
  projectionArchive::save(crystal, filename);
}
