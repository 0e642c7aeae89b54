#pragma once
// The crystal of a PAW calculation, the one crystal the run driver creates for
// the plane-wave side: a plane-wave crystal whose k-points are PAW k-points and
// which also holds the PAW data set of every atom, the joint list of all
// projectors and the crystal-wide matrix of augmentation charges Q_ij over it.
//
// Set-up order (the driver's): determineUsedPAWCode, setupUnitCell,
// setupWaveFunctionStructure, preparePWCoefficientsReading, setupGvectors,
// preloadCoefficients, getFermiLevel, checkKpointSymmetry, readProjectors,
// setupProjectors, setValConfigs. Then, per k-point: coefficients loaded,
// prepareAndResetRadialFTValuesCache, prepareAndResetSphericalHarmonicsCache,
// phase factors and characters, their users, release.

#include <Eigen/Core>

#include <cstddef>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "PAW/Augmentation.h"
#include "PAW/PAWKpoint.h"
#include "PW/PWCrystal.h"

//! what the least spilling of a band needs of the PAW sphere of one atom: radial integrals
//! between the atom's projectors of equal l and m (0 elsewhere), on the data set's grid
struct AtomSphereIntegrals {
  //! positions of the atom's projectors in the joint projector list
  std::vector<Eigen::Index> projectors;
  //! int r^2 (phi_i - phi~_i)(phi_j - phi~_j) dr: the overlaps of the partial-wave differences
  Eigen::MatrixXd differences;
  //! the radius (Angstrom) beyond which every partial-wave difference of the atom is exactly 0
  double radius = 0.0;
  //! the same overlaps taken only over the lens that another sphere cuts out of this one, one per
  //! distance and radius of such a sphere (see partialwaveDifferenceOverlapsInLens)
  std::vector<Eigen::MatrixXd> lenses;
  //! per lens, its largest absolute row sum, which bounds its spectral norm
  std::vector<double> lensSizes;
};

//! two PAW spheres that overlap: the sphere of one atom and that of another atom or of a lattice
//! image (its own included), at a distance below the sum of their radii. Each such pair is listed
//! twice, once from either side.
struct SphereOverlap {
  //! the positions of the two atoms in getAtomSphereIntegrals
  std::size_t first = 0, second = 0;
  //! the lens of each atom's differences that the other sphere reaches
  std::size_t firstLens = 0, secondLens = 0;
};

//! a Gram matrix no smaller than the overlaps of the partial-wave differences of one atom over the
//! part of its sphere that a sphere of radius otherRadius at distance reaches (all of it for a
//! distance of infinity): the trapezoid rule on the grid of the first projector of each pair, each
//! point weighted by the most that the cap cut out of the shell of its radius can hold of
//! |sum_lm f_lm(r) Y_lm|^2 over any radius to its neighbouring points. Over a cap of solid angle A
//! that is at most A sum_l (2l + 1) / (4 pi) of the whole shell (Cauchy-Schwarz and the addition
//! theorem, l over the atom's partial waves), and never more than the whole shell.
Eigen::MatrixXd partialwaveDifferenceOverlapsInLens(const std::vector<ProjectorPtr>& projectors, double distance,
                                                    double otherRadius);

//! the radial transform of one partial-wave difference, 4 pi int r^2 (phi - phi~) j_l(kappa r) dr
//! (the trapezoid rule on the data set's grid, as the sphere integrals take it), tabulated at
//! equidistant wave numbers and read by four-point Lagrange interpolation
struct PartialwaveDifferenceTable {
  //! the spacing of the wave numbers, 1/Angstrom
  double spacing = 0.0;
  //! the transform at 0, spacing, 2 spacing, ...; without (-i)^l
  Eigen::ArrayXd values;
  //! how far an interpolated value may lie from the transform of the tabulated difference: the
  //! four-point remainder, at most spacing^4 max|F| / 4!, with |F| <= 4 pi int r^6 |phi - phi~| dr
  //! since every derivative of j_l is at most 1 in modulus
  double interpolationError = 0.0;
  //! the interpolated transform at kappa, which must lie within the table
  double valueAt(double kappa) const;
};

class PAWCrystal : public PWCrystal {
 public:
  //! an empty crystal with a new, empty map of shared spherical harmonics
  PAWCrystal();
  virtual ~PAWCrystal();

  //! counts, k-point data and one PAWKpoint per k-point with its bands, from the reader;
  //! then the symmetry flag. A calculation without k-points or a cell without positive
  //! volume is an error.
  void setupWaveFunctionStructure() override;
  //! builds the plane-wave set of every PAW k-point through the reader
  void setupGvectors() override;
  //! once per crystal: the reader installs the reading hooks of the PAW k-points' bands,
  //! then appends their energies and occupations
  void preparePWCoefficientsReading() override;

  //! loads the coefficients of the first k-point
  void preloadCoefficients();
  //! prints the framed warning when the k-points were reduced by the full point group;
  //! never for the Gamma point alone, which no reduction can have left incomplete
  void checkKpointSymmetry();

