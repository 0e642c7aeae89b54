// QCProgramABINIT: ABINIT's binary wavefunction file "_WFK".
//
// The file is Fortran unformatted sequential. Record 0 holds the version text,
// the header form and fform; record 1 the counts (nkpt at byte 32, nspinor 40,
// nsppol 44, npsp 52, usepaw 68); record 2 istwfk(nkpt) and then
// nband(nkpt * nsppol); H records make up the whole header. After it, for each
// spin and each k-point, a group of nband + 3 records: (npw, nspinor, nband),
// the reduced G-vectors, the eigenvalues and occupations, then one record of
// coefficients per band.

#include <Eigen/LU>

#include <algorithm>
#include <array>
#include <cmath>
#include <iostream>
#include <limits>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "IO/ABINITHeaderLayout.h"
#include "IO/ABINITSmearingTable.h"
#include "IO/BinaryFile.h"
#include "IO/FortranRecordFile.h"
#include "IO/QCProgramABINIT.h"
#include "IO/listedPointAgreement.h"
#include "IO/readerValueChecks.h"
#include "IO/readers.h"
#include "PW/PWKpoint.h"
#include "common/constants.h"
#include "common/elements.h"
#include "common/keywords.h"
#include "common/parameters.h"
#include "utils/deferredChecks.h"
#include "utils/errors.h"

const std::set<int> QCProgramABINIT::_ABINITKnownHeaderForms = {23, 34, 40, 41, 42, 44, 53, 56, 57, 80};

namespace {

using namespace ABINITHeaderLayout;

//! payload bytes of record 0 with the 6-character version text of ABINIT up to 8
constexpr std::uint64_t headerRecordBytesShortVersion = 14;
//! payload bytes of record 0 with the 8-character version text of ABINIT 9
constexpr std::uint64_t headerRecordBytesLongVersion = 16;
//! the header form from which on the header has one record more
constexpr int firstHeaderFormWithExtraRecord = 80;
//! fform of a file of wavefunctions
constexpr int wavefunctionFform = 2;
//! the storage modes of a k-point's plane waves that ABINIT numbers (istwfk): 1 keeps all of them
constexpr int firstStorageMode = 1;
constexpr int lastStorageMode = 9;
//! the header form from which on record 3 holds residm and then xred(3, natom)
constexpr int firstHeaderFormWithPositionsInRecord3 = 80;
constexpr std::uint64_t positionsRecord = 3;
constexpr std::uint64_t xredOffset = 8;
//! the rounding of a double, relative to its value
constexpr double unitRoundoff = std::numeric_limits<double>::epsilon() / 2.0;
//! the header form from which on record 2 is known to end with the k-point weights wtk(nkpt)
constexpr int firstHeaderFormWithTrailingWeights = 80;
//! the _EIG file prints each weight with five decimals (f9.5)
constexpr double printedWeightUnit = 1e-5;
//! half a unit of the fifth decimal the _EIG file prints each weight with
constexpr double printedWeightRounding = 5e-6;
//! byte offset of nband in the first record of a k-point group (after npw and nspinor)
constexpr std::uint64_t groupNbandOffset = 8;
//! records of a k-point group besides the bands: counts, G-vectors, energies and occupations
constexpr std::uint64_t groupRecordsBeforeBands = 3;
//! hbar^2 / (2 m_e) in eV Angstrom^2 (half a Hartree times the Bohr radius squared): |k + G|^2
//! in 1/Angstrom^2 times this is the kinetic energy of a plane wave in eV
constexpr double kineticEnergyFactor = 0.5 * HartreeToElectronVolt * AUTOA * AUTOA;
//! the kinetic energy of a plane wave is computed here from the header's cell, k-point and
//! ecut_eff, all stored as doubles, in a few dozen operations: some parts in 10^15 apart from
//! ABINIT's own. A plane wave beyond this fraction above ecut_eff is none that ABINIT took;
//! the next shell of plane waves lies farther out by far.
constexpr double planeWaveCutOffRounding = 1e-10;
//! ABINIT counts a state as occupied for its HOMO when it holds more than this (tol8)
constexpr double abinitOccupiedThreshold = 1e-8;
//! the layouts tried in turn: marker bytes and byte order
const std::pair<unsigned, ByteOrder> layoutCandidates[] = {
    {4, ByteOrder::native}, {4, foreignByteOrder()}, {8, ByteOrder::native}, {8, foreignByteOrder()}};
//! the message of a record marker below 1
const std::string nonPositiveMarkerMessage =
    "a record of the _WFK file is split into pieces (a record marker below 1), which this program does not read";

//! what access returns; a record split into pieces ends the run with this reader's own message
//! (the record layer has named file and record in the run log)
template <typename Access>
auto withSplitRecordMessage(Access access) -> decltype(access()) {
  try {
    return access();
  } catch (const std::runtime_error& error) {
    if (std::string(error.what()).find("records split into pieces") != std::string::npos) {
      throw std::runtime_error(nonPositiveMarkerMessage);
    }
    throw;
  }
}

//! position of frequency f along a grid direction of n points (f itself when f >= 0, f + n
//! below); -1 when f lies outside the grid's frequencies
int gridPosition(int f, int n) {
  const int position = f >= 0 ? f : f + n;
  if (position < 0 || position >= n) return -1;
  // Frequencies of positions above n / 2 are negative.
  if ((position <= n / 2) != (f >= 0)) return -1;
  return position;
}

}  // namespace

bool QCProgramABINIT::_ABINITReadBinaryHeader(const BinaryRecord& record, int& headform, int& fform) const {
  // The version text (6 or 8 characters) fills the record up to the last 8 bytes.
  const std::uint64_t versionBytes = record.getLength() - 8;
  headform = record.getInt32(versionBytes);
  fform = record.getInt32(versionBytes + 4);
  return _ABINITKnownHeaderForms.count(headform) == 1 && fform == wavefunctionFform;
}

bool QCProgramABINIT::_ABINITpwCoeffFileInitialized() {
  if (_pwCoeffFile) return true;
  const std::string filename = _ABINIToutputFilenamePrefix + "_WFK";
  const int headform = _ABINITopenWFKFileInItsLayout(filename);
  _ABINITreadWFKHeaderCounts(filename, headform);
  return true;
}

