#pragma once
// The PAW data sets of real calculations, read by tervane's own readers: the
// silicon POTCAR of ../shared/vasp-data/si-fcc-dos, the silicon UPF of
// tests/data/qe/si and the JTH XML files of tests/data/abinit/psp. Each reader
// reads from the working folder, so the loaders step into a folder holding the
// calculation and back out again.

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>
#include <string>
#include <vector>

#include "IO/QCProgramABINIT.h"
#include "IO/QCProgramQESPRESSO.h"
#include "IO/QCProgramVASP.h"
#include "PAW/Augmentation.h"
#include "PAW/Projector.h"
#include "common/Atom.h"
#include "common/UnitCell.h"
#include "support/sharedData.h"

namespace datasettest {

//! makes a folder the working folder for its lifetime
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

//! copies the files or folders below from into to
inline void copyTree(const boost::filesystem::path& from, const boost::filesystem::path& to) {
  boost::filesystem::create_directories(to);
  for (const auto& entry : boost::filesystem::directory_iterator(from)) {
    const boost::filesystem::path target = to / entry.path().filename();
    if (boost::filesystem::is_directory(entry.path())) {
      copyTree(entry.path(), target);
    } else {
      boost::filesystem::copy_file(entry.path(), target, boost::filesystem::copy_option::overwrite_if_exists);
      boost::filesystem::permissions(target, boost::filesystem::owner_read | boost::filesystem::owner_write);
    }
  }
}

//! an atom of element (a symbol such as "Si") at the origin of a 10 Angstrom cubic cell
inline AtomPtr atomOf(const std::string& element, int index = 0,
                      const Eigen::Vector3d& fractional = Eigen::Vector3d::Zero()) {
  UnitCellPtr cell = boost::make_shared<UnitCell>();
  cell->setLatticeReal(10.0 * Eigen::Matrix3d::Identity());
  cell->setLatticeRec(0.1 * Eigen::Matrix3d::Identity());
  cell->setCellVolumeReal(1000.0);
  return boost::make_shared<Atom>(index, element, fractional, cell);
}

//! which program's data set
enum class Source { vaspSilicon, qeSilicon, abinitSilicon, abinitIron };

//! the name of a source, for test names
inline std::string nameOf(Source source) {
  switch (source) {
    case Source::vaspSilicon:
      return "VASPSilicon";
    case Source::qeSilicon:
      return "QESilicon";
    case Source::abinitSilicon:
      return "ABINITSilicon";
    default:
      return "ABINITIron";
  }
}

//! the data set of source as its reader fills it, for an atom of the element, owned by
//! crystal; nothing prepared yet. The test fails when the data are missing.
inline AugmentationPtr readDataSet(Source source, PAWCrystal* crystal = nullptr, AtomPtr atom = AtomPtr()) {
  const std::string element = source == Source::abinitIron ? "Fe" : "Si";
  if (!atom) atom = atomOf(element);
  AugmentationPtr augmentation = boost::make_shared<Augmentation>(atom, crystal);
  switch (source) {
    case Source::vaspSilicon: {
      const std::string potcar = sharedDataPath("vasp-data/si-fcc-dos/POTCAR");
      if (potcar.empty()) return augmentation;
      const std::string folder = makeScratchFolder("potcar-si");
      // Licensed: linked where it lies, never copied.
      boost::filesystem::create_symlink(potcar, folder + "/POTCAR");
      InFolder inside(folder);
      QCProgramVASP reader;
      reader.setupAugmentation(augmentation.get());
      break;
    }
    case Source::qeSilicon: {
      const std::string folder = makeScratchFolder("qe-si");
      copyTree(sourcePath("tests/data/qe/si"), folder);
      InFolder inside(folder);
      QCProgramQESPRESSO reader;
      EXPECT_TRUE(reader.areAllFilesReadable());
      reader.setupAugmentation(augmentation.get());
      break;
    }
    default: {
      InFolder inside(sourcePath(source == Source::abinitIron ? "tests/data/abinit/fe" : "tests/data/abinit/si"));
      QCProgramABINIT reader;
      EXPECT_TRUE(reader.areAllFilesReadable());
      reader.setupAugmentation(augmentation.get());
      break;
    }
  }
  return augmentation;
}

}  // namespace datasettest
