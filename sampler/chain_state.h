// The state of the chain: block slots and site maps, spare models, counts, indel rate,
// orderings, the current log-likelihood and the stale markers of the likelihood arrays.
#pragma once

#include "foundation/containers.h"
#include "likelihood/blocks.h"
#include "likelihood/hmm_wiring.h"
#include "sampler/learned_priors.h"

struct CodonModel;

// The hyperparameters a chain learns, read only where their priors are learned: the
// block-start probabilities of omega and rho, and the mean m and standard deviation s of the
// log values of omega and rho blocks; or the classes of omega's mixture prior.
struct LearnedValues {
  double oBlockP = 0;
  double rBlockP = 0;
  double omegaM = 0;
  double omegaS = 0;
  double rhoM = 0;
  double rhoS = 0;
  MixtureValues omegaMixture;
};

struct ChainState {
  Vector<OmegaBlock> omegaBlocks;    // L slots; slot s holds the block starting at site s
  Vector<OmegaBlock*> omegaBlockOf;  // L: the block containing each site
  Vector<RhoBlock> rhoBlocks;        // L - 1 slots
  Vector<RhoBlock*> rhoBlockOf;      // L - 1: the block containing each interval
  Vector<CodonModel*> spareModels;   // L scratch models for proposals
  Matrix<int> orderings;             // norders x n: the sequence at each position
  int nblocks = 0;
  int nrblocks = 0;
  double phi = 0;  // indel rate; 0 without indels
  double currentLikelihood = 0;
  int firstStaleAlpha = 0;
  int lastStaleBeta = 0;
  LearnedValues learned;
};

// The chain's part of the inputs of its copying model: its orderings, block maps and indel rate.
inline HmmChain hmmChainOf(const ChainState& state) {
  HmmChain chain;
  chain.orderings = &state.orderings;
  chain.omegaBlockOf = state.omegaBlockOf.element;
  chain.rhoBlockOf = state.rhoBlockOf.element;
  chain.phi = &state.phi;
  return chain;
}
