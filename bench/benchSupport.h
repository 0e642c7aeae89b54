#pragma once
// A real calculation from the shared data presented through links in a scratch folder,
// which is the working folder while the object lives (licensed files such as POTCAR are
// thus read where they lie, never copied), and the crystals of a run set up on it.

#include <boost/filesystem.hpp>

#include <memory>
#include <string>

#include "LCAO/LCAOCrystal.h"
#include "PAW/PAWCrystal.h"
#include "utils/tervaneCout.h"

//! the steps of a run up to the projection, for the calculation in the working folder:
//! the PAW crystal with its plane waves and projectors, the LCAO crystal with its basis
inline void setUpCrystalsUpToTheProjection(std::unique_ptr<PAWCrystal>& pawCrystal,
                                           std::unique_ptr<LCAOCrystal>& lcaoCrystal) {
  pawCrystal = std::make_unique<PAWCrystal>();
  pawCrystal->determineUsedPAWCode();
  pawCrystal->setupUnitCell();
  pawCrystal->setupWaveFunctionStructure();
  pawCrystal->preparePWCoefficientsReading();
  pawCrystal->setupGvectors();
  pawCrystal->getFermiLevel();
  pawCrystal->readProjectors();
  pawCrystal->setupProjectors();
  pawCrystal->setValConfigs();
  lcaoCrystal = std::make_unique<LCAOCrystal>(pawCrystal.get());
  lcaoCrystal->readBungeSTOs();
  lcaoCrystal->setupBungeSTOs();
}

class LinkedCalculationFolder {
 public:
  //! links every file of the shared folder calculation (e.g. "vasp-data/si-fcc-dos"; an
  //! absolute path is taken as it is), changes into the scratch folder and opens the run
  //! log if it is not open yet
  explicit LinkedCalculationFolder(const std::string& calculation) {
    const boost::filesystem::path source = boost::filesystem::path(calculation).is_absolute()
                                               ? boost::filesystem::path(calculation)
                                               : boost::filesystem::path(TERVANE_SHARED_DIR) / calculation;
    _folder = boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("tervane-bench-%%%%");
    boost::filesystem::create_directories(_folder);
    for (const auto& entry : boost::filesystem::directory_iterator(source)) {
      boost::filesystem::create_symlink(entry.path(), _folder / entry.path().filename());
    }
    _home = boost::filesystem::current_path();
    boost::filesystem::current_path(_folder);
    if (!tervaneCoutPtr) initializeOutputStreams();
  }
  ~LinkedCalculationFolder() {
    boost::filesystem::current_path(_home);
    boost::system::error_code ignored;
    boost::filesystem::remove_all(_folder, ignored);
  }
  LinkedCalculationFolder(const LinkedCalculationFolder&) = delete;
  LinkedCalculationFolder& operator=(const LinkedCalculationFolder&) = delete;

 private:
  boost::filesystem::path _folder, _home;
};
