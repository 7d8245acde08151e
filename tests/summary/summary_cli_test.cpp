// The veltrane-summary command: tables and report from hand-made runs, usage errors (status
// 2) and bad input (status 1, a message and no tables).
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "tests/summary/run_files.h"
#include "tests/support/run_binary.h"

namespace {

// The tests run the built command through the shell on files written from small chain fixtures,
// then compare the exit status, the captured text and the tables on disk. The usual order is to
// write the run files, clear old tables with freshPrefix, run the command, and only then read the
// results. Clearing first matters, because tables left by an earlier run could satisfy a content
// check or break a check that no table exists. Tests keep apart by using their own file names and
// prefixes.
const std::string kSummary = VT_SUMMARY_BIN;
// These suffixes are both what freshPrefix deletes and what the bad-input test expects to be
// absent, so a table missing from this list escapes both.
const char* const kTables[] = {"_sites.tsv", "_intervals.tsv", "_scalars.tsv", "_moves.tsv"};

// Runs the tool with standard error folded into the captured output.
CommandResult summary(const std::string& args) {
  // runCommand reads standard output only, so without the redirection the error texts compared
  // below would not be captured. The arguments reach the shell unquoted, so a path with a space
  // would split in two.
  return runCommand(kSummary + " " + args + " 2>&1");
}

std::string freshPrefix(const std::string& name) {
  const std::string prefix = tempPath(name);
  // The result of remove is ignored, since on a first run there is nothing to delete.
  for (const char* t : kTables) std::remove((prefix + t).c_str());
  return prefix;
}

TEST(SummaryCommand, TablesOfAHandMadeDataFile) {
  const std::string data = writeFile("cli_toy.dat", dataFileText(toyChain()));
  const std::string prefix = freshPrefix("cli_toy");
  // A burn-in of 0 keeps the starting state as well. In the sites table below, codon 3 is above 1
  // in 8 of 11 states: P = 0.727273, and 8:3 over prior odds 1 gives 2.66667. Codon 1 is never
  // above 1, so its odds are capped at 1:11, written 0.0909091, and the opposite direction shows
  // 11.
  const CommandResult r = summary("--burnin 0 --prefix " + prefix + " " + data);
  // ASSERT stops the test here if the command failed, so that the table checks do not bury the
  // real message under read failures.
  ASSERT_EQ(r.status, 0) << r.output;
  // Eleven states (the start and ten iterations), derived by hand.
  EXPECT_EQ(readFile(prefix + "_sites.tsv"),
            "site\tmean\tmedian\tlower\tupper\tP(omega>1)\tprior_P(omega>1)\tBF(omega>1)"
            "\tMCSE_P(omega>1)\tP(omega<1)\tprior_P(omega<1)\tBF(omega<1)\tP_block_start\n"
            "1\t0.527273\t0.5\t0.5\t0.6\t0\t0.5\t0.0909091\t0\t1\t0.5\t11\t1\n"
            "2\t0.527273\t0.5\t0.5\t0.6\t0\t0.5\t0.0909091\t0\t1\t0.5\t11\t0.545455\n"
            "3\t3.04545\t4\t0.5\t4\t0.727273\t0.5\t2.66667\t0.200539\t0.272727\t0.5\t0.375"
            "\t0.727273\n"
            "4\t3.81818\t4\t2.5\t4\t1\t0.5\t11\t0\t0\t0.5\t0.0909091\t0.272727\n"
            "5\t3.81818\t4\t2.5\t4\t1\t0.5\t11\t0\t0\t0.5\t0.0909091\t0\n"
            "6\t3.81818\t4\t2.5\t4\t1\t0.5\t11\t0\t0\t0.5\t0.0909091\t0\n");
  // The ten rows with one proposal each account for the ten iterations; the starting state is not
  // counted as a move. The rate is acceptances over proposals.
  EXPECT_EQ(readFile(prefix + "_moves.tsv"),
            "move\tproposals\tacceptances\trate\n"
            "none\t1\t0\t0\n"
            "CHANGE_OBLOCK\t1\t1\t1\n"
            "EXTEND_OBLOCK\t1\t1\t1\n"
            "SPLIT_OBLOCK\t1\t1\t1\n"
            "MERGE_OBLOCK\t1\t1\t1\n"
            "CHANGE_MU\t1\t0\t0\n"
            "CHANGE_KAPPA\t1\t1\t1\n"
            "SPLIT_RBLOCK\t1\t1\t1\n"
            "MERGE_RBLOCK\t1\t1\t1\n"
            "CHANGE_ORDER\t1\t1\t1\n");
  const std::string scalars = readFile(prefix + "_scalars.tsv");
  EXPECT_EQ(scalars.substr(0, scalars.find('\n')),
            "parameter\tmean\tsd\tmedian\tlower\tupper\tESS");
  // The leading newline ties the name to the start of a row, so a parameter name that merely ends
  // the same way cannot match.
  EXPECT_NE(scalars.find("\nlikelihood\t-95.6364\t"), std::string::npos) << scalars;
  // A constant mu has a standard deviation of 0 and no variation from which to estimate an
  // effective sample size, hence NA.
  EXPECT_NE(scalars.find("\nmu\t0.5\t0\t0.5\t0.5\t0.5\tNA\n"), std::string::npos) << scalars;
  const std::string intervals = readFile(prefix + "_intervals.tsv");
  EXPECT_EQ(intervals.substr(0, intervals.find('\n')),
            "interval\tmean\tmedian\tlower\tupper\tP_block_start");

  // Only the thinning is marked as a default, because the burn-in was given on the command line.
  // In the report checked next, the block line names codons 2-3, whose probabilities are 0.545455
  // and 0.727273; codon 1 is left out although its value in the table is 1.
  EXPECT_NE(r.output.find("burn-in 0, thin 1 (default), 11 states kept"), std::string::npos);
  // Odds 8:3 at codon 3 against prior odds 1; 11 states cap the odds at 11:1.
  EXPECT_NE(
      r.output.find("  prior of omega: inverse on [0.01, 100], so P(omega > 1) = 0.5 at "
                    "every codon before any data\n"
                    "  codons with Bayes factor (omega > 1) >= 10: 4-6 (mean omega 3.81818)\n"
                    "  codons with Bayes factor (omega > 1) >= 100: none\n"
                    "  codons with P(omega > 1) >= 0.95: 4-6 (mean omega 3.81818)\n"
                    "  codons with Bayes factor (omega < 1) >= 100 (purifying selection): "
                    "none\n"
                    "  Bayes factors are capped at 11 (omega > 1) and 11 (omega < 1): where "
                    "all 11 kept states agree, the posterior odds count as 11:1\n"
                    "  largest Monte Carlo standard error of P(omega > 1): 0.200539 (codon 3)\n"
                    "  omega blocks start with P >= 0.5 at codons: 2-3\n"),
      std::string::npos)
      << r.output;
  // The trailing colon matters: the block line contains ">= 0.5 at codons", which this search does
  // not hit, so only a threshold line for 0.5 would fail it.
  EXPECT_EQ(r.output.find(">= 0.5:"), std::string::npos);
  // The list opens with kappa and not mu, whose effective sample size is NA and not a low number.
  EXPECT_NE(r.output.find("Warning: effective sample size below 200 for kappa, thetaS, "
                          "nblocks, nrblocks, likelihood"),
            std::string::npos)
      << r.output;
}

// A trace with the columns of learned priors: the Bayes factors are against the learned
// omega prior, whose P(omega > 1) is the mean of Phi(m / s) over the states, and the report
// gives the block-start probability with the mean block length it implies.
TEST(SummaryCommand, LearnedPriorsFromTheTraceColumns) {
  // Four states of two codons; Phi(m / s) is Phi(0) = 0.5 twice and Phi(1) = 0.841345 twice.
  const std::string trace = writeFile("cli_learned.trace",
                                      "iter\tomega0\tomega1\trho0\toBlockP\tomegaM\tomegaS\n"
                                      "0\t2\t0.5\t0.1\t0.25\t0\t1\n"
                                      "1\t2\t0.5\t0.1\t0.25\t0\t2\n"
                                      "2\t3\t0.5\t0.1\t0.5\t1\t1\n"
                                      "3\t3\t2\t0.1\t0.5\t2\t2\n");
  const std::string prefix = freshPrefix("cli_learned");
  const CommandResult r = summary("--burnin 0 --prefix " + prefix + " " + trace);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("  prior of omega: hierarchical, learned with the data: P(omega > 1) = "
                          "Phi(m / s) = 0.670672 (posterior mean over m and s); the Bayes "
                          "factors below are against this learned prior"),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("  omega block-start probability (learned) 0.375 [0.25, 0.5]: mean "
                          "block length 1/p 2.66667 [2, 4] codons\n"),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("  omega prior (learned): ln omega ~ Normal(m, s^2) with m 0.75 "),
            std::string::npos)
      << r.output;
  // Codon 1: every state above 1, posterior odds capped at 4:1; codon 2: one in four.
  const std::string sites = readFile(prefix + "_sites.tsv");
  EXPECT_NE(sites.find("\n1\t2.5\t2.5\t2\t3\t1\t0.670672\t1.96416\t"), std::string::npos) << sites;
  EXPECT_NE(sites.find("\n2\t0.875\t0.5\t0.5\t1.8875\t0.25\t0.670672\t0.16368\t"),
            std::string::npos)
      << sites;
}

