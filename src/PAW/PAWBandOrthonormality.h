#pragma once
// What the PAW orthonormality check finds, per k-point and over a run. Bands that are
// not orthonormal with the augmentation included almost always come from files of
// different calculations (wavefunctions of one run, structure or data sets of another):
// the run log names each k-point, and one line of the end-of-run summary sums them up.

#include <cstddef>
#include <string>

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

//! the k-points of a run whose PAW bands failed the check, and the worst deviation among them
class PAWBandOrthonormalityTally {
 public:
  //! the check allowed deviations up to accuracy (as passed to the check)
  explicit PAWBandOrthonormalityTally(double accuracy) : _accuracy(accuracy) {}
  //! counts one checked k-point
  void add(const PAWBandOrthonormality& kpoint);
  //! notes the summary line for the end of the run when some k-point failed; nothing otherwise
  void noteForSummary() const;
  //! the summary line: how many k-points failed, the worst deviation, the usual cause; "" when none failed
  std::string summaryLine() const;

 private:
  double _accuracy;
  std::size_t _checked = 0;
  std::size_t _failed = 0;
  double _worst = 0.0;
};
