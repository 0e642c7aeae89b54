// The wavefunction files of a Quantum ESPRESSO calculation: the Miller indices
// of every k-point's plane waves and, on demand, one band's coefficients.
//
// Both layouts are Fortran sequential files with 4-byte record markers.
// Version 6 and later: "wfc<n>.dat" in the save folder (records: k-point header,
// counts, reciprocal vectors, Miller indices, then one record per band).
// Before version 6: "gkvectors.dat" and "evc.dat" in the k-point's folder,
// whose data records start with 4 bytes of their own before the numbers.
// The number of plane waves is always the data file's count for the k-point.

#include <omp.h>
#include <sys/stat.h>

#include <cerrno>

#include <memory>
#include <algorithm>
#include <array>
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "IO/BinaryFile.h"
#include "common/constants.h"
#include "IO/FortranRecordFile.h"
#include "IO/QCProgramQESPRESSO.h"
#include "IO/readerValueChecks.h"
#include "IO/readers.h"
#include "IO/unsupportedCalculations.h"
#include "PW/PWBand.h"
#include "PW/PWKpoint.h"
#include "common/keywords.h"
#include "common/parameters.h"
#include "utils/errors.h"

namespace {
// Bytes of one Miller triple (three 4-byte integers) and of one complex coefficient.
constexpr std::uint64_t millerTripleBytes = 12;
constexpr std::uint64_t coefficientBytes = 16;
// Coefficients read at a time through a thread's buffer (128 KiB, well inside a core's cache).
constexpr std::size_t stagedCoefficients = 8192;
// Payload length of the first record of "wfc<n>.dat" (ik, xk, ispin, gamma_only, scalef),
// by which its byte order is recognised.
constexpr std::uint64_t wfcHeaderPayloadBytes = 44;

// Version 6 and later: records 0-2 are the header, 3 the Miller indices, 4 + b band b.
// Record 0 holds ik, then xk (three doubles, 1/bohr) and ispin; record 1 the counts ngw,
// igwx, npol and nbnd (4-byte integers); record 2 the reciprocal vectors b1, b2, b3 (three
// doubles each, 1/bohr).
constexpr std::uint64_t wfcKpointOffset = 4;
constexpr std::uint64_t wfcSpinOffset = 28;
// gamma_only (a Fortran logical: 0 is false) follows ispin in record 0; npol, the number of
// spinor components, follows ngw and igwx in record 1.
constexpr std::uint64_t wfcGammaOnlyOffset = 32;
// scalef, the factor of the stored coefficients, follows gamma_only; pw.x writes 1
constexpr std::uint64_t wfcScaleOffset = 36;
constexpr double pwxCoefficientScale = 1.0;
// A Fortran logical as gfortran writes it (0 or 1) and .true. as Intel's compilers write it
constexpr int fortranFalse = 0;
constexpr int fortranTrue = 1;
constexpr int fortranTrueOfIntel = -1;
// igwx, the count of the plane waves listed, follows ngw in record 1
constexpr std::uint64_t wfcPlaneWaveCountOffset = 4;
constexpr std::uint64_t wfcCountsRecord = 1;
constexpr std::uint64_t wfcSpinorComponentsOffset = 8;
constexpr std::uint64_t wfcBandCountOffset = 12;
constexpr std::uint64_t wfcReciprocalVectorsRecord = 2;
constexpr std::uint64_t wfcMillerRecord = 3;
constexpr std::uint64_t wfcFirstBandRecord = 4;
// Before version 6: 37 header records precede the Miller indices of "gkvectors.dat";
// "evc.dat" has 13 header records and 5 per band, the coefficients of band b in
// record 14 + 5 b; both data records begin with 4 bytes before the numbers.
constexpr std::uint64_t gkvectorsMillerRecord = 37;
constexpr std::uint64_t evcFirstBandRecord = 14;
constexpr std::uint64_t evcRecordsPerBand = 5;
constexpr std::uint64_t oldLayoutDataOffset = 4;

// hbar^2 / (2 m_e) in eV Angstrom^2 (half a Hartree times the Bohr radius squared): |k + G|^2
// in 1/Angstrom^2 times this is the kinetic energy of a plane wave in eV.
constexpr double kineticEnergyFactor = 0.5 * HartreeToElectronVolt * AUTOA * AUTOA;
//! the kinetic energy of a plane wave and the cut-off are computed here from the file's
//! cell and cut-off, each written to 16 digits, in a few dozen operations: together some
//! parts in 10^15 apart from pw.x's own. A plane wave beyond this fraction above the cut-off
//! is none that pw.x took; the next shell of plane waves lies farther out by far.
constexpr double planeWaveCutOffRounding = 1e-10;

// pw.x writes the header of a wavefunction file and the data file from the same numbers, so
// they agree to round-off; relative to the length of the reciprocal vectors.
constexpr double wfcHeaderAgreement = 1e-6;

// Files kept open for the band readers: both spin channels of every k-point that a
// thread may be reading at once, and the next k-point's. A file is let go as soon as
// its last band is read, so that finished files do not hold a descriptor and an index.
std::size_t keptWavefunctionFiles() { return 2 * static_cast<std::size_t>(omp_get_max_threads()) + 2; }

//! whether record of file holds numberOfPlanewaves coefficients from payloadOffset on
bool recordHoldsBand(FortranRecordFile& file, std::uint64_t record, std::uint64_t payloadOffset,
                     std::size_t numberOfPlanewaves) {
  const std::uint64_t payloadLength = file.getPayloadLength(record);
  return payloadOffset <= payloadLength && numberOfPlanewaves <= (payloadLength - payloadOffset) / coefficientBytes;
}

//! reads the coefficients first .. first+count-1 of record of file into values, in the native
//! byte order; returns the sum of the squares of their real and imaginary parts
double readCoefficientRange(FortranRecordFile& file, std::uint64_t record, std::uint64_t payloadOffset,
                            std::size_t first, std::size_t count, std::complex<double>* values) {
  char* bytes = reinterpret_cast<char*>(values);
  file.readPayload(record, payloadOffset + first * coefficientBytes, count * coefficientBytes, bytes);
  const ByteOrder order = file.getByteOrder();
  if (order != ByteOrder::native) loadComplexFromDoublePairs(bytes, count, order, values);
  return readerValueChecks::sumOfSquaresInAnyOrder(reinterpret_cast<const double*>(values), 2 * count);
}

std::string vectorText(const Eigen::Vector3d& v) { return readerValueChecks::comparedNumbersText(v(0), v(1), v(2)); }

//! throws with an "ERROR: " line naming the file and what differs unless the header of file
//! (a wavefunction file of version 6 and later) gives the reciprocal vectors (columns), the
//! spin channel (1 up, 2 down), the k-point (Cartesian) and the band count the data file
//! gives for it, vectors in 1/bohr with the factor 2 pi: a file of another calculation
//! would be read as this one's; and that its kind and scale are those pw.x writes (npol 1 or 2,
//! gamma_only a logical, scalef 1)
void requireHeaderOfTheCalculation(FortranRecordFile& file, const Eigen::Matrix3d& reciprocalVectors, int spin,
                                   const Eigen::Vector3d& kpoint, std::size_t kpointNumber, int numberOfBands,
                                   const std::string& dataFile) {
  const std::string& name = file.getFile().getFilename();
  // The kind of storage first: a file of another kind would disagree on every count below. (A
  // record's bytes last only until the next record is read.)
  const int gammaOnly = file.getRecord(0).getInt32(wfcGammaOnlyOffset);
  if (gammaOnly != fortranFalse && gammaOnly != fortranTrue && gammaOnly != fortranTrueOfIntel) {
    throwWithErrorLine(name + ": the header gives gamma_only " + std::to_string(gammaOnly) +
                       ", which is no Fortran logical (0 for .false., 1 or -1 for .true.): the file is damaged");
  }
  if (gammaOnly != fortranFalse) {
    refuseCalculationKind(name, "the header gives gamma_only: the file of a Gamma-point calculation (K_POINTS "
                                "gamma), which stores only half of the plane waves; this program reads complete "
                                "plane-wave sets only",
                          "Rerun pw.x with K_POINTS automatic 1 1 1 0 0 0: the same single k-point, stored whole");
  }
  const int spinorComponents = file.getRecord(wfcCountsRecord).getInt32(wfcSpinorComponentsOffset);
  if (spinorComponents != 1 && spinorComponents != 2) {
    throwWithErrorLine(name + ": the header gives npol " + std::to_string(spinorComponents) +
                       ", where pw.x writes 1 (collinear) or 2 (two-component spinors): the file is damaged");
  }
  if (spinorComponents != 1) {
    refuseCalculationKind(name, "the header gives npol " + std::to_string(spinorComponents) +
                                    ": the file of a non-collinear calculation (noncolin), whose wavefunctions are "
                                    "two-component spinors, which this program cannot project",
                          "Rerun pw.x as a collinear calculation (without noncolin and lspinorb; nspin = 2 for a "
                          "magnetic crystal)");
  }
  const double tolerance = wfcHeaderAgreement * reciprocalVectors.colwise().norm().maxCoeff();
  const auto agree = [tolerance](const Eigen::Vector3d& a, const Eigen::Vector3d& b) {
    return (a - b).norm() <= tolerance;  // false for a NaN
  };
  const BinaryRecord vectors = file.getRecord(wfcReciprocalVectorsRecord);
  for (int i = 0; i < 3; ++i) {
    const Eigen::Vector3d b(vectors.getDouble(24 * i), vectors.getDouble(24 * i + 8), vectors.getDouble(24 * i + 16));
    if (agree(b, reciprocalVectors.col(i))) continue;
    throwWithErrorLine(name + ": the header gives the reciprocal vector b" + std::to_string(i + 1) + " " +
                       vectorText(b) + " 1/bohr, but " + dataFile + " gives " + vectorText(reciprocalVectors.col(i)) +
                       ": the file belongs to a calculation of another cell");
  }
  const BinaryRecord first = file.getRecord(0);
  const int headerSpin = first.getInt32(wfcSpinOffset);
  if (headerSpin != spin) {
    throwWithErrorLine(name + ": the header gives spin channel " + std::to_string(headerSpin) +
                       ", but the file's name is that of spin channel " + std::to_string(spin) +
                       (spin == 1 ? " (up)" : " (down)") + " of " + dataFile);
  }
  const Eigen::Vector3d xk(first.getDouble(wfcKpointOffset), first.getDouble(wfcKpointOffset + 8),
                           first.getDouble(wfcKpointOffset + 16));
  if (!agree(xk, kpoint)) {
    throwWithErrorLine(name + ": the header gives the k-point " + vectorText(xk) + " 1/bohr, but " + dataFile +
                       " gives " + vectorText(kpoint) + " for k-point " + std::to_string(kpointNumber) +
                       ": the file belongs to another k-point or calculation");
  }
  // pw.x writes the data file's nbnd bands into every wavefunction file; the first nbnd
  // bands of a file with more are those of another run, not this one's.
  const int headerBands = file.getRecord(wfcCountsRecord).getInt32(wfcBandCountOffset);
  if (headerBands != numberOfBands) {
    throwWithErrorLine(name + ": the header gives " + std::to_string(headerBands) + " bands, but " + dataFile +
                       " gives nbnd " + std::to_string(numberOfBands) + ": the file belongs to another calculation");
  }
  // pw.x stores its coefficients unscaled and says so with scalef 1; a file that asks for its
  // coefficients to be scaled was written by another program or damaged.
  const double scale = file.getRecord(0).getDouble(wfcScaleOffset);
  if (scale != pwxCoefficientScale) {
    throwWithErrorLine(name + ": the header gives scalef " + readerValueChecks::numberText(scale) +
                       ", where pw.x writes 1 (coefficients stored as they are): the file is damaged or not "
                       "written by pw.x");
  }
}

//! throws with an "ERROR: " line naming the file unless the header of file (version 6 and later)
//! gives igwx as the count of the Miller indices that follow: igwx counts them and the
//! coefficients of every band, which are read by the count the Miller indices' record holds
void requirePlaneWaveCountOfHeader(FortranRecordFile& file) {
  const std::uint64_t listed = file.getPayloadLength(wfcMillerRecord) / millerTripleBytes;
  const int headerPlaneWaves = file.getRecord(wfcCountsRecord).getInt32(wfcPlaneWaveCountOffset);
  if (headerPlaneWaves >= 0 && static_cast<std::uint64_t>(headerPlaneWaves) == listed) return;
  throwWithErrorLine(file.getFile().getFilename() + ": the header gives igwx " + std::to_string(headerPlaneWaves) +
                     ", but its Miller indices list " + std::to_string(listed) +
                     " plane waves, which igwx counts: the file is damaged");
}
}  // namespace

