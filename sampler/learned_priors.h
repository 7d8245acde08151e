// The exact Gibbs draws of the hyperparameters a chain learns: a block-start probability from
// its beta conditional, and the mean and spread of log block values from their conditionals.
#pragma once

#include "config/priors.h"

class Random;

// Draws p from its conditional Beta(a + k - 1, b + units - k) given k blocks over `units`
// units: the partition's prior is p^(k - 1) (1 - p)^(units - k), each of the units - 1 gaps
// between neighbouring units starting a block independently, and nothing else in the target
// depends on p. Two gamma deviates; the result is kept strictly inside (0, 1).
double drawBlockStart(const BlockStartPrior& prior, int units, int k, Random& random);

// Draws m and then s from their conditionals given the K >= 0 log values x:
//   m | s, x ~ Normal((m0 / v0 + sum x / s^2) / (1 / v0 + K / s^2), 1 / (1 / v0 + K / s^2)),
//   s^2 | m, x ~ Inverse-Gamma(a0 + K / 2, b0 + sum (x - m)^2 / 2),
// the normal by the polar method without a spare (uniforms only, so that chains on other
// threads share no state), the inverse gamma as the scale over a unit gamma deviate. Nothing
// else in the target depends on m or s. `s` holds the current s on entry.
void drawHierarchical(const HierarchicalPrior& prior, const double* x, int K, double* m, double* s,
                      Random& random);

// The current values of a learned mixture prior, in the order of PRIOR_LOG_NORMAL_MIXTURE's
// parameters: m_lo, s_lo, m_hi, s_hi, w.
struct MixtureValues {
  double mLow = 0, sLow = 0, mHigh = 0, sHigh = 0, w = 0;
};

// The Gibbs step of a mixture prior given the K >= 0 log values x, by data augmentation (see
// learned_priors.cpp): one uniform per value draws its class; w from Beta(aw + n_hi, bw + n_lo)
// by two gamma deviates; then each class, low first, its m from the normal conditional of
// drawHierarchical restricted to its side and its s from the inverse gamma given that m. The
// classes are then forgotten. `classes` is scratch of K entries.
void drawMixture(const MixturePrior& prior, const double* x, int K, unsigned char* classes,
                 MixtureValues* v, Random& random);

// The starting values: each class's m0 and the mode of its s^2 prior taken to s (as for the
// hierarchical prior), and the prior mean aw / (aw + bw) of w.
MixtureValues mixtureStart(const MixturePrior& prior);

// The log of the density of the mixture's class means under their priors, without constants:
// -(m - m0)^2 / (2 v0) for each class, or kLogZeroDensity when a mean is not on its side.
double logClassMeansPrior(const MixturePrior& prior, double mLow, double mHigh);

// The starting m and s: m0, and the mode sqrt(b0 / (a0 + 1)) of s^2's prior taken to s.
double hierarchicalStartM(const HierarchicalPrior& prior);
double hierarchicalStartS(const HierarchicalPrior& prior);
