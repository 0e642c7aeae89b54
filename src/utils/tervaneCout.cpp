#include "utils/tervaneCout.h"

#include <boost/filesystem/operations.hpp>

#include "common/parameters.h"

boost::scoped_ptr<std::ofstream> tervaneOutFilestream;
std::string tervaneOutPath;
boost::scoped_ptr<tervaneTeeDevice> tervaneCoutDevice;
boost::scoped_ptr<tervaneTeeStream> tervaneCoutPtr;

namespace {
constexpr std::streamsize runLogBufferSize = 4096;
}

void initializeOutputStreams() {
  tervaneOutFilestream.reset(new std::ofstream(logFilename, std::ios::out | std::ios::trunc));
  if (!tervaneOutFilestream->good()) {
    throw std::ios_base::failure("Could not open " + logFilename +
                                 " file. Check directory and file permissions.");
  }
  tervaneOutPath = boost::filesystem::absolute(logFilename).string();
  tervaneCoutDevice.reset(new tervaneTeeDevice(std::cout, *tervaneOutFilestream));
  tervaneCoutPtr.reset(new tervaneTeeStream(*tervaneCoutDevice, runLogBufferSize));
}

void flushRunLog() {
  if (tervaneCoutPtr) tervaneCoutPtr->flush();
}