std::int64_t QCProgramQESPRESSO::fullGridIndexOfMillerIndices(const Eigen::Vector3i& miller,
                                                               const Eigen::Vector3i& gridSize) {
  std::int64_t index = 0;
  std::int64_t stride = 1;
  for (int d = 0; d < 3; ++d) {
    const std::int64_t n = gridSize(d);
    const std::int64_t h = miller(d);
    // -N/2 and N/2 meet at the same grid point of an even grid.
    if (n <= 0 || 2 * h > n || -2 * h > n) return -1;
    index += (h < 0 ? h + n : h) * stride;
    stride *= n;
  }
  return index;
}

std::string QCProgramQESPRESSO::_wavefunctionFilename(std::size_t kpointNumber, std::size_t spin) const {
  const std::string n = std::to_string(kpointNumber);
  if (_qe6Above) {
    if (_numberOfSpins != 2) return _QESPRESSOSaveDir + "wfc" + n + ".dat";
    return _QESPRESSOSaveDir + (spin != 0 ? "wfcdw" : "wfcup") + n + ".dat";
  }
  const std::string& folder = _QESPRESSOKPointsDirs.at(kpointNumber - 1);
  if (_numberOfSpins != 2) return folder + "/evc.dat";
  return folder + (spin != 0 ? "/evc2.dat" : "/evc1.dat");
}

