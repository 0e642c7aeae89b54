// Values an unlucky user or an attacker may put into a calculation's files and
// settings: thread counts beyond the machine, nesting deeper than any data file,
// bond lines with absurd cells, missing atoms or thousands of repetitions, numbers
// written the Fortran way, data-set blocks out of order. Each ends in a finished run
// (with a warning where something was replaced) or an "ERROR: " line, within
// bounded time and memory; damage that changes nothing the calculation means gives
// the results of the undamaged calculation byte for byte.

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/damagedRun.h"
#include "support/sharedData.h"

namespace {

const std::string dataFile = "si.save/data-file-schema.xml";
const std::string dataSet = "si.save/Si.pbe-paw.UPF";

DamageCase hostileCase(const std::string& category, const std::string& name, DamageCase::Outcome outcome,
                       std::function<void(const std::string& folder)> apply, const std::string& expectedLogText = "") {
  DamageCase damageCase;
  damageCase.name = name;
  damageCase.category = category;
  damageCase.outcome = outcome;
  damageCase.apply = std::move(apply);
  damageCase.expectedLogText = expectedLogText;
  return damageCase;
}

//! a case that replaces the first match of pattern in file by replacement; the case fails
//! when nothing matches, so that a pattern cannot rot unnoticed
std::function<void(const std::string&)> replacing(const std::string& file, const std::string& pattern,
                                                  const std::string& replacement) {
  return [file, pattern, replacement](const std::string& folder) {
    ASSERT_TRUE(damage::replaceFirst(folder + "/" + file, pattern, replacement)) << pattern;
  };
}

//! levels of elements nested one in the other, as text
std::string nestedElements(std::size_t levels) {
  std::string text;
  text.reserve(levels * 7);
  for (std::size_t i = 0; i < levels; ++i) text += "<a>";
  for (std::size_t i = 0; i < levels; ++i) text += "</a>";
  return text;
}

//! a case that appends lines to the control file
std::function<void(const std::string&)> appendingControlLines(const std::string& lines) {
  return [lines](const std::string& folder) { std::ofstream(folder + "/tervanein", std::ios::app) << lines; };
}

std::string repeatedLine(const std::string& line, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += line + "\n";
  return text;
}

std::string calculation() { return sourcePath("tests/data/qe/si"); }

}  // namespace