int QCProgramABINIT::_ABINITopenWFKFileInItsLayout(const std::string& filename) {
  const BinaryFile::Access access = checkForInsensitiveKeywordInFile(controlFilename, noMemoryMappedFiles)
                                        ? BinaryFile::Access::buffered
                                        : BinaryFile::Access::memoryMapped;

  int headform = 0;
  // the header form and fform of the first layout whose record 0 has the length of a header
  // record, to name what a damaged one holds
  bool headerRecordSeen = false;
  int seenHeadform = 0;
  int seenFform = 0;
  for (const auto& candidate : layoutCandidates) {
    auto file = std::make_unique<BinaryFile>(filename, access);
    if (!file->isOpen()) {
      printErrorLine(filename + " cannot be opened");
      throw std::runtime_error("could not open _WFK files");
    }
    const unsigned markerBytes = candidate.first;
    const ByteOrder order = candidate.second;
    bool accepted = false;
    for (std::uint64_t payload : {headerRecordBytesShortVersion, headerRecordBytesLongVersion}) {
      if (!FortranRecordFile::startsWithPayloadLength(*file, markerBytes, order, payload)) continue;
      if (!file->contains(markerBytes, payload)) continue;
      const BinaryRecord header(file->read(markerBytes, payload), payload, order, filename + ": record 0");
      int fform = 0;
      accepted = _ABINITReadBinaryHeader(header, headform, fform);
      if (accepted) break;
      if (!headerRecordSeen) {
        headerRecordSeen = true;
        seenHeadform = headform;
        seenFform = fform;
      }
    }
    if (!accepted) continue;
    _pwCoeffFile = std::make_unique<FortranRecordFile>(std::move(file), markerBytes, order);
    _ABINITRecordmarkerMultiplier = markerBytes / 4;
    _ABINITendianConversionNeeded = order != ByteOrder::native;
    break;
  }
  if (!_pwCoeffFile && headerRecordSeen) {
    std::string known;
    for (int form : _ABINITKnownHeaderForms) known += (known.empty() ? "" : ", ") + std::to_string(form);
    printErrorLine(filename + ": record 0 gives " +
                   (seenFform != wavefunctionFform
                        ? "fform " + std::to_string(seenFform) + ", where ABINIT writes fform " +
                              std::to_string(wavefunctionFform) + " into a file of wavefunctions"
                        : "headform " + std::to_string(seenHeadform) + ", which is none of the header forms this "
                          "program reads (" + known + ")"));
    throw std::runtime_error(filename + " is not a wavefunction file of ABINIT that this program reads");
  }
  if (!_pwCoeffFile) {
    printErrorLine(filename + " does not begin with the header record of a wavefunction file in either byte order "
                   "(damaged, or not an ABINIT _WFK file)");
    throw std::runtime_error(filename + " is not a wavefunction file of ABINIT that this program reads");
  }
  return headform;
}

void QCProgramABINIT::_ABINITreadWFKHeaderCounts(const std::string& filename, int headform) {
  const BinaryRecord counts = _ABINITpositionWFKFileAtRecord(1);
  _ABINITwfkKpoints = counts.getInt32(nkptOffset);
  _ABINITwfkSpins = counts.getInt32(nsppolOffset);
  const int nspinor = counts.getInt32(nspinorOffset);
  const int npsp = counts.getInt32(npspOffset);
  const int usepaw = counts.getInt32(usepawOffset);
  if (nspinor != 1) {
    // Each band record would hold two spinor components; taking the first half of it would
    // silently drop the second.
    throwWithErrorLine(filename + ": record 1 gives nspinor " + std::to_string(nspinor) +
                       (nspinor == 2 ? " (spinor wavefunctions, two components per band)"
                                     : ", where ABINIT writes 1 or 2 (spinor wavefunctions)") +
                       "; only nspinor 1 can be read");
  }
  _ABINITrequireDataSetCounts(counts, filename);
  // Each count is named with what ABINIT writes for it, so that the damaged one is the one named.
  if (_ABINITwfkKpoints < 1) {
    throwWithErrorLine(filename + ": record 1 gives nkpt " + std::to_string(_ABINITwfkKpoints) +
                       ", but ABINIT writes the wavefunctions of 1 k-point at least");
  }
  if (_ABINITwfkSpins != 1 && _ABINITwfkSpins != 2) {
    throwWithErrorLine(filename + ": record 1 gives nsppol " + std::to_string(_ABINITwfkSpins) +
                       ", where ABINIT writes 1 (one spin channel) or 2 (two)");
  }
  // Record 2 lists istwfk and nband of every k-point: a count it cannot hold is damage, and must
  // not size anything.
  // Only its length: without a map, the bytes of record 2 would take the place of those of
  // record 1 in the file's buffer, and record 1 is read on below.
  const std::uint64_t arrayBytes = withSplitRecordMessage([&] { return _pwCoeffFile->getPayloadLength(2); });
  const std::uint64_t listedCounts =
      static_cast<std::uint64_t>(_ABINITwfkKpoints) * (1 + static_cast<std::uint64_t>(_ABINITwfkSpins));
  if (4 * listedCounts > arrayBytes) {
    throwWithErrorLine(filename + ": record 1 gives nkpt " + std::to_string(_ABINITwfkKpoints) +
                       ", but record 2 holds only " + std::to_string(arrayBytes) + " bytes for the " +
                       std::to_string(listedCounts) + " values of istwfk and nband");
  }
  _ABINITwfkCutOff = counts.getDouble(ecutOffset);
  _ABINITwfkOccopt = counts.getInt32(occoptOffset);
  _ABINITwfkSmearingWidth = counts.getDouble(tsmearOffset);
  _ABINITwfkPhysicalTemperature = counts.getDouble(tphyselOffset);
  // The occupations read next are held to the table of a re-smearing, which takes long to build:
  // it is started now, from the values the header holds in full, which are the ones it is asked
  // for with (anything else is refused before it is asked for).
  ABINITSmearingTable::startReSmearing(_ABINITwfkOccopt, _ABINITwfkSmearingWidth, _ABINITwfkPhysicalTemperature);
  _ABINITwfkHeaderForm = headform;
  _ABINITwfkGrid = Eigen::Vector3i(counts.getInt32(ngfftOffset), counts.getInt32(ngfftOffset + 4),
                                   counts.getInt32(ngfftOffset + 8));
  _ABINITHeaderRecordsToSkipToPWCoefficients = 4 + static_cast<std::uint64_t>(npsp) +
                                               2 * static_cast<std::uint64_t>(usepaw) +
                                               (headform >= firstHeaderFormWithExtraRecord ? 1 : 0);
  _ABINITrequireHeaderLayout(headform);
}

void QCProgramABINIT::_ABINITrequireDataSetCounts(const BinaryRecord& counts, const std::string& filename) {
  const int natom = counts.getInt32(natomOffset);
  const int ntypat = counts.getInt32(ntypatOffset);
  const int npsp = counts.getInt32(npspOffset);
  const int usepaw = counts.getInt32(usepawOffset);
  const std::string record = filename + ": record 1 gives ";
  if (ntypat < 1 || natom < ntypat) {
    throwWithErrorLine(record + "ntypat " + std::to_string(ntypat) + " with natom " + std::to_string(natom) +
                       ", but ABINIT writes from 1 atom type to one per atom");
  }
  if (usepaw != 0 && usepaw != 1) {
    throwWithErrorLine(record + "usepaw " + std::to_string(usepaw) + ", but ABINIT writes 0 (norm-conserving) or 1 (PAW)");
  }
  // The header holds one record per data set; a PAW run reads one data set per type (ABINIT
  // mixes alchemical types, of more data sets than types, from norm-conserving ones only).
  if (usepaw == 1 ? npsp != ntypat : npsp < ntypat) {
    throwWithErrorLine(record + "npsp " + std::to_string(npsp) + " with ntypat " + std::to_string(ntypat) +
                       " and usepaw " + std::to_string(usepaw) + ", but ABINIT writes " +
                       (usepaw == 1 ? "one data set per atom type in a PAW run (npsp equal to ntypat)"
                                    : "one data set per atom type at least (npsp from ntypat on)"));
  }
}

