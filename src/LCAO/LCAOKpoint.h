#pragma once
// One k-point of the crystal in the local basis. The projection leaves here,
// per spin channel, the transfer matrix T_s(mu, b) = <chi_mu|psi_b> between the
// basis functions and the plane-wave bands, with the band energies and
// occupations. From then on the k-point passes through a fixed sequence of
// states, each run for every k-point before the next:
//   coefficients C_s = S(k)^-1 T_s and the overlap matrix S(k)
//   -> band overlaps O_s = C_s^H S(k) C_s and spillings
//   -> re-orthonormalised bands C_s O_s^-1/2 (unless switched off)
//   -> density matrix P(k)
//   -> orthogonalised basis S(k)^1/2 C_s, S(k) = 1, and Hamilton matrices H_s(k)
//   -> density matrix again, then the Hamilton matrices are released.
// Which analysis sees which basis follows from where the driver calls it.
//
// Notation: N basis functions (indices mu, nu, in the crystal's basis order), M
// bands kept at the k-point (index b), spin channel s of nspins.

#include <Eigen/Core>
#include <algorithm>
#include <boost/shared_ptr.hpp>
#include <memory>
#include <boost/serialization/access.hpp>
#include <complex>
#include <cstddef>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "IO/orderedResultBlocks.h"
#include "common/Kpoint.h"
#include "common/UnitCell.h"

class LCAOCrystal;
class PAWKpoint;
struct PlotRequestLine;

//! a spin channel of a k-point whose kept bands do not span the local basis
struct RankDeficientBands {
  //! the k-point's index, from 0
  size_t kpoint;
  //! the spin channel, from 0
  size_t spin;
  //! the smallest eigenvalue of its band overlaps before the re-orthonormalisation
  double smallestEigenvalue;
  //! sum over the kept bands of occupation times (1 - norm) after the re-orthonormalisation:
  //! what band combinations the basis cannot hold, left as projected, take from the charges
  //! (occupations as the file gives them, not weighted by the k-point)
  double occupationNotHeld = 0.0;
  //! the part of occupationNotHeld in the bands above the level the bands were split at
  double occupationNotHeldAboveLevel = 0.0;
};

struct HermitianEigenDecomposition;

class LCAOKpoint : public Kpoint {
 public:
  //! the LCAO twin of pawKpoint in lcaoCrystal (not owned): the crystal's band count,
  //! the plane-wave k-point's fractional coordinates and weight (the plane-wave k-point
  //! itself is not kept), the shared unit cell and index; every matrix empty
  LCAOKpoint(LCAOCrystal* lcaoCrystal, boost::shared_ptr<PAWKpoint> pawKpoint, UnitCellPtr unitCell, int index);
  //! an empty k-point without crystal, for the projection archive to fill
  LCAOKpoint();
  //! member-wise: every matrix copied in full, the unit cell shared, the crystal pointer copied
  LCAOKpoint(const LCAOKpoint& other) = default;
  virtual ~LCAOKpoint() = default;

