// The run driver: initialisation in its fixed order, the iteration loop, progress and timing.
#include "run/veltrane.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <system_error>
#include <unordered_map>

#include "config/priors.h"
#include "config/run_options.h"
#include "foundation/content_hash.h"
#include "foundation/diagnostics.h"
#include "foundation/random.h"
#include "foundation/thread_pool.h"
#include "likelihood/copying_hmm.h"
#include "likelihood/hmm_wiring.h"
#include "model/codon_pairs.h"
#include "run/data_file.h"
#include "run/heated_segment.h"
#include "run/interrupt.h"
#include "run/output_files.h"
#include "run/progress.h"
#include "run/trace.h"
#include "run/value_checks.h"
#include "sampler/heated_swap.h"
#include "sampler/likelihood_refresh.h"
#include "sampler/sampler.h"
#include "sampler/starting_state.h"

namespace {

std::int64_t nowMilliseconds() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

constexpr double kMinutesPerMillisecond = 1.6666666666666667e-05;

}  // namespace

// The outputs of a run while it goes: the trace, the data file, what a resumed run continues
// from, and the clock of the loop.
struct RunOutputs {
  OutputLocks locks;  // on the trace and the records, held while the run writes them
  bool resuming = false;
  bool withTrace = false;
  bool withData = false;
  HashedOutputFile trace;
  std::uint64_t traceChecksum = kContentHashStart;    // of the trace's bytes kept on resuming
  std::uint64_t recordsChecksum = kContentHashStart;  // of the records' bytes kept on resuming
  std::unique_ptr<TraceWriter> traceWriter;
  DataFileWriter data;
  double compBefore = 0;
  std::int64_t loopStart = 0;
  double minutesSoFar() const {
    return compBefore + static_cast<double>(nowMilliseconds() - loopStart) * kMinutesPerMillisecond;
  }
};

// One chain of a heated run. Chain 0 points at the main object's state and sampler; chains
// 1 .. K-1 own theirs, with their codon models, likelihood arrays and generator.
struct ChainMachinery {
  ChainState ownState;
  std::vector<std::unique_ptr<CodonModel>> ownModels;
  CopyingHmm ownHmm;
  std::unique_ptr<Random> ownRandom;
  std::unique_ptr<Sampler> ownSampler;
  ChainState* state = nullptr;
  Sampler* sampler = nullptr;
  MoveRecord record;
  int temperature = 0;
};

// Heated chains side by side: one worker of `chainPool` per group of threads, each group's
// pool and model builder (group 0's are the main object's pool_ and builder_, entry 0 here
// stays empty), and each chain's messages of the current iteration.
struct HeatedThreads {
  int groups = 1;
  std::unique_ptr<ThreadPool> chainPool;
  std::vector<std::unique_ptr<ThreadPool>> pools;
  std::vector<std::unique_ptr<ModelBuilder>> builders;
  std::vector<MessageCapture> captures;
  // A segment (iterations between two swaps, moved in one step): each chain's messages, moves
  // and accepted moves, and the cold chain's records and trace rows, for the main thread.
  std::unique_ptr<SegmentMessages> messages;
  std::vector<long long> moves, accepted;
  std::vector<MoveRecord> coldRecords;
  TraceRows coldRows;
};

namespace {

// The longest segment: bounds the buffers and the wait for an interrupt to be seen.
constexpr int kMaxSegment = 256;

}  // namespace

VeltraneBase::VeltraneBase() = default;
VeltraneBase::~VeltraneBase() = default;

double VeltraneBase::currentMu() const { return coldChain().omegaBlocks[0].model->mu; }
double VeltraneBase::currentKappa() const { return coldChain().omegaBlocks[0].model->kappa; }

MoveRecord& VeltraneBase::currentRecord() { return records.moveRecord; }

double VeltraneBase::thetaS() const {
  return ::thetaS(alignment.pi.element, currentMu(), currentKappa());
}

Veltrane::Veltrane() = default;
Veltrane::~Veltrane() = default;

namespace {

SamplerSettings samplerSettings(const VeltraneBase& v) {
  SamplerSettings s;
  s.L = v.alignment.L;
  s.n = v.alignment.n;
  s.maxCodon = v.alignment.maxCodon;
  const RunPriors& p = v.priors;
  s.oBlockPrior = p.oBlock.endProbability;
  s.rBlockPrior = p.rBlock.endProbability;
  for (int i = 0; i < kMoveTypes; ++i) s.prMOVE[i] = p.prMOVE[i];
  s.mu = p.mu;
  s.kappa = p.kappa;
  s.omega = p.omega;
  s.rho = p.rho;
  s.indel = p.indel;
  s.efficientLikelihood = v.settings.efficientLikelihood;
  s.stickyDebugEval = v.settings.stickyDebugEval;
  s.rescaleForMu = v.settings.fastLikelihood;
  s.omegaModel = p.omegaModel;
  s.rhoModel = p.rhoModel;
  s.windows = p.windows;
  s.omegaSweepEvery = p.omegaSweepEvery;
  s.oBlockBeta = p.oBlockBeta;
  s.rBlockBeta = p.rBlockBeta;
  s.omegaHyper = p.omegaHyper;
  s.rhoHyper = p.rhoHyper;
  s.omegaMixture = p.omegaMixture;
  return s;
}

// "mu 0.71, rho 3.9, ..." for the windowed moves the run proposes.
std::string windowList(const VeltraneBase& v, const ProposalWindows& w) {
  static const char* const kNames[] = {"mu",    "kappa",    "omega",           "rho",
                                       "indel", "mu-omega", "mu-omega tapered"};
  std::ostringstream out;
  out.precision(4);
  int i = 0;
  bool first = true;
  for (const WindowedMove& m : kWindowedMoves) {
    const char* name = kNames[i++];
    if (!(v.priors.prMOVE[m.moveType] > 0)) continue;
    if (m.moveType == CHANGE_INDEL && v.alignment.maxCodon == 61)
      continue;  // no gaps: the move does nothing
    out << (first ? "" : ", ") << name << " " << w.window[m.moveType];
    first = false;
  }
  return out.str();
}

}  // namespace

