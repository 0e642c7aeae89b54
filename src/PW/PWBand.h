#pragma once
// One band of one plane-wave k-point: its energy and occupation per spin and
// the plane-wave coefficients of its pseudo wavefunction per spin,
//   psi~(r) = V^(-1/2) sum_j c_j exp(i (k + G_j) . r),
// with plane wave j in the order of the k-point's G-vector lists.
//
// Coefficients are large, so they are kept for one k-point at a time: the
// band fetches them on demand through the reading hook that the reader of the
// DFT program installed, and releases them again when told.

#include <Eigen/Core>
#include <boost/multi_array.hpp>

#include <complex>
#include <cstddef>
#include <vector>

#include "IO/QCProgramInterface.h"

class PWKpoint;

//! a complex three-dimensional array (real-space grids of the plots)
typedef boost::multi_array<std::complex<double>, 3> ma3cd;

class PWBand {
 public:
  //! counts, offsets and normalisation 0, no k-point, no hook, no data
  PWBand();
  virtual ~PWBand();

  //! sets the spin and plane-wave counts; one empty coefficient vector and one
  //! empty real-space grid per spin
  void setupCoefficients(int numberOfSpins, int numberOfPlanewaves);
  //! the k-point that holds the band (not owned)
  void setPwKpoint(PWKpoint* kpoint) { _pwKpoint = kpoint; }
  PWKpoint* getPwKpoint() const { return _pwKpoint; }
  //! 1/sqrt(V), V the cell volume in Angstrom^3
  void setNormalizationConstant(double constant) { _normalizationConstant = constant; }
  double getNormalizationConstant() const { return _normalizationConstant; }

  //! installs the reading hook: the reader's position of the band (spin 1), the distance
  //! between spin channels in the same unit, the operation and the reader it is called on
  void setReadingParameters(std::size_t coeffOffset, std::size_t offsetSpin, readingFuncPtr readingFunction,
                            QCProgramInterface* readingFunctionObject);
  //! the reader's position of the band's spin-1 coefficients
  void setWAVECARoffsetCoeff(std::size_t offset) { _WAVECARoffsetCoeff = offset; }
  //! the reader's distance from spin channel 1 to spin channel 2
  void setWAVECARoffsetSpin(std::size_t offset) { _WAVECARoffsetSpin = offset; }
  //! the hook and the reader it is called on (not owned)
  void setReadingFunction(readingFuncPtr readingFunction, QCProgramInterface* readingFunctionObject);
  std::size_t getWAVECARoffsetCoeff() const { return _WAVECARoffsetCoeff; }
  std::size_t getWAVECARoffsetSpin() const { return _WAVECARoffsetSpin; }
  //! the installed hook and its reader (null before the reader installs them)
  readingFuncPtr getReadingFunction() const { return _readingFunction; }
  const QCProgramInterface* getReadingFunctionObject() const { return _readingFunctionObject; }
  QCProgramInterface* getReadingFunctionObject() { return _readingFunctionObject; }

  //! appends the eigenvalue (eV) of the next spin channel, spin 1 first
  void addEigenvalue(double eigenvalue) { _eigenvalue.push_back(eigenvalue); }
  //! appends the occupation of the next spin channel, spin 1 first
  void addOccupationNumber(double occupation) { _occupationNumber.push_back(occupation); }
  //! eigenvalue of spin channel spin (from 0), eV
  double getEigenvalue(int spin) const { return _eigenvalue[spin]; }
  //! occupation of spin channel spin (from 0)
  double getOccupationNumber(int spin) const { return _occupationNumber[spin]; }
  //! number of eigenvalues appended so far (one per spin channel once read)
  std::size_t getNumberOfEigenvalues() const { return _eigenvalue.size(); }
  //! number of occupations appended so far
  std::size_t getNumberOfOccupationNumbers() const { return _occupationNumber.size(); }