  // ------------------------------------------------------------ access
  //! S(k), N x N
  const Eigen::MatrixXcd& getOverlapMatrix() const { return _overlapMatrix; }
  //! P(k), N x N, summed over the spin channels
  const Eigen::MatrixXcd& getDensityMatrix() const { return _densityMatrix; }
  //! H_s(k), N x N, eV; only between calculateFockianMatrix and freeFockianMatrix
  const Eigen::MatrixXcd& getFockianMatrix(int spin) const { return _fockianMatrix[spin]; }
  //! number of spin channels whose H_s(k) is held now (0 before and after the Hamilton step)
  size_t getNumberOfFockianMatrices() const { return _fockianMatrix.size(); }
  //! band energies of spin, eV (absolute), length M
  const Eigen::VectorXd& getEigenvalues(int spin) const { return _eigenvalues[spin]; }
  //! band occupations of spin as the DFT program gives them, length M
  const Eigen::VectorXd& getOccupationNumbers(int spin) const { return _occupationNumbers[spin]; }
  //! band energies of every spin, eV (absolute), one vector of length M per spin
  const std::vector<Eigen::VectorXd>& getEigenvalueLists() const { return _eigenvalues; }
  //! band occupations of every spin, one vector of length M per spin
  const std::vector<Eigen::VectorXd>& getOccupationNumberLists() const { return _occupationNumbers; }
  //! C_s, N x M
  const Eigen::MatrixXcd& getCoefficientMatrix(int spin) const { return _coefficientMatrix[spin]; }
  //! number of spin channels that hold a coefficient matrix
  size_t getNumberOfCoefficientMatrices() const { return _coefficientMatrix.size(); }
  //! the crystal the k-point belongs to (not owned)
  LCAOCrystal* getLCAOCrystal() const { return _lcaoCrystal; }
  //! M, the number of bands kept
  size_t getNumberOfBands() const { return _numberOfBands; }
  //! spilling per spin channel (fraction, 0.05 is 5 %)
  Eigen::VectorXd getSpilling() const { return _spilling; }
  //! charge spilling per spin channel (fraction)
  Eigen::VectorXd getChargeSpilling() const { return _chargeSpilling; }
  //! Cartesian reciprocal coordinates without 2 pi, 1/Angstrom; filled from the fractional
  //! ones on the first call that finds them zero. Writes the k-point: call it only from
  //! the thread that owns the k-point.
  Eigen::Vector3d getCoordinatesRec();

  //! replaces the band energies (eV), one vector of length M per spin
  void setEigenvalues(const std::vector<Eigen::VectorXd>& eigenvalues) { _eigenvalues = eigenvalues; }
  //! replaces the band occupations, one vector of length M per spin
  void setOccupationNumbers(const std::vector<Eigen::VectorXd>& occupations) { _occupationNumbers = occupations; }
  //! replaces the transfer matrices, one N x M matrix per spin
  void setTransferMatrix(const std::deque<Eigen::MatrixXcd>& transferMatrix) { _transferMatrix = transferMatrix; }
  //! the least spilling of each band, one vector per spin, below which the spillings are
  //! refused, naming what they were taken from (source: the data sets and files)
  void setSpillingFloors(const std::vector<Eigen::VectorXd>& floors, const std::string& source) {
    _spillingFloors = floors;
    _spillingFloorSource = source;
  }
  //! replaces the energies (eV, absolute) of the first band beyond the kept ones, one per
  //! spin; empty when the calculation has no band beyond them
  void setEnergiesBeyondCut(const std::vector<double>& energies) { _energiesBeyondCut = energies; }
  //! replaces C_s of an existing spin channel
  void setCoefficientMatrix(const Eigen::MatrixXcd& coefficientMatrix, size_t spin) {
    _coefficientMatrix[spin] = coefficientMatrix;
  }
  //! replaces S(k)
  void setOverlapMatrix(const Eigen::MatrixXcd& overlapMatrix) {
    _overlapMatrix = overlapMatrix;
    _overlapDecomposition.reset();
  }

  // ------------------------------------------------------------ matrix elements
  // The innermost loops of the energy-resolved analyses call these once per
  // k-point, band and basis pair; the row function carries the conjugate.

  //! C_s(nu, b) conj(C_s(mu, b))
  std::complex<double> getCoeffMatrixRealElementOnTheFly(int spin, int band, int mu, int nu) const {
    const Eigen::MatrixXcd& c = _coefficientMatrix[spin];
    return c(nu, band) * std::conj(c(mu, band));
  }
  //! Re( H_s(mu, nu) C_s(nu, b) conj(C_s(mu, b)) )
  double getCohpMatrixRealElementOnTheFly(int spin, int band, int mu, int nu) const {
    return std::real(_fockianMatrix[spin](mu, nu) * getCoeffMatrixRealElementOnTheFly(spin, band, mu, nu));
  }
  //! Re( C_s(nu, b) conj(C_s(mu, b)) S(mu, nu) )
  double getDosMatrixRealElementOnTheFly(int spin, int band, int mu, int nu) const {
    return std::real(getCoeffMatrixRealElementOnTheFly(spin, band, mu, nu) * _overlapMatrix(mu, nu));
  }

