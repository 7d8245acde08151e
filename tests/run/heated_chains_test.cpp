// Heated chains run through the real program: bad values end the run naming the option; the
// default values given explicitly change nothing; a heated run prints and writes its swap and
// move acceptance after the existing keys; the chains side by side change no byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "tests/run/e2e_support.h"
#include "tests/run/refused_option.h"

#ifndef VELTRANE_BINARY
#error "VELTRANE_BINARY must name the program under test"
#endif

namespace {

using BadCase = RefusedOption;

std::string E(const std::string& message) { return initializeError(message); }

std::string chainsError(const char* text) {
  return E(std::string("heatedChains must be a whole number of 1 or more, not \"") + text + "\"");
}
std::string swapError(const char* text) {
  return E(std::string("swapEvery must be a whole number of 1 or more, not \"") + text + "\"");
}
std::string heatError(const char* text) {
  return E(std::string("heat must be a finite number of 0 or more, not \"") + text + "\"");
}

class HeatedOptionRefused : public ::testing::TestWithParam<BadCase> {};

TEST_P(HeatedOptionRefused, EndsWithAMessageNamingItAndStatus13) {
  ScratchDir dir;
  expectRefused(GetParam(), dir);
  EXPECT_FALSE(dir.exists("trace.txt"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, HeatedOptionRefused,
    ::testing::Values(BadCase{"ChainsZero", "heatedChains = 0\n", "", chainsError("0")},
                      BadCase{"ChainsNegative", "", "-heatedChains -2", chainsError("-2")},
                      BadCase{"ChainsFractional", "heatedChains = 2.5\n", "", chainsError("2.5")},
                      BadCase{"ChainsNotANumber", "heatedChains = four\n", "", chainsError("four")},
                      BadCase{"ChainsInfinite", "", "-heatedChains inf", chainsError("inf")},
                      BadCase{"ChainsTooMany", "heatedChains = 65\n", "",
                              E("heatedChains must be at most 64")},
                      BadCase{"HeatNegative", "heat = -0.1\n", "", heatError("-0.1")},
                      BadCase{"HeatInfinite", "", "-heat inf", heatError("inf")},
                      BadCase{"HeatNaN", "heat = nan\n", "", heatError("nan")},
                      BadCase{"HeatNotANumber", "heat = warm\n", "", heatError("warm")},
                      BadCase{"SwapEveryZero", "swapEvery = 0\n", "", swapError("0")},
                      BadCase{"SwapEveryNegative", "", "-swapEvery -1", swapError("-1")},
                      BadCase{"SwapEveryTrailingText", "swapEvery = 3x\n", "", swapError("3x")}),
    [](const ::testing::TestParamInfo<BadCase>& p) { return std::string(p.param.name); });

std::string withoutTimings(const std::string& text) {
  std::string out;
  for (const std::string& line : lines(text)) {
    if (line.rfind("memTime = ", 0) == 0 || line.rfind("compTime = ", 0) == 0) continue;
    if (line.find(" took ") != std::string::npos || line.find(" minutes") != std::string::npos)
      continue;
    out += line + "\n";
  }
  return out;
}

struct FinishedRun {
  CommandResult result;
  std::string trace, data;
};

FinishedRun runWith(const std::string& extra, int niter = 300, const std::string& args = "") {
  ScratchDir dir;
  dir.write("aln.fasta", smallAlignment());
  dir.write("run.ini",
            validControl("niter = " + std::to_string(niter) + "\ndatafile = data.txt\n" + extra));
  FinishedRun r;
  r.result = dir.run("run.ini " + args);
  r.trace = dir.read("trace.txt");
  r.data = withoutTimings(dir.read("data.txt"));
  return r;
}

TEST(HeatedChains, DefaultValuesGivenExplicitlyChangeNotOneByte) {
  const FinishedRun plain = runWith("");
  const FinishedRun given = runWith("heatedChains = 1\nheat = 0.1\nswapEvery = 1\n");
  const FinishedRun other = runWith("heatedChains = 1  # one chain\nheat = 3\nswapEvery = 7\n");
  ASSERT_EQ(plain.result.status, 0) << plain.result.output;
  for (const FinishedRun* r : {&given, &other}) {
    ASSERT_EQ(r->result.status, 0) << r->result.output;
    EXPECT_EQ(withoutTimings(r->result.output), withoutTimings(plain.result.output));
    EXPECT_EQ(r->trace, plain.trace);
    EXPECT_EQ(r->data, plain.data);
  }
  EXPECT_EQ(plain.data.find("heatedChains"), std::string::npos);
}

TEST(HeatedChains, AHeatedRunReportsItsSwapsAndWritesTheSettingsAfterTheOtherKeys) {
  const FinishedRun r = runWith("heatedChains = 3\nheat = 0.5\nswapEvery = 2\n", 600);
  ASSERT_EQ(r.result.status, 0) << r.result.output;
  EXPECT_NE(r.result.output.find("Heated chains: 3 at heat 0.5, a swap every 2 iterations. Swap "
                                 "acceptance between adjacent temperatures: 0-1 "),
            std::string::npos)
      << r.result.output;
  EXPECT_NE(r.result.output.find(". Move acceptance by temperature: 0 "), std::string::npos);
  const std::vector<std::string> l = lines(r.data);
  size_t star = 0;
  while (star < l.size() && l[star] != "*") ++star;
  ASSERT_GE(star, 6u);
  EXPECT_EQ(l[star - 6], "maxCodon = 61");  // the timings between are left out here
  EXPECT_EQ(l[star - 5], "heatedChains = 3");
  EXPECT_EQ(l[star - 4], "heat = 0.5");
  EXPECT_EQ(l[star - 3], "swapEvery = 2");
  EXPECT_EQ(l[star - 2].rfind("swapAcceptance = ", 0), 0u);
  EXPECT_EQ(std::count(l[star - 2].begin(), l[star - 2].end(), ','), 1) << l[star - 2];
  EXPECT_EQ(l[star - 1].rfind("moveAcceptance = ", 0), 0u);
  EXPECT_EQ(std::count(l[star - 1].begin(), l[star - 1].end(), ','), 2) << l[star - 1];
  // The memory estimate counts every chain.
  const FinishedRun one = runWith("", 0);
  const FinishedRun three = runWith("heatedChains = 3\n", 0);
  const auto megabytes = [](const std::string& out) {
    const std::string key = "Required memory size is approximately ";
    const size_t at = out.find(key);
    return at == std::string::npos ? -1.0 : std::stod(out.substr(at + key.size()));
  };
  ASSERT_GT(megabytes(one.result.output), 0) << one.result.output;
  EXPECT_NEAR(megabytes(three.result.output), 3 * megabytes(one.result.output),
              1e-3 * megabytes(one.result.output));
}

TEST(HeatedChains, TheSameSeedGivesTheSameRunAndTheHeatedChainsChangeTheColdOne) {
  const FinishedRun a = runWith("heatedChains = 4\nheat = 0.4\n");
  const FinishedRun b = runWith("heatedChains = 4\nheat = 0.4\n");
  const FinishedRun single = runWith("");
  ASSERT_EQ(a.result.status, 0) << a.result.output;
  EXPECT_EQ(a.trace, b.trace);
  EXPECT_EQ(a.data, b.data);
  EXPECT_NE(a.trace, single.trace);
  // The starting state is the single chain's: chain 0 draws it from the run's stream as before.
  EXPECT_EQ(lines(a.trace).at(1), lines(single.trace).at(1));
}

// The console without the lines that differ with the number of threads.
std::string console(const std::string& out) {
  std::string kept;
  for (const std::string& line : lines(withoutTimings(out))) {
    if (line.rfind("Required memory size", 0) == 0) continue;  // counts each thread's scratch
    if (line.find("more threads than") != std::string::npos) continue;
    kept += line + "\n";
  }
  return kept;
}

// Runs of `control` for `niter` iterations on each of `threadCounts` have the trace, data file
// and console of `one`.
void expectTheBytesOf(const FinishedRun& one, const std::string& control, int niter,
                      std::initializer_list<const char*> threadCounts) {
  for (const char* threads : threadCounts) {
    const FinishedRun r = runWith(control, niter, std::string("-threads ") + threads);
    ASSERT_EQ(r.result.status, 0) << r.result.output;
    EXPECT_EQ(r.trace, one.trace) << threads << " threads";
    EXPECT_EQ(r.data, one.data) << threads << " threads";
    EXPECT_EQ(console(r.result.output), console(one.result.output)) << threads << " threads";
  }
}

// Six chains on 3 threads move side by side in 3 groups of one thread and two chains, on 4
// threads in 2 groups of two threads and three chains, on 5 one after another on every thread:
// every output is the same.
TEST(HeatedChains, ChainsSideBySideOnAnyNumberOfThreadsGiveTheSameBytes) {
  const std::string control = "heatedChains = 6\nheat = 0.3\nswapEvery = 3\ntune = 100\n";
  const FinishedRun one = runWith(control, 400, "-threads 1");
  ASSERT_EQ(one.result.status, 0) << one.result.output;
  expectTheBytesOf(one, control, 400, {"3", "4", "5"});
}

// A swap every 7 iterations: on 2 and 4 threads (2 and 4 groups) the chains move through a
// segment at a time, up to the next swap, the end of tuning (60, between two swaps) or the end
// of the run (200, between two swaps), the cold chain's rows (every third iteration) and records
// kept and written after it; on 1 and 3 threads (one group) one iteration at a time. A
// checkpoint after every segment or iteration changes nothing either.
TEST(HeatedChains, SegmentsBetweenSwapsGiveTheBytesOfOneIterationAtATime) {
  const std::string control =
      "heatedChains = 4\nheat = 0.3\nswapEvery = 7\ntune = 60\nthinning = 3\n"
      "CHANGE_MU_OMEGA = 0.2\ncheckpoint = run.ckp\ncheckpointEvery = 0\n";
  const FinishedRun one = runWith(control, 200, "-threads 1");
  ASSERT_EQ(one.result.status, 0) << one.result.output;
  ASSERT_EQ(lines(one.trace).size(), 2u + 200 / 3);
  EXPECT_EQ(one.result.output.find("temperatures: 0-1 0 ("), std::string::npos)
      << "no swap changed the cold state: " << one.result.output;
  EXPECT_NE(one.result.output.find("\rTuned proposal windows after 60 iterations, fixed from here "
                                   "on: mu "),
            std::string::npos)
      << one.result.output;
  expectTheBytesOf(one, control, 200, {"2", "3", "4"});
}

}  // namespace
