// End to end: a run of the sampler writes both a trace and a data file; rebuilding the data
// file gives, at every row of the trace, the same omega map, rho map, mu, kappa, thetaS, block
// counts and (unthinned) likelihood to six digits.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "summary/chain_rebuild.h"
#include "summary/run_input.h"
#include "tests/summary/plot_support.h"
#include "tests/summary/run_files.h"
#include "tests/support/run_binary.h"

namespace {

const std::string kSource = VT_SOURCE_DIR;

// The trace prints six significant digits; per-site values are kept as float.
bool sixDigits(double a, double b) { return std::fabs(a - b) <= 6e-6 * std::fabs(b) + 1e-300; }

struct Sampled {
  RunHeader header;
  ChainSamples samples;
};

Sampled readWith(const std::string& path, long long thin) {
  Sampled s;
  std::string why;
  EXPECT_TRUE(probeRun(path, &s.header, &why)) << why;
  Selection sel;
  sel.thin = thin;
  EXPECT_TRUE(readRun(s.header, sel, &s.samples, &why)) << why;
  return s;
}

// compareLikelihood: whether the likelihood a trace implies is that of the state (not after
// swaps of heated chains, which give the cold chain a likelihood no record of a move shows).
void runAndCompare(const std::string& name, const std::string& options, int thinning,
                   const std::vector<int>& mustAccept = {}, bool compareLikelihood = true) {
  const std::string trace = tempPath(name + "_trace.txt");
  const std::string data = tempPath(name + "_data.txt");
  const std::string command =
      std::string(VT_VELTRANE_BIN) + " " + kSource + "/examples/hiv_env_v3.ini -FASTA " + kSource +
      "/examples/hiv_env_v3.fasta -outfile " + trace + " -datafile " + data +
      " -overwrite true -coutput false -thinning " + std::to_string(thinning) + " " + options;
  const CommandResult run = runCommand(command);
  ASSERT_EQ(run.status, 0) << command << "\n" << run.output;

  // Every thinning-th iteration of the data file is the state of one trace row.
  const Sampled rebuilt = readWith(data, thinning);
  const Sampled traced = readWith(trace, 1);
  const ChainSamples& a = rebuilt.samples;
  const ChainSamples& b = traced.samples;
  ASSERT_EQ(traced.header.L, rebuilt.header.L);
  ASSERT_EQ(a.kept, b.kept);
  ASSERT_GT(a.kept, 10);
  const int L = a.L;
  int differences = 0;
  for (long long k = 0; k < a.kept && differences < 10; ++k) {
    for (int s = 0; s < L; ++s) {
      if (!sixDigits(a.omega[k * L + s], b.omega[k * L + s])) {
        ADD_FAILURE() << "row " << k << " omega" << s << ": " << a.omega[k * L + s] << " vs "
                      << b.omega[k * L + s];
        ++differences;
      }
    }
    for (int j = 0; j + 1 < L; ++j) {
      if (!sixDigits(a.rho[k * (L - 1) + j], b.rho[k * (L - 1) + j])) {
        ADD_FAILURE() << "row " << k << " rho" << j << ": " << a.rho[k * (L - 1) + j] << " vs "
                      << b.rho[k * (L - 1) + j];
        ++differences;
      }
    }
    for (int q : {kMu, kKappa, kThetaS, kNBlocks, kNRBlocks}) {
      if (!sixDigits(a.scalars[q][k], b.scalars[q][k])) {
        ADD_FAILURE() << "row " << k << " " << scalarName(q) << ": " << a.scalars[q][k] << " vs "
                      << b.scalars[q][k];
        ++differences;
      }
    }
    if (thinning == 1 && compareLikelihood &&
        !sixDigits(a.scalars[kLikelihood][k], b.scalars[kLikelihood][k])) {
      ADD_FAILURE() << "row " << k << " likelihood: " << a.scalars[kLikelihood][k] << " vs "
                    << b.scalars[kLikelihood][k];
      ++differences;
    }
  }
  // The chain moved: blocks were split or merged and values changed.
  long long structural = 0;
  for (int t :
       {SPLIT_OBLOCK, MERGE_OBLOCK, EXTEND_OBLOCK, SPLIT_RBLOCK, MERGE_RBLOCK, EXTEND_RBLOCK}) {
    structural += a.moves.acceptances[t];
  }
  if (options.find("constant") == std::string::npos) {
    EXPECT_GT(structural, 0);
  }
  for (int t : mustAccept) EXPECT_GT(a.moves.acceptances[t], 0) << moveTypeName(t);
}

TEST(RealRun, RebuiltDataFileMatchesEveryTraceRow) {
  runAndCompare("real_variable", "-niter 400 -seed -4242", 1);
}

TEST(RealRun, ThinnedTraceOfAConstantOmegaModel) {
  runAndCompare("real_constant", "-niter 300 -seed -77 -OMEGA_MODEL constant", 7);
}

// Runs the bundled example for `options`; returns the data file.
std::string exampleRun(const std::string& name, const std::string& options) {
  const std::string data = tempPath(name + "_data.txt");
  const std::string command =
      std::string(VT_VELTRANE_BIN) + " " + kSource + "/examples/hiv_env_v3.ini -FASTA " + kSource +
      "/examples/hiv_env_v3.fasta -outfile " + tempPath(name + "_trace.txt") + " -datafile " +
      data + " -overwrite true -coutput false " + options;
  const CommandResult run = runCommand(command);
  EXPECT_EQ(run.status, 0) << command << "\n" << run.output;
  return data;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t from = 0;
  for (size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1) {
    out.push_back(text.substr(from, end - from));
  }
  return out;
}

// Two chains of the example: the per-state logs hold the current state's likelihood at every
// kept state, and the figures are drawn from the summary's files with all their panels.
TEST(RealRun, StateLogsAndFiguresOfTwoChains) {
  const std::string d1 = exampleRun("fig1", "-niter 300 -seed -5");
  const std::string d2 = exampleRun("fig2", "-niter 300 -seed -6");
  const std::string prefix = tempPath("fig");
  const CommandResult r = runCommand(std::string(VT_SUMMARY_BIN) + " --prefix " + prefix + " " +
                                     d1 + " " + d2 + " 2>&1");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("  codons with Bayes factor (omega > 1) >= 10: "), std::string::npos);

