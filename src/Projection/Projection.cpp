// The projection driver: hands the PAW crystal's structure to the LCAO crystal and
// walks the PAW k-points one at a time.

#include "Projection/Projection.h"

#include <boost/progress.hpp>
#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <vector>

#include "IO/QCProgramInterface.h"
#include "IO/readers.h"
#include "IO/resultFiles.h"
#include "LCAO/LCAOCrystal.h"
#include "LCAO/LCAOKpoint.h"
#include "PAW/PAWCrystal.h"
#include "PAW/PAWKpoint.h"
#include "PAW/ParallelRegionError.h"
#include "common/keywords.h"
#include "common/parameters.h"
#include "utils/errors.h"
#include "utils/tervaneCout.h"

Projection::Projection(PAWCrystal* pawCrystal, LCAOCrystal* lcaoCrystal)
    : _pawCrystal(pawCrystal), _lcaoCrystal(lcaoCrystal) {}

// ---------------------------------------------------------------- structure

void Projection::_copyStructurePAWtoLCAO() {
  _setupLCAOKpoints();
  _setupKpointPairs();
  _copyEigenvaluesPAWtoLCAO();
  _copyOccupationNumbersPAWtoLCAO();
  _copyNumberOfElectrons();
}

void Projection::_setupLCAOKpoints() {
  const int numberOfKpoints = static_cast<int>(_pawCrystal->getNumberOfKpoints());
  const std::vector<PAWKpointPtr>& pawKpoints = _pawCrystal->getKpoints();
  const UnitCellPtr unitCell = _lcaoCrystal->getUnitCell();
  std::vector<LCAOKpointPtr> kpoints(static_cast<std::size_t>(numberOfKpoints));
  ParallelRegionError error;
#pragma omp parallel for schedule(static)
  for (int k = 0; k < numberOfKpoints; ++k) {
    try {
      kpoints[static_cast<std::size_t>(k)] =
          LCAOKpointPtr(new LCAOKpoint(_lcaoCrystal, pawKpoints[static_cast<std::size_t>(k)], unitCell, k));
    } catch (...) {
      error.record();
    }
  }
  error.rethrow();
  _lcaoCrystal->setKpoints(kpoints);
}

void Projection::_setupKpointPairs() {
  const std::size_t numberOfKpoints = _pawCrystal->getNumberOfKpoints();
  for (std::size_t k = 0; k < numberOfKpoints; ++k) {
    _kpointpairs[_pawCrystal->getKpoints()[k]] = _lcaoCrystal->getKpoints()[k];
  }
}

namespace {

//! per spin, the value of the first numberOfBands bands of kpoint, read by get
template <class Getter>
std::vector<Eigen::VectorXd> bandValues(const PAWKpoint& kpoint, std::size_t numberOfSpins, std::size_t numberOfBands,
                                        Getter get) {
  std::vector<Eigen::VectorXd> values(numberOfSpins, Eigen::VectorXd(static_cast<Eigen::Index>(numberOfBands)));
  for (std::size_t s = 0; s < numberOfSpins; ++s) {
    for (std::size_t n = 0; n < numberOfBands; ++n) {
      values[s](static_cast<Eigen::Index>(n)) = get(kpoint.getBands()[n], static_cast<int>(s));
    }
  }
  return values;
}

}  // namespace

void Projection::_copyEigenvaluesPAWtoLCAO() {
  const std::size_t numberOfSpins = _lcaoCrystal->getNumberOfSpins();
  const std::size_t numberOfBands = _lcaoCrystal->getNumberOfBands();
  for (const auto& pair : _kpointpairs) {
    pair.second->setEigenvalues(bandValues(*pair.first, numberOfSpins, numberOfBands,
                                           [](const PWBand& band, int spin) { return band.getEigenvalue(spin); }));
  }
}

void Projection::_copyOccupationNumbersPAWtoLCAO() {
  const std::size_t numberOfSpins = _lcaoCrystal->getNumberOfSpins();
  const std::size_t numberOfBands = _lcaoCrystal->getNumberOfBands();
  for (const auto& pair : _kpointpairs) {
    pair.second->setOccupationNumbers(bandValues(
        *pair.first, numberOfSpins, numberOfBands,
        [](const PWBand& band, int spin) { return band.getOccupationNumber(spin); }));
  }
}