BinaryRecord QCProgramABINIT::_ABINITpositionWFKFileAtRecord(std::uint64_t record) {
  return withSplitRecordMessage([&] { return _pwCoeffFile->getRecord(record); });
}

std::vector<std::uint64_t> QCProgramABINIT::_ABINITKpointGroupRecords() {
  const std::string filename = _ABINIToutputFilenamePrefix + "_WFK";
  std::vector<std::uint64_t> groups;
  std::uint64_t record = _ABINITHeaderRecordsToSkipToPWCoefficients;
  for (int k = 0; k < _ABINITwfkKpoints; ++k) {
    groups.push_back(record);
    const int nband = _ABINITpositionWFKFileAtRecord(record).getInt32(groupNbandOffset);
    if (nband < 0) {
      throwWithErrorLine(filename + ": k-point " + std::to_string(k + 1) + " has nband " + std::to_string(nband));
    }
    record += static_cast<std::uint64_t>(nband) + groupRecordsBeforeBands;
  }
  return groups;
}

void QCProgramABINIT::_ABINITrequireKpointList(std::size_t listSize) {
  if (listSize == static_cast<std::size_t>(_ABINITwfkKpoints)) return;
  throwWithErrorLine(_ABINIToutputFilenamePrefix + "_WFK holds " + std::to_string(_ABINITwfkKpoints) +
                     " k-points, but " + std::to_string(listSize) + " were set up from " +
                     _ABINIToutputFilenamePrefix + "_EIG: the two files belong to different calculations, or one "
                     "of them is damaged");
}

void QCProgramABINIT::_ABINITrequireMainOutputMatchesWFK(const std::vector<std::uint64_t>& groups) {
  const std::string wfk = _ABINIToutputFilenamePrefix + "_WFK";
  const std::string& abo = _ABINITmainOutputFilename;
  // Both files are written by one run from the same values; a wrong byte order is refused
  // earlier, by the record markers, so what is left is another run's file or damage.
  const std::string otherRun = ": the two files belong to different calculations, or one of them is damaged";
  const int spins = getNumberOfSpins();
  if (spins != _ABINITwfkSpins) {
    throwWithErrorLine(abo + ": \"nsppol =\" gives " + std::to_string(spins) + " spin channels, but " + wfk +
                       " holds " + std::to_string(_ABINITwfkSpins) + otherRun);
  }
  const int bands = getNumberOfBands();
  for (std::size_t k = 0; k < groups.size(); ++k) {
    const int nband = _ABINITpositionWFKFileAtRecord(groups[k]).getInt32(groupNbandOffset);
    if (nband != bands) {
      throwWithErrorLine(abo + ": \" nband \" gives " + std::to_string(bands) + " bands, but k-point " +
                         std::to_string(k + 1) + " of " + wfk + " has " + std::to_string(nband) + otherRun);
    }
  }
  // The header holds the double ABINIT held; the echo rounds it to its digits (half a unit in the
  // last of them) and reading the echo rounds once more, by at most u of the value read.
  const double cutOff = getCutOffEnergy() / HartreeToElectronVolt;  // refuses an echo without ecut
  std::vector<double> cutOffHalfUnits;
  const double echoedCutOff = _ABINITOutvarsValues(" ecut ", &cutOffHalfUnits).at(0);
  const double cutOffRounding =
      cutOffHalfUnits.at(0) + unitRoundoff / (1.0 - unitRoundoff) * std::abs(echoedCutOff);
  if (!(std::abs(echoedCutOff - _ABINITwfkCutOff) <= cutOffRounding)) {
    throwWithErrorLine(abo + ": ecut is " + readerValueChecks::numberText(cutOff) + " Hartree, but the header of " +
                       wfk + " gives " + readerValueChecks::numberText(_ABINITwfkCutOff) + otherRun);
  }
  // The header holds the grid of the density, which ABINIT echoes whole: ngfftdg, the finer
  // grid, in a PAW run, ngfft in another. Any other grid is another run's.
  const bool paw = _ABINITpositionWFKFileAtRecord(1).getInt32(usepawOffset) == 1;
  const std::string densityGridName = paw ? "ngfftdg" : "ngfft";
  const std::vector<double> densityGrid = _ABINITOutvarsValues(" " + densityGridName + " ");
  for (int d = 0; d < 3; ++d) {
    if (densityGrid.size() >= 3 && densityGrid[static_cast<std::size_t>(d)] == _ABINITwfkGrid(d)) continue;
    std::string echoed;
    for (double value : densityGrid) echoed += " " + readerValueChecks::numberText(value);
    throwWithErrorLine(abo + ": " + densityGridName + " is" + echoed + " (outvars), but the header of " + wfk +
                       " gives the grid " + std::to_string(_ABINITwfkGrid(0)) + " " +
                       std::to_string(_ABINITwfkGrid(1)) + " " + std::to_string(_ABINITwfkGrid(2)) +
                       (paw ? ", which a PAW run (usepaw 1) writes as ngfftdg" : "") + otherRun);
  }
  // A PAW calculation describes its wavefunctions on the coarser of its two grids.
  const Eigen::Vector3i grid = getSizeOfGvectorGrid();
  for (int d = 0; d < 3; ++d) {
    if (grid(d) < 1 || grid(d) > _ABINITwfkGrid(d)) {
      throwWithErrorLine(abo + ": ngfft is " + std::to_string(grid(0)) + " " + std::to_string(grid(1)) + " " +
                         std::to_string(grid(2)) + ", but the header of " + wfk + " gives the grid " +
                         std::to_string(_ABINITwfkGrid(0)) + " " + std::to_string(_ABINITwfkGrid(1)) + " " +
                         std::to_string(_ABINITwfkGrid(2)) + otherRun);
    }
  }
}

