#pragma once
// What the multi-centre bond indices of one crystal share while they are
// computed: the real-space density blocks of the chain links and the energy
// profiles of the band states.
//
// A link from atom A in cell R to atom B in cell R' needs the block
// D_AB(R' - R)(i, j) = sum_k w_k Re[exp(+2 pi i k.(R' - R)) P(k)(f_A + i, f_B + j)]
// (f_A the first global basis index of A); it depends on neither the orbital
// combination, the rotation, the spin nor the chain, so it is summed once.
//
// The energy curve of any weighting of the band states is linear in the
// weights: column 1 is sum_states weight x profile(E), the profile being what
// the integrator adds for a unit weight (times w_k f_s, or the tetrahedron
// weights of every tetrahedron the k-point is a corner of). The profiles of a
// spin are kept as matrices (grid points x states, the states of a block of
// k-points band by band), so the curves of a chain are matrix products.
//
// A workspace belongs to one crystal in one state of its density matrices and
// coefficients; the crystal fills it (LCAOCrystal::getNcCOBIOfChain).

#include <Eigen/Core>
#include <array>
#include <cstddef>
#include <map>
#include <vector>

class NcCOBIWorkspace {
 public:
  //! a link: first atom index, second atom index, cell difference (lattice units, rounded)
  typedef std::array<long, 5> linkKey;
  //! the energy profiles of one block of k-points for one spin
  struct profileBlock {
    size_t firstKpoint = 0;  //!< first k-point of the block
    size_t kpoints = 0;      //!< number of k-points of the block
    //! grid points x (kpoints x bands): the integrated profile of every state, column
    //! (k - firstKpoint) x bands + band
    Eigen::MatrixXd integral;
    //! the same layout: the analytic density profile; empty unless the original tetrahedron
    //! method adds the density directly
    Eigen::MatrixXd density;
  };

  //! real-space density block of every link summed so far (rows: functions of the first atom)
  std::map<linkKey, Eigen::MatrixXd> linkBlocks;
  //! per spin the profile blocks kept so far, in k-point order
  std::vector<std::vector<profileBlock>> profiles;
  //! bytes of profile blocks kept so far
  size_t profileBytes = 0;

  //! largest memory the kept profile blocks may take; blocks beyond it are recomputed per use
  static constexpr size_t maximumProfileBytes = size_t(512) << 20;
  //! target size of one profile block
  static constexpr size_t profileBlockBytes = size_t(16) << 20;
};
