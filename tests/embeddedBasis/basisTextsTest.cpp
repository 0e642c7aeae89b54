// The published tables as the program carries them: every contracted orbital
// of every text is normalised, orbitals of equal l are orthogonal, both to
// within what rounding the printed digits allows, and the texts have the
// layout the basis choice reads.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "embeddedBasis/bungeBasis.h"
#include "embeddedBasis/kogaAnionBasis.h"
#include "embeddedBasis/kogaBasis.h"
#include "embeddedBasis/kogaCationBasis.h"

namespace {

//! one primitive line: q, zeta (1/bohr), coefficients, and half a unit of the
//! last printed digit of zeta and of each coefficient
struct Primitive {
  // q is the power in r^(q-1) e^(-zeta r) that primitiveOverlap uses; the header test requires l+1
  // <= q <= largestSupportedPrimitiveQ.
  int q = 0;
  double zeta = 0;
  // Half a unit of zeta's last printed digit: "8.4936" gives 0.5e-4. The orbital test multiplies
  // it by the zeta derivative of the overlap to bound the norm error.
  double zetaRounding = 0;
  std::vector<double> coefficients;
  // One rounding per coefficient, in the same order as coefficients.
  std::vector<double> coefficientRoundings;
};

struct ParsedText {
  int atomicNumber = -1;
  // Each row holds one count per l column; the header test expects three rows of three or four
  // counts.
  std::vector<std::vector<int>> headerCounts;  // FirstOrbitals, Orbitals, Primitives
  // Indexed by the position of the line's letter in "SPDF", so S is 0 and F is 3.
  std::vector<Primitive> primitives[4];        // per l
};

// Counts the characters after the first '.', so "-0.071727" has 6 decimals and gives 5e-7. A token
// without a point gives 0.5.
double halfUnitOfLastDigit(const std::string& token) {
  const auto point = token.find('.');
  const int decimals = point == std::string::npos ? 0 : static_cast<int>(token.size() - point - 1);
  return 0.5 * std::pow(10.0, -decimals);
}

// Reads the title, then three header lines, then one line per primitive: letter, q, zeta and one
// coefficient per orbital of that l. Blank lines are skipped.
ParsedText parse(const std::string& text) {
  ParsedText parsed;
  std::istringstream lines(text);
  std::string line;
  std::getline(lines, line);
  std::istringstream(line.substr(line.find("Z=") + 2)) >> parsed.atomicNumber;
  // The header labels must come in this order; a wrong label is reported, but its counts are still
  // kept so the header test can look at them.
  for (const char* label : {"FirstOrbitals:", "Orbitals:", "Primitives:"}) {
    std::getline(lines, line);
    std::istringstream fields(line);
    std::string word;
    fields >> word;
    EXPECT_EQ(word, label);
    std::vector<int> counts;
    // Collects integers until the first non-integer token or the end of the line.
    for (int value; fields >> value;) counts.push_back(value);
    parsed.headerCounts.push_back(counts);
  }
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    std::istringstream fields(line);
    std::string letter, zeta, coefficient;
    Primitive primitive;
    fields >> letter >> primitive.q >> zeta;
    // An unknown letter leaves find at npos, which this cast turns into -1, so the line is
    // reported and dropped. A multi-letter token such as "PD" is reported but still stored under
    // the index of its first match.
    const int l = static_cast<int>(std::string("SPDF").find(letter));
    EXPECT_TRUE(letter.size() == 1 && l >= 0) << line;
    if (l < 0) continue;
    // std::stod throws if the token does not start with a number, which ends the test with an
    // exception.
    primitive.zeta = std::stod(zeta);
    primitive.zetaRounding = halfUnitOfLastDigit(zeta);
    // Every token after zeta is a coefficient, one per orbital of this l.
    while (fields >> coefficient) {
      primitive.coefficients.push_back(std::stod(coefficient));
      primitive.coefficientRoundings.push_back(halfUnitOfLastDigit(coefficient));
    }
    // The primitives of one l keep their file order, and the orbital test indexes them in that
    // order.
    parsed.primitives[l].push_back(primitive);
  }
  return parsed;
}

