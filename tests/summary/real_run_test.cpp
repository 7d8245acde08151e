// End to end: a run of the sampler writes both a trace and a data file; rebuilding the data
// file gives, at every row of the trace, the same omega map, rho map, mu, kappa, thetaS, block
// counts and (unthinned) likelihood to six digits.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "summary/chain_rebuild.h"
#include "summary/run_input.h"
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

void runAndCompare(const std::string& name, const std::string& options, int thinning,
                   const std::vector<int>& mustAccept = {}) {
  const std::string trace = tempPath(name + "_trace.txt");
  const std::string data = tempPath(name + "_data.txt");
  const std::string command = std::string(VT_VELTRANE_BIN) + " " + kSource +
                              "/examples/hiv_env_v3.ini -FASTA " + kSource +
                              "/examples/hiv_env_v3.fasta -outfile " + trace + " -datafile " +
                              data + " -overwrite true -coutput false -thinning " +
                              std::to_string(thinning) + " " + options;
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
        ADD_FAILURE() << "row " << k << " " << scalarName(q) << ": " << a.scalars[q][k]
                      << " vs " << b.scalars[q][k];
        ++differences;
      }
    }
    if (thinning == 1 && !sixDigits(a.scalars[kLikelihood][k], b.scalars[kLikelihood][k])) {
      ADD_FAILURE() << "row " << k << " likelihood: " << a.scalars[kLikelihood][k] << " vs "
                    << b.scalars[kLikelihood][k];
      ++differences;
    }
  }
  // The chain moved: blocks were split or merged and values changed.
  long long structural = 0;
  for (int t : {SPLIT_OBLOCK, MERGE_OBLOCK, EXTEND_OBLOCK, SPLIT_RBLOCK, MERGE_RBLOCK,
                EXTEND_RBLOCK}) {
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

// The joint moves change mu and every omega at once; tuned windows change nothing in the records.
TEST(RealRun, JointMovesWithTunedWindowsRebuildToEveryTraceRow) {
  runAndCompare("real_joint_variable",
                "-niter 400 -seed -4243 -CHANGE_MU_OMEGA 0.1 -CHANGE_MU_OMEGA_TAPERED 0.1 -tune 200", 1,
                {CHANGE_MU_OMEGA, CHANGE_MU_OMEGA_TAPERED});
}

TEST(RealRun, TaperedJointMoveUnderTheIndependentOmegaModel) {
  runAndCompare("real_joint_independent",
                "-niter 150 -seed -4244 -OMEGA_MODEL independent -oblock 1 -CHANGE_MU_OMEGA_TAPERED 0.2 "
                "-tune 60 -rhoWindow 3",
                3, {CHANGE_MU_OMEGA_TAPERED});
}

// Tuned iterations are burn-in: the summary says so when its burn-in is shorter.
TEST(RealRun, SummaryWarnsWhenItsBurnInIsShorterThanTheTunedIterations) {
  const std::string data = tempPath("real_tuned_data.txt");
  const std::string run = std::string(VT_VELTRANE_BIN) + " " + kSource + "/examples/hiv_env_v3.ini -FASTA " +
                          kSource + "/examples/hiv_env_v3.fasta -outfile '' -datafile " + data +
                          " -overwrite true -coutput false -niter 300 -seed -5 -tune 200";
  const CommandResult sampled = runCommand(run);
  ASSERT_EQ(sampled.status, 0) << sampled.output;
  const std::string prefix = tempPath("real_tuned");
  const std::string warning = "Warning: " + data +
                              " tuned its proposal windows during the first 200 iterations, but the "
                              "burn-in is 30: those iterations are no Markov chain of the posterior; "
                              "use --burnin 200 or more\n";
  const CommandResult short_ = runCommand(std::string(VT_SUMMARY_BIN) + " --prefix " + prefix + " " + data);
  ASSERT_EQ(short_.status, 0) << short_.output;
  EXPECT_NE(short_.output.find(warning), std::string::npos) << short_.output;
  const CommandResult enough =
      runCommand(std::string(VT_SUMMARY_BIN) + " --burnin 200 --prefix " + prefix + " " + data);
  ASSERT_EQ(enough.status, 0) << enough.output;
  EXPECT_EQ(enough.output.find("tuned its proposal windows"), std::string::npos) << enough.output;
}

}  // namespace
