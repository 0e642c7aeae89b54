// UPF data sets: the PAW data sets that ld1.x 6.7 generated for the test
// calculations, and small written files for the edge cases.

#include <gtest/gtest.h>

#include <boost/algorithm/string/replace.hpp>
#include <boost/filesystem.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "IO/UPFDataSet.h"
#include "IO/qespressoTestSupport.h"
#include "IO/runLogCapture.h"

namespace {
// Q_ij of ld1.x agrees with the quadrature of the partial waves to this (absolute) precision.
constexpr double augmentationChargeTolerance = 1e-7;

struct DataSetCase {
  std::string file;
  std::string element;
  int atomicNumber;
  std::size_t meshSize;
  //! kkbeta, the points pw.x integrates every projector over: PP_AUGMENTATION's cutoff_r_index
  std::size_t projectorPoints;
  double valenceCharge;
  std::vector<int> angularMomenta;
  std::set<std::string> valenceOrbitals;
};

class RealDataSet : public ::testing::TestWithParam<DataSetCase> {};

TEST_P(RealDataSet, HeaderProjectorsAndValenceOrbitalsAreThoseOfTheGeneration) {
  const DataSetCase& c = GetParam();
  UPFDataSet upf(sourcePath("tests/data/qe/" + c.file));
  EXPECT_EQ(upf.getPseudoType(), "PAW");
  EXPECT_EQ(upf.getElement(), c.element);
  upf.readDataSet();
  EXPECT_EQ(upf.getFunctional(), " SLA  PW   PBX  PBC");
  EXPECT_EQ(upf.getValenceCharge(), c.valenceCharge);
  EXPECT_EQ(upf.getProjectorAngularMomenta(), c.angularMomenta);
  EXPECT_EQ(upf.getValenceOrbitals(), c.valenceOrbitals);
  // ld1.x's logarithmic mesh r_i = exp(xmin + i dx) / Z with xmin = -7, dx = 0.0125, dr = r dx
  ASSERT_EQ(upf.getRadii().size(), c.meshSize);
  ASSERT_EQ(upf.getRadialWeights().size(), c.meshSize);
  for (std::size_t i = 0; i < upf.getRadii().size(); ++i) {
    const double r = std::exp(-7.0 + 0.0125 * i) / c.atomicNumber;
    ASSERT_NEAR(upf.getRadii()[i], r, 1e-12 * r) << i;
    ASSERT_NEAR(upf.getRadialWeights()[i], r * 0.0125, 1e-12 * r) << i;
  }
  for (const auto* functions : {&upf.getAllElectronPartialWaves(), &upf.getPseudoPartialWaves()}) {
    ASSERT_EQ(functions->size(), c.angularMomenta.size());
    for (const auto& f : *functions) EXPECT_EQ(f.size(), c.meshSize);
  }
  EXPECT_EQ(upf.getProjectorPoints(), c.projectorPoints);
  ASSERT_EQ(upf.getProjectors().size(), c.angularMomenta.size());
  for (const auto& f : upf.getProjectors()) EXPECT_EQ(f.size(), c.projectorPoints);
}

TEST_P(RealDataSet, AugmentationChargesAreSymmetricAndEqualThePartialWaveIntegrals) {
  const DataSetCase& c = GetParam();
  UPFDataSet upf(sourcePath("tests/data/qe/" + c.file));
  upf.readDataSet();
  const Eigen::MatrixXd& q = upf.getAugmentationCharges();
  const int n = upf.getNumberOfProjectors();
  ASSERT_EQ(q.rows(), n);
  ASSERT_EQ(q.cols(), n);
  EXPECT_EQ((q - q.transpose()).cwiseAbs().maxCoeff(), 0.0);
  const std::vector<double>& rab = upf.getRadialWeights();
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      double integral = 0.0;
      if (c.angularMomenta[i] == c.angularMomenta[j]) {
        for (std::size_t k = 0; k < rab.size(); ++k) {
          integral += rab[k] * (upf.getAllElectronPartialWaves()[i][k] * upf.getAllElectronPartialWaves()[j][k] -
                                upf.getPseudoPartialWaves()[i][k] * upf.getPseudoPartialWaves()[j][k]);
        }
      }
      EXPECT_NEAR(q(i, j), integral, augmentationChargeTolerance) << i << " " << j;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    QESPRESSO, RealDataSet,
    ::testing::Values(DataSetCase{"si/si.save/Si.pbe-paw.UPF", "Si", 14, 1141, 837, 4.0, {0, 0, 1, 1}, {"3p", "3s"}},
                      DataSetCase{"gaas/gaas.save/Ga.pbe-d-paw.UPF", "Ga", 31, 1205, 917, 13.0, {0, 0, 1, 1, 2, 2},
                                  {"3d", "4p", "4s"}},
                      DataSetCase{"gaas/gaas.save/As.pbe-paw.UPF", "As", 33, 1209, 915, 5.0, {0, 0, 1, 1}, {"4p", "4s"}},
                      DataSetCase{"fe/fe.save/Fe.pbe-paw.UPF", "Fe", 26, 1191, 903, 8.0, {0, 0, 1, 1, 2, 2},
                                  {"3d", "4s"}}),
    [](const ::testing::TestParamInfo<DataSetCase>& info) { return info.param.element; });

//! the PAW data sets of UPF version 2 among those of the test calculations and of Debian's
//! Quantum ESPRESSO
std::vector<std::string> pawDataSetsOfTheCalculationsAndTheDistribution() {
  std::vector<std::string> files;
  for (const auto& entry : boost::filesystem::recursive_directory_iterator(sourcePath("tests/data/qe"))) {
    if (entry.path().extension() == ".UPF") files.push_back(entry.path().string());
  }
  const boost::filesystem::path distribution("/usr/share/espresso/pseudo");
  if (boost::filesystem::is_directory(distribution)) {
    for (const auto& entry : boost::filesystem::directory_iterator(distribution)) files.push_back(entry.path().string());
  }
  std::vector<std::string> paths;
  for (const std::string& file : files) {
    const UPFHeaderKind kind = readUPFHeaderKind(file);
    if (kind.pseudoType == "PAW" && kind.version == 2) paths.push_back(file);
  }
  return paths;
}

// Every PAW data set of the test calculations and of Debian's Quantum ESPRESSO, made by ld1.x
// versions from 5.0 to 6.7, is read: its grid is ld1.x's logarithmic one, its projectors are
// dual to its pseudo partial waves and its Q_ij are the integrals of its partial waves, each to
// the rounding of its numbers.
TEST(UPFDataSet, EveryPAWDataSetOfTheCalculationsAndTheDistributionIsRead) {
  std::size_t read = 0;
  for (const std::string& path : pawDataSetsOfTheCalculationsAndTheDistribution()) {
    SCOPED_TRACE(path);
    UPFDataSet upf(path);
    EXPECT_NO_THROW(upf.readDataSet());
    ++read;
  }
  EXPECT_GE(read, 30u);
}

// ---------------------------------------------------------------- written data sets

std::string writeFile(const std::string& name, const std::string& text) {
  std::ofstream(name, std::ios::trunc) << text;
  return name;
}

TEST(UPFDataSet, ElementLosesTheBlanksAroundIt) {
  EXPECT_EQ(UPFDataSet(writeFile("lead.UPF", writtenUPF(" O", 2, 2))).getElement(), "O");
  EXPECT_EQ(UPFDataSet(writeFile("trail.UPF", writtenUPF("O ", 2, 2))).getElement(), "O");
  EXPECT_EQ(UPFDataSet(writeFile("both.UPF", writtenUPF("  Fe  ", 2, 2))).getElement(), "Fe");
}

TEST(UPFDataSet, TenthProjectorIsReadFromItsOwnElement) {
  UPFDataSet upf(writeFile("ten.UPF", writtenUPF("O", 10, 10)));
  upf.readDataSet();
  ASSERT_EQ(upf.getNumberOfProjectors(), 10);
  const WrittenUPFFunctions written(10, false);
  EXPECT_EQ(upf.getProjectors()[9], written.projectors[9]);
  EXPECT_EQ(upf.getAllElectronPartialWaves()[9], written.allElectron[9]);
  EXPECT_EQ(upf.getPseudoPartialWaves()[9], written.pseudo[9]);
  EXPECT_NE(written.projectors[9], written.projectors[8]);
  // the first ten numbers of PP_Q form the first column (of projectors of other l than the first)
  EXPECT_EQ(upf.getAugmentationCharges()(9, 0), 9.0);
  EXPECT_EQ(upf.getAugmentationCharges()(0, 9), 90.0);
  EXPECT_EQ(upf.getValenceCharge(), 6.0);
  EXPECT_EQ(upf.getValenceOrbitals(), (std::set<std::string>{"2p", "2s"}));
}

//! text with the element `name` (start tag to end tag and its line end) moved before the element `before`
std::string moveElementBefore(std::string text, const std::string& name, const std::string& before) {
  const std::size_t start = text.find("<" + name + " ");
  const std::string endTag = "</" + name + ">";
  const std::size_t end = text.find(endTag, start) + endTag.size() + 1;
  const std::string element = text.substr(start, end - start);
  text.erase(start, end - start);
  text.insert(text.find("<" + before + " "), element);
  return text;
}

TEST(UPFDataSet, IndexedBlocksAreTakenByTheirIndexWhateverTheirOrderInTheFile) {
  const std::string original = sourcePath("tests/data/qe/si/si.save/Si.pbe-paw.UPF");
  std::ifstream in(original);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // projector 3 (l = 1) first, then 1, 2, 4; the all-electron partial wave 4 before 2
  std::string shuffled = moveElementBefore(text, "PP_BETA.3", "PP_BETA.1");
  shuffled = moveElementBefore(shuffled, "PP_AEWFC.4", "PP_AEWFC.2");
  ASSERT_NE(shuffled, text);
  ASSERT_LT(shuffled.find("<PP_BETA.3 "), shuffled.find("<PP_BETA.1 "));
  UPFDataSet inOrder(original), reordered(writeFile("shuffled.UPF", shuffled));
  inOrder.readDataSet();
  reordered.readDataSet();
  EXPECT_EQ(reordered.getProjectorAngularMomenta(), (std::vector<int>{0, 0, 1, 1}));
  EXPECT_EQ(reordered.getProjectors(), inOrder.getProjectors());
  EXPECT_EQ(reordered.getAllElectronPartialWaves(), inOrder.getAllElectronPartialWaves());
  EXPECT_EQ(reordered.getPseudoPartialWaves(), inOrder.getPseudoPartialWaves());
  EXPECT_EQ(reordered.getAugmentationCharges(), inOrder.getAugmentationCharges());
  // an element whose index attribute names another projector, or a missing index, is refused
  std::string misnamed = text;
  const std::string secondIndex = "<PP_BETA.2 index=\"2\"";
  misnamed.replace(misnamed.find(secondIndex), secondIndex.size(), "<PP_BETA.2 index=\"3\"");
  UPFDataSet wrongIndex(writeFile("misnamed.UPF", misnamed));
  EXPECT_THROW(wrongIndex.readDataSet(), std::runtime_error);
  std::string gap = writtenUPF("O", 2, 2);
  gap.replace(gap.find("PP_BETA.2"), 9, "PP_BETA.7").replace(gap.find("/PP_BETA.2"), 10, "/PP_BETA.7");
  UPFDataSet missing(writeFile("gap.UPF", gap));
  EXPECT_THROW(missing.readDataSet(), std::runtime_error);
}

// pw.x 6.7 integrates every projector over the points up to kkbeta, the largest
// cutoff_radius_index raised to PP_AUGMENTATION's cutoff_r_index, and reads nothing past it:
// run on qe/si's input, Si.pbe-paw.UPF with PP_BETA.1 value 838 doubled, or value 1000 set to
// 1e3, gives the total energy and wfc1.dat of the unchanged file to the byte, value 833 or 837
// doubled does not; with cutoff_r_index taken out, value 833 doubled changes nothing either.
TEST(UPFDataSet, ProjectorsEndWhereQuantumEspressoStopsReadingThem) {
  const std::string original = sourcePath("tests/data/qe/si/si.save/Si.pbe-paw.UPF");
  std::ifstream in(original);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  UPFDataSet asWritten(original);
  asWritten.readDataSet();
  // the file's values up to point 837, the tail (non-zero up to point 848) left out
  const std::vector<double> firstProjector = asWritten.getProjectors()[0];
  ASSERT_EQ(firstProjector.size(), 837u);
  EXPECT_EQ(firstProjector[836], -0.001744455840309568);
  struct Case {
    std::string name;
    std::string from, to;
    std::size_t points;
  };
  const std::string augmentation = "cutoff_r_index=\"837\"";
  for (const Case& c : std::vector<Case>{{"no cutoff_r_index", augmentation, "", 829},
                                         {"cutoff_r_index 901", augmentation, "cutoff_r_index=\"901\"", 901},
                                         {"cutoff_r_index 501", augmentation, "cutoff_r_index=\"501\"", 829}}) {
    SCOPED_TRACE(c.name);
    std::string changed = text;
    ASSERT_NE(changed.find(c.from), std::string::npos);
    changed.replace(changed.find(c.from), c.from.size(), c.to);
    UPFDataSet upf(writeFile("changed.UPF", changed));
    upf.readDataSet();
    EXPECT_EQ(upf.getProjectorPoints(), c.points);
    for (const std::vector<double>& projector : upf.getProjectors()) ASSERT_EQ(projector.size(), c.points);
    const std::size_t common = std::min<std::size_t>(c.points, 837);
    EXPECT_TRUE(std::equal(firstProjector.begin(), firstProjector.begin() + common, upf.getProjectors()[0].begin()));
  }
}

//! text with number `index` (from 1) of the element whose start tag begins with `tag` replaced by value
std::string withNumber(std::string text, const std::string& tag, std::size_t index, const std::string& value) {
  std::size_t at = text.find('>', text.find(tag)) + 1;
  for (std::size_t i = 1; i < index; ++i) at = text.find_first_of(" \n", text.find_first_not_of(" \n", at));
  at = text.find_first_not_of(" \n", at);
  text.replace(at, text.find_first_of(" \n<", at) - at, value);
  return text;
}

//! the words of the error readDataSet of the data set text throws; empty when it reads it
std::string readingError(const std::string& text) {
  try {
    UPFDataSet upf(writeFile("tail.UPF", text));
    upf.readDataSet();
  } catch (const std::exception& error) {
    return error.what();
  }
  return "";
}

// ld1.x sets each chi to 0 from 20 points past the cutoff_radius_index of its angular momentum,
// and a projector combines the chi of its own momentum only. Every data set it made, of the
// test calculations and of Debian's Quantum ESPRESSO (versions 5.0 to 6.7), shows it: each
// projector is non-zero at the last point before that and is read, and a value put at that
// point is refused by it. Debian's Li set is the case where the point lies inside kkbeta for
// the s projectors (point 694 of 729), which pw.x would read.
TEST(UPFDataSet, ProjectorsOfTheAtomicCodeAreZeroFromTwentyPointsPastTheirCutoffOn) {
  std::size_t held = 0;
  std::set<std::string> seen;  // the calculations share copies of a few data sets
  for (const std::string& path : pawDataSetsOfTheCalculationsAndTheDistribution()) {
    SCOPED_TRACE(path);
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!seen.insert(text).second || text.find("code by A. Dal Corso") == std::string::npos) continue;
    UPFDataSet upf(path);
    upf.readDataSet();
    const std::size_t mesh = upf.getRadii().size();
    // the projectors in full, and the cutoff index of each angular momentum, from the text
    std::vector<int> cutoffOfMomentum(4, 0);
    std::vector<std::vector<double>> projectors;
    for (int i = 1; i <= upf.getNumberOfProjectors(); ++i) {
      const std::string tag = "<PP_BETA." + std::to_string(i) + " ";
      const std::size_t start = text.find(tag);
      const std::size_t attributes = text.find("cutoff_radius_index=", start) + 21;
      const int l = upf.getProjectorAngularMomenta()[static_cast<std::size_t>(i - 1)];
      cutoffOfMomentum[l] = std::max(cutoffOfMomentum[l], std::stoi(text.substr(attributes)));
      std::istringstream numbers(text.substr(text.find('>', start) + 1));
      std::vector<double> values(mesh);
      for (double& value : values) numbers >> value;
      projectors.push_back(values);
    }
    for (int i = 1; i <= upf.getNumberOfProjectors(); ++i) {
      const int l = upf.getProjectorAngularMomenta()[static_cast<std::size_t>(i - 1)];
      const std::size_t firstZero = static_cast<std::size_t>(cutoffOfMomentum[l]) + 20;
      ASSERT_LE(firstZero, mesh);
      const std::vector<double>& projector = projectors[static_cast<std::size_t>(i - 1)];
      EXPECT_NE(projector[firstZero - 2], 0.0) << "PP_BETA." << i;
      EXPECT_TRUE(std::all_of(projector.begin() + static_cast<long>(firstZero) - 1, projector.end(),
                              [](double value) { return value == 0.0; }))
          << "PP_BETA." << i;
      const std::string error = readingError(withNumber(text, "<PP_BETA." + std::to_string(i) + " ", firstZero, "1.0e-3"));
      EXPECT_NE(error.find("PP_NONLOCAL/PP_BETA." + std::to_string(i) + " value " + std::to_string(firstZero) +
                           " is 0.001, but ld1.x"),
                std::string::npos)
          << error;
      ++held;
    }
  }
  EXPECT_GE(held, 100u);
}