void QCProgramABINIT::_ABINITrequireMainOutputCrystalMatchesWFK() {
  if (_ABINITwfkHeaderForm < firstHeaderFormWithPositionsInRecord3) return;
  const std::string wfk = _ABINIToutputFilenamePrefix + "_WFK";
  const std::string& abo = _ABINITmainOutputFilename;
  const auto text = [](const Eigen::Vector3d& v) { return readerValueChecks::comparedNumbersText(v(0), v(1), v(2)); };
  // each component within what the printed digits of the main output leave open; false for a NaN
  const auto agree = [](const Eigen::Vector3d& a, const Eigen::Vector3d& b, const Eigen::Vector3d& rounding) {
    return ((a - b).array().abs() <= rounding.array()).all();
  };
  // The header holds the cell and the positions the wavefunctions were computed in; the
  // crystal is taken from the main output, so the two must be one calculation's. A run that
  // relaxed its cell (optcell) is the exception: its header keeps the cell the run started
  // from, in which the plane-wave basis was chosen, while the wavefunctions are those of the
  // last step, in the relaxed cell that the main output gives after the computation (their
  // energies are those of a new run in that cell). Its header is held against the first cell.
  const BinaryRecord counts = _ABINITpositionWFKFileAtRecord(1);
  Eigen::Matrix3d lattice = getLatticeReal() / AUTOA;
  Eigen::Matrix3d rounding = _ABINITechoedCellRounding;
  std::string whose = "(acell times rprim)";
  Eigen::Matrix3d startingLattice;
  Eigen::Matrix3d startingRounding;
  int optcell = 0;
  if (_ABINITcellBeforeRelaxation(&startingLattice, &startingRounding, &optcell)) {
    lattice = startingLattice;
    rounding = startingRounding;
    whose = "(acell times rprim before the cell relaxation of optcell " + std::to_string(optcell) + ")";
  }
  for (int i = 0; i < 3; ++i) {
    const std::uint64_t at = rprimdOffset + 24 * static_cast<std::uint64_t>(i);
    const Eigen::Vector3d vector(counts.getDouble(at), counts.getDouble(at + 8), counts.getDouble(at + 16));
    if (agree(vector, lattice.col(i), rounding.col(i))) continue;
    throwWithErrorLine(abo + ": lattice vector " + std::to_string(i + 1) + " is " + text(lattice.col(i)) +
                       " Bohr " + whose + ", but the header of " + wfk + " gives " + text(vector) +
                       ": the two files come from different calculations");
  }
  const std::vector<Eigen::Vector3d> positions = getFractionalIonPositions();
  const int natom = counts.getInt32(natomOffset);
  if (natom < 0 || static_cast<std::size_t>(natom) != positions.size()) {
    throwWithErrorLine(abo + ": xred gives " + std::to_string(positions.size()) + " atoms, but the header of " + wfk +
                       " gives natom " + std::to_string(natom) + ": the two files come from different calculations");
  }
  const BinaryRecord xred = _ABINITpositionWFKFileAtRecord(positionsRecord);
  for (std::size_t atom = 0; atom < positions.size(); ++atom) {
    const std::uint64_t at = xredOffset + 24 * atom;
    const Eigen::Vector3d position(xred.getDouble(at), xred.getDouble(at + 8), xred.getDouble(at + 16));
    // ABINIT symmetrises the positions (within tolsym) before it echoes them, and writes the
    // header from those it computed with, the last step's in a relaxation as in the echo after
    // the computation: the header holds the double of the echo, which rounds it to its digits,
    // and reading the echo rounds once more, by at most u of the value read.
    const Eigen::Vector3d positionRounding =
        _ABINITechoedPositionHalfUnits.at(atom) + unitRoundoff / (1.0 - unitRoundoff) * positions[atom].cwiseAbs();
    if (agree(position, positions[atom], positionRounding)) continue;
    throwWithErrorLine(abo + ": atom " + std::to_string(atom + 1) + " lies at xred " + text(positions[atom]) +
                       ", but the header of " + wfk + " gives " + text(position) +
                       ": the two files come from different calculations");
  }
  _ABINITrequireMainOutputAtomTypesMatchWFK();
}

void QCProgramABINIT::_ABINITrequireMainOutputAtomTypesMatchWFK() {
  const std::string wfk = _ABINIToutputFilenamePrefix + "_WFK";
  const std::string& abo = _ABINITmainOutputFilename;
  const Record2Counts counts = record2Counts(_ABINITpositionWFKFileAtRecord(1));
  const std::uint64_t nkpt = counts.nkpt, nsppol = counts.nsppol, nsym = counts.nsym;
  const std::uint64_t npsp = counts.npsp, natom = counts.natom, ntypat = counts.ntypat;
  const BinaryRecord arrays = _ABINITpositionWFKFileAtRecord(2);
  // typat and kptns follow the integers, znucltypat comes after kptns, occ and tnons, before
  // wtk: both ends must meet, or the record is laid out in a way this reader does not know.
  const std::uint64_t typatAt = typatOffsetInRecord2(nkpt, nsppol, npsp, nsym);
  const std::uint64_t kptnsAt = typatAt + 4 * natom;
  const std::uint64_t after = record2BytesFromKptns(counts);
  if (after > arrays.getLength() || arrays.getLength() - after != kptnsAt) return;
  const std::uint64_t znuclAt = kptnsAt + 24 * nkpt + 8 * counts.bantot + 24 * nsym;
  const std::vector<int> types = _ABINITatomTypes();
  const std::vector<std::string> elements = getElementNames();
  for (std::size_t atom = 0; atom < types.size() && atom < natom; ++atom) {
    const int type = arrays.getInt32(typatAt + 4 * atom);
    const std::string which = abo + ": atom " + std::to_string(atom + 1);
    if (type < 1 || static_cast<std::uint64_t>(type) > ntypat) {
      throwWithErrorLine("the header of " + wfk + " gives atom " + std::to_string(atom + 1) + " the typat " +
                         std::to_string(type) + ", but ntypat " + std::to_string(ntypat) + ": the header is damaged");
    }
    if (type != types[atom]) {
      throwWithErrorLine(which + " has typat " + std::to_string(types[atom]) + ", but the header of " + wfk +
                         " gives typat " + std::to_string(type) + ": the two files come from different calculations");
    }
    // ABINIT writes the nuclear charge as a real number; the element is its whole part.
    const double charge = arrays.getDouble(znuclAt + 8 * (static_cast<std::uint64_t>(type) - 1));
    const auto element = std::isfinite(charge) && std::abs(charge) < 1e6
                             ? elementSymbols.left.find(static_cast<int>(charge))
                             : elementSymbols.left.end();
    if (element == elementSymbols.left.end() || element->second != elements[atom]) {
      throwWithErrorLine(which + " is " + elements[atom] + " (znucl of typat " + std::to_string(type) +
                         "), but the header of " + wfk + " gives its type the znucltypat " +
                         readerValueChecks::numberText(charge) + ": the two files come from different calculations");
    }
  }
}

