#include "IO/FermiLevelCheck.h"

#include "IO/FermiLevelEvidence.h"
#include "PW/PWKpoint.h"
#include "utils/errors.h"

void FermiLevelCheck::keepBands(const std::vector<boost::shared_ptr<PWKpoint>>& kpoints, double electronsPerState) {
  _kpoints.assign(kpoints.begin(), kpoints.end());
  _electronsPerState = electronsPerState;
}

std::string FermiLevelCheck::problem(double fermiLevel, const std::string& fermiWhat,
                                     const std::string& bandSource) const {
  std::vector<boost::shared_ptr<PWKpoint>> kpoints;
  kpoints.reserve(_kpoints.size());
  for (const auto& kept : _kpoints) {
    boost::shared_ptr<PWKpoint> kpoint = kept.lock();
    if (!kpoint) return std::string();
    kpoints.push_back(kpoint);
  }
  if (kpoints.empty()) return std::string();
  FermiLevelEvidence evidence(fermiLevel, _electronsPerState);
  evidence.addBands(kpoints);
  return evidence.problem(fermiWhat, bandSource);
}

void FermiLevelCheck::require(double fermiLevel, const std::string& fermiWhat, const std::string& bandSource) const {
  const std::string message = problem(fermiLevel, fermiWhat, bandSource);
  if (!message.empty()) throwWithErrorLine(message);
}