// Only a data set whose header names ld1.x, in the words and quotes of its versions, is held to
// its zeros; any other keeps the projector past kkbeta unread, as pw.x does.
TEST(UPFDataSet, ZerosAreHeldWhereTheHeaderNamesTheAtomicCode) {
  const std::string original = sourcePath("tests/data/qe/si/si.save/Si.pbe-paw.UPF");
  std::ifstream in(original);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string written = "generated=\"Generated using 'atomic' code by A. Dal Corso  v.6.7MaX\"";
  ASSERT_NE(text.find(written), std::string::npos);
  const std::string damaged = withNumber(text, "<PP_BETA.1 ", 1000, "1.0e3");
  struct Case {
    std::string generated;
    bool held;
  };
  for (const Case& c : std::vector<Case>{
           {written, true},
           {"generated='Generated using \"atomic\" code by A. Dal Corso (espresso distribution)'", true},
           {"generated='Generated using \"atomic\" code by A. Dal Corso  v.5.0.2 svn rev. 9415'", true},
           {"generated=\"Generated by new atomic code, or converted to UPF format\"", false},
           {"generated=\"Generated by hand\"", false},
           {"", false}}) {
    SCOPED_TRACE(c.generated);
    std::string changed = damaged;
    changed.replace(changed.find(written), written.size(), c.generated);
    const std::string error = readingError(changed);
    if (c.held) {
      EXPECT_NE(error.find("PP_NONLOCAL/PP_BETA.1 value 1000 is 1000, but ld1.x"), std::string::npos) << error;
    } else {
      EXPECT_EQ(error, "");
    }
  }
}

