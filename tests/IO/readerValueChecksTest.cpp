// The checks of single values the Quantum ESPRESSO and ABINIT readers make as
// they read: what a band, a wavefunction, a data set and a list of numbers in a
// text can hold.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <utility>
#include <limits>
#include <string>
#include <vector>

#include "IO/BinaryRecord.h"
#include "IO/readerValueChecks.h"
#include "IO/readers.h"
#include "IO/runLogCapture.h"
#include "IO/smearingFunctionsWrittenOut.h"
#include "IO/textNumbers.h"

using namespace readerValueChecks;

namespace {
const double notANumber = std::numeric_limits<double>::quiet_NaN();
const double infinity = std::numeric_limits<double>::infinity();

//! check passes when sound, and otherwise throws with an "ERROR: " line that begins with refusal
template <typename Check>
void expectPassOrRefusal(bool sound, Check check, const std::string& refusal) {
  const RunLogCapture log;
  if (sound) {
    EXPECT_NO_THROW(check());
  } else {
    EXPECT_THROW(check(), std::runtime_error);
    EXPECT_NE(log.text().find("ERROR: " + refusal), std::string::npos) << log.text();
  }
}
}  // namespace

TEST(ReaderValueChecks, OccupationsWithinWhatTheSchemeGivesAStatePassAndOthersAreRefusedByName) {
  using Kind = OccupationScheme::Kind;
  const double sqrtPi = std::sqrt(3.14159265358979323846);
  // First-order Methfessel-Paxton: its delta exp(-x^2) (3/2 - x^2) / sqrt(pi) vanishes at
  // x = sqrt(3/2), where the occupation is least; by f(-x) = 1 - f(x) the greatest is 1 minus it.
  const double turn = std::sqrt(1.5);
  const double mpLeast = 0.5 * std::erfc(turn) - turn * std::exp(-turn * turn) / (2.0 * sqrtPi);
  const OccupationScheme fixed = OccupationScheme::withoutWidth(Kind::fixed, "fixed");
  const OccupationScheme gaussian = OccupationScheme::smearing(Kind::gaussian, 0.1, "gauss");
  const OccupationScheme mp = OccupationScheme::smearing(Kind::methfesselPaxton, 0.1, "mp", 1);
  const OccupationScheme tetrahedra = OccupationScheme::withoutWidth(Kind::tetrahedra, "tetra");
  const OccupationScheme unknown;
  struct Case {
    const OccupationScheme* scheme;
    double occupation;
    double maximum;  // 2 for a band of ABINIT's one spin channel
    bool sound;
  };
  const double rounding = 1e-6;
  const std::vector<Case> cases = {
      {&fixed, 0.0, 1.0, true},
      {&fixed, 2.0, 2.0, true},
      {&fixed, 2.0 + 4 * rounding, 2.0, false},
      {&fixed, -0.01, 1.0, false},
      {&gaussian, 1.0, 1.0, true},
      {&gaussian, 1.001, 1.0, false},
      {&mp, mpLeast, 1.0, true},
      {&mp, 2.0 * (1.0 - mpLeast), 2.0, true},
      {&mp, mpLeast - 1e-4, 1.0, false},
      {&mp, 1.0 - mpLeast + 1e-4, 1.0, false},
      // Bloechl-corrected weights of a coarse grid (spin-polarised Ni on 4x4x4: -0.54)
      {&tetrahedra, -0.5384890846908057, 1.0, true},
      {&tetrahedra, 1.6, 1.0, true},
      {&unknown, 71282.0, 1.0, true},
      {&tetrahedra, notANumber, 1.0, false},
      {&unknown, infinity, 2.0, false},
      {&gaussian, notANumber, 1.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scheme->name() + ": " + std::to_string(c.occupation) + " of " + std::to_string(c.maximum));
    EXPECT_EQ(bandValuesAreSound(-0.2, c.occupation, c.maximum, *c.scheme, rounding), c.sound);
    expectPassOrRefusal(
        c.sound, [&] { requireOccupation(c.occupation, c.maximum, *c.scheme, rounding, "calc: band 3"); },
        "calc: band 3 is ");
  }
  EXPECT_FALSE(bandValuesAreSound(notANumber, 1.0, 1.0, fixed, rounding));
  EXPECT_FALSE(bandValuesAreSound(-infinity, 1.0, 1.0, unknown, rounding));
  EXPECT_EQ(occupationProblem(1.5, 1.0, fixed, rounding, "calc: band 3"),
            "calc: band 3 is 1.5, outside what a band can hold under fixed occupations (0 to 1)");
}

