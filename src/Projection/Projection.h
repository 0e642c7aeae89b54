#pragma once
// The projection of a finished PAW calculation onto the local basis: turns the
// PAW crystal into the LCAO crystal's k-points, band energies, occupations,
// valence electron counts, transfer matrices, tetrahedra and energy window.
//
// The k-points are worked through one per thread (in order, one at a time, when
// the RMSp report or plots are asked for or there is only one), so that only one
// k-point's plane-wave coefficients, phase factors and projector characters per
// thread are held in memory; the coefficients of the first k-point must be
// loaded on entry. Every k-point's numbers come from the same operations in
// either way and whatever the number of threads.
//
// Notation: M basis functions (rows mu, in the LCAO crystal's basis order), B bands
// kept by the LCAO crystal (columns n, in the PAW k-point's band order), S spins.

#include <Eigen/Core>
#include <boost/shared_ptr.hpp>
#include <deque>
#include <map>
#include <vector>

#include "PAW/PAWBandOrthonormality.h"
#include "common/SphericalHarmonic.h"

namespace boost {
class progress_display;
}
class BungeSTO;
class LCAOCrystal;
class LCAOKpoint;
class PAWCrystal;
class PAWKpoint;
class PlanewaveCoefficientSource;
class Projector;

//! each PAW k-point with the LCAO k-point of the same index; ordered by pointer identity
typedef std::map<boost::shared_ptr<PAWKpoint>, boost::shared_ptr<LCAOKpoint>> kpointMap;

class Projection {
 public:
  //! remembers both crystals (neither is owned); the k-point map starts empty
  Projection(PAWCrystal* pawCrystal, LCAOCrystal* lcaoCrystal);
  ~Projection() = default;
  Projection(const Projection&) = delete;
  Projection& operator=(const Projection&) = delete;

  //! the whole projection: LCAO k-points with energies, occupations and electron counts,
  //! transfer matrices of every k-point, tetrahedra and energy window of the LCAO crystal
  void projectFromPAWtoLCAO();

  //! band orthonormality tolerance of the PAW k-points during the projection
  static constexpr double orthonormalityTolerance = 8e-4;
  //! radial value (1/Angstrom^(3/2)) below which a basis function counts as ended for the
  //! overlaps with the projector spheres of other atoms
  static constexpr double basisFunctionTailValue = 1e-7;
  //! step (Angstrom) of the outward search for where a basis function ends
  static constexpr double basisFunctionTailStep = 0.02;
  //! radius (Angstrom) from which that search starts inwards
  static constexpr double basisFunctionTailSearchStart = 40.0;

 private:
  //! what the check of the bands' norms in the PAW metric needs of the run
  struct BandNormCheck {
    //! relative rounding of the coefficients in the files; 0: no check
    double rounding = 0.0;
    //! the PAW data sets, for the message
    std::string dataSets;
    //! the files of bands and of data sets, for the message
    std::string bandsFile, dataSetsFile;
  };
  //! sets up _bandNormCheck from the reader and the data sets
  void _prepareBandNormCheck();
  //! checks the norms of pawKpoint's bands where _bandNormCheck asks for it
  PAWBandNorms _checkBandNorms(const PAWKpoint& pawKpoint) const;
  //! the data sets and files the spilling floors are taken from, for their error
  std::string _spillingFloorSource() const;
  //! ends the run with the error of the first k-point in checks that has one
  static void _refuseFirstBandNormError(const std::vector<PAWBandNorms>& checks);
  BandNormCheck _bandNormCheck;
  friend class ProjectionTestAccess;

