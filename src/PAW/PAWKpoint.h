#pragma once
// A plane-wave k-point of a PAW calculation. For the k-point being processed
// it holds what every PAW formula is built from: the phase factor
// exp(i (k+G).R_a) of every atom at every plane wave, and the projector
// characters <p~_j|psi~_n> of every band with every projector of the
// crystal's joint projector list. With them it checks the PAW orthonormality
// of its bands and writes real-space plots of its PAW wavefunctions.
//
// Both quantities are computed on demand, once per processing of the k-point,
// and released by the caller before the next k-point.

#include <Eigen/Core>
#include <boost/shared_ptr.hpp>

#include <complex>
#include <cstddef>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "PAW/Augmentation.h"
#include "PAW/PAWBandOrthonormality.h"
#include "PW/PWKpoint.h"
#include "common/Atom.h"
#include "common/SphericalHarmonic.h"

class PAWCrystal;
struct PlotRequestLine;

class PAWKpoint : public PWKpoint {
 public:
  //! a k-point of crystal (not owned) at coordinatesFrac with weight and index; no bands,
  //! no plane waves, no projectors
  PAWKpoint(PAWCrystal* crystal, const Eigen::Vector3d& coordinatesFrac, double weight, int index);
  virtual ~PAWKpoint();

  //! the crystal's joint projector list (the same objects on every k-point), stored as a copy
  void setAllProjectors(const std::vector<ProjectorPtr>& projectors) { _allProjectors = projectors; }
  //! the joint projector list; its positions number the rows of the characters
  const std::vector<ProjectorPtr>& getAllProjectors() const { return _allProjectors; }

  //! computes, anew, exp(2 pi i (k+G_j)_frac . R_a,frac) for every atom of atoms and every
  //! plane wave j, stored under the atom's index
  void calucateExpIGPlusKDotR(const std::vector<AtomPtr>& atoms);
  //! the same for one atom; returns its phase vector
  const Eigen::VectorXcd& calucateExpIGPlusKDotR(const AtomPtr& atom);
  //! the phase factors of the atom with index atomIndex, one per plane wave
  const Eigen::VectorXcd& getExpIGPlusKDotR(std::size_t atomIndex) const { return _expIGPlusKDotR[atomIndex]; }
  //! releases every phase vector
  void freeExpIGPlusKDotRCache();

  //! tabulates every harmonic of harmonics that is not held yet at the directions of the
  //! k-point's Cartesian k+G (with the harmonic's rotation), once however many functions
  //! share it; returns the harmonics it added
  std::vector<const SphericalHarmonic*> tabulateHarmonics(const std::vector<SphericalHarmonicPtr>& harmonics);
  //! the values of a tabulated harmonic at the N_G plane waves; throws std::logic_error for
  //! one that is not tabulated
  const Eigen::VectorXd& getTabulatedHarmonic(const SphericalHarmonic* harmonic) const;
  //! forgets the tabulated values of the harmonics of added (all of them without argument)
  void freeTabulatedHarmonics(const std::vector<const SphericalHarmonic*>& added);
  void freeTabulatedHarmonics();

  //! unless they are held, computes the characters of all spins, bands and projectors:
  //!   W_s(j, n) = N_n sum_i c_(n,s,i) E_(a(j),i) conj(F_j(|k+G_i|) Y_j(k+G_i));
  //! a band whose coefficients of spin s are not in memory gets 0. The phase factors are
  //! computed first when the crystal's atoms have none yet, the projectors' harmonics are
  //! tabulated for the time of the computation when they are not, and each radial
  //! transform is evaluated once per plane wave for all projectors that share it.
  void calculateWavefunctionCharacters();
  //! in one pass over the plane waves with the coefficients from source: the characters
  //! as calculateWavefunctionCharacters computes them (unless they are held), a band the
  //! source holds nothing of getting 0; with planewaveOverlaps, the plane-wave band overlaps
  //! of every spin into it (as getBandOverlaps gives them); and the blocks handed to others
  //! as well (further sums over the plane waves)
  void projectCoefficients(PlanewaveCoefficientSource& source, std::vector<Eigen::MatrixXcd>* planewaveOverlaps,
                           const std::vector<PlanewaveBlockConsumer*>& others);
  //! the crystal that created the k-point
  const PAWCrystal* getPAWCrystal() const { return _pawCrystal; }
  //! the characters of spin, P x nb (rows: joint projector list, columns: bands)
  const Eigen::MatrixXcd& getWavefunctionCharacters(int spin) const { return _wavefunctionCharacters[spin]; }
  //! true when characters are held
  bool hasWavefunctionCharacters() const { return !_wavefunctionCharacters.empty(); }
  //! releases the characters, so that the next calculateWavefunctionCharacters computes anew
  void freeWavefunctionCharacters();

  //! the augmentation part of the band overlaps of spin, nb x nb: W_s^H (Q W_s)
  Eigen::MatrixXcd getAugmentationBandOverlaps(int spin) const;
  //! the PAW band overlaps of spin, nb x nb: plane-wave overlaps plus augmentation part
  Eigen::MatrixXcd getPAWBandOverlaps(int spin) const;
  //! warns in the run log for every spin whose PAW band overlaps differ from the identity
  //! by more than accuracy (relative on the diagonal, absolute elsewhere), giving the
  //! largest deviation by modulus and what to check. Needs the coefficients of every band
  //! and the characters. Returns what it found.
  PAWBandOrthonormality checkBandOrthonormality(double accuracy);
  //! what checkBandOrthonormality finds, its warning lines with numbers in the format (flags,
  //! precision, fill) of format. Writes nothing.
  PAWBandOrthonormality bandOrthonormality(double accuracy, const std::ostream& format) const;
  //! the same with the plane-wave band overlaps of every spin given (projectCoefficients)
  PAWBandOrthonormality bandOrthonormality(double accuracy, const std::ostream& format,
                                        const std::vector<Eigen::MatrixXcd>& planewaveOverlaps) const;

