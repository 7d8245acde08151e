// The moves of the chain: selection by the move probabilities, the twelve proposals with their
// Metropolis-Hastings decisions, and the exact undo of every rejected proposal.
#pragma once

#include <limits>
#include <vector>

#include "config/priors.h"
#include "foundation/codon_counts.h"
#include "likelihood/likelihood_engine.h"
#include "model/codon_model.h"
#include "sampler/acceptance.h"
#include "sampler/chain_state.h"
#include "sampler/likelihood_refresh.h"
#include "sampler/move_record.h"
#include "sampler/proposal_windows.h"

class Random;

// How the blocks of omega or rho are laid out and whether their boundaries move.
enum class BlockModel { Constant, Variable, Independent };

struct SamplerSettings {
  int L = 0, n = 0, maxCodon = kSenseCodons;
  double oBlockPrior = 1, rBlockPrior = 1;
  double prMOVE[kMoveTypes] =
      {};  // indexed by move type; slots 4 and 10 are shared by split and merge
  PriorSpec mu, kappa, omega, rho, indel;
  bool efficientLikelihood = true;
  int stickyDebugEval = 0;
  // A mu move rescales the eigenvalues of each block's model instead of decomposing anew.
  bool rescaleForMu = false;
  // Read only when the starting state is built.
  BlockModel omegaModel = BlockModel::Variable, rhoModel = BlockModel::Variable;
  // Starting proposal windows by move type (1: the classic step) and the tuning length.
  ProposalWindows windows;
  // Omega sweeps: with P > L, the iterations i (counted from 0) with k = i mod P < L change the
  // omega of the block that holds codon k, in place of a chosen move.
  int omegaSweepEvery = 0;
  // Learned priors: block-start probabilities with a beta prior, and hierarchical value priors
  // (omega and rho then carry a log-normal prior whose m and s live in the chain state). When
  // learned, oBlockPrior / rBlockPrior and omega / rho hold the starting values.
  BlockStartPrior oBlockBeta, rBlockBeta;
  HierarchicalPrior omegaHyper, rhoHyper;
  // A two-component omega prior, learned the same way (omega then starts from the log-normal
  // of the low class).
  MixturePrior omegaMixture;
  bool learnsPriors() const {
    return oBlockBeta.learned || rBlockBeta.learned || omegaHyper.learned || rhoHyper.learned ||
           omegaMixture.learned;
  }
};

class Sampler {
 public:
  // All references must outlive the sampler. The state must satisfy the block invariants and
  // hold currentLikelihood and the markers of the starting evaluation.
  Sampler(ChainState& state, const SamplerSettings& settings, LikelihoodEngine& engine,
          ModelBuild& build, Random& random);

  // One iteration: draws a move type from prMOVE (retrying with a warning when none is
  // chosen), runs the move and fills `record`; then, with learned priors, draws their
  // hyperparameters (drawLearnedPriors).
  void propose_move(MoveRecord& record);

  // The exact Gibbs step of the learned priors, in this order: omega's block-start probability,
  // omega's m and s or its mixture, rho's block-start probability, rho's m and s (each only
  // when learned).
  void drawLearnedPriors();

  // The block-start probabilities and the value priors the moves use now: the fixed ones, or
  // the learned ones of the chain state.
  double omegaBlockPrior() const;
  double rhoBlockPrior() const;
  PriorSpec omegaPrior() const;
  PriorSpec rhoPrior() const;

  // The twelve moves; each writes moveType first and accepted last (CHANGE_INDEL writes
  // nothing at all without indels).
  void changeOmegaBlock(MoveRecord& record);
  void extendOmegaBlock(MoveRecord& record);
  void splitOmegaBlock(MoveRecord& record);
  void mergeOmegaBlocks(MoveRecord& record);
  void changeMu(MoveRecord& record);
  void changeKappa(MoveRecord& record);
  void changeRhoBlock(MoveRecord& record);
  void extendRhoBlock(MoveRecord& record);
  void splitRhoBlock(MoveRecord& record);
  void mergeRhoBlocks(MoveRecord& record);
  void changeIndel(MoveRecord& record);
  void changeOrder(MoveRecord& record);
  // The joint moves: mu times c and every omega block's value divided by c (plain), or moved
  // by the tapered shift of sampler/omega_taper.h (tapered); c = exp(w (1 - 2U)).
  void changeMuOmega(MoveRecord& record);
  void changeMuOmegaTapered(MoveRecord& record);
  // Inner blocks: a short block inserted inside a block, which it cuts in three, and its
  // reverse, an inner block removed with its two neighbours joined (see sampler.cpp).
  void insertOmegaBlock(MoveRecord& record);
  void removeOmegaBlock(MoveRecord& record);
  void insertRhoBlock(MoveRecord& record);
  void removeRhoBlock(MoveRecord& record);