std::unique_ptr<FortranRecordFile> QCProgramQESPRESSO::_openRecordFile(const std::string& fileName,
                                                                       bool versionSixHeader) const {
  // Positioned reads, whether or not the control file switches mapping off: the bands of
  // k-points read side by side would otherwise fault in every page of every file on the
  // threads that read them, and the record walk a page per marker.
  auto file = std::make_unique<BinaryFile>(fileName, BinaryFile::Access::buffered);
  if (!file->isOpen()) {
    // A file that is not there was never written, which says what to rerun; one that is
    // there and cannot be read is a matter of the file itself.
    struct stat status;
    if (::stat(fileName.c_str(), &status) != 0 && errno == ENOENT) {
      if (!versionSixHeader && _wfCollectFalse)
        throwWithErrorLine("unable to read " + fileName +
                           ": the file is missing. pw.x before version 6 writes the wavefunctions into the "
                           "PREFIX.save folder only when wf_collect is .true., and the input sets it to .false.; "
                           "rerun pw.x in this folder with wf_collect = .true. and let it finish.");
      throwWithErrorLine("unable to read " + fileName +
                         ": the file is missing. pw.x writes the wavefunctions of every k-point into the "
                         "PREFIX.save folder when a run ends, unless disk_io is 'nowf' or 'none' or the run "
                         "stopped early; rerun pw.x in this folder with the default disk_io and let it finish.");
    }
    throwWithErrorLine("unable to read " + fileName);
  }
  // A file written on a machine of the other byte order shows it in its first
  // marker; such files are refused rather than converted.
  // The older layout has no header of fixed length: there the first record is
  // whole (matching markers) in one byte order only.
  const bool foreign =
      versionSixHeader
          ? !FortranRecordFile::startsWithPayloadLength(*file, 4, ByteOrder::native, wfcHeaderPayloadBytes) &&
                FortranRecordFile::startsWithPayloadLength(*file, 4, foreignByteOrder(), wfcHeaderPayloadBytes)
          : !FortranRecordFile::startsWithWholeRecord(*file, 4, ByteOrder::native) &&
                FortranRecordFile::startsWithWholeRecord(*file, 4, foreignByteOrder());
  if (foreign) throwWithErrorLine(fileName + ": written in the other byte order, which cannot be read");
  return std::make_unique<FortranRecordFile>(std::move(file), 4, ByteOrder::native);
}

