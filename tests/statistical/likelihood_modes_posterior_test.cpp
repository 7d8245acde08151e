// Chains of the real program in the two likelihood modes, on a small real alignment, sample
// the same posterior: the posterior means of mu, kappa, the two block counts and the omega of
// every codon agree within what their batch-means standard errors allow.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "tests/run/e2e_support.h"

#ifndef VT_SOURCE_DIR
#error "VT_SOURCE_DIR must name the source tree"
#endif

namespace {

constexpr int kSites = 24;  // hiv_v3_6x24: 6 sequences of 24 codons
constexpr int kBatches = 40;
constexpr double kLimit = 4.0;  // |z| per quantity; 28 quantities, family-wise p about 2e-3

// Runs the program and returns the trace's columns (iteration number dropped), with the
// first tenth of the rows dropped as burn-in.
std::vector<std::vector<double>> chain(const std::string& extra) {
  ScratchDir dir;
  std::string fields = "0, 1, 7, 8";
  for (int s = 0; s < kSites; ++s) fields += ", " + std::to_string(kSites + 11 + s);
  dir.write("run.ini",
            "FASTA = " VT_SOURCE_DIR
            "/tests/golden/data/hiv_v3_6x24.fasta\n"
            "OMEGA_MODEL = variable\noblock = 4\nRHO_MODEL = variable\nrblock = 4\n"
            "muPrior = inverse\nmuParam = 0.001, 10\nkappaPrior = gamma\nkappaParam = 2, 2\n"
            "omegaPrior = gamma\nomegaParam = 2, 0.5\nrhoPrior = gamma\nrhoParam = 1, 1\n"
            "norders = 2\norders = 0, 1, 2, 3, 4, 5, 5, 3, 1, 4, 2, 0\nniter = 44000\n"
            "thinning = 10\noutfile = trace.txt\ncoutput = false\nfields = " +
                fields + "\n" + extra);
  const CommandResult r = dir.run("run.ini");
  EXPECT_EQ(r.status, 0) << r.output;
  const std::vector<std::string> rows = lines(dir.read("trace.txt"));
  std::vector<std::vector<double>> columns;
  const size_t first = 2 + (rows.size() - 2) / 11;
  for (size_t i = first; i < rows.size(); ++i) {
    std::stringstream row(rows[i]);
    std::string cell;
    std::getline(row, cell, '\t');
    for (size_t c = 0; std::getline(row, cell, '\t'); ++c) {
      if (columns.size() <= c) columns.resize(c + 1);
      columns[c].push_back(std::stod(cell));
    }
  }
  return columns;
}

struct BatchMean {
  double mean = 0;
  double se = 0;
};

BatchMean batchMean(const std::vector<double>& x) {
  const size_t per = x.size() / kBatches;
  std::vector<double> means(kBatches, 0.0);
  for (int b = 0; b < kBatches; ++b) {
    for (size_t i = 0; i < per; ++i) means[b] += x[b * per + i];
    means[b] /= per;
  }
  BatchMean m;
  for (double v : means) m.mean += v / kBatches;
  double ss = 0;
  for (double v : means) ss += (v - m.mean) * (v - m.mean);
  m.se = std::sqrt(ss / (kBatches - 1) / kBatches);
  return m;
}

TEST(LikelihoodModesPosterior, FastAndExactChainsAgreeOnPosteriorMeans) {
  const std::vector<std::vector<double>> exact = chain("likelihood = exact\nseed = -2718\n");
  const std::vector<std::vector<double>> fast = chain("likelihood = fast\nseed = -3141\n");
  ASSERT_EQ(exact.size(), 4u + kSites);
  ASSERT_EQ(fast.size(), exact.size());
  ASSERT_GE(exact[0].size(), 3600u);
  std::vector<std::string> names = {"mu", "kappa", "omega blocks", "rho blocks"};
  for (int s = 0; s < kSites; ++s) names.push_back("omega at codon " + std::to_string(s));
  int moving = 0;
  for (size_t q = 0; q < exact.size(); ++q) {
    const BatchMean e = batchMean(exact[q]);
    const BatchMean f = batchMean(fast[q]);
    const double se = std::sqrt(e.se * e.se + f.se * f.se);
    const double z = se > 0 ? (f.mean - e.mean) / se : 0.0;
    moving += se > 0 ? 1 : 0;
    std::printf("%-18s exact %10.5g +- %-9.3g fast %10.5g +- %-9.3g z = %6.2f\n", names[q].c_str(),
                e.mean, e.se, f.mean, f.se, z);
    EXPECT_LT(std::fabs(z), kLimit) << names[q];
  }
  EXPECT_EQ(moving, static_cast<int>(exact.size()));  // every quantity varied in both chains
}

}  // namespace