  // The proposal windows and the state of their tuning; a saved chain keeps them.
  const ProposalWindows& windows() const { return windows_; }
  ProposalWindows& windows() { return windows_; }

  // The power of the likelihood in the chain's target (1: the posterior). Only the change of
  // the log-likelihood is heated, never the prior or proposal terms; at 1 it is used as it is.
  void setBeta(double beta) { beta_ = beta; }
  double beta() const { return beta_; }

  // Proposal weights of a split and a merge with k blocks: the prior odds of one block more or
  // fewer, capped at 1.
  double omegaSplitWeight(int k) const;
  double omegaMergeWeight(int k) const;
  double rhoSplitWeight(int k) const;
  double rhoMergeWeight(int k) const;

 private:
  template <class Axis>
  void changeBlock(Axis& axis, MoveRecord& record);
  template <class Axis>
  void changeBlockValue(Axis& axis, typename Axis::Block* b, MoveRecord& record);
  template <class Axis>
  void extendBlock(Axis& axis, MoveRecord& record);
  template <class Axis>
  void splitBlock(Axis& axis, MoveRecord& record);
  template <class Axis>
  void mergeBlocks(Axis& axis, MoveRecord& record);
  template <class Axis>
  void insertBlock(Axis& axis, MoveRecord& record);
  template <class Axis>
  void removeBlock(Axis& axis, MoveRecord& record);
  // The log of the prior, proposal and Jacobian terms of inserting a block of value y between
  // blocks of values x1 and x3 that were one block of value x (see sampler.cpp).
  template <class Axis>
  double logInsertRatio(const Axis& axis, double x, double x1, double y, double x3, int length,
                        int innerAfter) const;
  // CHANGE_MU (isMu) or CHANGE_KAPPA: the parameter every block's model shares.
  void changeShared(bool isMu, MoveRecord& record);
  void changeMuOmegaJoint(bool tapered, MoveRecord& record);
  // Builds every block's proposal into the spare of its start and exchanges the two: mu and
  // kappa shared, block b's omega newOmega[b->start], or its own when newOmega is null.
  void rebuildEveryBlock(double mu, double kappa, const double* newOmega);
  // Exchanges every block's model back after a rejected rebuildEveryBlock.
  void undoRebuildEveryBlock();
  void selectAndRunMove(MoveRecord& record);
  // The half-width of a move's step on the log scale.
  double window(int moveType) const { return windows_.window[moveType]; }
  static bool usableValue(double y) { return y > 0 && y <= std::numeric_limits<double>::max(); }
  // Rejects a value move whose proposal is not usableValue(), with no coin drawn.
  void rejectUnusable(RecordWriter& rec, double param0, double param1, int moveType);
  // The success probability of the geometric part of a boundary move's distance.
  double extendSuccess(int extendType) const;
  void runMove(int moveType, MoveRecord& record);
  // Offers a split/merge pair its share of the selection deviate u: split weight b, merge
  // weight d. Runs the chosen move and returns true, or takes the pair's share off u.
  bool offerSplitMerge(double& u, double b, double d, double share,
                       void (Sampler::*split)(MoveRecord&), void (Sampler::*merge)(MoveRecord&),
                       MoveRecord& record);
  // Offers the inner-block insertion and removal of one axis their share of u, half each.
  bool offerInsertRemove(double& u, double share, void (Sampler::*insert)(MoveRecord&),
                         void (Sampler::*remove)(MoveRecord&), MoveRecord& record);

  // The sites a proposal changed, for the stale markers: first..last of a local refresh, or
  // every site.
  struct Changed {
    bool every = false;
    int first = 0;
    int last = 0;
    static Changed sites(int first, int last) { return {false, first, last}; }
    static Changed everySite() { return {true, 0, 0}; }
  };
  // The tail of every evaluated proposal: alpha into the record, the decision drawn as `coin`
  // says, the proposal's likelihood kept or undo() run, the stale markers settled for the state
  // kept, the outcome into the record. Returns the outcome.
  template <class Undo>
  bool decide(RecordWriter& rec, double alpha, Coin coin, const Refreshed& r,
              const Changed& changed, Undo undo);

  ChainState& state_;
  SamplerSettings settings_;
  ModelBuild& build_;
  Random& random_;
  LikelihoodRefresh refresh_;
  std::vector<BuildJob> jobs_;  // L entries: the builds of a mu or kappa move
  ProposalWindows windows_;
  double beta_ = 1.0;
  double heated(double logLikelihoodChange) const {
    return beta_ == 1.0 ? logLikelihoodChange : beta_ * logLikelihoodChange;
  }
  Vector<double> proposedOmega_;   // L: scratch of the joint moves, by block start
  Vector<double> logValues_;       // L: scratch of the learned value priors
  Vector<unsigned char> classes_;  // L: scratch classes of the mixture prior
};
