#include "Projection/rmspReport.h"

#include <cmath>
#include <locale>
#include <sstream>

RMSpBlock rmspBlock(const Eigen::VectorXd& meanSquares, const Eigen::VectorXd& lowest,
                    const Eigen::VectorXd& highest) {
  RMSpBlock block;
  // The total is the mean of the squares, taken before the roots of the bands.
  block.total = std::sqrt(meanSquares.sum() / static_cast<double>(meanSquares.size()));
  block.rmsp = meanSquares.cwiseSqrt();
  // The normalisation divides by the difference of the squares of the extreme moduli.
  block.normalisedRmsp = block.rmsp.cwiseQuotient((highest.cwiseAbs2() - lowest.cwiseAbs2()));
  const double H = highest.maxCoeff();
  const double L = lowest.minCoeff();
  block.normalisedTotal = block.total / (H * H - L * L);
  return block;
}

std::string rmspFileBlock(int kpointNumber, int spinNumber, const RMSpBlock& block) {
  std::ostringstream text;
  text.imbue(std::locale::classic());
  text << "Root-mean-square of the projection (RMSp) for k-point " << kpointNumber << " of spin " << spinNumber
       << "\n";
  for (Eigen::Index n = 0; n < block.rmsp.size(); ++n) {
    text << "Band " << n + 1 << " RMSp = " << block.rmsp(n) << " NRMSp = " << block.normalisedRmsp(n) << "\n";
  }
  text << "Total RMSp = " << block.total << " NRMSp = " << block.normalisedTotal << "\n\n";
  return text.str();
}
