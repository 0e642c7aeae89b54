#pragma once
// The crystal as a plane-wave DFT program describes it: unit cell and atoms,
// counts, k-points with their plane-wave sets and bands, and the Fermi level.
// It owns the reader of the DFT program's output and learns everything by
// asking it; it parses no file itself. The PAW crystal derives from it.

#include <Eigen/Core>

#include <cstddef>
#include <vector>

#include "IO/QCProgramInterface.h"
#include "PW/PWKpoint.h"
#include "common/Crystal.h"

class PWCrystal : public Crystal {
 public:
  //! an empty crystal without reader
  PWCrystal();
  virtual ~PWCrystal();

  //! number of bands per k-point and spin; asked from the reader while 0
  size_t getNumberOfBands() override;
  //! number of k-points; asked from the reader while 0 (which also fills the k-point data)
  size_t getNumberOfKpoints() override;
  //! number of spin channels; asked from the reader while 0
  size_t getNumberOfSpins() override;
  //! Fermi level, eV; asked from the reader while it is exactly 0
  double getFermiLevel() override;

  //! counts, k-point data and one PWKpoint per k-point with its bands, from the reader
  virtual void setupWaveFunctionStructure();
  //! builds the plane-wave set of every k-point through the reader
  virtual void setupGvectors();
  //! once per crystal: lets the reader install the bands' reading hooks, then their energies
  virtual void preparePWCoefficientsReading();

  //! chooses the reader of the DFT program whose output is in the working folder;
  //! when there is none, writes two "ERROR: " lines and throws
  void determineUsedPAWCode();
  //! the unit cell and one atom per position, from the reader
  void setupUnitCell();
  //! the reader, shared
  QCProgramInterfacePtr getQcProgram() const { return _qcProgram; }
  //! the FFT grid of the DFT program; (0, 0, 0) until setupGvectors
  const Eigen::Vector3i& getSizeOfGvectorGrid() const { return _sizeOfGvectorGrid; }

 protected:
  //! prepares the reading of coefficients (hooks, then energies) on the k-points kpoints
  void prepareCoefficientsReading(std::vector<PWKpointPtr>* kpoints);
  //! takes the FFT grid from the reader and lets it build the plane waves of kpoints
  void setupGvectorGrid(std::vector<PWKpointPtr>* kpoints);
  //! asks the reader for the spin, band and k-point counts, the k-points with their weights
  //! and the plane-wave counts; a calculation without k-points is an error
  void _readWaveFunctionStructure();
  //! 1/sqrt(V), Angstrom^(-3/2); a cell volume that is not positive is an error
  double _normalizationConstant() const;

  //! the reader chosen by determineUsedPAWCode; empty until then
  QCProgramInterfacePtr _qcProgram;
  //! the k-points of a plain plane-wave crystal, position i holding index i
  std::vector<PWKpointPtr> _kpoints;
  //! the DFT program's FFT grid; (0, 0, 0) until setupGvectors
  Eigen::Vector3i _sizeOfGvectorGrid;
  //! false until the coefficient reading has been prepared
  bool _coefficientsReadable;
  //! fractional k-point coordinates, one column per k-point
  Eigen::Matrix3Xd _kpointCoordinatesFractional;
  //! k-point weights, adding up to 1
  Eigen::VectorXd _kpointWeights;
  //! number of plane waves of every k-point
  std::vector<int> _planeWavesAtKpoint;
};
