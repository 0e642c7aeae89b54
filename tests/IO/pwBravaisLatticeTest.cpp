// The cells pw.x builds for its Bravais lattices, against the vectors Quantum ESPRESSO 6.7's
// pw.x recorded in its data files (input/atomic_structure/cell, written as printed there) for
// the shapes given: every recorded component lies within the bound of its evaluation and the
// file's rounding, and the bound is tight enough that a shape parameter moved by a millionth
// of a percent is outside it.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "IO/pwBravaisLattice.h"
#include "IO/textNumbers.h"

namespace {

struct Record {
  int ibrav;
  std::string given;  // the input's keywords, "name=value" separated by blanks
  std::string alat;   // the recorded alat (Bohr)
  std::string cell;   // a1, a2, a3 as recorded (Bohr)
};

// Splits the words at each one's first '=' and parses the rest with std::stod, so "celldm(4)=0.3"
// stores key "celldm(4)" with value 0.3. A key given twice keeps its last value, and a value stod
// cannot read throws.
std::map<std::string, double> givenValues(const std::string& given) {
  std::map<std::string, double> values;
  std::istringstream words(given);
  for (std::string word; words >> word;) {
    const std::size_t equals = word.find('=');
    values[word.substr(0, equals)] = std::stod(word.substr(equals + 1));
  }
  return values;
}

// With an "A" key the edges and cosines go through shapeFromEdges, and any of them not given
// counts as 0. Otherwise celldm(2) to celldm(6) are copied into slots 2 to 6, and the other slots
// stay zero from the value-initialised Shape. For "celldm(1)=9.0 celldm(4)=0.3" only shape[4] is
// 0.3. celldm(1) never enters the shape, because alatOf uses it as alat.
pwBravaisLattice::Shape shapeOf(int ibrav, const std::map<std::string, double>& values) {
  const auto value = [&values](const std::string& name) {
    const auto found = values.find(name);
    return found == values.end() ? 0.0 : found->second;
  };
  if (values.count("A")) {
    return pwBravaisLattice::shapeFromEdges(ibrav, value("A"), value("B"), value("C"), value("cosAB"), value("cosAC"),
                                            value("cosBC"));
  }
  pwBravaisLattice::Shape shape{};
  for (int k = 2; k <= 6; ++k) shape[static_cast<std::size_t>(k)] = value("celldm(" + std::to_string(k) + ")");
  return shape;
}

//! the largest distance of a recorded component from the cell's, in units of its allowance:
//! the file's rounding, two evaluations' bounds and the units' spread
double worstRatio(const pwBravaisLattice::BoundedCell& cell, double alat, const std::string& recorded) {
  std::istringstream words(recorded);
  double worst = 0.0;
  // The nine recorded numbers are a1, a2 and a3 in turn, so word i is component i % 3 of vector i
  // / 3, which is compared with column i / 3 of cell.vectors. For example, i = 5 is the third
  // component of a2, checked against vectors(2, 1).
  for (int i = 0; i < 9; ++i) {
    std::string word;
    words >> word;
    const double value = std::stod(word);
    // The first entry of writtenRoundings for the word is taken as relative and scaled by |value|,
    // so a component written as zero gets nothing from this term.
    const double rounding = writtenRoundings(word).front() * std::abs(value);
    // The cell is kept in units of alat, so each component is scaled back to Bohr before
    // comparing.
    const double built = alat * cell.vectors(i % 3, i / 3);
    // a few units in the last place of the cell's size for the final products with alat
    const double allowance = rounding + 2.0 * alat * cell.roundings(i % 3, i / 3) +
                             8.0 * std::numeric_limits<double>::epsilon() * alat * 2.0;
    // A ratio of 1 or less means the component lies within its allowance. The epsilon term keeps
    // the allowance above zero for recorded zeros; for alat 9 it is about 8 * 2.2e-16 * 9 * 2 ≈
    // 3.2e-14. The largest ratio of the nine decides the whole cell.
    worst = std::max(worst, std::abs(built - value) / allowance);
  }
  return worst;
}

// The table is a function-local static, built once on the first call and handed out by reference.
const std::vector<Record>& records() {
  static const std::vector<Record> table = {
      // the antiferromagnetic NiO cell of the dft-kit's nio.scf.in
      {5, "celldm(1)=9.65 celldm(4)=0.833333333", "9.650000000000e0",
       "2.785715051625846e0 -1.608333334941661e0 9.098107250129004e0 "
       "0.000000000000000e0 3.216666669882890e0 9.098107250129004e0 "
       "-2.785715051625846e0 -1.608333334941661e0 9.098107250129004e0"},
      {5, "celldm(1)=9.0 celldm(4)=0.3", "9.000000000000e0",
       "5.324471804790012e0 -3.074085229787868e0 6.572670690061528e0 "
       "0.000000000000000e0 6.148170459574911e0 6.572670690061528e0 "
       "-5.324471804790012e0 -3.074085229787868e0 6.572670690061528e0"},
      {5, "celldm(1)=9.0 celldm(4)=-0.4", "9.000000000000e0",
       "7.529940238807185e0 -4.347413023856816e0 2.323790007724285e0 "
       "0.000000000000000e0 8.694826047712462e0 2.323790007724285e0 "
       "-7.529940238807185e0 -4.347413023856816e0 2.323790007724285e0"},
      {-5, "celldm(1)=9.0 celldm(4)=0.3", "9.000000000000e0",
       "-1.225226967002398e0 6.304713271804283e0 6.304713271804283e0 "
       "6.304713271804283e0 -1.225226967002398e0 6.304713271804283e0 "
       "6.304713271804283e0 6.304713271804283e0 -1.225226967002398e0"},
      {-5, "celldm(1)=9.0 celldm(4)=0.7", "9.000000000000e0",
       "1.361244670417903e0 6.290747687964399e0 6.290747687964399e0 "
       "6.290747687964399e0 1.361244670417903e0 6.290747687964399e0 "
       "6.290747687964399e0 6.290747687964399e0 1.361244670417903e0"},
      {12, "celldm(1)=7.0 celldm(2)=1.3 celldm(3)=1.7 celldm(4)=0.2", "7.000000000000e0",
       "7.000000000000000e0 0.000000000000000e0 0.000000000000000e0 "
       "1.820000000000000e0 8.916142663730767e0 0.000000000000000e0 "
       "0.000000000000000e0 0.000000000000000e0 1.190000000000000e1"},
      {-12, "celldm(1)=7.0 celldm(2)=1.3 celldm(3)=1.7 celldm(5)=-0.25", "7.000000000000e0",
       "7.000000000000000e0 0.000000000000000e0 0.000000000000000e0 "
       "0.000000000000000e0 9.100000000000000e0 0.000000000000000e0 "
       "-2.975000000000000e0 0.000000000000000e0 1.152212545496707e1"},
      {13, "celldm(1)=7.0 celldm(2)=1.3 celldm(3)=1.7 celldm(4)=0.15", "7.000000000000e0",
       "3.500000000000000e0 0.000000000000000e0 -5.950000000000000e0 "
       "1.365000000000000e0 8.997042569644760e0 0.000000000000000e0 "
       "3.500000000000000e0 0.000000000000000e0 5.950000000000000e0"},
      {-13, "celldm(1)=7.0 celldm(2)=1.3 celldm(3)=1.7 celldm(5)=0.3", "7.000000000000e0",
       "3.500000000000000e0 4.550000000000000e0 0.000000000000000e0 "
       "-3.500000000000000e0 4.550000000000000e0 0.000000000000000e0 "
       "3.570000000000000e0 0.000000000000000e0 1.135187649686165e1"},
      {14, "celldm(1)=7.0 celldm(2)=1.3 celldm(3)=1.7 celldm(4)=0.1 celldm(5)=0.2 celldm(6)=0.3", "7.000000000000e0",
       "7.000000000000000e0 0.000000000000000e0 0.000000000000000e0 "
       "2.730000000000000e0 8.680846732894205e0 0.000000000000000e0 "
       "2.380000000000000e0 4.989835822796332e-1 1.164888901932778e1"},
      {14, "celldm(1)=7.3 celldm(2)=1.0000001 celldm(3)=2.1 celldm(4)=-0.49 celldm(5)=0.51 celldm(6)=0.47", "7.300000000000e0",
       "7.300000000000000e0 0.000000000000000e0 0.000000000000000e0 "
       "3.431000343100000e0 6.443465473147832e0 0.000000000000000e0 "
       "7.818300000000000e0 -1.267330535195780e1 3.642858296178666e0"},
      {91, "celldm(1)=7.0 celldm(2)=1.3 celldm(3)=1.7", "7.000000000000e0",
       "7.000000000000000e0 0.000000000000000e0 0.000000000000000e0 "
       "0.000000000000000e0 4.550000000000000e0 -5.950000000000000e0 "
       "0.000000000000000e0 4.550000000000000e0 5.950000000000000e0"},
      {-3, "celldm(1)=7.0", "7.000000000000e0",
       "-3.500000000000000e0 3.500000000000000e0 3.500000000000000e0 "
       "3.500000000000000e0 -3.500000000000000e0 3.500000000000000e0 "
       "3.500000000000000e0 3.500000000000000e0 -3.500000000000000e0"},
      {-9, "celldm(1)=7.0 celldm(2)=1.3 celldm(3)=1.7", "7.000000000000e0",
       "3.500000000000000e0 -4.550000000000000e0 0.000000000000000e0 "
       "3.500000000000000e0 4.550000000000000e0 0.000000000000000e0 "
       "0.000000000000000e0 0.000000000000000e0 1.190000000000000e1"},
      {4, "celldm(1)=7.0 celldm(3)=1.7", "7.000000000000e0",
       "7.000000000000000e0 0.000000000000000e0 0.000000000000000e0 "
       "-3.500000000000000e0 6.062177826491500e0 0.000000000000000e0 "
       "0.000000000000000e0 0.000000000000000e0 1.190000000000000e1"},
      {5, "A=4.7 cosAB=0.3", "8.881712785741e0",
       "5.254492145102394e0 -3.033682454429426e0 6.486285922709486e0 "
       "0.000000000000000e0 6.067364908858038e0 6.486285922709486e0 "
       "-5.254492145102394e0 -3.033682454429426e0 6.486285922709486e0"},
      {-5, "A=4.7 cosAB=0.3", "8.881712785741e0",
       "-1.209123779806668e0 6.221850275179537e0 6.221850275179537e0 "
       "6.221850275179537e0 -1.209123779806668e0 6.221850275179537e0 "
       "6.221850275179537e0 6.221850275179537e0 -1.209123779806668e0"},
      {12, "A=3.7 B=4.81 C=6.29 cosAB=0.2", "6.991986661115e0",
       "6.991986661115350e0 0.000000000000000e0 0.000000000000000e0 "
       "1.817916531889991e0 8.905935796201002e0 0.000000000000000e0 "
       "0.000000000000000e0 0.000000000000000e0 1.188637732389610e1"},
      {-12, "A=3.7 B=4.81 C=6.29 cosAC=-0.25", "6.991986661115e0",
       "6.991986661115350e0 0.000000000000000e0 0.000000000000000e0 "
       "0.000000000000000e0 9.089582659449954e0 0.000000000000000e0 "
       "-2.971594330974024e0 0.000000000000000e0 1.150893535554677e1"},
      {13, "A=3.7 B=4.81 C=6.29 cosAB=0.15", "6.991986661115e0",
       "3.495993330557675e0 0.000000000000000e0 -5.943188661948048e0 "
       "1.363437398917493e0 8.986743090920449e0 0.000000000000000e0 "
       "3.495993330557675e0 0.000000000000000e0 5.943188661948048e0"},
      {-13, "A=3.7 B=4.81 C=6.29 cosAC=0.3", "6.991986661115e0",
       "3.495993330557675e0 4.544791329724977e0 0.000000000000000e0 "
       "-3.495993330557675e0 4.544791329724977e0 0.000000000000000e0 "
       "3.565913197168828e0 0.000000000000000e0 1.133888129209793e1"},
      {14, "A=3.7 B=4.81 C=6.29 cosBC=0.1 cosAC=0.2 cosAB=0.3", "6.991986661115e0",
       "6.991986661115350e0 0.000000000000000e0 0.000000000000000e0 "
       "2.726874797834986e0 8.670909223369007e0 0.000000000000000e0 "
       "2.377275464779219e0 4.984123644878214e-1 1.163555380570756e1"},
      {91, "A=3.7 B=4.81 C=6.29", "6.991986661115e0",
       "6.991986661115350e0 0.000000000000000e0 0.000000000000000e0 "
       "0.000000000000000e0 4.544791329724977e0 -5.943188661948048e0 "
       "0.000000000000000e0 4.544791329724977e0 5.943188661948048e0"},
  };
  return table;
}

//! alat as pw.x 6.7 takes it: celldm(1), or A over its Bohr radius in Angstrom
double alatOf(const std::map<std::string, double>& values) {
  // With "A=4.7" alat is 4.7 / 0.529177210903 ≈ 8.8817, which the alat check compares with the
  // recorded 8.881712785741. Without "A", at() throws std::out_of_range if celldm(1) is missing as
  // well.
  const auto a = values.find("A");
  return a == values.end() ? values.at("celldm(1)") : a->second / 0.529177210903;
}

//! the best of the layouts pw.x may have used
double bestRatio(int ibrav, const pwBravaisLattice::Shape& shape, double alat, const std::string& cell) {
  // The search starts from infinity, so an ibrav for which cells returns no layout gives infinity
  // and fails the ≤ 1 check. When there are several layouts, as for -13, only the closest has to
  // fit.
  double best = std::numeric_limits<double>::infinity();
  for (const auto& layout : pwBravaisLattice::cells(ibrav, shape)) best = std::min(best, worstRatio(layout, alat, cell));
  return best;
}

}  // namespace

