#pragma once
// Ewald sums over the atomic point charges of a crystal: the electrostatic
// potential that all other charges and every periodic image create at each
// atom's site, and the Madelung energy of the cell.
//
// The splitting parameter eta is the exponent of the screening Gaussians
// (the square of the usual Ewald parameter), in 1/Angstrom^2. For a given
// accuracy the result does not depend on it; a list of parameters lets the
// user see that the sums have converged. Charges are in elementary charges,
// positive for a cation; potentials come out in e/Angstrom and energies in
// e^2/Angstrom (EPerAngstromToVolt turns them into V and eV).
//
// A cell whose charges do not add up to zero has no finite Madelung energy of
// its own; the sums then include a uniform background that neutralises it,
// which keeps them independent of eta.

#include <Eigen/Core>
#include <boost/multi_array.hpp>

#include <cstddef>
#include <functional>
#include <istream>
#include <string>
#include <vector>

//! splitting parameter that always comes first, 1/Angstrom^2 (pi)
constexpr double ewaldDefaultSplittingParameter = 3.141592653589793;
//! accuracy of the sums when "EwaldAccuracy" gives none (10^-6)
constexpr double ewaldDefaultAccuracy = 1e-6;
//! smallest "EwaldAccuracy" exponent: an accuracy coarser than 0.1 V gives no
//! Madelung energy worth printing, and a value below 1 is most often the
//! accuracy itself written where its exponent belongs (1e-8 for 8)
constexpr double ewaldMinimumAccuracyExponent = 1.0;
//! largest "EwaldAccuracy" exponent: sums of numbers of order one cannot be
//! more accurate than double precision
constexpr double ewaldMaximumAccuracyExponent = 16.0;
//! net cell charge, in e, above which the run log is told that a background neutralises it
constexpr double ewaldNetChargeTolerance = 1e-2;
//! most lattice vectors one real- or reciprocal-space sum may run over; beyond
//! this a sum would keep the run busy for days (the default parameter of a
//! 200 Angstrom cell at the highest accuracy stays below it)
constexpr double ewaldMaximumLatticeVectors = 1e11;
//! most terms (real-space pairs plus reciprocal-space structure-factor terms) an
//! extra splitting parameter may cost, unless the default one costs more
constexpr double ewaldMaximumTerms = 1e10;

//! the Ewald sums of one splitting parameter for several charge models at once
struct EwaldSums {
  //! site potentials phi, e/Angstrom; one row per atom, one column per charge model
  Eigen::MatrixXd sitePotentials;
  //! Madelung energies 1/2 sum_a q_a phi_a, e^2/Angstrom; one per charge model
  Eigen::VectorXd madelungEnergies;
};

//! Ewald site potentials and Madelung energies of the point charges of one cell.
//! latticeReal: lattice vectors as columns, Angstrom; positionsReal: Cartesian
//! atom positions as columns, Angstrom (any periodic image); charges: one row per
//! atom, one column per charge model, e; splittingParameter > 0, 1/Angstrom^2;
//! 0 < accuracy < 1 (10^-"EwaldAccuracy"), which sets how far both lattice sums reach:
//! the terms they leave out change no site potential by more than accuracy V and
//! no Madelung energy by more than accuracy eV (rounding aside).
//! Threads share the lattice sums; the result does not depend on their number.
//! Writes "ERROR: " and throws std::runtime_error when the cut-offs would need
//! more than ewaldMaximumLatticeVectors lattice vectors.
EwaldSums calcEwaldSums(const Eigen::Matrix3d& latticeReal, const Eigen::Matrix3Xd& positionsReal,
                        const Eigen::MatrixXd& charges, double splittingParameter, double accuracy);

//! calcEwaldSums for every splitting parameter, in list order, after the
//! cut-offs of all of them have been checked. Fills sitePotentials with extents
//! [charge model][atom][parameter] (e/Angstrom) and madelungEnergies with
//! [charge model][parameter] (e^2/Angstrom). advanceProgress, when given, is
//! called on the calling thread with 2 x atoms steps after each parameter.
void calcEwaldSumsForParameters(const Eigen::Matrix3d& latticeReal, const Eigen::Matrix3Xd& positionsReal,
                                const Eigen::MatrixXd& charges, const std::vector<double>& splittingParameters,
                                double accuracy, boost::multi_array<double, 3>& sitePotentials,
                                boost::multi_array<double, 2>& madelungEnergies,
                                const std::function<void(std::size_t)>& advanceProgress = nullptr);

//! one "INFO: " line per charge model (columns of charges, named by modelNames)
//! whose charges add up to more than ewaldNetChargeTolerance: its sums include
//! the neutralising background
void noteNetCharges(const Eigen::MatrixXd& charges, const std::vector<std::string>& modelNames);

//! the splitting parameters that can be summed in reasonable time: the first
//! (default) one always, every further one only when its sums need at most
//! ewaldMaximumTerms terms, or no more than the first one needs, for the charges
//! (one row per atom, one column per charge model, e); each one left out gets a
//! "WARNING: " line
std::vector<double> summableSplittingParameters(const Eigen::Matrix3d& latticeReal, const Eigen::MatrixXd& charges,
                                                const std::vector<double>& splittingParameters, double accuracy);

//! the splitting parameters of a run, 1/Angstrom^2: ewaldDefaultSplittingParameter,
//! then every distinct positive number of the "EwaldSum" lines in ascending order.
//! Every line of controlLines that begins with "EwaldSum" (any case) is read after
//! the keyword, word by word, each by the control file's rule of numbers; a word that
//! is no positive finite number, or the default or one named before (equal to 1e-9,
//! relative), is skipped with a "WARNING: " line.
std::vector<double> readEwaldSplittingParameters(std::istream& controlLines);

//! the accuracy 10^-exponent of an "EwaldAccuracy" value; for a value below
//! ewaldMinimumAccuracyExponent or above ewaldMaximumAccuracyExponent, a "WARNING: "
//! line (in the end-of-run summary too) and ewaldDefaultAccuracy
double ewaldAccuracyFromExponent(double exponent);