// A trace with the columns of the mixture prior: its P(omega > 1) is the mean over the states of
// (1 - w) Phi(m_lo / s_lo) + w Phi(m_hi / s_hi), and each codon's probability of the class
// above 1 the mean of w N(ln omega; m_hi, s_hi) / [the same + (1 - w) N(ln omega; m_lo, s_lo)].
TEST(SummaryCommand, MixturePriorFromTheTraceColumns) {
  // Classes at -1 and 1 with s = 1: P(omega > 1) is 0.5 at w = 0.5 and 0.8 Phi(-1) + 0.2 Phi(1)
  // = 0.295193 at w = 0.2; the odds of the class above are w / (1 - w) omega^2: codon 1 (omega
  // 2, then 3) 4 and 2.25, codon 2 (omega 0.5) 0.25 and 0.0625.
  const std::string trace =
      writeFile("cli_mixture.trace",
                "iter\tomega0\tomega1\trho0\tomegaMLo\tomegaSLo\tomegaMHi\tomegaSHi\tomegaW\n"
                "0\t2\t0.5\t0.1\t-1\t1\t1\t1\t0.5\n"
                "1\t3\t0.5\t0.1\t-1\t1\t1\t1\t0.2\n");
  const std::string prefix = freshPrefix("cli_mixture");
  const CommandResult r = summary("--burnin 0 --prefix " + prefix + " " + trace);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("  prior of omega: mixture of a class below 1 and a class above 1, "
                          "learned with the data: P(omega > 1) = (1 - w) Phi(m_lo / s_lo) + w "
                          "Phi(m_hi / s_hi) = 0.397597 (posterior mean); the Bayes factors below "
                          "are against this learned prior"),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("  codons in the class above 1 with P >= 0.95: none\n"),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("  omega prior (learned): ln omega ~ (1 - w) Normal(m_lo, s_lo^2) + w "
                          "Normal(m_hi, s_hi^2) with m_lo -1 [-1, -1], s_lo 1 [1, 1], m_hi 1 [1, "
                          "1], s_hi 1 [1, 1] and w 0.35 "),
            std::string::npos)
      << r.output;
  const std::string sites = readFile(prefix + "_sites.tsv");
  EXPECT_EQ(sites.substr(0, sites.find('\n')).rfind("\tP(class_above_1)"),
            sites.find('\n') - std::string("\tP(class_above_1)").size())
      << sites;
  // Codon 1: (0.8 + 0.692308) / 2; codon 2: (0.2 + 0.0588235) / 2.
  EXPECT_NE(sites.find("\t0.746154\n2\t"), std::string::npos) << sites;
  EXPECT_EQ(sites.substr(sites.size() - 10), "\t0.129412\n") << sites;
}