//! <chi_i|chi_j> of two normalised radial primitives r^(q-1) e^(-zeta r), r^2 dr:
//! N_i N_j (q_i + q_j)! / (zeta_i + zeta_j)^(q_i + q_j + 1), N = (2 zeta)^(q + 1/2) / sqrt((2q)!)
double primitiveOverlap(const Primitive& a, const Primitive& b) {
  const int qa = a.q, qb = b.q;
  // Working in logarithms with lgamma keeps the factorials and powers from overflowing. For a
  // primitive with itself, the two zeta logs cancel the (2q+1) log(2 zeta) term and the lgammas
  // cancel, giving exp(0) = 1.
  const double logValue = (qa + 0.5) * std::log(2 * a.zeta) + (qb + 0.5) * std::log(2 * b.zeta) -
                          0.5 * std::lgamma(2 * qa + 1.0) - 0.5 * std::lgamma(2 * qb + 1.0) +
                          std::lgamma(qa + qb + 1.0) - (qa + qb + 1) * std::log(a.zeta + b.zeta);
  return std::exp(logValue);
}

//! d<chi_i|chi_j>/d zeta_i
double primitiveOverlapZetaDerivative(const Primitive& a, const Primitive& b) {
  // This is the overlap times the derivative of its logarithm with respect to zeta_a, with zeta_b
  // held fixed.
  return primitiveOverlap(a, b) * ((a.q + 0.5) / a.zeta - (a.q + b.q + 1.0) / (a.zeta + b.zeta));
}

struct FamilyTexts {
  const char* name;
  std::function<std::string(std::string)> getter;
  std::vector<int> atomicNumbers;
  // When true, the Z=1 header lines carry three counts and no F column is checked.
  bool hydrogenHasThreeColumns;  // the koga hydrogen text lists s p d only
};

// The range is inclusive and empty when first > last.
std::vector<int> numbers(int first, int last) {
  std::vector<int> values;
  for (int z = first; z <= last; ++z) values.push_back(z);
  return values;
}

std::vector<FamilyTexts> familyTexts() {
  // The anion numbers are the listed ones plus 21–29 and 39–47, kept in ascending order.
  std::vector<int> anions = {3, 5, 6, 7, 8, 9, 11, 13, 14, 15, 16, 17, 19};
  for (int z : numbers(21, 29)) anions.push_back(z);
  for (int z : {31, 32, 33, 34, 35, 37}) anions.push_back(z);
  for (int z : numbers(39, 47)) anions.push_back(z);
  for (int z : {49, 50, 51, 52, 53}) anions.push_back(z);
  return {{"bunge", getBungeBasisFileAsString, numbers(1, 54), false},
          {"koga", getKogaBasisFileAsString, numbers(1, 103), true},
          {"kogaCation", getKogaCationBasisFileAsString, numbers(3, 55), false},
          {"kogaAnion", getKogaAnionBasisFileAsString, anions, false}};
}

// Zero-pads to three digits: 6 gives "Z006.sto" and 103 gives "Z103.sto".
std::string keyOf(int z) {
  std::ostringstream key;
  key << 'Z' << std::setw(3) << std::setfill('0') << z << ".sto";
  return key.str();
}

//! the largest principal quantum number of a primitive that the analytic
//! two-centre overlaps of the basis functions support
constexpr int largestSupportedPrimitiveQ = 7;

// gtest finds this through argument-dependent lookup and prints the family name instead of the raw
// bytes of the struct.
void PrintTo(const FamilyTexts& family, std::ostream* out) { *out << family.name; }

class PublishedTables : public ::testing::TestWithParam<FamilyTexts> {};

}  // namespace