// A refused value is named by the line of the file it stands on, found here by putting a word
// no data set holds in its place.
TEST(UPFDataSet, ARefusedValueIsNamedByItsLine) {
  const std::string original = sourcePath("tests/data/qe/si/si.save/Si.pbe-paw.UPF");
  std::ifstream in(original);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto lineOf = [&text](const std::string& tag, std::size_t index) {
    const std::string marked = withNumber(text, tag, index, "MARKED");
    return std::to_string(std::count(marked.begin(), marked.begin() + static_cast<long>(marked.find("MARKED")), '\n') + 1);
  };
  struct Case {
    std::string tag;
    std::size_t index;
    std::string value;
    std::string words;  //!< what the error says before the line
  };
  const std::vector<Case> cases = {
      {"<PP_BETA.1 ", 1000, "1.0e3", "PP_NONLOCAL/PP_BETA.1 value 1000 is 1000, but ld1.x"},
      {"<PP_RAB>", 100, "1.0e30", "PP_MESH/PP_RAB: value 100 is 1e+30"},
      {"<PP_AEWFC.2 ", 1000, "1.0e3", "PP_FULL_WFC/PP_AEWFC.2 value 1000 is 1000, but PP_PSWFC.2 value 1000 is"},
      {"<PP_AEWFC.1 ", 100, "1e300", "PP_FULL_WFC/PP_AEWFC.1: value 100 is "},
      {"<PP_Q ", 1, "-7.0e-2", "PP_NONLOCAL/PP_AUGMENTATION/PP_Q gives Q(1,1) -0.07"},
      // Q_22 of an unbound partial wave, whose tail far past the radius is large
      {"<PP_Q ", 6, "1.0e3", "PP_NONLOCAL/PP_AUGMENTATION/PP_Q gives Q(2,2) 1000, but the integral"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag + " value " + std::to_string(c.index) + " " + c.value);
    const std::string error = readingError(withNumber(text, c.tag, c.index, c.value));
    EXPECT_NE(error.find(c.words), std::string::npos) << error;
    EXPECT_NE(error.find(" (line " + lineOf(c.tag, c.index) + " of the file)"), std::string::npos) << error;
  }
  // A projector made large at one point inside its radius gives there a term that outweighs all
  // the others together.
  const std::string error = readingError(withNumber(text, "<PP_BETA.3 ", 700, "5.3e3"));
  EXPECT_NE(error.find("PP_NONLOCAL/PP_BETA.3 and PP_FULL_WFC/PP_PSWFC.3: their integral"), std::string::npos) << error;
  EXPECT_NE(error.find("; the term of point 700 outweighs all the others together (PP_BETA.3 on line " +
                       lineOf("<PP_BETA.3 ", 700) + ", PP_PSWFC.3 on line " + lineOf("<PP_PSWFC.3 ", 700) +
                       " of the file)"),
            std::string::npos)
      << error;
  // One made small (its sign turned, or its exponent lowered) leaves the largest term where it
  // was, on a line that holds no change: no line is named then.
  for (const std::string& value : {std::string("-1.0e-40"), std::string("1.0e-40")}) {
    SCOPED_TRACE(value);
    const std::string small = readingError(withNumber(text, "<PP_BETA.3 ", 700, value));
    EXPECT_NE(small.find("PP_NONLOCAL/PP_BETA.3 and PP_FULL_WFC/PP_PSWFC.3: their integral"), std::string::npos)
        << small;
    EXPECT_NE(small.find("; no point's term outweighs all the others together, so the sum does not tell which value "
                         "of the two is off"),
              std::string::npos)
        << small;
    EXPECT_EQ(small.find(" on line "), std::string::npos) << small;
  }
}