TEST(SummaryCommand, DefaultBurninLevelAndThinning) {
  const std::string data = writeFile("cli_opts.dat", dataFileText(toyChain()));
  const std::string prefix = freshPrefix("cli_opts");
  // Default burn-in: the first 10 % of the 10 iterations; --thin 3 keeps iterations 3, 6, 9.
  const CommandResult r = summary("--thin=3 --level 0.5 --prefix=" + prefix + " " + data);
  ASSERT_EQ(r.status, 0) << r.output;
  // Ten per cent of 10 iterations is 1. Thinning keeps iterations whose number is a multiple of 3,
  // not each third one counted from the end of the burn-in.
  EXPECT_NE(r.output.find("burn-in 1 (default: first 10 %), thin 3, 3 states kept"),
            std::string::npos)
      << r.output;
  // Codon 1 holds 0.5, 0.5, 0.6 at iterations 3, 6, 9: quartiles 0.5 and 0.55.
  const std::string sites = readFile(prefix + "_sites.tsv");
  // Level 0.5 leaves a quarter on each side. The upper quartile of three sorted values lies at
  // position 0.75 * 2 = 1.5 counted from 0, halfway between 0.5 and 0.6, which is 0.55.
  EXPECT_NE(sites.find("\n1\t0.533333\t0.5\t0.5\t0.55\t0\t"), std::string::npos) << sites;
  // No move table without a data file.
  const std::string trace = writeFile("cli_opts.trace", traceText(toyChainStates()));
  // A prefix of its own keeps the move table of the run above from being found in the check for
  // its absence.
  const std::string tracePrefix = freshPrefix("cli_opts_trace");
  const CommandResult t = summary("--prefix " + tracePrefix + " " + trace);
  ASSERT_EQ(t.status, 0) << t.output;
  EXPECT_FALSE(fileExists(tracePrefix + "_moves.tsv"));
  EXPECT_NE(t.output.find("(no data file: no move table)"), std::string::npos);
}