namespace {
const double pi = 3.14159265358979323846;

using smearingWrittenOut::methfesselPaxton;

using smearingWrittenOut::coldWithParameter;

//! the extreme (sign +1 the greatest, -1 the least) of f over the line: every 1e-3 over
//! [-10, 10], then golden-section search around the best of them down to the last bits
double bruteForceExtreme(const std::function<double(double)>& f, double sign) {
  double best = -10.0;
  for (double x = -10.0; x <= 10.0; x += 1e-3) {
    if (sign * f(x) > sign * f(best)) best = x;
  }
  double low = best - 2e-3, high = best + 2e-3;
  const double ratio = 0.5 * (std::sqrt(5.0) - 1.0);
  for (int i = 0; i < 200; ++i) {
    const double left = high - ratio * (high - low), right = low + ratio * (high - low);
    if (sign * f(left) > sign * f(right)) {
      high = right;
    } else {
      low = left;
    }
  }
  return std::max(sign * f(low), sign * f(high)) * sign;
}

//! the two numbers of the range "(lowest to highest)" that ends a refusal
std::pair<double, double> printedRange(const std::string& message) {
  const std::size_t open = message.rfind('(');
  const std::size_t to = message.find(" to ", open);
  return {std::stod(message.substr(open + 1, to - open - 1)), std::stod(message.substr(to + 4))};
}
}  // namespace

TEST(ReaderValueChecks, AStateAtASmearingsExtremeIsReadUnderEveryReadersRoundingAndOneBeyondItIsRefused) {
  using Kind = OccupationScheme::Kind;
  // The extremes lie where the delta, minus the occupation's derivative, vanishes:
  // Methfessel-Paxton of order 1, exp(-x^2)(3/2 - x^2)/sqrt(pi), at x = +-sqrt(3/2);
  // Quantum ESPRESSO's cold smearing, exp(-v^2)(1 + sqrt(2) v)/sqrt(pi) with v = x + 1/sqrt(2),
  // at x = -sqrt(2), its greatest (it falls to 0 without turning after it); ABINIT's cold
  // smearing at x = +-sqrt(3/2) and x = -1/a. Higher orders of Methfessel-Paxton are searched
  // by brute force. Fermi-Dirac, Gaussian and uniform smearing stay within 0 and 1 and reach them.
  const double sqrt15 = std::sqrt(1.5);
  const double mp1Least = methfesselPaxton(1, sqrt15);
  const double coldGreatest = 0.5 * std::erfc(-1.0 / std::sqrt(2.0)) + std::exp(-0.5) / std::sqrt(2.0 * pi);
  struct Scheme {
    OccupationScheme scheme;
    double lowest, highest;
  };
  std::vector<Scheme> schemes = {
      {OccupationScheme::smearing(Kind::fermiDirac, 0.1, "model"), 0.0, 1.0},
      {OccupationScheme::smearing(Kind::gaussian, 0.1, "model"), 0.0, 1.0},
      {OccupationScheme::smearing(Kind::uniform, 0.1, "model"), 0.0, 1.0},
      {OccupationScheme::smearing(Kind::methfesselPaxton, 0.1, "model", 1), mp1Least, 1.0 - mp1Least},
      {OccupationScheme::smearing(Kind::coldSmearing, 0.1, "model"), 0.0, coldGreatest},
  };
  for (double a : {-0.5634, -0.8165}) {
    const std::vector<double> turns = {-sqrt15, sqrt15, -1.0 / a};
    double lowest = 0.0, highest = 1.0;
    for (double turn : turns) {
      lowest = std::min(lowest, coldWithParameter(a, turn));
      highest = std::max(highest, coldWithParameter(a, turn));
    }
    schemes.push_back({OccupationScheme::smearing(Kind::coldSmearingWithParameter, 0.1, "model", 1, a), lowest, highest});
  }
  for (int order : {2, 3, 4}) {
    const auto f = [order](double x) { return methfesselPaxton(order, x); };
    schemes.push_back({OccupationScheme::smearing(Kind::methfesselPaxton, 0.1, "model", order),
                       bruteForceExtreme(f, -1.0), bruteForceExtreme(f, 1.0)});
  }
  // The rounding each reader allows: Quantum ESPRESSO's data file, ABINIT's tabulated
  // smearing, vasprun.xml's four decimals.
  for (double rounding : {1e-9, 1e-6, 5e-5}) {
    for (const Scheme& s : schemes) {
      SCOPED_TRACE(s.scheme.name() + ", rounding " + std::to_string(rounding));
      double lowest = 0.0, highest = 0.0;
      ASSERT_TRUE(s.scheme.occupationRange(lowest, highest));
      EXPECT_NEAR(lowest, s.lowest, 1e-14);
      EXPECT_NEAR(highest, s.highest, 1e-14);
      for (double maximum : {1.0, 2.0}) {
        for (double at : {s.lowest, s.highest, s.lowest - 0.9 * rounding, s.highest + 0.9 * rounding}) {
          EXPECT_EQ(occupationProblem(at * maximum, maximum, s.scheme, rounding, "calc: band 3"), "") << at;
        }
        for (double beyond : {s.lowest - 1.1 * rounding - 1e-9, s.highest + 1.1 * rounding + 1e-9}) {
          const std::string problem = occupationProblem(beyond * maximum, maximum, s.scheme, rounding, "calc: band 3");
          ASSERT_NE(problem, "") << beyond;
          // The printed range shows the value outside it.
          const std::pair<double, double> range = printedRange(problem);
          EXPECT_TRUE(beyond * maximum < range.first || beyond * maximum > range.second) << problem;
        }
      }
    }
  }
  // Quantum ESPRESSO's cold smearing at its greatest, as pw.x wrote it for a state 1.6e-5
  // widths from it, is read; the value refused at 1e-9 beyond the bound is printed apart from it.
  const OccupationScheme cold = OccupationScheme::smearing(Kind::coldSmearing, 0.285, "model");
  EXPECT_EQ(occupationProblem(1.083315470543156, 1.0, cold, 1e-9, "calc"), "");
  const std::string refused = occupationProblem(coldGreatest + 2e-9 + 1e-9, 1.0, cold, 1e-9, "calc");
  EXPECT_GT(coldGreatest + 3e-9, printedRange(refused).second) << refused;
}