void QCProgramABINIT::_ABINITrequireWeightsMatchWFK() {
  if (_ABINITwfkHeaderForm < firstHeaderFormWithTrailingWeights) return;
  if (_eigPrintedWeights.size() != static_cast<std::size_t>(_ABINITwfkKpoints)) return;
  const std::string wfk = _ABINIToutputFilenamePrefix + "_WFK";
  const BinaryRecord arrays = _ABINITpositionWFKFileAtRecord(2);
  const std::uint64_t nkpt = static_cast<std::uint64_t>(_ABINITwfkKpoints);
  const std::uint64_t listedCounts = nkpt * (1 + static_cast<std::uint64_t>(_ABINITwfkSpins));
  if (4 * listedCounts + 8 * nkpt > arrays.getLength()) {
    throwWithErrorLine(arrays.getWhere() + " holds " + std::to_string(arrays.getLength()) +
                       " bytes, too few for istwfk, nband and the weights of " + std::to_string(nkpt) + " k-points");
  }
  const std::uint64_t first = arrays.getLength() - 8 * nkpt;
  // Both files hold the weights as the run used them: normalised to a sum of 1 by most runs,
  // 1 at every point of a non-self-consistent run's explicit list.
  for (std::uint64_t k = 0; k < nkpt; ++k) {
    const double listed = arrays.getDouble(first + 8 * k);
    const double printed = _eigPrintedWeights[k];
    if (!listedPointAgreement::agreeToPrintedPrecision(std::abs(listed - printed), printedWeightUnit, 0.0)) {
      throwWithErrorLine(_ABINIToutputFilenamePrefix + "_EIG: k-point " + std::to_string(k + 1) + " has the weight " +
                         readerValueChecks::numberText(printed) + ", but the header of " + wfk + " gives " +
                         readerValueChecks::numberText(listed) +
                         "; one run writes both, so the two files belong to different calculations, or one of "
                         "them is damaged");
    }
  }
}

std::vector<int> QCProgramABINIT::getNumberOfPlanewavesAtKpoint() {
  _ABINITpwCoeffFileInitialized();
  _ABINITrequireKpointList(static_cast<std::size_t>(_getNumberOfKpoints()));
  const std::string filename = _ABINIToutputFilenamePrefix + "_WFK";
  const std::vector<std::uint64_t> groups = _ABINITKpointGroupRecords();
  // Every count that sizes the bands is checked here, before the bands are set up from them.
  _ABINITrequireMainOutputMatchesWFK(groups);
  _ABINITrequireMainOutputCrystalMatchesWFK();
  // Taking the header's points and weights held them to the _EIG file's already.
  if (!_ABINITkpointsFromWFKHeader) {
    _ABINITrequireWeightsMatchWFK();
    _ABINITrequireKpointsMatchWFK();
  }
  std::vector<int> planewaves;
  for (std::size_t k = 0; k < groups.size(); ++k) {
    const int npw = _ABINITpositionWFKFileAtRecord(groups[k]).getInt32(0);
    const std::uint64_t gvectorBytes = _ABINITpositionWFKFileAtRecord(groups[k] + 1).getLength();
    // ABINIT writes kg(3, npw) in the record: a count that fits a part of it would read the
    // first npw coefficients of every band as all of them.
    if (npw < 1 || 12 * static_cast<std::uint64_t>(npw) != gvectorBytes) {
      throwWithErrorLine(filename + ": k-point " + std::to_string(k + 1) + " has npw " + std::to_string(npw) +
                         ", but its G-vector record holds " + std::to_string(gvectorBytes / 12) + " G-vectors");
    }
    planewaves.push_back(npw);
  }
  return planewaves;
}

void QCProgramABINIT::setupGvectorGridForKpoints(std::vector<boost::shared_ptr<PWKpoint>>* kpoints) {
  _ABINITpwCoeffFileInitialized();
  const std::string filename = _ABINIToutputFilenamePrefix + "_WFK";
  _ABINITrequireKpointList(kpoints->size());
  const Eigen::Vector3i gridSize = getSizeOfGvectorGrid();
  const Eigen::Matrix3d recLatticeWithTwoPi = twoPi * getLatticeRec();
  const double cutOff = _ABINITwfkCutOff * HartreeToElectronVolt;
  const std::vector<std::uint64_t> groups = _ABINITKpointGroupRecords();
  // ABINIT chooses the plane waves of a k-point as every G with |k + G|^2 / 2 <= ecut_eff
  // (ecut, times dilatmx^2 for a cell that may grow) in the cell the header gives, which is the
  // one the run started from: a plane wave beyond it is none ABINIT wrote.
  Eigen::Matrix3d headerLattice;
  double effectiveCutOff = 0.0;
  {
    const BinaryRecord counts = _ABINITpositionWFKFileAtRecord(1);
    for (int i = 0; i < 3; ++i) {
      const std::uint64_t at = rprimdOffset + 24 * static_cast<std::uint64_t>(i);
      headerLattice.col(i) << counts.getDouble(at), counts.getDouble(at + 8), counts.getDouble(at + 16);
    }
    effectiveCutOff = counts.getDouble(ecutEffOffset);
  }
  const bool sphereKnown = headerLattice.allFinite() && std::abs(headerLattice.determinant()) > 0.0 &&
                           std::isfinite(effectiveCutOff) && effectiveCutOff > 0.0;
  const Eigen::Matrix3d headerReciprocal =
      sphereKnown ? Eigen::Matrix3d(twoPi * headerLattice.inverse().transpose()) : Eigen::Matrix3d::Zero();

  for (std::size_t k = 0; k < kpoints->size(); ++k) {
    PWKpoint& kpoint = *(*kpoints)[k];
    const int npw = _ABINITpositionWFKFileAtRecord(groups[k]).getInt32(0);
    const BinaryRecord gvectors = _ABINITpositionWFKFileAtRecord(groups[k] + 1);
    double largestSquaredWaveNumber = 0.0;
    std::vector<std::pair<std::array<int, 3>, int>> listed;
    // Room for the plane waves only when the record holds them: a damaged count must reach
    // the reading below, which names it, not the allocator.
    if (npw > 0 && gvectors.holds(0, static_cast<std::uint64_t>(npw), 12)) {
      kpoint.reserveGvectors(static_cast<std::size_t>(npw));
      listed.reserve(static_cast<std::size_t>(npw));
    }
    for (int p = 0; p < npw; ++p) {
      const std::uint64_t offset = 12 * static_cast<std::uint64_t>(p);
      const Eigen::Vector3i g(gvectors.getInt32(offset), gvectors.getInt32(offset + 4),
                              gvectors.getInt32(offset + 8));
      const Eigen::Vector3d gFrac = g.cast<double>();
      const Eigen::Vector3d gPlusKFrac = gFrac + kpoint.getCoordinatesFrac();
      const int i1 = gridPosition(g(0), gridSize(0));
      const int i2 = gridPosition(g(1), gridSize(1));
      const int i3 = gridPosition(g(2), gridSize(2));
      if (i1 < 0 || i2 < 0 || i3 < 0) {
        // Position 0 would be the place of G = 0: the coefficient would land on the wrong
        // plane wave of the grid.
        throwWithErrorLine(filename + ": G-vector (" + std::to_string(g(0)) + ", " + std::to_string(g(1)) + ", " +
                           std::to_string(g(2)) + ") of k-point " + std::to_string(k + 1) +
                           " lies outside the FFT grid " + std::to_string(gridSize(0)) + " x " +
                           std::to_string(gridSize(1)) + " x " + std::to_string(gridSize(2)) + " of ngfft");
      }
      const std::size_t gridIndex =
          static_cast<std::size_t>(i1) +
          static_cast<std::size_t>(gridSize(0)) *
              (static_cast<std::size_t>(i2) + static_cast<std::size_t>(gridSize(1)) * static_cast<std::size_t>(i3));
      largestSquaredWaveNumber = std::max(largestSquaredWaveNumber, (recLatticeWithTwoPi * gPlusKFrac).squaredNorm());
      const double kinetic = 0.5 * (headerReciprocal * gPlusKFrac).squaredNorm();
      if (sphereKnown && !(kinetic <= effectiveCutOff * (1.0 + planeWaveCutOffRounding))) {
        throwWithErrorLine(gvectors.getWhere() + ": G-vector (" + std::to_string(g(0)) + ", " +
                           std::to_string(g(1)) + ", " + std::to_string(g(2)) + ") (plane wave " +
                           std::to_string(p + 1) + " of k-point " + std::to_string(k + 1) +
                           ") has a kinetic energy of " + readerValueChecks::numberText(kinetic, 10) +
                           " Hartree in the cell of the header, beyond its ecut_eff of " +
                           readerValueChecks::numberText(effectiveCutOff, 10) +
                           " Hartree, within which ABINIT takes every plane wave: " + filename + " is damaged");
      }
      kpoint.addGvectorToGrids(gFrac, gPlusKFrac, recLatticeWithTwoPi, gridIndex);
      listed.push_back({{g(0), g(1), g(2)}, p});
    }
    // Each plane wave of the sphere is listed once; one listed twice takes the place of another,
    // and its coefficients would be added on one plane wave.
    std::sort(listed.begin(), listed.end());
    for (std::size_t j = 1; j < listed.size(); ++j) {
      if (listed[j].first != listed[j - 1].first) continue;
      const std::uint64_t offset = 12 * static_cast<std::uint64_t>(listed[j].second);
      throwWithErrorLine(gvectors.getWhere() + ": G-vector (" + std::to_string(gvectors.getInt32(offset)) + ", " +
                         std::to_string(gvectors.getInt32(offset + 4)) + ", " +
                         std::to_string(gvectors.getInt32(offset + 8)) + ") of k-point " + std::to_string(k + 1) +
                         " is listed twice (plane waves " + std::to_string(listed[j - 1].second + 1) + " and " +
                         std::to_string(listed[j].second + 1) +
                         "), where ABINIT lists each plane wave once: " + filename + " is damaged");
    }
    // The plane waves of a k-point are those of the sphere |k + G|^2 / 2 <= ecut.
    readerValueChecks::requirePlaneWaveSphere(largestSquaredWaveNumber * kineticEnergyFactor, cutOff,
                                              gvectors.getWhere() + " (k-point " + std::to_string(k + 1) + ")");
    kpoint.finalizeGrids();
  }
}