  //! per spin, each band's norm in the PAW metric of the run: the sum of its coefficients'
  //! squared moduli plus W^H Q W on the diagonal; needs projectCoefficients
  std::vector<Eigen::VectorXd> bandNormsInPAWMetric() const;
  //! per spin, the least spilling that any local basis, with its overlaps exact, can leave of
  //! each band (negative: the all-electron band rebuilt from the partial waves may have a norm
  //! above 1, see PAWKpoint.cpp): 1 less the rebuilt band's norm, summed exactly over the plane
  //! waves with the transforms of the partial-wave differences, and less what the interpolation
  //! of those transforms, the relative rounding of the coefficients in the file and the sums may
  //! move it by; bounded only where spheres overlap, pair by pair. It holds for a basis whose
  //! overlaps are exact: overlaps summed within a cut-off radius may hold more of a band (diffuse
  //! functions of barium at 12 Angstrom, by 1.6 %). Needs projectCoefficients.
  std::vector<Eigen::VectorXd> tightSpillingFloors(double rounding) const;
  //! holds each band's norm in the PAW metric to 1, where the calculation made its bands
  //! orthonormal in that metric and its files round each coefficient by at most rounding
  //! (relative): the norm may then differ from 1 by 2 rounding |psi~| |S psi~| (S the metric,
  //! |S psi~| bounded by |psi~| plus the projectors' norms on the plane waves times |Q W|) and
  //! by the rounding of the sums, this program's and the calculation's alike. Gives the
  //! deviations and the error text of the first band, in spin and band order, that lies
  //! outside, naming dataSets (as read from dataSetsFile) and bandsFile. Needs
  //! projectCoefficients.
  PAWBandNorms checkBandNorms(double rounding, const std::string& dataSets, const std::string& bandsFile,
                              const std::string& dataSetsFile) const;

  //! writes the plots that the "printPAWRealSpaceWavefunction kpoint " lines of the control
  //! file request for this k-point, each line its own files (plotRequestFilenameTag);
  //! nothing without such a line, and a warning for a request that holds no point
  void printRealspaceWavefunction();
  //! adds the augmentation part of band and spin at the fractional points (3 x N) to values:
  //! sum over the projectors i and the translations T in [-2, 2]^3 of
  //! W(i, band) (phi_i - phi~_i)(|r - R_i - T|) Y_i(r - R_i - T) exp(2 pi i k.T),
  //! each term only within the projector's cut-off radius
  void addAugmentationPartToRealspaceWavefunction(int band, int spin, const Eigen::MatrixXd& plotCoordinatesFrac,
                                                  Eigen::VectorXcd& realspaceWavefunction) const;

 private:
  //! plots every band of every spin along the line from startPoint to endPoint
  //! (fractional), pointsPerAngstrom points per Angstrom, into the files of request
  void printRealspaceWavefunctionAlongLine(const Eigen::Vector3d& startPoint, const Eigen::Vector3d& endPoint,
                                           int pointsPerAngstrom, const PlotRequestLine& request);
  //! plots the bands of bandlist (all when empty) of every spin on the grid points of the
  //! box from startPoint to endPoint (fractional), into the files of request
  void printRealspaceWavefunctionBoxed(Eigen::Vector3d startPoint, Eigen::Vector3d endPoint, int pointsPerAngstrom,
                                       std::vector<int> bandlist, const PlotRequestLine& request);
  //! makes every projector of the joint list compute its cut-off radius, before the plots'
  //! parallel regions read them
  void _prepareProjectorCutOffRadii() const;
  //! the name of the plot file of spin and band (both from 0) for the request line of
  //! this ordinal among the k-point's (from 1)
  std::string _plotFilename(int spin, int band, int request) const;

  //! the crystal that created the k-point (not owned)
  PAWCrystal* _pawCrystal;
  //! per spin: the characters, P x nb; empty while not computed
  std::vector<Eigen::MatrixXcd> _wavefunctionCharacters;
  //! per spin: each band's sum of squared moduli of its coefficients, from the last pass
  std::vector<Eigen::VectorXd> _planewaveNorms;
  //! per projector of the joint list: the sum over the plane waves of its squared transform
  Eigen::VectorXd _projectorTableNorms;
  //! per spin: <phi_i - phi~_i|psi~> over the joint list, P x nb, in the characters' convention
  std::vector<Eigen::MatrixXcd> _differenceCharacters;
  //! per projector of the joint list: the sums over the plane waves of its harmonic's squared
  //! value and of its partial-wave difference's squared transform
  Eigen::VectorXd _harmonicTableNorms, _differenceTableNorms;
  //! per spin: each band's normalisation constant, 0 for a band the last pass held nothing of
  std::vector<Eigen::VectorXd> _normalizationConstants;
  //! per atom index: the phase factors at the N_G plane waves; empty while not computed
  std::vector<Eigen::VectorXcd> _expIGPlusKDotR;
  //! per tabulated harmonic: its values at the N_G plane waves
  std::map<const SphericalHarmonic*, Eigen::VectorXd> _tabulatedHarmonics;
  //! the crystal's joint projector list
  std::vector<ProjectorPtr> _allProjectors;
};

typedef boost::shared_ptr<PAWKpoint> PAWKpointPtr;
