// The run driver: initialisation in its fixed order, the iteration loop, progress and timing.
#include "run/veltrane.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>

#include "config/priors.h"
#include "config/run_options.h"
#include "foundation/diagnostics.h"
#include "foundation/random.h"
#include "likelihood/copying_hmm.h"
#include "sampler/likelihood_engine.h"
#include "sampler/likelihood_refresh.h"
#include "sampler/sampler.h"
#include "sampler/starting_state.h"

namespace {

std::int64_t nowMilliseconds() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The sampler's view of the copying model.
class HmmEngine : public LikelihoodEngine {
 public:
  explicit HmmEngine(CopyingHmm& hmm) : hmm_(hmm) {}
  void forward(int first, int last) override { hmm_.forward(first, last); }
  void backward(int first, int last) override { hmm_.backward(first, last); }
  double logLikelihood(int site) override { return hmm_.logLikelihood(site); }

 private:
  CopyingHmm& hmm_;
};

PriorSpec priorSpec(int type, const double* param) {
  PriorSpec prior;
  prior.type = type;
  prior.param[0] = param[0];
  prior.param[1] = param[1];
  return prior;
}

}  // namespace

VeltraneBase::VeltraneBase() : moveRecords(0), prMOVE(kMoveTypes, 0.0) {}
VeltraneBase::~VeltraneBase() = default;

double VeltraneBase::currentMu() const { return chain.omegaBlocks[0].model->mu; }
double VeltraneBase::currentKappa() const { return chain.omegaBlocks[0].model->kappa; }

MoveRecord& VeltraneBase::currentRecord() {
  return datafile.empty() ? moveRecords[0] : moveRecords[iteration];
}

void write_tab(std::ostream& out) { out << '\t'; }

Veltrane::Veltrane() = default;
Veltrane::~Veltrane() = default;

namespace {

BlockModel blockModel(const std::string& name) {
  if (name == "constant") return BlockModel::Constant;
  if (name == "independent") return BlockModel::Independent;
  return BlockModel::Variable;
}

SamplerSettings samplerSettings(const VeltraneBase& v) {
  SamplerSettings s;
  s.L = v.L;
  s.n = v.n;
  s.maxCodon = v.maxCodon;
  s.oBlockPrior = v.oBlockPrior;
  s.rBlockPrior = v.rBlockPrior;
  for (int i = 0; i < kMoveTypes; ++i) s.prMOVE[i] = v.prMOVE[i];
  s.mu = priorSpec(v.muPrior, v.muPriorParam);
  s.kappa = priorSpec(v.kaPrior, v.kaPriorParam);
  s.omega = priorSpec(v.omPrior, v.omPriorParam);
  s.rho = priorSpec(v.rhPrior, v.rhPriorParam);
  s.indel = priorSpec(v.inPrior, v.inPriorParam);
  s.efficientLikelihood = v.efficientLikelihood;
  s.stickyDebugEval = v.stickyDebugEval;
  s.rescaleForMu = v.fastLikelihood;
  s.omegaModel = blockModel(v.omegaModel);
  s.rhoModel = blockModel(v.rhoModel);
  return s;
}

}  // namespace

void Veltrane::buildStartingState(const RunOptions& options) {
  const bool withIndel = (maxCodon == 62);
  models.clear();
  models.reserve(2 * static_cast<std::size_t>(L));
  for (int i = 0; i < 2 * L; ++i) models.push_back(std::make_unique<CodonModel>(n, withIndel));
  if (fastLikelihood) {
    std::vector<char> meets61(kIndelState * (kIndelState + 1) / 2 + kIndelState + 1, 0);
    std::vector<char> meets62 = meets61;
    for (int k = 0; k < L; ++k) {
      std::vector<char>& meets = indelSite[k] ? meets62 : meets61;
      for (int s = 0; s < n; ++s) {
        for (int t = 0; t <= s; ++t) {
          const int x = std::max(haplotype[s][k], haplotype[t][k]);
          const int y = std::min(haplotype[s][k], haplotype[t][k]);
          meets[x * (x + 1) / 2 + y] = 1;
        }
      }
    }
    for (std::size_t p = 0; p < meets61.size(); ++p) {
      if (meets61[p]) meetingPairs61_.push_back(static_cast<int>(p));
      if (meets62[p]) meetingPairs62_.push_back(static_cast<int>(p));
    }
    for (auto& m : models) {
      m->cache61->limitResets(&meetingPairs61_);
      if (m->cache62) m->cache62->limitResets(&meetingPairs62_);
    }
  }
  std::vector<CodonModel*> slotModels;
  std::vector<CodonModel*> spares;
  for (int i = 0; i < L; ++i) slotModels.push_back(models[i].get());
  for (int i = 0; i < L; ++i) spares.push_back(models[L + i].get());
  builder_ = std::make_unique<ModelBuilder>(sqrtPi.element);
  builder_->decomposeByRows(fastLikelihood);

  StartingValues start;
  start.muStart = options.muStart;
  start.kappaStart = options.kappaStart;
  start.indelStart = options.indelStart;
  start.omegaStart = options.omegaStart;
  start.rhoStart = options.rhoStart;
  start.omegaFixed = options.omegaParam;
  start.rhoFixed = options.rhoParam;
  ::buildStartingState(chain, samplerSettings(*this), start, slotModels, spares, *builder_, *random);
}