TEST(DamagedHostileValuesCorpus, HostileValuesInTheCalculationAreRefusedOrReadAsMeant) {
  std::vector<DamageCase> cases;
  DamageCase threads = hostileCase("thread-count", "OMP_NUM_THREADS=100000", DamageCase::warnedAndFinished,
                                   [](const std::string&) {}, "asks for 100000 threads");
  threads.threads = 100000;
  cases.push_back(threads);
  // OpenMP as the environment may set it: a team smaller than asked for, threads bound to
  // places; the same results as a plain run
  for (const std::string setting : {"OMP_DYNAMIC=true", "OMP_THREAD_LIMIT=2", "OMP_PROC_BIND=spread",
                                    "OMP_PLACES=cores"}) {
    DamageCase openMP = hostileCase("thread-setting", setting + " with 4 threads", DamageCase::refusedOrFinished,
                                    [](const std::string&) {});
    openMP.threads = 4;
    openMP.environment = {setting};
    openMP.sameResultFiles = {"CHARGE.tervane", "GROSSPOP.tervane"};
    cases.push_back(openMP);
  }
  const std::string deep = nestedElements(200000);
  cases.push_back(hostileCase("xml-nesting", dataFile + " 200000 nested elements", DamageCase::refused,
                              replacing(dataFile, "<output>", "<output>" + deep), "200002 levels deep"));
  cases.push_back(hostileCase("xml-nesting", dataSet + " 200000 nested elements", DamageCase::refused,
                              replacing(dataSet, "<PP_NONLOCAL>", deep + "<PP_NONLOCAL>"), "200001 levels deep"));
  // Fortran's exponent letter, as QE's own reader takes it: the same numbers, the same results
  DamageCase fortranPosition = hostileCase(
      "fortran-exponent", dataFile + " position 0.2565D+01", DamageCase::refusedOrFinished,
      replacing(dataFile, "(<output>[\\s\\S]*?<atom name=\"Si\" index=\"2\">\\S+ \\S+ )2.565000000000000e0",
                "$010.2565D+01"));
  fortranPosition.sameResultFiles = {"CHARGE.tervane", "GROSSPOP.tervane"};
  cases.push_back(fortranPosition);
  DamageCase fortranWeight = hostileCase("fortran-exponent", dataFile + " k-point weight 3.125D-02",
                                         DamageCase::refusedOrFinished,
                                         replacing(dataFile, "<k_point weight=\"3.125000000000e-2\">",
                                                   "<k_point weight=\"3.125D-02\">"));
  fortranWeight.sameResultFiles = {"CHARGE.tervane", "GROSSPOP.tervane"};
  cases.push_back(fortranWeight);
  cases.push_back(hostileCase("fortran-exponent", dataFile + " position 0.2565X+01", DamageCase::refused,
                              replacing(dataFile,
                                        "(<output>[\\s\\S]*?<atom name=\"Si\" index=\"2\">\\S+ \\S+ )2.565000000000000e0",
                                        "$010.2565X+01"),
                              "is not a number"));
  // blocks of one family in another order, names and indices kept
  DamageCase betaOrder = hostileCase(
      "upf-block-order", dataSet + " PP_BETA.3 before PP_BETA.1", DamageCase::refusedOrFinished,
      [](const std::string& folder) {
        // by hand: a regular expression over blocks this long would exhaust the matcher's stack
        const std::string path = folder + "/" + dataSet;
        std::ifstream in(path);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::size_t third = text.find("<PP_BETA.3 ");
        const std::size_t thirdEnd = text.find("</PP_BETA.3>") + std::string("</PP_BETA.3>\n").size();
        ASSERT_NE(third, std::string::npos);
        const std::string block = text.substr(third, thirdEnd - third);
        text.erase(third, thirdEnd - third);
        text.insert(text.find("<PP_BETA.1 "), block);
        std::ofstream(path, std::ios::trunc) << text;
      });
  betaOrder.sameResultFiles = {"CHARGE.tervane", "GROSSPOP.tervane"};
  cases.push_back(betaOrder);
  // control values outside what they can mean
  cases.push_back(hostileCase("control-range", "overlapCutOffRadius 0", DamageCase::refused,
                              appendingControlLines("overlapCutOffRadius 0\n"), "greater than 0 Angstrom"));
  // overlaps of first neighbours only (2.35 A): S(k) is no longer the basis's metric, and bands
  // come out held by more than their whole norm, down to a spilling of -546 % where exact overlaps
  // allow no less than -0.004 %: named, with a radius that holds them
  cases.push_back(hostileCase("control-range", "overlapCutOffRadius 3", DamageCase::warnedAndFinished,
                              appendingControlLines("overlapCutOffRadius 3\n"),
                              "band 6 of k-point 7 spills -546.17 %, below the -0.0038929"));
  cases.push_back(hostileCase("control-range", "plot of band -2147483648", DamageCase::warnedAndFinished,
                              appendingControlLines("printLCAORealSpaceWavefunction kpoint 1 bandlist 1 -2147483648 box "
                                                    "pointsPerAngstrom 2\n"),
                              "band number -2147483648 of the plot request"));
  // a band named again, plotted side by side with itself on several threads
  for (const std::string plot : {"printPAWRealSpaceWavefunction", "printLCAORealSpaceWavefunction"}) {
    DamageCase repeatedBand = hostileCase(
        "plot-band-list", plot + " bandlist 1 1 1 1 1 1 1 1 on 4 threads", DamageCase::warnedAndFinished,
        appendingControlLines(plot + " kpoint 1 box pointsPerAngstrom 3 coordinates 0 0 0 coordinates 1 1 1 "
                                     "bandlist 1 1 1 1 1 1 1 1\n"),
        "WARNING: band number 1 is named more than once in the line \"" + plot +
            " kpoint 1 box pointsPerAngstrom 3 coordinates 0 0 0 coordinates 1 1 1 bandlist 1 1 1 1 1 1 1 1\"");
    repeatedBand.threads = 4;
    repeatedBand.check = [plot](const std::string& folder) -> std::string {
      const std::string prefix = plot == "printPAWRealSpaceWavefunction" ? "PAWWaveFunctionPlotOfSpin1Kpoint1band1"
                                                                         : "LCAOWaveFunction";
      for (const auto& entry : boost::filesystem::directory_iterator(folder)) {
        if (entry.path().filename().string().rfind(prefix, 0) == 0) return "";
      }
      return "no plot file " + prefix + "...";
    };
    cases.push_back(repeatedBand);
  }
  DamageCase bandBeyondInt = hostileCase("plot-band-list", "bandlist 1 1e9 on 4 threads",
                                         DamageCase::refusedOrFinished,
                                         appendingControlLines("printPAWRealSpaceWavefunction kpoint 1 box "
                                                               "pointsPerAngstrom 3 coordinates 0 0 0 coordinates "
                                                               "1 1 1 bandlist 1 1e9\n"));
  bandBeyondInt.threads = 4;
  cases.push_back(bandBeyondInt);
  runDamageCorpus(calculation(), quietControlText, cases);
}