TEST(ReaderValueChecks, CoefficientsOfANormalisedBandPassAndDamagedOnesAreRefused) {
  // A band of 100 plane waves of equal weight and norm 1, as the wavefunction files hold it.
  std::vector<std::complex<double>> band(100, std::complex<double>(0.06, 0.08));
  const std::string file = "wfc1.dat";
  const BinaryRecord record(nullptr, 0, ByteOrder::native, &file, 4);
  EXPECT_NO_THROW(requireSoundCoefficients(band.data(), band.size(), record));
  // Squared norms up to the bound of 10 pass, however far from 1: one value in place of
  // (0.06, 0.08) makes them 8 and 9.9999.
  for (double square : {7.0 + 0.01, 9.0 + 0.0099}) {
    std::vector<std::complex<double>> large = band;
    large[57] = {std::sqrt(square), 0.0};
    EXPECT_NO_THROW(requireSoundCoefficients(large.data(), large.size(), record)) << square;
  }
  struct Case {
    std::string name;
    std::complex<double> value;
    std::string message;
  };
  const std::string notFinite = "plane-wave coefficient 58 is (";
  const std::string norm = "the plane-wave coefficients have a squared norm of ";
  const std::vector<Case> damaged = {
      {"nan real part", {notANumber, 0.0}, notFinite},
      {"infinite imaginary part", {0.0, infinity}, notFinite},
      {"1e30", {1e30, 0.0}, norm + "1.0000000000000001e+60"},
      {"square overflows", {1e200, 0.0}, norm + "inf"},
      {"two halves of doubles exchanged", {1.5e154, 0.0}, norm},
      {"norm 16", {4.0, 0.0}, norm},
  };
  for (const Case& c : damaged) {
    SCOPED_TRACE(c.name);
    std::vector<std::complex<double>> copy = band;
    copy[57] = c.value;
    const RunLogCapture log;
    EXPECT_THROW(requireSoundCoefficients(copy.data(), copy.size(), record), std::runtime_error);
    EXPECT_NE(log.text().find("ERROR: " + record.getWhere() + ": " + c.message), std::string::npos) << log.text();
  }
  // The first value that is not finite is named even when a finite one before it already
  // made the sum infinite.
  std::vector<std::complex<double>> copy = band;
  copy[3] = {1e200, 0.0};
  copy[57] = {0.0, notANumber};
  copy[80] = {infinity, 0.0};
  const RunLogCapture log;
  EXPECT_THROW(requireSoundCoefficients(copy.data(), copy.size(), record), std::runtime_error);
  EXPECT_NE(log.text().find("ERROR: " + record.getWhere() + ": " + notFinite + "0, nan), not a finite number"),
            std::string::npos)
      << log.text();
}

