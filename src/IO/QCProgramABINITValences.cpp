// QCProgramABINIT: the PAW data sets and their valences held against the calculation's own
// record of them. ABINIT writes the electron count and the cell's charge into the main output
// ("electrons: {nelect: ..., charge: ...}") and, from header form 80 on, into record 4 of the
// _WFK header (kptopt, pawcpxocc, nelect, charge, ...), followed by one record per data set
// (title of 132 characters, znuclpsp, zionpsp, pspso, pspdat, pspcod, pspxc, lmn_size and the
// MD5 digest of the data set file as 32 hexadecimal digits).

#include <cctype>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <string>

#include "IO/ABINITHeaderLayout.h"
#include "IO/FortranRecordFile.h"
#include "IO/QCProgramABINIT.h"
#include "IO/inputFiles.h"
#include "IO/spinChannelFermiLevels.h"
#include "utils/errors.h"
#include "utils/md5Digest.h"

namespace {

using namespace ABINITHeaderLayout;

//! the header form from which on record 4 of the _WFK header holds nelect and charge and the
//! records of the data sets follow it
constexpr int firstHeaderFormWithElectronCount = 80;
constexpr std::uint64_t electronCountRecord = 4;
constexpr std::uint64_t nelectOffset = 8;
constexpr std::uint64_t chargeOffset = 16;
//! in the record of a data set: the title's length, then znuclpsp and zionpsp
constexpr std::uint64_t znuclpspOffset = 132;
constexpr std::uint64_t zionpspOffset = 140;
//! the header form from which on the record of each data set ends with its MD5 digest
constexpr int firstHeaderFormWithDataSetDigests = 80;
//! in the record of a data set: the digest after the title, two doubles and five integers
constexpr std::uint64_t md5DigestOffset = 168;
constexpr std::uint64_t md5DigestCharacters = 32;

}  // namespace

void QCProgramABINIT::_ABINITrequireValenceOfCalculation(int type, int z, double valence,
                                                         const std::string& filename) {
  const std::string dataSetWhat = filename + ": atom valence";
  // The ledger is kept by type: two types of one element may hold data sets of different valences.
  _ABINITdataSetValences.add(std::to_string(type), valence, dataSetWhat);

  // A run reads the bands of the _WFK file before the data sets: the calculation's records are
  // compared once it is open.
  if (!_pwCoeffFile) return;
  const std::string wfkFilename = _ABINIToutputFilenamePrefix + "_WFK";
  const bool headerHoldsCounts = _ABINITwfkHeaderForm >= firstHeaderFormWithElectronCount;
  // The header holds one record per data set, in the order of the files file, which is the
  // order of the types.
  if (headerHoldsCounts && type <= _ABINITpositionWFKFileAtRecord(1).getInt32(npspOffset)) {
    const std::uint64_t index = electronCountRecord + static_cast<std::uint64_t>(type);
    const BinaryRecord record = _ABINITpositionWFKFileAtRecord(index);
    const std::string recordWhat = wfkFilename + " (the header record of data set " + std::to_string(type);
    if (record.holds(zionpspOffset, 1, sizeof(double))) {
      const double recordedZ = record.getDouble(znuclpspOffset);
      if (recordedZ != static_cast<double>(z)) {
        throwWithErrorLine(filename + ": the data set of atom type " + std::to_string(type) + " is of Z " +
                           std::to_string(z) + ", but " + recordWhat + ", znuclpsp) gives " +
                           dataSetValences::electronsText(recordedZ) +
                           ": the data set is not the one the calculation used, or one of the two files was "
                           "changed afterwards");
      }
      dataSetValences::requireRecordedValence(valence, dataSetWhat, record.getDouble(zionpspOffset),
                                              recordWhat + ", zionpsp)");
    }
  }

  std::vector<std::string> typeOfAtoms;
  for (const int atomType : _ABINITatomTypes()) typeOfAtoms.push_back(std::to_string(atomType));
  if (!_ABINITdataSetValences.covers(typeOfAtoms)) return;
  const boost::optional<double> nelect = _ABINITelectronsLineValue(_ABINITmainOutputFilename, "nelect");
  const boost::optional<double> charge = _ABINITelectronsLineValue(_ABINITmainOutputFilename, "charge");
  if (nelect && charge) {
    _ABINITdataSetValences.requireElectronCount(typeOfAtoms, *charge, *nelect,
                                                _ABINITmainOutputFilename + " gives nelect " +
                                                    dataSetValences::electronsText(*nelect) + " with charge " +
                                                    dataSetValences::electronsText(*charge));
  }
  if (headerHoldsCounts) {
    const BinaryRecord record = _ABINITpositionWFKFileAtRecord(electronCountRecord);
    if (record.holds(nelectOffset, 2, sizeof(double))) {
      const double nelect = record.getDouble(nelectOffset);
      const double charge = record.getDouble(chargeOffset);
      _ABINITdataSetValences.requireElectronCount(typeOfAtoms, charge, nelect,
                                                  wfkFilename + " gives nelect " +
                                                      dataSetValences::electronsText(nelect) + " with charge " +
                                                      dataSetValences::electronsText(charge) + " in its header");
    }
  }
}

