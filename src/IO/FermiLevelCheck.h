#pragma once
// The bands of a calculation, kept by a reader from when it has read their energies and
// occupations to when it delivers the Fermi level, which is then held against them
// (see FermiLevelEvidence).

#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <string>
#include <vector>

class PWKpoint;

//! The k-points are not kept alive: the plane-wave crystal that owns them may be freed first.
class FermiLevelCheck {
 public:
  //! keeps kpoints, whose bands hold electronsPerState electrons each when full
  void keepBands(const std::vector<boost::shared_ptr<PWKpoint>>& kpoints, double electronsPerState);
  //! FermiLevelEvidence::problem of fermiLevel (eV) against the kept bands; empty when it fits,
  //! or when no bands are kept or they are gone
  std::string problem(double fermiLevel, const std::string& fermiWhat, const std::string& bandSource) const;
  //! writes the "ERROR: " line of problem and throws unless it is empty
  void require(double fermiLevel, const std::string& fermiWhat, const std::string& bandSource) const;

 private:
  std::vector<boost::weak_ptr<PWKpoint>> _kpoints;
  double _electronsPerState = 2.0;
};