TEST(UPFDataSet, FortranExponentsAreReadAsTheGeneratorMeansThem) {
  std::string text = writtenUPF("O", 2, 2);
  const std::string weights = "<PP_RAB>0.10000000000000001 0.20000000000000001 0.40000000000000002 ";
  ASSERT_NE(text.find(weights), std::string::npos);
  text.replace(text.find(weights), weights.size(), "<PP_RAB>1.0000000000000001D-01 0.20000000000000001d0 4.0000000000000002D-1 ");
  UPFDataSet upf(writeFile("fortran.UPF", text));
  upf.readDataSet();
  EXPECT_EQ(upf.getRadialWeights(), WrittenUPFFunctions(2, false).weights);
}

TEST(UPFDataSet, NestingDeeperThanAnyDataSetIsRefusedBeforeParsing) {
  // the parser recurses once per level: 200000 levels would exhaust the stack
  std::string text = writtenUPF("O", 2, 2);
  const std::size_t levels = 200000;
  std::string deep;
  deep.reserve(levels * 8);
  for (std::size_t i = 0; i < levels; ++i) deep += "<a>";
  for (std::size_t i = 0; i < levels; ++i) deep += "</a>";
  text.insert(text.find("<PP_NONLOCAL>"), deep);
  try {
    UPFDataSet(writeFile("deep.UPF", text));
    FAIL() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("deep.UPF"), std::string::npos) << error.what();
    EXPECT_NE(std::string(error.what()).find("200001 levels"), std::string::npos) << error.what();
  }
}