  //! coefficients of spin channel spin (from 0); empty while not loaded
  const Eigen::VectorXcd& getCoefficients(int spin) const { return _coefficients[spin]; }
  //! number of plane waves of the k-point, the length of every loaded coefficient vector
  std::size_t getNumberOfPlanewaves() const { return _numberOfPlanewaves; }
  //! number of spin channels
  std::size_t getNumberOfSpins() const { return _numberOfSpins; }

  //! loads, through the reading hook, every spin channel whose coefficients are not in memory;
  //! a channel takes its vector from memory (per spin) when one of the right length waits
  //! there, instead of making its own
  void loadCoefficientsToMemory(std::vector<Eigen::VectorXcd>* memory = nullptr);
  //! takes coefficients (the band's number of plane waves, read elsewhere) as those of spin,
  //! leaving coefficients empty
  void adoptCoefficients(int spin, Eigen::VectorXcd& coefficients);
  //! releases the coefficients of every spin channel (a later load reads them again)
  void removeCoefficientsFromMemory();

  // Real-space values of the pseudo wavefunction, for the plots.

  //! psi~ at the Cartesian point r (Angstrom) by the direct plane-wave sum; 0 without
  //! plane waves. The coefficients of spin must be loaded.
  std::complex<double> realspaceWavefunctionValueAt(const Eigen::Vector3d& r, int spin) const;
  //! fills the real-space grid of spin with psi~ without its Bloch phase exp(i k.r), on
  //! transformSize points per lattice direction: the coefficients are placed on the
  //! program's FFT grid (gridSize, at the k-point's grid positions), zero-padded in every
  //! direction where transformSize is larger (each component at least gridSize), and
  //! transformed back. A grid of the same sizes that is already there is reused.
  void FFTpseudoWavefunctionToRealspace(const Eigen::Vector3i& gridSize, const Eigen::Vector3i& transformSize,
                                        int spin);
  //! psi~ at the fractional points (3 x N) from the real-space grid of spin: the value of
  //! the nearest grid point (periodically continued), times exp(2 pi i k.f) away from Gamma
  Eigen::VectorXcd realspaceWavefunctionValueAtPointsFFTFrac(const Eigen::MatrixXd& plotCoordinatesFrac,
                                                            int spin) const;
  //! releases the real-space grid of spin
  void freeRealSpacePseudoWavefunction(int spin);
  //! the real-space grid of spin, indexed [i3][i2][i1] (the first direction fastest in
  //! memory); empty (0 x 0 x 0) unless a boxed plot is being made
  const ma3cd& getRealspacePseudoWavefunction(int spin) const { return _realspacePseudoWavefunction[spin]; }

 private:
  //! the k-point that holds the band (not owned)
  PWKpoint* _pwKpoint;
  //! number of spin channels, 1 or 2
  std::size_t _numberOfSpins;
  //! number of plane waves of the k-point
  std::size_t _numberOfPlanewaves;
  //! the reader's position of the band's spin-1 coefficients (WAVECAR: a record number)
  std::size_t _WAVECARoffsetCoeff;
  //! the reader's distance between the positions of spin channels 1 and 2
  std::size_t _WAVECARoffsetSpin;
  //! per spin: the plane-wave coefficients c_j; empty while not loaded
  //! (vectors: an empty deque allocates already, and a run sets up thousands of bands on
  //! one thread)
  std::vector<Eigen::VectorXcd> _coefficients;
  //! per spin: the pseudo wavefunction on a real-space grid while a boxed plot is made,
  //! extents [D3][D2][D1], so that point (i1, i2, i3) sits at i1 + D1 i2 + D1 D2 i3
  std::vector<ma3cd> _realspacePseudoWavefunction;
  //! the reader operation that loads one spin channel's coefficients
  readingFuncPtr _readingFunction;
  //! the reader the hook is called on (not owned)
  QCProgramInterface* _readingFunctionObject;
  //! 1/sqrt(V), Angstrom^(-3/2)
  double _normalizationConstant;
  //! per spin: band energy, eV (absolute)
  std::vector<double> _eigenvalue;
  //! per spin: occupation as the reader delivers it
  std::vector<double> _occupationNumber;
};
