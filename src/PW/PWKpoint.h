#pragma once
// One k-point of the plane-wave calculation: its plane-wave set, in the order
// in which the DFT program stores the coefficients, and its bands. Plane wave
// j is entry j of every list here and coefficient j of every band.
//
// Cartesian reciprocal vectors carry the factor 2 pi (1/Angstrom); fractional
// ones are in units of the reciprocal lattice vectors.

#include <Eigen/Core>
#include <boost/shared_ptr.hpp>

#include <cstddef>
#include <deque>
#include <memory>
#include <vector>

#include "PW/PWBand.h"
#include "PW/PlanewaveCoefficientSource.h"
#include "common/Kpoint.h"

class PWKpoint;

//! the coefficients that are in memory in the k-point's bands
class CoefficientsInMemory : public PlanewaveCoefficientSource {
 public:
  explicit CoefficientsInMemory(const PWKpoint& kpoint) : _kpoint(kpoint) {}
  void read(int spin, Eigen::Index first, Eigen::Index count, Eigen::Index numberOfBands,
            std::complex<double>* chunk) override;
  bool holds(std::size_t band, int spin) const override;
  bool readsConcurrently() const override { return true; }
  bool readsAnyPlanewaves() const override { return true; }
  void readAt(int spin, const Eigen::Index* planewaves, Eigen::Index count, Eigen::Index numberOfBands,
              std::complex<double>* chunk) override;

 private:
  const PWKpoint& _kpoint;
};

//! the plane waves of one block of a pass: first .. first+count-1, or, in a pass over
//! pairs, planewaves[0 .. count-1], each with its partner, the plane wave at -(k+G)
struct PlanewaveRange {
  Eigen::Index first = 0;
  Eigen::Index count = 0;
  const Eigen::Index* planewaves = nullptr;
  bool paired() const { return planewaves != nullptr; }
  //! the block's i-th plane wave (of a pair, the first member)
  Eigen::Index planewave(Eigen::Index i) const { return planewaves != nullptr ? planewaves[i] : first + i; }
};

//! one block of plane waves of one spin as a pass hands it on: the coefficients (count x
//! bands; over pairs, 2 count x bands, the first members' rows above their partners', a
//! row of zeros for a plane wave that is its own partner) and, made on first request, their
//! real form (2 count x bands, real parts above imaginary parts; over pairs, the form
//! pairedRightFactor makes)
class PlanewaveBlock {
 public:
  //! the block of the plane waves of range; its real form is made in splitBuffer
  PlanewaveBlock(const PlanewaveRange& range, const Eigen::MatrixXcd& coefficients, Eigen::MatrixXd& splitBuffer)
      : _range(range), _coefficients(coefficients), _split(splitBuffer) {}
  const PlanewaveRange& range() const { return _range; }
  bool paired() const { return _range.paired(); }
  const Eigen::MatrixXcd& coefficients() const { return _coefficients; }
  const Eigen::MatrixXd& split() const;

 private:
  PlanewaveRange _range;
  const Eigen::MatrixXcd& _coefficients;
  Eigen::MatrixXd& _split;
  mutable bool _splitMade = false;
};

//! a sum over the plane waves that a pass feeds slice by slice: each slice's blocks, in
//! their order, to a consumer of the slice alone (made by newSlice), whose sums the pass then
//! adds to this one's in the order of the slices
class PlanewaveBlockConsumer {
 public:
  virtual ~PlanewaveBlockConsumer() {}
  //! called for every block before its spins
  virtual void beginBlock(const PlanewaveRange& range) = 0;
  //! the block's coefficients of spin
  virtual void addBlock(int spin, const PlanewaveBlock& block) = 0;
  //! a consumer with zero sums and scratch of its own that reads this one's set-up (which
  //! must outlive it); its blocks can be added on another thread than this one's
  virtual std::unique_ptr<PlanewaveBlockConsumer> newSlice() const = 0;
  //! adds the sums of slice (made by this consumer's newSlice) to this one's and sets the
  //! slice's sums to zero
  virtual void addSlice(PlanewaveBlockConsumer& slice) = 0;
  //! whether the consumer's sums can be taken over pairs of plane waves k+G, -(k+G), which
  //! holds when its left values of the two are complex conjugates
  virtual bool takesPairs() const { return false; }
};

