// Tests of the fatal-error and warning reports: exact texts, exit status and flushing.
#include "foundation/diagnostics.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include "tests/foundation/child_process.h"
#include "tests/support/fatal_capture.h"

namespace {

// error() ends the process, so it runs in a child whose output and status the test reads back. Had
// it returned, the output would also hold the printf text.
TEST(Diagnostics, ErrorPrintsOneLineAndExitsWith13) {
  const ChildResult r = runInChild([] {
    error("Veltrane::initialize(): no outfile and no datafile");
    std::printf("not reached\n");
  });
  EXPECT_EQ(r.status, 13);
  EXPECT_EQ(r.output, "ERROR: Veltrane::initialize(): no outfile and no datafile\n");
}

TEST(Diagnostics, ErrorFlushesOutputBufferedBeforeIt) {
  // The child's standard output is a pipe, so nothing reaches it unless the exit flushes.
  const ChildResult r = runInChild([] {
    // Neither piece ends in a line feed, and one goes through printf and the other through
    // std::cout; both have to come out in order before the report.
    std::printf("partial line ");
    std::cout << "from a stream ";
    error("boom");
  });
  EXPECT_EQ(r.status, 13);
  EXPECT_EQ(r.output, "partial line from a stream ERROR: boom\n");
}

TEST(Diagnostics, WarningPrintsOneLineAndTheRunGoesOn) {
  const ChildResult r = runInChild([] {
    // A warning returns to its caller; status 0 is what runInChild gives when its body runs to the
    // end.
    warning("seed reset to -1");
    std::printf("still running\n");
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, "WARNING: seed reset to -1\nstill running\n");
}

TEST(Diagnostics, MessagesArePrintedLiterallyNotAsFormats) {
  const ChildResult r = runInChild([] {
    // Used as a format, %d and %s would read arguments that were never passed, and %n would store
    // through one.
    warning("100% of %d %s");
    error("50% %n done");
  });
  EXPECT_EQ(r.status, 13);
  EXPECT_EQ(r.output, "WARNING: 100% of %d %s\nERROR: 50% %n done\n");
}

TEST(Diagnostics, MessageWithALineFeedPrintsAsTwoLines) {
  const ChildResult r = runInChild([] { error("first part\nsecond part"); });
  EXPECT_EQ(r.status, 13);
  EXPECT_EQ(r.output, "ERROR: first part\nsecond part\n");
}

// The component reports of their own form, as seen from a real process exit.
TEST(Diagnostics, ComponentReportsPrintTheirFormAndExitWith13) {
  struct Case {
    void (*report)(const std::string&);
    const char* message;
    const char* expected;
  };
  // The first two forms put the class name and :: straight before the message, so a message starts
  // with the method name; randomError puts it on a line of its own.
  const Case cases[] = {
      {&controlWizardError, "read_label(): bad line",
       "Run-time error in ControlWizard::read_label(): bad line\nExiting to system...\n"},
      {&lowerTriangularMatrixError, "initialize(): x",
       "Run-time error in LowerTriangularMatrix::initialize(): x\nExiting to system...\n"},
      {&randomError, "Error in routine gamma",
       "Random Package run-time error...\nError in routine gamma\n...now exiting to system...\n"},
  };
  for (const Case& c : cases) {
    const ChildResult r = runInChild([&c] { c.report(c.message); });
    EXPECT_EQ(r.status, 13) << c.expected;
    EXPECT_EQ(r.output, c.expected);
  }
}

TEST(Diagnostics, CapturedFatalReportCarriesTheFullTextAndStatus) {
  CaptureFatal guard;
  try {
    error("VeltraneBase::record(): write fail");
    FAIL() << "error() returned";
  } catch (const FatalReport& report) {
    EXPECT_EQ(std::string(report.what()), "ERROR: VeltraneBase::record(): write fail\n");
    EXPECT_EQ(report.status, 13);
  }
}

TEST(Diagnostics, FatalReportsExitAgainOnceTheCaptureEnds) {
  { CaptureFatal guard; }
  // The guard above has already been destroyed, and the child is forked from that state, so
  // error() exits again instead of throwing.
  const ChildResult r = runInChild([] { error("after capture"); });
  EXPECT_EQ(r.status, 13);
  EXPECT_EQ(r.output, "ERROR: after capture\n");
}

}  // namespace

// Messages of work beside other work: kept while a capture is active on the thread, written by
// replay() in the order the owner chooses, a fatal report ending the process only then.
TEST(MessageCapture, KeepsThisThreadsMessagesAndReplaysThemInTheOrderChosen) {
  const ChildResult r = runInChild([] {
    MessageCapture first, second, failed, late;
    // The captures are filled in another order than they are replayed, so the output shows that
    // replay() decides the order.
    second.begin();
    warning("from the second");
    second.end();
    first.begin();
    warning("from the first");
    warning("again 100% %s");
    first.end();
    failed.begin();
    bool thrown = false;
    try {
      warning("before the failure");
      // Inside a capture error() throws CapturedFatal instead of exiting. It has to be caught here
      // for end() and the later replay to run.
      error("the failure");
    } catch (const CapturedFatal&) {
      thrown = true;
    }
    failed.end();
    late.begin();
    warning("never written");
    late.end();
    std::printf("kept: %d\n", thrown ? 1 : 0);
    std::fflush(stdout);
    // No capture is active here, so this is written at once, ahead of the messages kept earlier.
    warning("direct");
    first.replay();
    second.replay();
    // Writes the kept warning, then the fatal text, and exits with 13, so late is not replayed and
    // the printf does not run.
    failed.replay();
    late.replay();
    std::printf("not reached\n");
  });
  EXPECT_EQ(r.status, 13);
  EXPECT_EQ(r.output,
            "kept: 1\nWARNING: direct\nWARNING: from the first\nWARNING: again 100% %s\n"
            "WARNING: from the second\nWARNING: before the failure\nERROR: the failure\n");
}

TEST(MessageCapture, IsActiveOnlyOnTheThreadThatBeganIt) {
  const ChildResult r = runInChild([] {
    MessageCapture capture;
    capture.begin();
    // The capture belongs to the thread that called begin(), so this warning goes straight out,
    // ahead of the one replayed later.
    std::thread other([] { warning("from another thread"); });
    other.join();
    warning("kept");
    capture.end();
    std::fflush(stdout);
    capture.replay();
    capture.replay();  // emptied by the first
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, "WARNING: from another thread\nWARNING: kept\n");
}