void QCProgramABINIT::prepareReadingOfPlaneWaveCoefficients(std::vector<boost::shared_ptr<PWKpoint>>* kpoints) {
  _ABINITpwCoeffFileInitialized();
  const std::string filename = _ABINIToutputFilenamePrefix + "_WFK";
  const int nkpt = _ABINITwfkKpoints;
  const int nsppol = _ABINITwfkSpins;
  const BinaryRecord counts = _ABINITpositionWFKFileAtRecord(2);

  for (int k = 0; k < nkpt; ++k) {
    const int istwfk = counts.getInt32(4 * static_cast<std::uint64_t>(k));
    if (istwfk == 1) continue;
    const std::string given = filename + ": record 2 gives istwfk " + std::to_string(istwfk) + " for k-point " +
                              std::to_string(k + 1);
    // ABINIT numbers its storage modes 1 to 9; any other value is no mode at all.
    if (istwfk < firstStorageMode || istwfk > lastStorageMode) {
      throwWithErrorLine(given + ", where ABINIT writes one of its storage modes 1 to 9: " + filename + " is damaged");
    }
    // Modes 2 to 9 keep half of the plane waves of a k-point that time reversal maps onto itself.
    throwWithErrorLine(given + ", the storage of half of its plane waves by time reversal; only istwfk 1 (all "
                       "plane waves) can be read: set istwfk to 1 for every k-point (istwfk *1) in the ABINIT input "
                       "and repeat the calculation");
  }

  std::vector<int> nband(static_cast<std::size_t>(nkpt) * static_cast<std::size_t>(nsppol));
  for (std::size_t i = 0; i < nband.size(); ++i) {
    nband[i] = counts.getInt32(4 * (static_cast<std::uint64_t>(nkpt) + i));
  }
  // The second spin's bands are found one spin block further on, which holds only when both
  // spins have the same band counts.
  for (int k = 0; k < nkpt && nsppol == 2; ++k) {
    if (nband[k] != nband[k + nkpt]) {
      throwWithErrorLine(filename + ": k-point " + std::to_string(k + 1) + " has " + std::to_string(nband[k]) +
                         " bands of spin 1 but " + std::to_string(nband[k + nkpt]) + " of spin 2");
    }
  }
  _ABINITrequireKpointList(kpoints->size());
  std::uint64_t spinOffset = 3 * static_cast<std::uint64_t>(nkpt);
  for (int k = 0; k < nkpt; ++k) spinOffset += static_cast<std::uint64_t>(nband[k]);

  std::uint64_t record = _ABINITHeaderRecordsToSkipToPWCoefficients;
  for (int k = 0; k < nkpt; ++k) {
    PWKpoint& kpoint = *(*kpoints)[static_cast<std::size_t>(k)];
    if (kpoint.getNumberOfBands() != static_cast<std::size_t>(nband[k])) {
      throwWithErrorLine(filename + ": k-point " + std::to_string(k + 1) + " has " + std::to_string(nband[k]) +
                         " bands, but " + std::to_string(kpoint.getNumberOfBands()) + " were set up");
    }
    for (int j = 0; j < nband[k]; ++j) {
      kpoint.getBands()[static_cast<std::size_t>(j)].setReadingParameters(
          record + groupRecordsBeforeBands + static_cast<std::uint64_t>(j), spinOffset,
          static_cast<readingFuncPtr>(&QCProgramABINIT::_ABINITReaderPlaneWaveCoefficientsForOneBand), this);
    }
    record += static_cast<std::uint64_t>(nband[k]) + groupRecordsBeforeBands;
  }
}

void QCProgramABINIT::_ABINITReaderPlaneWaveCoefficientsForOneBand(std::size_t offset, std::size_t spinOffset,
                                                                   std::size_t numberOfPlanewaves,
                                                                   Eigen::VectorXcd* coefficients) {
  _ABINITpwCoeffFileInitialized();
  const BinaryRecord band = _ABINITpositionWFKFileAtRecord(offset + spinOffset);
  if (static_cast<std::size_t>(coefficients->size()) != numberOfPlanewaves) {
    coefficients->resize(static_cast<Eigen::Index>(numberOfPlanewaves));
  }
  band.getComplexFromDoublePairs(0, numberOfPlanewaves, coefficients->data());
  readerValueChecks::requireSoundCoefficients(coefficients->data(), numberOfPlanewaves, band);
}