void Veltrane::buildStartingState(const RunOptions& options) {
  builder_ = std::make_unique<ModelBuilder>(alignment.sqrtPi.element, pool_.get());
  builder_->decomposeByRows(settings.fastLikelihood);
  buildChainState(options, chain, models, *random);
}

void Veltrane::buildChainState(const RunOptions& options, ChainState& state,
                               std::vector<std::unique_ptr<CodonModel>>& chainModels, Random& rng) {
  const bool withIndel = (alignment.maxCodon == 62);
  chainModels.clear();
  chainModels.reserve(2 * static_cast<std::size_t>(alignment.L));
  for (int i = 0; i < 2 * alignment.L; ++i) {
    chainModels.push_back(std::make_unique<CodonModel>(
        alignment.n, withIndel, alignment.ambiguousCodons.count(), settings.fastLikelihood));
  }
  if (settings.fastLikelihood) {
    // Every state a site can hold: the codons, the indel state and the ambiguous states. The
    // pairs that meet are those of the alignment, the same for every chain: found once.
    if (meetingPairs61_.empty() && meetingPairs62_.empty()) {
      const std::size_t states = static_cast<std::size_t>(alignment.ambiguousCodons.states());
      std::vector<char> meets61(states * (states + 1) / 2, 0);
      std::vector<char> meets62 = meets61;
      for (int k = 0; k < alignment.L; ++k) {
        std::vector<char>& meets = alignment.indelSite[k] ? meets62 : meets61;
        for (int s = 0; s < alignment.n; ++s) {
          for (int t = 0; t <= s; ++t) {
            const int x = std::max(alignment.haplotype[s][k], alignment.haplotype[t][k]);
            const int y = std::min(alignment.haplotype[s][k], alignment.haplotype[t][k]);
            meets[x * (x + 1) / 2 + y] = 1;
          }
        }
      }
      for (std::size_t p = 0; p < meets61.size(); ++p) {
        if (meets61[p]) meetingPairs61_.push_back(static_cast<int>(p));
        if (meets62[p]) meetingPairs62_.push_back(static_cast<int>(p));
      }
    }
    for (auto& m : chainModels) {
      m->cache61->limitResets(&meetingPairs61_);
      if (m->cache62) m->cache62->limitResets(&meetingPairs62_);
    }
  }
  std::vector<CodonModel*> slotModels;
  std::vector<CodonModel*> spares;
  for (int i = 0; i < alignment.L; ++i) slotModels.push_back(chainModels[i].get());
  for (int i = 0; i < alignment.L; ++i) spares.push_back(chainModels[alignment.L + i].get());

  StartingValues start;
  start.muStart = options.muStart;
  start.kappaStart = options.kappaStart;
  start.indelStart = options.indelStart;
  start.omegaStart = options.omegaStart;
  start.rhoStart = options.rhoStart;
  start.omegaFixed = options.omegaParam;
  start.rhoFixed = options.rhoParam;
  ::buildStartingState(state, samplerSettings_, start, slotModels, spares, *builder_, rng);
}

void Veltrane::fillStartRecord() { fillStateRecord(chain, records.startRecord); }

void Veltrane::fillStateRecord(const ChainState& c, StartRecord& record) const {
  record.moveType = MOVE_START;
  record.accepted = true;
  record.param0 = 0;
  record.param1 = 0;
  record.likelihood = 0;
  record.alpha = 0;
  record.nblocks = c.nblocks;
  record.nrblocks = c.nrblocks;
  record.mu = c.omegaBlocks[0].model->mu;
  record.kappa = c.omegaBlocks[0].model->kappa;
  record.phi = c.phi;
  record.oBlockStart.clear();
  record.omega.clear();
  for (const OmegaBlock* b = &c.omegaBlocks[0]; b != nullptr; b = b->next) {
    record.oBlockStart.push_back(b->start);
    record.omega.push_back(b->model->omega);
  }
  record.rBlockStart.clear();
  record.rho.clear();
  if (alignment.L >= 2) {
    for (const RhoBlock* b = &c.rhoBlocks[0]; b != nullptr; b = b->next) {
      record.rBlockStart.push_back(b->start);
      record.rho.push_back(b->rho);
    }
  }
}

void Veltrane::wireHmm(CopyingHmm& chainHmm, ChainState& state) {
  wireHmm(chainHmm, state, pool_.get());
}

void Veltrane::wireHmm(CopyingHmm& chainHmm, ChainState& state, ThreadPool* chainPool) {
  HmmAlignment hmmAlignment =
      hmmAlignmentOf(alignment.n, alignment.L, alignment.haplotype, alignment.indelSite.element,
                     alignment.pi.element, alignment.sqrtPi.element);
  hmmAlignment.ambiguous = &alignment.ambiguousCodons;
  hmmAlignment.pool = chainPool;
  hmmAlignment.mode = settings.fastLikelihood ? LikelihoodMode::Fast : LikelihoodMode::Exact;
  ::wireHmm(chainHmm, hmmAlignment, hmmChainOf(state));
}

