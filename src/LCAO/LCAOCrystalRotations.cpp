// Rotations of the local basis after the post-processing: one rotation of every atom
// read from the control file, or each atom's basis turned towards its shortest bonds.
// Only the representation changes (S(k) and C_s of every k-point); band energies, band
// overlaps and every basis-independent total stay as they are.

#include <Eigen/Geometry>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <locale>
#include <sstream>
#include <string>

#include "IO/readers.h"
#include "LCAO/BasisRotation.h"
#include "LCAO/LCAOCrystal.h"
#include "common/keywords.h"
#include "common/parameters.h"
#include "math/latticeBox.h"
#include "utils/errors.h"
#include "utils/tervaneCout.h"

namespace {

//! degrees in one radian, 180/pi as a double
constexpr double degreesPerRadian = 57.29577951308232;
//! axis components at most this large (in magnitude) make a zero axis
constexpr double zeroAxisTolerance = 1e-12;
//! bonds not longer than this are no bonds (an atom and itself), Angstrom
constexpr double shortestBondLength = 0.1;
//! a second bond within this angle of the opposite of the first adds no direction, degrees
constexpr double antiparallelTolerance = 0.1;
//! images of the atoms are searched first this many cells away in each lattice direction
constexpr int bondSearchRange = 1;
//! a bond beyond those cells replaces the best one of them only when shorter by more than
//! this fraction: equal bonds differ by rounding, and the first cells' choice among them stays
constexpr double fartherBondMargin = 1e-12;

//! the cosine clamped to the domain of acos, so that rounding cannot give not-a-number
double clampedAcos(double cosine) { return std::acos(std::max(-1.0, std::min(1.0, cosine))); }

//! v normalised; the zero vector stays zero
Eigen::Vector3d normalisedOrZero(const Eigen::Vector3d& v) {
  const double norm = v.norm();
  return norm > 0.0 ? Eigen::Vector3d(v / norm) : v;
}

//! calls visit(partnerFrac, bond, farther) for every candidate bond of the atom at atomFrac:
//! first those to the images within bondSearchRange cells (farther false), then, in an
//! oblique cell, those beyond them that may be no longer than reach(), the length of the
//! best bond so far (farther true); each part atom by atom and, per atom, translations
//! with the first component slowest
template <class Visit, class Reach>
void forEachCandidateBond(const std::vector<AtomPtr>& atoms, const Eigen::Matrix3d& latticeReal,
                          const Eigen::Vector3d& atomFrac, Visit visit, Reach reach) {
  for (const AtomPtr& atom : atoms) {
    for (int t1 = -bondSearchRange; t1 <= bondSearchRange; ++t1) {
      for (int t2 = -bondSearchRange; t2 <= bondSearchRange; ++t2) {
        for (int t3 = -bondSearchRange; t3 <= bondSearchRange; ++t3) {
          const Eigen::Vector3d partner = atom->getCoordinatesFrac() + Eigen::Vector3d(t1, t2, t3);
          visit(partner, Eigen::Vector3d(latticeReal * (partner - atomFrac)), false);
        }
      }
    }
  }
  // Without a bond yet, each lattice vector leads to an image of the atom itself, and
  // at most two of the six go to the partner or against the first bond.
  const double radius = reach();
  const double limit = std::isfinite(radius) ? radius : latticeReal.colwise().norm().maxCoeff();
  for (const AtomPtr& atom : atoms) {
    const LatticeBox box = latticeBoxWithin(latticeReal, limit, atom->getCoordinatesFrac() - atomFrac);
    for (long t1 = static_cast<long>(box.lower(0)); t1 <= static_cast<long>(box.upper(0)); ++t1) {
      for (long t2 = static_cast<long>(box.lower(1)); t2 <= static_cast<long>(box.upper(1)); ++t2) {
        for (long t3 = static_cast<long>(box.lower(2)); t3 <= static_cast<long>(box.upper(2)); ++t3) {
          if (std::max({std::labs(t1), std::labs(t2), std::labs(t3)}) <= bondSearchRange) continue;
          const Eigen::Vector3d partner = atom->getCoordinatesFrac() + Eigen::Vector3d(double(t1), double(t2), double(t3));
          visit(partner, Eigen::Vector3d(latticeReal * (partner - atomFrac)), true);
        }
      }
    }
  }
}

//! whether a bond of the given length replaces the best one so far
bool isShorter(double length, double bestLength, bool farther) {
  return farther ? length < bestLength * (1.0 - fartherBondMargin) : length < bestLength;
}

}  // namespace

