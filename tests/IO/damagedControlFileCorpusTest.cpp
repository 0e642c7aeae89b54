// Absurd values in the control file: each is refused with an "ERROR: " line
// and a non-zero exit, or taken with a "WARNING: " in a finished run, within
// bounded time and memory.

#include <gtest/gtest.h>

#include <fstream>

#include "support/damagedRun.h"
#include "support/sharedData.h"

namespace {

//! a case that appends `line` to the control file
DamageCase controlLine(const std::string& line, DamageCase::Outcome outcome) {
  DamageCase damageCase;
  damageCase.name = "tervanein '" + line + "'";
  damageCase.category = "control-value";
  damageCase.outcome = outcome;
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
  };
  runDamageCorpus(sourcePath("tests/data/qe/si"), "skipCOHP\nskipCOBI\n", cases);
}