//! the plane-wave band overlaps O_s(m, n) = sum_j conj(c_mj) c_nj of every spin, one
//! Hermitian rank update of the lower triangle per block
class BandOverlapSums : public PlanewaveBlockConsumer {
 public:
  //! zero sums of numberOfBands x numberOfBands for numberOfSpins spins
  BandOverlapSums(Eigen::Index numberOfBands, std::size_t numberOfSpins);
  void beginBlock(const PlanewaveRange&) override {}
  bool takesPairs() const override { return true; }
  void addBlock(int spin, const PlanewaveBlock& block) override;
  std::unique_ptr<PlanewaveBlockConsumer> newSlice() const override;
  void addSlice(PlanewaveBlockConsumer& slice) override;
  //! the full overlap matrix of spin
  Eigen::MatrixXcd overlaps(int spin) const;

 private:
  //! makes the sums of spin zero in memory when they were set to zero, as the next block
  //! comes (see SplitComplexProductSum)
  void _settle(std::size_t spin);

  std::vector<Eigen::MatrixXcd> _lower;
  //! per spin, whether its sums are zero whatever _lower holds
  std::vector<bool> _zeroPending;
};

class PWKpoint : public Kpoint {
 public:
  //! a k-point at coordinatesFrac with weight and index, no bands and no plane waves
  PWKpoint(const Eigen::Vector3d& coordinatesFrac, double weight, int index);
  virtual ~PWKpoint();

  //! appends one plane wave: G and k + G fractional, recLattice the reciprocal vectors as
  //! columns including 2 pi, totalGridIndex its position in the program's full FFT grid
  void addGvectorToGrids(const Eigen::Vector3d& gFrac, const Eigen::Vector3d& gPlusKFrac,
                         const Eigen::Matrix3d& recLattice, std::size_t totalGridIndex);
  //! room for count plane waves, so that adding that many moves no list (optional)
  void reserveGvectors(std::size_t count);
  //! closes the set of plane waves added since the last reset and computes |k + G|
  void finalizeGrids();
  //! forgets every plane wave, so that the set can be built anew
  void resetGvectors();
  //! creates numberOfBands bands of numberOfSpins spins and numberOfPlanewaves plane waves
  //! with the normalisation constant 1/sqrt(V)
  void setupBands(int numberOfBands, int numberOfPlanewaves, int numberOfSpins, double normalizationConstant);
  //! number of spin channels, 1 or 2
  void setNumberOfSpins(int numberOfSpins) { _numberOfSpins = static_cast<std::size_t>(numberOfSpins); }

  //! loads the missing coefficients of every band, band by band
  void loadCoefficientsToMemory();
  //! releases the coefficients of every band
  void removeCoefficientsFromMemory();
  //! O(m, n) = sum_j conj(c_mj) c_nj over the plane waves, for all band pairs of spin channel
  //! spin; every band's coefficients of that spin must be loaded
  Eigen::MatrixXcd getBandOverlaps(int spin) const;
  //! into block (count x numberOfBands): the coefficients of spin of the bands 0 ..
  //! numberOfBands-1 at the plane waves firstPlanewave .. firstPlanewave+count-1, one column
  //! per band; a column of zeros for a band whose coefficients of that spin are not loaded
  void gatherCoefficients(int spin, Eigen::Index firstPlanewave, Eigen::Index count, Eigen::Index numberOfBands,
                          Eigen::MatrixXcd& block) const;
  //! the same into block, count x numberOfBands with the columns one after another
  void gatherCoefficients(int spin, Eigen::Index firstPlanewave, Eigen::Index count, Eigen::Index numberOfBands,
                          std::complex<double>* block) const;
  //! the same at the plane waves planewaves[0 .. count-1], a row of zeros for a negative one
  void gatherCoefficientsAt(int spin, const Eigen::Index* planewaves, Eigen::Index count, Eigen::Index numberOfBands,
                            std::complex<double>* block) const;
  //! the plane waves paired with their partners at -(k+G): into firsts every plane wave j
  //! whose partner j' is not before it, into partners j' (-1 where j' = j, k+G = 0), in
  //! the order of j; false (and both empty) when some plane wave has no partner, as at a
  //! k-point other than -k up to a reciprocal lattice vector or in a set of half the sphere
  bool planewavePairs(std::vector<Eigen::Index>& firsts, std::vector<Eigen::Index>& partners) const;
  //! N_n of the bands 0 .. numberOfBands-1 for spin: each band's normalisation constant, 0
  //! for a band that source holds no coefficients of (its sums count as 0)
  Eigen::VectorXd normalizationConstants(const PlanewaveCoefficientSource& source, int spin,
                                         Eigen::Index numberOfBands) const;
  //! whether every band holds the coefficients of every spin
  bool hasCoefficientsInMemory() const;
  //! one pass over the plane waves in slices of planewaveSliceSize, each in blocks of
  //! planewaveBlockSize: the coefficients of all bands are taken from source a slice at a
  //! time, and every block of a slice is handed, spin by spin (only spin onlySpin when it is
  //! not negative), to a slice consumer of every consumer, whose sums are then added to the
  //! consumer's in the order of the slices; source.finish() after the last slice. The
  //! slices are shared out among the threads when the pass is not inside a parallel region
  //! and source reads concurrently, with the same sums on any number of threads. The plane
  //! waves are the k-point's (or the first numberOfPlanewaves when that is not negative).
  //! Where every plane wave has its partner at -(k+G), source reads any plane waves and
  //! every consumer takes pairs, the pass goes over the pairs instead, in the same slices
  //! and blocks of pairs.
  void passOverPlanewaves(PlanewaveCoefficientSource& source, const std::vector<PlanewaveBlockConsumer*>& consumers,
                          int onlySpin = -1, Eigen::Index numberOfPlanewaves = -1) const;

