// The thinned samples kept from one chain after burn-in, with running per-site sums.
#include "summary/chain_samples.h"

#include "foundation/trace_layout.h"

namespace {
// The order must follow the Scalar enum, which is the index used by scalarName(). A scalar added
// to the enum without a name here would leave a null pointer at the end of the table.
const char* const kScalarNames[kScalars] = {"mu",
                                            "kappa",
                                            "phi",
                                            "thetaS",
                                            "nblocks",
                                            "nrblocks",
                                            "likelihood",
                                            "omega",
                                            "rho",
                                            "oBlockP",
                                            "omegaM",
                                            "omegaS",
                                            "rBlockP",
                                            "rhoM",
                                            "rhoS",
                                            kTraceOmegaMixtureLabels[0],
                                            kTraceOmegaMixtureLabels[1],
                                            kTraceOmegaMixtureLabels[2],
                                            kTraceOmegaMixtureLabels[3],
                                            kTraceOmegaMixtureLabels[4]};
}

// No range check: `scalar` must lie in 0 .. kScalars - 1.
const char* scalarName(int scalar) { return kScalarNames[scalar]; }

void ChainSamples::reset(int sites, const std::array<bool, kScalars>& presentScalars) {
  L = sites;
  kept = 0;
  omega.clear();
  rho.clear();
  omegaSum.assign(L, 0.0);
  omegaAboveOne.assign(L, 0.0);
  omegaBelowOne.assign(L, 0.0);
  hasBlockStarts = false;
  omegaStartCount.assign(L, 0.0);
  // Without the guard, L = 0 would turn -1 into a huge unsigned length.
  rhoStartCount.assign(L > 0 ? L - 1 : 0, 0.0);
  iteration.clear();
  // This also puts series.step back to 1, so a coarser step has to be set after reset().
  series = StateSeries();
  rhoSum.assign(L > 0 ? L - 1 : 0, 0.0);
  present = presentScalars;
  for (auto& s : scalars) s.clear();
  hasMoves = false;
  moves = MoveCounts();
  likelihoodApproximate = false;
}

void ChainSamples::add(const double* omegaSites, const double* rhoIntervals,
                       const double* scalarValues) {
  for (int s = 0; s < L; ++s) {
    // Samples lie one after another: with L = 3, site 1 of sample 2 is omega[2 * 3 + 1] =
    // omega[7]. The sum takes the double, not the rounded float.
    omega.push_back(static_cast<float>(omegaSites[s]));
    omegaSum[s] += omegaSites[s];
    // An omega of exactly 1 counts on neither side, so the two counts may add up to less than
    // `kept`.
    if (omegaSites[s] > 1) omegaAboveOne[s] += 1;
    if (omegaSites[s] < 1) omegaBelowOne[s] += 1;
  }
  for (int j = 0; j + 1 < L; ++j) {
    rho.push_back(static_cast<float>(rhoIntervals[j]));
    rhoSum[j] += rhoIntervals[j];
  }
  for (int k = 0; k < kScalars; ++k) {
    // An absent scalar's vector stays empty; a present one has `kept` entries.
    if (present[k]) scalars[k].push_back(scalarValues[k]);
  }
  ++kept;
}

// Does not advance `kept`, so call it once per add() if the counts are to be read as shares of the
// kept samples.
void ChainSamples::addBlockStarts(const char* omegaStarts, const char* rhoStarts) {
  hasBlockStarts = true;
  for (int s = 0; s < L; ++s) {
    if (omegaStarts[s]) omegaStartCount[s] += 1;
  }
  for (int j = 0; j + 1 < L; ++j) {
    if (rhoStarts[j]) rhoStartCount[j] += 1;
  }
}

void ChainSamples::noteIteration(long long t) { iteration.push_back(t); }

void ChainSamples::addToSeries(long long index, long long t, bool afterBurnin,
                               const double* scalarValues) {
  // With step = 3 the states 0, 3, 6 and so on are kept, so the start is always included. The step
  // must not be 0.
  if (index % series.step != 0) return;
  series.iteration.push_back(t);
  series.afterBurnin.push_back(afterBurnin ? 1 : 0);
  for (int k = 0; k < kScalars; ++k) {
    // Unlike add(), this stores 0.0 for an absent scalar, so every series stays as long as
    // series.iteration.
    series.scalars[k].push_back(present[k] ? scalarValues[k] : 0.0);
  }
}