TEST_P(PublishedTables, EveryOrbitalIsNormalisedAndOrthogonalWithinThePrintedDigits) {
  const FamilyTexts& family = GetParam();
  // orbitals counts the a == b checks and pairs counts the a < b checks.
  int orbitals = 0, pairs = 0;
  for (int z : family.atomicNumbers) {
    const ParsedText text = parse(family.getter(keyOf(z)));
    for (int l = 0; l < 4; ++l) {
      const std::vector<Primitive>& primitives = text.primitives[l];
      if (primitives.empty()) continue;
      const std::size_t nPrimitives = primitives.size();
      // The orbital count is taken from the first primitive; the header test checks that every
      // primitive has the same count.
      const std::size_t nOrbitals = primitives.front().coefficients.size();
      // overlap is symmetric, but zetaDerivative is not, because row i differentiates by zeta_i
      // only.
      std::vector<std::vector<double>> overlap(nPrimitives, std::vector<double>(nPrimitives));
      std::vector<std::vector<double>> zetaDerivative(nPrimitives, std::vector<double>(nPrimitives));
      for (std::size_t i = 0; i < nPrimitives; ++i) {
        for (std::size_t j = 0; j < nPrimitives; ++j) {
          overlap[i][j] = primitiveOverlap(primitives[i], primitives[j]);
          // The self-overlap of a normalised primitive is 1 for every zeta, so moving zeta_i does
          // not change the diagonal.
          zetaDerivative[i][j] = i == j ? 0.0 : primitiveOverlapZetaDerivative(primitives[i], primitives[j]);
        }
      }
      for (std::size_t a = 0; a < nOrbitals; ++a) {
        // b starts at a, so each unordered pair of orbitals is checked once.
        for (std::size_t b = a; b < nOrbitals; ++b) {
          // <R_a|R_b> and its first-order worst case under rounding of every
          // printed coefficient and exponent by half a unit of its last digit
          double value = 0, bound = 0;
          for (std::size_t i = 0; i < nPrimitives; ++i) {
            const double ca = primitives[i].coefficients[a], cb = primitives[i].coefficients[b];
            double dByCa = 0, dByCb = 0, dByZeta = 0;
            for (std::size_t j = 0; j < nPrimitives; ++j) {
              const double cja = primitives[j].coefficients[a], cjb = primitives[j].coefficients[b];
              value += ca * cjb * overlap[i][j];
              // dByCa is d value / d c_ia = sum_j c_jb S_ij. dByCb is the matching derivative for
              // c_ib, since S is symmetric.
              dByCa += cjb * overlap[i][j];
              dByCb += cja * overlap[i][j];
              // zeta_i enters both row i and column i of S. The column term c_ja c_ib S_ji has the
              // same derivative as S_ij, hence the sum of the two coefficient products.
              dByZeta += (ca * cjb + cja * cb) * zetaDerivative[i][j];
            }
            // When a == b, c_ia and c_ib are one number and value is quadratic in it. The
            // derivative is twice the sum and must be counted once, not in both terms.
            if (a == b) dByCa *= 2, dByCb = 0;
            // This is a first-order worst case: each partial derivative's absolute value times the
            // half unit of its digit, summed as if every rounding had the harmful sign.
            bound += std::abs(dByCa) * primitives[i].coefficientRoundings[a] +
                     std::abs(dByCb) * primitives[i].coefficientRoundings[b] +
                     std::abs(dByZeta) * primitives[i].zetaRounding;
          }
          const double expected = a == b ? 1.0 : 0.0;
          // The extra 1e-12 absorbs double-precision rounding of the sums where the bound from
          // printed digits is tiny.
          EXPECT_LE(std::abs(value - expected), bound + 1e-12)
              << family.name << " Z=" << z << " l=" << l << " orbitals n=" << l + 1 + a << ", n=" << l + 1 + b;
          (a == b ? orbitals : pairs) += 1;
        }
      }
    }
  }
  // every orbital and every pair of equal l was looked at
  EXPECT_GT(orbitals, 0);
  // These are fixed totals of orbitals over all atoms and all l, so a text that gains or loses a
  // coefficient column changes them.
  if (std::string(family.name) == "bunge") {
    EXPECT_EQ(orbitals, 375);
  }
  if (std::string(family.name) == "koga") {
    EXPECT_EQ(orbitals, 1106);
  }
}

