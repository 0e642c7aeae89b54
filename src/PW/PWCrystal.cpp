/*
 * Builds a plane-wave crystal from a DFT program's output by choosing a reader and asking it for
 * everything. determineUsedPAWCode must run first, because every other method goes through
 * _qcProgram. setupUnitCell then fills the cell and the atoms, and setupWaveFunctionStructure
 * creates one PWKpoint per k-point with its bands, in parallel. The count getters keep their value
 * and ask the reader again while it is still zero. setupGvectors and preparePWCoefficientsReading
 * hand the k-point list to the reader, and the coefficient preparation acts at most once per
 * crystal.
 */
#include "PW/PWCrystal.h"

#include <boost/make_shared.hpp>

#include <cmath>
#include <sstream>
#include <stdexcept>

#include "IO/QCProgramABINIT.h"
#include "IO/QCProgramQESPRESSO.h"
#include "IO/QCProgramVASP.h"
#include "IO/readerRecognition.h"
#include "PAW/ParallelRegionError.h"
#include "common/Atom.h"
#include "common/UnitCell.h"
#include "utils/errors.h"
#include "utils/tervaneCout.h"

namespace {
//! 2^52: beyond it a double has no bit left below the units
constexpr double fractionLostBeyond = 4503599627370496.0;
}  // namespace

PWCrystal::PWCrystal() : Crystal(), _sizeOfGvectorGrid(0, 0, 0), _coefficientsReadable(false) {}

PWCrystal::~PWCrystal() {}

void PWCrystal::determineUsedPAWCode() {
  // The reader may be chosen only once; a second call throws rather than replace a reader whose
  // data may already be in use.
  if (_qcProgram) throw std::runtime_error("invalid call to determineQCProgram, as it was already set");
  // Readers are tried in a fixed order: VASP, then ABINIT, then Quantum Espresso. The first whose
  // files are all readable wins, so a folder holding files of several programs is read as the
  // earliest of them.
  _qcProgram = boost::make_shared<QCProgramVASP>();
  if (_qcProgram->areAllFilesReadable()) {
    *tervaneCoutPtr << " VASP" << std::endl;
    return;
  }
  _qcProgram = boost::make_shared<QCProgramABINIT>();
  if (_qcProgram->areAllFilesReadable()) {
    *tervaneCoutPtr << " ABINIT\n"
                    << "WARNING: Support for ABINIT is very basic in this version. Integration over\n"
                    << "WARNING: k-space using the Tetrahedron method in TERVANE is not supported.\n"
                    << "WARNING: TERVANE will fall back to Gaussian smearing if necessary." << std::endl;
    return;
  }
  // Kept with its own type so that its recognition files and save-folder explanation can feed the
  // error report below.
  const boost::shared_ptr<QCProgramQESPRESSO> qespresso = boost::make_shared<QCProgramQESPRESSO>();
  _qcProgram = qespresso;
  if (_qcProgram->areAllFilesReadable()) {
    *tervaneCoutPtr << " Quantum Espresso\n";
    return;
  }
  const std::vector<std::string> qespressoFiles = qespresso->recognitionFiles();
  const std::string qespressoSaveFolder = qespresso->saveFolderExplanation();
  // The reader is cleared before throwing, so the crystal is left without one and a later call
  // does not trip the already-set check.
  _qcProgram.reset();
  *tervaneCoutPtr << std::endl;
  printErrorLine("could not determine which program was used for the quantum-chemical calculation.");
  printErrorLine("Make sure all required files are in the working directory and are not empty.");
  for (const std::string& line : recognitionReport(".", qespressoFiles, qespressoSaveFolder)) printErrorLine(line);
  *tervaneCoutPtr << std::endl;
  // Nothing can be analysed, and the caller must learn that the run failed.
  throw ReportedError("no supported DFT calculation found in the working directory");
}

void PWCrystal::setupUnitCell() {
  // An existing cell is reused and its lattices and volume are overwritten.
  if (!_unitCell) _unitCell = boost::make_shared<UnitCell>();
  _unitCell->setLatticeReal(_qcProgram->getLatticeReal());
  _unitCell->setLatticeRec(_qcProgram->getLatticeRec());
  _unitCell->setCellVolumeReal(_qcProgram->getCellVolume());
  // Called for its check only: a cell volume that is not positive stops the set-up here, before
  // any atom is added.
  _normalizationConstant();
  const std::vector<Eigen::Vector3d> positions = _qcProgram->getFractionalIonPositions();
  const std::vector<std::string> elementNames = _qcProgram->getElementNames();
  if (positions.size() != elementNames.size()) {
    if (tervaneCoutPtr) *tervaneCoutPtr << "\n";
    throwWithErrorLine("the DFT calculation names " + std::to_string(elementNames.size()) + " atoms but gives " +
                       std::to_string(positions.size()) + " positions");
  }
  for (std::size_t i = 0; i < positions.size(); ++i) {
    // From 2^52 cells out a double holds no fraction of a cell: where in the cell the atom
    // sits is lost, and no search of its neighbours can step from it.
    if (!(positions[i].cwiseAbs().maxCoeff() < fractionLostBeyond)) {
      std::ostringstream given;
      given << positions[i](0) << " " << positions[i](1) << " " << positions[i](2);
      if (tervaneCoutPtr) *tervaneCoutPtr << "\n";
      throwWithErrorLine(_qcProgram->fileOfStructure() + " places atom " + std::to_string(i + 1) + " (" +
                         elementNames[i] + ") at the fractional coordinates " + given.str() +
                         ", so far outside the cell that no digit of its place in the cell remains: " +
                         _qcProgram->fileOfStructure() + " is damaged");
    }
    // Atoms get 0-based indices, while the message above counts from 1; for example, i = 4 is
    // reported as atom 5.
    addAtom(boost::make_shared<Atom>(static_cast<int>(i), elementNames[i], positions[i], _unitCell));
  }
}

