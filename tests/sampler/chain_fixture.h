// Test support for the sampler: a small chain with its models, engines that stand in for the
// copying HMM, a snapshot of the whole state and a check of the block invariants.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "config/priors.h"
#include "foundation/random.h"
#include "likelihood/likelihood_engine.h"
#include "model/codon_model.h"
#include "sampler/chain_state.h"
#include "sampler/sampler.h"
#include "sampler/starting_state.h"

// A model build that only records the parameters and empties the caches, as the real build
// does, without the decomposition; with a list, it adds every model it builds to it.
class RecordingBuild final : public ModelBuild {
 public:
  explicit RecordingBuild(std::vector<CodonModel*>* built = nullptr) : built_(built) {}
  void build(CodonModel& model, double mu, double kappa, double omega) override {
    model.mu = mu;
    model.kappa = kappa;
    model.omega = omega;
    model.cache61->reset();
    if (model.cache62) model.cache62->reset();
    if (built_ != nullptr) built_->push_back(&model);
  }

 private:
  std::vector<CodonModel*>* built_;
};

// The recording build without a list: it holds nothing, so every chain may share this one.
inline ModelBuild& recordingBuild() {
  static RecordingBuild build;
  return build;
}

// Settings for a chain of L sites in which every move is possible.
inline SamplerSettings testSettings(int L, int n, bool indels) {
  SamplerSettings s;
  s.L = L;
  s.n = n;
  s.maxCodon = indels ? 62 : 61;
  s.oBlockPrior = 1.0 / 3.0;
  s.rBlockPrior = 1.0 / 4.0;
  const int moves[] = {CHANGE_OBLOCK, EXTEND_OBLOCK, SPLIT_OBLOCK, CHANGE_MU,    CHANGE_KAPPA,
                       CHANGE_RBLOCK, EXTEND_RBLOCK, SPLIT_RBLOCK, CHANGE_INDEL, CHANGE_ORDER};
  for (int m : moves) s.prMOVE[m] = 0.1;
  s.mu = {PRIOR_GAMMA, {2.0, 0.05}};
  s.kappa = {PRIOR_EXPONENTIAL, {0.5, 0}};
  s.omega = {PRIOR_GAMMA, {2.0, 0.5}};
  s.rho = {PRIOR_EXPONENTIAL, {2.0, 0}};
  s.indel = {PRIOR_EXPONENTIAL, {10.0, 0}};
  return s;
}

// Owns the 2L models and the state built over them.
struct TestChain {
  SamplerSettings settings;
  std::vector<std::unique_ptr<CodonModel>> models;
  ChainState state;

  explicit TestChain(const SamplerSettings& s, int norders = 2) : settings(s) {
    for (int i = 0; i < 2 * s.L; ++i) {
      models.push_back(std::make_unique<CodonModel>(s.n, s.maxCodon == 62));
    }
    state.orderings.initialize(norders, s.n);
    for (int o = 0; o < norders; ++o) {
      for (int j = 0; j < s.n; ++j) state.orderings[o][j] = (j + o) % s.n;
    }
  }

  std::vector<CodonModel*> slotModels() {
    std::vector<CodonModel*> m;
    for (int i = 0; i < settings.L; ++i) m.push_back(models[i].get());
    return m;
  }
  std::vector<CodonModel*> spareModels() {
    std::vector<CodonModel*> m;
    for (int i = settings.L; i < 2 * settings.L; ++i) m.push_back(models[i].get());
    return m;
  }

  // Builds the starting state from the priors with `random`.
  void start(Random& random, const StartingValues& v = StartingValues()) {
    buildStartingState(state, settings, v, slotModels(), spareModels(), recordingBuild(), random);
    if (settings.maxCodon == 62 && state.phi == 0) state.phi = 0.05;
  }

