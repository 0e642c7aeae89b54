// Absurd values in the control file: each is refused with an "ERROR: " line
// and a non-zero exit, or taken with a "WARNING: " in a finished run, within
// bounded time and memory.

#include <gtest/gtest.h>

#include <fstream>

#include "support/damagedRun.h"
#include "support/sharedData.h"

namespace {

//! a case that appends `line` to the control file
DamageCase controlLine(const std::string& line, DamageCase::Outcome outcome,
                       const std::string& category = "control-value", const std::string& expectedLogText = "") {
  DamageCase damageCase;
  // one line per case in the corpus counts, also for cases of two control lines
  std::string shown = line;
  for (char& character : shown)
    if (character == '\n') character = ';';
  damageCase.name = "tervanein '" + shown + "'";
  damageCase.category = category;
  damageCase.outcome = outcome;
  damageCase.expectedLogText = expectedLogText;
  damageCase.apply = [line](const std::string& folder) {
    std::ofstream control(folder + "/tervanein", std::ios::app);
    control << line << "\n";
  };
  return damageCase;
}

}  // namespace

TEST(DamagedControlFileCorpus, AbsurdValuesAreRefusedOrReplaced) {
  const std::vector<DamageCase> cases = {
      controlLine("cohpsteps 0", DamageCase::refused),
      controlLine("cohpsteps -1", DamageCase::refused),
      // grid sizes past what an int can count, however much memory the machine has
      controlLine("cohpsteps 2147483647", DamageCase::refused, "count-int-max"),
      controlLine("cohpsteps 2147483648", DamageCase::refused),
      controlLine("cohpsteps 9223372036854775808", DamageCase::refused, "count-2^63"),
      // window ends whose difference overflows, and a window too wide for a grid of its own
      controlLine("cohpstartenergy -1e308\ncohpendenergy 1e308", DamageCase::refused, "non-finite-huge"),
      controlLine("cohpendenergy 1e308", DamageCase::refused, "non-finite-huge"),
      // overlap cut-off radii far beyond any cell, and a negative one
      controlLine("overlapCutOffRadius 10000", DamageCase::refused),
      controlLine("overlapCutOffRadius 1e308", DamageCase::refused, "non-finite-huge"),
      controlLine("overlapCutOffRadius -1", DamageCase::refused, "count-negative"),
      // plots a million cells long, or sampled at 2e9 points per Angstrom
      controlLine("printLCAORealSpaceWavefunction kpoint 1 coordinates -1000000 0 0 coordinates 0.5 0.5 0.5",
                  DamageCase::refused),
      controlLine("printPAWRealSpaceWavefunction kpoint 1 coordinates -1000000 0 0 coordinates 0.5 0.5 0.5",
                  DamageCase::refused),
      controlLine("printLCAORealSpaceWavefunction kpoint 1 coordinates 0 0 0 coordinates 1 1 1 box "
                  "pointsPerAngstrom 2000000000",
                  DamageCase::refused),
      // bins of 1e-300 Angstrom between bonds of different lengths
      controlLine("cohpgenerator from 2 to 4\nBWDF 1e-300", DamageCase::refused),
      controlLine("GaussianSmearingWidth -1", DamageCase::refused, "count-negative"),
      // a chain search reaching 1e300 Angstrom is an unusable line; the rest of the run goes on
      controlLine("cobigenerator from 0 to 1e300 angle 180 type Si type Si type Si", DamageCase::warnedAndFinished),
      controlLine("useDecimalPlaces 99999999999999999999", DamageCase::warnedAndFinished, "count-2^63"),
      // a numeric value that is no number counts as 0, and the run log says so
      controlLine("cohpstartenergy nan", DamageCase::warnedAndFinished, "non-finite-nan",
                  "WARNING: the value \"nan\" after \"cohpstartenergy\" in tervanein is not a number; it counts as 0"),
      controlLine("cohpendenergy xyz", DamageCase::warnedAndFinished, "control-value",
                  "WARNING: the value \"xyz\" after \"cohpendenergy\" in tervanein is not a number; it counts as 0"),
      controlLine("EwaldAccuracy nan", DamageCase::warnedAndFinished, "non-finite-nan",
                  "WARNING: the value \"nan\" after \"EwaldAccuracy\" in tervanein is not a number; it counts as 0"),
      controlLine("cohpsteps xyz", DamageCase::refused, "control-value",
                  "WARNING: the value \"xyz\" after \"cohpsteps\" in tervanein is not a number; it counts as 0"),
  };
  runDamageCorpus(sourcePath("tests/data/qe/si"), "skipCOHP\nskipCOBI\n", cases);
}
