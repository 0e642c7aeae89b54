#pragma once
// The crystal expressed in the local basis: the one object every step after the
// projection works on. The driver builds it from the finished PAW crystal,
// sharing its unit cell, atoms and spherical harmonics, so that they outlive the
// PAW crystal; it is then filled step by step: the basis functions, the LCAO
// k-points with the valence electron counts, tetrahedra and energy window, the
// real-space overlap matrices, the bond lists, and the densities of states,
// populations and Ewald results. It is also the root of the projection archive.
//
// N is the number of basis functions; the position of a function in
// _basisFunctions is its row and column in every matrix of the system.

#include <Eigen/Core>
#include <boost/multi_array.hpp>
#include <boost/shared_ptr.hpp>
#include <cstddef>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "LCAO/COInteraction.h"
#include "LCAO/LCAOKpoint.h"
#include "LCAO/MCCOInteraction.h"
#include "common/Crystal.h"
#include "common/energyCurve.h"

class BungeSTO;
//! basis functions are shared by the crystal, its copies and the atoms' lists
typedef boost::shared_ptr<BungeSTO> BungeSTOPtr;
class PAWCrystal;
class QCProgramInterface;

class LCAOCrystal : public Crystal {
 public:
  //! takes over the common crystal data of pawCrystal (sharing unit cell, atoms and
  //! harmonics; copying counts, Fermi level, tetrahedra, valence configurations and
  //! symmetry flag) and starts with everything of its own empty
  explicit LCAOCrystal(PAWCrystal* pawCrystal);
  //! an empty crystal for the projection archive to fill
  LCAOCrystal();
  //! member-wise: k-points and basis functions shared, bonds, arrays and vectors copied
  LCAOCrystal(const LCAOCrystal& other) = default;
  LCAOCrystal& operator=(const LCAOCrystal& other) = delete;
  virtual ~LCAOCrystal() = default;

  // ------------------------------------------------------------ access
  //! the basis functions in basis order
  const std::vector<BungeSTOPtr>& getBasisFunctions() const { return _basisFunctions; }
  //! N
  size_t getNumberOfBasisFunctions() const { return _basisFunctions.size(); }
  //! number of selected two-centre bonds
  size_t getNumberOfCOInteractions() const { return _interactions.size(); }
  //! number of selected multi-centre bonds
  size_t getNumberOfMCCOInteractions() const { return _mcInteractions.size(); }
  //! the atom at position i (below the number of atoms)
  AtomPtr getAtom(size_t i) const { return _atoms[i]; }
  //! number of atoms
  int getAtomSize() const { return static_cast<int>(_atoms.size()); }
  //! the real-space overlap matrices, indexed by lattice translation
  const boost::multi_array<Eigen::MatrixXd, 3>& getRealOverlap() const { return _realOverlap; }
  //! the LCAO k-points in the calculation's order
  const std::vector<LCAOKpointPtr>& getKpoints() const { return _kpoints; }
  //! replaces the LCAO k-points by a copy of kpoints
  void setKpoints(const std::vector<LCAOKpointPtr>& kpoints) { _kpoints = kpoints; }
  //! lower end of the energy window, eV (absolute)
  double getEnergyRangeMin() const { return _energyRangeMin; }
  //! upper end of the energy window, eV (absolute)
  double getEnergyRangeMax() const { return _energyRangeMax; }
  //! number of points of the energy grid
  int getEnergyRangePoints() const { return _energyRangePoints; }
  //! valence electrons of each atom's PAW data set
  const Eigen::VectorXd& getNumberOfElectrons() const { return _numberOfElectrons; }

  // ------------------------------------------------------------ local basis (built by the basis set-up)
  //! chooses the radial basis functions of every atom from the control file and the
  //! embedded basis sets
  void readBungeSTOs();
  //! expands them into the sorted m-resolved basis and gives every atom its functions
  void setupBungeSTOs();
  //! fills _realOverlap; does nothing when it is filled already
  void calcOverlapMatrixReal();

