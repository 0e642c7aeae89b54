// The ABINIT reader's PAW data sets: the JTH XML files of the real calculations,
// and small written data sets for the rules of the valence configuration, the
// cut-off fallback and the files that are refused.

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <Eigen/Dense>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

#include "IO/QCProgramABINIT.h"
#include "IO/abinitTestSupport.h"
#include "IO/runLogCapture.h"
#include "PAW/Augmentation.h"
#include "PAW/Projector.h"
#include "common/Atom.h"
#include "common/UnitCell.h"
#include "common/constants.h"
#include "math/numericalIntegration.h"

using namespace abinitTest;

namespace {

//! a data set for atom index (from 0) of element (lower-case symbol) in a 10 Angstrom cubic
//! cell; the reader gives it the data set of that atom's type
Augmentation augmentationFor(const std::string& element, int index = 0) {
  UnitCellPtr cell(new UnitCell());
  cell->setLatticeReal(10.0 * Eigen::Matrix3d::Identity());
  cell->setLatticeRec(0.1 * Eigen::Matrix3d::Identity());
  cell->setCellVolumeReal(1000.0);
  return Augmentation(AtomPtr(new Atom(index, element, Eigen::Vector3d::Zero(), cell)), nullptr);
}

//! the numbers of a text
std::vector<double> numbers(const std::string& text) {
  std::istringstream stream(text);
  std::vector<double> values;
  double value = 0.0;
  while (stream >> value) values.push_back(value);
  return values;
}

//! one element's data set as the real calculations use it
struct RealDataSet {
  std::string calculation;
  //! an atom of the element, by its index in the calculation
  int atom;
  std::string element;
  std::string file;
  std::string title;
  double valence;
  std::vector<int> projectorL;
  std::set<std::string> valenceOrbitals;
  double cutOffHartree;  // the larger of "pw_ecut high" and the calculation's ecut
};

const std::vector<RealDataSet> realDataSets = {
    {"si", 0, "si", "Si.xml", "si-PW", 4.0, {0, 0, 1, 1}, {"3p", "3s"}, 12.0},
    {"fe", 0, "fe", "Fe.xml", "fe-PBE", 16.0, {0, 0, 1, 1, 2, 2}, {"3d", "3p", "3s", "4s"}, 15.0},
    {"gaas", 0, "ga", "Ga.xml", "ga-PBE", 13.0, {0, 0, 1, 1, 2, 2}, {"3d", "4p", "4s"}, 15.0},
    {"gaas", 1, "as", "As.GGA_PBE-JTH_sp.xml", "as-PBE", 5.0, {0, 0, 1, 1}, {"4p", "4s"}, 15.0},
};

//! the reader of the calculation a case names, run in its folder
template <typename Case>
class ReaderOfCalculation : public ::testing::TestWithParam<Case> {
 protected:
  ReaderOfCalculation() : _folder(calculationFolder(this->GetParam().calculation)) {
    EXPECT_TRUE(_reader.areAllFilesReadable());
  }
  InFolder _folder;
  QCProgramABINIT _reader;
};

using JthDataSets = ReaderOfCalculation<RealDataSet>;

TEST_P(JthDataSets, HeaderStatesAndValenceConfigurationAreThoseOfTheFile) {
  const RealDataSet& d = GetParam();
  Augmentation augmentation = augmentationFor(d.element, d.atom);
  _reader.setupAugmentation(&augmentation);
  EXPECT_EQ(augmentation.getTitle(), d.title);
  EXPECT_EQ(augmentation.getNumberOfElectrons(), d.valence);
  ASSERT_EQ(augmentation.getNumberOfOriginalProjectors(), d.projectorL.size());
  for (std::size_t i = 0; i < d.projectorL.size(); ++i) {
    const ProjectorPtr projector = augmentation.getProjectorPtr(static_cast<int>(i));
    EXPECT_EQ(projector->getL(), d.projectorL[i]);
    EXPECT_EQ(projector->getOrigIndex(), static_cast<int>(i));
    // the cut-off wave number: hbar^2 q^2 / 2m = E, q in 1/Bohr, then in 1/Angstrom
    EXPECT_NEAR(projector->getProjectorMaxGridRec(), std::sqrt(2.0 * d.cutOffHartree) / AUTOA, 1e-12);
  }
  EXPECT_EQ(_reader.getValConfigs().at(d.element), d.valenceOrbitals);
  // JTH projectors are dual to their pseudo partial waves well within what the PAW-only
  // orthonormality check allows (4e-4), so no summary names these sets
  EXPECT_EQ(augmentation.getDataSetName(), "../psp/" + d.file);
  EXPECT_LT(augmentation.getProjectorNonDuality(), 4e-4);
}

// The data sets of the real calculations, each made with projectors dual to its pseudo partial
// waves under the rule ABINIT integrates projectors by (Simpson's pairs of intervals counted back
// from where each projector vanishes): <p~_i|phi~_j> is delta_ij to the precision of the program
// that made them. Ni.GGA-PBE-paw.rrkj.xml, whose projectors drop to zero within one grid step,
// is off by 0.027 under Simpson's rule counted from r = 0.
struct DualDataSet {
  std::string calculation;
  //! an atom of the element, by its index in the calculation
  int atom;
  std::string element;
  std::string file;
};

using RealDataSetProjectors = ReaderOfCalculation<DualDataSet>;

TEST_P(RealDataSetProjectors, AreDualToThePseudoPartialWavesUnderAbinitsRule) {
  const DualDataSet& d = GetParam();
  Augmentation augmentation = augmentationFor(d.element, d.atom);
  _reader.setupAugmentation(&augmentation);
  EXPECT_EQ(augmentation.getDataSetName(), "../psp/" + d.file);
  EXPECT_LT(augmentation.getProjectorNonDuality(), 1e-10);
}

INSTANTIATE_TEST_SUITE_P(Calculations, RealDataSetProjectors,
                         ::testing::Values(DualDataSet{"ni_rrkj", 0, "ni", "Ni.GGA-PBE-paw.rrkj.xml"},
                                           DualDataSet{"fe", 0, "fe", "Fe.xml"}, DualDataSet{"si", 0, "si", "Si.xml"},
                                           DualDataSet{"gaas", 0, "ga", "Ga.xml"},
                                           DualDataSet{"gaas", 1, "as", "As.GGA_PBE-JTH_sp.xml"},
                                           DualDataSet{"si_two_psp", 0, "si", "Si_paw_pw_12el.xml"},
                                           DualDataSet{"o2_triplet", 0, "o", "O.xml"},
                                           DualDataSet{"al_setup", 0, "al", "Al.GGA-PBE-paw.abinit.xml"}),
                         [](const ::testing::TestParamInfo<DualDataSet>& info) {
                           std::string name = info.param.file.substr(0, info.param.file.rfind('.'));
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

TEST_P(JthDataSets, ProjectorTransformReachesEveryPlaneWaveOfTheCalculation) {
  const RealDataSet& d = GetParam();
  Augmentation augmentation = augmentationFor(d.element, d.atom);
  _reader.setupAugmentation(&augmentation);
  std::vector<PWKpointPtr> kpoints = setUpKpoints(_reader);
  _reader.setupGvectorGridForKpoints(&kpoints);
  double largest = 0.0;
  for (const PWKpointPtr& kpoint : kpoints) {
    for (const Eigen::Vector3d& kPlusG : kpoint->getGPlusKRec()) largest = std::max(largest, kPlusG.norm());
  }
  ASSERT_GT(largest, 0.0);
  for (std::size_t i = 0; i < augmentation.getNumberOfOriginalProjectors(); ++i) {
    const double maximum = augmentation.getProjectorPtr(static_cast<int>(i))->getProjectorMaxGridRec();
    EXPECT_GE(maximum * (1.0 + 1e-12), largest);
    // ABINIT's sphere is filled up to the cut-off: the largest |k+G| lies close below it
    EXPECT_GT(largest, 0.9 * std::sqrt(2.0 * _reader.getCutOffEnergy() / HartreeToElectronVolt) / AUTOA);
  }
}

TEST_P(JthDataSets, RadialFunctionsAreTheFilesValuesInAngstrom) {
  const RealDataSet& d = GetParam();
  Augmentation augmentation = augmentationFor(d.element, d.atom);
  _reader.setupAugmentation(&augmentation);
  boost::property_tree::ptree tree;
  boost::property_tree::read_xml("../psp/" + d.file, tree);
  const auto& dataset = tree.get_child("paw_dataset");
  const std::vector<double> gridBohr = numbers(dataset.get<std::string>("radial_grid.values"));
  // points istart ... iend, the last one included
  const std::size_t points = dataset.get<std::size_t>("radial_grid.<xmlattr>.iend") -
                             dataset.get<std::size_t>("radial_grid.<xmlattr>.istart") + 1;
  ASSERT_EQ(gridBohr.size(), points);
  const Eigen::ArrayXd& grid = *augmentation.getPartialwaveGrid();
  ASSERT_EQ(static_cast<std::size_t>(grid.size()), points);
  for (std::size_t i = 0; i < points; i += 97) EXPECT_DOUBLE_EQ(grid(i), gridBohr[i] * AUTOA);
  EXPECT_DOUBLE_EQ(grid(grid.size() - 1), gridBohr.back() * AUTOA);

  const double functionScale = std::pow(AUTOA, -1.5);
  int state = 0;
  for (const auto& child : dataset) {
    if (child.first != "projector_function") continue;
    const std::vector<double> values = numbers(child.second.data());
    const ProjectorPtr projector = augmentation.getProjectorPtr(state++);
    ASSERT_EQ(static_cast<std::size_t>(projector->getProjectorReal()->size()), points);
    EXPECT_EQ(projector->getProjectorGridReal()->size(), grid.size());
    for (std::size_t i = 0; i < points; i += 89) {
      EXPECT_DOUBLE_EQ((*projector->getProjectorReal())(i), values[i] * functionScale);
    }
    EXPECT_TRUE(projector->getPartialwaveDifference().isApprox(projector->getPartialwaveAE() -
                                                                 projector->getPartialwavePS()));
  }
  EXPECT_EQ(state, static_cast<int>(d.projectorL.size()));
}

TEST_P(JthDataSets, AugmentationChargesAreSymmetricAndEqualTheIntegralOfThePartialWaves) {
  // Q_ij = int r^2 (phi_i phi_j - phi~_i phi~_j) dr, here by the trapezoid rule on the file's
  // own numbers in Bohr (Q_ij carries no unit).
  const RealDataSet& d = GetParam();
  Augmentation augmentation = augmentationFor(d.element, d.atom);
  _reader.setupAugmentation(&augmentation);
  const Eigen::MatrixXd& q = augmentation.getNonSphericalAugmentationCharges();
  const Eigen::Index n = static_cast<Eigen::Index>(d.projectorL.size());
  ASSERT_EQ(q.rows(), n);
  ASSERT_EQ(q.cols(), n);
  EXPECT_TRUE(q.isApprox(q.transpose(), 1e-12));

  boost::property_tree::ptree tree;
  boost::property_tree::read_xml("../psp/" + d.file, tree);
  const auto& dataset = tree.get_child("paw_dataset");
  const std::vector<double> r = numbers(dataset.get<std::string>("radial_grid.values"));
  std::vector<std::vector<double>> ae;
  std::vector<std::vector<double>> ps;
  for (const auto& child : dataset) {
    if (child.first == "ae_partial_wave") ae.push_back(numbers(child.second.data()));
    if (child.first == "pseudo_partial_wave") ps.push_back(numbers(child.second.data()));
  }
  for (Eigen::Index i = 0; i < n; ++i) {
    for (Eigen::Index j = 0; j < n; ++j) {
      if (d.projectorL[i] != d.projectorL[j]) {
        EXPECT_EQ(q(i, j), 0.0);
        continue;
      }
      double integral = 0.0;
      for (std::size_t k = 1; k < r.size(); ++k) {
        auto f = [&](std::size_t m) { return r[m] * r[m] * (ae[i][m] * ae[j][m] - ps[i][m] * ps[j][m]); };
        integral += 0.5 * (f(k) + f(k - 1)) * (r[k] - r[k - 1]);
      }
      EXPECT_NEAR(q(i, j), integral, 1e-4 * std::max(1.0, std::abs(integral))) << "Q(" << i << ", " << j << ")";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AbinitDataSets, JthDataSets, ::testing::ValuesIn(realDataSets),
                         [](const ::testing::TestParamInfo<RealDataSet>& info) { return info.param.element; });

// ----------------------------------------------------------------------------
// Written data sets.

//! one "state" element; n or f left out when negative
struct State {
  int n;
  int l;
  double f;
  std::string id;
};

//! grid points r_i = a (exp(d i) - 1), i = 0 ... iend, in Bohr: up to 73 Bohr, 0.3 Bohr apart at the
//! PAW radius, fine enough for the data set's cut-offs (a step h carries (pi / h)^2 / 2 Hartree)
constexpr double gridA = 1e-3;
constexpr double gridD = 0.02;
constexpr int gridIend = 560;

double gridPoint(int i) { return gridA * (std::exp(gridD * i) - 1.0); }

//! the projector functions of the earlier form lie on a grid of the same equation, this far (33 Bohr)
constexpr int projectorGridIend = 520;

//! the PAW radius, Bohr: at and beyond it the pseudo partial waves are the all-electron ones
//! and the projectors vanish, as the method makes them
constexpr double pawRadiusBohr = 15.0;

//! how the data set is written: the current form (root paw_dataset, grids with their values),
//! or the earlier one (root paw_setup, grids given by their equation alone, the projector
//! functions on a shorter grid of their own)
enum class Form { current, earlier };

//! the rank of each state among the states of its l, in file order
std::vector<int> ranksWithinL(const std::vector<State>& states) {
  std::map<int, int> count;
  std::vector<int> ranks;
  for (const State& s : states) ranks.push_back(count[s.l]++);
  return ranks;
}

//! the pseudo partial wave of a state of rank k within its l at r (Bohr): r^k exp(-r) / 2 inside
//! the PAW sphere, the all-electron exp(-r) from its radius on
double pseudoPartialWave(int k, double r) { return r < pawRadiusBohr ? std::pow(r, k) * std::exp(-r) / 2.0 : std::exp(-r); }

//! the projector functions of states on the points of grid (Bohr), made dual to the pseudo
//! partial waves as a generator makes them: p~_i = sum_a C_ia r^a exp(-r) inside the sphere
//! (zero from its radius on), with C the inverse of the matrix <r^a exp(-r)|phi~_b> of each l,
//! integrated by the rule ABINIT integrates projectors with
std::vector<std::vector<double>> dualProjectors(const std::vector<State>& states, const std::vector<double>& grid) {
  const std::vector<int> ranks = ranksWithinL(states);
  const Eigen::Map<const Eigen::ArrayXd> r(grid.data(), static_cast<Eigen::Index>(grid.size()));
  const auto basis = [&r](int a) {
    Eigen::ArrayXd f(r.size());
    for (Eigen::Index i = 0; i < r.size(); ++i) f(i) = r(i) < pawRadiusBohr ? std::pow(r(i), a) * std::exp(-r(i)) : 0.0;
    return f;
  };
  std::vector<std::vector<double>> projectors(states.size());
  for (std::size_t s = 0; s < states.size(); ++s) {
    std::vector<std::size_t> sameL;
    for (std::size_t t = 0; t < states.size(); ++t) {
      if (states[t].l == states[s].l) sameL.push_back(t);
    }
    const auto n = static_cast<Eigen::Index>(sameL.size());
    Eigen::MatrixXd overlap(n, n);
    for (Eigen::Index a = 0; a < n; ++a) {
      for (Eigen::Index b = 0; b < n; ++b) {
        Eigen::ArrayXd phi(r.size());
        for (Eigen::Index i = 0; i < r.size(); ++i) phi(i) = pseudoPartialWave(static_cast<int>(b), r(i));
        overlap(a, b) = integrateSimpsonRuleOfABINITProjectors(r, basis(static_cast<int>(a)) * phi * r.square());
      }
    }
    const Eigen::MatrixXd coefficients = overlap.inverse();
    Eigen::ArrayXd p = Eigen::ArrayXd::Zero(r.size());
    for (Eigen::Index a = 0; a < n; ++a) p += coefficients(ranks[s], a) * basis(static_cast<int>(a));
    projectors[s].assign(p.data(), p.data() + p.size());
  }
  return projectors;
}

//! a PAW-XML data set with one projector function per state, all-electron partial wave exp(-r),
//! pseudo partial wave r^k exp(-r) / 2 inside the sphere (k the state's rank within its l) and
//! projectors dual to them; the projector of the first state times firstProjectorScale
std::string dataSetXml(const std::string& symbol, double valence, const std::vector<State>& states,
                       bool withPwEcut = true, int grids = 1, Form form = Form::current,
                       double firstProjectorScale = 1.0) {
  const bool earlier = form == Form::earlier;
  if (earlier) grids = 2;
  const std::string root = earlier ? "paw_setup" : "paw_dataset";
  std::ostringstream xml;
  xml.precision(17);
  xml << "<?xml version=\"1.0\"?>\n<" << root << " version=\"" << (earlier ? "0.5" : "0.7") << "\">\n"
      << "<atom symbol=\"" << symbol << "\" Z=\"26.00\" core=\"10.00\" valence=\"" << valence << "\"/>\n";
  if (withPwEcut) xml << "<pw_ecut low=\"12.00\" medium=\"12.00\" high=\"12.00\"/>\n";
  xml << "<xc_functional type=\"GGA\" name=\"PBE\"/>\n";
  if (!earlier) xml << "<paw_radius rc=\"" << pawRadiusBohr << "\"/>\n";
  xml << "<valence_states>\n";
  for (const State& s : states) {
    xml << "  <state";
    if (s.n >= 0) xml << " n=\" " << s.n << "\"";
    xml << " l=\"" << s.l << "\"";
    if (s.f >= 0.0) xml << " f=\" " << s.f << "\"";
    if (earlier) xml << " rc=\"" << pawRadiusBohr << "\"";
    xml << " id= \"" << s.id << "\"/>\n";
  }
  xml << "</valence_states>\n";
  for (int g = 0; g < grids; ++g) {
    const int iend = earlier && g == 1 ? projectorGridIend : gridIend;
    xml << "<radial_grid eq=\"r=a*(exp(d*i)-1)\" a=\"" << gridA << "\" d=\"" << gridD << "\" istart=\"0\" iend=\" "
        << iend << "\" id=\"log" << g + 1 << "\"";
    if (earlier) {
      xml << "/>\n";
      continue;
    }
    xml << ">\n  <values>\n";
    for (int i = 0; i <= iend; ++i) xml << " " << gridPoint(i);
    xml << "\n  </values>\n</radial_grid>\n";
  }
  const int projectorIend = earlier ? projectorGridIend : gridIend;
  std::vector<double> projectorGrid;
  for (int i = 0; i <= projectorIend; ++i) projectorGrid.push_back(gridPoint(i));
  const std::vector<std::vector<double>> projectors = dualProjectors(states, projectorGrid);
  const std::vector<int> ranks = ranksWithinL(states);
  for (std::size_t s = 0; s < states.size(); ++s) {
    for (const char* kind : {"ae_partial_wave", "pseudo_partial_wave", "projector_function"}) {
      const bool projector = std::string(kind) == "projector_function";
      const bool pseudo = std::string(kind) == "pseudo_partial_wave";
      const int iend = projector ? projectorIend : gridIend;
      xml << "<" << kind << " state= \"" << states[s].id << "\" grid=\"" << (earlier && projector ? "log2" : "log1")
          << "\">\n";
      for (int i = 0; i <= iend; ++i) {
        const double r = gridPoint(i);
        const double value = projector ? projectors[s][static_cast<std::size_t>(i)] * (s == 0 ? firstProjectorScale : 1.0)
                                       : pseudo ? pseudoPartialWave(ranks[s], r) : std::exp(-r);
        xml << " " << value;
      }
      xml << "\n</" << kind << ">\n";
    }
  }
  xml << "</" << root << ">\n";
  return xml.str();
}

//! a scratch calculation whose "files" file names the given data sets, with ecut 18 Hartree
class WrittenDataSets : public ::testing::Test {
 protected:
  WrittenDataSets() : _path(makeScratchFolder(::testing::UnitTest::GetInstance()->current_test_info()->name())) {}
  //! writes the calculation and makes its folder the working directory
  QCProgramABINIT& calculation(const std::map<std::string, std::string>& dataSets, int znucl = 26) {
    std::vector<std::string> names;
    for (const auto& d : dataSets) {
      names.push_back(d.first);
      writeText(_path, d.first, d.second);
    }
    writeText(_path, "calc.files", filesFileText(names));
    // one atom type, iron unless told otherwise, which takes the first data set of the files file
    writeText(_path, "calc.abo", outvarsHeaderLine() + "             ecut      1.80000000E+01 Hartree\n" +
                                     "            typat      1\n            znucl     " + std::to_string(znucl) +
                                     ".00000\n");
    writeText(_path, "calc_o_WFK", "x");
    writeText(_path, "calc_o_EIG", "x");
    _folder.reset();
    _folder.reset(new InFolder(_path));
    _reader.reset(new QCProgramABINIT());
    EXPECT_TRUE(_reader->areAllFilesReadable());
    return *_reader;
  }
  std::string _path;
  std::unique_ptr<InFolder> _folder;
  std::unique_ptr<QCProgramABINIT> _reader;
};

const std::vector<State> ironStates = {
    {3, 0, 2.0, "Fe1"}, {4, 0, 2.0, "Fe2"}, {3, 1, 6.0, "Fe3"}, {4, 1, 0.0, "Fe4"}, {3, 2, 6.0, "Fe5"}};

TEST_F(WrittenDataSets, OccupiedStatesUpToTheValenceMakeTheConfiguration) {
  std::vector<State> states = ironStates;
  states.push_back({-1, 2, -1.0, "Fe6"});  // an unbound d state: no shell of its own
  QCProgramABINIT& reader = calculation({{"Fe.xml", dataSetXml("Fe", 16.0, states)}});
  Augmentation augmentation = augmentationFor("fe");
  reader.setupAugmentation(&augmentation);
  EXPECT_EQ(augmentation.getNumberOfOriginalProjectors(), 6u);
  EXPECT_EQ(reader.getValConfigs().at("fe"), (std::set<std::string>{"3d", "3p", "3s", "4s"}));
}

TEST_F(WrittenDataSets, StatesBeyondTheValenceAndUnnumberedFirstStatesAreLeftOut) {
  QCProgramABINIT& reader = calculation(
      {{"Fe.xml", dataSetXml("Fe", 8.0, {{-1, 0, -1.0, "Fe0"}, {3, 2, 6.0, "Fe1"}, {4, 0, 2.0, "Fe2"}, {4, 1, 1.0, "Fe3"}})}});
  Augmentation augmentation = augmentationFor("fe");
  reader.setupAugmentation(&augmentation);
  EXPECT_EQ(augmentation.getNumberOfOriginalProjectors(), 4u);
  EXPECT_EQ(reader.getValConfigs().at("fe"), (std::set<std::string>{"3d", "4s"}));
}

// A state without n is an unbound partial wave: never valence, and no shell of the n before it,
// also when its angular momentum is new. The state lists of Debian's Pseudodojo H.xml and Sn-sp.xml.
TEST_F(WrittenDataSets, StatesWithoutNAreNeverValence) {
  struct Case {
    std::string name;
    double valence;
    std::vector<State> states;
    std::set<std::string> configuration;
  };
  for (const Case& c : std::vector<Case>{
           {"H.xml", 1.0, {{1, 0, 1.0, "H1"}, {-1, 0, -1.0, "H2"}, {-1, 1, -1.0, "H3"}}, {"1s"}},
           {"Sn-sp.xml",
            4.0,
            {{5, 0, 2.0, "Sn1"}, {-1, 0, -1.0, "Sn2"}, {5, 1, 2.0, "Sn3"}, {-1, 1, -1.0, "Sn4"}, {-1, 2, -1.0, "Sn5"}},
            {"5p", "5s"}},
           // an unbound state of a new angular momentum between two bound ones
           {"unbound d first", 8.0, {{3, 2, 6.0, "Fe1"}, {-1, 1, -1.0, "Fe2"}, {4, 0, 2.0, "Fe3"}}, {"3d", "4s"}},
       }) {
    QCProgramABINIT& reader = calculation({{"Fe.xml", dataSetXml("Fe", c.valence, c.states)}});
    Augmentation augmentation = augmentationFor("fe");
    reader.setupAugmentation(&augmentation);
    EXPECT_EQ(augmentation.getNumberOfOriginalProjectors(), c.states.size()) << c.name;
    EXPECT_EQ(reader.getValConfigs().at("fe"), c.configuration) << c.name;
  }
}

TEST_F(WrittenDataSets, ElementWithoutDataSetIsAnErrorNamingIt) {
  // "FE" is no symbol of iron's printed form Fe; "Si" is another element.
  QCProgramABINIT& reader =
      calculation({{"Fe.xml", dataSetXml("FE", 16.0, ironStates)}, {"Si.xml", dataSetXml("Si", 4.0, ironStates)}});
  Augmentation augmentation = augmentationFor("fe");
  RunLogCapture log;
  try {
    reader.setupAugmentation(&augmentation);
    FAIL() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("element Fe"), std::string::npos) << error.what();
  }
  // The second line is one more than the one type reads, which is warned of first.
  EXPECT_NE(log.text().find("\nERROR: Fe.xml: "), std::string::npos) << log.text();
  EXPECT_EQ(augmentation.getNumberOfOriginalProjectors(), 0u);
  EXPECT_THROW(reader.getValConfigs(), std::runtime_error);
}

TEST_F(WrittenDataSets, ProjectorFunctionOfNoStateIsAnErrorNamingItsId) {
  std::string xml = dataSetXml("Fe", 16.0, ironStates);
  const std::string::size_type start = xml.find("<projector_function state= \"Fe5\"");
  xml.replace(xml.find("Fe5", start), 3, "Fe9");
  QCProgramABINIT& reader = calculation({{"Fe.xml", xml}});
  Augmentation augmentation = augmentationFor("fe");
  try {
    reader.setupAugmentation(&augmentation);
    FAIL() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("\"Fe9\""), std::string::npos) << error.what();
  }
}

// Every function names the state it belongs to; a partial wave of no state would be read for
// nothing, a projector of none would fill no projector.
TEST_F(WrittenDataSets, PartialWaveOfNoStateIsAnErrorNamingItsId) {
  for (const std::string kind : {"ae_partial_wave", "pseudo_partial_wave"}) {
    std::string xml = dataSetXml("Fe", 16.0, ironStates);
    const std::string::size_type start = xml.find("<" + kind + " state= \"Fe5\"");
    xml.replace(xml.find("Fe5", start), 3, "Fe9");
    QCProgramABINIT& reader = calculation({{"Fe.xml", xml}});
    Augmentation augmentation = augmentationFor("fe");
    RunLogCapture log;
    EXPECT_THROW(reader.setupAugmentation(&augmentation), std::runtime_error);
    EXPECT_NE(log.text().find("ERROR: Fe.xml: the " + kind + " of \"Fe9\" names no valence state"), std::string::npos)
        << log.text();
  }
}

// A data set of ABINIT's generator whose projectors are not dual by its rule, where the _WFK
// header records no digest that would say whose it is: the bound of rounding does not hold the
// generator's own orthogonalisation, so the breach is reported and the data set read.
TEST_F(WrittenDataSets, DualityBreachWithoutARecordedDigestIsReported) {
  std::string xml = dataSetXml("Fe", 16.0, ironStates, true, 1, Form::current, 2.0);
  const std::string atom = "<xc_functional";
  xml.insert(xml.find(atom), "<generator type=\"scalar-relativistic\" name=\"atompaw-4.0.0.12\"/>\n");
  QCProgramABINIT& reader = calculation({{"Fe.xml", xml}});
  Augmentation augmentation = augmentationFor("fe");
  RunLogCapture log;
  EXPECT_NO_THROW(reader.setupAugmentation(&augmentation));
  EXPECT_NE(log.text().find("WARNING: Fe.xml: the projector_function of \"Fe1\" and the pseudo_partial_wave of "
                            "\"Fe1\" integrate to "),
            std::string::npos)
      << log.text();
  EXPECT_NE(log.text().find("calc_o_WFK records no digest of the data set the calculation read"), std::string::npos)
      << log.text();
  EXPECT_NEAR(augmentation.getProjectorNonDuality(), 1.0, 1e-12);
}

TEST_F(WrittenDataSets, DataSetWithoutCutOffTakesTheCalculations) {
  QCProgramABINIT& reader = calculation({{"Fe.xml", dataSetXml("Fe", 16.0, ironStates, false)}});
  Augmentation augmentation = augmentationFor("fe");
  reader.setupAugmentation(&augmentation);
  EXPECT_NEAR(augmentation.getProjectorPtr(0)->getProjectorMaxGridRec(), std::sqrt(2.0 * 18.0) / AUTOA, 1e-12);
}

TEST_F(WrittenDataSets, DataSetCutOffAboveTheCalculationsSetsTheWaveNumber) {
  std::string xml = dataSetXml("Fe", 16.0, ironStates);
  const std::string high12 = "high=\"12.00\"";
  xml.replace(xml.find(high12), high12.size(), "high=\"40.00\"");
  QCProgramABINIT& reader = calculation({{"Fe.xml", xml}});
  Augmentation augmentation = augmentationFor("fe");
  reader.setupAugmentation(&augmentation);
  EXPECT_NEAR(augmentation.getProjectorPtr(0)->getProjectorMaxGridRec(), std::sqrt(80.0) / AUTOA, 1e-12);
}

// A grid of step h samples plane waves up to the wave number pi / h: the written projectors are
// non-zero up to point 480 (14.76 Bohr, the last below the PAW radius), so the widest step where
// they live is that to point 481, and the data set states no cut-off above (pi / h)^2 / 2 Hartree.
TEST_F(WrittenDataSets, DataSetCutOffIsHeldToWhatItsProjectorGridCarries) {
  const double step = gridPoint(481) - gridPoint(480);
  ASSERT_LT(gridPoint(480), pawRadiusBohr);
  ASSERT_GE(gridPoint(481), pawRadiusBohr);
  const double carried = 0.5 * (pi / step) * (pi / step);
  for (const double factor : {1.0 - 1e-9, 1.0 + 1e-9}) {
    SCOPED_TRACE(factor);
    std::ostringstream high;
    high.precision(17);
    high << "high=\"" << carried * factor << "\"";
    std::string xml = dataSetXml("Fe", 16.0, ironStates);
    const std::string high12 = "high=\"12.00\"";
    xml.replace(xml.find(high12), high12.size(), high.str());
    QCProgramABINIT& reader = calculation({{"Fe.xml", xml}});
    Augmentation augmentation = augmentationFor("fe");
    if (factor < 1.0) {
      reader.setupAugmentation(&augmentation);
      EXPECT_NEAR(augmentation.getProjectorPtr(0)->getProjectorMaxGridRec(), std::sqrt(2.0 * carried * factor) / AUTOA,
                  1e-12 * std::sqrt(carried));
      continue;
    }
    RunLogCapture log;
    EXPECT_THROW(reader.setupAugmentation(&augmentation), std::runtime_error);
    EXPECT_EQ(log.text().rfind("ERROR: Fe.xml: pw_ecut high is ", 0), 0u) << log.text();
    EXPECT_NE(log.text().find("which carry plane waves up to"), std::string::npos) << log.text();
  }
}

//! Q_ij of two written states of equal l and ranks ki, kj: phi = exp(-r), phi~ = r^k exp(-r) / 2
//! inside the sphere and phi beyond, so Q_ij = g(2) - g(2 + ki + kj) / 4 with
//! g(n) = int_0^R r^n exp(-2r) dr = n! / 2^(n+1) (1 - exp(-2R) sum_{m<=n} (2R)^m / m!), R the PAW
//! radius
double writtenQij(int ki, int kj) {
  const auto g = [](int n) {
    double factorial = 1.0;
    double term = 1.0;
    double sum = 1.0;
    for (int m = 1; m <= n; ++m) {
      factorial *= m;
      term *= 2.0 * pawRadiusBohr / m;
      sum += term;
    }
    return factorial / std::pow(2.0, n + 1) * (1.0 - std::exp(-2.0 * pawRadiusBohr) * sum);
  };
  return g(2) - g(2 + ki + kj) / 4.0;
}

TEST_F(WrittenDataSets, GridHoldsIendPlusOnePointsAndQijIsTheClosedFormIntegral) {
  QCProgramABINIT& reader = calculation({{"Fe.xml", dataSetXml("Fe", 16.0, ironStates)}});
  Augmentation augmentation = augmentationFor("fe");
  reader.setupAugmentation(&augmentation);
  ASSERT_EQ(augmentation.getPartialwaveGrid()->size(), gridIend + 1);
  const std::vector<int> ranks = ranksWithinL(ironStates);
  const Eigen::MatrixXd& q = augmentation.getNonSphericalAugmentationCharges();
  ASSERT_EQ(q.rows(), 5);
  for (int i = 0; i < 5; ++i) {
    for (int j = 0; j < 5; ++j) {
      const double value = ironStates[i].l == ironStates[j].l ? writtenQij(ranks[i], ranks[j]) : 0.0;
      EXPECT_NEAR(q(i, j), value, 1e-7) << "Q(" << i << ", " << j << ")";
    }
  }
}

// The projectors' distance from dual to the pseudo partial waves, measured by name of the data
// set in both forms (the earlier one with the projectors on a shorter grid of their own):
// projectors made dual as a generator makes them are dual to the rounding of the sums that made
// them, and with the first one doubled, <p~_1|phi~_1> is 2.
TEST_F(WrittenDataSets, ProjectorNonDualityIsMeasuredByNameOfTheDataSet) {
  for (const Form form : {Form::current, Form::earlier}) {
    SCOPED_TRACE(form == Form::earlier ? "paw_setup" : "paw_dataset");
    for (const double scale : {1.0, 2.0}) {
      QCProgramABINIT& reader = calculation({{"Fe.xml", dataSetXml("Fe", 16.0, ironStates, true, 1, form, scale)}});
      Augmentation augmentation = augmentationFor("fe");
      reader.setupAugmentation(&augmentation);
      EXPECT_EQ(augmentation.getDataSetName(), "Fe.xml");
      EXPECT_NEAR(augmentation.getProjectorNonDuality(), scale - 1.0, 1e-12) << scale;
    }
  }
}

// Every PAW-XML data set of the test calculations and of Debian's ABINIT is read; those that name
// ABINIT's generator are held dual to their pseudo partial waves by its rule, to the rounding of
// their written digits. (C.LDA_PW-JTH.xml ends its s projectors at an odd point, whose
// first interval the generator takes as a trapezoid; with the parabola through the first three
// points it missed the bound by 10 times.)
TEST_F(WrittenDataSets, EveryDataSetOfTheCalculationsAndTheDistributionIsRead) {
  std::vector<std::string> paths;
  for (const char* folder : {"/usr/share/abinit/psp"}) {
    if (!boost::filesystem::is_directory(folder)) continue;
    for (const auto& entry : boost::filesystem::recursive_directory_iterator(folder)) {
      if (entry.path().extension() == ".xml") paths.push_back(entry.path().string());
    }
  }
  for (const auto& entry : boost::filesystem::recursive_directory_iterator(sourcePath("tests/data/abinit"))) {
    if (entry.path().extension() == ".xml") paths.push_back(entry.path().string());
  }
  std::size_t read = 0;
  for (const std::string& path : paths) {
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::smatch atom;
    if (text.find("<valence_states>") == std::string::npos ||
        !std::regex_search(text, atom, std::regex("<atom symbol=\"\\s*(\\w+)\\s*\" Z=\"\\s*([0-9.]+)"))) {
      continue;  // no data set of atomic states (core wave functions)
    }
    SCOPED_TRACE(path);
    std::string element = atom[1];
    for (char& c : element) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    QCProgramABINIT& reader =
        calculation({{"set.xml", text}}, static_cast<int>(std::lround(std::stod(atom[2].str()))));
    Augmentation augmentation = augmentationFor(element);
    RunLogCapture log;
    EXPECT_NO_THROW(reader.setupAugmentation(&augmentation));
    // no relation of the method is reported broken either
    EXPECT_EQ(log.text().find("WARNING: "), std::string::npos) << log.text();
    ++read;
  }
  EXPECT_GE(read, 11u);
}

TEST_F(WrittenDataSets, PartialWavesOnTwoRadialGridsAreRefused) {
  // The partial waves of a projector are one difference on one grid; a data set whose partial
  // waves lie on two cannot be read.
  std::string xml = dataSetXml("Fe", 16.0, ironStates, true, 2);
  const std::string onFirst = "<pseudo_partial_wave state= \"Fe2\" grid=\"log1\">";
  xml.replace(xml.find(onFirst), onFirst.size(), "<pseudo_partial_wave state= \"Fe2\" grid=\"log2\">");
  QCProgramABINIT& reader = calculation({{"Fe.xml", xml}});
  Augmentation augmentation = augmentationFor("fe");
  try {
    reader.setupAugmentation(&augmentation);
    FAIL() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(),
                 "TERVANE does not yet support different grids for different partialwaves, but the PAW data set uses "
                 "this possibility");
  }
}

TEST_F(WrittenDataSets, EarlierFormGivesItsGridsByTheirEquationAndItsProjectorsOnTheirOwn) {
  // The same data set in both forms: the partial waves and their Q_ij are the same (the closed
  // form of GridHoldsIendPlusOnePointsAndQijIsTheClosedFormIntegral), the grids those of the equation
  // r_i = a (exp(d i) - 1), and the projector functions keep the shorter grid they are given on.
  for (const Form form : {Form::current, Form::earlier}) {
    SCOPED_TRACE(form == Form::earlier ? "paw_setup" : "paw_dataset");
    QCProgramABINIT& reader = calculation({{"Fe.xml", dataSetXml("Fe", 16.0, ironStates, true, 1, form)}});
    Augmentation augmentation = augmentationFor("fe");
    reader.setupAugmentation(&augmentation);
    EXPECT_EQ(augmentation.getTitle(), "fe-PBE");
    EXPECT_EQ(augmentation.getNumberOfElectrons(), 16.0);
    EXPECT_EQ(reader.getValConfigs().at("fe"), (std::set<std::string>{"3d", "3p", "3s", "4s"}));
    const Eigen::ArrayXd& grid = *augmentation.getPartialwaveGrid();
    ASSERT_EQ(grid.size(), gridIend + 1);
    for (const int i : {1, 100, gridIend}) EXPECT_NEAR(grid(i), gridPoint(i) * AUTOA, 1e-12 * grid(i)) << i;
    const int projectorPoints = (form == Form::earlier ? projectorGridIend : gridIend) + 1;
    ASSERT_EQ(augmentation.getNumberOfOriginalProjectors(), ironStates.size());
    for (std::size_t p = 0; p < ironStates.size(); ++p) {
      const ProjectorPtr projector = augmentation.getProjectorPtr(static_cast<int>(p));
      const Eigen::ArrayXd& projectorGrid = *projector->getProjectorGridReal();
      ASSERT_EQ(projectorGrid.size(), projectorPoints);
      ASSERT_EQ(projector->getProjectorReal()->size(), projectorPoints);
      const int last = projectorPoints - 1;
      EXPECT_NEAR(projectorGrid(last), gridPoint(last) * AUTOA, 1e-12 * projectorGrid(last));
      EXPECT_NEAR((*projector->getProjectorReal())(last), std::exp(-gridPoint(last)) * std::pow(AUTOA, -1.5), 1e-9);
    }
    const std::vector<int> ranks = ranksWithinL(ironStates);
    const Eigen::MatrixXd& q = augmentation.getNonSphericalAugmentationCharges();
    ASSERT_EQ(q.rows(), 5);
    for (int i = 0; i < 5; ++i) {
      for (int j = 0; j < 5; ++j) {
        EXPECT_NEAR(q(i, j), ironStates[i].l == ironStates[j].l ? writtenQij(ranks[i], ranks[j]) : 0.0, 1e-7)
            << "Q(" << i << ", " << j << ")";
      }
    }
  }
}

TEST_F(WrittenDataSets, DataSetsOfNeitherFormAreRefusedByNameOfTheirRoot) {
  // the root that is read, a grid without values whose equation is not computed here
  std::string otherRoot = dataSetXml("Fe", 16.0, ironStates);
  for (const std::string tag : {"<paw_dataset", "</paw_dataset"}) {
    otherRoot.replace(otherRoot.find(tag), tag.size(), tag[1] == '/' ? "</paw_data" : "<paw_data");
  }
  std::string otherEquation = dataSetXml("Fe", 16.0, ironStates, true, 1, Form::earlier);
  const std::string equation = "eq=\"r=a*(exp(d*i)-1)\"";
  otherEquation.replace(otherEquation.find(equation), equation.size(), "eq=\"r=a*i/(n-i)\"");
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {otherRoot, {"Fe.xml: the root element is <paw_data>", "<paw_dataset>", "<paw_setup>"}},
      {otherEquation, {"Fe.xml: radial grid log1 gives no values", "\"r=a*i/(n-i)\"", "\"r=a*(exp(d*i)-1)\""}},
  };
  for (const auto& c : cases) {
    QCProgramABINIT& reader = calculation({{"Fe.xml", c.first}});
    Augmentation augmentation = augmentationFor("fe");
    RunLogCapture log;
    EXPECT_THROW(reader.setupAugmentation(&augmentation), std::runtime_error);
    EXPECT_EQ(log.text().rfind("ERROR: ", 0), 0u) << log.text();
    for (const std::string& part : c.second) EXPECT_NE(log.text().find(part), std::string::npos) << log.text();
  }
}

TEST_F(WrittenDataSets, DataSetsInOtherFormatsAreRefused) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Fe.paw", "Reading pseudopotentials in the .paw format is not supported. Use the JTH .xml files instead."},
      {"Fe.upf", "Something is wrong with the pseudopotentials. Make sure to use the PAW JTH .xml potentials!"}};
  for (const auto& c : cases) {
    QCProgramABINIT& reader = calculation({{c.first, "x"}});
    Augmentation augmentation = augmentationFor("fe");
    try {
      reader.setupAugmentation(&augmentation);
      ADD_FAILURE() << "no exception for " << c.first;
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(error.what(), c.second);
    }
    _folder.reset();
    boost::filesystem::remove(_path + "/" + c.first);
  }
}

TEST_F(WrittenDataSets, StateWithoutProjectorFunctionIsRefused) {
  std::string xml = dataSetXml("Fe", 16.0, ironStates);
  const std::string::size_type start = xml.find("<projector_function state= \"Fe2\"");
  xml.erase(start, xml.find("</projector_function>", start) + 21 - start);
  QCProgramABINIT& reader = calculation({{"Fe.xml", xml}});
  Augmentation augmentation = augmentationFor("fe");
  EXPECT_THROW(reader.setupAugmentation(&augmentation), std::runtime_error);
}

}  // namespace
