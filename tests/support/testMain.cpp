// Every test program runs in a temporary folder of its own with the run log
// open, as the stations expect when tervane runs, and with the linear algebra
// single-threaded, as in tervane, so that sums do not depend on the thread count.

#include <gtest/gtest.h>

#include <Eigen/Core>
#include <boost/filesystem.hpp>

#include "utils/tervaneCout.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  Eigen::initParallel();
  Eigen::setNbThreads(1);
  const boost::filesystem::path folder =
      boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("tervane-test-%%%%-%%%%");
  boost::filesystem::create_directories(folder);
  boost::filesystem::current_path(folder);
  initializeOutputStreams();
  const int status = RUN_ALL_TESTS();
  flushRunLog();
  boost::filesystem::current_path(boost::filesystem::temp_directory_path());
  boost::system::error_code ignored;
  boost::filesystem::remove_all(folder, ignored);
  return status;
}