  // ------------------------------------------------------------ bands and basis functions
  //! compares the band count with N after the basis is built: warns when there are too
  //! few bands, and keeps only N bands when there are more (unless "doNotIgnoreExcessiveBands")
  void checkBandAndBasisfunctionCounts();
  //! sets the crystal's band count and that of every k-point it holds
  void setNumberOfBands(size_t numberOfBands) override;
  //! true when the Hamilton-based analyses can run: at least N bands and no
  //! "doNotIgnoreExcessiveBands". The answer does not depend on strict.
  bool isPCOHPAnalysisPossbile(bool strict);
  //! replaces the valence electron counts (one per atom, in atom order)
  void setNumberOfElectrons(Eigen::VectorXd numberOfElectrons) { _numberOfElectrons = numberOfElectrons; }
  //! with "writeBasisFunctions", writes the basis table "basisFunctions.tervane"
  void writeBasisfunctionsToFile();

  // ------------------------------------------------------------ loops over the k-points
  //! every k-point in parallel: coefficients (unless "RMSp" made them already), band
  //! overlaps, spillings and, unless "skipReOrthonormalization", re-orthonormalised bands;
  //! then warns when the bands of some spin channels could not be orthonormalised
  void postProcessProjection();
  //! the density matrix of every k-point, in parallel
  void calcDensityMatrices();
  //! the Hamilton matrices of every k-point, in parallel (orthogonalising the basis first
  //! unless "doNotOrthogonalizeBasis")
  void calcFockianMatrices();
  //! releases the Hamilton matrices of every k-point
  void freeFockianMatrices();

  // ------------------------------------------------------------ spillings
  //! the run-log report of the mean spilling and charge spilling per spin channel
  void writeTotalAndChargeSpilling();

  // ------------------------------------------------------------ energy window
  //! sets the energy window from the control file, else from the calculation through
  //! reader (else -20 ... 20 eV with a warning), so that the Fermi level is a grid point
  //! unless "forceenergyrange"; stored as absolute energies
  void determineEnergyRange(QCProgramInterface* reader);
  //! the same after an archive load, the stored window serving as the fallback
  void determineEnergyRange();

  // ------------------------------------------------------------ densities of states and of energy
  // Calling order: setupProjectedMatrix("DOS"), getPDOS/getTDOS, freePDOS; or
  // setupProjectedMatrix("COHP"), getPDOE/getEBand, freePCOHP. Pair curves are
  // cached under (spin, min(i, j), max(i, j)).

  //! sizes the "DOS" (_pDOS) or "COHP" (_pCOHP) cache to (spins, N, N), all uncomputed;
  //! without tetrahedra reads "GaussianSmearingWidth" and logs the width in use
  void setupProjectedMatrix(std::string type);
  //! projected DOS of the basis pair (i, j) of spin, states/eV (column 1 its integral); cached
  curve getPDOS(int spin, int i, int j);
  //! projected DOS of one pair by Gaussian smearing over all k-points and bands (not cached)
  curve getPDOSGaussianSmearing(int spin, int i, int j);
  //! projected DOS of one pair by the tetrahedron method (not cached)
  curve getPDOStetrahedronMethod(int spin, int i, int j);
  //! total DOS of spin: the sum of the pair curves over every ordered pair; shows a progress bar
  curve getTDOS(int spin);
  //! projected density of energy of the pair (i, j) of spin (needs the Hamilton matrices); cached
  curve getPDOE(int spin, int i, int j);
  //! projected density of energy of one pair by Gaussian smearing (not cached)
  curve getPDOEGaussianSmearing(int spin, int i, int j);
  //! projected density of energy of one pair by the tetrahedron method (not cached)
  curve getPDOEtetrahedronMethod(int spin, int i, int j);
  //! total density of energy of spin: the sum of the pair curves over every ordered pair
  curve getEBand(int spin);
  //! empties the pDOS cache and releases the real-space overlap matrices
  void freePDOS();
  //! empties the density-of-energy cache
  void freePCOHP();
  //! Mulliken gross populations (per basis function and per atom) and charges from the
  //! k-weighted element-wise products of overlap and density matrices
  void MullikenPopulationAnalysis();
  //! Mulliken gross population per basis function, e
  const Eigen::VectorXd& getGrossPopulationMulliken() const { return _GrossPopulationMulliken; }
  //! sum of the Mulliken gross populations per atom, e
  const Eigen::VectorXd& getTotalGrossPopulationMulliken() const { return _TotalGrossPopulationMulliken; }
  //! Mulliken charge per atom, e
  const Eigen::VectorXd& getMullikenCharge() const { return _mullikenCharge; }
  //! decimal places of the energy-resolved files: "useDecimalPlaces", else 5
  int _getDecimalPlaces();
  //! the six header lines and the block of the total curve (density per spin, then
  //! integral per spin, energies relative to the Fermi level) written to out
  void writeProjectedDOSCARTotalpart(std::ofstream& out, std::function<curve(LCAOCrystal&, int)> totalCurve,
                                     std::string comment);
  //! the DOS file: total part and one block per atom (unless "skipDOS")
  void writeProjectedDOSCAR(std::string filename);
  //! with "DensityOfEnergy", the density-of-energy file (header and total block only)
  void writeDensityOfEnergy();