TEST(PwBravaisLattice, RecordedCellsLieWithinTheBoundOfTheirEvaluation) {
  // Each record is checked in three steps: alat from the keywords against the recorded alat, then
  // the built cell against the recorded one, then every moved shape parameter against the same
  // record.
  for (const Record& record : records()) {
    const std::map<std::string, double> values = givenValues(record.given);
    const double alat = alatOf(values);
    // The recorded alat carries twelve decimals, so its rounding is at most 5e-13. The relative
    // bound 5e-13 * alat covers that for every alat of at least 1, as all alats in the table are.
    EXPECT_NEAR(alat, std::stod(record.alat), 5e-13 * alat) << record.given;
    const pwBravaisLattice::Shape shape = shapeOf(record.ibrav, values);
    // The record's text is streamed into the message so that a failure names the cell that missed.
    EXPECT_LE(bestRatio(record.ibrav, shape, alat, record.cell), 1.0) << "ibrav " << record.ibrav << " " << record.given;
    // Each parameter of the shape, moved by one part in 1e8, gives another cell.
    for (std::size_t k = 2; k < shape.size(); ++k) {
      // A zero parameter is left alone, since scaling it changes nothing and the moved cell would
      // still fit. Slots below 2 are never moved.
      if (shape[k] == 0.0) continue;
      pwBravaisLattice::Shape moved = shape;
      // This moves the parameter by a millionth of a percent: celldm(4) = 0.3 becomes 0.300000003.
      // Requiring the ratio then to exceed 1 shows the allowance is narrow enough to tell these
      // shapes apart.
      moved[k] *= 1.0 + 1e-8;
      EXPECT_GT(bestRatio(record.ibrav, moved, alat, record.cell), 1.0)
          << "ibrav " << record.ibrav << " " << record.given << ": parameter " << k << " moved";
    }
  }
}

