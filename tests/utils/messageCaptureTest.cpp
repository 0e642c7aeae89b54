// Message lines of work done side by side: kept per piece of work on its own thread and
// written later in the order a one-by-one run writes them.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "IO/runLogCapture.h"
#include "utils/errors.h"

namespace {

TEST(MessageCapture, LinesOfThreadsComeOutInTheOrderOfTheirReplay) {
  const RunLogCapture log;
  // Three pieces of work on threads of their own, finishing in any order.
  std::vector<CapturedMessages> messages(3);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    threads.emplace_back([&messages, i] {
      const MessageCapture capture(messages[i]);
      const std::string piece = std::to_string(i);
      printInfoLine("note of " + piece);
      printWarningLine("warning of " + piece);
      if (i == 1) printErrorLine("error of " + piece);
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(log.text(), "");
  EXPECT_FALSE(errorLineWasWritten("error of 1"));

  for (auto piece = messages.rbegin(); piece != messages.rend(); ++piece) piece->replay();
  EXPECT_EQ(log.text(),
            "INFO: note of 2\nWARNING: warning of 2\n"
            "INFO: note of 1\nWARNING: warning of 1\nERROR: error of 1\n"
            "INFO: note of 0\nWARNING: warning of 0\n");
  EXPECT_TRUE(errorLineWasWritten("error of 1"));
}

TEST(MessageCapture, CaptureEndsWithItsScopeAndNestsOnOneThread) {
  const RunLogCapture log;
  CapturedMessages outer, inner;
  {
    const MessageCapture outerCapture(outer);
    printWarningLine("outer before");
    {
      const MessageCapture innerCapture(inner);
      printWarningLine("inner");
    }
    printWarningLine("outer after");
  }
  printInfoLine("direct");
  EXPECT_EQ(log.text(), "INFO: direct\n");
  outer.replay();
  inner.replay();
  EXPECT_EQ(log.text(), "INFO: direct\nWARNING: outer before\nWARNING: outer after\nWARNING: inner\n");
}

}  // namespace
