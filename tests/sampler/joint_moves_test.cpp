// The joint mu-omega moves against an independent computation of their acceptance ratio, their
// exact undo, and the tuning of the proposal windows.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "config/priors.h"
#include "foundation/random.h"
#include "likelihood/copying_hmm.h"
#include "likelihood/hmm_wiring.h"
#include "model/codon_model.h"
#include "sampler/likelihood_refresh.h"
#include "sampler/omega_taper.h"
#include "sampler/sampler.h"
#include "tests/sampler/chain_fixture.h"

namespace {

constexpr int kL = 5, kN = 4, kOrders = 2;
constexpr double kOmegaLower = 0.01, kOmegaUpper = 100;
constexpr double kMuLower = 0.01, kMuUpper = 10;

// A small ungapped alignment with random codons and codon frequencies, one omega per codon
// (the independent model), one rho for the gene.
struct SmallAlignment {
  std::vector<double> pi = std::vector<double>(61), sqrtPi = std::vector<double>(61);
  Matrix<int> haplotype{kN, kL};
  std::vector<char> indelSite = std::vector<char>(kL, 0);

  SmallAlignment() {
    Random random;
    random.reseed(-31);
    double total = 0;
    for (int x = 0; x < 61; ++x) total += pi[x] = 0.5 + random.uniform();
    for (int x = 0; x < 61; ++x) sqrtPi[x] = std::sqrt(pi[x] = pi[x] / total);
    for (int i = 0; i < kN; ++i) {
      for (int k = 0; k < kL; ++k) haplotype[i][k] = static_cast<int>(random.uniform() * 61);
    }
    // Two sequences that agree at most sites, so that the likelihood has a shape.
    for (int k = 0; k < kL; ++k) haplotype[1][k] = haplotype[0][k];
    haplotype[1][3] = (haplotype[0][3] + 7) % 61;
  }

