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
      // numbers are read whole: a slip in one is no number, not the digits before it
      controlLine("cohpstartenergy -5.O", DamageCase::warnedAndFinished, "control-value",
                  "WARNING: the value \"-5.O\" after \"cohpstartenergy\" in tervanein is not a number; it counts as 0"),
      controlLine("cohpgenerator from 2,5 to 3,5", DamageCase::warnedAndFinished, "bond-line",
                  "WARNING: There is a syntax error in a cohpgenerator line in the tervanein file.\nWARNING: ignoring "
                  "line \"cohpgenerator from 2,5 to 3,5\""),
      // a bond 1e5 cells long: the aliasing check costs no more than for a short one
      controlLine("cohpbetween atom 2 atom 1 cell 1e5 1e5 1e5", DamageCase::warnedAndFinished, "bond-cell",
                  "1 bond is the image of a shorter one"),
      // a line a million cells long: more points than a plot may hold
      controlLine("printLCAORealSpaceWavefunction kpoint 1 coordinates 0 0 0 coordinates 1e6 1e6 1e6 "
                  "pointsPerAngstrom 1",
                  DamageCase::refused, "plot-size", "more than the 4194304 that can be used"),
      controlLine("printPAWRealSpaceWavefunction kpoint 1 coordinates 0 0 0 coordinates 1e6 1e6 1e6 "
                  "pointsPerAngstrom 1",
                  DamageCase::refused, "plot-size", "more than the 4194304 that can be used"),
      // a box of a few points on a grid of 38400 divisions per axis, which the Fourier transform covers whole
      controlLine("printPAWRealSpaceWavefunction kpoint 1 box coordinates 0 0 0 coordinates 0.0001 0.0001 0.0001 "
                  "pointsPerAngstrom 10000",
                  DamageCase::refused, "plot-size", "ERROR: The Fourier transform of a boxed wave-function plot"),
      // cut-off radii that keep no pair of atoms
      controlLine("overlapCutOffRadius 0.1", DamageCase::warnedAndFinished, "control-range",
                  "WARNING: overlapCutOffRadius 0.1 Angstrom in tervanein is shorter than the shortest distance "
                  "between two atoms, 2.35"),
      controlLine("overlapCutOffRadius 1e-9", DamageCase::warnedAndFinished, "control-range",
                  "WARNING: overlapCutOffRadius 1e-09 Angstrom in tervanein is shorter than the shortest distance "
                  "between two atoms, 2.35"),
  };
  runDamageCorpus(sourcePath("tests/data/qe/si"), "skipCOHP\nskipCOBI\n", cases);
}