size_t PWCrystal::getNumberOfSpins() {
  // Zero means not yet read, so a reader that returns 0 is asked again on every call.
  if (_numberOfSpins == 0) _numberOfSpins = static_cast<size_t>(_qcProgram->getNumberOfSpins());
  return _numberOfSpins;
}

size_t PWCrystal::getNumberOfBands() {
  if (_numberOfBands == 0) _numberOfBands = static_cast<size_t>(_qcProgram->getNumberOfBands());
  return _numberOfBands;
}

size_t PWCrystal::getNumberOfKpoints() {
  if (_numberOfKpoints == 0) {
    _numberOfKpoints = static_cast<size_t>(
        _qcProgram->getFractionalKpointsAndWeights(&_kpointCoordinatesFractional, &_kpointWeights));
  }
  return _numberOfKpoints;
}

double PWCrystal::getFermiLevel() {
  // Exactly 0.0 eV counts as unread, so a Fermi level that really is 0 is fetched anew on every
  // call.
  if (_fermiLevel == 0.0) _fermiLevel = _qcProgram->getFermiLevel();
  return _fermiLevel;
}

void PWCrystal::_readWaveFunctionStructure() {
  // Unlike the getters, this reads every count anew and overwrites any cached value.
  _numberOfSpins = static_cast<size_t>(_qcProgram->getNumberOfSpins());
  _numberOfBands = static_cast<size_t>(_qcProgram->getNumberOfBands());
  _numberOfKpoints = static_cast<size_t>(
      _qcProgram->getFractionalKpointsAndWeights(&_kpointCoordinatesFractional, &_kpointWeights));
  _planeWavesAtKpoint = _qcProgram->getNumberOfPlanewavesAtKpoint();
  if (_numberOfKpoints == 0) {
    throwWithErrorLine("the DFT calculation lists no k-point, so it has no wavefunctions to work on.");
  }
  // Each k-point needs its own plane-wave count; for example, 8 counts against 10 k-points means
  // the files come from different runs.
  if (_planeWavesAtKpoint.size() != _numberOfKpoints) {
    throwWithErrorLine("the DFT output lists plane-wave counts for " + std::to_string(_planeWavesAtKpoint.size()) +
                       " k-points, but its k-point list holds " + std::to_string(_numberOfKpoints) +
                       ": the files belong to different calculations");
  }
}

double PWCrystal::_normalizationConstant() const {
  if (!_unitCell) throw std::logic_error("the unit cell must be set up before the wavefunctions");
  const double volume = _unitCell->getCellVolumeReal();
  // written so that NaN is rejected as well
  if (!(volume > 0.0)) {
    std::ostringstream text;
    text << "the cell volume of the DFT calculation is " << volume << " Angstrom^3; it must be positive.";
    if (tervaneCoutPtr) *tervaneCoutPtr << "\n";
    throwWithErrorLine(text.str());
  }
  // For example, V = 64 Angstrom^3 gives 1/8 = 0.125.
  return 1.0 / std::sqrt(volume);
}

void PWCrystal::setupWaveFunctionStructure() {
  _readWaveFunctionStructure();
  const double normalizationConstant = _normalizationConstant();
  // Sized before the loop, so each thread writes only its own slot i and no reallocation happens
  // inside the parallel region.
  _kpoints.resize(_numberOfKpoints);
  const int numberOfKpoints = static_cast<int>(_numberOfKpoints);
  const int numberOfBands = static_cast<int>(_numberOfBands);
  const int numberOfSpins = static_cast<int>(_numberOfSpins);
  // Exceptions must not leave an OpenMP region; work is passed through error.run and anything
  // caught is raised again by rethrow after the loop.
  ParallelRegionError error;
#pragma omp parallel for schedule(static)
  for (int i = 0; i < numberOfKpoints; ++i) error.run([&] {
    auto kpoint = boost::make_shared<PWKpoint>(Eigen::Vector3d(_kpointCoordinatesFractional.col(i)),
                                               _kpointWeights(i), i);
    kpoint->setupBands(numberOfBands, _planeWavesAtKpoint[static_cast<std::size_t>(i)], numberOfSpins,
                       normalizationConstant);
    kpoint->setNumberOfSpins(numberOfSpins);
    _kpoints[static_cast<std::size_t>(i)] = kpoint;
  });
  error.rethrow();
}

void PWCrystal::preparePWCoefficientsReading() { prepareCoefficientsReading(&_kpoints); }

void PWCrystal::setupGvectors() { setupGvectorGrid(&_kpoints); }

void PWCrystal::prepareCoefficientsReading(std::vector<PWKpointPtr>* kpoints) {
  // Only the first call acts; later calls return at once, even with another k-point list.
  if (_coefficientsReadable) return;
  // Reading hooks are installed before eigenvalues and occupations are added to the k-points, in
  // this order.
  _qcProgram->prepareReadingOfPlaneWaveCoefficients(kpoints);
  _qcProgram->addEigenvaluesAndOccupationsNumbersToKpoints(kpoints);
  _coefficientsReadable = true;
}

void PWCrystal::setupGvectorGrid(std::vector<PWKpointPtr>* kpoints) {
  // The grid size is stored before the reader builds the plane waves, so getSizeOfGvectorGrid
  // holds it from here on.
  _sizeOfGvectorGrid = _qcProgram->getSizeOfGvectorGrid();
  _qcProgram->setupGvectorGridForKpoints(kpoints);
}