TEST(SummaryCommand, TwoChainsReportRhat) {
  const std::string a = writeFile("cli_two_a.dat", dataFileText(toyChain()));
  // A second chain: the toy chain's states with another mu (the toy trace itself is the data
  // file's own run, which the summary refuses as a second chain).
  std::vector<TraceRow> other = toyChainStates();
  for (TraceRow& row : other) row.mu *= 1.5;
  const std::string b = writeFile("cli_two_b.trace", traceText(other));
  const std::string prefix = freshPrefix("cli_two");
  const CommandResult r = summary("--burnin 0 --prefix " + prefix + " " + a + " " + b);
  ASSERT_EQ(r.status, 0) << r.output;
  const std::string scalars = readFile(prefix + "_scalars.tsv");
  EXPECT_EQ(scalars.substr(0, scalars.find('\n')),
            "parameter\tmean\tsd\tmedian\tlower\tupper\tESS\tRhat");
  EXPECT_NE(r.output.find("Warning: R-hat above 1.01 for"), std::string::npos) << r.output;
  // The prior comes from the data file, whichever place it has among the runs.
  const CommandResult traceFirst = summary("--burnin 0 --prefix " + prefix + " " + b + " " + a);
  ASSERT_EQ(traceFirst.status, 0) << traceFirst.output;
  EXPECT_NE(traceFirst.output.find("  prior of omega: inverse on [0.01, 100], so P(omega > 1) = "
                                   "0.5 at every codon before any data\n"),
            std::string::npos)
      << traceFirst.output;
}

// One faulty command line and the message it must produce, without the program name and the
// closing hint, which the test adds.
struct Usage {
  const char* name;
  std::string args;
  std::string message;
};

// GoogleTest finds this overload through the namespace of Usage and prints the case name in
// failures; without it the parameter would be shown as raw bytes.
void PrintTo(const Usage& u, std::ostream* os) { *os << u.name; }

class UsageError : public ::testing::TestWithParam<Usage> {};

TEST_P(UsageError, ExitsWithStatusTwo) {
  const CommandResult r = summary(GetParam().args);
  EXPECT_EQ(r.status, 2);
  // The comparison covers the whole output, so any extra line, such as part of a report, fails the
  // case as well.
  EXPECT_EQ(r.output, "veltrane-summary: " + GetParam().message +
                          "\nTry 'veltrane-summary --help' for more information.\n");
}

// The x stands for a run that is named but never needed: the option error has to be reported with
// status 2 before a problem with the file could give status 1. The case "--burn" shows that a
// shortened option name is refused, and "--level 1" that the upper bound is excluded. The case
// names become part of the test names, so they must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, UsageError,
    ::testing::Values(Usage{"no_run", "", "no run given"},
                      Usage{"unknown", "--burn 3 x", "unknown option --burn"},
                      Usage{"missing_value", "x --thin", "option --thin needs a value"},
                      Usage{"thin_zero", "--thin 0 x",
                            "--thin needs a whole number of 1 or more, not \"0\""},
                      Usage{"burnin_negative", "--burnin=-5 x",
                            "--burnin needs a number of iterations (0 or more), not \"-5\""},
                      Usage{"level_one", "--level 1 x",
                            "--level needs a credible level between 0 and 1, not \"1\""}),
    [](const ::testing::TestParamInfo<Usage>& p) { return std::string(p.param.name); });