void Veltrane::fillStartRecord() {
  startRecord.moveType = MOVE_START;
  startRecord.accepted = true;
  startRecord.param0 = 0;
  startRecord.param1 = 0;
  startRecord.likelihood = 0;
  startRecord.alpha = 0;
  startRecord.nblocks = chain.nblocks;
  startRecord.nrblocks = chain.nrblocks;
  startRecord.mu = currentMu();
  startRecord.kappa = currentKappa();
  startRecord.phi = chain.phi;
  startRecord.oBlockStart.clear();
  startRecord.omega.clear();
  for (const OmegaBlock* b = &chain.omegaBlocks[0]; b != nullptr; b = b->next) {
    startRecord.oBlockStart.push_back(b->start);
    startRecord.omega.push_back(b->model->omega);
  }
  startRecord.rBlockStart.clear();
  startRecord.rho.clear();
  if (L >= 2) {
    for (const RhoBlock* b = &chain.rhoBlocks[0]; b != nullptr; b = b->next) {
      startRecord.rBlockStart.push_back(b->start);
      startRecord.rho.push_back(b->rho);
    }
  }
}

void Veltrane::initialize(int argc, char** argv, const char* controlFile, Random* rng) {
  if (initialized) error("Veltrane::initialize(): already initialized");
  random = rng;
  RunOptions options;
  readAndCheckOptions(argc, argv, controlFile, options);

  const std::int64_t setupStart = nowMilliseconds();
  if (fastLikelihood) std::cout << "Likelihood: fast (linear space with rescaling)" << std::endl;
  std::cout << "Required memory size is approximately "
            << memoryEstimateMegabytes(n, L, norders) << " Megabytes"
            << std::endl;

  buildStartingState(options);

  moveRecords.resize(datafile.empty() ? 1 : niter);
  for (MoveRecord& r : moveRecords) r = MoveRecord();
  iteration = 0;
  fillStartRecord();

  HmmInputs inputs;
  inputs.n = n;
  inputs.L = L;
  inputs.norders = norders;
  inputs.haplotype = &haplotype;
  inputs.orderings = &chain.orderings;
  inputs.omegaBlockOf = chain.omegaBlockOf.element;
  inputs.rhoBlockOf = chain.rhoBlockOf.element;
  inputs.indelSite = indelSite.element;
  inputs.emission.pi = pi.element;
  inputs.emission.sqrtPi = sqrtPi.element;
  inputs.emission.phi = &chain.phi;
  inputs.mode = fastLikelihood ? LikelihoodMode::Fast : LikelihoodMode::Exact;
  hmm.wire(inputs);
  hmm.allocate();

  memTime = static_cast<double>(nowMilliseconds() - setupStart) * 0.001;
  std::cout << "\rMemory allocation took " << memTime << " seconds." << std::endl;

  // The first evaluation meets at the middle site, whatever the likelihood mode.
  engine_ = std::make_unique<HmmEngine>(hmm);
  LikelihoodRefresh(chain, *engine_, L, efficientLikelihood, stickyDebugEval).evaluateStart();
  startRecord.likelihood = chain.currentLikelihood;

  sampler_ = std::make_unique<Sampler>(chain, samplerSettings(*this), *engine_, *builder_, *random);
  initialized = true;
}

void Veltrane::propose_move() { sampler_->propose_move(currentRecord()); }

void Veltrane::run(int argc, char** argv, Random* rng, const char* controlFile) {
  initialize(argc, argv, controlFile, rng);
  const std::int64_t loopStart = nowMilliseconds();
  if (!outfile.empty()) {
    std::ofstream trace(outfile.c_str(), std::ios::out | std::ios::trunc);
    record_labels(trace, write_tab);
    iteration = -1;
    record(trace, &startRecord, write_tab);
    if (coutput) std::cout << "Completed 0 of " << niter << " iterations";
    for (iteration = 0; iteration < niter; ++iteration) {
      propose_move();
      if ((iteration + 1) % thinning == 0) record(trace, &currentRecord(), write_tab);
      if (coutput) std::cout << "\rCompleted " << iteration + 1 << " of " << niter << " iterations";
    }
    trace.close();
  } else {
    for (iteration = 0; iteration < niter; ++iteration) {
      propose_move();
      if (coutput) std::cout << "\rCompleted " << iteration + 1 << " of " << niter << " iterations";
    }
  }
  compTime = static_cast<double>(nowMilliseconds() - loopStart) * 1.6666666666666667e-05;
  std::cout << "\rCompleted " << niter << " of " << niter << " in " << compTime << " minutes"
            << std::endl;
  if (!datafile.empty()) {
    std::ofstream data(datafile.c_str(), std::ios::out | std::ios::trunc);
    data << *this;
    data.close();
  }
}
