// The joint mu-omega moves and tuned windows change how the chain moves, not where it goes: on a
// small real alignment, chains of the real program with and without them give posterior means
// of mu, kappa, the block counts and the omega of every codon that agree within their
// batch-means errors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "summary/chain_rebuild.h"
#include "summary/chain_samples.h"
#include "summary/run_input.h"
#include "tests/support/run_binary.h"

#ifndef VELTRANE_BINARY
#error "VELTRANE_BINARY must name the program under test"
#endif

namespace {

constexpr int kSequences = 6;
constexpr int kCodons = 16;
constexpr long long kIterations = 40000;
constexpr long long kBurnin = 4000;
constexpr int kBatches = 30;
// Two means agree when they differ by less than this many combined standard errors. With about
// twenty comparisons a true difference of zero passes all of them with probability > 0.999.
constexpr double kTolerance = 4.0;

// The first kSequences sequences of the HIV env V3 alignment, cut to their first kCodons codons.
std::string smallRealAlignment() {
  std::ifstream in(VT_SOURCE_DIR "/examples/hiv_env_v3.fasta");
  std::string line, name, sequence, out;
  int taken = 0;
  auto flush = [&]() {
    if (!name.empty() && taken < kSequences) {
      out += name + "\n" + sequence.substr(0, 3 * kCodons) + "\n";
      ++taken;
    }
    sequence.clear();
  };
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] == '>') {
      flush();
      name = line;
    } else {
      sequence += line;
    }
  }
  flush();
  return out;
}

struct Estimate {
  double mean = 0;
  double error = 0;  // batch-means standard error
};

Estimate batchMeans(const std::vector<double>& x) {
  const long long n = static_cast<long long>(x.size());
  const long long size = n / kBatches;
  std::vector<double> means;
  double total = 0;
  for (int b = 0; b < kBatches; ++b) {
    double s = 0;
    for (long long i = b * size; i < (b + 1) * size; ++i) s += x[i];
    means.push_back(s / size);
    total += s / size;
  }
  Estimate e;
  e.mean = total / kBatches;
  double ss = 0;
  for (double m : means) ss += (m - e.mean) * (m - e.mean);
  e.error = std::sqrt(ss / (kBatches - 1) / kBatches);
  return e;
}

// A fresh folder holding the small alignment and a control file for it: variable blocks of mean
// length 4, inverse priors for mu and rho, the given kappa range and omega prior lines.
std::string smallRunDir(
    const std::string& kappaRange = "0.1, 100",
    const std::string& omegaPrior = "omegaPrior = inverse\nomegaParam = 0.01, 100") {
  char pattern[] = "/tmp/veltrane-same-posterior-XXXXXX";
  const std::string dir = mkdtemp(pattern);
  std::ofstream(dir + "/aln.fasta") << smallRealAlignment();
  std::ofstream(dir + "/run.ini")
      << "FASTA = " << dir
      << "/aln.fasta\nOMEGA_MODEL = variable\noblock = 4\nRHO_MODEL = variable\n"
      << "rblock = 4\nmuPrior = inverse\nmuParam = 0.001, 10\nkappaPrior = inverse\nkappaParam = "
      << kappaRange << "\n"
      << omegaPrior << "\nrhoPrior = inverse\nrhoParam = 0.001, 100\n"
      << "CHANGE_INDEL = 0\nnorders = 2\nniter = " << kIterations
      << "\ncoutput = false\noverwrite = true\n";
  return dir;
}

std::string chainCommand(const std::string& dir, const std::string& name,
                         const std::string& options) {
  return std::string("'") + VELTRANE_BINARY + "' " + dir + "/run.ini -datafile " + dir + "/" +
         name + ".data " + options + " > " + dir + "/" + name + ".log 2>&1";
}

ChainSamples readChain(const std::string& dir, const std::string& name,
                       long long burnin = kBurnin) {
  const std::string data = dir + "/" + name + ".data";
  RunHeader header;
  ChainSamples samples;
  std::string why;
  EXPECT_TRUE(probeRun(data, &header, &why)) << why;
  Selection selection;
  selection.burnin = burnin;
  EXPECT_TRUE(readRun(header, selection, &samples, &why)) << why;
  return samples;
}