TEST(UPFDataSet, DisagreeingProjectorCountsAreRefused) {
  UPFDataSet upf(writeFile("disagree.UPF", writtenUPF("O", 3, 2)));
  EXPECT_THROW(upf.readDataSet(), std::runtime_error);
}

TEST(UPFDataSet, ShortRadialTableIsRefused) {
  std::string text = writtenUPF("O", 2, 2);
  // without its last weight
  const std::size_t end = text.find("</PP_RAB>");
  text.erase(text.rfind(' ', end - 2) + 1, end - text.rfind(' ', end - 2) - 1);
  UPFDataSet upf(writeFile("short.UPF", text));
  EXPECT_THROW(upf.readDataSet(), std::runtime_error);
}

TEST(UPFDataSet, FilesThatAreNoUPFVersion2AreRefused) {
  EXPECT_THROW(UPFDataSet("missing.UPF"), std::runtime_error);
  EXPECT_THROW(UPFDataSet(writeFile("old.UPF", "<PP_INFO>\n  old layout\n</PP_INFO>\n<PP_HEADER>\n 0 Version\n")),
               std::runtime_error);
  EXPECT_THROW(UPFDataSet(writeFile("nope.UPF", "not xml <<<")), std::runtime_error);
}

// A data set that lacks a part pw.x needs is refused naming the part, not a parser's path.
TEST(UPFDataSet, AMissingPartOfTheHeaderIsNamed) {
  struct Case {
    std::string name;
    std::string text;
    std::string missing;
  };
  const std::string upf = writtenUPF("O", 2, 2);
  std::string noElement = upf;
  boost::algorithm::replace_first(noElement, " element=\"O\"", "");
  std::string noType = upf;
  boost::algorithm::replace_first(noType, " pseudo_type=\"PAW\"", "");
  for (const Case& c : {Case{"no-element.UPF", noElement, "its PP_HEADER gives no element attribute"},
                        Case{"no-type.UPF", noType, "its PP_HEADER gives no pseudo_type attribute"},
                        Case{"no-upf.UPF", "<OTHER><PP_HEADER element=\"O\"/></OTHER>\n", "it holds no <UPF> element"},
                        Case{"no-header.UPF", "<UPF version=\"2.0.1\"><PP_INFO/></UPF>\n", "it holds no PP_HEADER"}}) {
    SCOPED_TRACE(c.name);
    const RunLogCapture log;
    const std::string path = writeFile(c.name, c.text);
    EXPECT_THROW(UPFDataSet{path}, std::runtime_error);
    EXPECT_EQ(log.text(), "ERROR: " + path + ": not a UPF data set of version 2: " + c.missing +
                              ". A data set as pw.x reads it (version 2) has a <UPF> element whose PP_HEADER "
                              "gives element=\"...\" and pseudo_type=\"PAW\"; put the data set pw.x ran with in "
                              "its place.\n");
  }
}

