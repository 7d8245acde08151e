// Chains of the real program in the two likelihood modes, on small real alignments (one of them
// with ragged ends and ambiguity codes read as missing), sample the same posterior: the
// posterior means of mu, kappa, the two block counts and the omega of every codon agree within
// what their batch-means standard errors allow, and so does the acceptance of every move type
// within its binomial error.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "summary/chain_samples.h"
#include "summary/run_input.h"
#include "tests/run/e2e_support.h"
#include "tests/support/alignment_excerpts.h"

#ifndef VT_SOURCE_DIR
#error "VT_SOURCE_DIR must name the source tree"
#endif

namespace {

constexpr int kSites = 24;  // both alignments: 24 codons
constexpr int kBatches = 40;
constexpr double kLimit = 4.0;  // |z| per quantity; 28 quantities, family-wise p about 2e-3
constexpr double kAcceptanceLimit = 5.0;

struct Chain {
  std::vector<std::vector<double>> columns;  // the trace's, after burn-in
  MoveCounts moves;                          // proposals and acceptances by move type
};

// Runs the program on `fasta` and returns the trace's columns (iteration number dropped), with
// the first tenth of the rows dropped as burn-in, and the move counts of its data file.
Chain chain(const std::string& fasta, const std::string& extra) {
  ScratchDir dir;
  dir.write("aln.fasta", fasta);
  std::string fields = "0, 1, 7, 8";
  for (int s = 0; s < kSites; ++s) fields += ", " + std::to_string(kSites + 11 + s);
  dir.write("run.ini",
            "FASTA = " + dir.file("aln.fasta") +
                "\n"
                "OMEGA_MODEL = variable\noblock = 4\nRHO_MODEL = variable\nrblock = 4\n"
                "muPrior = inverse\nmuParam = 0.001, 10\nkappaPrior = gamma\nkappaParam = 2, 2\n"
                "omegaPrior = gamma\nomegaParam = 2, 0.5\nrhoPrior = gamma\nrhoParam = 1, 1\n"
                "norders = 2\nniter = 44000\n"
                "thinning = 10\noutfile = trace.txt\ndatafile = data.txt\ncoutput = false\n"
                "fields = " +
                fields + "\n" + extra);
  const CommandResult r = dir.run("run.ini");
  EXPECT_EQ(r.status, 0) << r.output;
  Chain out;
  RunHeader header;
  ChainSamples samples;
  std::string why;
  EXPECT_TRUE(probeRun(dir.file("data.txt"), &header, &why)) << why;
  EXPECT_TRUE(readRun(header, Selection(), &samples, &why)) << why;
  out.moves = samples.moves;
  const std::vector<std::string> rows = lines(dir.read("trace.txt"));
  std::vector<std::vector<double>>& columns = out.columns;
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
  return out;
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

struct PosteriorCase {
  std::string name;
  std::string fasta;
  std::string reading;  // the orderings and how codons are read
};

void PrintTo(const PosteriorCase& c, std::ostream* os) { *os << c.name; }

class LikelihoodModesPosterior : public ::testing::TestWithParam<PosteriorCase> {};

TEST_P(LikelihoodModesPosterior, FastAndExactChainsAgreeOnPosteriorMeansAndAcceptance) {
  const PosteriorCase& c = GetParam();
  const Chain exactChain = chain(c.fasta, c.reading + "likelihood = exact\nseed = -2718\n");
  const Chain fastChain = chain(c.fasta, c.reading + "likelihood = fast\nseed = -3141\n");
  const std::vector<std::vector<double>>& exact = exactChain.columns;
  const std::vector<std::vector<double>>& fast = fastChain.columns;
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
  // The acceptance of each move type: the difference of the two rates against the binomial
  // error of their pooled rate. Whether a split or merge is accepted depends on the block count
  // of the moment, so acceptances are correlated along a chain and the binomial error is a lower
  // bound: the limit is wider than for the means (|z| up to 3.7 is seen between these seeds).
  for (int type = CHANGE_OBLOCK; type < kMoveTypes; ++type) {
    const double n1 = static_cast<double>(exactChain.moves.proposals[type]);
    const double n2 = static_cast<double>(fastChain.moves.proposals[type]);
    if (n1 == 0 && n2 == 0) continue;
    ASSERT_GT(n1, 0) << moveTypeName(type);
    ASSERT_GT(n2, 0) << moveTypeName(type);
    const double a1 = static_cast<double>(exactChain.moves.acceptances[type]);
    const double a2 = static_cast<double>(fastChain.moves.acceptances[type]);
    const double p = (a1 + a2) / (n1 + n2);
    const double se = std::sqrt(p * (1 - p) * (1 / n1 + 1 / n2));
    const double z = se > 0 ? (a2 / n2 - a1 / n1) / se : 0.0;
    std::printf("%-18s exact %8.5f of %6.0f  fast %8.5f of %6.0f  z = %6.2f\n", moveTypeName(type),
                a1 / n1, n1, a2 / n2, n2, z);
    EXPECT_LT(std::fabs(z), kAcceptanceLimit) << moveTypeName(type);
  }
}

std::vector<PosteriorCase> posteriorCases() {
  std::ifstream in(VT_SOURCE_DIR "/tests/golden/data/hiv_v3_6x24.fasta");
  std::stringstream hiv;
  hiv << in.rdbuf();
  return {{"hiv_v3_6x24", hiv.str(), "orders = 0, 1, 2, 3, 4, 5, 5, 3, 1, 4, 2, 0\n"},
          // The last 24 codons of seven lysin sequences, six of them with ragged ends, and
          // ambiguity codes and an unknown codon in five.
          {"lysin_ragged_ends_and_ambiguity_codes", withAmbiguityCodes(lysinExcerpt(110, 24)),
           "orders = 0, 1, 2, 3, 4, 5, 6, 6, 4, 2, 0, 5, 3, 1\nterminalGaps = missing\n"
           "ambiguous = missing\n"}};
}

INSTANTIATE_TEST_SUITE_P(SmallAlignments, LikelihoodModesPosterior,
                         ::testing::ValuesIn(posteriorCases()),
                         [](const ::testing::TestParamInfo<PosteriorCase>& p) {
                           return p.param.name;
                         });

}  // namespace