TEST(SummaryCommand, HelpAndVersion) {
  const CommandResult help = summary("--help");
  EXPECT_EQ(help.status, 0);
  // Searching backwards from position 0 can match only at the very start, so this tests that the
  // help begins with the usage line.
  EXPECT_EQ(help.output.rfind("Usage: veltrane-summary [options] RUN...\n", 0), 0u);
  const CommandResult version = summary("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.output, "veltrane-summary 0.5\n");
}

TEST(SummaryCommand, BadInputGivesStatusOneAMessageAndNoTables) {
  const std::string good = dataFileText(toyChain());
  DataFileFixture other = toyChain();
  other.n = 7;
  // A rerun with the same seed: only the timing lines differ.
  std::string rerun = good;
  rerun.replace(rerun.find("compTime = 0.02"), 15, "compTime = 0.75");
  const std::string trace = traceText(toyChainStates());
  struct Case {
    const char* name;
    std::vector<std::string> texts;
    std::string args;
    std::string message;  // %0 and %1 are replaced by the paths
  };
  const Case cases[] = {
      {"truncated",
       {good.substr(0, good.size() - 9)},
       "",
       "%0: truncated data file: the record of iteration 10 is incomplete (the chain holds 9 of "
       "10 iterations)"},
      {"other_format",
       {"L = 6\n*\n"},
       "",
       "%0: neither a data file nor a trace file of the sampler"},
      {"alignments",
       {good, dataFileText(other)},
       "",
       "runs of different alignments: %0 and %1 (n = 4 and 7)"},
      {"same_chain",
       {good, rerun},
       "",
       "%0 and %1 are the same chain (same header and the same chain values): give independent "
       "chains, run with different seeds"},
      {"same_trace",
       {good, trace, trace},
       "",
       "%1 and %2 are the same chain (same header and the same chain values): give independent "
       "chains, run with different seeds"},
      {"data_file_and_its_trace",
       {good, trace},
       "",
       "%0 and %1 are the data file and the trace of one run (the same states at every iteration "
       "both hold): give each chain once, by its data file or by its trace"},
      {"burnin",
       {good},
       "--burnin 11 ",
       "%0: the burn-in of 11 iterations is longer than the chain (10 iterations)"},
      {"nothing_left",
       {good},
       "--burnin 9 --thin 4 ",
       "%0: no state is left after a burn-in of 9 iterations and thinning by 4"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> paths;
    for (size_t i = 0; i < c.texts.size(); ++i) {
      paths.push_back(writeFile(std::string("bad_") + c.name + std::to_string(i), c.texts[i]));
    }
    const std::string prefix = freshPrefix(std::string("bad_") + c.name);
    std::string args = c.args + "--prefix " + prefix;
    for (const std::string& p : paths) args += " " + p;
    std::string message = c.message;
    for (size_t i = 0; i < paths.size(); ++i) {
      const std::string mark = "%" + std::to_string(i);
      if (message.find(mark) != std::string::npos) {
        message.replace(message.find(mark), mark.size(), paths[i]);
      }
    }
    const CommandResult r = summary(args);
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.output, "veltrane-summary: error: " + message + "\n") << c.name;
    for (const char* t : kTables) EXPECT_FALSE(fileExists(prefix + t)) << c.name << " " << t;
  }
  const CommandResult missing = summary("/nonexistent/run.dat");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.output,
            "veltrane-summary: error: /nonexistent/run.dat: cannot open the file\n");
}