Eigen::Matrix3d LCAOCrystal::setupRotationMatrix(double angle, Eigen::Vector3d const& axis) {
  const double c = std::cos(angle);
  const double s = std::sin(angle);
  const double t = 1.0 - c;
  const double ux = axis.x(), uy = axis.y(), uz = axis.z();
  Eigen::Matrix3d rotation;
  rotation << ux * ux + (1.0 - ux * ux) * c, t * ux * uy - s * uz, t * ux * uz + s * uy,  //
      t * ux * uy + s * uz, uy * uy + (1.0 - uy * uy) * c, t * uy * uz - s * ux,          //
      t * ux * uz - s * uy, t * uy * uz + s * ux, uz * uz + (1.0 - uz * uz) * c;
  return rotation;
}

void LCAOCrystal::rotateBasisfunctions() {
  if (!checkForInsensitiveKeywordInFile(controlFilename, basisRotationKeyword)) return;

  std::istringstream parameters(readStringAfterInsensitiveKeywordFromFile(controlFilename, basisRotationKeyword));
  parameters.imbue(std::locale::classic());
  // each of the four read whole: "4,5" is no angle of 4 degrees
  double x = 0.0, y = 0.0, z = 0.0, angle = 0.0;
  const bool read = readWholeValue(parameters, x) && readWholeValue(parameters, y) && readWholeValue(parameters, z) &&
                    readWholeValue(parameters, angle);
  const Eigen::Vector3d axis(x, y, z);

  if (!read || !axis.allFinite() || !std::isfinite(angle) || (axis.array().abs() <= zeroAxisTolerance).all() ||
      angle == 0.0) {
    *tervaneCoutPtr << std::endl
                    << "WARNING: " << basisRotationKeyword
                    << " was selected but its parameters could not be read successfully.\n"
                    << "WARNING: Check the manual. Proceeding without rotating the basis." << std::endl;
    printInfoLine("The line reads \"" + basisRotationKeyword + " <x> <y> <z> <angle in degrees>\"; " +
                  userGuideSection("Keyword reference") + " describes it.");
    return;
  }

  *tervaneCoutPtr << std::endl
                  << "rotating the local basis by " << angle << " degrees around " << axis.transpose() << "..."
                  << std::flush;
  const BasisRotation rotation(axis, angle);
  rotation.rotateAllBasisfunctions(*this);
}

bool LCAOCrystal::rotateBasisToShortestBondPart1(const Eigen::Vector3d& atomFrac, Eigen::Vector3d& firstBond,
                                                 Eigen::Vector3d& partnerFrac, Eigen::Vector3d& axis,
                                                 double& angle) const {
  double bestLength = DBL_MAX;
  bool found = false;
  forEachCandidateBond(
      _atoms, _unitCell->getLatticeReal(), atomFrac,
      [&](const Eigen::Vector3d& partner, const Eigen::Vector3d& bond, bool farther) {
        const double length = bond.norm();
        if (isShorter(length, bestLength, farther) && length > shortestBondLength) {
          bestLength = length;
          firstBond = bond / length;
          partnerFrac = partner;
          found = true;
        }
      },
      [&] { return found ? bestLength : HUGE_VAL; });
  axis = Eigen::Vector3d::Zero();
  angle = 0.0;
  if (!found) return false;

  const Eigen::Vector3d x = Eigen::Vector3d::UnitX();
  if (firstBond == x || firstBond == -x) return true;
  axis = normalisedOrZero(x.cross(firstBond));
  angle = clampedAcos(firstBond.dot(x));
  return true;
}

