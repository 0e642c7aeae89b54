#pragma once

#include <Eigen/Core>

#include <complex>
#include <cstddef>

//! Where a pass over the plane waves of a k-point takes its coefficients from: a range of
//! plane waves of every band of one spin at a time. The k-point's bands in memory are one
//! source; a reader that can read a range of a band from its file is another, so that a
//! k-point is worked through without its whole coefficient matrix in memory at once.
class PlanewaveCoefficientSource {
 public:
  virtual ~PlanewaveCoefficientSource() {}
  //! into chunk (count x numberOfBands, columns one after another): the coefficients of spin
  //! of the bands 0 .. numberOfBands-1 at the plane waves first .. first+count-1, one column
  //! per band; a column of zeros for a band that has none
  virtual void read(int spin, Eigen::Index first, Eigen::Index count, Eigen::Index numberOfBands,
                    std::complex<double>* chunk) = 0;
  //! whether readAt may be called (from several threads at once)
  virtual bool readsAnyPlanewaves() const { return false; }
  //! as read, at the plane waves planewaves[0 .. count-1], a row of zeros for a negative one
  virtual void readAt(int spin, const Eigen::Index* planewaves, Eigen::Index count, Eigen::Index numberOfBands,
                      std::complex<double>* chunk);
  //! whether the source has coefficients of spin for band (a band without them counts as 0)
  virtual bool holds(std::size_t band, int spin) const = 0;
  //! the sum of the squares of the real and imaginary parts of the values of band and spin
  //! read so far; not a number where the source keeps no such sums
  virtual double squaresRead(std::size_t band, int spin) const;
  //! whether read may be called from several threads at once
  virtual bool readsConcurrently() const { return false; }
  //! called once every chunk has been read: throws after an "ERROR: " line for a band whose
  //! values no calculation can have
  virtual void finish() {}
};