void QCProgramQESPRESSO::setupGvectorGridForKpoints(std::vector<boost::shared_ptr<PWKpoint>>* kpoints) {
  const Eigen::Vector3i gridSize = getSizeOfGvectorGrid();
  const Eigen::Matrix3d recLatticeWith2Pi = getLatticeRec() * twoPi;
  const double cutOff = getCutOffEnergy();

  // Every k-point's file is opened, checked and turned into its plane-wave lists on all
  // threads at once; what a k-point's checks write and throw is kept and reported in
  // k-point order afterwards, so that the first damaged file is the one reported, with
  // exactly its own lines, as when the files are read one after another.
  struct MillerIndices {
    std::string fileName;
    CapturedWork work;
  };
  std::vector<MillerIndices> millerIndices(kpoints->size());
  const long numberOfKpoints = static_cast<long>(kpoints->size());
#pragma omp parallel for schedule(dynamic, 1)
  for (long k = 0; k < numberOfKpoints; ++k) {
    MillerIndices& indices = millerIndices[static_cast<std::size_t>(k)];
    indices.work.run([&] {
      PWKpoint& kpoint = *(*kpoints)[static_cast<std::size_t>(k)];
      const std::size_t number = static_cast<std::size_t>(k) + 1;
      indices.fileName =
          _qe6Above ? _wavefunctionFilename(number, 0)
                    : (static_cast<std::size_t>(k) < _QESPRESSOKPointsDirs.size()
                           ? _QESPRESSOKPointsDirs[static_cast<std::size_t>(k)] + "/gkvectors.dat"
                           : "gkvectors.dat of k-point " + std::to_string(number));
      if (kpoint.getBands().empty()) {
        throwWithErrorLine(indices.fileName + ": the k-point has no bands to take its plane-wave count from");
      }
      const std::uint64_t count = kpoint.getBands().front().getNumberOfPlanewaves();
      const std::unique_ptr<FortranRecordFile> file = _openRecordFile(indices.fileName, _qe6Above);
      if (_qe6Above) {
        // The headers repeat what the data file says of the cell, the k-point and the spin.
        const Eigen::Matrix3d reciprocalVectors = recLatticeWith2Pi * AUTOA;
        const Eigen::Vector3d cartesian = reciprocalVectors * kpoint.getCoordinatesFrac();
        requireHeaderOfTheCalculation(*file, reciprocalVectors, 1, cartesian, number, _numberOfBands,
                                      _QESPRESSODataFilename);
        if (_numberOfSpins == 2) {
          // a refusal names the file at fault
          indices.fileName = _wavefunctionFilename(number, 1);
          const std::unique_ptr<FortranRecordFile> down = _openRecordFile(indices.fileName, true);
          requireHeaderOfTheCalculation(*down, reciprocalVectors, 2, cartesian, number, _numberOfBands,
                                        _QESPRESSODataFilename);
          indices.fileName = _wavefunctionFilename(number, 0);
        }
      }
      if (_qe6Above) {
        requirePlaneWaveCountOfHeader(*file);
        if (_numberOfSpins == 2) {
          indices.fileName = _wavefunctionFilename(number, 1);
          requirePlaneWaveCountOfHeader(*_openRecordFile(indices.fileName, true));
          indices.fileName = _wavefunctionFilename(number, 0);
        }
      }
      const BinaryRecord record = file->getRecord(_qe6Above ? wfcMillerRecord : gkvectorsMillerRecord);
      const std::uint64_t start = _qe6Above ? 0 : oldLayoutDataOffset;
      if (_qe6Above && record.getLength() != count * millerTripleBytes) {
        // More plane waves than the data file counts belong to another cut-off or cell just
        // as fewer do; taking the first ones would mix two calculations in silence.
        throwWithErrorLine(indices.fileName + ": the Miller indices list " +
                           std::to_string(record.getLength() / millerTripleBytes) + " plane waves (" +
                           std::to_string(record.getLength()) + " bytes), but " + _QESPRESSODataFilename +
                           " gives " + std::to_string(count) + " for k-point " + std::to_string(number) +
                           ": the file belongs to another calculation");
      }
      if (!record.holds(start, count, millerTripleBytes)) {
        throwWithErrorLine(record.getWhere() + " holds fewer than the " + std::to_string(count) +
                           " Miller triples of the k-point");
      }
      double largestSquaredWaveNumber = 0.0;
      std::vector<std::pair<std::array<std::int32_t, 3>, std::uint64_t>> listed;
      listed.reserve(static_cast<std::size_t>(count));
      const auto millerText = [](const Eigen::Vector3i& miller) {
        return "(" + std::to_string(miller(0)) + ", " + std::to_string(miller(1)) + ", " + std::to_string(miller(2)) +
               ")";
      };
      for (std::uint64_t j = 0; j < count; ++j) {
        const std::uint64_t offset = start + j * millerTripleBytes;
        const Eigen::Vector3i miller(record.getInt32(offset), record.getInt32(offset + 4), record.getInt32(offset + 8));
        const std::int64_t place = fullGridIndexOfMillerIndices(miller, gridSize);
        if (place < 0) {
          throwWithErrorLine(record.getWhere() + ": Miller indices " + millerText(miller) +
                             " lie outside the FFT grid");
        }
        listed.push_back({{miller(0), miller(1), miller(2)}, j});
        const Eigen::Vector3d kPlusG = kpoint.getCoordinatesFrac() + miller.cast<double>();
        const double squaredWaveNumber = (recLatticeWith2Pi * kPlusG).squaredNorm();
        largestSquaredWaveNumber = std::max(largestSquaredWaveNumber, squaredWaveNumber);
        // pw.x takes every plane wave with |k + G|^2 / 2 <= ecutwfc in the run's cell, and no other.
        const double kinetic = squaredWaveNumber * kineticEnergyFactor;
        if (_QESPRESSOCellOfTheRun && !(kinetic <= cutOff * (1.0 + planeWaveCutOffRounding))) {
          throwWithErrorLine(record.getWhere() + ": Miller indices " + millerText(miller) + " (plane wave " +
                             std::to_string(j + 1) + " of k-point " + std::to_string(number) +
                             ") give a kinetic energy of " + readerValueChecks::numberText(kinetic, 10) +
                             " eV, beyond the cut-off ecutwfc of " + _QESPRESSODataFilename + ", " +
                             readerValueChecks::numberText(cutOff, 10) +
                             " eV, within which pw.x takes every plane wave: the file is damaged");
        }
      }
      // Each plane wave of the sphere is listed once; one listed twice takes the place of
      // another, and its coefficients would be added on one plane wave.
      std::sort(listed.begin(), listed.end());
      for (std::size_t j = 1; j < listed.size(); ++j) {
        if (listed[j].first != listed[j - 1].first) continue;
        const std::uint64_t offset = start + listed[j].second * millerTripleBytes;
        const Eigen::Vector3i miller(record.getInt32(offset), record.getInt32(offset + 4), record.getInt32(offset + 8));
        throwWithErrorLine(record.getWhere() + ": Miller indices " + millerText(miller) + " are listed twice (plane waves " +
                           std::to_string(listed[j - 1].second + 1) + " and " +
                           std::to_string(listed[j].second + 1) + " of k-point " + std::to_string(number) +
                           "), where pw.x lists each plane wave once: the file is damaged");
      }
      // The plane waves of a k-point are those of the sphere |k + G|^2 / 2 <= ecutwfc.
      readerValueChecks::requirePlaneWaveSphere(largestSquaredWaveNumber * kineticEnergyFactor, cutOff,
                                                record.getWhere() + " (k-point " + std::to_string(number) + ")");

      kpoint.reserveGvectors(static_cast<std::size_t>(count));
      for (std::uint64_t j = 0; j < count; ++j) {
        const std::uint64_t offset = start + j * millerTripleBytes;
        const Eigen::Vector3i miller(record.getInt32(offset), record.getInt32(offset + 4), record.getInt32(offset + 8));
        const Eigen::Vector3d g = miller.cast<double>();
        kpoint.addGvectorToGrids(g, kpoint.getCoordinatesFrac() + g, recLatticeWith2Pi,
                                 static_cast<std::size_t>(fullGridIndexOfMillerIndices(miller, gridSize)));
      }
      kpoint.finalizeGrids();
    });
  }
  for (const MillerIndices& indices : millerIndices) {
    indices.work.replayMessages();
    if (!indices.work.failure()) continue;
    try {
      std::rethrow_exception(indices.work.failure());
    } catch (const std::exception&) {
      throw std::runtime_error("ERROR: there is problem to read " + indices.fileName);
    }
  }
  _refuseInputOfAnotherSpinorSetting();
}

