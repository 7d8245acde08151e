// With a likelihood that is the same for every state the chain must sample the prior: block
// counts binomial, and the values at a site, at an interval, mu, kappa and the indel rate
// distributed as their priors. Chi-square tests with a fixed seed and a threshold of p = 1e-6.
#include <gtest/gtest.h>

#include <ostream>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "config/priors.h"
#include "foundation/random.h"
#include "sampler/likelihood_refresh.h"
#include "sampler/sampler.h"
#include "tests/sampler/chain_fixture.h"

namespace {

constexpr int kSites = 12;
constexpr int kSamples = 15000;
constexpr int kThinning = 100;
constexpr double kThreshold = 1e-6;
constexpr int kValueBins = 20;

// Regularized upper incomplete gamma Q(a, x), by its series or its continued fraction.
double upperGammaQ(double a, double x) {
  if (x <= 0) return 1.0;
  const double lead = -x + a * std::log(x) - std::lgamma(a);
  if (x < a + 1) {
    double term = 1.0 / a, sum = term;
    for (int n = 1; n < 1000; ++n) {
      term *= x / (a + n);
      sum += term;
      if (std::fabs(term) < std::fabs(sum) * 1e-15) break;
    }
    return 1.0 - sum * std::exp(lead);
  }
  double b = x + 1 - a, c = 1e300, d = 1 / b, h = d;
  for (int i = 1; i < 1000; ++i) {
    const double an = -i * (i - a);
    b += 2;
    d = an * d + b;
    if (std::fabs(d) < 1e-300) d = 1e-300;
    c = b + an / c;
    if (std::fabs(c) < 1e-300) c = 1e-300;
    d = 1 / d;
    const double delta = d * c;
    h *= delta;
    if (std::fabs(delta - 1) < 1e-15) break;
  }
  return std::exp(lead) * h;
}

struct ChiSquare {
  double statistic = 0;
  int df = 0;
  double p = 1;
};

// Pools neighbouring bins until each expects at least 5; a thin last bin joins the one before.
ChiSquare chiSquare(const std::vector<double>& observed, const std::vector<double>& expected) {
  std::vector<double> o, e;
  double oSum = 0, eSum = 0;
  for (size_t i = 0; i < observed.size(); ++i) {
    oSum += observed[i];
    eSum += expected[i];
    if (eSum >= 5) {
      o.push_back(oSum);
      e.push_back(eSum);
      oSum = eSum = 0;
    }
  }
  if (eSum > 0 && !e.empty()) {
    o.back() += oSum;
    e.back() += eSum;
  }
  ChiSquare r;
  for (size_t i = 0; i < o.size(); ++i) r.statistic += (o[i] - e[i]) * (o[i] - e[i]) / e[i];
  r.df = static_cast<int>(o.size()) - 1;
  r.p = upperGammaQ(r.df / 2.0, r.statistic / 2.0);
  return r;
}

double binomialPmf(int n, int k, double p) {
  return std::exp(std::lgamma(n + 1.0) - std::lgamma(k + 1.0) - std::lgamma(n - k + 1.0) +
                  k * std::log(p) + (n - k) * std::log(1 - p));
}

// The prior distribution function of a value.
double priorCdf(const PriorSpec& prior, double x) {
  const double a = prior.param[0], b = prior.param[1];
  switch (prior.type) {
    case PRIOR_UNIFORM: return (x - a) / (b - a);
    case PRIOR_EXPONENTIAL: return 1 - std::exp(-a * x);
    case PRIOR_GAMMA: return 1 - upperGammaQ(a, x / b);
    case PRIOR_EXPONENTIAL_RATIO: return x / (1 + x);
    case PRIOR_INVERSE: return std::log(x / a) / std::log(b / a);
    case PRIOR_LOG_NORMAL: return 0.5 * std::erfc(-(std::log(x) - a) / (b * std::sqrt(2.0)));
    default: return -1;
  }
}

ChiSquare againstPrior(const PriorSpec& prior, const std::vector<double>& values) {
  std::vector<double> observed(kValueBins, 0), expected(kValueBins, values.size() / double(kValueBins));
  for (double v : values) {
    int bin = static_cast<int>(priorCdf(prior, v) * kValueBins);
    if (bin < 0) bin = 0;
    if (bin >= kValueBins) bin = kValueBins - 1;
    observed[bin] += 1;
  }
  return chiSquare(observed, expected);
}

ChiSquare againstBinomial(const std::vector<double>& counts, int n, double p) {
  std::vector<double> observed(n + 1, 0), expected(n + 1, 0);
  for (double c : counts) observed[static_cast<int>(c) - 1] += 1;
  for (int k = 0; k <= n; ++k) expected[k] = binomialPmf(n, k, p) * counts.size();
  return chiSquare(observed, expected);
}

struct PriorCase {
  const char* what;
  PriorSpec omega, rho, mu, kappa, indel;
};

void PrintTo(const PriorCase& c, std::ostream* os) { *os << c.what; }

class PriorSampling : public ::testing::TestWithParam<PriorCase> {};

TEST_P(PriorSampling, FlatLikelihoodGivesThePrior) {
  const PriorCase& pc = GetParam();
  SamplerSettings s = testSettings(kSites, 1, true);
  s.oBlockPrior = 1.0 / 3.0;
  s.rBlockPrior = 1.0 / 4.0;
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

  TestChain c(s, 1);
  Random random;
  random.reseed(-20240601);
  c.start(random);
  FlatEngine engine;
  LikelihoodRefresh(c.state, engine, kSites, true, 0).evaluateStart();
  Sampler sampler(c.state, c.settings, engine, recordingBuild(), random);

  enum { kOmegaBlocks, kRhoBlocks, kOmegaFirst, kOmegaSite, kRhoInterval, kMu, kKappa, kPhi, kSeries };
  std::vector<std::vector<double>> series(kSeries);
  MoveRecord record;
  for (int sample = 0; sample < kSamples; ++sample) {
    for (int it = 0; it < kThinning; ++it) sampler.propose_move(record);
    const ChainState& st = c.state;
    series[kOmegaBlocks].push_back(st.nblocks);
    series[kRhoBlocks].push_back(st.nrblocks);
    series[kOmegaFirst].push_back(st.omegaBlockOf[0]->model->omega);
    series[kOmegaSite].push_back(st.omegaBlockOf[7]->model->omega);
    series[kRhoInterval].push_back(st.rhoBlockOf[6]->rho);
    series[kMu].push_back(st.omegaBlocks[0].model->mu);
    series[kKappa].push_back(st.omegaBlocks[0].model->kappa);
    series[kPhi].push_back(st.phi);
  }
  ASSERT_TRUE(chainIsConsistent(c));

  const struct {
    const char* name;
    ChiSquare test;
  } results[] = {
      {"omega blocks - 1 ~ Binomial(L - 1, p)", againstBinomial(series[kOmegaBlocks], kSites - 1, s.oBlockPrior)},
      {"rho blocks - 1 ~ Binomial(L - 2, q)", againstBinomial(series[kRhoBlocks], kSites - 2, s.rBlockPrior)},
      {"omega at site 0", againstPrior(pc.omega, series[kOmegaFirst])},
      {"omega at site 7", againstPrior(pc.omega, series[kOmegaSite])},
      {"rho at interval 6", againstPrior(pc.rho, series[kRhoInterval])},
      {"mu", againstPrior(pc.mu, series[kMu])},
      {"kappa", againstPrior(pc.kappa, series[kKappa])},
      {"indel rate", againstPrior(pc.indel, series[kPhi])},
  };
  for (const auto& r : results) {
    std::printf("%s | %-40s chi2 = %8.2f  df = %2d  p = %.3g\n", pc.what, r.name, r.test.statistic,
                r.test.df, r.test.p);
    EXPECT_GT(r.test.p, kThreshold) << pc.what << ": " << r.name;
  }
}

PriorSpec spec(int type, double a, double b = 0) { return {type, {a, b}}; }

INSTANTIATE_TEST_SUITE_P(
    PriorTypes, PriorSampling,
    ::testing::Values(
        PriorCase{"gamma omega", spec(PRIOR_GAMMA, 2, 0.5), spec(PRIOR_LOG_NORMAL, -1, 0.8),
                  spec(PRIOR_GAMMA, 3, 0.05), spec(PRIOR_EXPONENTIAL, 0.5),
                  spec(PRIOR_UNIFORM, 0.01, 0.5)},
        PriorCase{"inverse omega", spec(PRIOR_INVERSE, 0.05, 20), spec(PRIOR_UNIFORM, 0.1, 3),
                  spec(PRIOR_LOG_NORMAL, -2, 0.5), spec(PRIOR_EXPONENTIAL_RATIO, 0),
                  spec(PRIOR_INVERSE, 0.01, 1)},
        PriorCase{"exponential-ratio omega", spec(PRIOR_EXPONENTIAL_RATIO, 0),
                  spec(PRIOR_EXPONENTIAL, 1.5), spec(PRIOR_EXPONENTIAL, 10),
                  spec(PRIOR_GAMMA, 4, 0.5), spec(PRIOR_LOG_NORMAL, -3, 1)}),
    [](const ::testing::TestParamInfo<PriorCase>& param) {
      std::string name = param.param.what;
      for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

}  // namespace
