// Absurd values in the control file: each is refused with an "ERROR: " line
// and a non-zero exit, or taken with a "WARNING: " in a finished run, within
// bounded time and memory.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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
      // cut-off radii that keep no pair of atoms: warned of, and the bands, held by more than their
      // whole without the overlaps of neighbours, named with a radius that holds them
      controlLine("overlapCutOffRadius 0.1", DamageCase::warnedAndFinished, "control-range",
                  "WARNING: overlapCutOffRadius 0.1 Angstrom in tervanein is shorter than the shortest distance "
                  "between two atoms, 2.35"),
      controlLine("overlapCutOffRadius 1e-9", DamageCase::warnedAndFinished, "control-range",
                  "WARNING: overlapCutOffRadius 1e-09 Angstrom in tervanein is shorter than the shortest distance "
                  "between two atoms, 2.35"),
  };
  runDamageCorpus(sourcePath("tests/data/qe/si"), "skipCOHP\nskipCOBI\n", cases);
}

// Every numeric value read by one rule, bounded energy grids, and requests the run cannot
// honour named in the run log.
TEST(DamagedControlFileCorpus, ValuesAreReadWholeAndBoundedOrNamed) {
  std::vector<DamageCase> cases = {
      // energy grids of 40 million and 10 million points, refused before any work
      controlLine("cohpstartenergy -1e6\ncohpendenergy 1e6", DamageCase::refused, "energy-grid",
                  "ERROR: The energy grid for bonding analysis would have 40000000 points, more than the 1000000 that "
                  "can be used; check cohpsteps and cohpstartenergy and cohpendenergy in tervanein."),
      controlLine("cohpsteps 10000000", DamageCase::refused, "energy-grid",
                  "would have 10000000 points, more than the 1000000 that can be used"),
      controlLine("cohpsteps 1e7", DamageCase::refused, "energy-grid",
                  "would have 10000000 points, more than the 1000000 that can be used"),
      controlLine("cohpstartenergy 5\ncohpendenergy -5", DamageCase::warnedAndFinished, "control-range",
                  "WARNING: the energy window from 5 to -5 eV (cohpstartenergy and cohpendenergy in tervanein) "
                  "starts above its end; it is taken from -5 to 5 eV."),
      controlLine("GaussianSmearingWidth 1e308", DamageCase::refused, "non-finite-huge",
                  "ERROR: the line \"GaussianSmearingWidth 1e308\" of tervanein is refused: GaussianSmearingWidth "
                  "takes a width in eV greater than 0 and at most 1000."),
      controlLine("GaussianSmearingWidth 1e400", DamageCase::refused, "non-finite-huge",
                  "ERROR: \"GaussianSmearingWidth\" must be a positive width in eV."),
      controlLine("overlapCutOffRadius -5.O", DamageCase::refused, "control-value",
                  "ERROR: overlapCutOffRadius in tervanein is 0, but the cut-off radius"),
      controlLine("overlapCutOffRadius inf", DamageCase::refused, "non-finite-inf",
                  "\"inf\" after \"overlapCutOffRadius\" in tervanein is not a number; it counts as 0"),
      controlLine("useDecimalPlaces 2,5", DamageCase::warnedAndFinished, "control-value",
                  "WARNING: the value \"2,5\" after \"useDecimalPlaces\" in tervanein is not a number; it counts as 0"),
      controlLine("RealSpaceHamiltonian layers 1e5", DamageCase::refused, "control-range",
                  "ERROR: the line \"RealSpaceHamiltonian layers 1e5\" of tervanein is refused: RealSpaceHamiltonian "
                  "takes after \"layers\" a whole number of lattice layers from 0 to 50, not 1e5."),
      controlLine("RealSpaceOverlap layers -5.O", DamageCase::warnedAndFinished, "control-value",
                  "\"-5.O\" after \"RealSpaceOverlap layers\" in tervanein is not a number; it counts as 0"),
      controlLine("EwaldSum 1.5 1.5 -2 0 x", DamageCase::warnedAndFinished, "control-value",
                  "WARNING: EwaldSum 1.5 in tervanein names a splitting parameter named before; it is summed once.\n"
                  "WARNING: EwaldSum -2 in tervanein is no splitting parameter (a finite number greater than 0); it "
                  "is skipped."),
      controlLine("BWDF 1e400", DamageCase::warnedAndFinished, "non-finite-huge",
                  "WARNING: the line \"BWDF 1e400\" of tervanein asks for bins of inf Angstrom; BWDF takes a width "
                  "greater than 0 and at most 100 Angstrom, so the bins are 0.02 Angstrom wide."),
      // 1e9 points per Angstrom along a line: bounded like a box
      controlLine("printLCAORealSpaceWavefunction kpoint 1 coordinates 0 0 0 coordinates 1 1 1 pointsPerAngstrom 1e9",
                  DamageCase::refused, "plot-size", "is 1e+09, more than the 4194304 that can be used"),
      controlLine("printPAWRealSpaceWavefunction kpoint 1e9 coordinates 0 0 0 coordinates 1 1 1 box",
                  DamageCase::warnedAndFinished, "plot-kpoint",
                  "WARNING: the plot request \"printPAWRealSpaceWavefunction kpoint 1e9 coordinates 0 0 0 coordinates "
                  "1 1 1 box\" of tervanein names k-point 1e9, but the calculation has "),
      controlLine("printPAWRealSpaceWavefunction kpoint 0 coordinates 0 0 0 coordinates 1 1 1 box",
                  DamageCase::warnedAndFinished, "plot-kpoint", "names k-point 0, but the calculation has "),
      controlLine("printPAWRealSpaceWavefunction kpoint 1 coordinates 0 0 0 coordinates 1 1 1 box bandlist x",
                  DamageCase::warnedAndFinished, "plot-band",
                  "WARNING: band number 0 of the plot request \"printPAWRealSpaceWavefunction kpoint 1 coordinates "
                  "0 0 0 coordinates 1 1 1 box bandlist x\" is not between 1 and "),
      controlLine("printPAWRealSpaceWavefunction kpoint 1 coordinates 0 0 0 coordinates 1 1 1 box bandlist 1.5",
                  DamageCase::warnedAndFinished, "plot-band",
                  "WARNING: the value \"1.5\" after \"bandlist\" in tervanein is not a whole number; it counts as 1"),
      // a keyword whose line stops before its value: its default holds, and the run says so
      controlLine("cohpsteps", DamageCase::warnedAndFinished, "control-missing",
                  "WARNING: the line \"cohpsteps\" of tervanein gives cohpsteps no value: cohpsteps takes one "
                  "value, so its default holds."),
      controlLine("overlapCutOffRadius", DamageCase::warnedAndFinished, "control-missing",
                  "WARNING: the line \"overlapCutOffRadius\" of tervanein gives overlapCutOffRadius no value"),
      controlLine("RealSpaceOverlap layers", DamageCase::warnedAndFinished, "control-missing",
                  "WARNING: the line \"RealSpaceOverlap layers\" of tervanein gives no number after \"layers\": "
                  "RealSpaceOverlap takes \"layers <n>\", so its default holds (layers 0)."),
      // an atom and itself in the same cell are no bond: the line is refused, and quoted
      controlLine("cohpbetween atom 1 atom 1\ncohpbetween atom 1 atom 2", DamageCase::warnedAndFinished, "bond-line",
                  "WARNING: a cohpbetween line of the tervanein file pairs atom 1 with itself in the same cell: that "
                  "is no bond, and its curves would be the atom's on-site terms; a bond to one of its images names "
                  "the image's cell (\"cell 1 0 0\").\nWARNING: ignoring line \"cohpbetween atom 1 atom 1\""),
  };
  // the control file saved as UTF-16: every letter beside a NUL byte
  DamageCase utf16;
  utf16.name = "tervanein saved as UTF-16";
  utf16.category = "control-encoding";
  utf16.outcome = DamageCase::refused;
  utf16.expectedLogText = "ERROR: tervanein is not text: it holds NUL bytes";
  utf16.apply = [](const std::string& folder) {
    std::ifstream in(folder + "/tervanein", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string wide = "\xFF\xFE";
    for (const char character : text) wide += std::string(1, character) + '\0';
    std::ofstream(folder + "/tervanein", std::ios::binary | std::ios::trunc) << wide;
  };
  utf16.check = [](const std::string& folder) {
    std::ifstream log(folder + "/tervaneout", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    return text.find('\0') == std::string::npos ? std::string() : std::string("tervaneout holds NUL bytes");
  };
  cases.push_back(utf16);
  runDamageCorpus(sourcePath("tests/data/qe/si"), "skipCOHP\nskipCOBI\n", cases);
}
