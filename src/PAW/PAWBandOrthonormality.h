#pragma once
// What the PAW orthonormality check finds, per k-point and over a run. Bands that are
// not orthonormal with the augmentation included almost always come from files of
// different calculations (wavefunctions of one run, structure or data sets of another):
// the run log names each k-point, and one line of the end-of-run summary sums them up.
// A data set whose projectors are not dual to its pseudo partial waves gives an overlap that
// is not the all-electron one, which can fail the check on its own calculation: the summary
// names such a data set beside the usual cause.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

//! the last line of a k-point's warning: what to check
static const std::string orthonormalityCheckAdvice =
    "Check that the wavefunctions, the structure and the PAW data sets are those of one calculation "
    "(docs/guide.md, \"Messages that send you here\").";

//! the outcome of the check of one k-point
struct PAWBandOrthonormality {
  //! the "WARNING: " lines of the spins that fail, empty when every spin passes
  std::string warnings;
  //! the largest deviation from the identity (by modulus) of the spins that fail; 0 when none does
  double largestDeviation = 0.0;
};

//! what the check of each band's norm in the PAW metric finds at one k-point
struct PAWBandNorms {
  //! the largest |N_b - 1| over bands and spins
  double largestDeviation = 0.0;
  //! the largest |N_b - 1| over the bound that the rounding allows it
  double largestShareOfBound = 0.0;
  //! the text of the "ERROR: " line of the first band outside its bound; empty when none is
  std::string error;
};

//! the k-points of a run whose PAW bands failed the check, and the worst deviation among them
class PAWBandOrthonormalityTally {
 public:
  //! the check allowed deviations up to accuracy (as passed to the check)
  explicit PAWBandOrthonormalityTally(double accuracy) : _accuracy(accuracy) {}
  //! counts one checked k-point
  void add(const PAWBandOrthonormality& kpoint);
  //! the data sets of the run (file name, largest |<p~_i|phi~_j> - delta_ij| of their projectors);
  //! the summary names those whose projectors are further from dual than the check allows
  void setDataSetNonDualities(const std::vector<std::pair<std::string, double>>& dataSets);
  //! where the Q_ij of the check were taken from, where a reader worked them out from tables of
  //! a data set; the summary names them
  void setAugmentationChargeSources(const std::vector<std::string>& sources) { _chargeSources = sources; }
  //! notes the summary line for the end of the run when some k-point failed; nothing otherwise
  void noteForSummary() const;
  //! the summary line: how many k-points failed, the worst deviation, the usual cause; "" when none failed
  std::string summaryLine() const;

 private:
  //! summaryLine without the sources of Q_ij
  std::string _summaryOfCauses() const;
  double _accuracy;
  std::size_t _checked = 0;
  std::size_t _failed = 0;
  double _worst = 0.0;
  //! the data sets whose projectors are further from dual than _accuracy, with that distance
  std::vector<std::pair<std::string, double>> _nonDualDataSets;
  std::vector<std::string> _chargeSources;
};