void QCProgramQESPRESSO::prepareReadingOfPlaneWaveCoefficients(std::vector<boost::shared_ptr<PWKpoint>>* kpoints) {
  _NoMemoryMappedFiles = checkForInsensitiveKeywordInFile(controlFilename, noMemoryMappedFiles);
  _wavefunctionFiles = std::make_shared<RecordFileCache>(keptWavefunctionFiles());
  if (_numberOfKpoints == -1 || _numberOfBands == -1) _QESPRESSOReaderCellParameters();
  const readingFuncPtr hook =
      _qe6Above ? static_cast<readingFuncPtr>(&QCProgramQESPRESSO::_QESPRESSOReaderPlaneWaveCoefficientsForOneBand4QE6Above)
                : static_cast<readingFuncPtr>(&QCProgramQESPRESSO::_QESPRESSOReaderPlaneWaveCoefficientsForOneBand);
  if (static_cast<int>(kpoints->size()) < _numberOfKpoints) {
    throwWithErrorLine(_QESPRESSODataFilename + ": " + std::to_string(_numberOfKpoints) + " k-points, but " +
                       std::to_string(kpoints->size()) + " to read them into");
  }
  for (int k = 0; k < _numberOfKpoints; ++k) {
    std::deque<PWBand>& bands = (*kpoints)[k]->getBands();
    if (static_cast<int>(bands.size()) < _numberOfBands) {
      throwWithErrorLine(_QESPRESSODataFilename + ": " + std::to_string(_numberOfBands) + " bands, but k-point " +
                         std::to_string(k + 1) + " has " + std::to_string(bands.size()));
    }
    for (int b = 0; b < _numberOfBands; ++b) {
      bands[b].setReadingParameters(static_cast<std::size_t>(k) * _numberOfBands + b, 1, hook, this);
    }
  }
}