  // ------------------------------------------------------------ blocks for shared result files
  //! while on, the blocks this k-point appends to shared result files (band-wise spillings,
  //! band overlaps, the matrices of "writeMatricesToFile") are kept instead of written, so
  //! that a caller running k-points side by side can write them in k-point order
  void keepFileBlocks(bool keep) { _keepFileBlocks = keep; }
  //! a block for a shared result file, and what to say when it cannot be written
  using FileBlock = ResultFileBlock;
  //! the kept blocks in the order they came; the list is emptied
  std::vector<FileBlock> takeKeptFileBlocks();

  // ------------------------------------------------------------ coefficients and spillings
  //! S(k) as the Bloch sum of the crystal's real-space overlap matrices and C_s = S(k)^-1 T_s
  //! for every spin; with "writeMatricesToFile" appends S(k), T_s and C_s to their files;
  //! releases T_s. Does nothing when the coefficient matrices exist already; throws
  //! std::logic_error when the crystal holds no real-space overlap matrices.
  void calculateCoefficientMatrixFromTransferMatrix();
  //! band overlaps, then spillings
  void calculateSpilling();
  //! O_s = C_s^H S(k) C_s for every spin
  void _calculateBandOverlaps();
  //! spilling and charge spilling per spin from the diagonals of O_s; with
  //! "bandwiseSpilling" keeps the value of every band and appends them to their file
  void _calculateSpilling();
  //! an "ERROR: " line for the first band of spin whose spilling (lost) lies below its floor
  //! by more than the overlaps left out beyond the cut-off radius can hold; a band below the
  //! floor by less is noted in getCutOverlapShortfall
  void _refuseSpillingBelowFloor(std::size_t spin, const Eigen::VectorXd& lost);
  //! a band whose spilling lies below the least that exact overlaps allow, by no more than
  //! the overlaps left out beyond the cut-off radius can hold of it: proof that they move it
  struct CutOverlapShortfall {
    bool found = false;
    std::size_t spin = 0;
    Eigen::Index band = 0;
    //! fractions: the band's spilling, its floor and how far below it the left-out overlaps may take it
    double spilling = 0.0, floor = 0.0, allowance = 0.0;
    //! |C_b|^2 of the band
    double coefficientNorm = 0.0;
  };
  //! the band (of any spin) that lies farthest below its floor within the allowance; found is
  //! false when none does
  const CutOverlapShortfall& getCutOverlapShortfall() const { return _cutOverlapShortfall; }

  // ------------------------------------------------------------ real-space plots of the bands
  //! writes the plots that the "printLCAORealSpaceWavefunction kpoint " + (index + 1) + " "
  //! lines ask for, one file "LCAOWaveFunction" + suffix + "PlotOfSpin" s "Kpoint" k
  //! (+ plotRequestFilenameTag of the line) "band" b per line, spin and band; nothing
  //! without such a line, and a warning for a request that holds no point. Throws after an
  //! "ERROR: " line when a file cannot be written.
  void printRealspaceWavefunction(std::string suffix);
  //! every band of every spin at nPoints = pointsPerAngstrom x length points from startPoint
  //! to endPoint (fractional, both ends included), into the files of request
  void printRealspaceWavefunctionAlongLine(Eigen::Vector3d startPoint, Eigen::Vector3d endPoint,
                                           int pointsPerAngstrom, std::string suffix, const PlotRequestLine& request);
  //! the bands of bandlist (0-based; every band when empty; others skipped with a
  //! "WARNING: ") of every spin on the grid of the box from startPoint to endPoint
  //! (fractional), into the files of request
  void printRealspaceWavefunctionBoxed(Eigen::Vector3d startPoint, Eigen::Vector3d endPoint, int pointsPerAngstrom,
                                       std::string suffix, std::vector<int> bandlist, const PlotRequestLine& request);
  //! psi_s,b at the points given as columns of plotCoordinatesFrac (3 x P, fractional):
  //! the Bloch sum over the lattice translations within +-5 cells of every basis function
  //! closer than "overlapCutOffRadius" (default 12 Angstrom); realspaceWavefunction must hold
  //! P entries and is overwritten
  void realspaceWavefunctionValues(int band, int spin, const Eigen::Matrix3Xd& plotCoordinatesFrac,
                                   Eigen::ArrayXcd* realspaceWavefunction) const;

