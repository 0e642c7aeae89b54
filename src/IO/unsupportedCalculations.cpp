#include "IO/unsupportedCalculations.h"

#include "utils/errors.h"
#include "utils/tervaneCout.h"

void refuseCalculationKind(const std::string& file, const std::string& kind, const std::string& instead) {
  // The recognition of the program leaves its line open ("detecting used PAW program...").
  if (tervaneCoutPtr) *tervaneCoutPtr << "\n";
  throwWithErrorLines({file + ": " + kind + ".", instead + "."}, file + ": " + kind);
}