TEST(ReaderValueChecks, DataSetValencesAndRadialGridsAreCheckedAgainstWhatAnAtomAndAMeshAre) {
  EXPECT_NO_THROW(requireValenceCharge(4.0, 14, "Si.xml: valence"));
  EXPECT_NO_THROW(requireValenceCharge(14.0, 14, "Si.xml: valence"));
  for (double valence : {0.0, -4.0, 14.5, 1e30, notANumber}) {
    const RunLogCapture log;
    EXPECT_THROW(requireValenceCharge(valence, 14, "Si.xml: valence"), std::runtime_error) << valence;
    EXPECT_NE(log.text().find("ERROR: Si.xml: valence is "), std::string::npos);
  }
  // A logarithmic mesh may start at the origin.
  EXPECT_NO_THROW(requireRadialGrid({0.0, 1e-4, 2e-4, 0.5, 100.0}, "Si.xml, radial grid log1"));
  const std::vector<std::vector<double>> broken = {
      {0.0, 1e-4, 1e30, 0.5}, {1e-4, 1e-4, 2e-4}, {-1e-4, 0.0, 1.0}, {0.0, notANumber, 1.0}};
  for (const std::vector<double>& radii : broken) {
    const RunLogCapture log;
    EXPECT_THROW(requireRadialGrid(radii, "Si.xml, radial grid log1"), std::runtime_error);
    EXPECT_NE(log.text().find("ERROR: Si.xml, radial grid log1"), std::string::npos);
  }
}

TEST(ReaderValueChecks, ACountOfNumbersTheTextCannotHoldIsRefusedBeforeAnythingIsSized) {
  const std::string text = " 1.0 2.0\n 3.0";
  EXPECT_EQ(readNumbersFromText(text, 3, "PP_R"), (std::vector<double>{1.0, 2.0, 3.0}));
  // The text has room for at most 8 one-character numbers; a count of 2^31 - 1 must not be
  // reserved for.
  for (std::size_t count : {std::size_t(4), std::size_t(9), std::size_t(2147483647),
                            std::numeric_limits<std::size_t>::max()}) {
    try {
      readNumbersFromText(text, count, "Si.UPF: PP_MESH/PP_R");
      FAIL() << "no exception for " << count;
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(std::string(error.what()).rfind("Si.UPF: PP_MESH/PP_R: expected " + std::to_string(count), 0), 0u);
    }
  }
}