TEST_P(PublishedTables, HeaderLinesAgreeWithThePrimitiveLines) {
  const FamilyTexts& family = GetParam();
  for (int z : family.atomicNumbers) {
    SCOPED_TRACE(std::string(family.name) + " " + keyOf(z));
    const ParsedText text = parse(family.getter(keyOf(z)));
    EXPECT_EQ(text.atomicNumber, z);
    // Koga hydrogen has three columns; every other text has four, S P D F.
    const std::size_t columns = (family.hydrogenHasThreeColumns && z == 1) ? 3 : 4;
    // ASSERT leaves the test at the first text with a wrong header shape, because the indexing
    // below depends on that shape.
    ASSERT_EQ(text.headerCounts.size(), 3u);
    for (const auto& counts : text.headerCounts) ASSERT_EQ(counts.size(), columns);
    for (std::size_t l = 0; l < columns; ++l) {
      const auto& primitives = text.primitives[l];
      const std::size_t nOrbitals = primitives.empty() ? 0 : primitives.front().coefficients.size();
      // FirstOrbitals is l+1 for each l that has primitives and 0 otherwise; a D column, for
      // example, gives 3.
      EXPECT_EQ(text.headerCounts[0][l], primitives.empty() ? 0 : static_cast<int>(l) + 1);
      EXPECT_EQ(text.headerCounts[1][l], static_cast<int>(nOrbitals));
      EXPECT_EQ(text.headerCounts[2][l], static_cast<int>(primitives.size()));
      for (const Primitive& primitive : primitives) {
        EXPECT_EQ(primitive.coefficients.size(), nOrbitals);
        EXPECT_GE(primitive.q, static_cast<int>(l) + 1);
        EXPECT_LE(primitive.q, largestSupportedPrimitiveQ);
        EXPECT_GT(primitive.zeta, 0.0);
      }
    }
    // Every text has at least one S primitive.
    EXPECT_TRUE(text.primitives[0].size() > 0);
  }
}

// Each instance is named after its family, so a failing instance is named for example
// BasisFamilies/PublishedTables.HeaderLinesAgreeWithThePrimitiveLines/bunge.
INSTANTIATE_TEST_SUITE_P(BasisFamilies, PublishedTables, ::testing::ValuesIn(familyTexts()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PublishedTables, BungeCarbonHoldsThePrintedFirstSPrimitive) {
  const std::string carbon = getBungeBasisFileAsString("Z006.sto");
  // The leading newline and the two trailing spaces make this match only a whole line with the
  // printed spacing kept byte for byte.
  EXPECT_NE(carbon.find("\nS 1    8.4936   0.352872  -0.071727  \n"), std::string::npos) << carbon;
}

// Exact double equality holds because a decimal 1 converts to exactly 1.0.
TEST(PublishedTables, BungeHydrogenIsTheExact1s) {
  const ParsedText hydrogen = parse(getBungeBasisFileAsString("Z001.sto"));
  ASSERT_EQ(hydrogen.primitives[0].size(), 1u);
  EXPECT_EQ(hydrogen.primitives[0][0].q, 1);
  EXPECT_EQ(hydrogen.primitives[0][0].zeta, 1.0);
  EXPECT_EQ(hydrogen.primitives[0][0].coefficients, std::vector<double>{1.0});
}

TEST(PublishedTables, OrbitalsOfOccupationZeroAreAbsent) {
  // palladium is 4d10 5s0: s orbitals stop at 4s in both neutral sets
  EXPECT_EQ(parse(getBungeBasisFileAsString("Z046.sto")).primitives[0].front().coefficients.size(), 4u);
  EXPECT_EQ(parse(getKogaBasisFileAsString("Z046.sto")).primitives[0].front().coefficients.size(), 4u);
  // iron: 1s-4s, 2p-3p, 3d
  const ParsedText iron = parse(getKogaBasisFileAsString("Z026.sto"));
  EXPECT_EQ(iron.primitives[0].front().coefficients.size(), 4u);
  EXPECT_EQ(iron.primitives[1].front().coefficients.size(), 2u);
  EXPECT_EQ(iron.primitives[2].front().coefficients.size(), 1u);
}
