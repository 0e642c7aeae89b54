#pragma once
// The one reader through which every later station learns about the finished
// DFT calculation. Each supported plane-wave program has an implementation;
// the plane-wave crystal chooses one (PWCrystal::determineUsedPAWCode) and
// asks it everything it needs, in the order listed here.
//
// Units: lengths in Angstrom, energies in eV, positions and k-points in
// fractional coordinates. The reciprocal lattice is handed on without the
// factor 2 pi; the G-vector code multiplies by it.

#include <Eigen/Core>
#include <boost/shared_ptr.hpp>

#include <cstddef>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "PW/PlanewaveCoefficientSource.h"
#include "common/orbitals.h"
#include "common/tetrahedron.h"

class Augmentation;
class Kpoint;
class PWKpoint;

class QCProgramInterface {
 public:
  virtual ~QCProgramInterface() {}

  //! true when every file the reader needs is present and not empty; ends the run with
  //! "ERROR: " lines (ReportedError) when the files show a calculation of a kind this program
  //! cannot analyse (spinors, half plane-wave sets, a band-structure path, data sets other than
  //! PAW, ...), before anything else of it is read
  virtual bool areAllFilesReadable() = 0;
  //! number of spin channels, 1 or 2
  virtual int getNumberOfSpins() = 0;
  //! fills column i of kpoints with the fractional coordinates and entry i of weights with the
  //! weight of k-point i (the weights add up to 1); returns the number of k-points
  virtual int getFractionalKpointsAndWeights(Eigen::Matrix3Xd* kpoints, Eigen::VectorXd* weights) = 0;
  //! bands per spin channel
  virtual int getNumberOfBands() = 0;
  //! lattice vectors a1, a2, a3 as columns, Angstrom
  virtual Eigen::Matrix3d getLatticeReal() = 0;
  //! reciprocal vectors b1, b2, b3 as columns, 1/Angstrom, without 2 pi (ai . bj = delta_ij)
  virtual Eigen::Matrix3d getLatticeRec() = 0;
  //! cell volume, Angstrom^3
  virtual double getCellVolume() = 0;
  //! fractional coordinates of every atom, in the program's atom order
  virtual std::vector<Eigen::Vector3d> getFractionalIonPositions() = 0;
  //! one element symbol per atom, in the order of the positions
  virtual std::vector<std::string> getElementNames() = 0;
  //! Fermi level, eV
  virtual double getFermiLevel() = 0;
  //! plane-wave kinetic-energy cut-off, eV
  virtual double getCutOffEnergy() = 0;
  //! number of plane waves of every k-point, in k-point order
  virtual std::vector<int> getNumberOfPlanewavesAtKpoint() = 0;
  //! the FFT grid (N1, N2, N3)
  virtual Eigen::Vector3i getSizeOfGvectorGrid() = 0;
  //! gives every k-point its plane waves, in the order of the coefficients in the program's
  //! files (PWKpoint::addGvectorToGrids), and closes each with PWKpoint::finalizeGrids
  virtual void setupGvectorGridForKpoints(std::vector<boost::shared_ptr<PWKpoint>>* kpoints) = 0;
  //! opens the coefficient file and installs the reading hook on every band of every k-point
  virtual void prepareReadingOfPlaneWaveCoefficients(std::vector<boost::shared_ptr<PWKpoint>>* kpoints) = 0;
  //! appends to every band one eigenvalue (eV) and one occupation per spin channel, spin 1 first
  virtual void addEigenvaluesAndOccupationsNumbersToKpoints(std::vector<boost::shared_ptr<PWKpoint>>* kpoints) = 0;
  //! fills the data set of the element of augmentation's atom and creates its projectors
  virtual void setupAugmentation(Augmentation* augmentation) = 0;
  //! for every atom (in the order of getElementNames), a number that is the same for two atoms
  //! exactly when the calculation gave them the same data set; empty where a program gives
  //! every element one data set, so that the atoms of an element share it
  virtual std::vector<int> getDataSetOfAtoms() { return {}; }
  //! the tetrahedra of the calculation, corners pointing into kpoints (the reader's k-point order)
  virtual Tetrahedra getTetrahedraList(const std::vector<boost::shared_ptr<Kpoint>>* kpoints) = 0;
  //! false when files of this kind never hold tetrahedra, whatever the calculation did
  virtual bool canHoldTetrahedra() { return true; }
  //! where the calculation weighted its states by tetrahedra that its files do not list, the
  //! words of the file that say so (such as "occupations_kind tetrahedra"); else empty
  virtual std::string unlistedTetrahedra() { return ""; }
  //! lower end of the program's own density-of-states window, eV
  virtual double getEnergyMinimumForAnalysis() = 0;
  //! upper end of that window, eV
  virtual double getEnergyMaximumForAnalysis() = 0;
  //! number of points of the program's energy grid
  virtual int getEnergyStepsForAnalysis() = 0;
  //! element symbol -> valence orbitals ("3d", "4s") found in the PAW data sets
  virtual std::map<std::string, std::set<std::string>> getValConfigs() = 0;
  //! per atom in atom order: the file name of its PAW data set and the valence shells that set
  //! holds, once the data sets are read; empty when the reader knows the valence per element only
  virtual DataSetValencesOfAtoms getDataSetValencesOfAtoms() { return {}; }
  //! 1 when the k-points were reduced by the full point group; 0 (time reversal only) or -1 (none) otherwise
  virtual int useSymm() = 0;
  //! one sentence, in the words of the program's input, on how to ask it for a few bands
  //! more than basisFunctions and to converge the bands below those few
  virtual std::string moreConvergedBandsAdvice(std::size_t basisFunctions) const = 0;
  //! true when the coefficients of different k-points may be read by several threads at
  //! once; readers that keep one file position for all k-points say false
  virtual bool readsKpointsConcurrently() const { return false; }
  //! the largest relative rounding of one plane-wave coefficient as the files store it, where
  //! this program's projectors and Q_ij are those the calculation made its bands orthonormal
  //! with, so that each band's norm in that metric is 1 but for that rounding and the rounding
  //! of both programs' sums; 0 where they are not (the bands' norms are then held to nothing)
  virtual double coefficientRoundingOfNormalisedBands() { return 0.0; }
  //! the file the bands' coefficients are read from, for a message that names it
  virtual std::string fileOfBands() const { return "the wavefunction file"; }
  //! the file that gives the positions of the atoms, as messages name it
  virtual std::string fileOfStructure() const { return "the DFT calculation"; }
  //! the file or files the PAW data sets are read from, for a message that names them
  virtual std::string fileOfDataSets() const { return "the PAW data set files"; }
  //! a source that reads the coefficients of kpoint's bands a range of plane waves at a time
  //! from the files, so that a pass over the plane waves needs no more of them in memory
  //! than a chunk; null when the reader does not read ranges, or when a band's coefficients
  //! are not where and as they must be: loading the k-point whole then reports that as always
  virtual std::unique_ptr<PlanewaveCoefficientSource> openCoefficientStream(const PWKpoint& kpoint) {
    static_cast<void>(kpoint);
    return nullptr;
  }

 protected:
  //! lattice vectors as columns, Angstrom; all 0 until read
  Eigen::Matrix3d _realLattice = Eigen::Matrix3d::Zero();
  //! reciprocal vectors as columns, 1/Angstrom without 2 pi; all 0 until read
  Eigen::Matrix3d _recLattice = Eigen::Matrix3d::Zero();
  //! cell volume, Angstrom^3; 0 until read
  double _cellVolume = 0.0;
  //! fractional coordinates of every atom; empty until read
  std::vector<Eigen::Vector3d> _ionPositions;
  //! number of k-points; 0 until read
  int _numberOfKpoints = 0;
};

//! the chosen reader, shared by the plane-wave crystal and the callers that ask it
typedef boost::shared_ptr<QCProgramInterface> QCProgramInterfacePtr;

//! a reader operation that loads one band's plane-wave coefficients of one spin:
//! (position of the band, spin offset, number of plane waves, vector to fill)
typedef void (QCProgramInterface::*readingFuncPtr)(std::size_t offset, std::size_t spinOffset,
                                                   std::size_t numberOfPlanewaves,
                                                   Eigen::VectorXcd* coefficients);