bool LCAOCrystal::rotataBasisToShortedBondPart2(const Eigen::Vector3d& atomFrac, const Eigen::Vector3d& firstBond,
                                                const Eigen::Vector3d& partnerFrac, const Eigen::Vector3d& currentX,
                                                const Eigen::Vector3d& currentY, double& angle,
                                                Eigen::Vector3d& axis) const {
  double bestLength = DBL_MAX;
  bool found = false;
  Eigen::Vector3d secondBond = Eigen::Vector3d::Zero();
  forEachCandidateBond(
      _atoms, _unitCell->getLatticeReal(), atomFrac,
      [&](const Eigen::Vector3d& partner, const Eigen::Vector3d& bond, bool farther) {
        const double length = bond.norm();
        if (!(isShorter(length, bestLength, farther) && length > shortestBondLength) || partner == partnerFrac) return;
        const Eigen::Vector3d direction = bond / length;
        if (180.0 - clampedAcos(firstBond.dot(direction)) * degreesPerRadian <= antiparallelTolerance) return;
        bestLength = length;
        secondBond = direction;
        found = true;
      },
      [&] { return found ? bestLength : HUGE_VAL; });
  angle = 0.0;
  axis = Eigen::Vector3d::Zero();
  if (!found) return false;
  if (secondBond == firstBond || secondBond == -firstBond) return true;

  const Eigen::Vector3d normal = normalisedOrZero(secondBond.cross(firstBond));
  const Eigen::Vector3d perpendicular = normalisedOrZero(firstBond.cross(normal));
  axis = normalisedOrZero(currentY.cross(perpendicular));
  angle = clampedAcos(currentY.dot(perpendicular));
  // The second rotation turns about the atom's current x axis. Both y and the target lie
  // in the plane perpendicular to it, so the angle from y to the target is positive when
  // y x target points along that axis and negative when it points against it.
  if (axis.dot(currentX) < 0.0) angle = -angle;
  return true;
}

void LCAOCrystal::rotateBasisToShortestBond() {
  if (!checkForInsensitiveKeywordInFile(controlFilename, autoRotationKeyword)) return;
  *tervaneCoutPtr << std::endl << "adjusting spatial orientation of local basis set..." << std::endl;

  for (int i = 0; i < getAtomSize(); ++i) {
    const Eigen::Vector3d atomFrac = _atoms[static_cast<size_t>(i)]->getCoordinatesFrac();
    Eigen::Vector3d firstBond, partnerFrac, firstAxis;
    double firstAngle = 0.0;
    if (!rotateBasisToShortestBondPart1(atomFrac, firstBond, partnerFrac, firstAxis, firstAngle)) continue;
    const Eigen::Matrix3d firstRotation =
        firstAngle == 0.0 ? Eigen::Matrix3d::Identity() : setupRotationMatrix(firstAngle, firstAxis);
    {
      const BasisRotation rotation(firstAxis, -firstAngle * degreesPerRadian);
      rotation.rotateBasisfunctionsOfAllKpointsAtAtom(*this, i);
    }

    double secondAngle = 0.0;
    Eigen::Vector3d secondAxis;
    if (!rotataBasisToShortedBondPart2(atomFrac, firstBond, partnerFrac, firstRotation.col(0), firstRotation.col(1),
                                       secondAngle, secondAxis)) {
      continue;
    }
    const BasisRotation rotation(Eigen::Vector3d::UnitX(), -secondAngle * degreesPerRadian);
    rotation.rotateBasisfunctionsOfAllKpointsAtAtom(*this, i);
  }
}
