#pragma once
// The projection of a finished PAW calculation onto the local basis: turns the
// PAW crystal into the LCAO crystal's k-points, band energies, occupations,
// valence electron counts, transfer matrices, tetrahedra and energy window.
//
// The k-points are worked through one at a time, so that only one k-point's
// plane-wave coefficients, phase factors and projector characters are held in
// memory; the coefficients of the first k-point must be loaded on entry.
//
// Notation: M basis functions (rows mu, in the LCAO crystal's basis order), B bands
// kept by the LCAO crystal (columns n, in the PAW k-point's band order), S spins.

#include <Eigen/Core>
#include <boost/shared_ptr.hpp>
#include <deque>
#include <map>

class BungeSTO;
class LCAOCrystal;
class LCAOKpoint;
class PAWCrystal;
class PAWKpoint;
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

 private:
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
  //! T_s(mu, n) = <chi_mu | psi_n,s> of kpoint, one M x B matrix per spin; needs the
  //! k-point's coefficients, phase factors and characters and the harmonic caches sized
  std::deque<Eigen::MatrixXcd> _calculateTransferMatrix(PAWKpoint* kpoint);
  //! int r^2 (phi - phi~)_p(r) R_chi(r) dr when chi and projector share atom, l and m, else 0
  //! (taken from and stored in the basis function's projector-overlap cache)
  double _overlapBetweenBungeSTOandProjector(BungeSTO* basisFunction, boost::shared_ptr<Projector> projector);
  //! the RMSp report of one k-point; with "RMSp" present it does nothing yet
  void _calculateRMSS(PAWKpoint* pawKpoint, LCAOKpoint* lcaoKpoint);
  //! empties every basis function's cache of radial overlaps with projectors
  void _freeOverlapBetweenBasisfunctionAndProjectorCache();

  //! the PAW crystal (not owned; the run driver deletes it after the projection)
  PAWCrystal* _pawCrystal;
  //! the crystal in the local basis (not owned)
  LCAOCrystal* _lcaoCrystal;
  //! each PAW k-point with its LCAO k-point; keeps the PAW k-points alive after the PAW crystal
  kpointMap _kpointpairs;
};