  // ------------------------------------------------------------ bookkeeping
  //! keeps the first numberOfBands bands: transfer and coefficient matrices, energies,
  //! occupations and band overlaps are cut (or padded with zeros) to that count; a cut
  //! keeps the energies of the first band it drops (see setEnergiesBeyondCut)
  void setNumberOfBands(size_t numberOfBands);
  //! where the last kept band and the first one beyond the cut belong to one degenerate
  //! level (bandsOfLevelAtCut), leaves that level's kept bands out as well: their
  //! coefficient columns become zero, and the spillings and the re-orthonormalisation pass
  //! them by. Needs the coefficient matrices. Returns the bands left out, per spin.
  const std::vector<size_t>& leaveOutLevelAtCut();
  //! the bands at the top of spin channel spin that leaveOutLevelAtCut left out
  size_t getBandsLeftOut(size_t spin) const { return spin < _bandsLeftOut.size() ? _bandsLeftOut[spin] : 0; }
  //! the bands of spin that are kept: all but those left out at the cut
  Eigen::Index keptBands(size_t spin) const {
    const Eigen::Index bands =
        spin < _coefficientMatrix.size() ? _coefficientMatrix[spin].cols() : static_cast<Eigen::Index>(_numberOfBands);
    return bands - std::min(bands, static_cast<Eigen::Index>(getBandsLeftOut(spin)));
  }

  // ------------------------------------------------------------ re-orthonormalisation
  //! C_s <- C_s O_s^-1/2 for every spin (needs the current O_s); tests the new band overlaps
  //! against the identity (orthonormalityTolerance), appends those of a failing spin to the
  //! band-overlaps file, dumps the new C_s with "writeMatricesToFile" and empties the band
  //! overlaps. Returns the number of spin channels that passed.
  //! A spin channel whose O_s is rank-deficient (bandOverlapsAreRankDeficient) is instead
  //! orthonormalised lower bands first: Loewdin within the bands up to the channel's level
  //! in splitLevels (bandSplitLevels; whole degenerate levels), the others made orthogonal
  //! to them and then Loewdin among themselves; near-null directions of the lower set take
  //! unit vectors of the basis part no band spans where their projections reach into it, in
  //! every direction they need, by more than rounding (so that the calculation, not the
  //! rounding, fixes the vectors and their phases); elsewhere, and in the upper set, such
  //! directions stay as projected, and their occupations count in occupationNotHeld.
  //! Without splitLevels, or where a channel's level is not a number or the k-point lacks
  //! band energies, the lower bands are those that hold electrons. Such channels are
  //! appended to rankDeficient when given.
  //! A channel with bands left out at the cut takes the same way through its kept bands
  //! (the others stay zero), and is appended only when those are rank-deficient themselves.
  int orthonormalizeBands(std::vector<RankDeficientBands>* rankDeficient = nullptr,
                          const std::vector<double>* splitLevels = nullptr);

  // ------------------------------------------------------------ density and Hamilton matrices
  //! P(mu, nu) = sum_s (3 - nspins) sum_b f_s(b) conj(C_s(mu, b)) C_s(nu, b), from the
  //! coefficients as they are now; f_s the given occupations (one vector per spin, as
  //! getOccupationNumberLists), else the file's
  void calculateDensityMatrix(const std::vector<Eigen::VectorXd>* occupations = nullptr);
  //! D(mu, nu) = S(mu, nu) P(mu, nu) element by element (no conjugate, no weight), N x N; the
  //! real parts of row mu, summed with the k-point weights, give mu's Mulliken gross population.
  //! Throws after an "ERROR: " line when S(k) and P(k) differ in shape.
  Eigen::MatrixXcd calculateDSmatrix() const;
  //! unless "doNotOrthogonalizeBasis": C_s <- S(k)^1/2 C_s and S(k) <- 1; then one H_s(k) per
  //! spin, S C_s E_s C_s^H S (or C_s E_s C_s^-1 with "forceV1HMatrix"), replacing any held
  //! before; dumps with "writeMatricesToFile"
  void calculateFockianMatrix();
  //! releases the Hamilton matrices
  void freeFockianMatrix();