  //! the number of plane waves that the products over plane waves take at once: large
  //! enough for the matrix products to run at full speed, small enough that the copied
  //! coefficients and tables of a block stay in the caches and out of the memory peak
  static constexpr Eigen::Index planewaveBlockSize = 128;
  //! the number of plane waves a pass takes from its source at once and sums apart before
  //! adding them to the rest: few enough reads of a file, a window of coefficients far
  //! smaller than a k-point's, slices enough to share out among the threads a large cell's
  //! one k-point, and few enough that adding up their sums costs little (a pass over pairs
  //! takes half as many pairs, the same number of plane waves)
  static constexpr Eigen::Index planewaveSliceSize = 4 * planewaveBlockSize;

  //! number of bands
  std::size_t getNumberOfBands() const { return _numberOfBands; }
  //! number of spin channels
  std::size_t getNumberOfSpins() const { return _numberOfSpins; }
  //! number of plane waves N_G
  std::size_t getNumberOfGvectors() const { return _gvectorsFrac.size(); }
  //! the bands, in the reader's order
  std::deque<PWBand>& getBands() { return _bands; }
  const std::deque<PWBand>& getBands() const { return _bands; }
  //! |k + G_j|, 1/Angstrom with 2 pi
  double getGPlusKlength(std::size_t j) const { return _gPlusKlength(static_cast<Eigen::Index>(j)); }
  const Eigen::VectorXd& getGPlusKlength() const { return _gPlusKlength; }
  //! k + G, Cartesian (1/Angstrom with 2 pi)
  const std::vector<Eigen::Vector3d>& getGPlusKRec() const { return _gPlusKRec; }
  //! k + G, fractional
  const std::vector<Eigen::Vector3d>& getGPlusKFrac() const { return _gPlusKFrac; }
  //! G, Cartesian (1/Angstrom with 2 pi)
  const std::vector<Eigen::Vector3d>& getGvectorsRec() const { return _gvectorsRec; }
  //! G, fractional
  const std::vector<Eigen::Vector3d>& getGvectorsFrac() const { return _gvectorsFrac; }
  //! position of every plane wave's G in the program's full FFT grid
  std::vector<std::size_t>& getTotalGridIndex() { return _totalGridIndex; }
  const std::vector<std::size_t>& getTotalGridIndex() const { return _totalGridIndex; }

 protected:
  //! the bands, in the reader's band order
  std::deque<PWBand> _bands;
  //! number of bands, the length of _bands
  std::size_t _numberOfBands;
  //! number of spin channels, 1 or 2
  std::size_t _numberOfSpins;
  //! k + G Cartesian, 1/Angstrom with 2 pi; N_G entries
  std::vector<Eigen::Vector3d> _gPlusKRec;
  //! k + G fractional; N_G entries
  std::vector<Eigen::Vector3d> _gPlusKFrac;
  //! G Cartesian, 1/Angstrom with 2 pi; N_G entries
  std::vector<Eigen::Vector3d> _gvectorsRec;
  //! G fractional; N_G entries
  std::vector<Eigen::Vector3d> _gvectorsFrac;
  //! |k + G|, 1/Angstrom with 2 pi; N_G entries
  std::vector<double> _gPlusKlengthstdVec;
  //! position of every plane wave's G in the program's full FFT grid; N_G entries
  std::vector<std::size_t> _totalGridIndex;
  //! |k + G| again, as a linear-algebra vector
  Eigen::VectorXd _gPlusKlength;

 private:
  //! counts 0, every list and vector empty
  void _initPWKpoint();
  //! loads every band on all threads, each thread reading its own stretch of the plane
  //! waves; false, with nothing loaded, where the reader reads no stretches of bands or a
  //! band is in memory already
  bool _loadBandsSideBySide();
};

typedef boost::shared_ptr<PWKpoint> PWKpointPtr;
