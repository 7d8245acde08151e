// Evidence for selection at a codon: the prior probability of omega above or below 1, Bayes
// factors against it, and their caps.
#pragma once

#include <map>
#include <string>

// The omega prior of a run, as its data file header gives it (code and two parameters).
struct OmegaPrior {
  bool known = false;  // false for a trace, which carries no prior
  int code = 0;
  double p0 = 0;
  double p1 = 0;
  // A hierarchical prior learned by the chain (the data file's omegaHierarchical key): code
  // and parameters are then those of the starting log-normal only.
  bool hierarchical = false;
  // The same for a mixture prior (the omegaMixture key); hierarchical is then true as well.
  bool mixture = false;
};

// Reads omPrior and omPriorParam from the header keys of a data file; known is false when
// either is missing or malformed.
OmegaPrior omegaPriorFromHeader(const std::map<std::string, std::string>& keys);

// Prior probability that a value drawn from the prior (code, p0, p1) exceeds 1, in closed
// form: uniform (p1 - max(p0, 1)) / (p1 - p0) clamped to [0, 1]; exponential of rate p0
// exp(-p0); gamma of shape p0 and scale p1 the upper regularised incomplete gamma
// Q(p0, 1 / p1); the exponential ratio 1/2; inverse on [p0, p1] ln(p1 / max(p0, 1)) /
// ln(p1 / p0) clamped; log-normal with log-mean p0 and log-sd p1 Phi(p0 / p1). NaN for the
// improper priors, a fixed prior (its value decides) and unknown codes.
double priorProbabilityAboveOne(int code, double p0, double p1);

// Upper regularised incomplete gamma Q(a, x) = Gamma(a, x) / Gamma(a), for a > 0, x >= 0.
double upperRegularizedGamma(double a, double x);

// Bayes factor of "omega beyond 1" from the posterior share p of `states` kept states and the
// prior probability `prior`: posterior odds over prior odds. The posterior odds are capped
// to [1 / states, states] (the odds that `states` states can resolve), so a share of 0 or 1
// gives the cap. NaN when the prior is NaN, 0 or 1, or there are no states.
double bayesFactor(double p, double prior, long long states);

// The prior as a reader names it: "inverse on [0.01, 100]", "gamma (shape 2, scale 0.5)", ...
std::string priorText(const OmegaPrior& prior);
