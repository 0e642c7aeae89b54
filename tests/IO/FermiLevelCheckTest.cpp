// The bands a reader keeps for the Fermi-level check: they are read where they stand when
// the level is delivered, and the check stays silent once their owner has freed them.

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "IO/FermiLevelCheck.h"
#include "IO/runLogCapture.h"
#include "IO/smearingFunctionsWrittenOut.h"
#include "PW/PWKpoint.h"

namespace {

//! two k-points of equal weight, each with a full band at -5 eV and an empty one at 3 eV
std::vector<PWKpointPtr> insulatorKpoints() {
  std::vector<PWKpointPtr> kpoints;
  for (int k = 0; k < 2; ++k) {
    auto kpoint = boost::make_shared<PWKpoint>(Eigen::Vector3d(0.5 * k, 0.0, 0.0), 0.5, k);
    kpoint->setNumberOfSpins(1);
    kpoint->setupBands(2, 1, 1, 1.0);
    kpoint->getBands()[0].addEigenvalue(-5.0);
    kpoint->getBands()[0].addOccupationNumber(1.0);
    kpoint->getBands()[1].addEigenvalue(3.0);
    kpoint->getBands()[1].addOccupationNumber(0.0);
    kpoints.push_back(kpoint);
  }
  return kpoints;
}

}  // namespace

TEST(FermiLevelCheck, KeptBandsPlaceTheLevelInTheirGap) {
  const std::vector<PWKpointPtr> kpoints = insulatorKpoints();
  FermiLevelCheck check;
  EXPECT_EQ(check.problem(-100.0, "calc: the Fermi level", "calc"), "");  // nothing kept yet
  check.keepBands(kpoints, 2.0);
  for (double level : {-5.0, -1.0, 3.0}) EXPECT_EQ(check.problem(level, "calc: the Fermi level", "calc"), "") << level;
  for (double level : {-8.0, 5.0}) {
    const std::string problem = check.problem(level, "calc: the Fermi level", "calc");
    EXPECT_NE(problem.find("calc: the Fermi level is "), std::string::npos) << level;
  }
  const RunLogCapture log;
  EXPECT_THROW(check.require(-8.0, "calc: the Fermi level", "calc"), std::runtime_error);
  EXPECT_NE(log.text().find("ERROR: calc: the Fermi level is -8 eV, which leaves 0 electrons per cell in the bands "
                            "below it, but the occupations of calc hold 2"),
            std::string::npos)
      << log.text();
}

TEST(FermiLevelCheck, BandsFreedByTheirOwnerAreNotKeptAlive) {
  FermiLevelCheck check;
  {
    const std::vector<PWKpointPtr> kpoints = insulatorKpoints();
    check.keepBands(kpoints, 2.0);
  }
  EXPECT_EQ(check.problem(-8.0, "calc: the Fermi level", "calc"), "");
}

TEST(OccupationSchemeInversion, AnOccupationImpliesAnOffsetOnlyWhereTheFunctionTakesItOnce) {
  // Methfessel-Paxton of orders 1 to 4 written out (Hermite polynomials by recursion), and every
  // x at which it takes a value counted by sign changes over the whole line.
  const auto mp = smearingWrittenOut::methfesselPaxton;
  for (int order : {1, 2, 3, 4}) {
    const OccupationScheme scheme =
        OccupationScheme::smearing(OccupationScheme::Kind::methfesselPaxton, 0.1, "mp", order);
    for (double value : {0.9895, 0.9849, 0.9, 0.5, 0.1, 0.02, 0.0105}) {
      SCOPED_TRACE(std::to_string(order) + ": " + std::to_string(value));
      int crossings = 0;
      double crossing = 0.0;
      for (double x = -8.0; x < 8.0; x += 1e-4) {
        if ((mp(order, x) - value) * (mp(order, x + 1e-4) - value) <= 0.0) {
          ++crossings;
          crossing = x;
        }
      }
      double x = 0.0;
      EXPECT_EQ(scheme.offsetOfOccupation(value, x), crossings == 1);
      if (crossings == 1) {
        EXPECT_NEAR(x, crossing, 2e-4);
      }
    }
  }
}

TEST(OccupationSchemeInversion, EverySmearingGivesTheOneOffsetOfAValueAndNoneWhereItsTailsComeWithinTheRounding) {
  using Kind = OccupationScheme::Kind;
  const double pi = 3.14159265358979323846;
  const auto cold = [&](double x) {
    const double v = x + 1.0 / std::sqrt(2.0);
    return 0.5 * std::erfc(v) + std::exp(-v * v) / std::sqrt(2.0 * pi);
  };
  const auto coldWithParameter = [](double a) {
    return [a](double x) { return smearingWrittenOut::coldWithParameter(a, x); };
  };
  struct Case {
    OccupationScheme scheme;
    std::function<double(double)> occupation;  // written out here, of x = (energy - level) / width
  };
  const std::vector<Case> cases = {
      {OccupationScheme::smearing(Kind::fermiDirac, 0.1, "model"), [](double x) { return 1.0 / (1.0 + std::exp(x)); }},
      {OccupationScheme::smearing(Kind::gaussian, 0.1, "model"), [](double x) { return 0.5 * std::erfc(x); }},
      {OccupationScheme::smearing(Kind::uniform, 0.1, "model"),
       [](double x) { return std::min(1.0, std::max(0.0, 0.5 - x)); }},
      {OccupationScheme::smearing(Kind::coldSmearing, 0.1, "model"), cold},
      {OccupationScheme::smearing(Kind::coldSmearingWithParameter, 0.1, "model", 1, -0.5634), coldWithParameter(-0.5634)},
      {OccupationScheme::smearing(Kind::coldSmearingWithParameter, 0.1, "model", 1, -0.8165), coldWithParameter(-0.8165)},
  };
  for (const Case& c : cases) {
    for (double value : {1.0 - 1e-9, 0.9999, 0.9, 0.5, 0.1, 0.01, 1e-4, 1e-9, -1e-4, 1.01}) {
      SCOPED_TRACE(c.scheme.name() + ": " + std::to_string(value));
      // Every x at which the function takes the value, counted by sign changes over the line.
      int crossings = 0;
      for (double x = -24.0; x < 24.0; x += 1e-4) {
        if ((c.occupation(x) - value) * (c.occupation(x + 1e-4) - value) <= 0.0) ++crossings;
      }
      double x = 0.0;
      const bool found = c.scheme.offsetOfOccupation(value, x);
      EXPECT_EQ(found, crossings == 1);
      if (found) {
        EXPECT_NEAR(c.occupation(x), value, 1e-14);
      }
    }
  }
  // Cold smearing rises above 1 before it falls: a value just below 1 is taken once, but a
  // file rounded to 1e-9 may have written it for a state of the rising tail far below.
  const OccupationScheme qeCold = OccupationScheme::smearing(Kind::coldSmearing, 0.1, "model");
  double x = 0.0;
  EXPECT_TRUE(qeCold.offsetOfOccupation(1.0 - 1e-10, x));
  EXPECT_FALSE(qeCold.offsetOfOccupation(1.0 - 1e-10, x, 1e-9));
  EXPECT_TRUE(qeCold.offsetOfOccupation(1.0 - 2e-9, x, 1e-9));
}

