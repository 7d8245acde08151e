// The first state of the chain: slots and maps sized, mu, kappa and phi chosen, and the omega
// and rho blocks laid out with their values, drawing in a fixed order; and the random orderings
// of a run that gives none.
#include "sampler/starting_state.h"

#include <string>

#include "config/priors.h"
#include "foundation/random.h"
#include "model/codon_model.h"

namespace {

// Opens the block of slot `start`, running to the last unit, after `previous` (which now ends
// before it), and points the units from `start` on at it; later blocks take back their own.
template <class Block>
Block& openBlock(Vector<Block>& slots, Vector<Block*>& blockOf, int start, int lastUnit,
                 Block* previous) {
  Block& b = slots[start];
  b.start = start;
  b.end = lastUnit;
  b.prev = previous;
  b.next = nullptr;
  if (previous != nullptr) {
    previous->next = &b;
    previous->end = start - 1;
  }
  for (int u = start; u <= lastUnit; ++u) blockOf[u] = &b;
  return b;
}

// A scalar's starting value: fixed, given, or drawn.
double startValue(const PriorSpec& prior, double given, const char* name, Random& random) {
  if (prior.type == PRIOR_FIXED) return prior.param[0];
  if (given != kStartNotGiven) return given;
  return drawFromPrior(prior.type, prior.param[0], prior.param[1], name, random);
}

// A block's starting value, from the fixed list or the starting list at the block's first unit.
double blockStartValue(const PriorSpec& prior, const std::vector<double>& fixed,
                       const std::vector<double>& given, int start, const char* name,
                       Random& random) {
  if (prior.type == PRIOR_FIXED) {
    if (fixed.empty()) return prior.param[0];
    return fixed.size() == 1 ? fixed[0] : fixed[start];
  }
  if (!given.empty()) return given[start];
  return drawFromPrior(prior.type, prior.param[0], prior.param[1], name, random);
}

// Where the next block starts. A block prior of exactly 1 makes the geometric draw -1, so the
// length 0 is corrected by one extra step and every block has length 1; the deviate is still
// drawn.
// A length that reaches past the last unit ends the layout (lengths of a long mean block size
// can exceed the int range).
int nextStart(int start, BlockModel model, int units, double blockPrior, Random& random) {
  const long long length = model == BlockModel::Constant
                               ? units
                               : 1 + static_cast<long long>(random.geometric(blockPrior));
  const long long next = blockPrior == 1.0 ? start + length + 1 : start + length;
  return next > units ? units : static_cast<int>(next);
}

}  // namespace

void buildStartingState(ChainState& state, const SamplerSettings& s, const StartingValues& v,
                        std::vector<CodonModel*> slotModels, std::vector<CodonModel*> spares,
                        ModelBuild& build, Random& random) {
  const int L = s.L;
  const int intervals = L > 1 ? L - 1 : 0;
  state.omegaBlocks.initialize(L);
  state.omegaBlockOf.initialize(L);
  state.spareModels.initialize(L);
  for (int i = 0; i < L; ++i) {
    state.omegaBlocks[i] = OmegaBlock{};
    state.omegaBlocks[i].model = slotModels[i];
    state.omegaBlockOf[i] = nullptr;
    state.spareModels[i] = spares[i];
  }
  state.rhoBlocks.initialize(intervals);
  state.rhoBlockOf.initialize(intervals);
  for (int i = 0; i < intervals; ++i) {
    state.rhoBlocks[i] = RhoBlock{};
    state.rhoBlockOf[i] = nullptr;
  }

  const double mu = startValue(s.mu, v.muStart, "mu", random);
  const double kappa = startValue(s.kappa, v.kappaStart, "kappa", random);
  state.phi = s.maxCodon == kSenseCodons ? 0.0 : startValue(s.indel, v.indelStart, "indel", random);

  state.nblocks = 0;
  OmegaBlock* previous = nullptr;
  // The models are built once every block is laid out; building draws nothing.
  std::vector<BuildJob> jobs;
  for (int start = 0; start <= L - 1;) {
    ++state.nblocks;
    OmegaBlock& b = openBlock(state.omegaBlocks, state.omegaBlockOf, start, L - 1, previous);
    const double omega =
        blockStartValue(s.omega, v.omegaFixed, v.omegaStart, start, "omega", random);
    BuildJob job;
    job.model = b.model;
    job.mu = mu;
    job.kappa = kappa;
    job.omega = omega;
    jobs.push_back(job);
    start = nextStart(start, s.omegaModel, L, s.oBlockPrior, random);
    previous = &b;
  }
  build.buildAll(jobs.data(), static_cast<int>(jobs.size()));

  state.nrblocks = 0;
  RhoBlock* previousRho = nullptr;
  for (int start = 0; start <= intervals - 1;) {
    ++state.nrblocks;
    RhoBlock& r = openBlock(state.rhoBlocks, state.rhoBlockOf, start, intervals - 1, previousRho);
    r.rho = blockStartValue(s.rho, v.rhoFixed, v.rhoStart, start, "rho", random);
    start = nextStart(start, s.rhoModel, L, s.rBlockPrior, random);
    previousRho = &r;
  }

  // Learned priors start from the block priors and the log-normal value priors of the settings.
  state.learned = LearnedValues{};
  if (s.oBlockBeta.learned) state.learned.oBlockP = s.oBlockPrior;
  if (s.rBlockBeta.learned) state.learned.rBlockP = s.rBlockPrior;
  if (s.omegaHyper.learned) {
    state.learned.omegaM = s.omega.param[0];
    state.learned.omegaS = s.omega.param[1];
  }
  if (s.omegaMixture.learned) state.learned.omegaMixture = mixtureStart(s.omegaMixture);
  if (s.rhoHyper.learned) {
    state.learned.rhoM = s.rho.param[0];
    state.learned.rhoS = s.rho.param[1];
  }
}

std::vector<int> drawRandomOrderings(int n, int norders, Random& random, Matrix<int>& orderings) {
  orderings.resize(norders, n);
  std::vector<int> drawn;
  drawn.reserve(static_cast<std::size_t>(norders) * static_cast<std::size_t>(n));
  std::vector<int> w(static_cast<std::size_t>(n));
  for (int i = 0; i < norders; ++i) {
    for (int p = 0; p < n; ++p) w[p] = p;
    for (int p = 0; p < n; ++p) {
      const double u = random.uniform();
      const int r = static_cast<int>(u * (n - p));
      orderings[i][p] = w[r];
      drawn.push_back(w[r]);
      w[r] = w[n - 1 - p];
    }
  }
  return drawn;
}