  //! gives every atom its PAW data set: the reader fills one per element, which is prepared
  //! once (splines, transforms, (l, m) copies) and copied for every atom of the element
  void readProjectors();
  //! the joint projector list on every k-point and the matrix Q_ij over it
  void setupProjectors();
  //! the valence configurations per element from the reader, derived from the electron
  //! configuration where the reader found none; prints them as the recommended basis functions.
  //! Also takes from the reader each atom's data set and the valence shells it holds.
  void setValConfigs();

  //! the PAW-only run: per k-point the band orthonormality check (4e-4) and the requested
  //! real-space plots
  void visualization();

  //! sizes the value cache of every shared harmonic to the plane waves of kpoint, all unset
  void prepareAndResetSphericalHarmonicsCache(PAWKpoint* kpoint);
  //! empties the value cache of every shared harmonic
  void clearSphericalHarmonicsCache();
  //! sizes the radial-transform cache of every projector of kpoint to its plane waves, all unset
  void prepareAndResetRadialFTValuesCache(PAWKpoint* kpoint);

  //! the PAW k-points, position i holding index i
  const std::vector<PAWKpointPtr>& getKpoints() const { return _kpoints; }
  //! the PAW data sets, one per atom in atom order
  const std::vector<AugmentationPtr>& getAugmentations() const { return _augmentations; }
  //! each data set whose reader measured how far its projectors are from dual to its pseudo
  //! partial waves: (file name, that distance), once per file, in atom order
  std::vector<std::pair<std::string, double>> getDataSetNonDualities() const;
  //! where the readers took the Q_ij of the data sets from, for the messages that name them,
  //! each once, where that is not a data set's own list of them
  std::vector<std::string> getAugmentationChargeSources() const;
  //! Q_ij over the joint projector list, P x P
  const Eigen::MatrixXd& getAllProjectorQij() const { return _allProjectorQIJ; }
  //! how far each entry of getAllProjectorQij may lie from the calculation's own (see
  //! Augmentation::setAugmentationChargeRoundings), P x P
  const Eigen::MatrixXd& getAllProjectorQijRoundings() const { return _allProjectorQIJRoundings; }
  //! the radial integrals of every atom that has projectors, in atom order
  const std::vector<AtomSphereIntegrals>& getAtomSphereIntegrals() const { return _atomSphereIntegrals; }
  //! per projector of the joint list, the transform of its partial-wave difference up to the
  //! longest k+G of the calculation; null for a projector without partial waves
  const std::vector<std::shared_ptr<const PartialwaveDifferenceTable>>& getPartialwaveDifferenceTables() const {
    return _differenceTables;
  }
  //! every ordered pair of PAW spheres that overlap (lattice images included), in atom order
  const std::vector<SphereOverlap>& getSphereOverlaps() const { return _sphereOverlaps; }
  //! valence electron count of every atom's data set, in atom order
  Eigen::VectorXd getNumberOfElectronsPerAtom() const;
  //! the shared harmonics, one per (l, m)
  const mapIntIntYlmPtr& getSphericalHarmonicsMap() const { return _sphericalHarmonicsMap; }

  //! band orthonormality tolerance of the PAW-only run (the projection uses 8e-4)
  static constexpr double pawOnlyOrthonormalityTolerance = 4e-4;

 private:
  //! the PAW k-points as plane-wave k-points (the same objects, in order), as the reader takes them
  std::vector<PWKpointPtr> _pwKpointList() const;
  //! builds _allProjectorQIJ from the projector list of the first k-point
  void setAllProjectorQIJMatrix();
  //! sets _atomSphereIntegrals and _sphereOverlaps for the projectors of each atom
  void _setAtomSphereIntegrals(const std::vector<ProjectorPtr>& projectors,
                               const std::vector<std::vector<Eigen::Index>>& projectorsOfAtoms);
  //! sets _differenceTables for the joint projector list
  void _setPartialwaveDifferenceTables(const std::vector<ProjectorPtr>& projectors);
  //! the valence orbitals of elementSymbol: subshells of its electron configuration, taken
  //! from the outermost inwards until the valence electrons of its data set are accounted for
  std::set<std::string> getValConfig(const std::string& elementSymbol) const;

  //! the PAW k-points in the reader's order; replaces the base's list, which stays empty
  std::vector<PAWKpointPtr> _kpoints;
  //! one PAW data set per atom, in atom order
  std::vector<AugmentationPtr> _augmentations;
  //! augmentation charges Q_ij over the joint projector list, P x P; 0 x 0 until setupProjectors
  Eigen::MatrixXd _allProjectorQIJ;
  //! see getAllProjectorQijRoundings
  Eigen::MatrixXd _allProjectorQIJRoundings;
  //! see getAtomSphereIntegrals
  std::vector<AtomSphereIntegrals> _atomSphereIntegrals;
  //! see getSphereOverlaps
  std::vector<SphereOverlap> _sphereOverlaps;
  //! see getPartialwaveDifferenceTables
  std::vector<std::shared_ptr<const PartialwaveDifferenceTable>> _differenceTables;
};