void QCProgramQESPRESSO::_readCoefficientRecord(const std::string& fileName, bool versionSixHeader,
                                                std::uint64_t record, std::uint64_t payloadOffset,
                                                std::size_t numberOfPlanewaves, Eigen::VectorXcd* coefficients) {
  // The bands of a file are read in order, so the kept file finds each band's record
  // one marker past the last one instead of walking from the start.
  const auto read = [&](FortranRecordFile& file) {
    _readCoefficientRecord(file, record, payloadOffset, numberOfPlanewaves, coefficients);
  };
  if (!_wavefunctionFiles) {
    std::unique_ptr<FortranRecordFile> file = _openRecordFile(fileName, versionSixHeader);
    read(*file);
    return;
  }
  _wavefunctionFiles->read(
      fileName, [&]() { return _openRecordFile(fileName, versionSixHeader); }, read);
}

void QCProgramQESPRESSO::_readCoefficientRecord(FortranRecordFile& file, std::uint64_t record,
                                                std::uint64_t payloadOffset, std::size_t numberOfPlanewaves,
                                                Eigen::VectorXcd* coefficients) {
  const std::string& fileName = file.getFile().getFilename();
  if (!recordHoldsBand(file, record, payloadOffset, numberOfPlanewaves)) {
    throwWithErrorLine(BinaryRecord(nullptr, 0, file.getByteOrder(), &fileName, record).getWhere() +
                       " holds fewer than the " + std::to_string(numberOfPlanewaves) + " coefficients of the band");
  }
  if (static_cast<std::size_t>(coefficients->size()) != numberOfPlanewaves) {
    coefficients->resize(static_cast<Eigen::Index>(numberOfPlanewaves));
  }
  // The bytes pass through a buffer of the thread's own that stays in its cache: the squares
  // are summed there, and the band's vector is written once, instead of the values being
  // fetched from memory again for the check. A complex double is laid out as its (real,
  // imaginary) pair of doubles, which is how the file stores it.
  thread_local std::vector<std::complex<double>> staging(stagedCoefficients);
  double sumOfSquaresOfParts = 0.0;
  for (std::size_t first = 0; first < numberOfPlanewaves; first += stagedCoefficients) {
    const std::size_t count = std::min(stagedCoefficients, numberOfPlanewaves - first);
    sumOfSquaresOfParts += readCoefficientRange(file, record, payloadOffset, first, count, staging.data());
    std::copy(staging.begin(), staging.begin() + static_cast<std::ptrdiff_t>(count), coefficients->data() + first);
  }
  const BinaryRecord band(reinterpret_cast<const char*>(coefficients->data()), numberOfPlanewaves * coefficientBytes,
                          file.getByteOrder(), &fileName, record);
  readerValueChecks::requireSoundCoefficients(coefficients->data(), numberOfPlanewaves, band, sumOfSquaresOfParts);
}

void QCProgramQESPRESSO::_QESPRESSOReaderPlaneWaveCoefficientsForOneBand(std::size_t offset, std::size_t spinOffset,
                                                                         std::size_t numberOfPlanewaves,
                                                                         Eigen::VectorXcd* coefficients) {
  if (_numberOfBands <= 0) throw std::runtime_error("unable to read the eigenvector file!");
  const std::size_t k = offset / static_cast<std::size_t>(_numberOfBands);
  const std::size_t b = offset % static_cast<std::size_t>(_numberOfBands);
  if (k >= _QESPRESSOKPointsDirs.size()) throw std::runtime_error("unable to read the eigenvector file!");
  const std::string fileName = _wavefunctionFilename(k + 1, spinOffset);
  _readCoefficientRecord(fileName, false, evcFirstBandRecord + evcRecordsPerBand * b, oldLayoutDataOffset, numberOfPlanewaves,
                         coefficients);
  if (_wavefunctionFiles && b + 1 == static_cast<std::size_t>(_numberOfBands)) _wavefunctionFiles->drop(fileName);
}

