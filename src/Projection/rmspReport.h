#pragma once
// The numbers and the text of one block of the RMSp report: how well the moduli of
// the plane-wave components of the projected (LCAO) bands reproduce those of the PAW
// bands at one k-point and spin. Per band n, with W_PAW(j, n) the PAW moduli and
// d(j, n) their differences from the LCAO moduli over the N_G plane waves j:
//   RMSp_n  = sqrt( (1/N_G) sum_j d(j, n)^2 )
//   NRMSp_n = RMSp_n / (max_j W_PAW(j, n)^2 - min_j W_PAW(j, n)^2)
//   total   = sqrt( mean over bands of RMSp_n^2 ),  total NRMSp = total / (H^2 - L^2)
// with H and L the largest and smallest PAW modulus of all bands of the block.

#include <Eigen/Core>
#include <string>

//! one block of the report: the per-band values and the totals
struct RMSpBlock {
  //! RMSp of every band, in the units of the compared moduli; length B
  Eigen::VectorXd rmsp;
  //! RMSp of every band over the difference of the squared extreme PAW moduli; length B
  Eigen::VectorXd normalisedRmsp;
  //! root of the mean of the squared band RMSp values
  double total = 0.0;
  //! total over the difference of the squared extreme PAW moduli of all bands
  double normalisedTotal = 0.0;
};

//! the block from the per-band mean squared differences meanSquares and the smallest
//! (lowest) and largest (highest) PAW modulus of every band, all of length B >= 1.
//! Equal extremes give an infinite or not-a-number normalised value, as the division does.
RMSpBlock rmspBlock(const Eigen::VectorXd& meanSquares, const Eigen::VectorXd& lowest,
                    const Eigen::VectorXd& highest);

//! the text of one block of "RMSp.tervane" for kpointNumber and spinNumber (both from 1):
//! the title, one line per band, the totals and an empty line; numbers in the stream's
//! default format
std::string rmspFileBlock(int kpointNumber, int spinNumber, const RMSpBlock& block);