  //! accuracy with which re-orthonormalised band overlaps must be the identity
  static constexpr double orthonormalityTolerance = 1e-5;
  //! band overlaps whose smallest eigenvalue is at most this times the largest belong to
  //! bands that do not span the local basis: a band combination keeps less than 1 % of
  //! its norm in it, and O_s^-1/2 would scale it up tenfold or more
  static constexpr double rankDeficiencyThreshold = 1e-2;
  //! occupations above this (in magnitude) make a band count for the charge spilling
  static constexpr double occupiedBandThreshold = 1e-4;
  //! eV: neighbouring bands closer than this belong to one degenerate level, and k-points
  //! whose bands agree within it have equal spectra. An argued bound, since no program
  //! records one for how far apart it leaves the bands of a level that symmetry binds:
  //! - ABINIT records residm (the largest ||(H - eS)psi||^2 over the bands outside its nbdbuf
  //!   buffer, in its header and main output), and for a Hermitian H an energy lies at most
  //!   sqrt(residm) from an eigenvalue (Weinstein; with PAW's S, sqrt(residm / s_min), the
  //!   smallest eigenvalue s_min of S being in no file). But the buffer bands have no bound;
  //!   after tolvrs or toldfe, residm is that of the slowest band (up to 1e-4 Ha^2, 0.6 eV
  //!   for a pair, far beyond the gaps between distinct levels); and a real-space grid that a
  //!   fractional translation does not map onto itself splits a level of the program's own
  //!   Hamiltonian, which no residual shows (ABINIT at X in Si on a fine grid of 30 points:
  //!   1.6e-6 eV, 1.7 times twice the residual's bound).
  //! - pw.x's Davidson solver stops once no band energy moved by more than its threshold in
  //!   an iteration, which bounds no error; VASP's EDIFF is a change of the total energy, and
  //!   its vasprun.xml prints energies to 1e-4 eV (equal ones read at most 1e-4 eV apart).
  //! In valid runs the bands of such a level lie up to 7e-4 eV apart (pw.x with nosym on a
  //! grid of 15 points, the glide of diamond broken; VASP's upper bands after EDIFF
  //! 1e-4); levels that symmetry does not bind mostly lie further apart, and two that come
  //! closer are mixed by the solver all the same.
  static constexpr double degenerateLevelTolerance = 1e-3;
  //! reciprocal coordinates closer to zero than this are taken as not yet filled
  static constexpr double unsetCoordinatesTolerance = 1e-12;

 protected:
  //! empties every member: no crystal, no unit cell, 0 bands, every matrix and list empty
  void _LCAOKpointInit();