void Projection::_copyNumberOfElectrons() {
  const Eigen::VectorXd perAtom = _pawCrystal->getNumberOfElectronsPerAtom();
  Eigen::VectorXd electrons = Eigen::VectorXd::Zero(_lcaoCrystal->getAtomSize());
  for (Eigen::Index a = 0; a < electrons.size() && a < perAtom.size(); ++a) electrons(a) = perAtom(a);
  _lcaoCrystal->setNumberOfElectrons(electrons);
}

// ---------------------------------------------------------------- old result files

void Projection::_removeTervaneOutputFiles() {
  // A missing file is the usual case; the result of remove is of no interest.
  if (checkForInsensitiveKeywordInFile(controlFilename, matrixPrintingKeyword)) {
    for (const std::string& name : {coefficientMatrixFilename, bandOrthonormalizedCoefficientMatrxFilename,
                                    orthogonalizedBasisCoefficientMatrxFilename, transferMatrixFilename,
                                    overlapMatrixFilename, hamiltonMatrixFilename}) {
      retireResultFile(name);
    }
  }
  retireResultFile(bandOverlapsFilename);
  if (checkForInsensitiveKeywordInFile(controlFilename, printBandwiseSpillings)) {
    retireResultFile(bandwiseSpillingFilename);
  }
  if (checkForInsensitiveKeywordInFile(controlFilename, rmssKeyword)) retireResultFile(rmssFilename);
}

// ---------------------------------------------------------------- the k-point loop

void Projection::projectFromPAWtoLCAO() {
  _copyStructurePAWtoLCAO();
  const bool skipOrthonormalityTest =
      checkForInsensitiveKeywordInFile(controlFilename, skipPAWOrthonormalityTestKeyword);
  _removeTervaneOutputFiles();

  const std::size_t numberOfKpoints = _lcaoCrystal->getNumberOfKpoints();
  // The bar goes to the terminal only; the run log would keep its characters forever.
  boost::progress_display progress(numberOfKpoints, std::cout, "\n", "", "");
  const std::vector<AtomPtr> atoms = _lcaoCrystal->getAtoms();
  for (std::size_t k = 0; k < numberOfKpoints; ++k) {
    PAWKpoint* pawKpoint = _pawCrystal->getKpoints()[k].get();
    LCAOKpoint* lcaoKpoint = _lcaoCrystal->getKpoints()[k].get();
    _pawCrystal->prepareAndResetRadialFTValuesCache(pawKpoint);
    _pawCrystal->prepareAndResetSphericalHarmonicsCache(pawKpoint);
    pawKpoint->calucateExpIGPlusKDotR(atoms);
    if (!pawKpoint->hasWavefunctionCharacters()) pawKpoint->calculateWavefunctionCharacters();
    if (!skipOrthonormalityTest) pawKpoint->checkBandOrthonormality(orthonormalityTolerance);
    lcaoKpoint->setTransferMatrix(_calculateTransferMatrix(pawKpoint));
    _calculateRMSS(pawKpoint, lcaoKpoint);
    pawKpoint->freeExpIGPlusKDotRCache();
    pawKpoint->printRealspaceWavefunction();
    pawKpoint->removeCoefficientsFromMemory();
    pawKpoint->freeWavefunctionCharacters();
    ++progress;
    if (k + 1 < numberOfKpoints) _pawCrystal->getKpoints()[k + 1]->loadCoefficientsToMemory();
  }

  _lcaoCrystal->freeOverlapBetweenBasisfunctionAndProjectorCache();
  _pawCrystal->clearSphericalHarmonicsCache();
  _pawCrystal->clearYlmMap();

  const QCProgramInterfacePtr reader = _pawCrystal->getQcProgram();
  try {
    std::vector<boost::shared_ptr<Kpoint>> kpoints(_lcaoCrystal->getKpoints().begin(),
                                                   _lcaoCrystal->getKpoints().end());
    if (!reader) throw std::runtime_error("no reader of the calculation");
    _lcaoCrystal->setTetrahedra(reader->getTetrahedraList(&kpoints));
  } catch (const std::exception& error) {
    // A calculation without tetrahedra falls back to smearing; a damaged list,
    // already reported with its "ERROR: " line, ends the run.
    if (dynamic_cast<const ReportedError*>(&error) != nullptr || errorLineWasWritten(error.what())) throw;
    _lcaoCrystal->setTetrahedra(Tetrahedra());
    *tervaneCoutPtr << std::endl;
    printWarningLine("Cannot use the tetrahedron method for k-space integration and must fall");
    printWarningLine("back to Gaussian smearing which can take significantly longer. Make");
    printWarningLine("sure to use the tetrahedron method whenever applicable.");
  }
  _lcaoCrystal->determineEnergyRange(reader.get());
}