struct ValenceCase {
  std::string table;
  double zValence;
  std::set<std::string> orbitals;
};

TEST(UPFDataSet, ValenceOrbitalsAreTheOccupiedRowsUpToTheValenceCharge) {
  const std::string header = "  Generated by ld1.x\n    Valence configuration: \n    nl pn  l   occ\n";
  const std::string table = "    4S  1  0  2.00  1.3\n    3D  3  2  6.00  1.3\n    4P  2  1  0.00  1.3\n";
  for (const ValenceCase& c : std::vector<ValenceCase>{
           {header + table + "    Generation configuration:\n    5S  1  0  2.00\n", 8.0, {"3d", "4s"}},
           {header + table, 2.0, {"4s"}},
           {header + table, 7.9999999999, {"3d", "4s"}},
           {header + table, 7.99, {"4s"}},
           {header + "    4S  1  0  1.70\n    4P  2  1  0.00\n    3D  3  2  6.30\n", 8.0, {"3d", "4s"}},
           {"no table here\n", 8.0, {}}}) {
    EXPECT_EQ(UPFDataSet::valenceOrbitalsFromInfo(c.table, c.zValence), c.orbitals) << c.table;
  }
}
}  // namespace

namespace {
struct HeaderKindCase {
  std::string file;
  int version;
  std::string pseudoType;
};

class UPFHeaderKindOfRealFiles : public ::testing::TestWithParam<HeaderKindCase> {};

// The kinds as the files' own generation reports (PP_INFO) name them: PAW for ld1.x's and
// pslibrary's PAW sets, "US" for an RRKJ ultrasoft set, "NC" for the norm-conserving ones.
TEST_P(UPFHeaderKindOfRealFiles, IsTheKindTheHeaderGives) {
  const HeaderKindCase& c = GetParam();
  const UPFHeaderKind kind = readUPFHeaderKind(sourcePath("tests/data/qe/" + c.file));
  EXPECT_EQ(kind.version, c.version);
  EXPECT_EQ(kind.pseudoType, c.pseudoType);
}

INSTANTIATE_TEST_SUITE_P(
    DataSetsOfTheTestCalculations, UPFHeaderKindOfRealFiles,
    ::testing::Values(HeaderKindCase{"si/si.save/Si.pbe-paw.UPF", 2, "PAW"},
                      HeaderKindCase{"hbn/hbn.save/B.pbe-n-kjpaw_psl.1.0.0.UPF", 2, "PAW"},
                      HeaderKindCase{"c_ultrasoft/c_ultrasoft.save/C.pbe-rrkjus.UPF", 2, "US"},
                      HeaderKindCase{"si_normcons2/si_normcons2.save/Si.pz-vbc.UPF", 2, "NC"},
                      HeaderKindCase{"c_normcons1/c_normcons1.save/C.UPF", 1, "NC"}));

TEST(UPFHeaderKind, AttributesOverSeveralLinesInEitherQuoteAreRead) {
  EXPECT_EQ(readUPFHeaderKind(writeFile("split.UPF", "<UPF version=\"2.0.1\">\n<PP_HEADER\n  element=\"O\"\n"
                                                     "  pseudo_type = 'USPP'\n  is_paw=\"false\"/>\n"))
                .pseudoType,
            "USPP");
  // an attribute whose name only ends in pseudo_type is another one: only a whole name counts
  const UPFHeaderKind whole = readUPFHeaderKind(
      writeFile("whole.UPF", "<UPF version=\"2.0.1\">\n<PP_HEADER xpseudo_type=\"X\" pseudo_type=\"PAW\"/>\n"));
  EXPECT_EQ(whole.pseudoType, "PAW");
  EXPECT_EQ(readUPFHeaderKind(writeFile("none.UPF", "<UPF version=\"2.0.1\">\n<PP_INFO>\n</PP_INFO>\n")).version, 0);
  EXPECT_EQ(readUPFHeaderKind("missing.UPF").version, 0);
}

TEST(UPFHeaderKind, ADataSetOfVersion1IsRefusedForWhatItIs) {
  try {
    UPFDataSet(sourcePath("tests/data/qe/c_normcons1/c_normcons1.save/C.UPF"));
    FAIL() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("a norm-conserving pseudopotential, not a PAW data set"),
              std::string::npos)
        << error.what();
  }
  // A PAW data set of version 1 would be read if it were of version 2.
  const RunLogCapture log;
  try {
    UPFDataSet(writeFile("old-paw.UPF", "<PP_INFO>\n</PP_INFO>\n<PP_HEADER>\n   0   Version Number\n  O   Element\n"
                                        "   PAW  Projector Augmented-Wave\n</PP_HEADER>\n"));
    FAIL() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("a PAW data set in the UPF format of version 1"), std::string::npos)
        << error.what();
    EXPECT_NE(log.text().find("\nERROR: Convert it to version 2 with Quantum ESPRESSO's upfconv.x -u"),
              std::string::npos)
        << log.text();
  }
}
}  // namespace
