// The buffers of chains moving side by side through a segment of iterations: their messages
// come out iteration by iteration in chain order up to the first fatal report, whatever order
// the chains moved in, and trace rows read as a fresh stream writes them.
#include "run/heated_segment.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/diagnostics.h"
#include "tests/foundation/child_process.h"

namespace {

// Chain `chain`'s moves of iterations first .. last on a thread of its own, each warning what
// `say` gives for (chain, iteration) unless that is empty; chain 1 fails at iteration 12, after
// a warning, and stops there.
void moveChain(SegmentMessages& messages, int chain, int first, int last,
               std::string (*say)(int chain, int iteration)) {
  std::thread worker([&] {
    MessageCapture& capture = messages.capture(chain);
    capture.begin();
    for (int i = first; i <= last; ++i) {
      bool failed = false;
      try {
        const std::string text = say(chain, i);
        if (!text.empty()) warning(text);
        if (chain == 1 && i == 12) {
          warning("chain 1 before its failure at 12");
          error("chain 1 fails at 12");
        }
      } catch (const CapturedFatal&) {
        failed = true;
      }
      messages.keep(chain, i);
      if (failed) break;
    }
    capture.end();
  });
  worker.join();
}

std::string noMessages(int, int) { return ""; }

std::string firstSegment(int chain, int i) {
  return chain == 2 && i == 3 ? "chain 2 at 3" : chain == 0 && i == 4 ? "chain 0 at 4" : "";
}

std::string secondSegment(int chain, int i) {
  if (chain == 2 && (i == 10 || i == 12 || i == 13)) return "chain 2 at " + std::to_string(i);
  if (chain == 0 && (i == 11 || i == 12 || i == 13)) return "chain 0 at " + std::to_string(i);
  return "";
}

TEST(SegmentMessages, ComeOutIterationByIterationInChainOrderUpToTheFirstFatalReport) {
  const ChildResult r = runInChild([] {
    SegmentMessages messages(3);
    // The chains move in any order, each through the whole segment.
    for (int chain : {2, 0, 1}) moveChain(messages, chain, 3, 5, firstSegment);
    for (int i = 3; i <= 5; ++i) {
      std::printf("iteration %d\n", i);
      std::fflush(stdout);
      messages.replay(i);
    }
    messages.clear();
    // Chain 1 fails at 12: chain 0's message of 12 comes before, chain 2's after it never.
    for (int chain : {1, 2, 0}) moveChain(messages, chain, 10, 14, secondSegment);
    for (int i = 10; i <= 14; ++i) {
      std::printf("iteration %d\n", i);
      std::fflush(stdout);
      messages.replay(i);
    }
    std::printf("not reached\n");
  });
  EXPECT_EQ(r.status, 13);
  EXPECT_EQ(r.output,
            "iteration 3\nWARNING: chain 2 at 3\niteration 4\nWARNING: chain 0 at 4\n"
            "iteration 5\niteration 10\nWARNING: chain 2 at 10\niteration 11\n"
            "WARNING: chain 0 at 11\niteration 12\nWARNING: chain 0 at 12\n"
            "WARNING: chain 1 before its failure at 12\nERROR: chain 1 fails at 12\n");
  // Without messages nothing is kept or written.
  const ChildResult quiet = runInChild([] {
    SegmentMessages messages(2);
    for (int chain : {0, 1}) moveChain(messages, chain, 0, 9, noMessages);
    for (int i = 0; i <= 9; ++i) messages.replay(i);
  });
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.output, "");
}

TEST(TraceRows, HoldEachRowAsAFreshStreamWritesItAndAreReused) {
  TraceRows rows;
  const auto writeRow = [](std::ostream& out, int shown) {
    out << shown << '\t' << 0.1 + 0.2 << '\t' << 1e-7 << '\t' << 123456789.0 << '\t' << -2.5e300
        << '\t' << 1 << '\n'
        << std::flush;
  };
  for (int round = 0; round < 2; ++round) {
    rows.clear();
    std::ostringstream expected[2];
    for (int r = 0; r < 2; ++r) {
      writeRow(rows.stream(), 3 * r + round);
      rows.endRow();
      writeRow(expected[r], 3 * r + round);
    }
    ASSERT_EQ(rows.rows(), 2u);
    for (int r = 0; r < 2; ++r) {
      EXPECT_EQ(std::string(rows.row(r), rows.rowLength(r)), expected[r].str());
    }
    EXPECT_FALSE(rows.stream().fail());
  }
  EXPECT_EQ(std::string(rows.row(0), rows.rowLength(0)),
            "1\t0.3\t1e-07\t1.23457e+08\t-2.5e+300\t1\n");
}

}  // namespace