  // Lays out blocks with the given starts and values directly (mu 0.1, kappa 2, phi 0.05).
  void lay(const std::vector<int>& omegaStarts, const std::vector<double>& omegas,
           const std::vector<int>& rhoStarts, const std::vector<double>& rhos) {
    StartingValues v;
    v.muStart = 0.1;
    v.kappaStart = 2.0;
    v.indelStart = 0.05;
    SamplerSettings constant = settings;
    constant.omegaModel = BlockModel::Constant;
    constant.rhoModel = BlockModel::Constant;
    v.omegaStart = {omegas[0]};
    v.rhoStart = {rhos.empty() ? 0.0 : rhos[0]};
    Random unused;  // given values and constant models draw nothing
    buildStartingState(state, constant, v, slotModels(), spareModels(), recordingBuild(), unused);
    for (size_t b = 1; b < omegaStarts.size(); ++b) {
      const int s = omegaStarts[b];
      OmegaBlock& prev = *state.omegaBlockOf[s - 1];
      OmegaBlock& blk = state.omegaBlocks[s];
      blk.start = s;
      blk.end = prev.end;
      blk.prev = &prev;
      blk.next = nullptr;
      prev.end = s - 1;
      prev.next = &blk;
      recordingBuild().build(*blk.model, 0.1, 2.0, omegas[b]);
      for (int i = s; i <= blk.end; ++i) state.omegaBlockOf[i] = &blk;
      ++state.nblocks;
    }
    for (size_t b = 1; b < rhoStarts.size(); ++b) {
      const int s = rhoStarts[b];
      RhoBlock& prev = *state.rhoBlockOf[s - 1];
      RhoBlock& blk = state.rhoBlocks[s];
      blk.start = s;
      blk.end = prev.end;
      blk.prev = &prev;
      blk.next = nullptr;
      blk.rho = rhos[b];
      prev.end = s - 1;
      prev.next = &blk;
      for (int i = s; i <= blk.end; ++i) state.rhoBlockOf[i] = &blk;
      ++state.nrblocks;
    }
  }

  std::vector<int> omegaStarts() const {
    std::vector<int> s;
    for (const OmegaBlock* b = &state.omegaBlocks[0]; b; b = b->next) s.push_back(b->start);
    return s;
  }
  std::vector<int> rhoStarts() const {
    std::vector<int> s;
    if (state.rhoBlocks.size == 0) return s;
    for (const RhoBlock* b = &state.rhoBlocks[0]; b; b = b->next) s.push_back(b->start);
    return s;
  }
};

// An engine whose likelihood is the same for every state: the chain must then sample the prior.
class FlatEngine : public LikelihoodEngine {
 public:
  void forward(int, int) override {}
  void backward(int, int) override {}
  double logLikelihood(int) override { return 0.0; }
};

// An engine that writes down every call and answers a fixed likelihood.
class RecordingEngine : public LikelihoodEngine {
 public:
  explicit RecordingEngine(double logLik = 0.0) : logLik_(logLik) {}
  void forward(int a, int b) override {
    calls.push_back("F " + std::to_string(a) + " " + std::to_string(b));
  }
  void backward(int a, int b) override {
    calls.push_back("B " + std::to_string(a) + " " + std::to_string(b));
  }
  double logLikelihood(int site) override {
    calls.push_back("L " + std::to_string(site));
    return logLik_;
  }
  std::vector<std::string> calls;

 private:
  double logLik_;
};

// Everything a rejected move must give back: the chains with their links, values and models,
// every slot's and spare's model pointer, the maps, the counts, phi, the orderings and the
// current likelihood.
struct Snapshot {
  using OmegaEntry = std::tuple<int, int, const void*, const void*, const void*, double, double,
                                double, const void*>;
  using RhoEntry = std::tuple<int, int, const void*, const void*, double>;
  std::vector<OmegaEntry> omegaChain;
  std::vector<RhoEntry> rhoChain;
  std::vector<const void*> omegaBlockOf, rhoBlockOf, slotModels, spareModels;
  std::vector<int> orderings;
  int nblocks = 0, nrblocks = 0;
  double phi = 0, currentLikelihood = 0;

