#pragma once
// A k-point of the fat-band copy of the crystal: the band energies, the
// k-point's place and weight, and per spin the weight of every basis function
// in every band,
//   W_s(mu, b) = Re( conj(C_s(mu, b)) (S(k) C_s)(mu, b) ),
// whose column b adds up to the norm c_b^H S(k) c_b of band b (1 once the bands
// are re-orthonormalised). The coefficient and overlap matrices are read from
// the LCAO k-point the copy was made from, which stays alive with it, rather
// than copied: the copy holds only the weights it was asked for.

#include <Eigen/Core>
#include <boost/shared_ptr.hpp>

#include <vector>

#include "LCAO/LCAOKpoint.h"

class HybIndKpoint : public LCAOKpoint {
 public:
  //! a copy of source's place, weight, index, crystal pointer, unit cell, band
  //! count, band energies, occupations and spillings, without weights; source
  //! is kept for its coefficient and overlap matrices
  explicit HybIndKpoint(const LCAOKpointPtr& source);
  virtual ~HybIndKpoint() = default;

  //! appends W_s for every spin of the crystal (from the source's matrices as they
  //! are now). Writes "ERROR: " and throws std::runtime_error when the source holds
  //! no coefficient matrix for a spin or S(k) does not match it.
  void normalizeCoefficientsforHybInd();
  //! the orbital weights W_s, one N x M matrix per spin once computed (else empty)
  const std::vector<Eigen::MatrixXd>& getNormalizedCoefficientMatrix() const { return _normalizedCoefficientMatrix; }
  //! the orbital-mixing indicator; nothing computes it, so it is empty
  const std::vector<Eigen::MatrixXd>& gethybdridizationIndicator() const { return _hybridizationIndicator; }

 private:
  //! the LCAO k-point this one copies, for its coefficient and overlap matrices
  LCAOKpointPtr _source;
  //! orbital weights W_s, N x M, one per spin once computed
  std::vector<Eigen::MatrixXd> _normalizedCoefficientMatrix;
  //! orbital-mixing indicator, one matrix per spin; never filled
  std::vector<Eigen::MatrixXd> _hybridizationIndicator;
};

//! the fat-band copy's k-points are held through shared pointers like the LCAO ones
typedef boost::shared_ptr<HybIndKpoint> HybIndKpointPtr;
