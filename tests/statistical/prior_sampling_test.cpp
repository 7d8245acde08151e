// With a likelihood that is the same for every state the chain must sample the prior: block
// counts binomial, and the values at a site, at an interval, mu, kappa and the indel rate
// distributed as their priors. Chi-square tests with a fixed seed and a threshold of p = 1e-6.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "config/priors.h"
#include "foundation/random.h"
#include "sampler/learned_priors.h"
#include "sampler/likelihood_refresh.h"
#include "sampler/sampler.h"
#include "tests/sampler/chain_fixture.h"
#include "tests/statistical/chi_square.h"

namespace {

using namespace chi_square;

// Twelve sites leave 11 places where an omega block can end and 11 rho intervals with 10 places
// between them. The fixed positions sampled below, site 7 and interval 6, must stay inside these
// ranges if the size changes.
constexpr int kSites = 12;
// Together with the thinning this gives 15000 x 100 = 1.5 million proposals per case. The
// chi-square tests treat the samples as independent draws, so shortening the thinning can make a
// correct sampler fail.
constexpr int kSamples = 15000;
constexpr int kThinning = 100;
// Eleven cases with eight tests each make 88 p values, so a correct sampler would fall below the
// threshold somewhere with a chance of about 1 in 10000.
constexpr double kThreshold = 1e-6;

// A named test of a sampled quantity against its prior.
struct NamedTest {
  const char* name;
  ChiSquare test;
};

// Prints every test of a case and expects each p above the threshold.
void expectEachAbove(const char* what, const std::vector<NamedTest>& tests) {
  for (const NamedTest& r : tests) {
    std::printf("%s | %-50s chi2 = %8.2f  df = %2d  p = %.3g\n", what, r.name, r.test.statistic,
                r.test.df, r.test.p);
    EXPECT_GT(r.test.p, kThreshold) << what << ": " << r.name;
  }
}

std::function<double(double)> betaCdf(double a, double b) {
  return [=](double p) { return incompleteBeta(a, b, p); };
}

// The omega block count against the beta-binomial and the block-start probability against its
// beta prior.
void addBlockStartTests(const std::vector<double>& blocks, const std::vector<double>& p,
                        const BlockStartPrior& prior, std::vector<NamedTest>* tests) {
  tests->push_back({"omega blocks - 1 ~ Beta-Binomial(L - 1, a, b)",
                    againstBetaBinomial(blocks, kSites - 1, prior.a, prior.b)});
  tests->push_back(
      {"omega block-start probability ~ Beta(a, b)", againstCdf(p, betaCdf(prior.a, prior.b))});
}

// A case's test name: its description with every character that is not a letter or digit as _.
template <typename Case>
std::string caseName(const ::testing::TestParamInfo<Case>& param) {
  std::string name = param.param.what;
  for (char& ch : name) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
}

// The cases below fill this aggregate by position and leave out trailing fields to get the
// defaults. Inserting or reordering a field therefore shifts values silently wherever the types
// convert, as among the doubles.
struct PriorCase {
  const char* what;
  // All five have the same type, so a case that lists them in another order still compiles and
  // tests different priors.
  PriorSpec omega, rho, mu, kappa, indel;
  // With the joint mu-omega moves (the tapered one too when the omega prior has two positive
  // bounds) and windows tuned during a first stretch of iterations that is not sampled.
  bool jointAndTuned = false;
  // Split widths of omega and of rho blocks (1: the classic split).
  double omegaSplitWidth = 1.0, rhoSplitWidth = 1.0;
  // Mean distances of the boundary moves (1: the classic reach).
  double omegaReach = 1.0, rhoReach = 1.0;
  // Iterations from one omega sweep to the next (0: none).
  int omegaSweepEvery = 0;
  // The share of the inner-block moves of each axis (insertion and removal; 0: none).
  double innerBlocks = 0;
};

constexpr long long kTuneIterations = 20000;

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// PriorCase. A failing case is then reported by its label.
void PrintTo(const PriorCase& c, std::ostream* os) { *os << c.what; }

class PriorSampling : public ::testing::TestWithParam<PriorCase> {};

TEST_P(PriorSampling, FlatLikelihoodGivesThePrior) {
  const PriorCase& pc = GetParam();
  SamplerSettings s = testSettings(kSites, 1, true);
  // With these probabilities the mean number of omega blocks is 1 + 11/3, about 4.7, and of rho
  // blocks 1 + 10/4 = 3.5. Both counts can thus move either way from their usual values.
  s.oBlockPrior = 1.0 / 3.0;
  s.rBlockPrior = 1.0 / 4.0;
  // Clearing every share first keeps any default of the test settings out of the mix. The nine
  // shares set next add up to exactly 1, so a case without extra moves needs no scaling.
  for (double& p : s.prMOVE) p = 0;
  s.prMOVE[CHANGE_OBLOCK] = 0.14;
  s.prMOVE[EXTEND_OBLOCK] = 0.08;
  s.prMOVE[SPLIT_OBLOCK] = 0.16;
  s.prMOVE[CHANGE_MU] = 0.08;
  s.prMOVE[CHANGE_KAPPA] = 0.08;
  s.prMOVE[CHANGE_RBLOCK] = 0.14;
  s.prMOVE[EXTEND_RBLOCK] = 0.08;
  s.prMOVE[SPLIT_RBLOCK] = 0.16;
  s.prMOVE[CHANGE_INDEL] = 0.08;
  s.omega = pc.omega;
  s.rho = pc.rho;
  s.mu = pc.mu;
  s.kappa = pc.kappa;
  s.indel = pc.indel;
  // The joint move raises the sum to 1.08, and the tapered one to 1.16. Dividing by the sum
  // restores 1 and keeps the ratios: with the joint move alone, CHANGE_OBLOCK goes from 0.14 to
  // about 0.13.
  if (pc.jointAndTuned) {
    s.prMOVE[CHANGE_MU_OMEGA] = 0.08;
    if (pc.omega.type == PRIOR_INVERSE || pc.omega.type == PRIOR_UNIFORM)
      s.prMOVE[CHANGE_MU_OMEGA_TAPERED] = 0.08;
    s.windows.tuneIterations = kTuneIterations;
    double total = 0;
    for (double p : s.prMOVE) total += p;
    for (double& p : s.prMOVE) p /= total;  // as the program scales them
  }
  // This runs after the scaling above, so the shares already sum to 1 here. Two shares of 0.16
  // make 1.32, and each ends as 0.16 / 1.32, about 0.12. Exchanging the two blocks would change
  // the mix of a case that uses both.
  if (pc.innerBlocks > 0) {
    s.prMOVE[INSERT_OBLOCK] = pc.innerBlocks;
    s.prMOVE[INSERT_RBLOCK] = pc.innerBlocks;
    double total = 0;
    for (double p : s.prMOVE) total += p;
    for (double& p : s.prMOVE) p /= total;
  }

  // One array, indexed by move type, holds widths for the splits and mean distances for the
  // boundary moves. It has to be filled before the chain is built from the settings.
  s.windows.window[SPLIT_OBLOCK] = pc.omegaSplitWidth;
  s.windows.window[SPLIT_RBLOCK] = pc.rhoSplitWidth;
  s.windows.window[EXTEND_OBLOCK] = pc.omegaReach;
  s.windows.window[EXTEND_RBLOCK] = pc.rhoReach;
  s.omegaSweepEvery = pc.omegaSweepEvery;

  TestChain c(s, 1);
  Random random;
  // The generator is seeded before it is handed to the start and to the sampler, so the starting
  // state and all later draws repeat from run to run.
  random.reseed(-20240601);
  c.start(random);
  FlatEngine engine;
  // The starting state is evaluated with the same flat engine the sampler uses, before any
  // proposal is judged against it.
  LikelihoodRefresh(c.state, engine, kSites, true, 0).evaluateStart();
  Sampler sampler(c.state, c.settings, engine, recordingBuild(), random);

  // These values index the series, and kSeries, kept last, is their number.
  enum {
    kOmegaBlocks,
    kRhoBlocks,
    kOmegaFirst,
    kOmegaSite,
    kRhoInterval,
    kMu,
    kKappa,
    kPhi,
    kSeries
  };
  std::vector<std::vector<double>> series(kSeries);
  MoveRecord record;
  // The states of this stretch are dropped because a chain whose windows still adapt to its own
  // past need not have the prior as its stationary distribution.
  for (long long it = 0; it < s.windows.tuneIterations; ++it) sampler.propose_move(record);
  if (pc.jointAndTuned) {
    // A flat likelihood accepts nearly everything inside the prior: the windows widened.
    EXPECT_GT(sampler.windows().window[CHANGE_MU], 1.5);
    // Only a change from 1 is required; the direction is left open.
    EXPECT_NE(sampler.windows().window[CHANGE_MU_OMEGA], 1.0);
  }
  for (int sample = 0; sample < kSamples; ++sample) {
    for (int it = 0; it < kThinning; ++it) sampler.propose_move(record);
    const ChainState& st = c.state;
    series[kOmegaBlocks].push_back(st.nblocks);
    series[kRhoBlocks].push_back(st.nrblocks);
    // The value is read at a fixed site, through the block that covers it at that moment. Its
    // distribution is then the prior itself, however many blocks there are. Site 0 always lies in
    // the first block, while site 7 can change blocks as boundaries move on either side.
    series[kOmegaFirst].push_back(st.omegaBlockOf[0]->model->omega);
    series[kOmegaSite].push_back(st.omegaBlockOf[7]->model->omega);
    series[kRhoInterval].push_back(st.rhoBlockOf[6]->rho);
    // Block 0 exists in every state, since there is at least one block, so mu and kappa can be
    // read through its model without a search.
    series[kMu].push_back(st.omegaBlocks[0].model->mu);
    series[kKappa].push_back(st.omegaBlocks[0].model->kappa);
    series[kPhi].push_back(st.phi);
  }
  // A broken block structure stops the test here, before statistics are computed from its samples.
  ASSERT_TRUE(chainIsConsistent(c));

  // The series hold block counts, while the binomial laws describe boundaries: 1 to 12 omega
  // blocks correspond to 0 to 11 boundaries.
  const struct {
    const char* name;
    ChiSquare test;
  } results[] = {
      {"omega blocks - 1 ~ Binomial(L - 1, p)",
       againstBinomial(series[kOmegaBlocks], kSites - 1, s.oBlockPrior)},
      {"rho blocks - 1 ~ Binomial(L - 2, q)",
       againstBinomial(series[kRhoBlocks], kSites - 2, s.rBlockPrior)},
      {"omega at site 0", againstPrior(pc.omega, series[kOmegaFirst])},
      {"omega at site 7", againstPrior(pc.omega, series[kOmegaSite])},
      {"rho at interval 6", againstPrior(pc.rho, series[kRhoInterval])},
      {"mu", againstPrior(pc.mu, series[kMu])},
      {"kappa", againstPrior(pc.kappa, series[kKappa])},
      {"indel rate", againstPrior(pc.indel, series[kPhi])},
  };
  // Every result is printed, and a failed expectation does not end the loop, so one run shows
  // which quantities are off and which still fit.
  for (const auto& r : results) {
    std::printf("%s | %-40s chi2 = %8.2f  df = %2d  p = %.3g\n", pc.what, r.name, r.test.statistic,
                r.test.df, r.test.p);
    EXPECT_GT(r.test.p, kThreshold) << pc.what << ": " << r.name;
  }
}

// Priors with a single parameter leave the second at 0.
PriorSpec priorOf(int type, double a, double b = 0) { return {type, {a, b}}; }

INSTANTIATE_TEST_SUITE_P(
    PriorTypes, PriorSampling,
    ::testing::Values(
        PriorCase{"gamma omega", priorOf(PRIOR_GAMMA, 2, 0.5), priorOf(PRIOR_LOG_NORMAL, -1, 0.8),
                  priorOf(PRIOR_GAMMA, 3, 0.05), priorOf(PRIOR_EXPONENTIAL, 0.5),
                  priorOf(PRIOR_UNIFORM, 0.01, 0.5)},
        PriorCase{"inverse omega", priorOf(PRIOR_INVERSE, 0.05, 20), priorOf(PRIOR_UNIFORM, 0.1, 3),
                  priorOf(PRIOR_LOG_NORMAL, -2, 0.5), priorOf(PRIOR_EXPONENTIAL_RATIO, 0),
                  priorOf(PRIOR_INVERSE, 0.01, 1)},
        PriorCase{"exponential-ratio omega", priorOf(PRIOR_EXPONENTIAL_RATIO, 0),
                  priorOf(PRIOR_EXPONENTIAL, 1.5), priorOf(PRIOR_EXPONENTIAL, 10),
                  priorOf(PRIOR_GAMMA, 4, 0.5), priorOf(PRIOR_LOG_NORMAL, -3, 1)},
        PriorCase{"gamma omega, joint move and tuning", priorOf(PRIOR_GAMMA, 2, 0.5),
                  priorOf(PRIOR_LOG_NORMAL, -1, 0.8), priorOf(PRIOR_GAMMA, 3, 0.05),
                  priorOf(PRIOR_EXPONENTIAL, 0.5), priorOf(PRIOR_UNIFORM, 0.01, 0.5), true},
        PriorCase{"inverse omega, both joint moves and tuning", priorOf(PRIOR_INVERSE, 0.05, 20),
                  priorOf(PRIOR_UNIFORM, 0.1, 3), priorOf(PRIOR_INVERSE, 0.01, 2),
                  priorOf(PRIOR_EXPONENTIAL_RATIO, 0), priorOf(PRIOR_INVERSE, 0.01, 1), true},
        PriorCase{"inverse omega, narrow omega splits, wide rho splits, far rho boundary moves",
                  priorOf(PRIOR_INVERSE, 0.05, 20), priorOf(PRIOR_INVERSE, 0.001, 100),
                  priorOf(PRIOR_INVERSE, 0.01, 2), priorOf(PRIOR_EXPONENTIAL_RATIO, 0),
                  priorOf(PRIOR_INVERSE, 0.01, 1), true, 0.4, 3.0, 1.0, 4.0},
        PriorCase{"gamma omega, wide omega splits, narrow rho splits, far omega boundary moves",
                  priorOf(PRIOR_GAMMA, 2, 0.5), priorOf(PRIOR_LOG_NORMAL, -1, 0.8),
                  priorOf(PRIOR_GAMMA, 3, 0.05), priorOf(PRIOR_EXPONENTIAL, 0.5),
                  priorOf(PRIOR_UNIFORM, 0.01, 0.5), false, 2.5, 0.5, 3.0, 1.0},
        // Sweeps every 23 iterations (12 of them a sweep's), and every 40.
        PriorCase{"inverse omega, omega sweeps, joint moves and tuning",
                  priorOf(PRIOR_INVERSE, 0.05, 20), priorOf(PRIOR_UNIFORM, 0.1, 3),
                  priorOf(PRIOR_INVERSE, 0.01, 2), priorOf(PRIOR_EXPONENTIAL_RATIO, 0),
                  priorOf(PRIOR_INVERSE, 0.01, 1), true, 1.0, 1.0, 1.0, 1.0, 23},
        PriorCase{"gamma omega, omega sweeps", priorOf(PRIOR_GAMMA, 2, 0.5),
                  priorOf(PRIOR_LOG_NORMAL, -1, 0.8), priorOf(PRIOR_GAMMA, 3, 0.05),
                  priorOf(PRIOR_EXPONENTIAL, 0.5), priorOf(PRIOR_UNIFORM, 0.01, 0.5), false, 1.0,
                  1.0, 1.0, 1.0, 40},
        // Inner blocks inserted and removed as often as blocks are split and merged.
        PriorCase{"inverse omega, inner blocks", priorOf(PRIOR_INVERSE, 0.05, 20),
                  priorOf(PRIOR_UNIFORM, 0.1, 3), priorOf(PRIOR_INVERSE, 0.01, 2),
                  priorOf(PRIOR_EXPONENTIAL_RATIO, 0), priorOf(PRIOR_INVERSE, 0.01, 1), false, 1.0,
                  1.0, 1.0, 1.0, 0, 0.16},
        PriorCase{"gamma omega, inner blocks, wide splits, joint moves and tuning",
                  priorOf(PRIOR_GAMMA, 2, 0.5), priorOf(PRIOR_LOG_NORMAL, -1, 0.8),
                  priorOf(PRIOR_GAMMA, 3, 0.05), priorOf(PRIOR_EXPONENTIAL, 0.5),
                  priorOf(PRIOR_UNIFORM, 0.01, 0.5), true, 2.5, 2.5, 1.0, 1.0, 0, 0.16}),
    caseName<PriorCase>);

// Learned priors: the block-start probabilities with beta priors and the values with
// hierarchical priors, drawn by their Gibbs steps between the moves. Under the joint prior
//   p ~ Beta(a, b), the block count - 1 ~ Beta-Binomial(units - 1, a, b),
//   m ~ Normal(m0, v0), s^2 ~ Inverse-Gamma(a0, b0), and (ln value - m) / s ~ Normal(0, 1)
// at every codon and interval, whatever the blocks, m and s.
struct LearnedCase {
  const char* what;
  BlockModel omegaModel;
  bool moreMoves;  // inner blocks, the joint mu-omega move, wide splits, far boundary moves
  int omegaSweepEvery;
  int thinning = kThinning;
};

void PrintTo(const LearnedCase& c, std::ostream* os) { *os << c.what; }

// The moves of a learned-prior case, normalised: omega's and rho's block moves and mu's, with
// the joint mu-omega move, inner omega blocks (and rho's with `rhoInnerBlocks`), wide splits
// and far boundary moves when the case asks for more moves; omega's block-start prior when its
// model is variable.
SamplerSettings learnedCaseSettings(const LearnedCase& lc, const BlockStartPrior& omegaBeta,
                                    bool rhoInnerBlocks) {
  SamplerSettings s = testSettings(kSites, 1, false);
  for (double& p : s.prMOVE) p = 0;
  s.prMOVE[CHANGE_OBLOCK] = 0.14;
  s.prMOVE[EXTEND_OBLOCK] = 0.08;
  s.prMOVE[SPLIT_OBLOCK] = 0.16;
  s.prMOVE[CHANGE_MU] = 0.08;
  s.prMOVE[CHANGE_RBLOCK] = 0.14;
  s.prMOVE[EXTEND_RBLOCK] = 0.08;
  s.prMOVE[SPLIT_RBLOCK] = 0.16;
  s.omegaModel = lc.omegaModel;
  const bool variable = lc.omegaModel == BlockModel::Variable;
  if (variable) {
    s.oBlockBeta = omegaBeta;
    s.oBlockPrior = omegaBeta.a / (omegaBeta.a + omegaBeta.b);
  } else {
    s.oBlockPrior = 1.0;
    s.prMOVE[EXTEND_OBLOCK] = s.prMOVE[SPLIT_OBLOCK] = 0;
  }
  if (lc.moreMoves) {
    s.prMOVE[CHANGE_MU_OMEGA] = 0.08;
    s.prMOVE[INSERT_OBLOCK] = variable ? 0.16 : 0.0;
    s.windows.window[SPLIT_OBLOCK] = 2.5;
    s.windows.window[EXTEND_OBLOCK] = 3.0;
    if (rhoInnerBlocks) {
      s.prMOVE[INSERT_RBLOCK] = 0.16;
      s.windows.window[SPLIT_RBLOCK] = 0.5;
    }
  }
  double total = 0;
  for (double p : s.prMOVE) total += p;
  for (double& p : s.prMOVE) p /= total;
  s.omegaSweepEvery = lc.omegaSweepEvery;
  return s;
}

class LearnedPriorSampling : public ::testing::TestWithParam<LearnedCase> {};

TEST_P(LearnedPriorSampling, FlatLikelihoodGivesTheJointPrior) {
  const LearnedCase& lc = GetParam();
  const BlockStartPrior omegaBeta{true, 2.0, 5.0};
  const BlockStartPrior rhoBeta{true, 0.7, 1.5};
  const HierarchicalPrior omegaHyper{true, -1.0, 0.5, 3.0, 2.0};
  const HierarchicalPrior rhoHyper{true, 0.5, 2.0, 2.5, 1.0};
  SamplerSettings s = learnedCaseSettings(lc, omegaBeta, true);
  const bool variable = lc.omegaModel == BlockModel::Variable;
  s.rhoModel = BlockModel::Variable;
  s.rBlockBeta = rhoBeta;
  s.omegaHyper = omegaHyper;
  s.rhoHyper = rhoHyper;
  s.omega = {PRIOR_LOG_NORMAL, {hierarchicalStartM(omegaHyper), hierarchicalStartS(omegaHyper)}};
  s.rho = {PRIOR_LOG_NORMAL, {hierarchicalStartM(rhoHyper), hierarchicalStartS(rhoHyper)}};
  s.rBlockPrior = rhoBeta.a / (rhoBeta.a + rhoBeta.b);

  TestChain c(s, 1);
  Random random;
  random.reseed(-20261231);
  c.start(random);
  FlatEngine engine;
  LikelihoodRefresh(c.state, engine, kSites, true, 0).evaluateStart();
  Sampler sampler(c.state, c.settings, engine, recordingBuild(), random);

  enum { kOmegaBlocks, kRhoBlocks, kP, kQ, kOmegaM, kOmegaS, kRhoM, kRhoS, kZ0, kZ7, kZRho, kN };
  std::vector<std::vector<double>> series(kN);
  MoveRecord record;
  for (int it = 0; it < 10000; ++it) sampler.propose_move(record);
  for (int sample = 0; sample < kSamples; ++sample) {
    for (int it = 0; it < lc.thinning; ++it) sampler.propose_move(record);
    const ChainState& st = c.state;
    const LearnedValues& v = st.learned;
    series[kOmegaBlocks].push_back(st.nblocks);
    series[kRhoBlocks].push_back(st.nrblocks);
    series[kP].push_back(v.oBlockP);
    series[kQ].push_back(v.rBlockP);
    series[kOmegaM].push_back(v.omegaM);
    series[kOmegaS].push_back(v.omegaS);
    series[kRhoM].push_back(v.rhoM);
    series[kRhoS].push_back(v.rhoS);
    series[kZ0].push_back((std::log(st.omegaBlockOf[0]->model->omega) - v.omegaM) / v.omegaS);
    series[kZ7].push_back((std::log(st.omegaBlockOf[7]->model->omega) - v.omegaM) / v.omegaS);
    series[kZRho].push_back((std::log(st.rhoBlockOf[6]->rho) - v.rhoM) / v.rhoS);
  }
  ASSERT_TRUE(chainIsConsistent(c));

  const auto normal = [](double m0, double v0) {
    return [=](double m) { return standardNormalCdf((m - m0) / std::sqrt(v0)); };
  };
  // P(s <= x) = P(s^2 <= x^2) = Q(a0, b0 / x^2) for s^2 ~ Inverse-Gamma(a0, b0).
  const auto spread = [](double a0, double b0) {
    return [=](double x) { return upperGammaQ(a0, b0 / (x * x)); };
  };
  std::vector<NamedTest> results = {
      {"rho blocks - 1 ~ Beta-Binomial(L - 2, a, b)",
       againstBetaBinomial(series[kRhoBlocks], kSites - 2, rhoBeta.a, rhoBeta.b)},
      {"rho block-start probability ~ Beta(a, b)",
       againstCdf(series[kQ], betaCdf(rhoBeta.a, rhoBeta.b))},
      {"omega m ~ Normal(m0, v0)", againstCdf(series[kOmegaM], normal(-1.0, 0.5))},
      {"omega s^2 ~ Inverse-Gamma(a0, b0)", againstCdf(series[kOmegaS], spread(3.0, 2.0))},
      {"rho m ~ Normal(m0, v0)", againstCdf(series[kRhoM], normal(0.5, 2.0))},
      {"rho s^2 ~ Inverse-Gamma(a0, b0)", againstCdf(series[kRhoS], spread(2.5, 1.0))},
      {"(ln omega - m) / s at site 0 ~ Normal(0, 1)", againstCdf(series[kZ0], normal(0, 1))},
      {"(ln omega - m) / s at site 7 ~ Normal(0, 1)", againstCdf(series[kZ7], normal(0, 1))},
      {"(ln rho - m) / s at interval 6 ~ Normal(0, 1)", againstCdf(series[kZRho], normal(0, 1))},
  };
  if (variable) {
    addBlockStartTests(series[kOmegaBlocks], series[kP], omegaBeta, &results);
  } else {
    for (double k : series[kOmegaBlocks]) ASSERT_EQ(k, kSites);
  }
  expectEachAbove(lc.what, results);
}

INSTANTIATE_TEST_SUITE_P(
    LearnedPriors, LearnedPriorSampling,
    ::testing::Values(LearnedCase{"variable omega", BlockModel::Variable, false, 0},
                      LearnedCase{"variable omega, inner blocks, joint move, wide splits",
                                  BlockModel::Variable, true, 0},
                      LearnedCase{"variable omega, omega sweeps", BlockModel::Variable, false, 23},
                      // Twelve values each moved alone pull s along slowly: thinned further.
                      LearnedCase{"independent omega, joint move", BlockModel::Independent, true, 0,
                                  600}),
    caseName<LearnedCase>);

// The two-component omega prior, drawn by its augmented Gibbs step between the moves. Under the
// joint prior w ~ Beta(aw, bw), each class's m is its normal restricted to its side, each s^2
// is Inverse-Gamma(a0, b0), and a block's ln omega given them is the mixture, so its mixture
// distribution function at the current values is uniform on (0, 1) at every codon.
class MixturePriorSampling : public ::testing::TestWithParam<LearnedCase> {};

TEST_P(MixturePriorSampling, FlatLikelihoodGivesTheJointPrior) {
  const LearnedCase& lc = GetParam();
  const BlockStartPrior omegaBeta{true, 2.0, 5.0};
  MixturePrior mixture;
  mixture.learned = true;
  mixture.low = HierarchicalPrior{false, -1.0, 0.5, 3.0, 2.0};
  mixture.high = HierarchicalPrior{false, 0.5, 1.0, 2.5, 1.0};
  mixture.aw = 2.0;
  mixture.bw = 3.0;
  SamplerSettings s = learnedCaseSettings(lc, omegaBeta, false);
  const bool variable = lc.omegaModel == BlockModel::Variable;
  s.omegaMixture = mixture;
  const MixtureValues start = mixtureStart(mixture);
  s.omega = {PRIOR_LOG_NORMAL, {start.mLow, start.sLow}};

  TestChain c(s, 1);
  Random random;
  random.reseed(-20261230);
  c.start(random);
  FlatEngine engine;
  LikelihoodRefresh(c.state, engine, kSites, true, 0).evaluateStart();
  Sampler sampler(c.state, c.settings, engine, recordingBuild(), random);

  enum { kOmegaBlocks, kP, kMLow, kSLow, kMHigh, kSHigh, kW, kU0, kU7, kMu, kN };
  std::vector<std::vector<double>> series(kN);
  const auto mixtureCdf = [](const MixtureValues& v, double omega) {
    const double x = std::log(omega);
    return (1 - v.w) * standardNormalCdf((x - v.mLow) / v.sLow) +
           v.w * standardNormalCdf((x - v.mHigh) / v.sHigh);
  };
  MoveRecord record;
  for (int it = 0; it < 10000; ++it) sampler.propose_move(record);
  for (int sample = 0; sample < kSamples; ++sample) {
    for (int it = 0; it < lc.thinning; ++it) sampler.propose_move(record);
    const ChainState& st = c.state;
    const MixtureValues& v = st.learned.omegaMixture;
    series[kOmegaBlocks].push_back(st.nblocks);
    series[kP].push_back(st.learned.oBlockP);
    series[kMLow].push_back(v.mLow);
    series[kSLow].push_back(v.sLow);
    series[kMHigh].push_back(v.mHigh);
    series[kSHigh].push_back(v.sHigh);
    series[kW].push_back(v.w);
    series[kU0].push_back(mixtureCdf(v, st.omegaBlockOf[0]->model->omega));
    series[kU7].push_back(mixtureCdf(v, st.omegaBlockOf[7]->model->omega));
    series[kMu].push_back(st.omegaBlocks[0].model->mu);
  }
  ASSERT_TRUE(chainIsConsistent(c));

  // A normal restricted to m < 0 (below) or m > 0 (above): its distribution function.
  const auto restricted = [](const HierarchicalPrior& h, bool above) {
    const double sd = std::sqrt(h.v0);
    const double atZero = standardNormalCdf(-h.m0 / sd);
    return [=](double m) {
      const double f = standardNormalCdf((m - h.m0) / sd);
      return above ? (f - atZero) / (1 - atZero) : f / atZero;
    };
  };
  const auto spread = [](const HierarchicalPrior& h) {
    return [=](double x) { return upperGammaQ(h.a0, h.b0 / (x * x)); };
  };
  std::vector<NamedTest> results = {
      {"w ~ Beta(aw, bw)", againstCdf(series[kW], betaCdf(mixture.aw, mixture.bw))},
      {"m below ~ Normal(m0, v0) on m < 0",
       againstCdf(series[kMLow], restricted(mixture.low, false))},
      {"s^2 below ~ Inverse-Gamma(a0, b0)", againstCdf(series[kSLow], spread(mixture.low))},
      {"m above ~ Normal(m0, v0) on m > 0",
       againstCdf(series[kMHigh], restricted(mixture.high, true))},
      {"s^2 above ~ Inverse-Gamma(a0, b0)", againstCdf(series[kSHigh], spread(mixture.high))},
      {"mixture CDF of ln omega at site 0 ~ Uniform(0, 1)",
       againstCdf(series[kU0], [](double u) { return u; })},
      {"mixture CDF of ln omega at site 7 ~ Uniform(0, 1)",
       againstCdf(series[kU7], [](double u) { return u; })},
      {"mu", againstPrior(s.mu, series[kMu])},
  };
  if (variable) {
    addBlockStartTests(series[kOmegaBlocks], series[kP], omegaBeta, &results);
  }
  expectEachAbove(lc.what, results);
}

INSTANTIATE_TEST_SUITE_P(
    LearnedMixture, MixturePriorSampling,
    ::testing::Values(LearnedCase{"variable omega", BlockModel::Variable, false, 0},
                      LearnedCase{"variable omega, inner blocks, joint move, wide splits",
                                  BlockModel::Variable, true, 0},
                      LearnedCase{"independent omega, joint move, sweeps", BlockModel::Independent,
                                  true, 23, 600}),
    caseName<LearnedCase>);

}  // namespace