  explicit Snapshot(const ChainState& s) {
    for (const OmegaBlock* b = &s.omegaBlocks[0]; b; b = b->next) {
      omegaChain.emplace_back(b->start, b->end, b->prev, b->next, b->model, b->model->mu,
                              b->model->kappa, b->model->omega, b->model->cache62.get());
    }
    if (s.rhoBlocks.size > 0) {
      for (const RhoBlock* b = &s.rhoBlocks[0]; b; b = b->next) {
        rhoChain.emplace_back(b->start, b->end, b->prev, b->next, b->rho);
      }
    }
    for (int i = 0; i < s.omegaBlockOf.size; ++i) omegaBlockOf.push_back(s.omegaBlockOf[i]);
    for (int i = 0; i < s.rhoBlockOf.size; ++i) rhoBlockOf.push_back(s.rhoBlockOf[i]);
    for (int i = 0; i < s.omegaBlocks.size; ++i) slotModels.push_back(s.omegaBlocks[i].model);
    for (int i = 0; i < s.spareModels.size; ++i) spareModels.push_back(s.spareModels[i]);
    for (int o = 0; o < s.orderings.rows; ++o) {
      for (int j = 0; j < s.orderings.cols; ++j) orderings.push_back(s.orderings[o][j]);
    }
    nblocks = s.nblocks;
    nrblocks = s.nrblocks;
    phi = s.phi;
    currentLikelihood = s.currentLikelihood;
  }
  bool operator==(const Snapshot& o) const {
    return omegaChain == o.omegaChain && rhoChain == o.rhoChain && omegaBlockOf == o.omegaBlockOf &&
           rhoBlockOf == o.rhoBlockOf && slotModels == o.slotModels &&
           spareModels == o.spareModels && orderings == o.orderings && nblocks == o.nblocks &&
           nrblocks == o.nrblocks && phi == o.phi && currentLikelihood == o.currentLikelihood;
  }
};

// Checks the block invariants: partitions in order, mirrored links, slot = start, maps, counts,
// shared mu and kappa, and that the 2L models are each owned exactly once.
inline ::testing::AssertionResult chainIsConsistent(const TestChain& c) {
  const ChainState& s = c.state;
  const int L = c.settings.L;
  int expected = 0, count = 0;
  const OmegaBlock* prev = nullptr;
  for (const OmegaBlock* b = &s.omegaBlocks[0]; b; b = b->next) {
    if (b->start != expected || b->end < b->start || b->prev != prev ||
        b != &s.omegaBlocks[b->start])
      return ::testing::AssertionFailure() << "omega block at " << expected;
    for (int i = b->start; i <= b->end; ++i) {
      if (s.omegaBlockOf[i] != b) return ::testing::AssertionFailure() << "omegaBlockOf " << i;
    }
    if (b->model->mu != s.omegaBlocks[0].model->mu ||
        b->model->kappa != s.omegaBlocks[0].model->kappa)
      return ::testing::AssertionFailure() << "mu/kappa differ at block " << b->start;
    expected = b->end + 1;
    prev = b;
    ++count;
  }
  if (expected != L || count != s.nblocks)
    return ::testing::AssertionFailure() << "omega cover/count";
  expected = 0;
  count = 0;
  const RhoBlock* rprev = nullptr;
  if (L >= 2) {
    for (const RhoBlock* b = &s.rhoBlocks[0]; b; b = b->next) {
      if (b->start != expected || b->end < b->start || b->prev != rprev ||
          b != &s.rhoBlocks[b->start])
        return ::testing::AssertionFailure() << "rho block at " << expected;
      for (int i = b->start; i <= b->end; ++i) {
        if (s.rhoBlockOf[i] != b) return ::testing::AssertionFailure() << "rhoBlockOf " << i;
      }
      expected = b->end + 1;
      rprev = b;
      ++count;
    }
    if (expected != L - 1) return ::testing::AssertionFailure() << "rho cover";
  }
  if (count != s.nrblocks) return ::testing::AssertionFailure() << "rho count";
  std::vector<const CodonModel*> owners;
  for (int i = 0; i < L; ++i) owners.push_back(s.omegaBlocks[i].model);
  for (int i = 0; i < L; ++i) owners.push_back(s.spareModels[i]);
  for (const auto& m : c.models) {
    int owned = 0;
    for (const CodonModel* o : owners) owned += (o == m.get());
    if (owned != 1) return ::testing::AssertionFailure() << "a model owned " << owned << " times";
  }
  return ::testing::AssertionSuccess();
}
