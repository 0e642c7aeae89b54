// How a failure that ends a run reaches the run log: one readable "ERROR: "
// line whatever threw, none twice, and always at the start of a line; work
// larger than the machine can hold refused before it is allocated.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>

#include "IO/runLogCapture.h"
#include "utils/errors.h"
#include "utils/memoryBudget.h"
#include "utils/tervaneCout.h"

using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// Runs raise and hands back whatever it threw as an exception_ptr, or null if it returned, so
// runFailureLine can be given any thrown type, even an int, as a top-level catch would hold it.
std::exception_ptr thrown(const std::function<void()>& raise) {
  try {
    raise();
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

// One kind of failure: name becomes the suffix of the generated test, raise throws the failure,
// and expectedStart is how the resulting line must begin.
struct FailureCase {
  std::string name;
  std::function<void()> raise;
  std::string expectedStart;  //!< "" when the failure must add no line
};

class RunFailureLine : public ::testing::TestWithParam<FailureCase> {};

TEST_P(RunFailureLine, NamesTheReasonAndTheActivityOnce) {
  const FailureCase& c = GetParam();
  const std::string line = runFailureLine(thrown(c.raise), "projecting");
  // An empty expectedStart marks a failure whose step already wrote its own error lines, so the
  // run must add no second line.
  if (c.expectedStart.empty()) {
    EXPECT_EQ(line, "");
  } else {
    EXPECT_THAT(line, StartsWith(c.expectedStart));
    // A library's own text never stands alone: the line says what the run was doing.
    EXPECT_THAT(line, HasSubstr("projecting"));
  }
}

// The last lambda names each instance after its case. Memory and length failures get a fixed
// reason with the library text in parentheses, other texts lead and the activity follows, and
// empty texts or non-exceptions fall back to a general line. A leading "ERROR: " is dropped so the
// prefix never appears twice.
INSTANTIATE_TEST_SUITE_P(
    Failures, RunFailureLine,
    ::testing::Values(
        FailureCase{"MemoryExhausted", [] { throw std::bad_alloc(); }, "not enough memory while projecting"},
        FailureCase{"ImpossibleLength", [] { throw std::length_error("vector::_M_default_append"); },
                    "a size too large to hold while projecting (vector::_M_default_append)"},
        FailureCase{"LibraryText", [] { throw std::runtime_error("bad lexical cast"); },
                    "bad lexical cast (while projecting)"},
        FailureCase{"EmptyText", [] { throw std::runtime_error(""); }, "the run failed while projecting"},
        // a reader's text that carries the prefix of the line itself
        FailureCase{"TextWithItsOwnPrefix",
                    [] { throw std::runtime_error("ERROR: there is problem to read ./si.save/wfc5.dat"); },
                    "there is problem to read ./si.save/wfc5.dat (while projecting)"},
        FailureCase{"NotAnException", [] { throw 42; }, "the run failed while projecting"},
        // the failing step wrote its own lines already
        FailureCase{"ReportedByTheStep", [] { throw ReportedError("energy grid has fewer than 2 points"); }, ""}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST(RunFailureLine, ALineTheStepWroteIsNotRepeated) {
  const std::string text = "a reason written by the failing step itself";
  RunLogCapture log;
  printErrorLine(text);
  // The same text was written through printErrorLine just before, so runFailureLine returns ""
  // rather than repeating it.
  EXPECT_EQ(runFailureLine(thrown([&] { throw std::runtime_error(text); }), "projecting"), "");
  EXPECT_THAT(log.text(), HasSubstr("ERROR: " + text + "\n"));
}

TEST(RunFailureLine, AnErrorAfterAProgressMessageBeginsALineOfItsOwn) {
  RunLogCapture log;
  *tervaneCoutPtr << "\ncalculating overlaps..." << std::flush;
  // The progress message has no closing newline, so the error has to end that line first. After
  // the next message, which does end in a newline, no extra newline is added, as the expected text
  // shows.
  printErrorLine("the overlaps cannot be held");
  *tervaneCoutPtr << "writing DOSCAR.tervane...\n" << std::flush;
  printErrorLine("DOSCAR.tervane cannot be written");
  EXPECT_EQ(log.text(),
            "\ncalculating overlaps...\nERROR: the overlaps cannot be held\n"
            "writing DOSCAR.tervane...\nERROR: DOSCAR.tervane cannot be written\n");
}

TEST(MemoryBudget, WorkBeyondTheMachineIsRefusedBeforeItIsAllocated) {
  const double machine = physicalMemoryBytes();
  ASSERT_GT(machine, 0.0);
  // A quarter of physical memory must pass. Each refused case below must throw ReportedError only
  // after writing an ERROR line that names the work and ends with the remedy.
  EXPECT_NO_THROW(refuseIfBeyondMemory(machine / 4, "a quarter of the machine", "remedy"));
  struct Case {
    std::string name;
    double bytes;
  };
  // NaN is among the cases because every comparison with it is false.
  for (const Case& c : {Case{"TwiceTheMachine", 2 * machine}, Case{"Infinite", std::numeric_limits<double>::infinity()},
                        Case{"NotANumber", std::nan("")}}) {
    SCOPED_TRACE(c.name);
    // A fresh capture for each case, so each case's text is checked on its own.
    RunLogCapture log;
    EXPECT_THROW(refuseIfBeyondMemory(c.bytes, "The grid of " + c.name, "Choose fewer points."), ReportedError);
    EXPECT_THAT(log.text(), HasSubstr("ERROR: The grid of " + c.name + " needs about "));
    EXPECT_THAT(log.text(), HasSubstr("Choose fewer points.\n"));
  }
}

TEST(MemoryBudget, CountsBeyondTheirIndexTypeAreRefused) {
  const double largest = static_cast<double>(std::numeric_limits<int>::max());
  // A count equal to the limit, 2147483647, is accepted. One more is refused.
  EXPECT_NO_THROW(refuseIfBeyondCount(largest, largest, "The number of points", "remedy"));
  RunLogCapture log;
  EXPECT_THROW(refuseIfBeyondCount(largest + 1.0, largest, "The number of points", "Use fewer."), ReportedError);
  EXPECT_THROW(refuseIfBeyondCount(std::nan(""), largest, "The number of cells", "Use fewer."), ReportedError);
  // The refused count prints with six significant digits, so 2147483648 appears as 2.14748e+09,
  // while the limit prints in full.
  EXPECT_THAT(log.text(),
              HasSubstr("ERROR: The number of points is 2.14748e+09, more than the 2147483647 that can be used. "
                        "Use fewer.\n"));
  // A NaN count is refused too and prints as "nan".
  EXPECT_THAT(log.text(), HasSubstr("ERROR: The number of cells is nan, more than"));
}

}  // namespace