std::string QCProgramABINIT::_ABINITdataSetDigest(const std::string& filename) {
  auto digest = _ABINITdataSetDigests.find(filename);
  if (digest == _ABINITdataSetDigests.end()) {
    std::ifstream file = openInputFile(filename, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    digest = _ABINITdataSetDigests.emplace(filename, md5HexDigest(bytes)).first;
  }
  return digest->second;
}

boost::optional<bool> QCProgramABINIT::_ABINITdataSetMatchesRecordedDigest(int type, const std::string& filename) {
  // The data set is compared once the _WFK file is open, as its valence is; a header form
  // before 80 holds no digest.
  if (!_pwCoeffFile || _ABINITwfkHeaderForm < firstHeaderFormWithDataSetDigests) return boost::none;
  if (type > _ABINITpositionWFKFileAtRecord(1).getInt32(npspOffset)) return false;
  const std::uint64_t index = electronCountRecord + static_cast<std::uint64_t>(type);
  return _ABINITdataSetDigest(filename) ==
         _ABINITpositionWFKFileAtRecord(index).getText(md5DigestOffset, md5DigestCharacters);
}

void QCProgramABINIT::_ABINITrequireDataSetOfCalculation(int type, const std::string& filename) {
  if (!_pwCoeffFile || _ABINITwfkHeaderForm < firstHeaderFormWithDataSetDigests) return;
  const std::string wfkFilename = _ABINIToutputFilenamePrefix + "_WFK";
  const int npsp = _ABINITpositionWFKFileAtRecord(1).getInt32(npspOffset);
  if (type > npsp) {
    throwWithErrorLine(wfkFilename + ": record 1 gives npsp " + std::to_string(npsp) + ", but " + filename +
                       " is the data set of atom type " + std::to_string(type) +
                       "; ABINIT records one data set per type at least");
  }
  const std::uint64_t index = electronCountRecord + static_cast<std::uint64_t>(type);
  std::string recorded = _ABINITpositionWFKFileAtRecord(index).getText(md5DigestOffset, md5DigestCharacters);
  const std::string digest = _ABINITdataSetDigest(filename);
  if (digest == recorded) return;
  // a damaged record may hold any bytes; the message shows the printable ones
  for (char& c : recorded) {
    if (!std::isprint(static_cast<unsigned char>(c))) c = '?';
  }
  throwWithErrorLine(filename + ": the MD5 digest of the data set file is " + digest + ", but " + wfkFilename +
                     " (the header record of data set " + std::to_string(type) + ") gives \"" + recorded +
                     "\", the digest ABINIT took of the data set the calculation read: this is not that data set, "
                     "or it was changed afterwards");
}

void QCProgramABINIT::_ABINITholdOccupationsToElectronCount() {
  const std::string wfkFilename = _ABINIToutputFilenamePrefix + "_WFK";
  if (_ABINITwfkHeaderForm >= firstHeaderFormWithElectronCount) {
    const BinaryRecord record = _ABINITpositionWFKFileAtRecord(electronCountRecord);
    if (record.holds(nelectOffset, 1, sizeof(double))) {
      _ABINITfermiLevelCheck.setElectronCount(record.getDouble(nelectOffset), wfkFilename + ": nelect of its header");
      return;
    }
  }
  std::string word;
  const boost::optional<double> nelect = _ABINITelectronsLineValue(_ABINITmainOutputFilename, "nelect", &word);
  if (nelect) {
    _ABINITfermiLevelCheck.setElectronCount(*nelect, _ABINITmainOutputFilename + ": nelect",
                                            printedRounding(word, 1.0));
  }
}