void QCProgramQESPRESSO::_QESPRESSOReaderPlaneWaveCoefficientsForOneBand4QE6Above(std::size_t offset,
                                                                                  std::size_t spinOffset,
                                                                                  std::size_t numberOfPlanewaves,
                                                                                  Eigen::VectorXcd* coefficients) {
  if (_numberOfBands <= 0) throw std::runtime_error("unable to read the eigenvector file!");
  const std::size_t n = offset / static_cast<std::size_t>(_numberOfBands) + 1;
  const std::size_t b = offset % static_cast<std::size_t>(_numberOfBands);
  const std::string fileName = _wavefunctionFilename(n, spinOffset);
  _readCoefficientRecord(fileName, true, wfcFirstBandRecord + b, 0, numberOfPlanewaves, coefficients);
  if (_wavefunctionFiles && b + 1 == static_cast<std::size_t>(_numberOfBands)) _wavefunctionFiles->drop(fileName);
}

// A k-point's pass reads every band's record a range at a time. The squares of each band's
// values are summed on the way; a band whose sum fails the quick test is read again whole
// after the pass and checked value by value, so that a refusal names the same coefficient
// as when the band is loaded, and the bands are taken in the order loading takes them.
class QCProgramQESPRESSO::CoefficientStream : public PlanewaveCoefficientSource {
 public:
  CoefficientStream(std::vector<std::unique_ptr<FortranRecordFile>> files, std::vector<std::uint64_t> records,
                    std::uint64_t payloadOffset, std::size_t numberOfPlanewaves)
      : _files(std::move(files)),
        _records(std::move(records)),
        _payloadOffset(payloadOffset),
        _numberOfPlanewaves(numberOfPlanewaves),
        _sumsOfSquares(_files.size(), std::vector<double>(_records.size(), 0.0)) {}

  void read(int spin, Eigen::Index first, Eigen::Index count, Eigen::Index numberOfBands,
            std::complex<double>* chunk) override {
    _requireBandsAndSpin(spin, numberOfBands);
    FortranRecordFile& file = *_files[static_cast<std::size_t>(spin)];
    std::vector<double>& sums = _sumsOfSquares[static_cast<std::size_t>(spin)];
    for (Eigen::Index n = 0; n < numberOfBands; ++n) {
      const auto band = static_cast<std::size_t>(n);
      sums[band] += readCoefficientRange(file, _records[band], _payloadOffset, static_cast<std::size_t>(first),
                                         static_cast<std::size_t>(count), chunk + n * count);
    }
  }

  bool readsAnyPlanewaves() const override { return true; }

  void readAt(int spin, const Eigen::Index* planewaves, Eigen::Index count, Eigen::Index numberOfBands,
              std::complex<double>* chunk) override {
    _requireBandsAndSpin(spin, numberOfBands);
    // The file orders a k-point's plane waves by |k+G|, so the plane waves asked for at
    // once, a stretch of them and their partners at -(k+G), lie close together: they are
    // read in runs of nearby plane waves, a few reads of each band.
    std::vector<std::pair<Eigen::Index, Eigen::Index>> wanted;  // plane wave, row of chunk
    for (Eigen::Index i = 0; i < count; ++i) {
      if (planewaves[i] < 0) continue;
      if (static_cast<std::size_t>(planewaves[i]) >= _numberOfPlanewaves) {
        throw std::logic_error("a coefficient asked for beyond the plane waves of the k-point");
      }
      wanted.emplace_back(planewaves[i], i);
    }
    std::sort(wanted.begin(), wanted.end());
    constexpr Eigen::Index largestGapInARun = 64;
    std::vector<std::size_t> runStarts;
    for (std::size_t w = 0; w < wanted.size(); ++w) {
      if (w == 0 || wanted[w].first - wanted[w - 1].first > largestGapInARun) runStarts.push_back(w);
    }
    runStarts.push_back(wanted.size());
    FortranRecordFile& file = *_files[static_cast<std::size_t>(spin)];
    std::vector<double>& sums = _sumsOfSquares[static_cast<std::size_t>(spin)];
    std::vector<std::complex<double>> window;
    for (Eigen::Index n = 0; n < numberOfBands; ++n) {
      const auto band = static_cast<std::size_t>(n);
      std::complex<double>* column = chunk + n * count;
      std::fill(column, column + count, std::complex<double>(0.0, 0.0));
      for (std::size_t r = 0; r + 1 < runStarts.size(); ++r) {
        const Eigen::Index runFirst = wanted[runStarts[r]].first;
        const Eigen::Index runCount = wanted[runStarts[r + 1] - 1].first - runFirst + 1;
        window.resize(static_cast<std::size_t>(runCount));
        readCoefficientRange(file, _records[band], _payloadOffset, static_cast<std::size_t>(runFirst),
                             static_cast<std::size_t>(runCount), window.data());
        for (std::size_t w = runStarts[r]; w < runStarts[r + 1]; ++w) {
          column[wanted[w].second] = window[static_cast<std::size_t>(wanted[w].first - runFirst)];
        }
      }
      // Only the values handed on count: each plane wave is handed on once in a pass.
      sums[band] += readerValueChecks::sumOfSquaresInAnyOrder(reinterpret_cast<const double*>(column), 2 * count);
    }
  }