TEST(PwBravaisLattice, TheTwoLayoutsOfUniqueAxisBAreBothBuiltAndOthersOne) {
  pwBravaisLattice::Shape shape{};
  shape[2] = 1.3;
  shape[3] = 1.7;
  shape[5] = 0.3;
  // Only slots 2, 3 and 5 are set, so for -13 the cosine is read from slot 5.
  const auto layouts = pwBravaisLattice::cells(-13, shape);
  ASSERT_EQ(layouts.size(), 2u);
  // the earlier first vector is minus the later second, its second the later first
  EXPECT_TRUE(layouts[1].vectors.col(0).isApprox(-layouts[0].vectors.col(1)));
  EXPECT_TRUE(layouts[1].vectors.col(1).isApprox(layouts[0].vectors.col(0)));
  // Every other listed ibrav yields exactly one layout. This includes 91 and the negative variants
  // -3, -5, -9 and -12, so bestRatio compares a single cell for them.
  for (const int ibrav : {1, 2, 3, -3, 4, 5, -5, 6, 7, 8, 9, -9, 91, 10, 11, 12, -12, 13, 14}) {
    EXPECT_EQ(pwBravaisLattice::cells(ibrav, shape).size(), 1u) << ibrav;
  }
  // An ibrav of 0 or 15 yields no layout, which bestRatio would report as infinity.
  EXPECT_TRUE(pwBravaisLattice::cells(0, shape).empty());
  EXPECT_TRUE(pwBravaisLattice::cells(15, shape).empty());
}

