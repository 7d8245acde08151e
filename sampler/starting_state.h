// The first state of the chain: slots and maps sized, mu, kappa and phi chosen, and the omega
// and rho blocks laid out with their values, drawing in a fixed order; and the random orderings
// of a run that gives none.
#pragma once

#include <vector>

#include "foundation/unset.h"
#include "sampler/chain_state.h"
#include "sampler/sampler.h"

class Random;
struct CodonModel;

// The value a starting-value option holds when it was not given.
constexpr double kStartNotGiven = kUnsetDouble;

struct StartingValues {
  double muStart = kStartNotGiven;
  double kappaStart = kStartNotGiven;
  double indelStart = kStartNotGiven;
  std::vector<double>
      omegaStart;  // one per site (a single entry for the constant model); empty when not given
  std::vector<double> rhoStart;    // one per interval, likewise
  std::vector<double> omegaFixed;  // the full list of a fixed omega prior: 1 or L values
  std::vector<double> rhoFixed;    // the full list of a fixed rho prior: 1 or L - 1 values
};

// Builds the starting state in this order: slots and maps; mu; kappa; phi (only with indels);
// then block by block the omega value, its model and the block length; then the rho blocks
// likewise; learned priors start at the settings' block priors and log-normal parameters. A value
// comes from a fixed prior, else from the starting value, else from a draw (fatal
// "Veltrane::initialize(): cannot draw from the prior on <name>" when the prior has no draw).
// `slotModels` and `spares` hold L models each; slot s takes slotModels[s]. currentLikelihood and
// the markers are left for the first evaluation.
void buildStartingState(ChainState& state, const SamplerSettings& s, const StartingValues& v,
                        std::vector<CodonModel*> slotModels, std::vector<CodonModel*> spares,
                        ModelBuild& build, Random& random);

// Draws `norders` random orderings of n sequences into `orderings` (norders x n) and returns
// the drawn numbers in order (ordering by ordering), one uniform deviate per position.
std::vector<int> drawRandomOrderings(int n, int norders, Random& random, Matrix<int>& orderings);