namespace {
//! in units of a full state; how far from the scheme's own function ABINIT may write an
//! occupation, and so how far past the function's range: what the scheme says of its own
//! accuracy (OccupationScheme::occupationAccuracy, ABINIT's table for every smearing) and the
//! last rounding of the few double-precision operations that give the value, half a unit in the
//! last place of values up to 1 each. Fixed occupations carry only that rounding; any other
//! scheme keeps otherAllowance.
double abinitOccupationAllowance(const OccupationScheme& scheme, double otherAllowance) {
  const double lastOperations = 8.0 * std::numeric_limits<double>::epsilon();
  if (scheme.smears()) return scheme.occupationAccuracy() + lastOperations;
  if (scheme.kind() == OccupationScheme::Kind::fixed) return lastOperations;
  return otherAllowance;
}
}  // namespace

namespace {
//! gives each band its state of each spin channel, moved onto the shared level where
//! levelAboveShared holds one per channel (else as read)
void giveStatesToBands(const std::vector<boost::shared_ptr<PWKpoint>>& kpoints,
                       const std::vector<std::vector<ChannelState>>& channelStates, const std::vector<int>& bandCounts,
                       const std::vector<double>& levelAboveShared) {
  std::size_t group = 0;
  for (std::size_t s = 0; s < channelStates.size(); ++s) {
    std::size_t state = 0;
    for (const auto& kpoint : kpoints) {
      for (int b = 0; b < bandCounts[group]; ++b) {
        const ChannelState& read = channelStates[s][state++];
        PWBand& band = kpoint->getBands()[static_cast<std::size_t>(b)];
        band.addEigenvalue(levelAboveShared.empty() ? read.energy
                                                    : energyOnSharedFermiLevel(read.energy, levelAboveShared[s]));
        band.addOccupationNumber(read.occupation);
      }
      ++group;
    }
  }
}
}  // namespace

void QCProgramABINIT::addEigenvaluesAndOccupationsNumbersToKpoints(
    std::vector<boost::shared_ptr<PWKpoint>>* kpoints) {
  _ABINITpwCoeffFileInitialized();
  if (kpoints->empty()) return;
  if (!_ABINIToccupationsHeldLater()) {
    _ABINITreadOccupations(kpoints, true);
    return;
  }
  // A re-smeared table takes longer to build than the data sets and the coefficients take to
  // read, which need only the band energies and occupations as the file holds them: those go
  // to the bands now, and the occupations are held to the table before anything is built from
  // them. Until then an ERROR of the work between waits, so that one of the occupations, which
  // a run that waited for the table meets first, still comes first.
  auto giveToBands = std::make_shared<bool>(false);
  std::vector<boost::shared_ptr<PWKpoint>> heldKpoints = *kpoints;
  deferChecksBeforeErrors([this, heldKpoints, giveToBands]() mutable {
    _ABINITreadOccupations(&heldKpoints, *giveToBands);
  });
  if (!_ABINITnonSelfConsistent() && _ABINITgiveOccupationsAhead(kpoints)) {
    _ABINIToccupationChecksDeferred = true;
    return;
  }
  // A run whose occupations the scheme itself makes or moves waits for the table here.
  *giveToBands = true;
  settleDeferredChecks();
}

bool QCProgramABINIT::_ABINIToccupationsHeldLater() {
  return deferredChecksAllowed() && ABINITSmearingTable::reSmearingStarted(_ABINITwfkOccopt, _ABINITwfkSmearingWidth,
                                                _ABINITwfkPhysicalTemperature);
}

bool QCProgramABINIT::_ABINITgiveOccupationsAhead(std::vector<boost::shared_ptr<PWKpoint>>* kpoints) {
  const std::size_t spins = kpoints->front()->getNumberOfSpins();
  if (spins == 0) return true;
  // Two channels of a fixed moment may be moved onto one level by the scheme's occupations.
  if (spins == 2 && _ABINITfixedMoment()) return false;
  _ABINITrequireKpointList(kpoints->size());
  if (spins != static_cast<std::size_t>(_ABINITwfkSpins)) return false;
  // (the occupations only as numbers: their range under the scheme is held later)
  const WFKBandValues values = _ABINITreadBandValues(*kpoints, OccupationScheme(), 1e-6);
  const std::vector<std::vector<ChannelState>> channelStates = _ABINITstatesAsOccupied(*kpoints, values, OccupationScheme());
  giveStatesToBands(*kpoints, channelStates, values.bandCounts, {});
  return true;
}

void QCProgramABINIT::_ABINITreadOccupations(std::vector<boost::shared_ptr<PWKpoint>>* kpoints, bool giveToBands) {
  const std::string filename = _ABINIToutputFilenamePrefix + "_WFK";
  const std::size_t spins = kpoints->front()->getNumberOfSpins();
  if (spins == 0) return;
  _ABINITrequireKpointList(kpoints->size());
  if (spins != static_cast<std::size_t>(_ABINITwfkSpins)) {
    throwWithErrorLine(filename + " holds " + std::to_string(_ABINITwfkSpins) + " spin channels, but " +
                       std::to_string(spins) + " were set up");
  }
  // The wavefunction file holds occupations in full, as ABINIT computed them; where that is not
  // bounded here, they are held to 1e-6.
  const double heldTo = 1e-6;
  const OccupationScheme scheme = _ABINIToccupationScheme();
  const double rangeAllowance = abinitOccupationAllowance(scheme, heldTo);
  const double occupationRounding = scheme.smears() ? rangeAllowance : heldTo;
  const WFKBandValues values = _ABINITreadBandValues(*kpoints, scheme, rangeAllowance);
  _ABINITrequireBandEnergiesMatchEIG(values);
  if (scheme.kind() == OccupationScheme::Kind::prescribed) {
    _ABINITrequirePrescribedOccupationsAsEchoed(values.occupations, values.bandCounts, spins);
  }
  // Every state is read before any is kept: a fixed-moment run moves each channel onto one level.
  const std::vector<std::vector<ChannelState>> channelStates = _ABINITstatesAsOccupied(*kpoints, values, scheme);
  _ABINITkeepStates(kpoints, channelStates, values.bandCounts, scheme, occupationRounding, giveToBands);
}