namespace {

//! the weights of the linear tetrahedron method, with Bloechl's correction where corrected, for the
//! four corners of one tetrahedron, each 1/4 when the tetrahedron lies below level; sorted: the
//! corner energies in ascending order (written out from the method's published formulas, apart
//! from the program)
std::array<double, 4> tetrahedronCornerWeights(const std::array<double, 4>& sorted, double level, bool corrected) {
  const double e1 = sorted[0], e2 = sorted[1], e3 = sorted[2], e4 = sorted[3];
  if (level <= e1) return {0.0, 0.0, 0.0, 0.0};
  if (level >= e4) return {0.25, 0.25, 0.25, 0.25};
  const double e21 = e2 - e1, e31 = e3 - e1, e41 = e4 - e1, e32 = e3 - e2, e42 = e4 - e2, e43 = e4 - e3;
  const double x = level;
  std::array<double, 4> w;
  double density;
  if (x < e2) {
    const double c = std::pow(x - e1, 3) / (4.0 * e21 * e31 * e41);
    w = {c * (4.0 - (x - e1) * (1.0 / e21 + 1.0 / e31 + 1.0 / e41)), c * (x - e1) / e21, c * (x - e1) / e31,
         c * (x - e1) / e41};
    density = 3.0 * (x - e1) * (x - e1) / (e21 * e31 * e41);
  } else if (x < e3) {
    const double c1 = (x - e1) * (x - e1) / (4.0 * e41 * e31);
    const double c2 = (x - e1) * (x - e2) * (e3 - x) / (4.0 * e41 * e32 * e31);
    const double c3 = (x - e2) * (x - e2) * (e4 - x) / (4.0 * e42 * e32 * e41);
    w = {c1 + (c1 + c2) * (e3 - x) / e31 + (c1 + c2 + c3) * (e4 - x) / e41,
         c1 + c2 + c3 + (c2 + c3) * (e3 - x) / e32 + c3 * (e4 - x) / e42,
         (c1 + c2) * (x - e1) / e31 + (c2 + c3) * (x - e2) / e32, (c1 + c2 + c3) * (x - e1) / e41 + c3 * (x - e2) / e42};
    density = (3.0 * e21 + 6.0 * (x - e2) - 3.0 * (e31 + e42) * (x - e2) * (x - e2) / (e32 * e42)) / (e31 * e41);
  } else {
    const double c = std::pow(e4 - x, 3) / (4.0 * e41 * e42 * e43);
    w = {0.25 - c * (e4 - x) / e41, 0.25 - c * (e4 - x) / e42, 0.25 - c * (e4 - x) / e43,
         0.25 - c * (4.0 - (e4 - x) * (1.0 / e41 + 1.0 / e42 + 1.0 / e43))};
    density = 3.0 * (e4 - x) * (e4 - x) / (e41 * e42 * e43);
  }
  for (int i = 0; corrected && i < 4; ++i) {
    double spread = 0.0;
    for (int j = 0; j < 4; ++j) spread += sorted[j] - sorted[i];
    w[i] += density * spread / 40.0;
  }
  return w;
}

//! a cubic band A (3 - cos kx - cos ky - cos kz) + offset (times sign) on the full n x n x n grid,
//! occupied up to level by linear tetrahedra (six to a cube, along its diagonal; with Bloechl's
//! correction where corrected) and printed to four decimals as vasprun.xml prints them; a second,
//! flat-bottomed band lies 5 eV below. The electron count is the one of the unrounded weights. The
//! occupation of band damagedBand (from 0) at point damagedPoint is set to damaged, unless
//! damagedPoint is -1, and counted so.
struct TetrahedronMetal {
  std::vector<PWKpointPtr> kpoints;
  double electrons = 0.0;
};

TetrahedronMetal tetrahedronMetal(double sign, double offset, double level, int damagedPoint, int damagedBand,
                                  double damaged, bool corrected = true) {
  const int n = 4;
  const double amplitude = 0.5;
  const auto index = [n](int i, int j, int k) { return ((i % n) * n + j % n) * n + k % n; };
  std::vector<double> energies(n * n * n);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      for (int k = 0; k < n; ++k) {
        const double c = std::cos(2.0 * M_PI * i / n) + std::cos(2.0 * M_PI * j / n) + std::cos(2.0 * M_PI * k / n);
        energies[index(i, j, k)] = offset + sign * amplitude * (3.0 - c);
      }
    }
  }
  std::vector<double> weights(energies.size(), 0.0);
  const int tetrahedra[6][4] = {{0, 1, 3, 7}, {0, 1, 5, 7}, {0, 2, 3, 7}, {0, 2, 6, 7}, {0, 4, 5, 7}, {0, 4, 6, 7}};
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      for (int k = 0; k < n; ++k) {
        for (const auto& tetrahedron : tetrahedra) {
          std::array<std::pair<double, int>, 4> corners;
          for (int c = 0; c < 4; ++c) {
            const int bits = tetrahedron[c];
            const int point = index(i + (bits & 1), j + ((bits >> 1) & 1), k + ((bits >> 2) & 1));
            corners[c] = {energies[point], point};
          }
          std::sort(corners.begin(), corners.end());
          const std::array<double, 4> w = tetrahedronCornerWeights(
              {corners[0].first, corners[1].first, corners[2].first, corners[3].first}, level, corrected);
          // 24 tetrahedra meet at a point, each adding 1/4 when full
          for (int c = 0; c < 4; ++c) weights[corners[c].second] += w[c] / 6.0;
        }
      }
    }
  }
  TetrahedronMetal metal;
  const double kWeight = 1.0 / (n * n * n);
  for (std::size_t p = 0; p < energies.size(); ++p) {
    const bool isDamaged = static_cast<int>(p) == damagedPoint;
    auto kpoint = boost::make_shared<PWKpoint>(Eigen::Vector3d(0.0, 0.0, 0.0), kWeight, static_cast<int>(p));
    kpoint->setNumberOfSpins(1);
    kpoint->setupBands(2, 1, 1, 1.0);
    kpoint->getBands()[0].addEigenvalue(level - 5.0 + 0.01 * std::min<std::size_t>(p, 1));
    kpoint->getBands()[0].addOccupationNumber(isDamaged && damagedBand == 0 ? damaged : 1.0);
    kpoint->getBands()[1].addEigenvalue(std::round(energies[p] * 1e4) / 1e4);
    kpoint->getBands()[1].addOccupationNumber(isDamaged && damagedBand == 1 ? damaged
                                                                            : std::round(weights[p] * 1e4) / 1e4);
    metal.electrons += 2.0 * kWeight * (1.0 + weights[p]);
    if (isDamaged) metal.electrons += 2.0 * kWeight * (damaged - (damagedBand == 0 ? 1.0 : weights[p]));
    metal.kpoints.push_back(kpoint);
  }
  return metal;
}

}  // namespace