// Two independent chains of one alignment whose FASTA name is spelt two ways are one
// alignment; a different name with the same n, L and pi is a warning, not a refusal.
TEST(SummaryCommand, OneAlignmentUnderTwoPathSpellings) {
  DataFileFixture a = toyChain();
  a.fasta = "data/toy.fasta";
  DataFileFixture b = toyChain();
  b.fasta = "./data//toy.fasta";
  // Without a changed starting value the two files would hold the same chain values and be
  // refused, as in the "same_chain" case above.
  b.start[2] = -101;  // another chain
  DataFileFixture c = b;
  c.fasta = "other.fasta";
  // The copy of b takes over its starting value too, so c gets one of its own.
  c.start[2] = -102;
  const std::string pa = writeFile("spell_a.dat", dataFileText(a));
  const std::string pb = writeFile("spell_b.dat", dataFileText(b));
  const std::string pc = writeFile("spell_c.dat", dataFileText(c));
  const std::string prefix = freshPrefix("spell");
  const CommandResult same = summary("--burnin 0 --prefix " + prefix + " " + pa + " " + pb);
  EXPECT_EQ(same.status, 0) << same.output;
  // The search includes the first path because a warning about a pair of runs starts with it;
  // other warnings, such as those on small sample sizes, may still appear.
  EXPECT_EQ(same.output.find("Warning: " + pa), std::string::npos) << same.output;
  const CommandResult renamed = summary("--burnin 0 --prefix " + prefix + " " + pa + " " + pc);
  EXPECT_EQ(renamed.status, 0) << renamed.output;
  EXPECT_NE(renamed.output.find("\nWarning: " + pa + " and " + pc +
                                " name different FASTA files (data/toy.fasta and other.fasta), "
                                "but n, L and the codon frequencies agree: taken as one "
                                "alignment\n"),
            std::string::npos)
      << renamed.output;
  // Chains under different omega priors are summarised with a warning.
  DataFileFixture d = b;
  d.start[2] = -103;
  const std::string text = dataFileText(d);
  // The text is cut at omPriorParam and taken up again at the newline before rhPriorParam, which
  // swaps in the new bounds. Anything between the two would be dropped, so this relies on their
  // order in the fixture text.
  const std::string pd = writeFile("spell_d.dat", text.substr(0, text.find("omPriorParam")) +
                                                      "omPriorParam = 0.1, 1000" +
                                                      text.substr(text.find("\nrhPriorParam")));
  const CommandResult priors = summary("--burnin 0 --prefix " + prefix + " " + pa + " " + pd);
  EXPECT_EQ(priors.status, 0) << priors.output;
  // The first prior is that of the run named first on the command line, here the one on [0.01,
  // 100].
  EXPECT_NE(priors.output.find("\nWarning: " + pa + " and " + pd +
                               " have different omega priors (inverse on [0.01, 100] and inverse "
                               "on [0.1, 1000]): the prior columns use the first\n"),
            std::string::npos)
      << priors.output;
  // With two chains the sites table gains the agreement columns.
  const std::string sites = readFile(prefix + "_sites.tsv");
  // The runs in this test share one prefix, so the table read here is that of the last one, the
  // pair with different priors.
  EXPECT_EQ(sites.substr(0, sites.find('\n')),
            "site\tmean\tmedian\tlower\tupper\tP(omega>1)\tprior_P(omega>1)\tBF(omega>1)"
            "\tMCSE_P(omega>1)\tP(omega<1)\tprior_P(omega<1)\tBF(omega<1)\tP_block_start"
            "\tP_spread\tRhat_omega");
}

// The indel rate is a scalar of the summary only when the alignment has indels (62 codon
// states); a trace without indels shows it as 0 throughout and loses it too.
TEST(SummaryCommand, IndelRateOnlyWithIndels) {
  DataFileFixture gapped = toyChain();
  gapped.pi.push_back(0.01);
  gapped.start[8] = 0.3;  // phi
  // Each entry pairs a run file with whether phi should be listed for it.
  const struct {
    std::string path;
    bool phi;
  } cases[] = {{writeFile("phi_none.dat", dataFileText(toyChain())), false},
               {writeFile("phi_gaps.dat", dataFileText(gapped)), true},
               {writeFile("phi_none.trace", traceText(toyChainStates())), false}};
  for (const auto& c : cases) {
    // The prefix is the same for the three runs; clearing it each time ensures that the scalars
    // read below come from the current run.
    const std::string prefix = freshPrefix("phi");
    const CommandResult r = summary("--burnin 0 --prefix " + prefix + " " + c.path);
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string scalars = readFile(prefix + "_scalars.tsv");
    // Comparing the search result with the flag checks presence and absence in one statement. The
    // table and the report are tested separately, so phi must be shown or left out in both.
    EXPECT_EQ(scalars.find("\nphi\t") != std::string::npos, c.phi) << c.path << "\n" << scalars;
    EXPECT_EQ(r.output.find("\n  phi ") != std::string::npos, c.phi) << r.output;
  }
}

}  // namespace