// The posterior means of mu, kappa, thetaS, the block counts and every codon's log omega (and,
// with `everyFourthRho`, the log rho of every fourth interval) agree between chains a and b
// within kTolerance combined batch-means errors; each comparison is printed.
void expectSameMeans(const ChainSamples& a, const char* nameA, const ChainSamples& b,
                     const char* nameB, bool everyFourthRho = false) {
  struct Quantity {
    std::string name;
    std::vector<double> a, b;
  };
  std::vector<Quantity> quantities;
  for (int q : {kMu, kKappa, kThetaS, kNBlocks, kNRBlocks}) {
    quantities.push_back({scalarName(q), a.scalars[q], b.scalars[q]});
  }
  for (int s = 0; s < kCodons; ++s) {
    Quantity q{"omega at codon " + std::to_string(s), {}, {}};
    for (long long k = 0; k < a.kept; ++k) q.a.push_back(std::log(a.omega[k * kCodons + s]));
    for (long long k = 0; k < b.kept; ++k) q.b.push_back(std::log(b.omega[k * kCodons + s]));
    quantities.push_back(q);
  }
  for (int j = 0; everyFourthRho && j + 1 < kCodons; j += 4) {
    Quantity q{"rho at interval " + std::to_string(j), {}, {}};
    for (long long k = 0; k < a.kept; ++k) q.a.push_back(std::log(a.rho[k * (kCodons - 1) + j]));
    for (long long k = 0; k < b.kept; ++k) q.b.push_back(std::log(b.rho[k * (kCodons - 1) + j]));
    quantities.push_back(q);
  }
  for (const Quantity& q : quantities) {
    const Estimate x = batchMeans(q.a), y = batchMeans(q.b);
    const double z = (x.mean - y.mean) / std::sqrt(x.error * x.error + y.error * y.error);
    std::printf("%-18s %s %9.4f +- %7.4f  %s %9.4f +- %7.4f  z = %5.2f\n", q.name.c_str(), nameA,
                x.mean, x.error, nameB, y.mean, y.error, z);
    EXPECT_LT(std::fabs(z), kTolerance) << q.name;
  }
}

TEST(SamePosterior, JointMovesAndTunedWindowsLeaveThePosteriorMeansWhereTheyWere) {
  const std::string dir = smallRunDir();

  // The two chains run side by side.
  const CommandResult r = runCommand(
      chainCommand(dir, "classic", "-seed -1201") + " & " +
      chainCommand(dir, "joint",
                   "-seed -1202 -CHANGE_MU_OMEGA 0.1 -CHANGE_MU_OMEGA_TAPERED 0.1 -tune " +
                       std::to_string(kBurnin) + " -rhoWindow 2") +
      "; wait");
  ASSERT_EQ(r.status, 0);
  const ChainSamples classic = readChain(dir, "classic");
  const ChainSamples joint = readChain(dir, "joint");
  ASSERT_EQ(classic.kept, kIterations - kBurnin + 1);
  ASSERT_EQ(joint.kept, classic.kept);
  EXPECT_GT(joint.moves.acceptances[CHANGE_MU_OMEGA], 400);
  EXPECT_GT(joint.moves.acceptances[CHANGE_MU_OMEGA_TAPERED], 400);

  expectSameMeans(classic, "classic", joint, "joint");
  std::system(("rm -rf '" + dir + "'").c_str());
}

// Wide splits and far boundary moves of both block kinds change how the blocks move, not where
// they go: a chain with them against a classic one.
TEST(SamePosterior, WideSplitsAndFarBoundaryMovesLeaveThePosteriorMeansWhereTheyWere) {
  const std::string dir = smallRunDir();
  const CommandResult r = runCommand(
      chainCommand(dir, "classic", "-seed -1401") + " & " +
      chainCommand(dir, "wide",
                   "-seed -1402 -omegaSplitWindow 2 -rhoSplitWindow 3 -omegaExtendReach 2.5 "
                   "-rhoExtendReach 4") +
      "; wait");
  ASSERT_EQ(r.status, 0);
  const ChainSamples classic = readChain(dir, "classic");
  const ChainSamples wide = readChain(dir, "wide");
  ASSERT_EQ(wide.kept, classic.kept);
  for (int t :
       {SPLIT_OBLOCK, MERGE_OBLOCK, SPLIT_RBLOCK, MERGE_RBLOCK, EXTEND_OBLOCK, EXTEND_RBLOCK}) {
    EXPECT_GT(wide.moves.acceptances[t], 400) << moveTypeName(t);
  }
  // The rho of every fourth interval too: the moves changed act on the rho blocks.
  expectSameMeans(classic, "classic", wide, "wide", true);
  std::system(("rm -rf '" + dir + "'").c_str());
}