void Veltrane::initialize(int argc, char** argv, const char* controlFile, Random* rng) {
  if (initialized) error("Veltrane::initialize(): already initialized");
  random = rng;
  RunOptions options;
  readAndCheckOptions(argc, argv, controlFile, options);
  samplerSettings_ = samplerSettings(*this);

  const std::int64_t setupStart = nowMilliseconds();
  // An alignment with indels gives every codon model a second, 62-state emission cache.
  double megabytes = memoryEstimateMegabytes(
      alignment.n, alignment.L, settings.norders, settings.threads,
      settings.fastLikelihood ? LikelihoodMode::Fast : LikelihoodMode::Exact);
  if (alignment.maxCodon == 62)
    megabytes += static_cast<double>(indelCacheBytes(alignment.n, alignment.L)) * 1e-6;
  // Ambiguous codon states add rows to every emission cache (nothing without them).
  if (alignment.ambiguousCodons.count() > 0) {
    megabytes += static_cast<double>(ambiguousStateBytes(alignment.n, 2 * alignment.L,
                                                         alignment.maxCodon == 62,
                                                         alignment.ambiguousCodons.count())) *
                 1e-6;
  }
  // Every heated chain has the whole machinery of a chain.
  if (settings.heatedChains > 1) megabytes *= settings.heatedChains;
  if (settings.fastLikelihood)
    std::cout << "Likelihood: fast (linear space with rescaling)" << std::endl;
  std::cout << "Required memory size is approximately " << megabytes << " Megabytes" << std::endl;
  checkMemoryLimit(megabytes);

  // Heated chains side by side: this pool is that of the first group of threads.
  const int poolThreads = settings.heatedChains > 1
                              ? heatedGroupThreads(settings.threads, settings.heatedChains, 0)
                              : settings.threads;
  try {
    pool_ = std::make_unique<ThreadPool>(poolThreads);
  } catch (const std::system_error&) {
    error("Veltrane::initialize(): cannot start " + std::to_string(settings.threads) + " threads");
  }
  buildStartingState(options);
  const StartPriors startPriors{priors.mu.type,
                                priors.kappa.type,
                                priors.omega.type,
                                priors.rho.type,
                                priors.indel.type,
                                options.muStart != kUnsetDouble,
                                options.kappaStart != kUnsetDouble,
                                !options.omegaStart.empty(),
                                !options.rhoStart.empty(),
                                options.indelStart != kUnsetDouble};
  checkStartingState(chain, alignment.L, alignment.maxCodon == 62, startPriors);

  records.moveRecord = MoveRecord();
  records.iteration = 0;
  fillStartRecord();

  wireHmm(hmm, chain);

  records.memTime = static_cast<double>(nowMilliseconds() - setupStart) * 0.001;
  std::cout << "\rMemory allocation took " << records.memTime << " seconds." << std::endl;

  // The first evaluation meets at the middle site, whatever the likelihood mode.
  LikelihoodRefresh(chain, hmm, alignment.L, settings.efficientLikelihood, settings.stickyDebugEval)
      .evaluateStart();
  records.startRecord.likelihood = chain.currentLikelihood;
  checkStartLikelihood(chain, alignment.L, alignment.maxCodon == 62);

  sampler_ = std::make_unique<Sampler>(chain, samplerSettings_, hmm, *builder_, *random);
  if (settings.heatedChains > 1) buildHeatedChains(options);
  initialized = true;
}

void Veltrane::setChainRole(const ChainRole& role, const std::string& resumeName) {
  hasRole_ = true;
  role_ = role;
  resumeName_ = resumeName;
}

bool Veltrane::omegaAboveOne(int site) const {
  return coldChain().omegaBlockOf[site]->model->omega > 1.0;
}

void Veltrane::propose_move() {
  sampler_->propose_move(currentRecord());
  announceTunedWindows();
}

// Once, after the last tuned iteration: the windows of the main chain (with heated chains, the
// chain whose windows the data file keeps; each chain tunes its own).
void Veltrane::announceTunedWindows() const {
  const ProposalWindows& w = sampler_->windows();
  if (w.tuneIterations > 0 && w.iterationsDone == w.tuneIterations) {
    *console_ << "\rTuned proposal windows after " << w.tuneIterations
              << " iterations, fixed from here on: " << windowList(*this, w) << std::endl;
  }
}

