#include "IO/VASPPotcarDataset.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <fstream>
#include <iterator>
#include <regex>

#include "runLogCapture.h"
#include "support/sharedData.h"
#include "vaspTestSupport.h"

namespace {

using ::testing::HasSubstr;

// Independent counts from the text of an element's block: its projector
// tables and its title, found by plain searches.
struct BlockFacts {
  std::string title;
  int reciprocalTables = 0;
};

BlockFacts factsOfBlock(const std::string& potcar, int block) {
  std::ifstream file(potcar);
  std::string line, previous;
  BlockFacts facts;
  int current = -1;
  bool atStart = true;
  while (std::getline(file, line)) {
    if (atStart) {
      ++current;
      if (current == block) facts.title = line;
      atStart = false;
    }
    if (current == block && line.find("Reciprocal Space Part") != std::string::npos) ++facts.reciprocalTables;
    if (line.find("End of Dataset") != std::string::npos) atStart = true;
  }
  return facts;
}

struct RealDataset {
  const char* calculation;
  const char* element;
  int block;
  double valenceElectrons;
  std::set<std::string> valenceOrbitals;
  std::vector<int> angularMomenta;
};

class RealPotcars : public ::testing::TestWithParam<RealDataset> {};

TEST_P(RealPotcars, DataSetHoldsTheTablesOfItsBlockAndAugmentationChargesOfItsPartialWaves) {
  const RealDataset& expected = GetParam();
  const std::string potcar = sharedDataPath(std::string("vasp-data/") + expected.calculation + "/POTCAR");
  ASSERT_FALSE(potcar.empty());
  VASPPotcarDataset dataset;
  ASSERT_TRUE(readVASPPotcarDataset(potcar, expected.element, &dataset));
  const BlockFacts facts = factsOfBlock(potcar, expected.block);
  EXPECT_EQ(dataset.title, facts.title);
  EXPECT_EQ(dataset.numberOfElectrons, expected.valenceElectrons);
  EXPECT_EQ(dataset.valenceOrbitals, expected.valenceOrbitals);
  ASSERT_EQ(static_cast<int>(dataset.projectors.size()), facts.reciprocalTables);
  std::vector<int> angularMomenta;
  for (const auto& projector : dataset.projectors) {
    angularMomenta.push_back(projector.l);
    ASSERT_EQ(projector.recGrid.size(), 100);
    ASSERT_EQ(projector.realGrid.size(), 100);
    EXPECT_EQ(projector.recGrid(0), 0.0);
    EXPECT_EQ(projector.recGrid(99), dataset.projectors[0].recGrid(99));
    EXPECT_NEAR(projector.recGrid(1), projector.recGrid(99) / 99, 1e-14);
  }
  EXPECT_EQ(angularMomenta, expected.angularMomenta);

  // Q_ij = integral of (phi_i phi_j - phi~_i phi~_j) r^2 dr, with the partial
  // waves as read (divided by r); the trapezoid on the fine radial grid is
  // good to a few 1e-5.
  const auto n = static_cast<Eigen::Index>(dataset.projectors.size());
  const Eigen::MatrixXd& q = dataset.augmentationCharges;
  ASSERT_EQ(q.rows(), n);
  EXPECT_LT((q - q.transpose()).cwiseAbs().maxCoeff(), 1e-12);
  const Eigen::ArrayXd& r = dataset.partialwaveGrid;
  for (Eigen::Index i = 0; i < n; ++i) {
    for (Eigen::Index j = 0; j < n; ++j) {
      const Eigen::ArrayXd f = (dataset.partialwavesAE[i] * dataset.partialwavesAE[j] -
                                dataset.partialwavesPS[i] * dataset.partialwavesPS[j]) * r * r;
      double integral = 0.0;
      for (Eigen::Index k = 1; k < r.size(); ++k) integral += 0.5 * (f(k) + f(k - 1)) * (r(k) - r(k - 1));
      EXPECT_NEAR(integral, q(i, j), 2e-4 * std::max(1.0, std::abs(q(i, j)))) << expected.element << " Q(" << i << "," << j << ")";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Elements, RealPotcars,
    ::testing::Values(RealDataset{"si-fcc-dos", "si", 0, 4.0, {}, {0, 0, 1, 1}},
                      RealDataset{"mos2-monolayer", "mo", 0, 6.0, {"4d", "5s"}, {2, 2, 0, 0, 1, 1}},
                      RealDataset{"mos2-monolayer", "s", 1, 6.0, {"3s", "3p"}, {0, 0, 1, 1}},
                      RealDataset{"co2-gamma", "c", 0, 4.0, {"2s", "2p"}, {0, 0, 1, 1}},
                      RealDataset{"co2-gamma", "o", 1, 6.0, {"2s", "2p"}, {0, 0, 1, 1}},
                      RealDataset{"h-atom-vasp6", "h", 0, 1.0, {"1s"}, {0, 0, 1}}),
    [](const ::testing::TestParamInfo<RealDataset>& info) { return std::string(info.param.element); });

TEST(RealPotcar, SiliconTablesEndAtQmaxAndRmaxOfTheFile) {
  VASPPotcarDataset dataset;
  ASSERT_TRUE(readVASPPotcarDataset(sharedDataPath("vasp-data/si-fcc-dos/POTCAR"), "si", &dataset));
  EXPECT_EQ(dataset.title, " PAW_PBE Si 05Jan2001");
  EXPECT_EQ(dataset.projectors[0].recGrid(99), 19.8421228800786942);
  EXPECT_EQ(dataset.projectors[3].realGrid(99), 1.55770284366884382);
  EXPECT_DOUBLE_EQ(dataset.projectors[0].recValues(0), 8.7079657);
  EXPECT_DOUBLE_EQ(dataset.projectors[0].realValues(0), 10.679849);
  EXPECT_EQ(dataset.partialwaveGrid.size(), 323);
  EXPECT_DOUBLE_EQ(dataset.augmentationCharges(0, 2), -0.0532145531503);
  // The first value of the first pseudo partial wave, divided by the first radius.
  EXPECT_DOUBLE_EQ(dataset.partialwavesPS[0](0), 0.575355356415e-4 / 0.353278105438e-4);
}

// The generator writes every table of a data set in one fixed format: 12 bytes cut from
// anywhere in a line of one, its line end included, leave a line its columns no longer fit, and
// the table is refused by name; line ends of carriage return and line feed change nothing.
TEST(RealPotcar, EveryCutOfTwelveBytesInATableIsRefusedNamingItAndCarriageReturnsAreRead) {
  const std::string potcar = sharedDataPath("vasp-data/si-fcc-dos/POTCAR");
  if (potcar.empty()) GTEST_SKIP() << "the shared POTCAR of si-fcc-dos is missing";
  std::string text;
  {
    std::ifstream file(potcar, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  VASPPotcarDataset original;
  ASSERT_TRUE(readVASPPotcarDataset(potcar, "si", &original));
  vasptest::WorkingFolder folder("potcar-cuts");

  std::string crlf;
  for (const char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  vasptest::writeFile("POTCAR", crlf);
  VASPPotcarDataset read;
  ASSERT_TRUE(readVASPPotcarDataset("POTCAR", "si", &read));
  ASSERT_EQ(read.partialwavesPS.size(), original.partialwavesPS.size());
  for (std::size_t i = 0; i < read.partialwavesPS.size(); ++i) {
    EXPECT_TRUE((read.partialwavesPS[i] == original.partialwavesPS[i]).all());
    EXPECT_TRUE((read.partialwavesAE[i] == original.partialwavesAE[i]).all());
  }
  EXPECT_TRUE((read.projectors[3].realValues == original.projectors[3].realValues).all());

  struct Table {
    std::string marker;  // the line above the table
    std::string name;    // how the error names it
  };
  const std::vector<Table> tables = {
      {" pseudo wavefunction\n", "pseudo wavefunction 1 (on the PAW radial grid of 323 points)"},
      {" Real Space Part\n", "the real-space table of projector 1"},
      {" grid\n", "the PAW radial grid of 323 points"},
  };
  for (const Table& table : tables) {
    const std::size_t firstLine = text.find(table.marker) + table.marker.size();
    const std::size_t lineLength = text.find('\n', firstLine) - firstLine;
    // every start within the first line, the last ones cutting across its end into the second
    for (std::size_t start = 0; start <= lineLength; ++start) {
      SCOPED_TRACE(table.name + ", cut from column " + std::to_string(start));
      std::string cut = text;
      cut.erase(firstLine + start, 12);
      vasptest::writeFile("POTCAR", cut);
      VASPPotcarDataset dataset;
      RunLogCapture log;
      EXPECT_THROW(readVASPPotcarDataset("POTCAR", "si", &dataset), std::runtime_error);
      EXPECT_THAT(log.text(), HasSubstr("ERROR: POTCAR, data set of si: " + table.name));
    }
  }
}

//! one line of the silicon POTCAR changed, and how the reader refuses it
struct LineChange {
  std::size_t line;  // from 1
  std::string pattern;
  std::string replacement;
  std::string message;     // what follows "ERROR: POTCAR, data set of si: "
  std::size_t namedLine;   // the line the message names
  std::string alsoSaid = "";  // further words the message holds, where given
};

//! each change made alone to the silicon POTCAR (lines, from the shared folder) is refused with its
//! message, naming its line
void expectEachChangeRefused(const std::vector<std::string>& lines, const std::vector<LineChange>& cases,
                             const std::string& folderName) {
  vasptest::WorkingFolder folder(folderName);
  for (const LineChange& c : cases) {
    SCOPED_TRACE("line " + std::to_string(c.line) + ": " + c.pattern + " -> " + c.replacement);
    std::vector<std::string> changed = lines;
    const std::string before = changed[c.line - 1];
    changed[c.line - 1] = std::regex_replace(before, std::regex(c.pattern), c.replacement,
                                             std::regex_constants::format_first_only);
    ASSERT_NE(changed[c.line - 1], before);
    std::string text;
    for (const std::string& line : changed) text += line + "\n";
    vasptest::writeFile("POTCAR", text);
    VASPPotcarDataset dataset;
    RunLogCapture log;
    EXPECT_THROW(readVASPPotcarDataset("POTCAR", "si", &dataset), std::runtime_error);
    EXPECT_THAT(log.text(), HasSubstr("ERROR: POTCAR, data set of si: " + c.message));
    EXPECT_THAT(log.text(), HasSubstr("(line " + std::to_string(c.namedLine) + " of the file)\n"));
    if (!c.alsoSaid.empty()) EXPECT_THAT(log.text(), HasSubstr(c.alsoSaid));
  }
}

//! the lines of the shared silicon POTCAR; empty when it is missing
std::vector<std::string> siliconPotcarLines() {
  std::vector<std::string> lines;
  const std::string potcar = sharedDataPath("vasp-data/si-fcc-dos/POTCAR");
  if (potcar.empty()) return lines;
  std::ifstream file(potcar);
  std::string line;
  while (std::getline(file, line)) lines.push_back(line);
  return lines;
}

// One value of the silicon POTCAR changed, its layout intact: each is refused naming the table
// and the line of the value (or of the count) that is out of keeping with the data set.
TEST(RealPotcar, AbsurdValuesAreRefusedByTableAndLine) {
  const std::vector<std::string> lines = siliconPotcarLines();
  if (lines.empty()) GTEST_SKIP() << "the shared POTCAR of si-fcc-dos is missing";
  using Case = LineChange;
  const std::string waves = " (on the PAW radial grid of 323 points) holds a value out of keeping with the "
                            "augmentation charges: the integral of u_i u_j - u~_i u~_j over the grid is ";
  const std::string grid = "the PAW radial grid of 323 points: ";
  const std::vector<Case> cases = {
      {1361, "E\\+00", "E+40", "ae wavefunction 1" + waves, 1361},
      {1361, "E\\+00", "E+10", "ae wavefunction 1" + waves, 1361},
      {1300, "E\\+00", "E+40", "pseudo wavefunction 1" + waves, 1300},
      {1300, "E\\+00", "E+99", "pseudo wavefunction 1" + waves, 1300},
      {1766, "E\\+00", "E+10", "ae wavefunction 4" + waves, 1766},
      {835, "E\\+00", "E+40", "the augmentation charges: the integral of u_i u_j - u~_i u~_j over the grid is ", 835},
      // Q_ij and Q_ji are written alike: one of them changed, or two neighbours exchanged
      {836, "(-\\.122603249007E)-03", "$1+01",
       "the augmentation charges give Q_2,3 = -0.000122603249007 (line 836) but Q_3,2 = -1.22603249007 (line 836), "
       "one integral of the partial waves 2,3 that the generator writes twice alike",
       836},
      {835, "^  -\\.118612867153E\\+00  -\\.756362247412E-03", "  -.756362247412E-03  -.118612867153E+00",
       "the augmentation charges give Q_1,2 = -0.000756362247412 (line 835) but Q_2,1 = -0.118612867153 (line 835)",
       835},
      {837, "-\\.555432069872E-03$", "-.555432069873E-03",
       "the augmentation charges give Q_3,4 = -0.000555432069873 (line 837) but Q_4,3 = -0.000555432069872", 837},
      {846, "(\\.428056664648E)-04", "$1+40",
       grid + "radius 7, 4.28056664648e+39, and radius 8, 4.41975999512e-05, do not rise", 846},
      {846, "^   \\.414575697215E-04", "  -.414575697215E-04",
       grid + "radius 6 is -4.14575697215e-05, but the radii of the grid are positive", 846},
      {909, "^   \\.989218471734E\\+00", "  -.989218471734E+00",
       grid + "radius 321 is -0.989218471734, but the radii of the grid are positive", 909},
      {846, "\\.441975999512E-04", ".441976009512E-04",
       grid + "radius 8 is 4.41976009512e-05, off the logarithmic grid", 846},
      {906, "\\.612111961177E\\+00", ".612111961177E+40", grid + "radius 306, 6.12111961177e+39", 906},
      {832, "0\\.98921847", "0.98821847",
       "the radius of the augmentation sphere, 0.988218471734, is no point of the PAW radial grid of 323 points", 832},
      // the transform of a projector of l = 1 at wave number 0, which j_1(0) = 0 makes exactly 0
      {748, "^   \\.00000000E\\+00", "   .87079657E+01",
       "the reciprocal-space table of projector 3 (l = 1) gives 8.7079657 at wave number 0, where the transform of a "
       "projector of l >= 1 is 0",
       748},
      {790, "^   \\.00000000E\\+00", "  -.10000000E-07",
       "the reciprocal-space table of projector 4 (l = 1) gives -1e-08 at wave number 0", 790},
      {658, "^ 0 2", " 0 3",
       "the \"Non local Part\" block whose count line is line 658 announces 3 projectors, but holds the tables of 2: "
       "the next heading stands on line 744",
       658},
      {658, "^ 0 2", " 0 1",
       "the \"Non local Part\" block whose count line is line 658 announces 1 projector, but holds the tables of "
       "more: another table begins on line 702",
       658},
      // a count line whose l and count changed places, and angular momenta no data set has
      {658, "^ 0 2", " 2 0",
       "a \"Non local Part\" block of l = 2 announces 0 projectors, where VASP writes a block only for an angular "
       "momentum with 1 projector or more",
       658},
      {745, "^ 1 2", " -1 2", "a \"Non local Part\" block gives the angular momentum l = -1, where VASP writes 0 to 3",
       745},
      {745, "^ 1 2", " 4 2", "a \"Non local Part\" block gives the angular momentum l = 4, where VASP writes 0 to 3",
       745},
      // the largest wave number of the reciprocal-space tables, and the end of the real-space ones:
      // positive, and the tables' step no wider than pi / rmax (2.0168 for rmax 1.5577)
      {656, "^ 19\\.84", " -19.84",
       "the largest wave number of the reciprocal-space tables is -19.8421228801; the tables run from wave number 0 "
       "up to it, so it is positive",
       656},
      {656, "^ 19\\.8421228800786942", " 0.0", "the largest wave number of the reciprocal-space tables is 0;", 656},
      {656, "^ 19\\.8421228800786942", " 199.7", "the largest wave number of the reciprocal-space tables, 199.7, "
       "spaces their 100 points 2.01717171717 apart, but the projectors vanish beyond the radius 1.55770284367 (line "
       "658), whose transforms a step wider than pi / 1.55770284367 = 2.01681127203", 656},
      {658, "1\\.55770284366884382", "-1.5577",
       "a \"Non local Part\" block gives the radius -1.5577 where its projectors' real-space tables end", 658},
      // beyond RCORE = 1.9 Bohr (line 13), at the last two points, the two partial waves are one:
      // the last two pseudo values exchanged, the last all-electron one moved by two units of its
      // 12th digit (one unit is the rounding of the two written values), or its sign flipped
      {1305, "\\.100466111560E\\+01   \\.994375951175E\\+00", ".994375951175E+00   .100466111560E+01",
       "pseudo wavefunction 1 (on the PAW radial grid of 323 points) gives 0.994375951175 at point 322 (radius "
       "1.02138538864, line 1305), but ae wavefunction 1 (on the PAW radial grid of 323 points) gives 1.0046611156 "
       "there (line 1371); beyond the outmost cut-off radius RCORE = 1.9 Bohr (line 13) a pseudo partial wave is the "
       "all-electron one, to the rounding of the written digits",
       1371},
      {1371, "\\.994375951175E\\+00", ".994375951177E+00",
       "pseudo wavefunction 1 (on the PAW radial grid of 323 points) gives 0.994375951175 at point 323 (radius "
       "1.05459829343, line 1305), but ae wavefunction 1 (on the PAW radial grid of 323 points) gives 0.994375951177",
       1371},
      {1371, "   \\.994375951175E\\+00", "  -.994375951175E+00",
       "pseudo wavefunction 1 (on the PAW radial grid of 323 points) gives 0.994375951175 at point 323 (radius "
       "1.05459829343, line 1305), but ae wavefunction 1 (on the PAW radial grid of 323 points) gives -0.994375951175",
       1305},
  };
  expectEachChangeRefused(lines, cases, "potcar-absurd-values");
}

// A reciprocal-space table samples the transform of a projector that vanishes beyond the radius of
// its block (1.5577 Angstrom here) at steps dq = 19.842 / 99, whose second differences are at most
// (R dq)^2 = 0.0975 times its largest magnitude (Bernstein's inequality). One value made ten times
// larger where it is not small, or given the exponent E+10 or E+40 at the start, the middle or the
// end of a table, breaks that, and the table and the value's line are named: the first table
// (l = 0), whose first value is its value at wave number 0, the second one's value at wave number
// 0, and a value of the fourth (l = 1).
TEST(RealPotcar, ReciprocalTableValuesThatAConfinedProjectorCannotHaveAreRefusedByLine) {
  const std::vector<std::string> lines = siliconPotcarLines();
  if (lines.empty()) GTEST_SKIP() << "the shared POTCAR of si-fcc-dos is missing";
  const std::string faster = " changes faster between neighbouring wave numbers than the transform of a projector "
                             "that vanishes beyond the radius R = 1.55770284367 (line ";
  const auto opening = [&faster](int projector, int l, int heading, int countLine) {
    return "the reciprocal-space table of projector " + std::to_string(projector) + " (l = " + std::to_string(l) +
           ", \"Reciprocal Space Part\" on line " + std::to_string(heading) + ")" + faster +
           std::to_string(countLine) + ") can: its second difference at point ";
  };
  const std::string first = opening(1, 0, 660, 658);
  const std::string second = opening(2, 0, 702, 658);
  const std::string fourth = opening(4, 1, 789, 745);
  const std::string accounts = " is the one whose change alone best accounts for it";
  // the value the message names, which is the changed one, and the line it stands on
  const auto value = [&accounts](const std::string& text, int point, std::size_t line) {
    return "the value " + text + " at point " + std::to_string(point) + accounts + " (line " + std::to_string(line) +
           " of the file)";
  };
  const std::vector<LineChange> cases = {
      {661, "\\.87079657E\\+01", ".87079657E+02",
       first + "1 (wave number 0, its value at -dq that at dq) is -156.7782604", 661, value("87.079657", 1, 661)},
      {661, "\\.87079657E\\+01", ".87079657E+10", first + "1 (wave number 0,", 661, value("8707965700", 1, 661)},
      {661, "\\.87079657E\\+01", ".87079657E+40", first + "1 (wave number 0,", 661, value("8.7079657e+39", 1, 661)},
      {671, "-\\.81735140E-01", "-.81735140E+00",
       first + "51 (wave number 10.0212741819) is 1.471465201, but such a transform's is at most (R dq)^2 = "
               "0.097470929132 times its largest magnitude, 8.7079657 here",
       671, value("-0.8173514", 51, 671)},
      {671, "-\\.81735140E-01", "-.81735140E+10", first + "51 (wave number 10.0212741819)", 671,
       value("-8173514000", 51, 671)},
      {671, "-\\.81735140E-01", "-.81735140E+40", first + "51 (wave number 10.0212741819)", 671,
       value("-8.173514e+39", 51, 671)},
      // the third value of a line, named by the value as well as by its line
      {671, "-\\.52261834E-01", "-.52261834E+10", first + "53 (wave number 10.4221251491)", 671,
       value("-5226183400", 53, 671)},
      // the last value of the table, which only the difference at point 99 holds
      {680, "\\.17819939E-02", ".17819939E+10", first + "99 (wave number 19.6416973964) is 1781993900", 680,
       value("1781993900", 100, 680)},
      {680, "\\.17819939E-02", ".17819939E+40", first + "99 (wave number 19.6416973964)", 680,
       value("1.7819939e+39", 100, 680)},
      {703, "-\\.33459269E\\+02", "-.33459269E+03", second + "1 (wave number 0,", 703, value("-334.59269", 1, 703)},
      {703, "-\\.33459269E\\+02", "-.33459269E+10", second + "1 (wave number 0,", 703,
       value("-3345926900", 1, 703)},
      {800, "\\.19058953E\\+02", ".19058953E+03", fourth + "51 (wave number 10.0212741819) is -342.829258", 800,
       value("190.58953", 51, 800)},
  };
  expectEachChangeRefused(lines, cases, "potcar-reciprocal-values");
}

// The bound on the reciprocal tables' step is pi / rmax itself: a largest wave number that keeps
// the step just inside it is read, with the tables running up to it.
TEST(RealPotcar, TableStepJustInsideTheSamplingBoundIsRead) {
  const std::string potcar = sharedDataPath("vasp-data/si-fcc-dos/POTCAR");
  if (potcar.empty()) GTEST_SKIP() << "the shared POTCAR of si-fcc-dos is missing";
  std::ifstream file(potcar);
  std::string text, line;
  for (std::size_t number = 1; std::getline(file, line); ++number) {
    if (number == 656) line = std::regex_replace(line, std::regex("^ 19\\.8421228800786942"), " 199.6");
    text += line + "\n";
  }
  vasptest::WorkingFolder folder("potcar-table-step");
  vasptest::writeFile("POTCAR", text);
  VASPPotcarDataset dataset;
  readVASPPotcarDataset("POTCAR", "si", &dataset);
  ASSERT_FALSE(dataset.projectors.empty());
  EXPECT_DOUBLE_EQ(dataset.projectors.front().recGrid(dataset.projectors.front().recGrid.size() - 1), 199.6);
}

// An editor that saves POTCAR as UTF-8 may write a byte-order mark before the title; the data set
// and its title read as without it.
TEST(RealPotcar, AByteOrderMarkBeforeTheTitleIsReadPast) {
  const std::string potcar = sharedDataPath("vasp-data/si-fcc-dos/POTCAR");
  if (potcar.empty()) GTEST_SKIP() << "the shared POTCAR of si-fcc-dos is missing";
  std::string text;
  {
    std::ifstream file(potcar, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  vasptest::WorkingFolder folder("potcar-byte-order-mark");
  vasptest::writeFile("POTCAR", "\xEF\xBB\xBF" + text);
  EXPECT_EQ(readVASPPotcarTitles("POTCAR"), readVASPPotcarTitles(potcar));
  EXPECT_EQ(readVASPPotcarTitles("POTCAR"), std::vector<std::string>{"PAW_PBE Si 05Jan2001"});
  VASPPotcarDataset dataset;
  ASSERT_TRUE(readVASPPotcarDataset("POTCAR", "si", &dataset));
  EXPECT_EQ(dataset.title, " PAW_PBE Si 05Jan2001");
}

TEST(RealPotcar, AnElementWithoutDataSetIsNotFound) {
  VASPPotcarDataset dataset;
  EXPECT_FALSE(readVASPPotcarDataset(sharedDataPath("vasp-data/mos2-monolayer/POTCAR"), "w", &dataset));
  EXPECT_FALSE(readVASPPotcarDataset("no-such-POTCAR", "w", &dataset));
}

// The titles VASP printed as TITEL in each POTCAR, in the order of the species of its POSCAR.
TEST(RealPotcar, TitlesAreTheDataSetsInFileOrderAndNameTheirElements) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> potcars = {
      {"mos2-monolayer", {"PAW_PBE Mo 08Apr2002", "PAW_PBE S 06Sep2000"}},
      {"h2o-gamma-vasp52", {"PAW_PBE O 08Apr2002", "PAW_PBE H 15Jun2001"}},
      {"si-fcc-dos", {"PAW_PBE Si 05Jan2001"}},
  };
  for (const auto& potcar : potcars) {
    SCOPED_TRACE(potcar.first);
    const std::string path = sharedDataPath("vasp-data/" + potcar.first + "/POTCAR");
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(readVASPPotcarTitles(path), potcar.second);
  }
  EXPECT_TRUE(readVASPPotcarTitles("no-such-POTCAR").empty());
}

TEST(PotcarTitle, TheElementIsTheLeadingLettersOfTheSecondWord) {
  const std::vector<std::pair<std::string, std::string>> titles = {
      {"PAW_PBE Si 05Jan2001", "Si"},   {"PAW_PBE Si_d 06Sep2000", "Si"}, {"PAW_PBE Mo_pv 04Feb2005", "Mo"},
      {"PAW_PBE H.75 07Sep2000", "H"},  {"PAW_GGA Xe 07Sep2000", "Xe"},   {"  PAW_PBE Ga_d_GW 06Jul2010", "Ga"},
      {"PAW_PBE", ""},
  };
  for (const auto& title : titles) EXPECT_EQ(elementOfPotcarTitle(title.first), title.second) << title.first;
  EXPECT_EQ(elementOfSpeciesWord("Mo_pv/1a2b3c"), "Mo");
  EXPECT_EQ(elementOfSpeciesWord("4"), "");
}

// ---------------------------------------------------------------------------
// Blocks written here for the cases no real POTCAR shows.

// One data set: the lines above VRHFIN, a configuration table, one projector
// of l = 0 with constant tables, and PAW radial sets on a grid of four points.
// With reciprocal, the projector's reciprocal-space table holds those 100 values (largest wave
// number 12.5, radius 2.0) and its angular momentum is l.
std::string writtenBlock(const std::string& vrhfin, double valence, const std::string& configuration,
                         const std::vector<double>& reciprocal = {}, int l = 0) {
  std::ostringstream b;
  b << "  PAW_PBE Test 01Jan2000\n   " << valence << "\n parameters from PSCTR are:\n   VRHFIN =" << vrhfin << "\n"
    << "   TITEL  = PAW_PBE Test\n" << configuration << "END of PSCTR-controll parameters\n"
    << "   12.5 T\n Non local Part\n " << l << " 1 2.0\n 1.0\n Reciprocal Space Part\n";
  for (int i = 0; i < 100; ++i) {
    if (reciprocal.empty()) {
      b << " 0.5";
    } else {
      char field[32];
      std::snprintf(field, sizeof field, "%16.8E", reciprocal[static_cast<std::size_t>(i)]);
      b << field;
    }
    b << (i % 5 == 4 ? "\n" : "");
  }
  b << " Real Space Part\n";
  for (int i = 0; i < 100; ++i) b << " 0.25" << (i % 5 == 4 ? "\n" : "");
  // The radial sets in the fields of the format their header states.
  const auto row = [](std::initializer_list<const char*> values) {
    std::string line;
    for (const char* value : values) line += std::string(20 - std::strlen(value), ' ') + value;
    return line + "\n";
  };
  // A logarithmic grid of ratio sqrt(2) whose second point is the sphere's radius, and Q_11 the
  // trapezoid integral of u^2 - u~^2 = 1 - 0.25 over it.
  b << " PAW radial sets\n 4 1.0\n(5E20.12)\n augmentation charges (non sperical)\n" << row({"0.969669914110"})
    << " uccopancies in atom\n" << row({"2.0"}) << " grid\n"
    << row({"0.707106781187", "1.0", "1.41421356237", "2.0"})
    << " pseudo wavefunction\n" << row({"0.5", "0.5", "0.5", "0.5"}) << " ae wavefunction\n"
    << row({"1.0", "1.0", "1.0", "1.0"}) << " End of Dataset\n";
  return b.str();
}

std::string configurationTable(const std::vector<std::string>& rows) {
  std::string table = "   Atomic configuration\n    " + std::to_string(rows.size()) + " entries\n     n  l   j            E        occ.\n";
  for (const auto& row : rows) table += "     " + row + "\n";
  return table;
}

TEST(WrittenPotcar, ValenceOrbitalsAreTheOutermostWhoseOccupationsMakeUpTheValence) {
  vasptest::WorkingFolder folder("potcar-valence");
  const std::string table = configurationTable({"3  1  1.50   -50.0   6.0000", "4  0  0.50   -5.0   1.0000",
                                                 "4  1  0.50   -2.0   0.0000", "3  2  2.50   -4.0   7.0000"});
  vasptest::writeFile("POTCAR", writtenBlock("Fe: d7s1", 8.0, table));
  VASPPotcarDataset dataset;
  ASSERT_TRUE(readVASPPotcarDataset("POTCAR", "fe", &dataset));
  EXPECT_EQ(dataset.valenceOrbitals, (std::set<std::string>{"3d", "4s"}));
  EXPECT_EQ(dataset.numberOfElectrons, 8.0);
  EXPECT_EQ(dataset.title, "  PAW_PBE Test 01Jan2000");
  ASSERT_EQ(dataset.projectors.size(), 1u);
  EXPECT_EQ(dataset.projectors[0].recGrid(99), 12.5);
  EXPECT_EQ(dataset.projectors[0].realGrid(99), 2.0);
  EXPECT_EQ(dataset.augmentationCharges(0, 0), 0.969669914110);
  EXPECT_EQ(dataset.partialwavesAE[0](1), 1.0);
  EXPECT_EQ(dataset.partialwavesPS[0](3), 0.25);
}

TEST(WrittenPotcar, VRHFINNamesTheElementWithOrWithoutBlankAndXeAsX) {
  const std::string table = configurationTable({"1  0  0.50   -5.0   1.0000"});
  struct Case {
    std::string vrhfin;
    std::string element;
  };
  for (const Case& c : {Case{"Fe: d7s1", "fe"}, Case{" Fe: d7s1", "fe"}, Case{"X: s2p6", "xe"}, Case{"S : s2p4", "s"}}) {
    vasptest::WorkingFolder folder("potcar-vrhfin");
    vasptest::writeFile("POTCAR", writtenBlock("Ga: first", 3.0, table) + writtenBlock(c.vrhfin, 1.0, table) +
                                      writtenBlock(c.vrhfin, 2.0, table));
    VASPPotcarDataset dataset;
    ASSERT_TRUE(readVASPPotcarDataset("POTCAR", c.element, &dataset)) << c.vrhfin;
    EXPECT_EQ(dataset.numberOfElectrons, 1.0) << "the first block of the element is read";
  }
}

// Among the transforms of projectors that vanish beyond a radius a, cos(a q) (l = 0) and sin(a q)
// (l = 1), the limits of thin double layers at a, change fastest: their second differences at step
// dq reach 2 (1 - cos(a dq)), just below (a dq)^2. Written with the radius a = 2.0 of their block
// (a dq = 0.2525) they are read; with a = 2.04, 2 % beyond it, they are refused. The transform of a
// thin shell, sin(a q) / (a q), has its largest second derivative at q = 0, a^2 / 3: the shell at
// the radius itself is read, one at twice the radius, 4/3 of the bound, refused.
TEST(WrittenPotcar, TransformsOfProjectorsWithinTheRadiusAreReadAndThoseBeyondItRefused) {
  const std::string table = configurationTable({"1  0  0.50   -5.0   1.0000"});
  const double step = 12.5 / 99.0;
  struct Case {
    const char* name;
    std::function<double(double)> transform;
    int l;
    bool read;
  };
  const auto shell = [](double a) {
    return [a](double q) { return q == 0.0 ? 1.0 : std::sin(a * q) / (a * q); };
  };
  const std::vector<Case> cases = {
      {"cos(2 q)", [](double q) { return std::cos(2.0 * q); }, 0, true},
      {"sin(2 q)", [](double q) { return std::sin(2.0 * q); }, 1, true},
      {"shell at 2", shell(2.0), 0, true},
      {"cos(2.04 q)", [](double q) { return std::cos(2.04 * q); }, 0, false},
      {"sin(2.04 q)", [](double q) { return std::sin(2.04 * q); }, 1, false},
      {"shell at 4", shell(4.0), 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> values(100);
    for (int i = 0; i < 100; ++i) values[static_cast<std::size_t>(i)] = c.transform(i * step);
    // sin(0) is written as an exact 0, as the generator writes the value at 0 of l >= 1
    vasptest::WorkingFolder folder("potcar-closed-form");
    vasptest::writeFile("POTCAR", writtenBlock("H: s1", 1.0, table, values, c.l));
    VASPPotcarDataset dataset;
    RunLogCapture log;
    if (c.read) {
      ASSERT_TRUE(readVASPPotcarDataset("POTCAR", "h", &dataset)) << log.text();
      EXPECT_NEAR(dataset.projectors[0].recValues(50), c.transform(50 * step), 1e-8);
    } else {
      EXPECT_THROW(readVASPPotcarDataset("POTCAR", "h", &dataset), std::runtime_error);
      EXPECT_THAT(log.text(),
                  HasSubstr("ERROR: POTCAR, data set of h: the reciprocal-space table of projector 1 (l = " +
                            std::to_string(c.l) + ", \"Reciprocal Space Part\" on line 15) changes faster between "
                            "neighbouring wave numbers than the transform of a projector that vanishes beyond the "
                            "radius R = 2 (line 13) can"));
    }
  }
}

TEST(WrittenPotcar, ADataSetWithoutPAWPartOrWithABadTableIsAnError) {
  struct Case {
    const char* name;
    std::string potcar;
    const char* message;
  };
  const std::string table = configurationTable({"1  0  0.50   -5.0   1.0000"});
  std::string noRadialSets = writtenBlock("H: ultrasoft", 1.0, table);
  noRadialSets = noRadialSets.substr(0, noRadialSets.find(" PAW radial sets")) + " End of Dataset\n";
  std::string truncated = writtenBlock("H: s1", 1.0, table);
  truncated = truncated.substr(0, truncated.find(" Real Space Part") - 40);
  // the written block with its first `from` replaced by `to`
  const auto damaged = [&table](const std::string& from, const std::string& to) {
    std::string block = writtenBlock("H: s1", 1.0, table);
    return block.replace(block.find(from), from.size(), to);
  };
  const std::vector<Case> cases = {
      {"no PAW radial sets", noRadialSets, "has no PAW projectors and partial waves"},
      {"radial grid of 2e9 points", damaged("radial sets\n 4 ", "radial sets\n 2000000000 "),
       "the PAW radial grid of 2000000000 points announces 2000000000 numbers, more than the rest of the file holds"},
      {"radial grid count beyond an int", damaged("radial sets\n 4 ", "radial sets\n 9223372036854775808 "),
       "the integer \"9223372036854775808\" is out of range"},
      {"projector count -1", damaged("Part\n 0 1 2.0", "Part\n 0 -1 2.0"),
       "a \"Non local Part\" block of l = 0 announces -1 projectors, where VASP writes a block only for an angular "
       "momentum with 1 projector or more"},
      {"projector count 0", damaged("Part\n 0 1 2.0", "Part\n 0 0 2.0"), "block of l = 0 announces 0 projectors"},
      {"NaN in a projector table", damaged("Space Part\n 0.5", "Space Part\n NaN"),
       "the value \"NaN\" is not a finite number"},
      {"1e400 on the radial grid", damaged(" grid\n      0.707106781187", " grid\n               1e400"),
       "the value \"1e400\" is not a finite number"},
      {"ends inside a table", truncated, "the file ends inside the reciprocal-space table of projector 1, after"},
      {"angular momentum 5", writtenBlock("H: s1", 1.0, configurationTable({"6  5  4.50   -5.0   1.0000"})),
       "the atomic configuration names the angular momentum 5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vasptest::WorkingFolder folder("potcar-damaged");
    vasptest::writeFile("POTCAR", c.potcar);
    VASPPotcarDataset dataset;
    RunLogCapture log;
    EXPECT_THROW(readVASPPotcarDataset("POTCAR", "h", &dataset), std::runtime_error);
    EXPECT_THAT(log.text(), HasSubstr("ERROR: POTCAR, data set of h: "));
    EXPECT_THAT(log.text(), HasSubstr(c.message));
  }
}

}  // namespace