// Omega sweeps, the omega of the block of each codon in turn in a stretch of iterations, change
// how often the omega values move, not where they go.
TEST(SamePosterior, OmegaSweepsLeaveThePosteriorMeansWhereTheyWere) {
  const std::string dir = smallRunDir();
  const CommandResult r =
      runCommand(chainCommand(dir, "classic", "-seed -1501") + " & " +
                 chainCommand(dir, "sweeps", "-seed -1502 -omegaSweepEvery 50") + "; wait");
  ASSERT_EQ(r.status, 0);
  const ChainSamples classic = readChain(dir, "classic");
  const ChainSamples sweeps = readChain(dir, "sweeps");
  ASSERT_EQ(sweeps.kept, classic.kept);
  // A third of the iterations sweep: several times the classic chain's omega proposals.
  EXPECT_GT(sweeps.moves.proposals[CHANGE_OBLOCK], 3 * classic.moves.proposals[CHANGE_OBLOCK]);
  expectSameMeans(classic, "classic", sweeps, "sweeps");
  std::system(("rm -rf '" + dir + "'").c_str());
}

// Inner blocks made and removed in one step change how the blocks move, not where they go: a
// chain with them on both axes against a classic one, the rho of every fourth interval too.
TEST(SamePosterior, InnerBlocksLeaveThePosteriorMeansWhereTheyWere) {
  const std::string dir = smallRunDir();
  const CommandResult r = runCommand(
      chainCommand(dir, "classic", "-seed -1601") + " & " +
      chainCommand(dir, "inner", "-seed -1602 -INSERTREMOVE_OBLOCK 0.2 -INSERTREMOVE_RBLOCK 0.2") +
      "; wait");
  ASSERT_EQ(r.status, 0);
  const ChainSamples classic = readChain(dir, "classic");
  const ChainSamples inner = readChain(dir, "inner");
  ASSERT_EQ(inner.kept, classic.kept);
  for (int t : {INSERT_OBLOCK, REMOVE_OBLOCK, INSERT_RBLOCK, REMOVE_RBLOCK}) {
    EXPECT_GT(inner.moves.acceptances[t], 100) << moveTypeName(t);
  }
  expectSameMeans(classic, "classic", inner, "inner", true);
  std::system(("rm -rf '" + dir + "'").c_str());
}

// Heated chains change how the cold chain moves, not where it goes: four chains against one
// (longer) chain on the same small real alignment.
TEST(SamePosterior, FourHeatedChainsGiveTheSinglesChainsPosteriorMeans) {
  constexpr long long kHeatedIterations = 12000;
  constexpr long long kHeatedBurnin = 1200;
  const std::string dir = smallRunDir("0.1, 20", "omegaPrior = gamma\nomegaParam = 2, 0.5");
  const CommandResult r = runCommand(chainCommand(dir, "single", "-seed -1301") + " & " +
                                     chainCommand(dir, "heated",
                                                  "-seed -1302 -heatedChains 4 -heat 0.25 -niter " +
                                                      std::to_string(kHeatedIterations)) +
                                     "; wait");
  ASSERT_EQ(r.status, 0);
  const ChainSamples single = readChain(dir, "single");
  const ChainSamples heated = readChain(dir, "heated", kHeatedBurnin);
  ASSERT_EQ(single.kept, kIterations - kBurnin + 1);
  ASSERT_EQ(heated.kept, kHeatedIterations - kHeatedBurnin + 1);

  expectSameMeans(single, "single", heated, "heated");
  std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
