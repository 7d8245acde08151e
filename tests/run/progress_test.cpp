// The progress report: which lines a run prints, on a terminal and elsewhere, on a fake clock.
#include "run/progress.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// The plain lines of a run of `niter` iterations started after `done`, one iteration every
// `msPerIteration` milliseconds.
std::vector<std::string> plainLines(int niter, int done, std::int64_t msPerIteration) {
  // The clock is an argument of update(), so the test needs no waiting and gives the same lines
  // each time.
  std::ostringstream out;
  // The two flags are enabled and terminal; the last argument is the starting time in
  // milliseconds.
  Progress p(out, niter, done, true, false, 0);
  p.begin();
  // Time counts from the start of this session, not from iteration 0, so a resumed run begins at
  // time 0 too.
  for (int k = done + 1; k <= niter; ++k) p.update(k, (k - done) * msPerIteration);
  std::vector<std::string> lines;
  std::istringstream in(out.str());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// "Completed " is 10 characters long, and stoi stops at the space after the count: "Completed 550
// of 1000" gives 550.
int doneOf(const std::string& line) { return std::stoi(line.substr(10)); }

TEST(Progress, TheLineShowsCountRateAndTimeLeft) {
  std::ostringstream out;
  Progress p(out, 1000, 0, true, false, 0);
  // 500 iterations in 10 s are 50 per second, and the other 500 need 10 s more.
  EXPECT_EQ(p.line(500, 10000),
            "Completed 500 of 1000 iterations (50 %), 50 per second, about 10 s left");
  EXPECT_EQ(p.line(1000, 4000),
            "Completed 1000 of 1000 iterations (100 %), 250 per second, about 0 s left");
  Progress resumed(out, 100000, 40000, true, false, 0);
  // The rate uses only this session's work: 1000 iterations in 2 s are 500 per second, so the
  // remaining 59000 take 118 s. The percentage still refers to the whole run.
  EXPECT_EQ(resumed.line(41000, 2000),
            "Completed 41000 of 100000 iterations (41 %), 500 per second, about 1 min 58 s left");
}

TEST(Progress, DurationsReadAsHoursMinutesOrSeconds) {
  EXPECT_EQ(durationText(12.4), "12 s");
  // Rounding comes before the choice of unit, otherwise this would read "60 s".
  EXPECT_EQ(durationText(59.6), "1 min 00 s");
  EXPECT_EQ(durationText(187), "3 min 07 s");
  // 3725 s is 1 h 2 min 5 s; from an hour up the seconds are dropped.
  EXPECT_EQ(durationText(3725), "1 h 02 min");
  EXPECT_EQ(durationText(1e300), "unknown time");
}

TEST(Progress, AFastRunToAFileGetsOneLine) {
  // The run lasts 20 s: the first line comes at 5 %, iteration 1000, and no later step is a minute
  // after it.
  const std::vector<std::string> lines = plainLines(20000, 0, 1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(doneOf(lines[0]), 1000);
}

TEST(Progress, ASlowRunGetsALinePerFivePercent) {
  const std::vector<std::string> lines = plainLines(1000, 0, 10000);  // 10 s an iteration
  // A step of 50 iterations takes 500 s, well over a minute, so every step prints.
  ASSERT_EQ(lines.size(), 20u);
  for (int s = 1; s <= 20; ++s) EXPECT_EQ(doneOf(lines[s - 1]), 50 * s);
}

TEST(Progress, AfterTheFirstLineAtMostOneAMinute) {
  const std::vector<std::string> lines = plainLines(1000, 0, 1000);  // 1 s an iteration
  ASSERT_GE(lines.size(), 2u);
  EXPECT_LE(lines.size(), 21u);
  // A step lasts 50 s, so the one at iteration 100 comes too early for a second line.
  EXPECT_EQ(doneOf(lines[0]), 50);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    EXPECT_GE(doneOf(lines[i]) - doneOf(lines[i - 1]), 60) << lines[i];  // 60 s apart
  }
}

TEST(Progress, AResumedRunStartsAtTheNextStep) {
  const std::vector<std::string> lines = plainLines(1000, 512, 1);
  ASSERT_EQ(lines.size(), 1u);
  // Steps are multiples of 5 % of the whole run, so the next is 550, not 512 + 50 = 562.
  EXPECT_EQ(doneOf(lines[0]), 550);
}

TEST(Progress, SilentWhenDisabled) {
  std::ostringstream out;
  Progress p(out, 100, 0, false, true, 0);
  p.begin();
  for (int k = 1; k <= 100; ++k) p.update(k, k * 1000);
  p.clear();
  // Disabling wins over the terminal flag, and even clear() writes nothing.
  EXPECT_EQ(out.str(), "");
}

TEST(Progress, OnATerminalTheLineIsRewrittenAtMostFourTimesASecond) {
  std::ostringstream out;
  Progress p(out, 1000, 0, true, true, 0);
  p.begin();
  for (int k = 1; k <= 1000; ++k) p.update(k, k);  // 1 ms an iteration
  p.clear();
  const std::string text = out.str();
  EXPECT_EQ(text.rfind("Completed 0 of 1000 iterations\r", 0), 0u) << text;
  // A newline would leave old lines on the screen instead of overwriting them.
  EXPECT_EQ(text.find('\n'), std::string::npos);
  int rewrites = 0;
  for (char ch : text) rewrites += ch == '\r';
  // At 250, 500, 750 and 1000 ms (the last iteration), and the blanking by clear().
  EXPECT_EQ(rewrites, 5) << text;
  EXPECT_NE(text.find("\rCompleted 1000 of 1000 iterations (100 %), "), std::string::npos);
  // clear() blanks the whole of the last line.
  const std::size_t last = text.rfind('\r');
  // The last return belongs to clear() and the one before it to the final line, so last - before -
  // 1 is that line's length. Fewer blanks would leave its tail visible.
  const std::size_t before = text.rfind('\r', last - 1);
  EXPECT_EQ(text.substr(last + 1), std::string(last - before - 1, ' '));
}

}  // namespace