  //! the crystal that holds the k-point; the source of N, nspins and the real-space overlaps
  LCAOCrystal* _lcaoCrystal;
  //! the crystal's unit cell, shared
  UnitCellPtr _unitCell;
  //! M, the number of bands kept at this k-point
  size_t _numberOfBands;
  //! spilling per spin channel (fraction)
  Eigen::VectorXd _spilling;
  //! charge spilling per spin channel (fraction)
  Eigen::VectorXd _chargeSpilling;
  //! M x nspins spilling of every band (fraction), column s for spin s; only with "bandwiseSpilling"
  Eigen::MatrixXd _bandwiseSpilling;
  //! see keepFileBlocks
  bool _keepFileBlocks = false;
  //! blocks kept while _keepFileBlocks is on
  std::vector<FileBlock> _keptFileBlocks;
  //! appends text to the result file fileName (or keeps it, see keepFileBlocks); failure
  //! names what could not be written
  void _appendFileBlock(const std::string& fileName, const std::string& text, const std::string& failure);
  //! as above, with the block's own messages
  void _appendFileBlock(FileBlock block);
  //! _appendFileBlock for a block of "writeMatricesToFile"
  void _appendMatrixBlock(const std::string& fileName, std::string text);
  //! T_s, N x M per spin, from the projection; released once C_s exists
  std::deque<Eigen::MatrixXcd> _transferMatrix;
  //! see setSpillingFloors; empty for a projection loaded from an archive
  std::vector<Eigen::VectorXd> _spillingFloors;
  std::string _spillingFloorSource;
  //! see getCutOverlapShortfall
  CutOverlapShortfall _cutOverlapShortfall;
  //! C_s, N x M per spin: column b holds band b on the basis functions
  std::deque<Eigen::MatrixXcd> _coefficientMatrix;
  //! H_s(k), N x N per spin, eV; only between calculateFockianMatrix and freeFockianMatrix
  std::deque<Eigen::MatrixXcd> _fockianMatrix;
  //! O_s = C_s^H S(k) C_s, M x M per spin
  std::deque<Eigen::MatrixXcd> _bandOverlaps;
  //! band energies, eV (absolute), one vector of length M per spin
  std::vector<Eigen::VectorXd> _eigenvalues;
  //! band occupations as the DFT program gives them, one vector of length M per spin
  std::vector<Eigen::VectorXd> _occupationNumbers;
  //! S(k), N x N, Hermitian
  Eigen::MatrixXcd _overlapMatrix;
  //! the eigen-decomposition of S(k), made ahead by a thread that would otherwise wait;
  //! null when there is none, and dropped whenever S(k) changes
  std::shared_ptr<HermitianEigenDecomposition> _overlapDecomposition;
  //! P(k), N x N, summed over the spin channels; rebuilt by calculateDensityMatrix
  Eigen::MatrixXcd _densityMatrix;
  //! energy (eV, absolute) of the first band beyond the kept ones, per spin; empty when none
  std::vector<double> _energiesBeyondCut;
  //! per spin, the bands at the top left out with the degenerate level at the cut; empty
  //! before leaveOutLevelAtCut and after loading a projection archive
  std::vector<size_t> _bandsLeftOut;

 private:
  //! the k-point in the titles of the matrix files: index + 1, " at ", fractional coordinates
  std::string _matrixFileLabel() const;
  //! C_s <- S(k)^1/2 C_s for every spin and S(k) <- 1; dumps with "writeMatricesToFile"
  void orthogonalizeCoefficientMatrix();
  //! the decompositions of the first spin channel that _decomposeAhead makes
  struct DecompositionsAhead;
  //! true when a thread this k-point shares would wait while the first channel's band
  //! overlaps are decomposed, and S(k) is not decomposed yet
  bool _decompositionsAheadPay() const;
  //! decomposes, side by side, S(k) (kept for the Hamilton matrices where it succeeds), the
  //! first channel's band overlaps and the overlaps among its bands up to splitLevel; throws
  //! what the band overlaps' decomposition threw
  void _decomposeAhead(double splitLevel, DecompositionsAhead* ahead);
  //! the re-orthonormalisation of one spin channel, Loewdin or lower bands first (see
  //! orthonormalizeBands), with what ahead holds for it (may be null); a rank-deficient
  //! channel is appended to rankDeficient when given
  void _orthonormalizeChannel(size_t spin, double splitLevel, DecompositionsAhead* ahead,
                              std::vector<RankDeficientBands>* rankDeficient);
  //! RankDeficientBands::occupationNotHeld of channels[first..] from the current band overlaps
  void _countOccupationNotHeld(std::vector<RankDeficientBands>& channels, size_t first,
                               const std::vector<double>& splitLevels) const;
  //! appends the band overlaps of every spin channel that is not orthonormal to the
  //! band-overlaps file; returns the number of channels that are
  int _appendBandOverlapsNotOrthonormal();
  //! with "writeMatricesToFile", appends the re-orthonormalised C_s to their file
  void _appendOrthonormalizedCoefficients();
  //! an S-orthonormal basis of the part of the basis space outside that of heldBasis
  //! (S-orthonormal columns): the directions no orthonormalised band spans
  Eigen::MatrixXcd _freeBasisDirections(const Eigen::MatrixXcd& heldBasis) const;
  //! the re-orthonormalisation of a rank-deficient spin channel (see orthonormalizeBands);
  //! directions with an overlap eigenvalue at most nullFloor keep their length. The
  //! decomposition of the lower bands' overlaps when it was made ahead, else null.
  void _orthonormalizeLowerBandsFirst(size_t spin, double nullFloor, double splitLevel,
                                      const HermitianEigenDecomposition* lowerDecomposition = nullptr);
  //! the kept bands of spin in the set orthonormalised first, and the others, in band order:
  //! whole degenerate levels whose lowest band lies at most degenerateLevelTolerance above
  //! splitLevel (eV); where splitLevel is not a number or the energies are missing, the
  //! levels that hold electrons
  void _lowerAndUpperBands(size_t spin, double splitLevel, std::vector<Eigen::Index>& lower,
                           std::vector<Eigen::Index>& upper) const;
  //! the band overlaps of spin among the given bands
  Eigen::MatrixXcd _bandOverlapsAmong(size_t spin, const std::vector<Eigen::Index>& bands) const;