// A band whose lowest energy on the grid lies a few meV below the level (or whose highest lies a few
// meV above it) gets linear weights that vasprun.xml prints as 0.0000 (1.0000) at that point: the
// run is read. A state printed so much further inside the level than the band's extent allows, or
// a band wholly on one side of the level that is not filled as that side fills it, is refused.
// Linear weights leave s^3 of a state s band extents beyond the level on the other side; with
// Bloechl's correction 0.7 s^3, which an interior state 0.155 eV above the level, printed full,
// stays within twice the rounding of and one 0.16 eV above it does not.
TEST(FermiLevelCheck, TetrahedronWeightsPrintedToFourDecimalsAreHeldByTheBandsExtent) {
  struct Case {
    const char* name;
    bool corrected;       //!< Bloechl's weights (ISMEAR -5), else plain linear ones (ISMEAR -4)
    double sign, offset;  //!< of the band; the level lies at 0
    int damagedPoint;     //!< -1: none; else the point whose occupation of band `damagedBand` is set to `damaged`
    int damagedBand;
    double damaged;
    const char* expected;  //!< empty: read
  };
  // point 16 is (1, 0, 0): an interior state of the band, 0.5 eV above its lowest energy
  const std::vector<Case> cases = {
      {"lowest energy 3 meV below the level", true, 1.0, -0.003, -1, 0, 0.0, ""},
      {"highest energy 3 meV above the level", true, -1.0, 0.003, -1, 0, 0.0, ""},
      {"linear: lowest energy 3 meV below the level", false, 1.0, -0.003, -1, 0, 0.0, ""},
      {"linear: highest energy 3 meV above the level", false, -1.0, 0.003, -1, 0, 0.0, ""},
      {"lowest energy 0.2 eV below the level, printed empty", true, 1.0, -0.2, 0, 1, 0.0,
       "leave the state at -0.2 eV empty, 0.2 eV below it; band 2 spans 3 eV on the grid, and tetrahedra fill at "
       "least 0.00020723117 of a state"},
      {"highest energy 0.2 eV above the level, printed full", true, -1.0, 0.2, 0, 1, 1.0,
       "fill the state at 0.2 eV fully, 0.2 eV above it; band 2 spans 3 eV on the grid, and tetrahedra leave at "
       "least 0.00020723117 of a state"},
      {"linear: highest energy 0.2 eV above the level, printed full", false, -1.0, 0.2, 0, 1, 1.0,
       "fill the state at 0.2 eV fully, 0.2 eV above it; band 2 spans 3 eV on the grid, and tetrahedra leave at "
       "least 0.00029604452 of a state"},
      {"an interior state 0.155 eV above the level printed full", true, 1.0, -0.345, 16, 1, 1.0, ""},
      {"an interior state 0.16 eV above the level printed full", true, 1.0, -0.34, 16, 1, 1.0,
       "fill the state at 0.16 eV fully, 0.16 eV above it; band 2 spans 3 eV on the grid, and tetrahedra leave at "
       "least 0.00010608246 of a state"},
      {"linear: an interior state 0.155 eV above the level printed full", false, 1.0, -0.345, 16, 1, 1.0,
       "fill the state at 0.155 eV fully, 0.155 eV above it; band 2 spans 3 eV on the grid, and tetrahedra leave "
       "at least 0.00013777409 of a state"},
      {"a band wholly below the level holding 0.98", true, 1.0, -0.003, 5, 0, 0.98,
       "leave band 1 less than full at -4.99 eV (it holds 0.98 of what it can hold), though its highest energy "
       "on the grid, -4.99 eV, lies 4.99 eV below the level"},
      {"a band wholly above the level holding 0.02", true, 1.0, 0.003, 5, 1, 0.02,
       "fill band 2 in part at 1.003 eV (it holds 0.02 of what it can hold), though its lowest energy on the "
       "grid, 0.003 eV, lies 0.003 eV above the level"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TetrahedronMetal metal =
        tetrahedronMetal(c.sign, c.offset, 0.0, c.damagedPoint, c.damagedBand, c.damaged, c.corrected);
    // the band's extreme lies at the first point, where the old rule took its printed 0 or 1 as proof
    const double extreme = metal.kpoints[0]->getBands()[1].getOccupationNumber(0);
    if (c.damagedPoint < 0) {
      EXPECT_EQ(extreme, c.sign > 0.0 ? 0.0 : 1.0);
    }
    if (c.damagedPoint == 0) {
      // what the weights give that state undamaged lies beyond the bound the message quotes
      const double undamaged = tetrahedronMetal(c.sign, c.offset, 0.0, -1, 0, 0.0, c.corrected)
                                   .kpoints[0]->getBands()[1].getOccupationNumber(0);
      EXPECT_GT(std::abs(undamaged - c.damaged), c.corrected ? 0.00020723117 : 0.00029604452) << undamaged;
    }
    FermiLevelCheck check;
    check.keepBands(metal.kpoints, 2.0);
    check.setOccupationScheme(c.corrected ? OccupationScheme::linearTetrahedra("ISMEAR -5", true)
                                          : OccupationScheme::linearTetrahedra("ISMEAR -4", false));
    check.setPrintedRounding(5e-5, 5e-5);
    check.setElectronCount(metal.electrons);
    const std::string problem = check.problem(0.0, "calc: the Fermi level", "calc");
    if (std::string(c.expected).empty()) {
      EXPECT_EQ(problem, "");
    } else {
      EXPECT_NE(problem.find(c.expected), std::string::npos) << problem;
    }
  }
}

namespace {

//! of each corner of a tetrahedron, the integral of its barycentric coordinate over the part where a
//! band linear in it lies below level, in units of the corner's share of the whole (a quarter of
//! it), found by cutting the tetrahedron into eight of half its size (the corner ones and the
//! inner octahedron's four about one diagonal), depth times over where the level cuts it: low
//! counts the pieces wholly below, high those the level cuts as well
struct OccupiedCornerShares {
  std::array<double, 4> low{}, high{};
};

void addOccupiedPieces(const std::array<std::array<double, 4>, 4>& piece, const std::array<double, 4>& energies,
                       double level, double volume, int depth, OccupiedCornerShares& shares) {
  double lowest = std::numeric_limits<double>::infinity(), highest = -lowest;
  for (const auto& point : piece) {
    double energy = 0.0;
    for (int c = 0; c < 4; ++c) energy += point[c] * energies[c];
    lowest = std::min(lowest, energy);
    highest = std::max(highest, energy);
  }
  if (lowest >= level) return;
  if (highest < level || depth == 0) {
    for (int c = 0; c < 4; ++c) {
      // a coordinate linear over the piece averages its value at the centroid
      const double share = 4.0 * volume * (piece[0][c] + piece[1][c] + piece[2][c] + piece[3][c]) / 4.0;
      shares.high[c] += share;
      if (highest < level) shares.low[c] += share;
    }
    return;
  }
  const auto mid = [&](int i, int j) {
    std::array<double, 4> m;
    for (int c = 0; c < 4; ++c) m[c] = 0.5 * (piece[i][c] + piece[j][c]);
    return m;
  };
  const auto m01 = mid(0, 1), m02 = mid(0, 2), m03 = mid(0, 3), m12 = mid(1, 2), m13 = mid(1, 3), m23 = mid(2, 3);
  const std::array<std::array<std::array<double, 4>, 4>, 8> children = {{{piece[0], m01, m02, m03},
                                                                        {m01, piece[1], m12, m13},
                                                                        {m02, m12, piece[2], m23},
                                                                        {m03, m13, m23, piece[3]},
                                                                        {m01, m02, m03, m13},
                                                                        {m01, m02, m12, m13},
                                                                        {m02, m03, m13, m23},
                                                                        {m02, m12, m13, m23}}};
  for (const auto& child : children) addOccupiedPieces(child, energies, level, volume / 8.0, depth - 1, shares);
}

//! the part of a tetrahedron below level, its corner energies all different: the third divided
//! difference of the truncated cubic (level - e)^3 over them
double occupiedVolume(const std::array<double, 4>& energies, double level) {
  double volume = 0.0;
  for (int i = 0; i < 4; ++i) {
    double product = 1.0;
    for (int j = 0; j < 4; ++j) {
      if (j != i) product *= energies[j] - energies[i];
    }
    volume += std::pow(std::max(0.0, level - energies[i]), 3) / product;
  }
  return volume;
}

}  // namespace

// Of what linear weights leave missing at a corner above the level, Bloechl's correction
// D / 40 * sum_j (e_j - e_i) fills at most 0.3; so a state that far from the level keeps at least
// 0.7 s^3 of its share empty, s its distance in units of the tetrahedron's energy span (linear
// weights alone s^3). Held on every tetrahedron with corner energies four of 0..8 eV, or three of
// 0..3 eV and one at 20 eV (the correction fills most where three corners meet near the level and
// the fourth lies far), at every level half way between two whole eV inside it: the linear weight
// by quadrature over a fine cutting of the tetrahedron, the density of states as the derivative of
// the occupied volume.
TEST(FermiLevelCheck, BloechlsCorrectionFillsAtMostThreeTenthsOfWhatLinearWeightsLeaveEmpty) {
  std::vector<std::array<double, 4>> tetrahedra;
  for (int a = 0; a <= 8; ++a) {
    for (int b = a + 1; b <= 8; ++b) {
      for (int c = b + 1; c <= 8; ++c) {
        for (int d = c + 1; d <= 8; ++d) tetrahedra.push_back({double(a), double(b), double(c), double(d)});
        if (c <= 3) tetrahedra.push_back({double(a), double(b), double(c), 20.0});
      }
    }
  }
  const std::array<std::array<double, 4>, 4> corners = {
      {{1.0, 0.0, 0.0, 0.0}, {0.0, 1.0, 0.0, 0.0}, {0.0, 0.0, 1.0, 0.0}, {0.0, 0.0, 0.0, 1.0}}};
  const int depth = 7;
  double largestFilled = 0.0;
  int held = 0;
  for (const auto& energies : tetrahedra) {
    for (double level = energies[0] + 0.5; level < energies[3]; level += 1.0) {
      SCOPED_TRACE(::testing::Message() << energies[0] << " " << energies[1] << " " << energies[2] << " "
                                        << energies[3] << " eV, level " << level << " eV");
      OccupiedCornerShares shares;
      addOccupiedPieces(corners, energies, level, 1.0, depth, shares);
      // the quadrature holds the occupied volume between its two sums, the pieces the level cuts
      // adding up to less than 3 % of the tetrahedron
      const double volume = occupiedVolume(energies, level);
      double low = 0.0, high = 0.0;
      for (int c = 0; c < 4; ++c) {
        low += shares.low[c] / 4.0;
        high += shares.high[c] / 4.0;
      }
      EXPECT_LE(low, volume + 1e-12);
      EXPECT_GE(high, volume - 1e-12);
      EXPECT_LT(high - low, 0.03);
      // no corner energy lies within h of the level, where the volume is one cubic
      const double h = 1e-3;
      const double density = (occupiedVolume(energies, level + h) - occupiedVolume(energies, level - h)) / (2.0 * h);
      for (int i = 0; i < 4; ++i) {
        if (energies[i] < level) continue;
        double spread = 0.0;
        for (int j = 0; j < 4; ++j) spread += energies[j] - energies[i];
        // in units of the corner's share; what the linear weights leave empty, at least
        const double filled = density * spread / 10.0;
        const double missing = 1.0 - shares.high[i];
        const double s = (energies[i] - level) / (energies[3] - energies[0]);
        EXPECT_LE(filled, 0.3 * missing) << "corner " << i;
        EXPECT_GE(missing, s * s * s) << "corner " << i;
        EXPECT_GE(missing - filled, 0.7 * s * s * s) << "corner " << i;
        largestFilled = std::max(largestFilled, filled / missing);
        ++held;
      }
    }
  }
  // the table reaches the region where the correction fills much of the missing part
  EXPECT_GT(largestFilled, 0.2) << largestFilled;
  EXPECT_GT(held, 1000);
}

// pw.x gives states at a k-point less than 1e-6 Ry (1.36e-5 eV) apart the mean of their
// tetrahedra_lin weights, so a band wholly below the level may hold less than full there; states
// further apart keep their own weights. Two k-points: band 1 at 1 and 0 eV, wholly below the
// level at 2 eV, band 2 at 1 eV + split and at 3 eV; at the first both hold the mean 0.9.
TEST(FermiLevelCheck, LinearTetrahedronWeightsAveragedOverStatesOfOneEnergyAreHeldTogether) {
  // Measured with pw.x on fcc Cu strained along one axis (tetrahedra_lin): two states 0.964e-6 Ry
  // apart held one weight, and states 1.002e-6 Ry or more apart each their own. Under Bloechl's
  // tetrahedra two states of one energy held 1 and 0.90 in such a run: no averaging there.
  struct Case {
    double split;          //!< eV
    const char* expected;  //!< empty: read
  };
  const std::vector<Case> cases = {
      {0.0, ""},
      // within 1e-6 Ry and the rounding of two energies of the data file (1e-6 eV each)
      {1.5e-5, ""},
      {1.7e-5, "leave band 1 less than full at 1 eV (it holds 0.9 of what it can hold), though its highest energy on "
               "the grid, 1 eV, lies 1 eV below the level"},
      {5e-5, "leave band 1 less than full at 1 eV (it holds 0.9 of what it can hold)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.split);
    const double energies[2][2] = {{1.0, 1.0 + c.split}, {0.0, 3.0}};
    const double occupations[2][2] = {{0.9, 0.9}, {1.0, 0.0}};
    std::vector<PWKpointPtr> kpoints;
    for (int k = 0; k < 2; ++k) {
      auto kpoint = boost::make_shared<PWKpoint>(Eigen::Vector3d(0.5 * k, 0.0, 0.0), 0.5, k);
      kpoint->setNumberOfSpins(1);
      kpoint->setupBands(2, 1, 1, 1.0);
      for (int b = 0; b < 2; ++b) {
        kpoint->getBands()[b].addEigenvalue(energies[k][b]);
        kpoint->getBands()[b].addOccupationNumber(occupations[k][b]);
      }
      kpoints.push_back(kpoint);
    }
    FermiLevelCheck check;
    check.keepBands(kpoints, 2.0);
    check.setOccupationScheme(OccupationScheme::linearTetrahedra("occupations_kind tetrahedra_lin", false));
    check.setElectronCount(2.8);
    const std::string problem = check.problem(2.0, "calc: the Fermi level", "calc");
    if (std::string(c.expected).empty()) {
      EXPECT_EQ(problem, "");
    } else {
      EXPECT_NE(problem.find(c.expected), std::string::npos) << problem;
    }
  }
}

TEST(OccupationSchemeRange, EveryMethfesselPaxtonOrderReachesTheExtremesComputedToSixtyDigits) {
  // The least occupation of Methfessel-Paxton of orders 1 to 20, found apart from this code: every
  // root of the delta's polynomial sum_n (-1)^n / (n! 4^n) H_2n (all 2N of them real) to sixty
  // digits, and the occupation evaluated there at that precision. The delta is even, so the
  // greatest occupation is 1 minus the least.
  const std::array<double, 20> least = {
      -0.03545790657010943747815062, -0.05162485113368572805928107, -0.06039329821756988160216221,
      -0.06587465360037477744211642, -0.06962148359136707547249247, -0.07234348317306295007047029,
      -0.07441012252458357113272788, -0.07603247942737633705301835, -0.07733983450415112440043458,
      -0.07841577050697878964682363, -0.07931671482837299602579967, -0.08008213501655001773431986,
      -0.08074046325782537601592368, -0.08131270029440075484545084, -0.08181469393274831513055555,
      -0.08225862784957401181871707, -0.08265402251037621142928485, -0.08300842503716355577450087,
      -0.08332789522885452484595156, -0.08361735469970216755818644};
  // The occupation at a turn is evaluated in double precision from terms of magnitude below one
  // (the turns lie within 8.3 widths, where exp(-x^2) outweighs the Hermite polynomials), and an
  // error in the turn's place changes it only to second order.
  const double evaluationRounding = 1e-14;
  for (int order = 1; order <= OccupationScheme::largestMethfesselPaxtonOrder; ++order) {
    SCOPED_TRACE(order);
    const OccupationScheme scheme =
        OccupationScheme::smearing(OccupationScheme::Kind::methfesselPaxton, 0.1, "model", order);
    double lowest = 0.0, highest = 0.0;
    ASSERT_TRUE(scheme.occupationRange(lowest, highest));
    EXPECT_NEAR(lowest, least[static_cast<std::size_t>(order - 1)], evaluationRounding);
    EXPECT_NEAR(highest, 1.0 - least[static_cast<std::size_t>(order - 1)], evaluationRounding);
  }
}

TEST(OccupationSchemeRange, EverySmearingIsSettledToDoublePrecisionBeyondItsReach) {
  // Past settledReach widths no state tells the level: full and empty to the spacing of the
  // doubles near 1, whatever the smearing and its order.
  using Kind = OccupationScheme::Kind;
  std::vector<OccupationScheme> schemes = {
      OccupationScheme::smearing(Kind::fermiDirac, 0.1, "model"),
      OccupationScheme::smearing(Kind::gaussian, 0.1, "model"),
      OccupationScheme::smearing(Kind::uniform, 0.1, "model"),
      OccupationScheme::smearing(Kind::coldSmearing, 0.1, "model"),
      OccupationScheme::smearing(Kind::coldSmearingWithParameter, 0.1, "model", 1, -0.5634),
      OccupationScheme::smearing(Kind::coldSmearingWithParameter, 0.1, "model", 1, -0.8165)};
  for (int order = 1; order <= OccupationScheme::largestMethfesselPaxtonOrder; ++order) {
    schemes.push_back(OccupationScheme::smearing(Kind::methfesselPaxton, 0.1, "model", order));
  }
  const double halfSpacingBelowOne = 0.5 * std::numeric_limits<double>::epsilon() / 2.0;
  for (const OccupationScheme& scheme : schemes) {
    SCOPED_TRACE(scheme.name());
    EXPECT_EQ(scheme.occupation(-OccupationScheme::settledReach), 1.0);
    EXPECT_LT(std::abs(scheme.occupation(OccupationScheme::settledReach)), halfSpacingBelowOne);
  }
}

namespace {
//! k-points of the given weights, each with three bands at -5, 0 and 3 eV of one spin channel
//! holding the given occupations
std::vector<PWKpointPtr> kpointsOfThreeBands(const std::vector<double>& weights,
                                             const std::vector<std::array<double, 3>>& occupations) {
  const double energies[3] = {-5.0, 0.0, 3.0};
  std::vector<PWKpointPtr> kpoints;
  for (std::size_t k = 0; k < weights.size(); ++k) {
    auto kpoint = boost::make_shared<PWKpoint>(Eigen::Vector3d(0.25 * static_cast<double>(k), 0.0, 0.0), weights[k],
                                               static_cast<int>(k));
    kpoint->setNumberOfSpins(1);
    kpoint->setupBands(3, 1, 1, 1.0);
    for (int b = 0; b < 3; ++b) {
      kpoint->getBands()[b].addEigenvalue(energies[b]);
      kpoint->getBands()[b].addOccupationNumber(occupations[k][static_cast<std::size_t>(b)]);
    }
    kpoints.push_back(kpoint);
  }
  return kpoints;
}
}  // namespace

TEST(FermiLevelCheck, FixedOccupationsAreHeldToTheBandsFilledFromTheBottomAlikeAtEveryKpoint) {
  // Three bands at -5, 0 and 3 eV at two k-points, the second of weight 0 (a path point of a
  // fat-band run); the level is the highest occupied state's, 0 eV.
  struct Case {
    const char* name;
    std::array<std::array<double, 3>, 2> occupations;
    const char* expected;  //!< empty: read
  };
  const std::vector<Case> cases = {
      {"full, then empty", {{{1.0, 1.0, 0.0}, {1.0, 1.0, 0.0}}}, ""},
      {"the rest of an odd count in one band", {{{1.0, 0.5, 0.0}, {1.0, 0.5, 0.0}}}, ""},
      {"within the rounding", {{{1.0 - 1e-10, 1.0, 1e-10}, {1.0, 1.0, 0.0}}}, ""},
      {"a full band made 0.995 at the first k-point",
       {{{1.0, 0.995, 0.0}, {1.0, 1.0, 0.0}}},
       "x_o_WFK: band 2 of k-point 2 holds 1 of what it can hold under fixed occupations (occopt 1 in x.abo), but "
       "band 2 of k-point 1 holds 0.995 of what it can hold; fixed occupations fill every k-point alike"},
      {"two bands in part", {{{0.5, 0.5, 0.0}, {0.5, 0.5, 0.0}}}, "x_o_WFK: band 2 of k-point 1 holds 0.5"},
      {"a full band above an empty one", {{{1.0, 0.0, 1.0}, {1.0, 0.0, 1.0}}}, "x_o_WFK: band 3 of k-point 1 holds 1"},
      {"more than full", {{{1.01, 1.0, 0.0}, {1.01, 1.0, 0.0}}}, "x_o_WFK: band 1 of k-point 1 holds 1.01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<PWKpointPtr> kpoints = kpointsOfThreeBands({1.0, 0.0}, {c.occupations.begin(), c.occupations.end()});
    FermiLevelCheck check;
    check.keepBands(kpoints, 2.0);
    check.setOccupationScheme(OccupationScheme::withoutWidth(OccupationScheme::Kind::fixed, "occopt 1 in x.abo"));
    const std::string problem = check.problem(0.0, "x.abo: the Fermi level", "x_o_WFK");
    if (std::string(c.expected).empty()) {
      EXPECT_EQ(problem, "");
    } else {
      EXPECT_EQ(problem.rfind(c.expected, 0), 0u) << problem;
    }
  }
}

// pw.x writes a state's share of its k-point's weight: a k-point of weight 0 (a path point of a
// fat-band run) holds nothing under any scheme, while ABINIT fills it as every other. Four
// k-points of weights 0, 1, 1, 0 with three bands at -5, 0 and 3 eV, held by each rule.
TEST(FermiLevelCheck, FixedOccupationsAtKpointsOfWeightZeroAreHeldToTheRuleOfTheProgramThatWroteThem) {
  using Occupations = std::array<std::array<double, 3>, 4>;
  struct Case {
    const char* name;
    Occupations occupations;
    const char* pwx;     //!< what the pw.x rule says; empty: read
    const char* abinit;  //!< what the rule of equal filling says
  };
  const std::vector<Case> cases = {
      {"pw.x's weight-0 k-points empty",
       {{{0.0, 0.0, 0.0}, {1.0, 1.0, 0.0}, {1.0, 1.0, 0.0}, {0.0, 0.0, 0.0}}},
       "",
       "x: band 1 of k-point 2 holds 1 of what it can hold under fixed occupations (fixed), but band 1 of "
       "k-point 1 holds 0 of what it can hold; fixed occupations fill every k-point alike, so the file is damaged"},
      {"ABINIT's weight-0 k-points filled alike",
       {{{1.0, 1.0, 0.0}, {1.0, 1.0, 0.0}, {1.0, 1.0, 0.0}, {1.0, 1.0, 0.0}}},
       "x: band 1 of k-point 1 holds 1 of what it can hold under fixed occupations (fixed), but k-point 1 has the "
       "weight 0, and pw.x writes every band of a k-point of weight 0 empty, so the file is damaged",
       ""},
      {"within the rounding",
       {{{1e-10, 0.0, 0.0}, {1.0, 1.0 - 1e-10, 0.0}, {1.0, 1.0, 1e-10}, {0.0, 0.0, 1e-10}}},
       "",
       "x: band 1 of k-point 2 holds 1 of what it can hold"},
      {"a full band made 0.99 at a k-point of weight 1",
       {{{0.0, 0.0, 0.0}, {1.0, 1.0, 0.0}, {1.0, 0.99, 0.0}, {0.0, 0.0, 0.0}}},
       "x: band 2 of k-point 3 holds 0.99 of what it can hold under fixed occupations (fixed), but band 2 of "
       "k-point 2 holds 1 of what it can hold; fixed occupations fill every k-point alike (those of weight 0 "
       "aside), so the file is damaged",
       "x: band 1 of k-point 2 holds 1 of what it can hold"},
      {"an empty band made 0.01 at a k-point of weight 0",
       {{{0.0, 0.0, 0.0}, {1.0, 1.0, 0.0}, {1.0, 1.0, 0.0}, {0.0, 0.0, 0.01}}},
       "x: band 3 of k-point 4 holds 0.01 of what it can hold under fixed occupations (fixed), but k-point 4 has "
       "the weight 0",
       "x: band 1 of k-point 2 holds 1 of what it can hold"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<PWKpointPtr> kpoints =
        kpointsOfThreeBands({0.0, 1.0, 1.0, 0.0}, {c.occupations.begin(), c.occupations.end()});
    for (const bool pwx : {true, false}) {
      SCOPED_TRACE(pwx ? "pw.x" : "equal filling");
      FermiLevelCheck check;
      check.keepBands(kpoints, 2.0);
      check.setOccupationScheme(OccupationScheme::withoutWidth(OccupationScheme::Kind::fixed, "fixed"));
      if (pwx) check.writesZeroWeightKpointsEmpty("pw.x");
      const std::string problem = check.problem(0.0, "x: the Fermi level", "x");
      const std::string expected = pwx ? c.pwx : c.abinit;
      if (expected.empty()) {
        EXPECT_EQ(problem, "");
      } else {
        EXPECT_EQ(problem.rfind(expected, 0), 0u) << problem;
      }
    }
  }
}

TEST(FermiLevelCheck, EverySingleSmearedOccupationIsHeldToTheLevelTheStateNearestHalfImplies) {
  // Six states of one k-point at a level of 0.05 eV under a width of 0.5 eV, occupied by the
  // smearings written out apart from the program; the state at -2 eV is then moved.
  const double level = 0.05, width = 0.5;
  const std::vector<double> energies = {-2.0, -0.6, -0.1, 0.15, 0.45, 1.3};
  using Kind = OccupationScheme::Kind;
  struct Case {
    OccupationScheme scheme;
    std::function<double(double)> occupation;
  };
  const double a = static_cast<double>(-0.8165f);
  const std::vector<Case> cases = {
      {OccupationScheme::smearing(Kind::fermiDirac, width, "occopt 3"), [](double x) { return 1.0 / (1.0 + std::exp(x)); }},
      {OccupationScheme::smearing(Kind::gaussian, width, "occopt 7"), [](double x) { return 0.5 * std::erfc(x); }},
      {OccupationScheme::smearing(Kind::methfesselPaxton, width, "occopt 6", 1),
       [](double x) { return smearingWrittenOut::methfesselPaxton(1, x); }},
      {OccupationScheme::smearing(Kind::coldSmearingWithParameter, width, "occopt 5", 1, a),
       [a](double x) { return smearingWrittenOut::coldWithParameter(a, x); }},
      {OccupationScheme::smearing(Kind::uniform, width, "occopt 8"),
       [](double x) { return std::min(1.0, std::max(0.0, 0.5 - x)); }},
  };
  // the occupations' rounding; a move of ten times it is refused, one of a hundredth is not
  const double rounding = 1e-6;
  for (const Case& c : cases) {
    for (const double moved : {0.0, 1e-8, -1e-5}) {
      SCOPED_TRACE(c.scheme.name() + " moved by " + std::to_string(moved));
      auto kpoint = boost::make_shared<PWKpoint>(Eigen::Vector3d(0.0, 0.0, 0.0), 1.0, 0);
      kpoint->setNumberOfSpins(1);
      kpoint->setupBands(static_cast<int>(energies.size()), 1, 1, 1.0);
      for (std::size_t b = 0; b < energies.size(); ++b) {
        kpoint->getBands()[b].addEigenvalue(energies[b]);
        kpoint->getBands()[b].addOccupationNumber(c.occupation((energies[b] - level) / width) + (b == 0 ? moved : 0.0));
      }
      const std::vector<PWKpointPtr> kpoints = {kpoint};
      FermiLevelCheck check;
      check.keepBands(kpoints, 2.0);
      check.setOccupationScheme(c.scheme);
      check.setPrintedRounding(rounding, 1e-12);
      // only files that hold each occupation as computed at the one level are held so
      EXPECT_EQ(check.problem(level, "x.abo: the Fermi level", "x_o_WFK"), "");
      check.holdEveryOccupation();
      const std::string problem = check.problem(level, "x.abo: the Fermi level", "x_o_WFK");
      if (std::abs(moved) < rounding) {
        EXPECT_EQ(problem, "");
      } else {
        EXPECT_EQ(problem.rfind("x_o_WFK: the occupations under " + c.scheme.name() + " of width 0.5 eV (", 0), 0u)
            << problem;
        EXPECT_NE(problem.find("where the state at -2 eV (band 1)"), std::string::npos) << problem;
      }
    }
  }
}

TEST(FermiLevelCheck, UniformOccupationNearAnEdgeIsHeldToTheSchemesOwnCorner) {
  // ABINIT rounds the corners of uniform smearing's box: just past an edge a state holds about
  // 1e-4 of a state where the box gives nothing. Under ABINIT's table that is what is read and
  // the box's 0 is refused; under the closed form (the box) it is the other way round.
  const double level = 0.05, width = 0.5;
  const std::vector<double> x = {-1.3, 0.0, 0.50018, 0.8};
  const OccupationScheme box = OccupationScheme::smearing(OccupationScheme::Kind::uniform, width, "occopt 8");
  const OccupationScheme table = box.tabulatedAsABINIT(8);
  ASSERT_GT(table.occupation(0.50018), 5e-5);
  struct Case {
    std::string name;
    const OccupationScheme& heldUnder;
    const OccupationScheme& filledBy;
    bool refused;
  };
  for (const Case& c : {Case{"table by table", table, table, false}, Case{"box by box", box, box, false},
                        Case{"box under the table", table, box, true}, Case{"table under the box", box, table, true}}) {
    SCOPED_TRACE(c.name);
    auto kpoint = boost::make_shared<PWKpoint>(Eigen::Vector3d(0.0, 0.0, 0.0), 1.0, 0);
    kpoint->setNumberOfSpins(1);
    kpoint->setupBands(static_cast<int>(x.size()), 1, 1, 1.0);
    for (std::size_t b = 0; b < x.size(); ++b) {
      kpoint->getBands()[b].addEigenvalue(level + width * x[b]);
      kpoint->getBands()[b].addOccupationNumber(c.filledBy.occupation(x[b]));
    }
    const std::vector<PWKpointPtr> kpoints = {kpoint};
    FermiLevelCheck check;
    check.keepBands(kpoints, 2.0);
    check.setOccupationScheme(c.heldUnder);
    check.setPrintedRounding(std::max(table.occupationAccuracy(), 1e-15), 1e-12);
    check.holdEveryOccupation();
    const std::string problem = check.problem(level, "x.abo: the Fermi level", "x_o_WFK");
    if (!c.refused) {
      EXPECT_EQ(problem, "");
    } else {
      EXPECT_EQ(problem.rfind("x_o_WFK: the occupations under uniform smearing of width 0.5 eV (", 0), 0u) << problem;
      EXPECT_NE(problem.find("(band 3)"), std::string::npos) << problem;
    }
  }
}

// Every scheme fills the states with the electron count: the occupations, weighted by their
// k-points, add up to it within what the file's rounding of each occupation and weight allows.
// Two k-points of weights 1/3 and 2/3, printed to eight decimals as vasprun.xml prints them, and
// occupations printed to four decimals, each as far off as its rounding lets it lie in the same
// direction; a k-point of weight 0 (a band path) counts no electron. The count is the one of the
// unrounded values; a tenth of a state taken from or put into a band misses it by far more.
TEST(FermiLevelCheck, OccupationsAreHeldToTheElectronCountUnderEverySchemeToTheFilesRounding) {
  struct Case {
    const char* name;
    OccupationScheme scheme;
    std::array<double, 3> occupations;  //!< of the bands at -5, 0 and 5 eV, unrounded
    double level;                       //!< eV
    std::size_t damagedBand;            //!< the band a tenth of a state is taken from or put into
    bool everyKpoint;                   //!< at every k-point, else at the first alone
  };
  const double printed = 5e-5;  // half a unit of the fourth decimal
  const std::vector<Case> table = {
      {"fixed", OccupationScheme::withoutWidth(OccupationScheme::Kind::fixed, "fixed in calc"), {1.0, 1.0, 0.0}, 0.0,
       2, true},
      {"prescribed", OccupationScheme::withoutWidth(OccupationScheme::Kind::prescribed, "from_input in calc"),
       {1.0, 0.0, 1.0}, 0.0, 0, false},
      {"Gaussian smearing",
       OccupationScheme::smearing(OccupationScheme::Kind::gaussian, 0.1, "gaussian in calc"), {1.0, 0.5, 0.0}, 0.0,
       0, false},
      {"optimized tetrahedra",
       OccupationScheme::withoutWidth(OccupationScheme::Kind::tetrahedra, "tetrahedra_opt in calc"),
       {1.0, 0.5, 0.0}, 0.0, 0, false},
      {"a scheme the files do not name", OccupationScheme(), {1.0, 0.5, 0.0}, 0.0, 0, false},
  };
  const std::array<double, 2> exactWeights = {1.0 / 3.0, 2.0 / 3.0};
  const std::array<double, 2> printedWeights = {0.33333333, 0.66666667};
  for (const Case& c : table) {
    for (const double drift : {1.0, -1.0}) {
      for (const bool damaged : {false, true}) {
        SCOPED_TRACE(std::string(c.name) + (drift > 0 ? ", printed high" : ", printed low") +
                     (damaged ? ", damaged" : ""));
        double electrons = 0.0;
        std::vector<PWKpointPtr> kpoints;
        for (int k = 0; k < 3; ++k) {
          const double weight = k < 2 ? printedWeights[static_cast<std::size_t>(k)] : 0.0;
          auto kpoint = boost::make_shared<PWKpoint>(Eigen::Vector3d(0.25 * k, 0.0, 0.0), weight, k);
          kpoint->setNumberOfSpins(1);
          kpoint->setupBands(3, 1, 1, 1.0);
          for (std::size_t b = 0; b < 3; ++b) {
            const double exact = c.occupations[b];
            if (k < 2) electrons += 2.0 * exactWeights[static_cast<std::size_t>(k)] * exact;
            // a printed 0 or 1 of a smearing or of tetrahedra may be a state near either; the
            // point of weight 0 holds what it will, which no scheme counts
            double held = k == 2 ? 1.0 : exact + drift * 0.98 * printed;
            // fixed occupations leave at most one band in part: a tenth put into the empty one
            if (damaged && b == c.damagedBand && k < 2 && (k == 0 || c.everyKpoint)) held += b == 2 ? 0.1 : -0.1;
            kpoint->getBands()[b].addEigenvalue(-5.0 + 5.0 * static_cast<double>(b));
            kpoint->getBands()[b].addOccupationNumber(held);
          }
          kpoints.push_back(kpoint);
        }
        // fixed occupations fill the point of weight 0 as every other one
        if (c.scheme.kind() == OccupationScheme::Kind::fixed) kpoints.pop_back();
        FermiLevelCheck check;
        check.keepBands(kpoints, 2.0);
        check.setOccupationScheme(c.scheme);
        check.setPrintedRounding(printed, printed);
        check.setWeightRounding(5e-9);
        check.setElectronCount(electrons, "calc: NELECT", 5e-9);
        const std::string problem = check.problem(c.level, "calc: the Fermi level", "calc");
        if (!damaged) {
          EXPECT_EQ(problem, "");
          continue;
        }
        const std::string scheme = c.scheme.kind() == OccupationScheme::Kind::unknown
                                       ? std::string()
                                       : " (" + c.scheme.name() + ", " + c.scheme.description() + ")";
        const std::string expected = "calc: the Fermi level is 0 eV, but the occupations of calc" + scheme + " hold ";
        EXPECT_EQ(problem.find(expected), 0u) << problem;
        EXPECT_NE(problem.find(" electrons per cell, not the " + std::string(c.occupations[1] == 0.5 ? "3" : "4") +
                               " of the calculation (calc: NELECT), to within "),
                  std::string::npos)
            << problem;
      }
    }
  }
}