  // ------------------------------------------------------------ populations and charge files
  //! Loewdin gross populations (per basis function and per atom) and charges from the
  //! density matrices current at the time of the call
  void LoewdinPopulationAnalysis();
  //! the charge file: Mulliken and Loewdin charge per atom (unless "skipPopulationAnalysis")
  void writeCHARGEfile(std::string filename);
  //! the gross-population file (unless "skipPopulationAnalysis" or "skipGrossPopulation")
  void writeGrossPopulationFile(std::string filename);

  // ------------------------------------------------------------ Ewald sums
  //! Ewald site potentials and Madelung energies of the Mulliken and Loewdin charges
  //! (unless "skipMadelungEnergy")
  void calcEwaldSum();
  //! writes the site-potential and Madelung-energy files (unless "skipMadelungEnergy")
  void writeEwaldFiles(std::string sitePotentialFilename, std::string madelungFilename);

  // ------------------------------------------------------------ two-centre bonds
  //! fills _interactions from the control file (the default pair search when no pair is given)
  void setupCOInteractions();
  //! writes type + "CAR.tervane" and "I" + type + "LIST.tervane" from _interactions
  //! (type "COOP", "COHP" or "COBI"; nothing with "skip" + type)
  void writeCOXPCAR(std::string type);

  // ------------------------------------------------------------ multi-centre bonds
  //! fills _mcInteractions from _interactions and the multi-centre requests
  void setupMCCOInteractions();
  //! COBICAR, ICOBILIST and NcICOBILIST from _mcInteractions
  void writeNcCOBICAR();
  //! "absCOBICAR.tervane" for multi-centre bonds marked absolute
  void writeAbsCOBI();

  // ------------------------------------------------------------ keyword analyses on the bonds
  //! the bond-weighted distribution file of type when its keyword is present
  void writeBWDF(std::string type);
  //! with "RealSpace" + type, the real-space matrices of that type
  void calcAndWriteSlaterKosterMatrix(std::string type);
  //! with "kspaceCOHP", one file per band "KspaceCOHPBand" + band + ".tervane"
  void calcKspaceCOHP();

  //! fewest points an energy grid may have
  static constexpr int minimumEnergyRangePoints = 2;
  //! points per eV of the default energy grid
  static constexpr double defaultEnergyStepsPerElectronVolt = 20.0;
  //! the default grid is this much finer when the basis holds f (or higher) functions
  static constexpr double fFunctionEnergyStepsFactor = 5.0;
  //! inverse Gaussian smearing width until "GaussianSmearingWidth" sets one, 1/eV (sigma = 0.2 eV)
  static constexpr double defaultInverseGaussianSmearingWidth = 5.0;

 protected:
  //! the reset: empty window (0, 0, 0 points), default smearing, no basis functions,
  //! k-points or bonds, empty arrays and vectors; the Crystal part and the Ewald results stay
  void _LCAOCrystalInit();
  //! the pair-element function of the pDOS or of the pDOE
  typedef double (LCAOKpoint::*PairElement)(int spin, int band, int mu, int nu) const;
  //! one pair curve of spin by Gaussian smearing with the given element
  curve _pairCurveGaussianSmearing(int spin, int i, int j, PairElement element) const;
  //! one pair curve of spin by the tetrahedron method with the given element
  curve _pairCurveTetrahedronMethod(int spin, int i, int j, PairElement element) const;
  //! the cached pair curve of cache (filled on first use with element)
  curve _cachedPairCurve(boost::multi_array<curve, 3>& cache, int spin, int i, int j, PairElement element);
  //! throws with an "ERROR: " line unless spin, i, j lie inside the cache and every
  //! k-point holds the bands and matrices the curves read
  void _checkPairRequest(const boost::multi_array<curve, 3>& cache, int spin, int i, int j) const;
  //! default number of grid points of the window [lower, upper] (eV)
  int _dynamicEnergySteps(double lower, double upper) const;