TEST(DamagedHostileValuesCorpus, HostileBondLinesAreSkippedWithAWarningThatNamesTheFault) {
  const std::vector<DamageCase> cases = {
      hostileCase("bond-line", "cohpbetween cell 1e300 0 0", DamageCase::warnedAndFinished,
                  appendingControlLines("cohpbetween atom 2 atom 1 cell 1e300 0 0\ncohpbetween atom 1 atom 2\n"),
                  "WARNING: the cell 1e+300 0 0 in a cohpbetween line"),
      hostileCase("bond-line", "cohpbetween cell nan 0 0", DamageCase::warnedAndFinished,
                  appendingControlLines("cohpbetween atom 2 atom 1 cell nan 0 0\ncohpbetween atom 1 atom 2\n")),
      hostileCase("bond-line", "cohpbetween atom 9 in a cell of 2", DamageCase::warnedAndFinished,
                  appendingControlLines("cohpbetween atom 1 atom 9\ncohpbetween atom 1 atom 2\n"),
                  "WARNING: atom 9 in a cohpbetween line of the tervanein file does not exist: the cell has 2 "
                  "atoms, numbered 1 to 2.\nWARNING: ignoring line \"cohpbetween atom 1 atom 9\"\n found 1 "
                  "interaction."),
      hostileCase("bond-line", "cobibetween cell 0 1e300 0", DamageCase::warnedAndFinished,
                  appendingControlLines("cobibetween atom 1 atom 2 cell 0 1e300 0\n"),
                  "WARNING: the cell 0 1e+300 0 in a cobibetween line"),
      // repetitions: every one written, each bond computed once
      hostileCase("duplicate-bonds", "30000 identical cohpbetween lines, curves skipped",
                  DamageCase::refusedOrFinished,
                  appendingControlLines("skipCOHP\n" + repeatedLine("cohpbetween atom 1 atom 2", 30000)),
                  " found 30000 interactions."),
      hostileCase("duplicate-bonds", "5000 identical cohpbetween lines with their curves",
                  DamageCase::refusedOrFinished, appendingControlLines(repeatedLine("cohpbetween atom 1 atom 2", 5000)),
                  " found 5000 interactions."),
  };
  runDamageCorpus(calculation(), "skipCOOP\nskipCOBI\nskipDOS\nskipMadelungEnergy\n", cases);
}