  bool holds(std::size_t band, int spin) const override {
    return band < _records.size() && spin >= 0 && static_cast<std::size_t>(spin) < _files.size();
  }

  double squaresRead(std::size_t band, int spin) const override {
    if (!holds(band, spin)) throw std::logic_error("the squares of a band or spin the k-point does not have");
    return _sumsOfSquares[static_cast<std::size_t>(spin)][band];
  }

  void finish() override {
    Eigen::VectorXcd whole;
    for (std::size_t b = 0; b < _records.size(); ++b) {
      for (std::size_t s = 0; s < _files.size(); ++s) {
        if (readerValueChecks::coefficientSquaresPassAtOnce(_sumsOfSquares[s][b])) continue;
        _readCoefficientRecord(*_files[s], _records[b], _payloadOffset, _numberOfPlanewaves, &whole);
      }
    }
  }

 private:
  void _requireBandsAndSpin(int spin, Eigen::Index numberOfBands) const {
    if (static_cast<std::size_t>(numberOfBands) > _records.size() || spin < 0 ||
        static_cast<std::size_t>(spin) >= _files.size()) {
      throw std::logic_error("a range of coefficients asked for beyond the bands and spins of the k-point");
    }
  }

  //! per spin channel, its file
  std::vector<std::unique_ptr<FortranRecordFile>> _files;
  //! per band, its record in every spin channel's file
  std::vector<std::uint64_t> _records;
  //! where the coefficients begin in a band's record
  std::uint64_t _payloadOffset;
  std::size_t _numberOfPlanewaves;
  //! per spin and band, the squares of the real and imaginary parts read so far
  std::vector<std::vector<double>> _sumsOfSquares;
};

std::unique_ptr<PlanewaveCoefficientSource> QCProgramQESPRESSO::openCoefficientStream(const PWKpoint& kpoint) {
  if (!_wavefunctionFiles || _numberOfBands <= 0) return nullptr;
  const auto numberOfBands = static_cast<std::size_t>(_numberOfBands);
  const std::deque<PWBand>& bands = kpoint.getBands();
  const std::size_t numberOfSpins = kpoint.getNumberOfSpins();
  const std::size_t numberOfPlanewaves = kpoint.getNumberOfGvectors();
  // A k-point whose own spin count is not its bands' is left to loading, which reads by the bands.
  if (bands.size() != numberOfBands || numberOfSpins == 0) return nullptr;
  // The bands must be those whose hook reads this k-point's records, as loading would read them.
  const readingFuncPtr hook =
      _qe6Above ? static_cast<readingFuncPtr>(&QCProgramQESPRESSO::_QESPRESSOReaderPlaneWaveCoefficientsForOneBand4QE6Above)
                : static_cast<readingFuncPtr>(&QCProgramQESPRESSO::_QESPRESSOReaderPlaneWaveCoefficientsForOneBand);
  const std::size_t k = bands.front().getWAVECARoffsetCoeff() / numberOfBands;
  for (std::size_t b = 0; b < numberOfBands; ++b) {
    const PWBand& band = bands[b];
    if (band.getWAVECARoffsetCoeff() != k * numberOfBands + b || band.getWAVECARoffsetSpin() != 1 ||
        band.getReadingFunction() != hook || band.getReadingFunctionObject() != this ||
        band.getNumberOfPlanewaves() != numberOfPlanewaves || band.getNumberOfSpins() != numberOfSpins) {
      return nullptr;
    }
  }
  if (!_qe6Above && k >= _QESPRESSOKPointsDirs.size()) return nullptr;

  std::vector<std::uint64_t> records;
  for (std::size_t b = 0; b < numberOfBands; ++b) {
    records.push_back(_qe6Above ? wfcFirstBandRecord + b : evcFirstBandRecord + evcRecordsPerBand * b);
  }
  const std::uint64_t payloadOffset = _qe6Above ? 0 : oldLayoutDataOffset;
  // Whatever is amiss -- a file that cannot be opened, a damaged marker, a record too short
  // for its band -- is left to loading the k-point whole, which reports the first such band
  // with exactly its usual lines; what the probe would say is not written.
  std::vector<std::unique_ptr<FortranRecordFile>> files;
  bool sound = true;
  CapturedWork probe;
  probe.run([&] {
    for (std::size_t s = 0; s < numberOfSpins; ++s) files.push_back(_openRecordFile(_wavefunctionFilename(k + 1, s), _qe6Above));
    for (const std::uint64_t record : records) {
      for (const std::unique_ptr<FortranRecordFile>& file : files) {
        if (!recordHoldsBand(*file, record, payloadOffset, numberOfPlanewaves)) {
          sound = false;
          return;
        }
      }
    }
  });
  if (probe.failure() || !sound) return nullptr;
  return std::make_unique<CoefficientStream>(std::move(files), std::move(records), payloadOffset, numberOfPlanewaves);
}