// Numbers are read as a stream of the classic locale reads them: correctly rounded, signs
// and exponents as C++ writes them, the exponent letter D of Fortran as E, a word that is no
// number or holds more than one refused (never read up to the first letter), an overflow
// refused. The expected values are the compiler's own readings of the literals.
TEST(ReaderValueChecks, NumbersInTextAreReadAsAStreamReadsThem) {
  struct Case {
    std::string text;
    std::size_t count;
    std::vector<double> expected;  // empty: refused
  };
  const std::vector<Case> cases = {
      {" 0.1\t-2.5E-3\n 1e2 ", 3, {0.1, -2.5e-3, 1e2}},
      {"0.30000000000000004 2.2250738585072011e-308 1.7976931348623157e308", 3,
       {0.30000000000000004, 2.2250738585072011e-308, 1.7976931348623157e308}},
      {"4.9406564584124654e-324 -0 .5 5. -.25", 5, {4.9406564584124654e-324, -0.0, 0.5, 5.0, -0.25}},
      {"0.1234567890123456789012345 7", 2, {0.1234567890123456789012345, 7.0}},
      {"+1.5 +2e+1", 2, {1.5, 20.0}},
      {"1e-400 1", 2, {0.0, 1.0}},
      {"1 2 3 trailing words", 3, {1.0, 2.0, 3.0}},
      {"1.0D+00 2.0", 2, {1.0, 2.0}},
      {"0 0 3.5355D-01 0.2565d+01 -1.5D0 .5D1 7.D-1", 7, {0.0, 0.0, 0.35355, 2.565, -1.5, 5.0, 0.7}},
      {"0 0 3.5355x", 3, {}},
      {"1.0D", 1, {}},
      {"1.0DD1", 1, {}},
      {"D1", 1, {}},
      {"1.0E+00D1", 1, {}},
      {"1,5", 1, {}},
      {"1e999 1", 2, {}},
      {"1.5e+ 2", 2, {}},
      {"nan 1", 2, {}},
      {"1 2", 3, {}},
  };
  for (const Case& c : cases) {
    if (c.expected.empty()) {
      EXPECT_THROW(readNumbersFromText(c.text, c.count, "PP_R"), std::runtime_error) << c.text;
      continue;
    }
    const std::vector<double> numbers = readNumbersFromText(c.text, c.count, "PP_R");
    ASSERT_EQ(numbers.size(), c.expected.size()) << c.text;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
      // Bit for bit, so that -0 and 0 differ.
      EXPECT_EQ(std::signbit(numbers[i]), std::signbit(c.expected[i])) << c.text << " #" << i;
      EXPECT_EQ(numbers[i], c.expected[i]) << c.text << " #" << i;
    }
  }
  // A word that is no number is named with its place; a list cut short names how many were found.
  try {
    readNumbersFromText("1.0 2.0Q+00 3.0", 3, "Si.UPF: PP_MESH/PP_R");
    FAIL() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()), "Si.UPF: PP_MESH/PP_R: \"2.0Q+00\" is not a number (number 2 of 3)");
  }
  try {
    readNumbersFromText("1.0 2.0 ", 3, "Si.UPF: PP_MESH/PP_R");
    FAIL() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()), "Si.UPF: PP_MESH/PP_R: expected 3 numbers, found 2");
  }
  // a field of a fixed count of numbers: white space around them, never a word after them
  EXPECT_EQ(readExactNumbersFromText(" 4.5e-1\n 3.8e-1 \n", 2, "two_fermi_energies"),
            (std::vector<double>{0.45, 0.38}));
  for (const std::string text : {"4.5e-1 3.8e-1 4.0e-1", "4.5e-1 3.8e-1 x"}) {
    try {
      readExactNumbersFromText(text, 2, "x.xml: two_fermi_energies");
      FAIL() << "no exception for " << text;
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(std::string(error.what()), "x.xml: two_fermi_energies holds more than the 2 numbers it has: \"" +
                                               wordsOfLine(text).back() + "\" follows");
    }
  }
  EXPECT_THROW(readExactNumbersFromText("4.5e-1", 2, "two_fermi_energies"), std::runtime_error);
  // single values: the same words, nothing before or after them
  EXPECT_EQ(readSingleNumberFromText(" 0.2565D+01\n", "alat"), 2.565);
  EXPECT_EQ(readSingleNumberFromText("-3.5355d-01", "alat"), -0.35355);
  for (const std::string text : {"3.5355D", "1.0 2.0", "", "0x10", "1.0D+01a"}) {
    EXPECT_THROW(readSingleNumberFromText(text, "alat"), std::runtime_error) << text;
  }
}

