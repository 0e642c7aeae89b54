#include "utils/tervaneCout.h"

#include "common/parameters.h"

namespace {
constexpr std::streamsize runLogBufferSize = 4096;

//! passes the bytes of the log file on unchanged and remembers whether the last
//! one was a line end, so that a message meant to begin a line knows where the
//! log stands
class LineEndTrackingBuffer : public std::streambuf {
 public:
  explicit LineEndTrackingBuffer(std::streambuf* target) : _target(target) {}
  bool atLineStart() const { return _atLineStart; }

 protected:
  int_type overflow(int_type character) override {
    if (traits_type::eq_int_type(character, traits_type::eof())) return traits_type::not_eof(character);
    _atLineStart = traits_type::to_char_type(character) == '\n';
    return _target->sputc(traits_type::to_char_type(character));
  }
  std::streamsize xsputn(const char_type* text, std::streamsize count) override {
    if (count > 0) _atLineStart = text[count - 1] == '\n';
    return _target->sputn(text, count);
  }
  int sync() override { return _target->pubsync(); }

 private:
  std::streambuf* _target;
  bool _atLineStart = true;
};

}  // namespace

// Destroyed in the reverse order: the stream flushes its rest through the tee and
// the tracker into the file before any of them goes.
boost::scoped_ptr<std::ofstream> tervaneOutFilestream;
namespace {
//! the log file's tracker and the stream over it that the tee writes to
boost::scoped_ptr<LineEndTrackingBuffer> logFileTracker;
boost::scoped_ptr<std::ostream> logFileTrackingStream;
}  // namespace
boost::scoped_ptr<tervaneTeeDevice> tervaneCoutDevice;
boost::scoped_ptr<tervaneTeeStream> tervaneCoutPtr;

void initializeOutputStreams() {
  tervaneCoutPtr.reset();
  tervaneCoutDevice.reset();
  logFileTrackingStream.reset();
  logFileTracker.reset();
  tervaneOutFilestream.reset(new std::ofstream(logFilename, std::ios::out | std::ios::trunc));
  if (!tervaneOutFilestream->good()) {
    throw std::ios_base::failure("Could not open " + logFilename +
                                 " file. Check directory and file permissions.");
  }
  logFileTracker.reset(new LineEndTrackingBuffer(tervaneOutFilestream->rdbuf()));
  logFileTrackingStream.reset(new std::ostream(logFileTracker.get()));
  tervaneCoutDevice.reset(new tervaneTeeDevice(std::cout, *logFileTrackingStream));
  tervaneCoutPtr.reset(new tervaneTeeStream(*tervaneCoutDevice, runLogBufferSize));
}

void flushRunLog() {
  if (tervaneCoutPtr) tervaneCoutPtr->flush();
}

bool runLogAtLineStart() {
  flushRunLog();
  return !logFileTracker || logFileTracker->atLineStart();
}