QCProgramABINIT::WFKBandValues QCProgramABINIT::_ABINITreadBandValues(
    const std::vector<boost::shared_ptr<PWKpoint>>& kpoints, const OccupationScheme& scheme, double rangeAllowance) {
  const std::string filename = _ABINIToutputFilenamePrefix + "_WFK";
  const std::size_t spins = kpoints.front()->getNumberOfSpins();
  // ABINIT occupies a band of one spin channel with up to 2 electrons, of two with up to 1.
  const double occupationFactor = 0.5 * static_cast<double>(spins);
  const double cutOff = _ABINITwfkCutOff * HartreeToElectronVolt;
  WFKBandValues read;
  std::uint64_t record = _ABINITHeaderRecordsToSkipToPWCoefficients;
  for (std::size_t s = 0; s < spins; ++s) {
    for (std::size_t k = 0; k < kpoints.size(); ++k) {
      const PWKpoint& kpoint = *kpoints[k];
      const int nband = _ABINITpositionWFKFileAtRecord(record).getInt32(groupNbandOffset);
      if (nband < 0 || static_cast<std::size_t>(nband) > kpoint.getNumberOfBands()) {
        throwWithErrorLine(filename + ": k-point " + std::to_string(k + 1) + " of spin " + std::to_string(s + 1) +
                           " has " + std::to_string(nband) + " bands, but " +
                           std::to_string(kpoint.getNumberOfBands()) + " were set up");
      }
      const std::vector<double> values =
          _ABINITpositionWFKFileAtRecord(record + 2).getDoubles(0, 2 * static_cast<std::uint64_t>(nband));
      const std::string disorder = readerValueChecks::bandOrderProblem(
          values.data(), static_cast<std::size_t>(nband), HartreeToElectronVolt, "Hartree",
          filename + ": k-point " + std::to_string(k + 1) + ", spin " + std::to_string(s + 1));
      if (!disorder.empty()) throwWithErrorLine(disorder);
      read.bandCounts.push_back(nband);
      for (int b = 0; b < nband; ++b) {
        const double eigenvalue = values[static_cast<std::size_t>(b)];
        const double occupation = values[static_cast<std::size_t>(nband + b)];
        if (!readerValueChecks::bandValuesAreSound(eigenvalue, occupation, 1.0 / occupationFactor, scheme,
                                                   rangeAllowance) ||
            !readerValueChecks::bandEnergyIsSound(eigenvalue * HartreeToElectronVolt, cutOff)) {
          const std::string where = filename + ": band " + std::to_string(b + 1) + " of k-point " +
                                    std::to_string(k + 1) + " of spin " + std::to_string(s + 1);
          readerValueChecks::requireFinite(eigenvalue, where + ", eigenvalue");
          const std::string outside = readerValueChecks::occupationProblem(
              occupation, 1.0 / occupationFactor, scheme, rangeAllowance, where + ", occupation");
          if (!outside.empty()) throwWithErrorLine(outside);
          readerValueChecks::requireBandEnergy(eigenvalue * HartreeToElectronVolt, cutOff, where + ", eigenvalue");
        }
        read.energies.push_back(eigenvalue);
        read.occupations.push_back(occupation);
      }
      record += static_cast<std::uint64_t>(nband) + groupRecordsBeforeBands;
    }
  }
  return read;
}

std::vector<std::vector<ChannelState>> QCProgramABINIT::_ABINITstatesAsOccupied(
    const std::vector<boost::shared_ptr<PWKpoint>>& kpoints, const WFKBandValues& values,
    const OccupationScheme& scheme) {
  const std::size_t spins = kpoints.front()->getNumberOfSpins();
  const double occupationFactor = 0.5 * static_cast<double>(spins);
  // A non-self-consistent run leaves the smearing's occupations to be made here, at the level
  // it keeps; its file holds the ones it started from.
  const bool smearedHere = scheme.smears() && _ABINITnonSelfConsistent();
  const double smearingLevel = smearedHere ? _ABINITselfConsistentFermiLevel() : 0.0;
  _ABINITnonSelfConsistentElectrons = 0.0;
  std::vector<std::vector<ChannelState>> channelStates(spins);
  std::size_t state = 0;
  std::size_t group = 0;
  for (std::size_t s = 0; s < spins; ++s) {
    for (const auto& kpoint : kpoints) {
      for (int b = 0; b < values.bandCounts[group]; ++b, ++state) {
        const double energy = values.energies[state] * HartreeToElectronVolt;
        const double occupation = values.occupations[state];
        const double held = smearedHere ? scheme.occupation((energy - smearingLevel) / scheme.width())
                                        : occupation * occupationFactor;
        _ABINITnonSelfConsistentElectrons += kpoint->getWeight() * held / occupationFactor;
        channelStates[s].push_back({energy, held, kpoint->getWeight()});
        // ABINIT's HOMO is the highest state holding electrons at any k-point of either spin,
        // those without weight (a band path beside the grid) included.
        if (occupation > abinitOccupiedThreshold) {
          _ABINIThighestOccupiedEnergy = std::max(_ABINIThighestOccupiedEnergy, energy);
        }
      }
      ++group;
    }
  }
  return channelStates;
}

void QCProgramABINIT::_ABINITkeepStates(std::vector<boost::shared_ptr<PWKpoint>>* kpoints,
                                        const std::vector<std::vector<ChannelState>>& channelStates,
                                        const std::vector<int>& bandCounts, const OccupationScheme& scheme,
                                        double occupationRounding, bool giveToBands) {
  const std::size_t spins = channelStates.size();
  const SharedFermiLevel shared = _ABINITsharedFermiLevel(channelStates, scheme, occupationRounding);
  const std::vector<double>& levelAboveShared = shared.levelAboveShared;
  _ABINITchannelsOnSharedLevel = !levelAboveShared.empty();
  // Bands given their states ahead hold them as the file does, on no shared level.
  if (!giveToBands && _ABINITchannelsOnSharedLevel) {
    throw std::logic_error("the channels of a run whose bands were given their states ahead are moved onto one level");
  }
  if (giveToBands) giveStatesToBands(*kpoints, channelStates, bandCounts, levelAboveShared);
  _ABINITfermiLevelCheck.keepBands(*kpoints, 2.0 / static_cast<double>(spins));
  // The _WFK holds the very band energies ABINIT computed the occupations from, in Hartree and
  // in full: only their conversion to eV here rounds them, by half a unit in the last place,
  // and the few operations that take a state's offset from the level, by as much each.
  double largestEnergy = 1.0;
  for (const auto& states : channelStates) {
    for (const ChannelState& state : states) largestEnergy = std::max(largestEnergy, std::abs(state.energy));
  }
  const double energyRounding = 4.0 * std::numeric_limits<double>::epsilon() * largestEnergy;
  _ABINITfermiLevelCheck.setPrintedRounding(occupationRounding, energyRounding);
  // ABINIT computes every occupation from the smearing at the one level it finds.
  _ABINITfermiLevelCheck.holdEveryOccupation();
  _ABINITfermiLevelCheck.holdChannelsAgainstOwnLevels(shared);
  // Occupations made here at another grid's level need not hold the count (see
  // _ABINITnonSelfConsistentFermiLevel); those of the file hold it.
  if (!(scheme.smears() && _ABINITnonSelfConsistent())) _ABINITholdOccupationsToElectronCount();
  if (!_ABINITkpointsFromWFKHeader) {
    _ABINITfermiLevelCheck.setWeightRounding(printedWeightRounding / _eigWeightSum, true);
  }
}