  // ------------------------------------------------------------ projection archive
  friend class boost::serialization::access;
  //! the archived members in their fixed order; one body writes and reads the projection archive
  template <class Archive>
  void serialize(Archive& archive, const unsigned int version);
};

//! k-points are shared by the crystal, its copies and the projection's k-point map
typedef boost::shared_ptr<LCAOKpoint> LCAOKpointPtr;

//! the extreme eigenvalues of the Hermitian part of band overlaps (both 0 for no bands)
struct BandOverlapSpectrum {
  double smallest = 0.0;
  double largest = 0.0;
};
BandOverlapSpectrum bandOverlapSpectrum(const Eigen::MatrixXcd& bandOverlaps);
//! true when the smallest eigenvalue is at most LCAOKpoint::rankDeficiencyThreshold times
//! the largest; false when either is not a number
bool bandOverlapsAreRankDeficient(const BandOverlapSpectrum& spectrum);

//! what band combinations the basis cannot hold take from the charges, per cell (weighted by
//! the k-points), and what the run can tell of their cause
struct ElectronsNotHeld {
  ElectronsNotHeld(double total = 0.0) : total(total) {}  // NOLINT: a count alone is the common case
  //! signed as the occupations are
  double total = 0.0;
  //! the part in states above the level the bands were split at
  double aboveLevel = 0.0;
  //! true when the occupations are tetrahedron weights, which reach states far above the level
  bool tetrahedronWeights = false;
  //! what helps the basis hold the rest, as whole sentences; "" for nothing to say
  std::string basisAdvice;
};

//! "<x> electrons per cell, which <results> miss" for x above zero; below zero (weights
//! below zero), that <results> leave them out and so hold |x| electrons per cell more than the
//! occupations
std::string electronsLeftOutText(double electrons, const std::string& results);

//! the run-log warning for the spin channels of k-points whose bands do not span the local
//! basis (k-points and spins counted from 1, at most 20 k-points listed per spin); empty
//! when there are none. The electrons not held are named when their magnitude exceeds
//! LCAOKpoint::occupiedBandThreshold, their part above the level where that does too.
std::string rankDeficiencyWarning(std::vector<RankDeficientBands> rankDeficient, size_t spins, size_t kpoints,
                                  const ElectronsNotHeld& electronsNotHeld = {});
//! the one-line summary of that warning for the end of the run, for `deficient` channels
std::string rankDeficiencySummary(size_t deficient, size_t spins, size_t kpoints,
                                  const ElectronsNotHeld& electronsNotHeld = {});
