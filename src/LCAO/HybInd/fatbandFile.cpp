/*
 * Formats and writes the fat-band file of one atom's orbital or shell. writeFatbandFile first runs
 * checkKpoint on every weight-0 k-point, so a missing spin, band or row throws before the file is
 * opened. It then writes the title, and for each weight-0 k-point the line from fatbandKpointLine
 * followed by one line per spin and band.
 */
#include "LCAO/HybInd/fatbandFile.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "IO/resultFiles.h"
#include "utils/errors.h"
#include "utils/formatted.h"

namespace {

//! throws with an "ERROR: " line unless the k-point holds energies and weights of
//! every spin and band and the rows are inside its weight matrices
void checkKpoint(const std::string& filename, const HybIndKpoint& kpoint, std::size_t spins, std::size_t bands,
                 const std::vector<int>& rows) {
  const std::vector<Eigen::MatrixXd>& weights = kpoint.getNormalizedCoefficientMatrix();
  const std::vector<Eigen::VectorXd>& energies = kpoint.getEigenvalueLists();
  const std::string where = filename + ": k-point " + std::to_string(kpoint.getIndex() + 1);
  if (weights.size() < spins || energies.size() < spins)
    throwWithErrorLine(where + " holds weights of " + std::to_string(weights.size()) + " and energies of " +
                       std::to_string(energies.size()) + " spins, " + std::to_string(spins) + " needed");
  for (std::size_t spin = 0; spin < spins; ++spin) {
    // A band counts only if both its weight column and its energy exist: 20 weight columns and 18
    // energies give 18, too few when 20 bands are needed.
    const Eigen::Index available = std::min<Eigen::Index>(weights[spin].cols(), energies[spin].size());
    if (available < static_cast<Eigen::Index>(bands))
      throwWithErrorLine(where + " holds " + std::to_string(available) + " bands of spin " +
                         std::to_string(spin + 1) + ", " + std::to_string(bands) + " needed");
    // Rows are 0-based indices into the weight matrix; the message shows them 1-based.
    for (int row : rows)
      if (row < 0 || row >= weights[spin].rows())
        throwWithErrorLine(where + " has no weight of basis function " + std::to_string(row + 1));
  }
}

}  // namespace

std::string fatbandFilename(const std::string& atomLabel, const std::string& orbitalName) {
  // For "Ga1" and "4p" this gives "FATBAND_Ga1_4p.tervane".
  return "FATBAND_" + atomLabel + "_" + orbitalName + ".tervane";
}

std::string fatbandKpointLine(int kpointNumber, const Eigen::Vector3d& coordinatesFrac) {
  std::string coordinates[3];
  std::size_t width = 0;
  for (int i = 0; i < 3; ++i) {
    coordinates[i] = formatted("%1.14f", coordinatesFrac(i));
    // All widths are measured before any padding. For (0.5, -0.25, 0) the texts have 16, 17 and 16
    // characters, so the two unsigned ones get one leading blank and the digits line up.
    width = std::max(width, coordinates[i].size());
  }
  std::string line = "# K-Point " + std::to_string(kpointNumber) + " : ";
  for (int i = 0; i < 3; ++i) {
    if (i > 0) line += ' ';
    line += std::string(width - coordinates[i].size(), ' ') + coordinates[i];
  }
  return line;
}

void writeFatbandFile(const std::string& filename, const std::string& atomLabel, const std::string& orbitalName,
                      const std::vector<HybIndKpointPtr>& kpoints, std::size_t spins, std::size_t bands,
                      double fermiLevel, const std::vector<int>& rows) {
  for (const HybIndKpointPtr& kpoint : kpoints)
    if (kpoint->getWeight() == 0.0) checkKpoint(filename, *kpoint, spins, bands, rows);

  ResultCFile file(filename);
  std::FILE* out = file.get();
  std::fprintf(out, "# FATBAND for %s %s NBANDS %zu\n", atomLabel.c_str(), orbitalName.c_str(), bands);
  for (std::size_t k = 0; k < kpoints.size(); ++k) {
    const HybIndKpoint& kpoint = *kpoints[k];
    if (kpoint.getWeight() != 0.0) continue;
    // The number is the 1-based position in the whole list, weighted k-points included, so a path
    // after four weighted k-points starts at 5.
    const int number = static_cast<int>(k) + 1;
    std::fprintf(out, "%s\n", fatbandKpointLine(number, kpoint.getCoordinatesFrac()).c_str());
    for (std::size_t spin = 0; spin < spins; ++spin) {
      const Eigen::MatrixXd& weights = kpoint.getNormalizedCoefficientMatrix()[spin];
      const Eigen::VectorXd& energies = kpoint.getEigenvalueLists()[spin];
      for (std::size_t band = 0; band < bands; ++band) {
        double weight = 0.0;
        // The band's weight is the sum over the requested rows, so a shell's line adds up its
        // functions.
        for (int row : rows) weight += weights(row, static_cast<Eigen::Index>(band));
        const double values[2] = {energies(static_cast<Eigen::Index>(band)) - fermiLevel, weight};
        // A non-finite value is reported with its band, k-point and spin: index 0 names the
        // energy, index 1 the weight.
        requireFiniteResults(values, 2, filename, [&](std::size_t i) {
          return std::string(i == 0 ? "the energy" : "the weight") + " of band " + std::to_string(band + 1) +
                 " at k-point " + std::to_string(number) + ", spin " + std::to_string(spin + 1);
        });
        std::fprintf(out, "%1d %16.3f %16.3f\n", number, values[0], values[1]);
      }
    }
  }
  // Reached only after every line has been printed.
  file.commit();
}