// How finely a file writes a number bounds how far the value read can lie from the one its
// program held: half a unit in the last written digit, relative to the value; zeros are exact,
// and leading zeros, signs and exponents are no digits.
TEST(ReaderValueChecks, TheRoundingOfAWrittenNumberFollowsItsSignificantDigits) {
  const std::vector<double> roundings = writtenRoundings(
      " 6.513442611103688E-05\n1.2500000000000001E-002 -7.0000000000000000 1.000000000000e2 0.0000000000000000 "
      "0.000125 -3.5355D-01 0 -0.000\t1");
  const std::vector<double> expected = {0.5e-15, 0.5e-16, 0.5e-16, 0.5e-12, 0.0, 0.5e-2, 0.5e-4, 0.0, 0.0, 0.5};
  ASSERT_EQ(roundings.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(roundings[i], expected[i], 1e-3 * expected[i]) << i;
  EXPECT_TRUE(writtenRoundings("  ").empty());
  EXPECT_EQ(countWords(""), 0u);
  EXPECT_EQ(countWords("  1.0\n2.0\t 3.0  "), 3u);
}

// Half a unit in the last written digit, in the number's own unit: the Fortran forms es16.10,
// es16.8 and f20.12 of ABINIT's echoes, a Fortran D exponent, a whole number; a written zero
// keeps the unit of its digits, since it may stand for a value too small for them.
TEST(ReaderValueChecks, TheHalfUnitOfAWrittenNumberFollowsItsLastDigit) {
  const std::vector<double> halfUnits = writtenHalfUnits(
      " 1.0260000000E+01 -5.0000000000E-01 0.0000000000E+00 1.20000000E+01\n0.250000000000 0.000000000000 "
      "8.0964952180E-30 3.5355D-01 12 -7.5 1.5e+2");
  const std::vector<double> expected = {0.5e-9, 0.5e-11, 0.5e-10, 0.5e-7, 0.5e-12, 0.5e-12,
                                        0.5e-40, 0.5e-5, 0.5, 0.05, 5.0};
  ASSERT_EQ(halfUnits.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(halfUnits[i], expected[i], 1e-9 * expected[i]) << i;
  EXPECT_TRUE(writtenHalfUnits(" \t").empty());
}

TEST(ReaderValueChecks, BandEnergiesAndFermiLevelsLieWithinWhatTheCutOffAllows) {
  struct Case {
    std::string name;
    double energy;  // eV
    double cutOff;  // eV
    bool sound;
  };
  // Energies the real calculations give, with their cut-offs: the Fermi level of the silicon of
  // Quantum ESPRESSO (6.26 eV, ecutwfc 15 Hartree), the highest band of fcc silicon of VASP
  // (36.1 eV at ENCUT 240), the Fermi level of the MoS2 monolayer (-2.07 eV at 323.4 eV), and a
  // semicore level far deeper than any data set's (-300 eV). The bound for a cut-off of 100 eV
  // is 2000 eV.
  const std::vector<Case> cases = {
      {"Fermi level of Si", 6.2596, 408.17, true},
      {"highest band of fcc Si", 36.1122, 240.0, true},
      {"Fermi level of MoS2", -2.065, 323.36, true},
      {"a semicore level", -300.0, 100.0, true},
      {"just inside the bound", -1999.0, 100.0, true},
      {"just outside the bound", 2001.0, 100.0, false},
      {"1e30", 1e30, 240.0, false},
      {"-1e30", -1e30, 240.0, false},
      {"1e30 Hartree in eV", 1e30 * 27.211383860484776, 408.17, false},
      {"nan", notANumber, 240.0, false},
      {"infinity", infinity, 240.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(bandEnergyIsSound(c.energy, c.cutOff), c.sound);
    EXPECT_EQ(bandEnergyProblem(c.energy, c.cutOff, "vasprun.xml: efermi").empty(), c.sound);
    expectPassOrRefusal(
        c.sound, [&] { requireBandEnergy(c.energy, c.cutOff, "vasprun.xml: efermi"); }, "vasprun.xml: efermi is ");
  }
}

TEST(ReaderValueChecks, PlaneWavesOfAKpointFillTheSphereOfTheCutOff) {
  struct Case {
    std::string name;
    double largestKinetic;  // eV
    double cutOff;          // eV
    bool sound;
  };
  // The largest plane-wave energy of every k-point of the repository's Quantum ESPRESSO and
  // ABINIT calculations lies between 0.92 and 1.0 of the cut-off.
  const std::vector<Case> cases = {
      {"the emptiest sphere of the fixtures", 0.921947 * 408.17, 408.17, true},
      {"a full sphere", 408.17, 408.17, true},
      {"a sphere enlarged by a tenth for a cell relaxation", 1.21 * 408.17, 408.17, true},
      {"cut-off 1e30", 400.0, 1e30, false},
      {"cut-off a tenth of the plane waves'", 400.0, 40.0, false},
      {"cut-off nan", 400.0, notANumber, false},
      {"cut-off 0", 400.0, 0.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectPassOrRefusal(
        c.sound, [&] { requirePlaneWaveSphere(c.largestKinetic, c.cutOff, "wfc1.dat: record 3"); },
        "wfc1.dat: record 3: the plane waves reach");
  }
}

TEST(BandOrder, DegenerateBandsARoundOffApartAreInOrderAndASwappedPairIsNamed) {
  const double degenerate[] = {-12.416509752703707, -12.41650975270386, 3.0};
  EXPECT_EQ(readerValueChecks::bandOrderProblem(degenerate, 3, 1.0, "eV", "vasprun.xml"), "");
  const double hartree[] = {0.2300383741569779, 0.2300383741565592};
  EXPECT_EQ(readerValueChecks::bandOrderProblem(hartree, 2, 27.211386, "Hartree", "x"), "");
  const double swapped[] = {-1.0, 2.0, 1.5, 3.0};
  EXPECT_EQ(readerValueChecks::bandOrderProblem(swapped, 4, 1.0, "eV", "OUT: k-point 1, spin 1"),
            "OUT: k-point 1, spin 1: the eigenvalue of band 3, 1.5 eV, lies below that of band 2, 2, but the energies "
            "are listed in ascending order");
}