//! the clause on electrons that tetrahedron weights put in states above the Fermi level,
//! which the basis holds only in part: how many, and that a smearing run of the same bands
//! holds them; "" where that part is within LCAOKpoint::occupiedBandThreshold
std::string tetrahedronWeightsAboveLevelClause(double electronsAboveLevel);

//! the number of bands at the top of energies (ascending, eV) that share one degenerate
//! level with the next band at nextEnergy: each within tolerance of the one above it; 0
//! when the next band lies further away
size_t bandsOfLevelAtCut(const Eigen::VectorXd& energies, double nextEnergy, double tolerance);
//! for each band of energies (ascending, eV), the index of its degenerate level, counted
//! from 0: neighbours within tolerance of each other share a level
std::vector<size_t> degenerateLevels(const Eigen::VectorXd& energies, double tolerance);

//! per k-point, the occupations of every spin (as LCAOKpoint::getOccupationNumberLists) with
//! each set of equivalent states given the mean of its occupations, weighted by the k-point
//! weights: the bands of one degenerate level (LCAOKpoint::degenerateLevelTolerance) and,
//! among k-points of positive weight, a set of one star of the crystal's symmetry (stars[k],
//! the first k-point of k's star, as kpointStars gives it; a point beyond the list is a star
//! of its own) whose band energies of every spin agree band by band within that tolerance
//! for every pair of its members and for no member and a point of its star outside it.
//! Points of equal spectra in different stars keep their own occupations: tetrahedron
//! weights tell them apart by their neighbours, which no symmetry relates. Within a star
//! the spectra still decide, for an order (magnetic, or a structure only nearly symmetric)
//! that breaks the symmetry; points that agree only through a chain of neighbours (its ends
//! further apart) keep their own occupations. The weighted sums of the occupations are kept.
//! A smearing gives equivalent states one occupation already; tetrahedron weights follow
//! how the grid was cut into tetrahedra, which no symmetry of the crystal respects, and
//! single out bands of a level by the order a solver left them in. A set whose occupations
//! are equal keeps them as they are.
std::vector<std::vector<Eigen::VectorXd>> occupationsAveragedOverEquivalentStates(
    const std::vector<LCAOKpointPtr>& kpoints, size_t spins, const std::vector<size_t>& stars);

//! per spin channel, the energy (eV) up to which a rank-deficient k-point's bands are
//! orthonormalised first (see LCAOKpoint::orthonormalizeBands). A channel whose every
//! state at the k-points of positive weight is full or empty (within
//! LCAOKpoint::occupiedBandThreshold) splits at its highest full state, wherever the
//! Fermi level lies in its gap; any other channel at fermiLevel (not a number when that is
//! not finite). No channel's level depends on how the program weighted its fractional
//! states, so k-points that symmetry makes equivalent, and one set of bands occupied by
//! any scheme at one level, are split alike.
//! A run that held its moment fixed has a level per channel; the readers lower each
//! channel's energies by the distance of its own level from the one level fermiLevel
//! (energyOnSharedFermiLevel), so at fermiLevel each channel splits at its own level, and
//! a state between the two levels falls on the side of its own channel's level.
std::vector<double> bandSplitLevels(const std::vector<LCAOKpointPtr>& kpoints, size_t spins, double fermiLevel);

//! true when the moduli of the band overlaps are the identity within tolerance: every
//! diagonal modulus d with |d - 1| <= tolerance min(d, 1), every other modulus at most
//! tolerance; a not-a-number entry fails
bool bandOverlapsAreOrthonormal(const Eigen::MatrixXcd& bandOverlaps, double tolerance);

//! the block of the band-overlaps file for spin (from 0) at the k-point coordinatesFrac:
//! two title lines, the largest |O_ij| - delta_ij and the moduli |O_ij|, one row per line
std::string bandOverlapsFileBlock(int spin, const Eigen::Vector3d& coordinatesFrac,
                                  const Eigen::MatrixXcd& bandOverlaps);