  const Sampled rebuilt = readWith(d1, 1);  // every state from iteration 0
  std::vector<std::string> log = lines(readFile(prefix + "_chain1.log"));
  ASSERT_EQ(log.size(), static_cast<size_t>(rebuilt.samples.kept) - 30 + 1);
  EXPECT_EQ(log[0], "state\tlikelihood\tmu\tkappa\tthetaS\tnblocks\tnrblocks");
  for (size_t k = 1; k < log.size(); ++k) {
    const std::string state = log[k].substr(0, log[k].find('\t'));
    ASSERT_EQ(state, std::to_string(30 + k - 1));  // default burn-in: 10 % of 300
    const double likelihood = std::stod(log[k].substr(state.size() + 1));
    ASSERT_EQ(likelihood, rebuilt.samples.scalars[kLikelihood][30 + k - 1]) << k;
  }
  EXPECT_TRUE(fileExists(prefix + "_chain2.log"));
  const std::string series = readFile(prefix + "_series.tsv");
  EXPECT_EQ(series.substr(0, series.find('\n')),
            "chain\titeration\tafter_burnin\tlikelihood\tmu\tkappa\tthetaS\tnblocks\tnrblocks");
  // Burn-in included, every state of these short chains, the last one of each.
  EXPECT_NE(series.find("\n1\t0\t0\t"), std::string::npos);
  EXPECT_NE(series.find("\n1\t29\t0\t"), std::string::npos);
  EXPECT_NE(series.find("\n1\t30\t1\t"), std::string::npos);
  EXPECT_NE(series.find("\n2\t300\t1\t"), std::string::npos);
  const std::string settings = readFile(prefix + "_settings.tsv");
  for (const char* line : {"level\t0.95\n", "chains\t2\n", "codons\t91\n", "burnin_1\t30\n",
                           "burnin_2\t30\n", "prior_P(omega>1)\t0.5\n"}) {
    EXPECT_NE(settings.find(line), std::string::npos) << line;
  }

  const std::string python = pythonWithMatplotlib();
  if (python.empty()) GTEST_SKIP() << "no Python 3 with matplotlib";
  const std::string figures = tempPath("fig_out");
  const CommandResult plot = runCommand(python + " " + plotScript() + " --prefix " + prefix +
                                        " --out " + figures + " 2>&1");
  ASSERT_EQ(plot.status, 0) << plot.output;
  expectFigures(figures);
  EXPECT_NE(readFile(figures + "_traces.svg").find("chain 2"), std::string::npos);
}

// Under constant models the one omega and the one rho are scalars; without indels there is no
// indel rate.
TEST(RealRun, ConstantModelsHaveOmegaAndRhoScalars) {
  const std::string d = exampleRun("const",
                                   "-niter 200 -seed -8 -OMEGA_MODEL constant "
                                   "-RHO_MODEL constant");
  const std::string prefix = tempPath("const");
  const CommandResult r =
      runCommand(std::string(VT_SUMMARY_BIN) + " --prefix " + prefix + " " + d + " 2>&1");
  ASSERT_EQ(r.status, 0) << r.output;
  std::vector<std::string> names;
  for (const std::string& row : lines(readFile(prefix + "_scalars.tsv"))) {
    names.push_back(row.substr(0, row.find('\t')));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"parameter", "mu", "kappa", "thetaS", "nblocks",
                                             "nrblocks", "likelihood", "omega", "rho"}));
  EXPECT_NE(r.output.find("\n  omega "), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("\n  rho "), std::string::npos) << r.output;
  const std::string log = readFile(prefix + "_chain1.log");
  EXPECT_EQ(log.substr(0, log.find('\n')),
            "state\tlikelihood\tmu\tkappa\tthetaS\tnblocks\tnrblocks\tomega\trho");
}