  // ------------------------------------------------------------ local basis: internal steps
  //! parses one basis text (filename holds the text itself) for curAtom and appends its
  //! chosen radial functions (m = 0), named basisSetName, to _basisFunctions
  void _addContractedBasisFunctions(std::string filename, std::string includeBasisFunctions,
                                    std::string basisSetName, std::set<std::string> manuallyRequestedBasFuncs,
                                    bool includeCoreBasisFunctions, AtomPtr curAtom);
  //! gives every cache group (one contracted orbital of one element and basis set) one
  //! shared pair of overlap caches, created by its first function in basis order
  void _combineCachesOfBungeSTOs();
  //! writes one line per element to the run log: symbol, basis set, function names
  void printEmployedBasisFunctionsPerSpecies();
  //! fills overlapMatrix (N x N, zeroed) with S(T)(nu, mu) for the Cartesian translation T
  //! (Angstrom) of function nu, in parallel over the pairs
  void _calculateSingleOverlapMatrix(const Eigen::Vector3d& translation, Eigen::MatrixXd& overlapMatrix);
  //! with "RealSpaceOverlap" [layers L], writes the matrices of the translations within L
  //! lattice steps to "RealSpaceOverlaps.tervane"
  void _WriteRealSpaceOverlapMatrix();
  //! cut-off radius of the real-space overlaps without "overlapCutOffRadius", Angstrom
  static constexpr double defaultOverlapCutOffRadius = 12.0;

  //! lower end of the energy window, eV, absolute (Fermi level included)
  double _energyRangeMin;
  //! upper end of the energy window, eV, absolute
  double _energyRangeMax;
  //! 1/sigma of the Gaussian smearing, 1/eV
  double _inverseGaussianSmearingWidth;
  //! number of points of the energy grid, the row count of every energy curve
  int _energyRangePoints;
  //! the local basis functions; sorted m-resolved once the basis is set up
  std::vector<BungeSTOPtr> _basisFunctions;
  //! one LCAO k-point per k-point of the calculation, in its order
  std::vector<LCAOKpointPtr> _kpoints;
  //! the selected two-centre bonds
  std::vector<COInteraction> _interactions;
  //! the selected multi-centre bonds
  std::vector<MCCOInteraction> _mcInteractions;
  //! N x N real-space overlap matrix per lattice translation; extents 2 n_j + 1, entry
  //! (i1, i2, i3) for the translation (i1 - n1, i2 - n2, i3 - n3) in lattice vectors;
  //! element (mu, nu): function mu displaced by the translation with function nu at home
  boost::multi_array<Eigen::MatrixXd, 3> _realOverlap;
  //! projected-DOS curve per (spin, basis function, basis function), filled on request
  boost::multi_array<curve, 3> _pDOS;
  //! projected density-of-energy curve per (spin, basis function, basis function)
  boost::multi_array<curve, 3> _pCOHP;
  //! Mulliken charge per atom, e
  Eigen::VectorXd _mullikenCharge;
  //! Loewdin charge per atom, e
  Eigen::VectorXd _loewdinCharge;
  //! valence electrons of each atom's PAW data set
  Eigen::VectorXd _numberOfElectrons;
  //! Mulliken gross population per basis function
  Eigen::VectorXd _GrossPopulationMulliken;
  //! Loewdin gross population per basis function
  Eigen::VectorXd _GrossPopulationLoewdin;
  //! sum of the Mulliken gross populations per atom
  Eigen::VectorXd _TotalGrossPopulationMulliken;
  //! sum of the Loewdin gross populations per atom
  Eigen::VectorXd _TotalGrossPopulationLoewdin;
  //! Ewald site potentials [charge model: 0 Mulliken, 1 Loewdin][atom][splitting parameter], e/Angstrom
  boost::multi_array<double, 3> _sitePotentials;
  //! Madelung energies [charge model][splitting parameter], e^2/Angstrom
  boost::multi_array<double, 2> _EwaldEnergies;
  //! the Ewald splitting parameters, the default first, 1/Angstrom^2
  std::vector<double> _EwaldSplittingParameter;
  //! accuracy of the Ewald sums
  double _ewaldConvCrit = 0.0;

 private:
  //! steps 2 to 7 of the window: order, check, point count, Fermi-level alignment, storage
  void _setEnergyRange(double lower, double upper);
};