  //! the structural hand-over: k-points, k-point pairs, eigenvalues, occupations, electrons
  void _copyStructurePAWtoLCAO();
  //! one LCAO k-point per PAW k-point, handed to the LCAO crystal
  void _setupLCAOKpoints();
  //! fills _kpointpairs by index
  void _setupKpointPairs();
  //! the first B band energies (eV) of every spin into every LCAO k-point
  void _copyEigenvaluesPAWtoLCAO();
  //! the first B occupations of every spin into every LCAO k-point
  void _copyOccupationNumbersPAWtoLCAO();
  //! the valence electrons of every atom's PAW data set into the LCAO crystal
  void _copyNumberOfElectrons();
  //! deletes the result files that later steps append to
  void _removeTervaneOutputFiles();
  //! every shared harmonic of the basis functions and of the k-points' projectors, each once
  std::vector<SphericalHarmonicPtr> _harmonicsOfBasisAndProjectors() const;
  //! the k-points in order, each one's work shared out among the threads, with the RMSp
  //! report and the plots; each k-point's coefficients are loaded after the previous
  //! k-point's are released (those of the first must be loaded on entry). Each k-point's
  //! PAW orthonormality is checked and counted in orthonormality unless it is null.
  void _projectKpointsOneByOne(PAWBandOrthonormalityTally* orthonormality, boost::progress_display& progress);
  //! the k-points one per thread, each loading and releasing its own coefficients (without
  //! the RMSp report and the plots); the orthonormality warnings in k-point order afterwards
  void _projectKpointsSideBySide(PAWBandOrthonormalityTally* orthonormality, boost::progress_display& progress);
  //! T_s(mu, n) = <chi_mu | psi_n,s> of kpoint, one M x B matrix per spin, in the same pass
  //! its characters (unless held) and, with planewaveOverlaps, its plane-wave band overlaps
  //! of every spin; needs the k-point's coefficients in memory, its phase factors and the
  //! harmonic caches sized
  std::deque<Eigen::MatrixXcd> _calculateTransferMatrix(PAWKpoint* kpoint,
                                                        std::vector<Eigen::MatrixXcd>* planewaveOverlaps = nullptr);
  //! in one pass over kpoint's plane waves with the coefficients from source: its
  //! characters (unless held), with planewaveOverlaps its plane-wave band overlaps of every
  //! spin, and its transfer matrices, which it returns; needs what _calculateTransferMatrix
  //! needs except the coefficients in memory and the characters
  std::deque<Eigen::MatrixXcd> _projectPlanewaves(PAWKpoint* kpoint, PlanewaveCoefficientSource& source,
                                                  std::vector<Eigen::MatrixXcd>* planewaveOverlaps);
  //! int r^2 (phi - phi~)_p(r) R_chi(r) dr when chi and projector share atom, l and m, else 0
  //! (taken from and stored in the basis function's projector-overlap cache)
  double _overlapBetweenBungeSTOandProjector(BungeSTO* basisFunction, boost::shared_ptr<Projector> projector);
  //! the overlaps of the basis functions of one atom with the partial-wave differences of the
  //! projectors of one atom in one periodic image, other than a function's own atom in the cell
  struct AugmentationImage {
    //! lattice translation of the projectors' atom, integer lattice coordinates
    Eigen::Vector3d translation;
    //! centre of the projectors' sphere relative to the functions' atom, Angstrom
    Eigen::Vector3d centre;
    //! basis indices of the functions (rows of overlaps)
    std::vector<Eigen::Index> basisRows;
    //! positions of the projectors in the k-points' projector list (columns of overlaps)
    std::vector<Eigen::Index> projectorColumns;
    //! int chi_mu(r - R_mu) (phi - phi~)_p(r - R_p - T) Y_p(r - R_p - T) d^3r, 1
    Eigen::MatrixXd overlaps;
  };
  //! every image of a projector sphere that a basis function reaches with more than
  //! basisFunctionTailValue, with its overlaps; built once, from kpoint's projector list
  void _setupAugmentationImages(const PAWKpoint* kpoint);
  //! O_k (M x P): the overlaps of every basis function with the partial-wave differences of
  //! every projector of kpoint's list and of all its periodic images, Bloch-summed at kpoint
  Eigen::MatrixXcd _augmentationOverlapsAtKpoint(const PAWKpoint* kpoint);
  //! with "RMSp", the coefficient matrices of lcaoKpoint (and the crystal's real-space
  //! overlaps when missing) and one block per spin appended to "RMSp.tervane"; needs what
  //! the transfer matrices need, and the transfer matrices. Throws after an "ERROR: " line
  //! when the file cannot be written.
  void _calculateRMSS(PAWKpoint* pawKpoint, LCAOKpoint* lcaoKpoint);

  //! the PAW crystal (not owned; the run driver deletes it after the projection)
  PAWCrystal* _pawCrystal;
  //! the crystal in the local basis (not owned)
  LCAOCrystal* _lcaoCrystal;
  //! each PAW k-point with its LCAO k-point; keeps the PAW k-points alive after the PAW crystal
  kpointMap _kpointpairs;
  //! the projector spheres of other atoms and other cells that the basis functions reach
  std::vector<AugmentationImage> _augmentationImages;
  //! whether _augmentationImages has been built
  bool _augmentationImagesReady = false;
  //! whether the one-centre overlaps of every basis function and projector are in the caches
  bool _onSiteOverlapsCached = false;
};
