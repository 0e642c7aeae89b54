#pragma once
// What the ABINIT reader tests share: the real calculations under
// tests/data/abinit/, a working folder that the reader sees as ".", small
// synthetic calculations written file by file, and the k-point set-up that the
// plane-wave crystal performs before it asks the reader for G-vectors and bands.

#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>

#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "IO/QCProgramABINIT.h"
#include "PW/PWKpoint.h"
#include "support/damagedRun.h"
#include "support/sharedData.h"

namespace abinitTest {

//! the folder of the committed ABINIT calculation name (si, fe, si_k2, gaas)
inline std::string calculationFolder(const std::string& name) {
  return sourcePath("tests/data/abinit/" + name);
}

//! a scratch copy, named scratch, of the committed ABINIT calculation name whose only data set is
//! Si.xml, with that data set beside it and its "files" file naming it there; the folder's path
inline std::string copyWithSiDataSetBeside(const std::string& name, const std::string& scratch) {
  const std::string folder = copyCalculationFolder(calculationFolder(name), scratch);
  boost::filesystem::copy_file(sourcePath("tests/data/abinit/psp/Si.xml"), folder + "/Si.xml");
  if (!damage::replaceFirst(folder + "/" + name + ".files", "\\.\\./psp/Si\\.xml", "Si.xml")) {
    throw std::runtime_error(name + ".files names no ../psp/Si.xml");
  }
  return folder;
}

//! makes folder the working directory for the lifetime of the object
class InFolder {
 public:
  explicit InFolder(const std::string& folder) : _previous(boost::filesystem::current_path()) {
    boost::filesystem::current_path(folder);
  }
  ~InFolder() { boost::filesystem::current_path(_previous); }
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

 private:
  boost::filesystem::path _previous;
};

//! writes text to folder/name
inline void writeText(const std::string& folder, const std::string& name, const std::string& text) {
  std::ofstream file(folder + "/" + name, std::ios::binary | std::ios::trunc);
  file << text;
}

//! a "files" file for the main output "calc.abo", the output root "calc_o" and dataSets
inline std::string filesFileText(const std::vector<std::string>& dataSets) {
  std::string text = "calc.abi\ncalc.abo\ncalc_i\ncalc_o\ncalc_t\n";
  for (const std::string& dataSet : dataSets) text += dataSet + "\n";
  return text;
}

//! the outvars header line of ABINIT's main output
inline const std::string& outvarsHeaderLine() {
  static const std::string line = " -outvars: echo values of variables after computation  --------\n";
  return line;
}

//! the k-points and bands of the reader's calculation, as the plane-wave crystal builds them
//! (spins, bands, k-points, weights and plane-wave counts from the reader)
inline std::vector<PWKpointPtr> setUpKpoints(QCProgramABINIT& reader) {
  const int spins = reader.getNumberOfSpins();
  const int bands = reader.getNumberOfBands();
  Eigen::Matrix3Xd coordinates;
  Eigen::VectorXd weights;
  const int count = reader.getFractionalKpointsAndWeights(&coordinates, &weights);
  const std::vector<int> planewaves = reader.getNumberOfPlanewavesAtKpoint();
  std::vector<PWKpointPtr> kpoints;
  for (int k = 0; k < count; ++k) {
    auto kpoint = boost::make_shared<PWKpoint>(coordinates.col(k), weights(k), k);
    kpoint->setNumberOfSpins(spins);
    kpoint->setupBands(bands, planewaves.at(static_cast<std::size_t>(k)), spins, 1.0);
    kpoints.push_back(kpoint);
  }
  return kpoints;
}

}  // namespace abinitTest