  HmmAlignment alignment() {
    HmmAlignment a = hmmAlignmentOf(kN, kL, haplotype, indelSite.data(), pi.data(), sqrtPi.data());
    return a;
  }
};

SamplerSettings jointSettings() {
  SamplerSettings s = testSettings(kL, kN, false);
  for (double& p : s.prMOVE) p = 0;
  s.prMOVE[CHANGE_OBLOCK] = 0.4;  // moves the omegas about, towards and away from the bounds
  s.prMOVE[CHANGE_MU_OMEGA] = 0.3;
  s.prMOVE[CHANGE_MU_OMEGA_TAPERED] = 0.3;
  s.oBlockPrior = 1.0;
  s.rBlockPrior = 1.0;
  s.omegaModel = BlockModel::Independent;
  s.rhoModel = BlockModel::Constant;
  s.mu = {PRIOR_INVERSE, {kMuLower, kMuUpper}};
  s.omega = {PRIOR_INVERSE, {kOmegaLower, kOmegaUpper}};
  s.windows.window[CHANGE_OBLOCK] = 2.0;
  s.windows.window[CHANGE_MU_OMEGA] = 1.5;
  s.windows.window[CHANGE_MU_OMEGA_TAPERED] = 1.5;
  return s;
}

// The log-likelihood of a state given by its values, from a chain and a copying model built
// for it alone.
double fullLogLikelihood(SmallAlignment& a, double mu, double kappa,
                         const std::vector<double>& omega, double rho) {
  SamplerSettings s = jointSettings();
  TestChain c(s, kOrders);
  StartingValues v;
  v.muStart = mu;
  v.kappaStart = kappa;
  v.omegaStart = omega;
  v.rhoStart = {rho};
  ModelBuilder builder(a.sqrtPi.data());
  Random unused;
  buildStartingState(c.state, c.settings, v, c.slotModels(), c.spareModels(), builder, unused);
  CopyingHmm hmm;
  wireHmm(hmm, a.alignment(), hmmChainOf(c.state));
  hmm.forward(0, kL - 1);
  return hmm.logLikelihood(kL);
}

// ln density of the inverse prior on [lower, upper], up to its constant.
double logInverse(double x, double lower, double upper) {
  return x >= lower && x <= upper ? -std::log(x) : -INFINITY;
}

// The tapered omega step written out afresh: on p = ln(omega / lower) / ln(upper / lower) the
// odds p / (1 - p) are divided by exp(4 t / ln(upper / lower)).
double taperedOmega(double omega, double t) {
  const double span = std::log(kOmegaUpper / kOmegaLower);
  const double p = std::log(omega / kOmegaLower) / span;
  const double odds = p / (1 - p) * std::exp(-4 * t / span);
  return kOmegaLower * std::exp(span * odds / (1 + odds));
}

TEST(JointMuOmega, RecordedAlphaEqualsTwoFullLikelihoodsPriorRatiosAndTheJacobian) {
  SmallAlignment a;
  SamplerSettings s = jointSettings();
  TestChain c(s, kOrders);
  StartingValues start;
  start.muStart = 0.3;
  start.kappaStart = 2.5;
  start.omegaStart = {0.011, 0.2, 1.0, 5.0, 60.0};  // one near each bound
  start.rhoStart = {0.4};
  ModelBuilder builder(a.sqrtPi.data());
  Random random;
  random.reseed(-2026);
  buildStartingState(c.state, c.settings, start, c.slotModels(), c.spareModels(), builder, random);
  CopyingHmm hmm;
  wireHmm(hmm, a.alignment(), hmmChainOf(c.state));
  LikelihoodRefresh(c.state, hmm, kL, true, 0).evaluateStart();
  Sampler sampler(c.state, c.settings, hmm, builder, random);

  int checked[kMoveTypes] = {}, outside = 0, accepted = 0;
  for (int it = 0; it < 400; ++it) {
    const double mu = c.state.omegaBlocks[0].model->mu;
    const double kappa = c.state.omegaBlocks[0].model->kappa;
    const double rho = c.state.rhoBlocks[0].rho;
    std::vector<double> omega(kL);
    for (int k = 0; k < kL; ++k) omega[k] = c.state.omegaBlockOf[k]->model->omega;
    const double before = c.state.currentLikelihood;

    MoveRecord r;
    sampler.propose_move(r);
    if (r.moveType != CHANGE_MU_OMEGA && r.moveType != CHANGE_MU_OMEGA_TAPERED) continue;
    const bool tapered = r.moveType == CHANGE_MU_OMEGA_TAPERED;
    const double muNew = r.param0, cc = r.param1, t = std::log(cc);
    EXPECT_NEAR(muNew / mu, cc, 1e-12 * cc);

    std::vector<double> omegaNew(kL);
    double logPrior = logInverse(muNew, kMuLower, kMuUpper) - logInverse(mu, kMuLower, kMuUpper);
    double logJacobian = t;  // d mu' / d mu = c
    for (int k = 0; k < kL; ++k) {
      if (tapered) {
        omegaNew[k] = taperedOmega(omega[k], t);
        const double h = 1e-6 * omega[k];
        const double slope =
            (taperedOmega(omega[k] + h, t) - taperedOmega(omega[k] - h, t)) / (2 * h);
        logJacobian += std::log(slope);
      } else {
        omegaNew[k] = omega[k] / cc;
        logJacobian -= t;
      }
      logPrior += logInverse(omegaNew[k], kOmegaLower, kOmegaUpper) -
                  logInverse(omega[k], kOmegaLower, kOmegaUpper);
    }
    if (std::isinf(logPrior)) {
      // Outside a prior's support: rejected, with an alpha no coin can pass.
      EXPECT_LE(r.alpha, kLogZeroDensity / 2) << "iteration " << it;
      EXPECT_FALSE(r.accepted);
      ++outside;
      continue;
    }
    const double proposed = fullLogLikelihood(a, muNew, kappa, omegaNew, rho);
    EXPECT_NEAR(r.likelihood, proposed, 1e-8) << "iteration " << it;
    const double expected = logPrior + logJacobian + (proposed - before);
    EXPECT_NEAR(r.alpha, expected, 1e-6) << "iteration " << it << (tapered ? " tapered" : " plain");
    ++checked[r.moveType];
    accepted += r.accepted;
  }
  EXPECT_GT(checked[CHANGE_MU_OMEGA], 20);
  EXPECT_GT(checked[CHANGE_MU_OMEGA_TAPERED], 40);
  EXPECT_GT(outside, 5);  // the plain move leaves the support from omega = 0.011 or 60
  EXPECT_GT(accepted, 10);
  // After all moves the chain still holds the likelihood of its state.
  std::vector<double> omega(kL);
  for (int k = 0; k < kL; ++k) omega[k] = c.state.omegaBlockOf[k]->model->omega;
  EXPECT_NEAR(
      c.state.currentLikelihood,
      fullLogLikelihood(a, c.state.omegaBlocks[0].model->mu, c.state.omegaBlocks[0].model->kappa,
                        omega, c.state.rhoBlocks[0].rho),
      1e-8);
}

TEST(JointMuOmega, ARejectedProposalGivesBackTheWholeState) {
  SamplerSettings s = testSettings(9, 3, true);
  for (double& p : s.prMOVE) p = 0;
  s.prMOVE[CHANGE_MU_OMEGA] = 0.5;
  s.prMOVE[CHANGE_MU_OMEGA_TAPERED] = 0.5;
  s.omega = {PRIOR_INVERSE, {0.01, 100}};
  TestChain c(s);
  c.lay({0, 3, 7}, {0.5, 2.0, 0.05}, {0, 4}, {0.1, 0.3});
  RecordingEngine engine(-10.0);
  Random random;
  random.reseed(-8);
  LikelihoodRefresh(c.state, engine, 9, true, 0).evaluateStart();
  Sampler sampler(c.state, c.settings, engine, recordingBuild(), random);
  // The likelihood is the same for every state, so the prior decides; drawn until both moves
  // have been rejected a few times.
  int rejected[kMoveTypes] = {};
  for (int it = 0;
       it < 200 && (rejected[CHANGE_MU_OMEGA] < 3 || rejected[CHANGE_MU_OMEGA_TAPERED] < 3); ++it) {
    const Snapshot before(c.state);
    MoveRecord r;
    sampler.propose_move(r);
    if (r.accepted) {
      // mu and every omega moved together: mu times c, omega divided by c (plain form).
      const double cc = r.param1;
      EXPECT_DOUBLE_EQ(c.state.omegaBlocks[0].model->mu, std::get<5>(before.omegaChain[0]) * cc);
      if (r.moveType == CHANGE_MU_OMEGA) {
        for (size_t b = 0; b < before.omegaChain.size(); ++b) {
          const int start = std::get<0>(before.omegaChain[b]);
          EXPECT_EQ(c.state.omegaBlocks[start].model->omega,
                    std::get<7>(before.omegaChain[b]) / cc);
        }
      }
      continue;
    }
    ++rejected[r.moveType];
    EXPECT_TRUE(Snapshot(c.state) == before) << "iteration " << it;
  }
  EXPECT_GE(rejected[CHANGE_MU_OMEGA], 3);
  EXPECT_GE(rejected[CHANGE_MU_OMEGA_TAPERED], 3);
}

TEST(OmegaTaper, StaysInsideThePriorIsUndoneByTheOppositeShiftAndHasTheJacobianItReports) {
  const OmegaTaper taper(kOmegaLower, kOmegaUpper);
  for (double omega : {0.0100001, 0.011, 0.3, 1.0, 7.0, 99.0, 99.99999}) {
    for (double t : {-20.0, -3.0, -0.4, 0.0, 0.25, 2.0, 20.0}) {
      double jacobian, back;
      const double moved = taper.shift(omega, t, &jacobian);
      EXPECT_GE(moved, kOmegaLower) << omega << " " << t;
      EXPECT_LE(moved, kOmegaUpper) << omega << " " << t;
      EXPECT_NEAR(taper.shift(moved, -t, &back), omega, 1e-9 * omega) << omega << " " << t;
      EXPECT_NEAR(back, -jacobian, 1e-7) << omega << " " << t;
      if (std::fabs(t) <= 3) {
        EXPECT_NEAR(moved, taperedOmega(omega, t), 1e-10 * moved) << omega << " " << t;
      }
    }
  }
  // In the middle of the range (omega = 1) a small shift moves ln omega by -t, as the plain move.
  double jacobian;
  EXPECT_NEAR(std::log(taper.shift(1.0, 1e-4, &jacobian)), -1e-4, 1e-10);
  // The bounds themselves stay where they are.
  EXPECT_EQ(taper.shift(kOmegaLower, 1.0, &jacobian), kOmegaLower);
  EXPECT_EQ(jacobian, 0.0);
}

TEST(ProposalWindows, TuningMovesEachWindowTowardItsTargetThenFreezesIt) {
  ProposalWindows w;
  w.tuneIterations = 10;
  // A batch accepted 90 % of the time widens the window by exp(2 (0.9 - 0.3)).
  for (int i = 0; i < kTuneBatch; ++i) w.note(CHANGE_MU, i % 10 != 0);
  EXPECT_DOUBLE_EQ(w.window[CHANGE_MU], std::exp(kTuneGain * (0.9 - kTuneTarget)));
  EXPECT_EQ(w.window[CHANGE_KAPPA], 1.0);
  // The second batch, never accepted, narrows it by exp(2 / sqrt(2) * 0.3).
  for (int i = 0; i < kTuneBatch; ++i) w.note(CHANGE_MU, false);
  EXPECT_NEAR(w.window[CHANGE_MU],
              std::exp(kTuneGain * 0.6) * std::exp(-kTuneGain / std::sqrt(2.0) * 0.3), 1e-12);
  // Once the tuned iterations are done nothing changes any more.
  w.iterationsDone = 10;
  const double frozen = w.window[CHANGE_MU];
  for (int i = 0; i < 5 * kTuneBatch; ++i) w.note(CHANGE_MU, false);
  EXPECT_EQ(w.window[CHANGE_MU], frozen);
  // Windows stay within their bounds.
  ProposalWindows wide;
  wide.tuneIterations = 1;
  wide.window[CHANGE_RBLOCK] = 15;
  for (int i = 0; i < 3 * kTuneBatch; ++i) wide.note(CHANGE_RBLOCK, true);
  EXPECT_EQ(wide.window[CHANGE_RBLOCK], kMaxWindow);
}

TEST(ProposalWindows, ASamplerTunesDuringItsFirstIterationsOnlyAndDrawsNoMoreDeviates) {
  SamplerSettings s = testSettings(10, 3, true);
  s.mu = {PRIOR_INVERSE, {1e-4, 1e4}};  // wide priors: with a flat likelihood a step of 1 is short
  s.rho = {PRIOR_INVERSE, {1e-4, 1e4}};
  auto run = [&](long long tune, ProposalWindows* after, std::vector<double>* mus) {
    SamplerSettings t = s;
    t.windows.tuneIterations = tune;
    TestChain c(t);
    Random random;
    random.reseed(-99);
    c.start(random);
    FlatEngine engine;
    LikelihoodRefresh(c.state, engine, 10, true, 0).evaluateStart();
    Sampler sampler(c.state, c.settings, engine, recordingBuild(), random);
    MoveRecord r;
    for (int it = 0; it < 6000; ++it) {
      sampler.propose_move(r);
      if (it == 2999) *after = sampler.windows();
      mus->push_back(c.state.omegaBlocks[0].model->mu);
    }
    EXPECT_EQ(sampler.windows().iterationsDone, 6000);
    return sampler.windows();
  };
  ProposalWindows tuned, untuned;
  std::vector<double> tunedMu, untunedMu;
  const ProposalWindows tunedEnd = run(3000, &tuned, &tunedMu);
  run(0, &untuned, &untunedMu);
  EXPECT_GT(tuned.window[CHANGE_MU], 2.0);  // accepted nearly always: widened
  EXPECT_GT(tuned.window[CHANGE_RBLOCK], 2.0);
  EXPECT_EQ(untuned.window[CHANGE_MU], 1.0);
  EXPECT_EQ(untuned.window[CHANGE_RBLOCK], 1.0);
  // Frozen after iteration 3000: the windows at the end are those of iteration 3000.
  for (int t = 0; t < kWindowSlots; ++t) EXPECT_EQ(tunedEnd.window[t], tuned.window[t]) << t;
  // Tuning draws nothing: until the first window changes (after 50 proposals of one move)
  // the two runs are the same chain.
  for (int it = 0; it < 50; ++it) ASSERT_EQ(tunedMu[it], untunedMu[it]) << it;
  EXPECT_NE(tunedMu.back(), untunedMu.back());
}

}  // namespace
