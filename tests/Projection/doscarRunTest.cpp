// The whole program writes "DOSCAR.tervane": its integrated total DOS must count the
// valence electrons the DFT program reports (less what the basis misses) and its atom
// blocks must add up to the total. (That the thread count does not change it is checked
// on the runs of the default-run tests.)

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <cmath>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "PAW/pawTestSupport.h"
#include "support/runTervane.h"
#include "support/textLines.h"

namespace {

using ::testing::HasSubstr;

//! the DOS file split into its parts
struct Doscar {
  int atoms = 0;
  int spins = 0;
  double fermiLevel = 0.0;
  //! total block rows: energy, DOS per spin, integral per spin
  std::vector<std::vector<double>> total;
  //! atom block rows, atom by atom
  std::vector<std::vector<std::vector<double>>> atomBlocks;
};

Doscar readDoscar(const std::string& path) {
  std::istringstream text(readWholeFile(path));
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(text, line)) lines.push_back(line);
  Doscar doscar;
  if (lines.size() < 6) return doscar;
  const std::vector<double> first = numbersOf(lines[0]);
  doscar.atoms = static_cast<int>(first[0]);
  doscar.spins = static_cast<int>(first[3]);
  const std::vector<double> window = numbersOf(lines[5]);
  const auto points = static_cast<size_t>(window[2]);
  doscar.fermiLevel = window[3];
  size_t at = 6;
  for (size_t r = 0; r < points; ++r) doscar.total.push_back(numbersOf(lines[at++]));
  for (int a = 0; a < doscar.atoms && at < lines.size(); ++a) {
    ++at;  // atom header
    doscar.atomBlocks.emplace_back();
    for (size_t r = 0; r < points && at < lines.size(); ++r) doscar.atomBlocks.back().push_back(numbersOf(lines[at++]));
  }
  return doscar;
}

//! the number after marker in file (first occurrence), NaN when missing
double numberAfter(const std::string& path, const std::string& marker) {
  const std::string text = readWholeFile(path);
  const size_t at = text.find(marker);
  if (at == std::string::npos) return std::nan("");
  return std::stod(text.substr(at + marker.size()));
}

//! the largest charge spilling (fraction) the run log reports
double chargeSpilling(const std::string& log) {
  std::smatch match;
  if (!std::regex_search(log, match, std::regex("abs\\. charge spilling: +([0-9.]+)%"))) return 1.0;
  return std::stod(match[1]) / 100.0;
}

struct DoscarCase {
  pawtest::Calculation calculation;
  //! file (in the calculation folder) and marker of the valence electron count
  std::string electronsFile;
  std::string electronsMarker;
  //! control file of the run
  std::string control;
  //! where (eV from the Fermi level) the integral is read: inside the gap for smearing
  double countAt;
};

class DoscarRun : public ::testing::TestWithParam<DoscarCase> {};

TEST_P(DoscarRun, IntegratedTotalDosCountsTheValenceElectronsAndAtomBlocksAddUpToIt) {
  const DoscarCase& c = GetParam();
  const std::string folder = pawtest::linkedCalculationFolder(c.calculation);
  if (!c.control.empty()) std::ofstream(folder + "/tervanein") << c.control;
  const ProgramRun run = runTervaneIn(folder);
  ASSERT_EQ(run.exitStatus, 0) << run.standardError;
  const std::string log = readWholeFile(folder + "/tervaneout");
  EXPECT_THAT(log, HasSubstr("\ncalculating pDOS..."));
  EXPECT_THAT(log, HasSubstr("\nwriting DOSCAR.tervane..."));

  const Doscar doscar = readDoscar(folder + "/DOSCAR.tervane");
  ASSERT_FALSE(doscar.total.empty());
  ASSERT_EQ(doscar.atomBlocks.size(), static_cast<size_t>(doscar.atoms));
  const double electrons = numberAfter(folder + "/" + c.electronsFile, c.electronsMarker);
  ASSERT_FALSE(std::isnan(electrons));

  // the row nearest to the counting point; the Fermi level itself is a grid point
  size_t row = 0;
  for (size_t r = 0; r < doscar.total.size(); ++r) {
    if (std::abs(doscar.total[r][0] - c.countAt) < std::abs(doscar.total[row][0] - c.countAt)) row = r;
  }
  double counted = 0.0;
  for (int s = 0; s < doscar.spins; ++s) counted += doscar.total[row][static_cast<size_t>(1 + doscar.spins + s)];
  const double spilling = chargeSpilling(log);
  EXPECT_LE(counted, electrons * 1.001) << log;
  EXPECT_GE(counted, electrons * (1.0 - spilling) - 0.01) << "spilling " << spilling;

  // atom blocks (densities only) add up to the total density at every grid point
  for (size_t r = 0; r < doscar.total.size(); ++r) {
    double total = 0.0, projected = 0.0;
    for (int s = 0; s < doscar.spins; ++s) total += doscar.total[r][static_cast<size_t>(1 + s)];
    for (const auto& block : doscar.atomBlocks) {
      for (size_t column = 1; column < block[r].size(); ++column) projected += block[r][column];
    }
    EXPECT_NEAR(projected, total, 1e-4 * static_cast<double>(doscar.total[r].size() + 8)) << r;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Calculations, DoscarRun,
    ::testing::Values(DoscarCase{pawtest::siliconVASP(), "OUTCAR", "NELECT =", "", 0.0},
                      DoscarCase{{"qe-si", "qe", "si"}, "si.save/data-file-schema.xml", "<nelec>",
                                 "GaussianSmearingWidth 0.05\n", 0.3},
                      DoscarCase{{"abinit-si", "abinit", "si"}, "si.abo", "nelect:", "GaussianSmearingWidth 0.05\n", 0.3}),
    [](const ::testing::TestParamInfo<DoscarCase>& info) {
      std::string name = info.param.calculation.name;
      for (char& character : name) {
        if (character == '-') character = '_';
      }
      return name;
    });

TEST(DoscarRun, SkipDosAnnouncesTheStepButWritesNoFile) {
  const std::string folder = pawtest::linkedCalculationFolder(pawtest::siliconVASP());
  std::ofstream(folder + "/tervanein") << "skipDOS\n";
  const ProgramRun run = runTervaneIn(folder);
  ASSERT_EQ(run.exitStatus, 0) << run.standardError;
  const std::string log = readWholeFile(folder + "/tervaneout");
  EXPECT_THAT(log, HasSubstr("\ncalculating pDOS...\nwriting DOSCAR.tervane...\nSKIPPING writing DOSCAR.tervane..."));
  EXPECT_FALSE(boost::filesystem::exists(folder + "/DOSCAR.tervane"));
}

}  // namespace