namespace {

std::int64_t fileBytes(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return -1;
  return static_cast<std::int64_t>(st.st_size);
}

void syncFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

namespace {

// The state of one chain and of its codon models in the terms of a checkpoint.
void captureChain(const ChainState& chain, const std::vector<std::unique_ptr<CodonModel>>& models,
                  int n, int L, CheckpointState& s) {
  s.nblocks = chain.nblocks;
  s.nrblocks = chain.nrblocks;
  s.phi = chain.phi;
  const LearnedValues& v = chain.learned;
  const MixtureValues& x = v.omegaMixture;
  const double learned[] = {v.oBlockP, v.rBlockP, v.omegaM, v.omegaS, v.rhoM, v.rhoS,
                            x.mLow,    x.sLow,    x.mHigh,  x.sHigh,  x.w};
  for (int i = 0; i < kLearnedValuesWithMixture; ++i) s.learned[i] = learned[i];
  s.currentLikelihood = chain.currentLikelihood;
  s.firstStaleAlpha = chain.firstStaleAlpha;
  s.lastStaleBeta = chain.lastStaleBeta;

  std::unordered_map<const CodonModel*, int> modelNumber;
  for (std::size_t i = 0; i < models.size(); ++i) {
    modelNumber[models[i].get()] = static_cast<int>(i);
  }
  const OmegaBlock* omega0 = chain.omegaBlocks.element;
  const RhoBlock* rho0 = chain.rhoBlocks.element;
  for (int i = 0; i < L; ++i) {
    const OmegaBlock& b = chain.omegaBlocks[i];
    SlotState slot;
    slot.start = b.start;
    slot.end = b.end;
    slot.prev = b.prev != nullptr ? static_cast<int>(b.prev - omega0) : -1;
    slot.next = b.next != nullptr ? static_cast<int>(b.next - omega0) : -1;
    slot.model = b.model != nullptr ? modelNumber.at(b.model) : -1;
    s.omegaSlots.push_back(slot);
    s.omegaBlockOf.push_back(static_cast<int>(chain.omegaBlockOf[i] - omega0));
    s.spareModels.push_back(modelNumber.at(chain.spareModels[i]));
  }
  for (int i = 0; i + 1 < L; ++i) {
    const RhoBlock& b = chain.rhoBlocks[i];
    SlotState slot;
    slot.start = b.start;
    slot.end = b.end;
    slot.prev = b.prev != nullptr ? static_cast<int>(b.prev - rho0) : -1;
    slot.next = b.next != nullptr ? static_cast<int>(b.next - rho0) : -1;
    slot.rho = b.rho;
    s.rhoSlots.push_back(slot);
    s.rhoBlockOf.push_back(static_cast<int>(chain.rhoBlockOf[i] - rho0));
  }
  for (const auto& m : models) {
    ModelState state;
    state.built = m->mu != 0 || m->kappa != 0 || m->omega != 0;
    state.mu = m->mu;
    state.kappa = m->kappa;
    state.omega = m->omega;
    s.models.push_back(state);
  }
  for (int o = 0; o < chain.orderings.rows; ++o) {
    for (int j = 0; j < n; ++j) s.orderings.push_back(chain.orderings[o][j]);
  }
}

// Its restoration: the links, the codon models rebuilt, the orderings, the forward and backward
// arrays recomputed.
void restoreChain(const CheckpointState& s, ChainState& chain,
                  std::vector<std::unique_ptr<CodonModel>>& models, ModelBuilder& builder,
                  CopyingHmm& hmm, int n, int L) {
  OmegaBlock* omega0 = chain.omegaBlocks.element;
  RhoBlock* rho0 = chain.rhoBlocks.element;
  for (int i = 0; i < L; ++i) {
    const SlotState& slot = s.omegaSlots[i];
    OmegaBlock& b = chain.omegaBlocks[i];
    b.start = slot.start;
    b.end = slot.end;
    b.prev = slot.prev >= 0 ? omega0 + slot.prev : nullptr;
    b.next = slot.next >= 0 ? omega0 + slot.next : nullptr;
    b.model = slot.model >= 0 ? models[slot.model].get() : nullptr;
    chain.omegaBlockOf[i] = omega0 + s.omegaBlockOf[i];
    chain.spareModels[i] = models[s.spareModels[i]].get();
  }
  for (int i = 0; i + 1 < L; ++i) {
    const SlotState& slot = s.rhoSlots[i];
    RhoBlock& b = chain.rhoBlocks[i];
    b.start = slot.start;
    b.end = slot.end;
    b.prev = slot.prev >= 0 ? rho0 + slot.prev : nullptr;
    b.next = slot.next >= 0 ? rho0 + slot.next : nullptr;
    b.rho = slot.rho;
    chain.rhoBlockOf[i] = rho0 + s.rhoBlockOf[i];
  }
  for (std::size_t i = 0; i < models.size(); ++i) {
    const ModelState& m = s.models[i];
    if (m.built) builder.build(*models[i], m.mu, m.kappa, m.omega);
  }
  for (int o = 0; o < chain.orderings.rows; ++o) {
    for (int j = 0; j < n; ++j) {
      chain.orderings[o][j] = s.orderings[static_cast<std::size_t>(o) * n + j];
    }
  }
  chain.nblocks = s.nblocks;
  chain.nrblocks = s.nrblocks;
  chain.phi = s.phi;
  if (s.hasLearned) {
    const double* x = s.learned;
    chain.learned = LearnedValues{
        x[0], x[1], x[2], x[3], x[4], x[5], MixtureValues{x[6], x[7], x[8], x[9], x[10]}};
  }
  // Every value of the arrays the markers call current is a function of the current state
  // alone: recomputing them all gives those values bit for bit.
  hmm.forward(0, L - 1);
  hmm.backward(0, L - 1);
  chain.currentLikelihood = s.currentLikelihood;
  chain.firstStaleAlpha = s.firstStaleAlpha;
  chain.lastStaleBeta = s.lastStaleBeta;
}

}  // namespace

CheckpointState Veltrane::captureState(int done) const {
  CheckpointState s;
  s.n = alignment.n;
  s.L = alignment.L;
  s.norders = settings.norders;
  s.niter = settings.niter;
  s.iteration = done;
  s.random = random->saveState();
  captureChain(chain, models, alignment.n, alignment.L, s);
  s.hasLearned = samplerSettings_.learnsPriors();
  s.learnedCount =
      samplerSettings_.omegaMixture.learned ? kLearnedValuesWithMixture : kLearnedValues;
  s.memTime = records.memTime;
  s.record = records.moveRecord;
  s.windows = sampler_->windows();
  if (settings.heatedChains > 1) {
    // Every chain's state, stream, windows and last record, which chain is at which
    // temperature, the swap stream and the counters.
    s.heatedChains = settings.heatedChains;
    s.atTemperature = atTemperature_;
    s.movesAt = records.movesAt;
    s.acceptedAt = records.acceptedAt;
    s.swapsTried = records.swapsTried;
    s.swapsAccepted = records.swapsAccepted;
    for (const auto& m : machines_) s.chainRecords.push_back(m->record);
    s.swapRandom = swapRandom_->saveState();
    for (std::size_t m = 1; m < machines_.size(); ++m) {
      const ChainMachinery& c = *machines_[m];
      CheckpointState chainState;
      chainState.random = c.ownRandom->saveState();
      captureChain(c.ownState, c.ownModels, alignment.n, alignment.L, chainState);
      chainState.hasLearned = s.hasLearned;
      chainState.learnedCount = s.learnedCount;
      chainState.windows = c.sampler->windows();
      s.chains.push_back(std::move(chainState));
    }
  }
  return s;
}

void Veltrane::restoreState(const CheckpointState& s) {
  random->restore(s.random);
  restoreChain(s, chain, models, *builder_, hmm, alignment.n, alignment.L);
  records.iteration = s.iteration;
  records.memTime = s.memTime;
  records.moveRecord = s.record;
  sampler_->windows() = s.windows;
  if (settings.heatedChains > 1) {
    for (std::size_t m = 1; m < machines_.size(); ++m) {
      ChainMachinery& c = *machines_[m];
      const CheckpointState& chainState = s.chains[m - 1];
      // Every generator saved the same process-wide spare normal deviate: restoring it again
      // changes nothing.
      c.ownRandom->restore(chainState.random);
      restoreChain(chainState, c.ownState, c.ownModels, *builder_, c.ownHmm, alignment.n,
                   alignment.L);
      c.sampler->windows() = chainState.windows;
    }
    atTemperature_ = s.atTemperature;
    for (int t = 0; t < settings.heatedChains; ++t) {
      ChainMachinery& c = *machines_[atTemperature_[t]];
      c.temperature = t;
      c.sampler->setBeta(swapBeta_[t]);
    }
    for (std::size_t m = 0; m < machines_.size(); ++m) machines_[m]->record = s.chainRecords[m];
    cold_ = machines_[atTemperature_[0]]->state;
    records.movesAt = s.movesAt;
    records.acceptedAt = s.acceptedAt;
    records.swapsTried = s.swapsTried;
    records.swapsAccepted = s.swapsAccepted;
    swapRandom_->restore(s.swapRandom);
  }
}

namespace {

// Locks the files the run writes as it goes before any of them is cut: a second run on the
// same names ends here, naming the first, and leaves the first run's files as they are.
void lockOutputs(const RunSettings& settings, OutputLocks& locks) {
  const std::string trace = !settings.outfile.empty() ? settings.outfile : settings.clearedOutfile;
  std::vector<std::pair<std::string, std::string>> names;  // what to say, what to lock
  if (!trace.empty() && DataFileWriter::renameable(trace)) {
    names.push_back({"outfile " + trace, trace});
  }
  if (!settings.datafile.empty() && DataFileWriter::renameable(settings.datafile)) {
    const std::string records = DataFileWriter::recordsPath(settings.datafile);
    names.push_back({"datafile " + settings.datafile + " (its records " + records + ")", records});
  }
  for (const auto& [what, name] : names) {
    std::string holder;
    // A resumed run's files exist; when they do not, the resumption says so.
    if (!locks.take(name, settings.resumeFile.empty(), &holder)) {
      locks.abandon();
      error("Veltrane::run(): " + what + " is being written by another run (" + holder +
            "): wait for it to end, or give this run other output names");
    }
  }
}

}  // namespace

void Veltrane::claimOutputs(const CheckpointState* resumed) {
  outputs_ = std::make_unique<RunOutputs>();
  RunOutputs& o = *outputs_;
  lockOutputs(settings, o.locks);
  o.resuming = resumed != nullptr;
  o.withTrace = !settings.outfile.empty();
  o.withData = !settings.datafile.empty();
  if (!o.resuming) return;
  const std::string origin = "Veltrane::resume(): ";
  const std::string& from = resumeName_.empty() ? settings.resumeFile : resumeName_;
  if (o.withTrace &&
      (resumed->traceBytes < 0 || fileBytes(settings.outfile) < resumed->traceBytes)) {
    error(origin + "the trace " + settings.outfile + " is missing or shorter than checkpoint " +
          from + " expects");
  }
  if (o.withData) {
    const std::string recordsFile = DataFileWriter::recordsPath(settings.datafile);
    if (resumed->recordsBytes < 0 || fileBytes(recordsFile) < resumed->recordsBytes) {
      error(origin + "the records " + recordsFile + " are missing or shorter than checkpoint " +
            from + " expects");
    }
  }
  // The part the run goes on from must still be as it was written: a damaged byte would end
  // up in outputs that no reader takes, and another number in place of one the run wrote would
  // give a data file or trace that no run wrote. The checksums go on from the bytes kept.
  const struct {
    bool given;
    std::string name;
    long long bytes;
    bool trace;
    std::uint64_t checksum;
    std::uint64_t* kept;
  } outputs[] = {{o.withTrace, settings.outfile, resumed->traceBytes, true, resumed->traceChecksum,
                  &o.traceChecksum},
                 {o.withData, o.withData ? DataFileWriter::recordsPath(settings.datafile) : "",
                  resumed->recordsBytes, false, resumed->recordsChecksum, &o.recordsChecksum}};
  for (const auto& k : outputs) {
    if (!k.given) continue;
    std::string problem = outputPrefixProblem(k.name, k.bytes, k.trace);
    if (!problem.empty()) {
      problem = "at " + problem;
    } else if (!fileContentHash(k.name, k.bytes, k.kept)) {
      problem = "at its end";
    } else if (resumed->hasOutputChecksums && *k.kept != k.checksum) {
      problem = std::string("the checksum of ") + (k.trace ? "its" : "their") + " first " +
                std::to_string(k.bytes) + " bytes is not the one in the checkpoint";
    }
    if (!problem.empty()) {
      error(origin + (k.trace ? "the trace " : "the records ") + k.name +
            (k.trace ? " no longer holds" : " no longer hold") + " what the run wrote (" + problem +
            "): changed after checkpoint " + from + " was written, the run cannot go on from it");
    }
  }
}

void Veltrane::openOutputs(const CheckpointState* resumed) {
  if (outputs_ == nullptr) claimOutputs(resumed);
  RunOutputs& o = *outputs_;
  // No output file is created before set-up has succeeded, so a failed run leaves none behind.
  if (!settings.clearedOutfile.empty()) {
    std::ofstream(settings.clearedOutfile.c_str(), std::ios::out | std::ios::trunc);
  }
  if (settings.seedFromClock && !o.resuming) {
    std::cout << "Setting seed for random number generator to " << random->seed()
              << " (drawn from the clock)" << std::endl;
  }
  if (o.resuming) {
    restoreState(*resumed);
    o.compBefore = resumed->compTime;
    if (resumeName_.empty()) {
      std::cout << "Resuming from checkpoint " << settings.resumeFile << " after "
                << resumed->iteration << " of " << settings.niter << " iterations; seed "
                << random->seed() << std::endl;
    }
  }

  LearnedColumns learned;
  learned.oBlockP = priors.oBlockBeta.learned;
  learned.omegaHyper = priors.omegaHyper.learned;
  learned.omegaMixture = priors.omegaMixture.learned;
  learned.rBlockP = priors.rBlockBeta.learned;
  learned.rhoHyper = priors.rhoHyper.learned && alignment.L > 1;
  o.traceWriter =
      std::make_unique<TraceWriter>(settings.fields, alignment.L, alignment.pi.element, learned);
  if (o.withTrace) {
    if (o.resuming) {
      if (truncate(settings.outfile.c_str(), static_cast<off_t>(resumed->traceBytes)) != 0) {
        error("Veltrane::resume(): " + settings.outfile + " cannot be cut back to the checkpoint");
      }
      o.trace.open(settings.outfile, std::ios::out | std::ios::app, o.traceChecksum);
    } else {
      o.trace.open(settings.outfile, std::ios::out | std::ios::trunc);
      o.traceWriter->writeLabels(o.trace);
      o.traceWriter->writeRow(o.trace, 0, coldChain(), records.startRecord);
    }
  }
  if (o.withData) {
    if (o.resuming) {
      o.data.resume(settings.datafile, resumed->recordsBytes, o.recordsChecksum);
    } else {
      o.data.start(settings.datafile);
      o.data.writeStart(records.startRecord);
    }
  }
  if (!o.resuming) records.iteration = 0;
  o.loopStart = nowMilliseconds();
}

int Veltrane::advance(Progress* progress) {
  RunOutputs& o = *outputs_;
  const bool segments = heatedSegments();
  if (segments) {
    const int start = records.iteration;
    const int end = segmentEnd(start);
    moveHeatedSegment(end, o.withTrace ? o.traceWriter.get() : nullptr);
    const HeatedThreads& h = *heatedThreads_;
    const std::int64_t now = nowMilliseconds();
    std::size_t row = 0;
    for (;;) {
      h.messages->replay(records.iteration);
      records.moveRecord = h.coldRecords[records.iteration - start];
      if (o.withData && coldSwapped_ && records.iteration == start) o.data.writeStart(swapRecord_);
      if (o.withData) o.data.write(currentRecord());
      if (o.withTrace && (records.iteration + 1) % settings.thinning == 0) {
        o.trace.write(h.coldRows.row(row), static_cast<std::streamsize>(h.coldRows.rowLength(row)));
        ++row;
        o.trace.flush();
        if (o.trace.fail()) error("VeltraneBase::record(): write fail");
      }
      if (progress != nullptr) progress->update(records.iteration + 1, now);
      if (records.iteration + 1 == end) break;
      ++records.iteration;
    }
  } else if (settings.heatedChains > 1) {
    heatedIteration();
  } else {
    // With a data file every iteration fills a fresh record; without, the fields a move does
    // not write keep the values of the iteration before, as the trace has always shown them.
    if (o.withData) records.moveRecord = MoveRecord();
    propose_move();
  }
  if (!segments) {
    if (o.withData && coldSwapped_) o.data.writeStart(swapRecord_);
    if (o.withData) o.data.write(currentRecord());
    if (o.withTrace && (records.iteration + 1) % settings.thinning == 0) {
      o.traceWriter->writeRow(o.trace, records.iteration + 1, coldChain(), currentRecord());
    }
  }
  const int done = records.iteration + 1;
  if (settings.heatedChains > 1) announceTunedWindows();
  if (!segments && progress != nullptr) progress->update(done, nowMilliseconds());
  ++records.iteration;
  return done;
}

CheckpointState Veltrane::checkpointNow() {
  RunOutputs& o = *outputs_;
  const int done = records.iteration;
  CheckpointState state = captureState(done);
  if (o.withTrace) {
    o.trace.flush();
    state.traceBytes = fileBytes(settings.outfile);
    state.traceChecksum = o.trace.hash();
    syncFile(settings.outfile);
  }
  if (o.withData) {
    state.recordsBytes = o.data.flush();
    state.recordsChecksum = o.data.checksum();
    o.data.sync();
  }
  state.hasOutputChecksums = true;
  state.compTime = o.minutesSoFar();
  return state;
}

void Veltrane::closeTrace() {
  RunOutputs& o = *outputs_;
  records.compTime = o.minutesSoFar();
  if (o.withTrace) {
    o.trace.close();
    if (o.trace.fail()) error("VeltraneBase::record(): write fail");
  }
}

void Veltrane::finishOutputs(int niterShown, bool keepRecords) {
  records.windows = sampler_->windows();
  if (outputs_->withData) outputs_->data.finish(*this, niterShown, keepRecords);
}

bool Veltrane::resumedRun() const { return outputs_ != nullptr && outputs_->resuming; }

int Veltrane::run(int argc, char** argv, Random* rng, const char* controlFile) {
  initialize(argc, argv, controlFile, rng);
  CheckpointState resumed;
  const bool resuming = !settings.resumeFile.empty();
  if (resuming) {
    resumed = readCheckpoint(settings.resumeFile, settings.fingerprint, alignment.n, alignment.L,
                             settings.norders, settings.niter, settings.heatedChains);
  }
  openOutputs(resuming ? &resumed : nullptr);
  int done = records.iteration;
  const bool checkpoints = !settings.checkpointFile.empty();
  // Intervals beyond a million years are as good as none.
  const double intervalMs = settings.checkpointEvery * 60000.0;
  const std::int64_t checkpointMs =
      intervalMs < 3e19 / 1e3 ? static_cast<std::int64_t>(intervalMs) : std::int64_t{1} << 55;
  const auto saveCheckpoint = [&]() {
    writeCheckpoint(settings.checkpointFile, settings.fingerprint, checkpointNow());
  };

  installInterruptHandlers();
  const std::int64_t loopStart = outputs_->loopStart;
  Progress progress(std::cout, settings.niter, done, settings.coutput, isatty(STDOUT_FILENO) != 0,
                    loopStart);
  progress.begin();
  std::int64_t nextCheckpoint = loopStart + checkpointMs;
  int stopSignal = 0;
  // Heated chains side by side with swaps further apart than one iteration move through a
  // segment of iterations at a time; the outputs of its iterations are written after it, in
  // order. Interrupts and checkpoints wait for the end of a segment, a state every chain agrees on.
  while (done < settings.niter) {
    done = advance(&progress);
    const std::int64_t now = nowMilliseconds();
    if (done < settings.niter && interruptSignal() != 0) {
      stopSignal = interruptSignal();
      break;
    }
    if (checkpoints && done < settings.niter && now >= nextCheckpoint) {
      saveCheckpoint();
      nextCheckpoint = nowMilliseconds() + checkpointMs;
    }
  }
  progress.clear();
  if (stopSignal != 0 && checkpoints) saveCheckpoint();
  closeTrace();
  if (stopSignal != 0) {
    // A checkpoint, new or the one this run resumed from, still refers to the records.
    finishOutputs(done, checkpoints || resuming);
    std::cout << "\rStopped by " << signalName(stopSignal) << " after " << done << " of "
              << settings.niter << " iterations in " << records.compTime
              << " minutes; the outputs hold these iterations";
    if (checkpoints) std::cout << "; continue with -resume " << settings.checkpointFile;
    std::cout << std::endl;
    return 128 + stopSignal;
  }
  std::cout << "\rCompleted " << settings.niter << " of " << settings.niter << " in "
            << records.compTime << " minutes" << std::endl;
  if (settings.heatedChains > 1) reportHeatedChains();
  finishOutputs(settings.niter, false);
  // The outputs are complete: the last checkpoint has nothing left to continue.
  if (checkpoints) std::remove(settings.checkpointFile.c_str());
  return 0;
}

void Veltrane::buildHeatedChains(const RunOptions& options) {
  const int K = settings.heatedChains;
  machines_.clear();
  atTemperature_.assign(K, 0);
  const int groups = heatedGroups(settings.threads, K);
  if (groups > 1) {
    heatedThreads_ = std::make_unique<HeatedThreads>();
    HeatedThreads& h = *heatedThreads_;
    h.groups = groups;
    h.captures.resize(static_cast<std::size_t>(K));
    h.messages = std::make_unique<SegmentMessages>(K);
    h.moves.assign(static_cast<std::size_t>(K), 0);
    h.accepted.assign(static_cast<std::size_t>(K), 0);
    h.coldRecords.reserve(kMaxSegment);
    h.pools.resize(static_cast<std::size_t>(groups));
    h.builders.resize(static_cast<std::size_t>(groups));
    try {
      h.chainPool = std::make_unique<ThreadPool>(groups);
      for (int g = 1; g < groups; ++g) {
        h.pools[g] = std::make_unique<ThreadPool>(heatedGroupThreads(settings.threads, K, g));
      }
    } catch (const std::system_error&) {
      error("Veltrane::initialize(): cannot start " + std::to_string(settings.threads) +
            " threads");
    }
    for (int g = 1; g < groups; ++g) {
      h.builders[g] = std::make_unique<ModelBuilder>(alignment.sqrtPi.element, h.pools[g].get());
      h.builders[g]->decomposeByRows(settings.fastLikelihood);
    }
  }
  auto cold = std::make_unique<ChainMachinery>();
  cold->state = &chain;
  cold->sampler = sampler_.get();
  machines_.push_back(std::move(cold));
  for (int i = 1; i < K; ++i) {
    auto m = std::make_unique<ChainMachinery>();
    m->ownRandom = std::make_unique<Random>();
    m->ownRandom->reseed(heatedSeed(random->seed(), i));
    // Every chain copies along the same orderings: the likelihoods of all chains are one function.
    m->ownState.orderings = chain.orderings;
    buildChainState(options, m->ownState, m->ownModels, *m->ownRandom);
    // Side by side, the chain's passes and model builds run on the threads of its group.
    const int group = i % groups;
    ThreadPool* chainPool = group == 0 ? pool_.get() : heatedThreads_->pools[group].get();
    ModelBuilder& chainBuilder = group == 0 ? *builder_ : *heatedThreads_->builders[group];
    wireHmm(m->ownHmm, m->ownState, chainPool);
    LikelihoodRefresh(m->ownState, m->ownHmm, alignment.L, settings.efficientLikelihood,
                      settings.stickyDebugEval)
        .evaluateStart();
    checkStartLikelihood(m->ownState, alignment.L, alignment.maxCodon == 62);
    m->ownSampler = std::make_unique<Sampler>(m->ownState, samplerSettings_, m->ownHmm,
                                              chainBuilder, *m->ownRandom);
    m->state = &m->ownState;
    m->sampler = m->ownSampler.get();
    machines_.push_back(std::move(m));
  }
  swapBeta_.assign(K, 1.0);
  swapLogLik_.assign(K, 0.0);
  for (int i = 0; i < K; ++i) {
    swapBeta_[i] = heatedBeta(i, settings.heat);
    atTemperature_[i] = i;
    machines_[i]->temperature = i;
    machines_[i]->sampler->setBeta(heatedBeta(i, settings.heat));
  }
  swapRandom_ = std::make_unique<Random>();
  swapRandom_->reseed(heatedSeed(random->seed(), K));
  records.movesAt.assign(K, 0);
  records.acceptedAt.assign(K, 0);
  records.swapsTried.assign(K - 1, 0);
  records.swapsAccepted.assign(K - 1, 0);
  cold_ = &chain;
}

// After every swapEvery-th iteration one swap of temperatures is proposed; it is made at the
// beginning of the next iteration, so that a swap that changes the cold state is written before
// the move that follows it. Then every chain moves, in the order of their machineries (each on
// the whole thread pool), or side by side in their groups of threads when there are two or more.
// The record of the iteration is that of the chain at the cold temperature.
void Veltrane::heatedIteration() {
  const int K = settings.heatedChains;
  heatedSwap();
  const bool freshRecords = !settings.datafile.empty();
  if (heatedThreads_ != nullptr) {
    moveChainsSideBySide();
    for (int m = 0; m < K; ++m) {
      ChainMachinery& c = *machines_[m];
      ++records.movesAt[c.temperature];
      if (c.record.accepted) ++records.acceptedAt[c.temperature];
    }
  } else {
    for (int m = 0; m < K; ++m) {
      ChainMachinery& c = *machines_[m];
      if (freshRecords) c.record = MoveRecord();
      c.sampler->propose_move(c.record);
      ++records.movesAt[c.temperature];
      if (c.record.accepted) ++records.acceptedAt[c.temperature];
    }
  }
  records.moveRecord = machines_[atTemperature_[0]]->record;
}

void Veltrane::heatedSwap() {
  const int K = settings.heatedChains;
  coldSwapped_ = false;
  if (records.iteration > 0 && records.iteration % settings.swapEvery == 0) {
    std::vector<double>& beta = swapBeta_;
    std::vector<double>& logLik = swapLogLik_;
    for (int t = 0; t < K; ++t) logLik[t] = machines_[atTemperature_[t]]->state->currentLikelihood;
    const SwapDecision d = drawSwap(*swapRandom_, K, beta.data(), logLik.data());
    if (d.j == d.i + 1) {
      ++records.swapsTried[d.i];
      if (d.accepted) ++records.swapsAccepted[d.i];
    }
    if (d.accepted) {
      ChainMachinery& a = *machines_[atTemperature_[d.i]];
      ChainMachinery& b = *machines_[atTemperature_[d.j]];
      std::swap(atTemperature_[d.i], atTemperature_[d.j]);
      a.temperature = d.j;
      b.temperature = d.i;
      a.sampler->setBeta(beta[d.j]);
      b.sampler->setBeta(beta[d.i]);
      cold_ = machines_[atTemperature_[0]]->state;
      if (d.i == 0) {
        coldSwapped_ = true;
        fillStateRecord(*cold_, swapRecord_);
        swapRecord_.moveType = kSwapRecord;
        swapRecord_.likelihood = cold_->currentLikelihood;
        swapRecord_.alpha = d.logAcceptance;
      }
    }
  }
}

bool Veltrane::heatedSegments() const {
  return heatedThreads_ != nullptr && settings.swapEvery > 1;
}

int Veltrane::segmentEnd(int start) const {
  const long long every = settings.swapEvery;
  long long end = (start / every + 1) * every;  // the next swap
  end = std::min<long long>(end, static_cast<long long>(start) + kMaxSegment);
  end = std::min<long long>(end, settings.niter);
  end = std::min<long long>(end, stretchEnd_);
  const long long tune = sampler_->windows().tuneIterations;
  if (start < tune && tune < end) end = tune;
  return static_cast<int>(end);
}

// The swap that may come first, then every chain through the iterations up to `end`: worker g
// of the chain pool moves the chains of group g one after another, each through the whole
// segment. The temperatures stay as they are until the next swap, so the cold chain is one
// chain throughout: its worker keeps its record of every iteration and formats the trace rows
// that fall in the segment (with `rows`; null: no trace). Each chain's messages are kept with
// their iteration, and a chain stops at a fatal report of its own; the others go on to the end,
// since the main thread writes what came before the report, iteration by iteration and in
// chain order, as if the chains had moved one iteration at a time.
void Veltrane::moveHeatedSegment(int end, const TraceWriter* rows) {
  heatedSwap();
  const int K = settings.heatedChains;
  const int start = records.iteration;
  HeatedThreads& h = *heatedThreads_;
  const bool freshRecords = !settings.datafile.empty();
  const int cold = atTemperature_[0];
  const int thinning = settings.thinning;
  h.messages->clear();
  h.coldRecords.clear();
  h.coldRows.clear();
  auto task = [&](int g) {
    for (int m = g; m < K; m += h.groups) {
      ChainMachinery& c = *machines_[m];
      MessageCapture& capture = h.messages->capture(m);
      long long moves = 0, accepted = 0;
      capture.begin();
      for (int i = start; i < end; ++i) {
        bool failed = false;
        try {
          if (freshRecords) c.record = MoveRecord();
          c.sampler->propose_move(c.record);
        } catch (const CapturedFatal&) {
          failed = true;
        }
        h.messages->keep(m, i);
        if (failed) break;
        ++moves;
        if (c.record.accepted) ++accepted;
        if (m == cold) {
          h.coldRecords.push_back(c.record);
          if (rows != nullptr && (i + 1) % thinning == 0) {
            rows->writeRow(h.coldRows.stream(), i + 1, *c.state, c.record);
            h.coldRows.endRow();
          }
        }
      }
      capture.end();
      h.moves[m] = moves;
      h.accepted[m] = accepted;
    }
  };
  h.chainPool->run(task);
  for (int m = 0; m < K; ++m) {
    const int t = machines_[m]->temperature;
    records.movesAt[t] += h.moves[m];
    records.acceptedAt[t] += h.accepted[m];
  }
}

// Worker g of the chain pool moves the chains of group g. A chain's warnings, and a fatal
// report that ends its move, are kept and written afterwards in chain order, the order in which
// the chains moving one by one would have written them: the messages of the chains before the
// first one that failed, then its own, and nothing of those after it. What the chains share is
// read only (the alignment, the codon frequencies, the settings); the moves draw uniform and
// geometric deviates only, never the normal deviates whose spare the generators share (those
// are drawn for starting values, at set-up, one chain after another).
void Veltrane::moveChainsSideBySide() {
  const int K = settings.heatedChains;
  HeatedThreads& h = *heatedThreads_;
  const bool freshRecords = !settings.datafile.empty();
  auto task = [&](int g) {
    for (int m = g; m < K; m += h.groups) {
      ChainMachinery& c = *machines_[m];
      MessageCapture& capture = h.captures[m];
      capture.begin();
      try {
        if (freshRecords) c.record = MoveRecord();
        c.sampler->propose_move(c.record);
      } catch (const CapturedFatal&) {
        capture.end();
        return;
      }
      capture.end();
    }
  };
  h.chainPool->run(task);
  for (int m = 0; m < K; ++m) {
    if (!h.captures[m].text.empty() || h.captures[m].fatal) h.captures[m].replay();
  }
}

void Veltrane::reportHeatedChains() {
  std::ostringstream out;
  out.precision(4);
  out << "Heated chains: " << settings.heatedChains << " at heat " << settings.heat
      << ", a swap every " << settings.swapEvery
      << " iterations. Swap acceptance between adjacent temperatures:";
  for (int t = 0; t + 1 < settings.heatedChains; ++t) {
    out << " " << t << "-" << t + 1 << " "
        << (records.swapsTried[t] > 0
                ? static_cast<double>(records.swapsAccepted[t]) / records.swapsTried[t]
                : 0.0)
        << " (" << records.swapsAccepted[t] << " of " << records.swapsTried[t] << ")";
  }
  out << ". Move acceptance by temperature:";
  for (int t = 0; t < settings.heatedChains; ++t) {
    out << " " << t << " "
        << (records.movesAt[t] > 0 ? static_cast<double>(records.acceptedAt[t]) / records.movesAt[t]
                                   : 0.0);
  }
  std::cout << "\r" << out.str() << std::endl;
}
