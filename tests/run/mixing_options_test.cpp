// The options of the joint mu-omega moves, the proposal windows and their tuning, run through
// the real program: bad values end the run naming the option; default values change nothing;
// a tuned run prints and writes its windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/run/e2e_support.h"
#include "tests/run/refused_option.h"

#ifndef VELTRANE_BINARY
#error "VELTRANE_BINARY must name the program under test"
#endif

namespace {

using BadCase = RefusedOption;

// Shortens the rows of the table below: the expected texts all pass through here, so the table
// holds only the part of the message that differs.
std::string E(const std::string& message) { return initializeError(message); }

// The value is echoed as the user typed it, not as it was parsed, so callers pass the raw text.
// That matters for 1e999: it overflows a double and is refused here as not finite, yet the message
// must still show "1e999".
std::string windowError(const char* option, const char* text) {
  return E(std::string(option) +
           " must be a positive finite number (a half-width on the log scale), not \"" + text +
           "\"");
}
std::string tooWideError(const char* option, const char* text) {
  return E(std::string(option) +
           " must be at most 20 (a half-width on the log scale: a step by a factor of e^20 or "
           "more is always rejected), not \"" +
           text + "\"");
}
// The lower bound is strict, so a reach of exactly 1 is refused with this text. The upper bound
// depends on the alignment and has a message of its own, spelled out in the table rows that need
// it.
std::string reachError(const char* option, const char* text) {
  return E(std::string(option) + " must be a finite mean distance in units of more than 1, not \"" +
           text + "\"");
}
// Zero is accepted and turns the move off. The message names no upper bound: the probabilities are
// scaled together afterwards, so what counts is their size relative to one another.
std::string probabilityError(const char* option, const char* text) {
  return E(std::string(option) + " must be a finite move probability of 0 or more, not \"" + text +
           "\"");
}

// Empty on purpose: it only gives the parameterised test and its table a common suite name. Each
// test instance reads its row through GetParam().
class MixingOptionRefused : public ::testing::TestWithParam<BadCase> {};

TEST_P(MixingOptionRefused, EndsWithAMessageNamingItAndStatus13) {
  // Each row gets a ScratchDir of its own, so no row works in the directory of another.
  ScratchDir dir;
  expectRefused(GetParam(), dir);
}

// Each row gives a test name, extra control file lines, extra command line arguments and the
// expected message; options are tried by both routes. The lambda at the end turns the first field
// into the test's name, so it must be unique and hold only letters, digits or underscores. The
// limits that mention 4 codons come from the small alignment: rows such as a reach of 4.01 or a
// sweep interval of 4 sit right at that border and must change if the alignment's length does.
INSTANTIATE_TEST_SUITE_P(
    Table, MixingOptionRefused,
    ::testing::Values(
        BadCase{"MuWindowNotANumber", "muWindow = wide\n", "", windowError("muWindow", "wide")},
        BadCase{"KappaWindowNegative", "", "-kappaWindow -0.5", windowError("kappaWindow", "-0.5")},
        BadCase{"OmegaWindowZero", "omegaWindow = 0\n", "", windowError("omegaWindow", "0")},
        BadCase{"RhoWindowInfinite", "rhoWindow = inf\n", "", windowError("rhoWindow", "inf")},
        BadCase{"IndelWindowNaN", "", "-indelWindow nan", windowError("indelWindow", "nan")},
        BadCase{"MuOmegaWindowTrailingText", "muOmegaWindow = 2x\n", "",
                windowError("muOmegaWindow", "2x")},
        BadCase{"MuOmegaWindowHuge", "", "-muOmegaWindow 1e999",
                windowError("muOmegaWindow", "1e999")},
        BadCase{"OmegaSplitWindowNotANumber", "omegaSplitWindow = wide\n", "",
                windowError("omegaSplitWindow", "wide")},
        BadCase{"OmegaSplitWindowNegative", "", "-omegaSplitWindow -2",
                windowError("omegaSplitWindow", "-2")},
        BadCase{"RhoSplitWindowZero", "", "-rhoSplitWindow 0", windowError("rhoSplitWindow", "0")},
        BadCase{"RhoSplitWindowInfinite", "rhoSplitWindow = inf\n", "",
                windowError("rhoSplitWindow", "inf")},
        BadCase{"RhoSplitWindowNaN", "rhoSplitWindow = nan\n", "",
                windowError("rhoSplitWindow", "nan")},
        BadCase{"OmegaExtendReachNotANumber", "omegaExtendReach = far\n", "",
                reachError("omegaExtendReach", "far")},
        BadCase{"OmegaExtendReachOne", "", "-omegaExtendReach 1",
                reachError("omegaExtendReach", "1")},
        BadCase{"RhoExtendReachNegative", "", "-rhoExtendReach -3",
                reachError("rhoExtendReach", "-3")},
        BadCase{"RhoExtendReachInfinite", "rhoExtendReach = inf\n", "",
                reachError("rhoExtendReach", "inf")},
        BadCase{"RhoExtendReachNaN", "rhoExtendReach = nan\n", "",
                reachError("rhoExtendReach", "nan")},
        // A reach near the int range once overflowed the boundary move's arithmetic.
        BadCase{"OmegaExtendReachBeyondTheCodons", "", "-omegaExtendReach 1e9",
                E("omegaExtendReach must be at most the 4 codons of the alignment (no boundary "
                  "moves further), not \"1e9\"")},
        BadCase{"RhoExtendReachJustBeyondTheCodons", "rhoExtendReach = 4.01\n", "",
                E("rhoExtendReach must be at most the 4 codons of the alignment (no boundary "
                  "moves further), not \"4.01\"")},
        BadCase{"RhoWindowHuge", "rhoWindow = 1e300\n", "", tooWideError("rhoWindow", "1e300")},
        BadCase{"MuWindowJustBeyondTheLargest", "", "-muWindow 20.5",
                tooWideError("muWindow", "20.5")},
        BadCase{"OmegaSplitWindowHuge", "", "-omegaSplitWindow 1e9",
                tooWideError("omegaSplitWindow", "1e9")},
        BadCase{"OmegaSweepEveryNotANumber", "omegaSweepEvery = often\n", "",
                E("omegaSweepEvery must be a whole number of iterations (0 or more), not "
                  "\"often\"")},
        BadCase{"OmegaSweepEveryNegative", "", "-omegaSweepEvery -50",
                E("omegaSweepEvery must be a whole number of iterations (0 or more), not \"-50\"")},
        BadCase{"OmegaSweepEveryFractional", "omegaSweepEvery = 12.5\n", "",
                E("omegaSweepEvery must be a whole number of iterations (0 or more), not "
                  "\"12.5\"")},
        BadCase{"OmegaSweepEveryNotMoreThanTheCodons", "omegaSweepEvery = 4\n", "",
                E("omegaSweepEvery must be 0 or more than the 4 codons, so that other moves have "
                  "iterations of their own; not \"4\"")},
        BadCase{"OmegaSweepsWithFixedOmega",
                "omegaSweepEvery = 10\nomegaPrior = fixed\nomegaParam = 0.5\n", "",
                E("omegaSweepEvery changes omega, which a fixed omega prior does not allow")},
        BadCase{"InnerOmegaBlocksNotANumber", "INSERTREMOVE_OBLOCK = some\n", "",
                probabilityError("INSERTREMOVE_OBLOCK", "some")},
        BadCase{"InnerRhoBlocksNegative", "", "-INSERTREMOVE_RBLOCK -0.2",
                probabilityError("INSERTREMOVE_RBLOCK", "-0.2")},
        BadCase{"InnerRhoBlocksInfinite", "INSERTREMOVE_RBLOCK = inf\n", "",
                probabilityError("INSERTREMOVE_RBLOCK", "inf")},
        BadCase{"InnerOmegaBlocksUnderTheIndependentModel", "INSERTREMOVE_OBLOCK = 0.1\n",
                "-OMEGA_MODEL independent -oblock 1",
                E("INSERTREMOVE_OBLOCK inserts and removes omega blocks, which only the variable "
                  "omega model has")},
        BadCase{"InnerRhoBlocksUnderTheConstantModel", "INSERTREMOVE_RBLOCK = 0.1\n",
                "-RHO_MODEL constant",
                E("INSERTREMOVE_RBLOCK inserts and removes rho blocks, which only the variable "
                  "rho model has")},
        BadCase{"InnerOmegaBlocksWithFixedOmega",
                "INSERTREMOVE_OBLOCK = 0.1\nomegaPrior = fixed\nomegaParam = 0.5\n", "",
                E("INSERTREMOVE_OBLOCK changes omega, which a fixed omega prior does not allow")},
        BadCase{"TuneNotANumber", "tune = long\n", "",
                E("tune must be a whole number of iterations (0 or more), not \"long\"")},
        BadCase{"TuneNegative", "", "-tune -100",
                E("tune must be a whole number of iterations (0 or more), not \"-100\"")},
        BadCase{"TuneFractional", "tune = 2.5\n", "",
                E("tune must be a whole number of iterations (0 or more), not \"2.5\"")},
        BadCase{"TuneInfinite", "tune = inf\n", "",
                E("tune must be a whole number of iterations (0 or more), not \"inf\"")},
        BadCase{"JointMoveNotANumber", "CHANGE_MU_OMEGA = often\n", "",
                probabilityError("CHANGE_MU_OMEGA", "often")},
        BadCase{"JointMoveNegative", "", "-CHANGE_MU_OMEGA -0.1",
                probabilityError("CHANGE_MU_OMEGA", "-0.1")},
        BadCase{"JointMoveInfinite", "CHANGE_MU_OMEGA = inf\n", "",
                probabilityError("CHANGE_MU_OMEGA", "inf")},
        BadCase{"TaperedMoveNaN", "CHANGE_MU_OMEGA_TAPERED = nan\n", "",
                probabilityError("CHANGE_MU_OMEGA_TAPERED", "nan")},
        BadCase{"TaperedMoveNegative", "", "-CHANGE_MU_OMEGA_TAPERED -1",
                probabilityError("CHANGE_MU_OMEGA_TAPERED", "-1")},
        BadCase{"JointMoveWithFixedMu", "CHANGE_MU_OMEGA = 0.1\nmuPrior = fixed\nmuParam = 0.5\n",
                "", E("CHANGE_MU_OMEGA changes mu, which a fixed mu prior does not allow")},
        BadCase{"JointMoveWithFixedOmega",
                "CHANGE_MU_OMEGA = 0.1\nomegaPrior = fixed\nomegaParam = 0.5\n", "",
                E("CHANGE_MU_OMEGA changes omega, which a fixed omega prior does not allow")},
        BadCase{"TaperedMoveWithFixedMu",
                "CHANGE_MU_OMEGA_TAPERED = 0.1\nmuPrior = fixed\nmuParam = 0.5\n", "",
                E("CHANGE_MU_OMEGA_TAPERED changes mu, which a fixed mu prior does not allow")},
        BadCase{
            "TaperedMoveWithAnUnboundedOmegaPrior",
            "CHANGE_MU_OMEGA_TAPERED = 0.1\nomegaPrior = gamma\nomegaParam = 2, 0.5\n", "",
            E("CHANGE_MU_OMEGA_TAPERED needs an omega prior with two positive bounds (inverse, or "
              "uniform with a positive left bound)")},
        BadCase{
            "TaperedMoveWithAUniformPriorFromZero",
            "CHANGE_MU_OMEGA_TAPERED = 0.1\nomegaPrior = uniform\nomegaParam = 0, 5\n", "",
            E("CHANGE_MU_OMEGA_TAPERED needs an omega prior with two positive bounds (inverse, or "
              "uniform with a positive left bound)")}),
    [](const ::testing::TestParamInfo<BadCase>& p) { return std::string(p.param.name); });

// The data file without its two timing lines, which differ from run to run.
std::string withoutTimings(const std::string& text) {
  std::string out;
  for (const std::string& line : lines(text)) {
    // rfind with position 0 can match only at the start of the line, so this is a prefix test: a
    // line that merely contains one of these keys further on is kept and compared.
    if (line.rfind("memTime = ", 0) == 0 || line.rfind("compTime = ", 0) == 0) continue;
    out += line + "\n";
  }
  return out;
}

// Holds the text of the output files rather than their paths, because the scratch directory is
// local to runWith. The data text has already lost its timing lines, but result.output is raw and
// needs withoutTimes before two runs are compared.
struct FinishedRun {
  CommandResult result;
  std::string trace, data;
};

// The console without the lines that report times.
std::string withoutTimes(const std::string& text) {
  std::string out;
  for (const std::string& line : lines(text)) {
    // Unlike the data file filter, this matches anywhere in the line and drops the whole line. Any
    // other difference on such a line goes unnoticed by a comparison, so keep these two phrases
    // narrow.
    if (line.find(" took ") != std::string::npos || line.find(" minutes") != std::string::npos)
      continue;
    out += line + "\n";
  }
  return out;
}

// Runs the program once on the small alignment and collects its output. The text in extra is
// appended as it is, so each setting in it must end with a newline. The exit status is not checked
// here: a test should assert result.status before it trusts trace or data.
FinishedRun runWith(const std::string& extra, int niter = 400) {
  ScratchDir dir;
  dir.write("aln.fasta", smallAlignment());
  dir.write("run.ini",
            validControl("niter = " + std::to_string(niter) + "\ndatafile = data.txt\n" + extra));
  FinishedRun r;
  r.result = dir.run("run.ini");
  r.trace = dir.read("trace.txt");
  r.data = withoutTimings(dir.read("data.txt"));
  return r;
}

// Under an improper prior and the widest window rho walks up to the largest doubles; a proposal
// beyond them (infinite) is rejected as a move, so every state of the chain stays finite, in both
// likelihood modes.
TEST(MixingOptions, AProposalBeyondTheDoublesIsRejected) {
  for (const char* mode : {"exact", "fast"}) {
    SCOPED_TRACE(mode);
    ScratchDir dir;
    dir.write("aln.fasta", smallAlignment());
    // 20 is the widest window the program accepts. A single step can then multiply rho by up to
    // e^20, about 4.9e8, which lets the chain cross the whole range of doubles within the 20000
    // iterations.
    std::string control = validControl(std::string("niter = 20000\nlikelihood = ") + mode +
                                       "\nRHO_MODEL = constant\nrhoPrior = improper_uniform\n"
                                       "rhoStart = 1\nrhoWindow = 20\n");
    // The improper prior is run without the bounds that the shared control text gives for rho. The
    // count 20 is the length of that line with its newline, so both must change together. If the
    // shared text no longer holds this exact line, find returns npos and erase throws
    // std::out_of_range, which fails the test.
    control.erase(control.find("rhoParam = 0.01, 10\n"), 20);
    dir.write("run.ini", control);
    const CommandResult r = dir.run("run.ini");
    ASSERT_EQ(r.status, 0) << r.output;
    const std::vector<std::string> rows = lines(dir.read("trace.txt"));
    // One line of labels, one for the starting state and one for each of the 20000 iterations.
    ASSERT_EQ(rows.size(), 20002u);
    double largest = 0;
    for (std::size_t i = 1; i < rows.size(); ++i) {
      // std::stod reads "inf" and "nan" without throwing, so a state that had become infinite
      // would reach the check below and fail there with its row printed.
      const double rho = std::stod(rows[i].substr(rows[i].rfind('\t') + 1));  // rho0, last
      ASSERT_TRUE(std::isfinite(rho) && rho > 0) << rows[i];
      largest = std::max(largest, rho);
    }
    // Without this the test would also pass for a chain that stayed small and never made an
    // infinite proposal. The largest double is about 1.8e308, so from 1e300 a step by nearly e^20
    // lands beyond it.
    EXPECT_GT(largest, 1e300);  // the chain did reach the edge
  }
}

TEST(MixingOptions, DefaultValuesGivenExplicitlyChangeNotOneByte) {
  // The comparison works only if both runs draw the same random numbers, so an option that used up
  // even one extra draw at its default value would show up as a different trace.
  const FinishedRun plain = runWith("");
  const FinishedRun given = runWith(
      "muWindow = 1\nkappaWindow = 1.0   # a comment after the number\nomegaWindow = 1\n"
      "rhoWindow = 1\nindelWindow = 1\nmuOmegaWindow = 1\ntune = 0\nCHANGE_MU_OMEGA = 0\n"
      "CHANGE_MU_OMEGA_TAPERED = 0\nomegaSplitWindow = 1\nrhoSplitWindow = 1.0\n"
      "INSERTREMOVE_OBLOCK = 0\nINSERTREMOVE_RBLOCK = 0.0\n");
  ASSERT_EQ(plain.result.status, 0) << plain.result.output;
  ASSERT_EQ(given.result.status, 0) << given.result.output;
  EXPECT_EQ(withoutTimes(given.result.output), withoutTimes(plain.result.output));
  EXPECT_EQ(given.trace, plain.trace);
  EXPECT_EQ(given.data, plain.data);
  // Checked on the plain run only: the data of the two runs has just been compared, so this and
  // the next check hold for both. With tuning off, the header must not mention it.
  EXPECT_EQ(plain.data.find("tune = "), std::string::npos);
  EXPECT_NE(plain.data.find("\nprMOVE = 0, 0, 0.1, 0.1, 0.2, 0, "), std::string::npos);
}

TEST(MixingOptions, ATunedRunPrintsItsWindowsAndWritesThemAfterTheOtherKeys) {
  // Tuning ends at 1500 of 2000 iterations, so the run passes the point where the windows are
  // fixed and reported.
  const FinishedRun r = runWith(
      "CHANGE_MU_OMEGA = 0.1\nCHANGE_MU_OMEGA_TAPERED = 0.05\ntune = 1500\nrhoWindow = 2.5\n",
      2000);
  ASSERT_EQ(r.result.status, 0) << r.result.output;
  EXPECT_NE(
      r.result.output.find("Tuned proposal windows after 1500 iterations, fixed from here on: mu "),
      std::string::npos)
      << r.result.output;
  EXPECT_NE(r.result.output.find(", mu-omega "), std::string::npos);
  // The new keys follow the last existing ones (maxCodon, then the timings, left out here)
  // and precede '*'.
  const std::vector<std::string> l = lines(r.data);
  // Index of the "*" line that closes the header. The positions below are counted back from it, so
  // keys added earlier in the header do not disturb them.
  size_t star = 0;
  while (star < l.size() && l[star] != "*") ++star;
  // The index is unsigned: with fewer than 9 lines before the star, star - 9 would wrap around to
  // a huge number and read out of bounds.
  ASSERT_GE(star, 9u);
  EXPECT_EQ(l[star - 9], "maxCodon = 61");
  // The order here is the order in the file. Only the beginnings are compared, since the tuned
  // values are not known in advance. Entry k belongs to line star - 8 + k, so omegaWindow (k = 3)
  // is at star - 5 and rhoWindow (k = 4) at star - 4, which the two checks after the loop use.
  const char* const keys[] = {
      "tune = 1500",  "muWindow = ",    "kappaWindow = ",   "omegaWindow = ",
      "rhoWindow = ", "indelWindow = ", "muOmegaWindow = ", "muOmegaTaperedWindow = "};
  for (int k = 0; k < 8; ++k) EXPECT_EQ(l[star - 8 + k].rfind(keys[k], 0), 0u) << l[star - 8 + k];
  EXPECT_NE(l[star - 5], "omegaWindow = 1") << "the omega window was tuned";
  EXPECT_NE(l[star - 4], "rhoWindow = 2.5") << "the rho window was tuned from 2.5";
  // Makes sure the loop below finds a line to count; without it, a missing prMOVE line would pass
  // silently. Fifteen commas separate sixteen values.
  EXPECT_NE(r.data.find("\nprMOVE = "), std::string::npos);
  // Sixteen move probabilities once a joint move is proposed.
  for (const std::string& line : l) {
    if (line.rfind("prMOVE = ", 0) != 0) continue;
    EXPECT_EQ(std::count(line.begin(), line.end(), ','), 15) << line;
  }
}

// The inner blocks' probabilities are the 18th and 20th of 21 move probabilities, scaled with
// the others; the slot of the swap record between the joint moves and them stays 0.
TEST(MixingOptions, InnerBlocksWriteEveryMoveProbability) {
  const FinishedRun r = runWith("INSERTREMOVE_OBLOCK = 0.25\nINSERTREMOVE_RBLOCK = 0.25\n");
  ASSERT_EQ(r.result.status, 0) << r.result.output;
  const std::string key = "\nprMOVE = ";
  // The key starts with a newline so that it matches only at the start of a line. The position
  // found is that newline, which is why the search for the end of the line begins one character
  // later.
  const std::string::size_type at = r.data.find(key);
  ASSERT_NE(at, std::string::npos);
  std::stringstream line(r.data.substr(at + key.size(), r.data.find('\n', at + 1) - at));
  std::vector<double> p;
  // Splitting at the commas leaves a leading blank on the later entries, which std::stod skips.
  for (std::string entry; std::getline(line, entry, ',');) p.push_back(std::stod(entry));
  ASSERT_EQ(p.size(), 21u);
  EXPECT_DOUBLE_EQ(p[16], 0);
  // The default probabilities add up to 1 and the two inner blocks add 0.25 each, so everything is
  // divided by 1.5: 0.25 becomes about 0.167. The fifth entry, 0.2 by default, shrinks to about
  // 0.133 in the same way.
  EXPECT_DOUBLE_EQ(p[17], 0.25 / 1.5);
  EXPECT_DOUBLE_EQ(p[19], 0.25 / 1.5);
  EXPECT_DOUBLE_EQ(p[4], 0.2 / 1.5);
}

TEST(MixingOptions, SplitWindowsAndExtendReachesGivenAreTheLastKeyLines) {
  // The options are given with the split windows first but are written with the reaches first, so
  // the checks below show that the order in the file does not follow the control file. Both
  // reaches lie between 1 and the 4 codons, as they must.
  const FinishedRun r = runWith(
      "omegaSplitWindow = 2.5\nrhoSplitWindow = 0.75\nomegaExtendReach = 3\nrhoExtendReach = "
      "3.5\n");
  ASSERT_EQ(r.result.status, 0) << r.result.output;
  const std::vector<std::string> l = lines(r.data);
  size_t star = 0;
  while (star < l.size() && l[star] != "*") ++star;
  ASSERT_GE(star, 5u);
  EXPECT_EQ(l[star - 5], "maxCodon = 61");
  EXPECT_EQ(l[star - 4], "omegaExtendReach = 3");
  EXPECT_EQ(l[star - 3], "rhoExtendReach = 3.5");
  EXPECT_EQ(l[star - 2], "omegaSplitWindow = 2.5");
  EXPECT_EQ(l[star - 1], "rhoSplitWindow = 0.75");
  // The value moves' windows are all 1 and nothing is tuned: no lines of theirs.
  EXPECT_EQ(r.data.find("tune = "), std::string::npos);
  // With just one of the two split windows given, only that one gets a line. The "*" in the second
  // search pins it as the last line of the header.
  const FinishedRun one = runWith("rhoSplitWindow = 3\n");
  ASSERT_EQ(one.result.status, 0) << one.result.output;
  EXPECT_EQ(one.data.find("omegaSplitWindow"), std::string::npos);
  EXPECT_NE(one.data.find("\nrhoSplitWindow = 3\n*\n"), std::string::npos);
}

// A sweep every 10 iterations over the 4 codons: the first four of every ten change an omega,
// block by block from the left, and the data file ends its header with the interval.
std::vector<std::string> fields(const std::string& row) {
  // Starts with one empty field, and each tab opens another, so empty fields are kept: "a", two
  // tabs and "b" give three fields. The positions in a row therefore stay in step with those of
  // the labels.
  std::vector<std::string> out(1);
  for (char ch : row) {
    if (ch == '\t') {
      out.emplace_back();
    } else {
      out.back() += ch;
    }
  }
  return out;
}

TEST(MixingOptions, OmegaSweepsTakeTheFirstIterationsOfEveryPeriod) {
  const FinishedRun r = runWith("omegaSweepEvery = 10\nOMEGA_MODEL = independent\n", 40);
  ASSERT_EQ(r.result.status, 0) << r.result.output;
  EXPECT_NE(r.data.find("\nomegaSweepEvery = 10\n*\n"), std::string::npos) << r.data;
  const std::vector<std::string> rows = lines(r.trace);
  ASSERT_EQ(rows.size(), 42u);  // labels, the start and 40 iterations
  const std::vector<std::string> labels = fields(rows[0]);
  // Looks columns up by label, so the test does not depend on their order. An unknown label gives
  // labels.size(), one past the last field.
  const auto column = [&](const char* name) {
    return static_cast<size_t>(std::find(labels.begin(), labels.end(), name) - labels.begin());
  };
  const size_t moveType = column("moveType"), site = column("param0");
  ASSERT_LT(site, labels.size());
  for (int it = 1; it <= 40; ++it) {
    // Row 0 holds the labels and row 1 the starting state, so iteration 1 is in row 2.
    const std::vector<std::string> row = fields(rows[static_cast<size_t>(it) + 1]);
    // Position within the period, counted from 0: iterations 1, 11, 21 and 31 give 0 and iteration
    // 4 gives 3. Under the independent model each codon is its own block, so k is also the codon
    // whose omega must change. For k from 4 to 9 the move is drawn freely and nothing is checked.
    const int k = (it - 1) % 10;
    if (k < 4) {
      EXPECT_EQ(row[moveType], "2") << "iteration " << it;
      EXPECT_EQ(row[site], std::to_string(k)) << "iteration " << it;
    }
  }
  // An interval of 0 turns the sweeps off and must leave the same data file as not giving the
  // option at all.
  const FinishedRun none = runWith("omegaSweepEvery = 0\n");
  ASSERT_EQ(none.result.status, 0) << none.result.output;
  EXPECT_EQ(none.data, runWith("").data);
}

TEST(MixingOptions, TuningLongerThanTheRunIsAWarning) {
  // The run has the default 400 iterations, fewer than the 1000 asked for tuning. This is
  // accepted, so the status must be 0 and the warning is the only sign.
  const FinishedRun r = runWith("tune = 1000\n");
  ASSERT_EQ(r.result.status, 0) << r.result.output;
  EXPECT_NE(r.result.output.find("WARNING: Veltrane::initialize(): tune is longer than niter: the "
                                 "windows are tuned during the whole run\n"),
            std::string::npos)
      << r.result.output;
}

}  // namespace
