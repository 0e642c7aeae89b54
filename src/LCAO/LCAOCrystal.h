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
#include <boost/serialization/access.hpp>
#include <boost/shared_ptr.hpp>
#include <complex>
#include <cstddef>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <limits>
#include <vector>

#include "LCAO/COInteraction.h"
#include "LCAO/LCAOKpoint.h"
#include "LCAO/MCCOInteraction.h"
#include "LCAO/NcCOBIWorkspace.h"
#include "LCAO/basisChoice.h"
#include "common/Crystal.h"
#include "common/energyCurve.h"

class BungeSTO;
class RealSpaceOverlapFill;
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
  //! the real-space overlap matrices, indexed by lattice translation; an empty matrix whose
  //! mirror translation holds one is the transpose of that (see _realOverlap)
  const boost::multi_array<Eigen::MatrixXd, 3>& getRealOverlap() const { return _realOverlap; }
  //! S(T) for the translation (x, y, z) in lattice steps: its own matrix, the transpose of
  //! that of (-x, -y, -z) when only the mirror is kept, zero outside the box or when neither is
  Eigen::MatrixXd realOverlapAt(int x, int y, int z) const;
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
  //! true when the energy curves are integrated by Gaussian smearing: the calculation gives no tetrahedra
  bool integratesByGaussianSmearing() const { return _tetrahedra.empty(); }

  // ------------------------------------------------------------ local basis (built by the basis set-up)
  //! chooses the radial basis functions of every atom from the control file and the
  //! embedded basis sets
  void readBungeSTOs();
  //! expands them into the sorted m-resolved basis and gives every atom its functions
  void setupBungeSTOs();
  //! fills _realOverlap; does nothing when it is filled already. Takes the matrices
  //! readied by prepareRealSpaceOverlapsAhead when they are of the same box and basis.
  void calcOverlapMatrixReal();
  //! readies the real-space overlaps for threads that would otherwise wait, writing
  //! nothing: true when calcOverlapMatrixReal would go ahead without a word, false (and
  //! nothing readied) when it would refuse the box or has filled the matrices already
  bool prepareRealSpaceOverlapsAhead();
  //! computes parts of the readied real-space overlaps until none is left to take; any
  //! number of threads may call it at once; an error is kept for calcOverlapMatrixReal
  void helpWithRealSpaceOverlaps();
  //! cut-off radius of the real-space overlaps without "overlapCutOffRadius", Angstrom
  static constexpr double defaultOverlapCutOffRadius = 12.0;
  //! the radius (Angstrom) the real-space overlaps were summed within; NaN before calcOverlapMatrixReal
  double getOverlapCutOffRadius() const { return _overlapCutOffRadius; }
  //! a bound of max_mu sum_nu |S(k)_mu,nu - S~(k)_mu,nu| at every k, S~ summed within the
  //! cut-off radius (see overlapTailBound.h); NaN before calcOverlapMatrixReal
  double getLeftOutOverlapBound() const { return _leftOutOverlapBound; }
  //! the same bound for the pairs beyond radius (Angstrom)
  double leftOutOverlapBoundBeyond(double radius) const;
  //! empties every basis function's cache of radial overlaps with projectors, in basis order
  //! (functions that share a cache empty it more than once); for the end of the projection
  void freeOverlapBetweenBasisfunctionAndProjectorCache();

  // ------------------------------------------------------------ bands and basis functions
  //! compares the band count with N after the basis is built: warns when there are too
  //! few bands, and keeps only N bands when there are more (unless "doNotIgnoreExcessiveBands")
  void checkBandAndBasisfunctionCounts();
  //! when a calculation of calculationBands bands holds none beyond the N the basis keeps
  //! (calculationBands <= N), the warning, in the run log and its end-of-run summary, that no
  //! degenerate level split by the band cut can be found and that the highest kept bands may
  //! be unconverged, ending in moreBandsAdvice (the reader's words); nothing otherwise
  void warnOfNoBandBeyondCut(size_t calculationBands, const std::string& moreBandsAdvice) const;
  //! when the bands beyond the band cut of a calculation of calculationBands bands hold
  //! electrons (electrons per cell, signed as the occupations), the warning, in the run log and
  //! its end-of-run summary, that the results miss them, with the basis size that keeps every
  //! band up to highestOccupiedBand (counted from 1); nothing when they hold none. Of them,
  //! aboveLevel lie in states above the Fermi level: under tetrahedron weights the warning
  //! names that part as the scheme's and advises no basis function for it.
  void warnOfElectronsBeyondCut(double electrons, size_t highestOccupiedBand, size_t calculationBands,
                                double aboveLevel = 0.0) const;
  //! keeps what the bands beyond the band cut hold, for the warning the post-processing
  //! gives once the occupation scheme is known (see warnOfElectronsBeyondCut)
  void noteElectronsBeyondCut(double electrons, size_t highestOccupiedBand, size_t calculationBands,
                              double aboveLevel, std::vector<double> perSpin);
  //! the electrons per cell the bands beyond the band cut hold, per spin channel (empty
  //! when none were noted)
  const std::vector<double>& getElectronsBeyondCutPerSpin() const { return _beyondCut.perSpin; }
  //! that the occupations are the weights of a tetrahedron method, which reach states far
  //! above the Fermi level
  void setOccupationsAreTetrahedronWeights(bool tetrahedra) { _occupationsAreTetrahedronWeights = tetrahedra; }
  //! the angular momenta of the PAW data sets' partial waves, per element symbol (trimmed)
  void setPartialWaveAngularMomenta(const std::map<std::string, std::set<int>>& momenta) {
    _partialWaveAngularMomenta = momenta;
  }
  //! sentences on what basis functions can hold of the bands' character that the basis
  //! cannot: the valence shells of the data sets the basis lacks and the lines that add them,
  //! the angular momenta of the data sets' partial waves the basis has no function of, and
  //! whether any embedded basis set holds such a shell. atTheCut: for bands beyond the band
  //! cut, which any further function keeps (a shell of the data set's core included); else for
  //! band character the kept bands lack, which such a shell does not hold.
  std::string basisAdviceForMissedCharacter(bool atTheCut = false) const;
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
  //! overlaps, spillings, the requested LCAO plots before and, unless
  //! "skipReOrthonormalization", after the re-orthonormalised bands; then the requested
  //! basis rotations, and a warning when the bands of some spin channels could not be
  //! orthonormalised. Where the band cut splits a degenerate level, the whole level is
  //! left out at that k-point first (LCAOKpoint::leaveOutLevelAtCut), with one line saying where.
  void postProcessProjection();
  //! the density matrix of every k-point, in parallel, from occupations shared out over the
  //! states the crystal's symmetry makes equivalent (occupationsAveragedOverEquivalentStates)
  void calcDensityMatrices();
  //! the Hamilton matrices of every k-point, in parallel (orthogonalising the basis first
  //! unless "doNotOrthogonalizeBasis")
  void calcFockianMatrices();
  //! releases the Hamilton matrices of every k-point
  void freeFockianMatrices();

  // ------------------------------------------------------------ basis rotations
  //! with "basisRotation x y z angle", turns the basis of every atom at every k-point by
  //! angle (degrees) about the Cartesian axis (x, y, z); unreadable or degenerate
  //! parameters give two "WARNING: " lines and no rotation
  void rotateBasisfunctions();
  //! with "autoRotate", turns the basis of every atom so that its p_x points along its
  //! shortest bond and its p_y along the part of its next bond perpendicular to the first
  void rotateBasisToShortestBond();
  //! the counter-clockwise rotation by angle (radians) about axis (taken as a unit vector)
  static Eigen::Matrix3d setupRotationMatrix(double angle, Eigen::Vector3d const& axis);

  // ------------------------------------------------------------ spillings
  //! the run-log report of the mean spilling and charge spilling per spin channel
  void writeTotalAndChargeSpilling();

  // ------------------------------------------------------------ energy window
  //! sets the energy window from the control file, else from the calculation through
  //! reader (else -20 ... 20 eV with a warning), so that the Fermi level is a grid point
  //! unless "forceenergyrange"; stored as absolute energies
  void determineEnergyRange(QCProgramInterface* reader);
  //! the same after an archive load, the ends that the saving run started from serving
  //! as the fallback, so that the same control file gives the saving run's window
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
  //! projected DOS of every basis function mu of spin, sum_j pDOS(spin, mu, j), one curve per
  //! function in basis order; one matrix product per k-point and one pass over the states
  //! for all functions together (the pair caches are not touched)
  std::vector<curve> getOrbitalPDOS(int spin);
  //! the same for the density of energy, sum_j pDOE(spin, mu, j) (needs the Hamilton matrices)
  std::vector<curve> getOrbitalPDOE(int spin);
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
  //! Loewdin gross population per basis function, e
  const Eigen::VectorXd& getGrossPopulationLoewdin() const { return _GrossPopulationLoewdin; }
  //! sum of the Loewdin gross populations per atom, e
  const Eigen::VectorXd& getTotalGrossPopulationLoewdin() const { return _TotalGrossPopulationLoewdin; }
  //! Loewdin charge per atom, e
  const Eigen::VectorXd& getLoewdinCharge() const { return _loewdinCharge; }
  //! decimal places of the energy-resolved files: "useDecimalPlaces", else 5 (also, with a
  //! warning, when the value is no whole number from 0 to 15)
  int _getDecimalPlaces();
  //! the six header lines and the block of the total curve (density per spin, then
  //! integral per spin, energies relative to the Fermi level) written to out, the result
  //! file target; a value that is not finite is an "ERROR: " line naming target and the
  //! curve by curveName ("total DOS")
  void writeProjectedDOSCARTotalpart(std::ofstream& out, std::function<curve(LCAOCrystal&, int)> totalCurve,
                                     std::string comment, const std::string& target, const std::string& curveName);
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
  //! the gross-population file (unless "skipGrossPopulation")
  void writeGrossPopulationFile(std::string filename);

  // ------------------------------------------------------------ Ewald sums
  //! Ewald site potentials and Madelung energies of the Mulliken and Loewdin charges
  //! (unless "skipMadelungEnergy")
  void calcEwaldSum();
  //! writes the site-potential and Madelung-energy files (unless "skipMadelungEnergy")
  void writeEwaldFiles(std::string sitePotentialFilename, std::string madelungFilename);
  //! S = sum_j charges_j exp(i g . (f_j - f_atom)) over every atom j, atom itself included, with
  //! fractional coordinates f and g a fractional wave vector (2 pi times integers); charges holds
  //! one entry per atom; 0 without atoms. Throws after an "ERROR: " line for an atom index or a
  //! charge count that does not fit the crystal.
  std::complex<double> getStructureFactor(int atom, Eigen::Vector3d g, Eigen::VectorXd charges) const;

  // ------------------------------------------------------------ two-centre bonds
  //! fills _interactions from the control file (the default pair search when no pair is given)
  void setupCOInteractions();
  //! writes type + "CAR.tervane" and "I" + type + "LIST.tervane" from _interactions
  //! (type "COOP", "COHP" or "COBI"; nothing with "skip" + type)
  void writeCOXPCAR(std::string type);
  //! the selected two-centre bonds in selection order
  const std::vector<COInteraction>& getCOInteractions() const { return _interactions; }

  // Real-space elements X_ab(T) = sum_k w_k Re[exp(+2 pi i d k.T) X_ab(k)] (k fractional,
  // T in lattice units). The matrices are read in place; the k-points are summed in
  // fixed blocks in a fixed order, so the result does not depend on the thread count.

  //! a k-space matrix of a k-point for a spin channel (N x N), read by reference
  typedef std::function<const Eigen::MatrixXcd&(const LCAOKpoint&, int)> kpointMatrixGetter;
  //! S(k); the spin is ignored
  static kpointMatrixGetter overlapMatrixGetter();
  //! H_s(k) of the spin; throws with an "ERROR: " line when the k-point holds none for it
  static kpointMatrixGetter fockianMatrixGetter();
  //! P(k), both spins together; the spin is ignored
  static kpointMatrixGetter densityMatrixGetter();
  //! one element of a batched Fourier sum: row a, column b at translation T (lattice units)
  struct realSpaceElementRequest {
    Eigen::Vector3d translation;  //!< T, lattice units
    int row;                      //!< a, global basis index
    int column;                   //!< b, global basis index
  };
  //! X_ab(T) for spin with exponent factor d (1 in every use); imaginary part 0. Throws with
  //! an "ERROR: " line when a k-point's matrix does not hold (a, b)
  std::complex<double> fourierTransformNumberToRealspace(const kpointMatrixGetter& getter,
                                                         const Eigen::Vector3d& translation, int spin, int a,
                                                         int b, double d) const;
  //! every requested element in one pass over the k-points, in request order; the same
  //! numbers as one call of the single form per request
  std::vector<std::complex<double>> fourierTransformNumbersToRealspace(
      const kpointMatrixGetter& getter, const std::vector<realSpaceElementRequest>& requests, int spin,
      double d) const;
  //! the real-space elements the curves of kind of every bond read, each distinct element
  //! requested once: requests receives them, bondRequests[b] the request of each element of
  //! bond b in the order of its realSpaceElementIndices; the result is the matrix getter of kind
  static kpointMatrixGetter bondElementRequests(const std::vector<const COInteraction*>& bonds, bondCurveKind kind,
                                                std::vector<realSpaceElementRequest>& requests,
                                                std::vector<std::vector<size_t>>& bondRequests);

  // Orbital-pair curves: the states (e_nk, f_s w_k R Re[exp(-2 pi i k.T) C_nu,n(k) conj(C_mu,n(k))])
  // integrated on the energy grid (Gaussian smearing without tetrahedra, else the tetrahedron
  // method); f_s = 3 - nspins.

  //! pCOOP of the pair (mu, nu) at translation T for spin: R = S_mu,nu(T)
  curve getPCOOP(int spin, int mu, int nu, const Eigen::Vector3d& translation);
  //! pCOHP of the pair: R = H_mu,nu(T) of spin (needs the Hamilton matrices)
  curve getPCOHP(int spin, int mu, int nu, const Eigen::Vector3d& translation);
  //! COBI of the pair: R = P_nu,mu(T)
  curve getCOBI(int spin, int mu, int nu, const Eigen::Vector3d& translation);
  //! the curves of several pairs (mu, nu) sharing translation T, with real-space elements
  //! elements (one per pair): per state the weights of all pairs are summed before one
  //! integration (one curve), or, with perPair, one curve per pair in pair order
  std::vector<curve> orbitalPairCurves(int spin, const std::vector<std::pair<int, int>>& pairs,
                                       const std::vector<double>& elements, const Eigen::Vector3d& translation,
                                       bool perPair) const;

  // ------------------------------------------------------------ multi-centre bonds
  //! fills _mcInteractions from _interactions and the multi-centre requests
  void setupMCCOInteractions();
  //! COBICAR, ICOBILIST and NcICOBILIST from _mcInteractions
  void writeNcCOBICAR();
  //! "absCOBICAR.tervane" for multi-centre bonds marked absolute
  void writeAbsCOBI();
  //! the selected multi-centre bonds in selection order
  const std::vector<MCCOInteraction>& getMCCOInteractions() const { return _mcInteractions; }
  //! multi-centre COBI of one orbital combination of spin: orbitals holds one global basis
  //! index per centre in chain order (n >= 2), translations the cell of every centre
  //! (lattice units). The states (e_nk, f_s w_k Pi Re[exp(+2 pi i k.(R_0 - R_n-1))
  //! C_o0,n(k) conj(C_on-1,n(k))]) integrated on the energy grid and divided by 2^(n-1);
  //! Pi is the product of the real-space density elements P_oi,oi+1(R_i+1 - R_i) of the links
  curve getNcCOBI(int spin, Eigen::VectorXi orbitals, const std::vector<Eigen::Vector3d>& translations);
  //! the same integrated by Gaussian smearing (before the division by 2^(n-1))
  curve getNcCOBIGaussianSmearing(int spin, Eigen::VectorXi orbitals,
                                  const std::vector<Eigen::Vector3d>& translations);
  //! the same integrated by the tetrahedron method (before the division by 2^(n-1))
  curve getNcCOBItetrahedronMethod(int spin, Eigen::VectorXi orbitals,
                                   const std::vector<Eigen::Vector3d>& translations);
  //! the curves of the whole chain for spin: getNcCOBI summed over every orbital combination
  //! and cyclic rotation (absolute values of every term for an absolute chain), or one
  //! column pair per combination for an orbital-wise chain; the link blocks are multiplied
  //! first and the states integrated once per rotation. Link blocks and state profiles are
  //! kept in workspace for later chains and spins of the same crystal state.
  Eigen::ArrayXXd getNcCOBIOfChain(int spin, const MCCOInteraction& chain, NcCOBIWorkspace* workspace);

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
  //! refuses a pair curve whose spin, indices, k-point data or Hamilton matrices are missing
  void _checkPairCurveRequest(int spin, int i, int j, PairElement element) const;
  //! one pair curve of spin by Gaussian smearing with the given element
  curve _pairCurveGaussianSmearing(int spin, int i, int j, PairElement element) const;
  //! one pair curve of spin by the tetrahedron method with the given element
  curve _pairCurveTetrahedronMethod(int spin, int i, int j, PairElement element) const;
  //! the cached pair curve of cache (filled on first use with element)
  curve _cachedPairCurve(boost::multi_array<curve, 3>& cache, int spin, int i, int j, PairElement element);
  //! throws with an "ERROR: " line unless spin, i, j lie inside the cache and every
  //! k-point holds the bands and matrices the curves read
  void _checkPairRequest(const boost::multi_array<curve, 3>& cache, int spin, int i, int j) const;
  //! the per-orbital curves of spin (one column per basis function): the DOS, or with
  //! hamilton the density of energy; progress is told the fraction of the work done
  EnergyCurveBatch _orbitalCurves(int spin, bool hamilton, const std::function<void(double)>& progress);
  //! position in _kpoints of every tetrahedron corner, four per tetrahedron; throws with an
  //! "ERROR: " line when a corner is not one of the crystal's k-points
  std::vector<size_t> _tetrahedronCornerIndices() const;
  //! throws with an "ERROR: " line unless the energy grid has at least two points on a
  //! window of non-zero width
  void _checkEnergyGrid() const;
  //! default number of grid points of the window [lower, upper] (eV), in floating point
  //! so that an absurd window cannot overflow before it is refused
  double _dynamicEnergySteps(double lower, double upper) const;
  //! the pair search of "cohpgenerator" lines and of the default search: appends every pair
  //! of atoms i <= j within [dmin, dmax] Angstrom (with periodic images when periodic), filtered
  //! by around (1-based atom number; all ones for none) and the element pair typeA, typeB
  void _interactionGenerator(double dmin, double dmax, bool orbitalwise, bool periodic, unsigned long around,
                             std::string typeA, std::string typeB);
  //! appends one bond to _interactions, or skips it with a warning when an atom has no basis function
  void _appendInteraction(const AtomPtr& atom1, const AtomPtr& atom2, double distance, bool orbitalwise,
                          const Eigen::Vector3d& translation, bool absolute);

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
  //! with "RealSpaceOverlap" [layers L], writes the matrices of the translations within L
  //! lattice steps to "RealSpaceOverlaps.tervane"
  void _WriteRealSpaceOverlapMatrix();
  // ------------------------------------------------------------ basis rotations: internal steps
  //! the shortest bond of the atom at atomFrac longer than 0.1 Angstrom over every atom and
  //! the 27 translations of -1, 0, 1 cells: its unit vector, the partner's fractional
  //! position and the rotation (axis, angle in radians) that turns x onto it; false
  //! when there is no such bond
  bool rotateBasisToShortestBondPart1(const Eigen::Vector3d& atomFrac, Eigen::Vector3d& firstBond,
                                      Eigen::Vector3d& partnerFrac, Eigen::Vector3d& axis, double& angle) const;
  //! the next bond (another partner, not within 0.1 degree of -firstBond): the signed angle
  //! (radians) about the atom's current x direction currentX that turns its current y
  //! direction currentY onto the unit part of the bond perpendicular to firstBond, and the
  //! axis currentY x that part; false when there is no such bond
  bool rotataBasisToShortedBondPart2(const Eigen::Vector3d& atomFrac, const Eigen::Vector3d& firstBond,
                                     const Eigen::Vector3d& partnerFrac, const Eigen::Vector3d& currentX,
                                     const Eigen::Vector3d& currentY, double& angle, Eigen::Vector3d& axis) const;

  //! lower end of the energy window, eV, absolute (Fermi level included)
  double _energyRangeMin;
  //! upper end of the energy window, eV, absolute
  double _energyRangeMax;
  //! 1/sigma of the Gaussian smearing, 1/eV
  double _inverseGaussianSmearingWidth;
  //! number of points of the energy grid, the row count of every energy curve
  int _energyRangePoints;
  //! decimal places of the energy-resolved files as _getDecimalPlaces chose them; -1
  //! until then, so that an unusable value is reported once, not once per file
  int _decimalPlaces = -1;
  //! the window's ends relative to the Fermi level, eV, as the control file or the
  //! calculation gave them, before their ordering and the Fermi-level alignment: an
  //! archive load starts from these, so that it aligns the same ends the same way
  double _requestedEnergyRangeLower;
  //! the upper counterpart of _requestedEnergyRangeLower
  double _requestedEnergyRangeUpper;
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
  //! element (mu, nu): function mu displaced by the translation with function nu at home.
  //! Since S(-T) = S(T)^T, calcOverlapMatrixReal leaves the translations before 0 (in the
  //! order z, y, x) empty; an empty matrix whose mirror is not empty stands for its transpose
  boost::multi_array<Eigen::MatrixXd, 3> _realOverlap;
  //! see getOverlapCutOffRadius and getLeftOutOverlapBound
  double _overlapCutOffRadius = std::numeric_limits<double>::quiet_NaN();
  double _leftOutOverlapBound = std::numeric_limits<double>::quiet_NaN();
  //! the real-space overlaps being filled ahead of calcOverlapMatrixReal; null when none are
  std::shared_ptr<RealSpaceOverlapFill> _overlapsAhead;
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
  //! the valence shells of the data sets that the default basis lacks and its basis set holds
  std::vector<ValenceShellsToAdd> _valenceShellsToAdd;
  //! the angular momenta of the PAW data sets' partial waves, per element symbol (trimmed)
  std::map<std::string, std::set<int>> _partialWaveAngularMomenta;
  //! true when the occupations are tetrahedron weights
  bool _occupationsAreTetrahedronWeights = false;
  //! what the bands beyond the band cut hold, as noteElectronsBeyondCut kept it
  struct BeyondCut {
    double electrons = 0.0;
    size_t highestOccupiedBand = 0;
    size_t calculationBands = 0;
    double aboveLevel = 0.0;
    std::vector<double> perSpin;
    bool noted = false;
  } _beyondCut;

 private:
  //! step(k) for every k-point, side by side; the blocks the k-points add to shared result
  //! files are written in k-point order, and the first failure in k-point order is raised
  void _forEachKpointWritingInOrder(const std::function<void(std::size_t)>& step);
  //! the run-log line on the degenerate levels left out at the band cut, from the bands
  //! each k-point left out per spin; a warning when they held electrons
  void _reportLevelsLeftOutAtCut(const std::vector<std::vector<size_t>>& leftOut) const;
  //! a warning when some band spills less than exact overlaps allow, which only the overlaps
  //! left out beyond the cut-off radius can bring about, naming a radius whose left-out
  //! overlaps can move that band by no more than a hundredth of a percentage point
  void _warnOfSpillingsMovedByCutOverlaps() const;
  //! steps 2 to 7 of the window: order, check, point count, Fermi-level alignment, storage
  void _setEnergyRange(double lower, double upper);

  // ------------------------------------------------------------ projection archive
  friend class boost::serialization::access;
  //! the archived members in their fixed order; one body writes and reads the projection archive
  template <class Archive>
  void serialize(Archive& archive, const unsigned int version);
};