// The joint moves change mu and every omega at once; tuned windows change nothing in the records.
TEST(RealRun, JointMovesWithTunedWindowsRebuildToEveryTraceRow) {
  runAndCompare(
      "real_joint_variable",
      "-niter 400 -seed -4243 -CHANGE_MU_OMEGA 0.1 -CHANGE_MU_OMEGA_TAPERED 0.1 -tune 200", 1,
      {CHANGE_MU_OMEGA, CHANGE_MU_OMEGA_TAPERED});
}

TEST(RealRun, TaperedJointMoveUnderTheIndependentOmegaModel) {
  runAndCompare(
      "real_joint_independent",
      "-niter 150 -seed -4244 -OMEGA_MODEL independent -oblock 1 -CHANGE_MU_OMEGA_TAPERED 0.2 "
      "-tune 60 -rhoWindow 3",
      3, {CHANGE_MU_OMEGA_TAPERED});
}

// Widened splits record the u' their values come from, so the rebuild needs no width.
TEST(RealRun, WidenedSplitsRebuildToEveryTraceRow) {
  runAndCompare("real_widened_splits",
                "-niter 600 -seed -4245 -omegaSplitWindow 2.5 -rhoSplitWindow 0.5", 1,
                {SPLIT_OBLOCK, MERGE_OBLOCK, SPLIT_RBLOCK, MERGE_RBLOCK});
}

// A sweep changes the omega of every codon in turn, each in an ordinary record of its own.
TEST(RealRun, OmegaSweepsRebuildToEveryTraceRow) {
  runAndCompare("real_omega_sweeps",
                "-niter 300 -seed -4246 -OMEGA_MODEL independent -oblock 1 -omegaSweepEvery 120", 3,
                {CHANGE_OBLOCK});
}

// An insertion's record carries the values of its three blocks after the usual fields.
TEST(RealRun, InnerBlocksRebuildToEveryTraceRow) {
  runAndCompare("real_inner_blocks",
                "-niter 1000 -seed -4247 -INSERTREMOVE_OBLOCK 0.5 -INSERTREMOVE_RBLOCK 0.5", 1,
                {INSERT_OBLOCK, REMOVE_OBLOCK, INSERT_RBLOCK, REMOVE_RBLOCK});
}

// Tuned iterations are burn-in: the summary says so when its burn-in is shorter.
TEST(RealRun, SummaryWarnsWhenItsBurnInIsShorterThanTheTunedIterations) {
  const std::string data = tempPath("real_tuned_data.txt");
  const std::string run = std::string(VT_VELTRANE_BIN) + " " + kSource +
                          "/examples/hiv_env_v3.ini -FASTA " + kSource +
                          "/examples/hiv_env_v3.fasta -outfile '' -datafile " + data +
                          " -overwrite true -coutput false -niter 300 -seed -5 -tune 200";
  const CommandResult sampled = runCommand(run);
  ASSERT_EQ(sampled.status, 0) << sampled.output;
  const std::string prefix = tempPath("real_tuned");
  const std::string warning =
      "Warning: " + data +
      " tuned its proposal windows during the first 200 iterations, but the "
      "burn-in is 30: those iterations are no Markov chain of the posterior; "
      "use --burnin 200 or more\n";
  const CommandResult short_ =
      runCommand(std::string(VT_SUMMARY_BIN) + " --prefix " + prefix + " " + data);
  ASSERT_EQ(short_.status, 0) << short_.output;
  EXPECT_NE(short_.output.find(warning), std::string::npos) << short_.output;
  const CommandResult enough =
      runCommand(std::string(VT_SUMMARY_BIN) + " --burnin 200 --prefix " + prefix + " " + data);
  ASSERT_EQ(enough.status, 0) << enough.output;
  EXPECT_EQ(enough.output.find("tuned its proposal windows"), std::string::npos) << enough.output;
}

}  // namespace

namespace {

// Heated chains: swaps of temperatures give the cold chain other chains' states; the records
// of those swaps rebuild to every trace row, as the moves do.
TEST(RealRun, HeatedChainsRebuildToEveryTraceRowAcrossSwapsOfTheColdState) {
  runAndCompare("real_heated", "-niter 400 -seed -4245 -heatedChains 4 -heat 0.3 -swapEvery 2", 1,
                {}, false);
  std::ifstream in(tempPath("real_heated_data.txt"));
  std::string line, swaps;
  while (std::getline(in, line) && line != "*") {
    if (line.rfind("swapAcceptance = ", 0) == 0) swaps = line.substr(17);
  }
  ASSERT_FALSE(swaps.empty()) << "no swapAcceptance line";
  // The share of accepted swaps between the cold chain and the next is not 0: the rebuilt
  // chain went through swap records.
  EXPECT_GT(std::stod(swaps), 0.0) << swaps;
  // The same in the fast likelihood mode.
  runAndCompare("real_heated_fast",
                "-niter 300 -seed -4246 -heatedChains 3 -heat 0.3 -likelihood fast", 1, {}, false);
}

}  // namespace
