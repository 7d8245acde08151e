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

// The starting m and s: m0, and the mode sqrt(b0 / (a0 + 1)) of s^2's prior taken to s.
double hierarchicalStartM(const HierarchicalPrior& prior);
double hierarchicalStartS(const HierarchicalPrior& prior);