TEST(PwBravaisLattice, EveryCellHasTheVolumeOfItsLatticeInClosedForm) {
  // volumes over a^3: b c sqrt(1 + 2 ca cb cg - ca^2 - cb^2 - cg^2) for the triclinic cell, and
  // the centred cells hold half (base), a quarter (face) or half (body) of the conventional one
  pwBravaisLattice::Shape shape{};
  shape[2] = 1.3;
  shape[3] = 1.7;
  shape[4] = 0.1;
  shape[5] = 0.2;
  shape[6] = 0.3;
  const double b = shape[2], c = shape[3];
  // Only the first layout is measured, and the determinant is taken in absolute value, so a
  // left-handed basis does not change the volume.
  const auto volume = [&shape](int ibrav) { return std::abs(pwBravaisLattice::cells(ibrav, shape).front().vectors.determinant()); };
  // The worked value is b c = 2.21 and 1 + 0.012 - 0.14 = 0.872, so the volume is 2.21 *
  // sqrt(0.872) ≈ 2.064.
  EXPECT_NEAR(volume(14), b * c * std::sqrt(1 + 2 * 0.1 * 0.2 * 0.3 - 0.01 - 0.04 - 0.09), 1e-14);
  // The sines show which slot each variant reads: 12 and 13 take their angle's cosine from
  // shape[4], while -12 and -13 take it from shape[5].
  EXPECT_NEAR(volume(12), b * c * std::sqrt(1 - 0.1 * 0.1), 1e-14);
  EXPECT_NEAR(volume(13), b * c * std::sqrt(1 - 0.1 * 0.1) / 2, 1e-14);
  EXPECT_NEAR(volume(-12), b * c * std::sqrt(1 - 0.2 * 0.2), 1e-14);
  EXPECT_NEAR(volume(-13), b * c * std::sqrt(1 - 0.2 * 0.2) / 2, 1e-14);
  // Slots 4 to 6 do not enter the 91 cell. Only b and c scale it, at half the conventional b c.
  EXPECT_NEAR(volume(91), b * c / 2, 1e-14);
  // trigonal: edges 1 at angle arccos(0.1), volume sqrt(1 - 3 c^2 + 2 c^3)
  const double cosine = shape[4];
  for (const int ibrav : {5, -5}) {
    const auto cell = pwBravaisLattice::cells(ibrav, shape).front().vectors;
    // With cosine 0.1 this is sqrt(1 - 0.03 + 0.002) = sqrt(0.972) ≈ 0.986. The bound 1e-12 is
    // looser here than the 1e-14 used for the other cells.
    EXPECT_NEAR(std::abs(cell.determinant()), std::sqrt(1 - 3 * cosine * cosine + 2 * cosine * cosine * cosine), 1e-12);
    // Pairing i with (i + 1) % 3 visits (0, 1), (1, 2) and (2, 0), so all three angles are checked
    // along with the three unit edges.
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(cell.col(i).norm(), 1.0, 1e-12);
      EXPECT_NEAR(cell.col(i).dot(cell.col((i + 1) % 3)), cosine, 1e-12);
    }
  }
}
