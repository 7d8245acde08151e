// The moves of the chain: selection by the move probabilities, the twelve proposals with their
// Metropolis-Hastings decisions, and the exact undo of every rejected proposal.
#include "sampler/sampler.h"

#include <cmath>
#include <iostream>
#include <utility>

#include "config/priors.h"
#include "foundation/diagnostics.h"
#include "foundation/random.h"
#include "model/codon_model.h"
#include "sampler/acceptance.h"
#include "sampler/block_chain.h"
#include "sampler/learned_priors.h"
#include "sampler/omega_taper.h"
#include "sampler/split_values.h"

namespace {

// Below this share of free places among all places a split finds its place by walking the
// blocks instead of drawing until a free one comes up.
constexpr double kSparseSplitShare = 0.2;
// Success probability of the geometric number of extra units a boundary moves by.
constexpr double kExtendSuccess = 0.9;
// param1 of a boundary move that cannot be made, to the left and to the right.
constexpr int kNoLeftExtension = -1;
constexpr int kNoRightExtension = -2;

// The prior odds of one block more among `units` units with k blocks, capped at 1.
double splitWeight(int units, int k, double p) {
  const double w = static_cast<double>(units - k) / k * p / (1.0 - p);
  return w > 1.0 ? 1.0 : w;
}
// The prior odds of one block fewer, capped at 1.
double mergeWeight(int units, int k, double p) {
  const double w = static_cast<double>(k - 1) / (units - k + 1) * (1.0 - p) / p;
  return w > 1.0 ? 1.0 : w;
}

// The split and merge weights with k blocks.
struct Weights {
  double split;
  double merge;
};
Weights weightsAt(int units, int k, double p) {
  return {splitWeight(units, k, p), mergeWeight(units, k, p)};
}

// A widened split. The classic split draws u uniform on (0, 1) and gives its two values the
// ratio y1 / y2 = u / (1 - u), so z = ln(y1 / y2) = logit(u) is logistic of scale 1. With the
// split window s it draws u the same way and uses u' = sigma(s logit(u)) in its place: z is
// logistic of scale s, and everything after (the values, the record, the Jacobian
// (y1 + y2)^2 / x of (x, u') -> (y1, y2)) is that of the classic split with u'. The density
// of u' is no longer 1 but
//   q(u') = |du / du'| = sigma'(z / s) / (s sigma'(z)),  z = logit(u'),
// so the split's log ratio gains -ln q(u') and the merge's, whose reverse split would need
// z = ln(y1 / y2), gains +ln q(u'). ln sigma'(t) = -|t| - 2 ln(1 + e^-|t|) is the log density
// of the standard logistic distribution. With s = 1 nothing is computed: the classic split.
double logLogisticDensity(double t) {
  const double a = std::fabs(t);
  return -a - 2.0 * std::log1p(std::exp(-a));
}
// ln q(u') for z = logit(u') and width s.
double logWidenedDensity(double z, double s) {
  return logLogisticDensity(z / s) - std::log(s) - logLogisticDensity(z);
}
// The u' of a uniform draw u for width s, and z = logit(u'). A u' that rounds to 1 (z beyond
// 36.7, a ratio of the two values past e^36) is rejected by the split as a draw of 1 always was.
double widenedDraw(double u, double s, double* z) {
  *z = s * (std::log(u) - std::log1p(-u));
  return 1.0 / (1.0 + std::exp(-*z));
}

// Omega blocks over the L sites. A block's value is the omega of its model: a proposal is built
// in a spare model whose pointer is exchanged with the block's; undoing exchanges it back.
struct OmegaAxis {
  using Block = OmegaBlock;
  static constexpr int changeType = CHANGE_OBLOCK, extendType = EXTEND_OBLOCK,
                       splitType = SPLIT_OBLOCK, mergeType = MERGE_OBLOCK,
                       insertType = INSERT_OBLOCK, removeType = REMOVE_OBLOCK;

  OmegaAxis(ChainState& state, const Sampler& sampler, ModelBuild& buildModel, int L)
      : chain(state.omegaBlocks, state.omegaBlockOf),
        count(state.nblocks),
        spares(state.spareModels),
        firstBlock(state.omegaBlocks[0]),
        build(buildModel),
        units(L),
        valueBound(L),
        prior(sampler.omegaPrior()),
        blockPrior(sampler.omegaBlockPrior()) {}

  double value(const Block& b) const { return b.model->omega; }
  void propose(Block& b, double omega, int spare) {
    const CodonModel& current = *firstBlock.model;  // every block carries the same mu and kappa
    build.build(*spares[spare], current.mu, current.kappa, omega);
    std::swap(b.model, spares[spare]);
  }
  void restore(Block& b, double, int spare) { std::swap(b.model, spares[spare]); }
  // Undoes the proposal of the block a split created.
  void restoreNew(Block& b, int spare) { std::swap(b.model, spares[spare]); }

  BlockChain<OmegaBlock> chain;
  int& count;
  Vector<CodonModel*>& spares;
  OmegaBlock& firstBlock;
  ModelBuild& build;
  int units;
  static constexpr int offset = 0;  // a change of site u alters the arrays from site u
  int valueBound;                   // the nearer-end test of the value and boundary moves
  PriorSpec prior;
  double blockPrior;
};

// Rho blocks over the L - 1 intervals. A block's value is a plain double, saved and written
// back on rejection.
struct RhoAxis {
  using Block = RhoBlock;
  static constexpr int changeType = CHANGE_RBLOCK, extendType = EXTEND_RBLOCK,
                       splitType = SPLIT_RBLOCK, mergeType = MERGE_RBLOCK,
                       insertType = INSERT_RBLOCK, removeType = REMOVE_RBLOCK;

  RhoAxis(ChainState& state, const Sampler& sampler, int L)
      : chain(state.rhoBlocks, state.rhoBlockOf),
        count(state.nrblocks),
        units(L - 1),
        valueBound(L - 1),
        prior(sampler.rhoPrior()),
        blockPrior(sampler.rhoBlockPrior()) {}

  double value(const Block& b) const { return b.rho; }
  void propose(Block& b, double rho, int) { b.rho = rho; }
  void restore(Block& b, double old, int) { b.rho = old; }
  // The slot of a rejected split keeps its proposed value; nothing reads it.
  void restoreNew(Block&, int) {}

  BlockChain<RhoBlock> chain;
  int& count;
  int units;
  static constexpr int offset = 1;  // interval m lies between sites m and m + 1
  int valueBound;
  PriorSpec prior;
  double blockPrior;
};

}  // namespace

Sampler::Sampler(ChainState& state, const SamplerSettings& settings, LikelihoodEngine& engine,
                 ModelBuild& build, Random& random)
    : state_(state),
      settings_(settings),
      build_(build),
      random_(random),
      refresh_(state, engine, settings.L, settings.efficientLikelihood, settings.stickyDebugEval),
      jobs_(static_cast<std::size_t>(settings.L > 0 ? settings.L : 0)),
      windows_(settings.windows),
      proposedOmega_(settings.L, 0.0),
      logValues_(settings.L > 0 ? settings.L : 1, 0.0),
      classes_(settings.L > 0 ? settings.L : 1, 0) {}

// A proposed value that is not a positive finite number (a value at the end of a very long walk
// under an improper prior, times e^window) lies outside every prior's support: the move is
// rejected before any model or likelihood sees it, and its record keeps the current value.
void Sampler::rejectUnusable(RecordWriter& rec, double param0, double param1, int moveType) {
  rec.params(param0, param1);
  rec.likelihood(state_.currentLikelihood);
  rec.alpha(kLogZeroDensity);
  rec.finish(false);
  windows_.note(moveType, false);
}

template <class Undo>
bool Sampler::decide(RecordWriter& rec, double alpha, Coin coin, const Refreshed& r,
                     const Changed& changed, Undo undo) {
  rec.alpha(alpha);
  const bool accepted = accept(alpha, random_, coin);
  if (accepted) {
    state_.currentLikelihood = r.logLik;
  } else {
    undo();
  }
  if (changed.every) {
    refresh_.settleGlobal(r, accepted);
  } else {
    refresh_.settleLocal(r, changed.first, changed.last, accepted);
  }
  return rec.finish(accepted);
}

double Sampler::omegaSplitWeight(int k) const {
  return splitWeight(settings_.L, k, omegaBlockPrior());
}
double Sampler::omegaMergeWeight(int k) const {
  return mergeWeight(settings_.L, k, omegaBlockPrior());
}
double Sampler::rhoSplitWeight(int k) const {
  return splitWeight(settings_.L - 1, k, rhoBlockPrior());
}
double Sampler::rhoMergeWeight(int k) const {
  return mergeWeight(settings_.L - 1, k, rhoBlockPrior());
}

double Sampler::omegaBlockPrior() const {
  return settings_.oBlockBeta.learned ? state_.learned.oBlockP : settings_.oBlockPrior;
}
double Sampler::rhoBlockPrior() const {
  return settings_.rBlockBeta.learned ? state_.learned.rBlockP : settings_.rBlockPrior;
}

namespace {

// A learned value prior is the log-normal of the current m and s.
PriorSpec logNormal(double m, double s) { return PriorSpec{PRIOR_LOG_NORMAL, {m, s}}; }

// The log of the log-normal density of y without its constant -ln(s sqrt(2 pi)):
// -ln y - ((ln y - m) / s)^2 / 2.
double logLogNormalKernel(double y, double m, double s) {
  const double z = (std::log(y) - m) / s;
  return -std::log(y) - 0.5 * z * z;
}

}  // namespace

PriorSpec Sampler::omegaPrior() const {
  if (settings_.omegaMixture.learned) {
    const MixtureValues& v = state_.learned.omegaMixture;
    return PriorSpec{PRIOR_LOG_NORMAL_MIXTURE, {v.mLow, v.sLow, v.mHigh, v.sHigh, v.w}};
  }
  if (!settings_.omegaHyper.learned) return settings_.omega;
  return logNormal(state_.learned.omegaM, state_.learned.omegaS);
}
PriorSpec Sampler::rhoPrior() const {
  if (!settings_.rhoHyper.learned) return settings_.rho;
  return logNormal(state_.learned.rhoM, state_.learned.rhoS);
}

void Sampler::propose_move(MoveRecord& record) {
  selectAndRunMove(record);
  ++windows_.iterationsDone;
  if (settings_.learnsPriors()) drawLearnedPriors();
}

// The learned priors by Gibbs steps between the moves. Given the blocks and their values, the
// target's only terms in a block-start probability p are the partition's prior
// p^(k - 1) (1 - p)^(units - k) and p's beta prior, and its only terms in (m, s) are the values'
// normal densities on the log scale and the priors of m and s: the draws of
// sampler/learned_priors.h are from the exact full conditionals, and every step keeps the
// target. Between two draws every move sees p, m and s as constants of the chain state, so each
// move's ratio is the one it has for a fixed prior of those values (the prior odds p / (1 - p)
// of one block more, the split and merge proposal weights, the log-normal densities of the
// values): a move never changes p, m or s, so the same values enter its forward and reverse
// proposals. Integrating p out instead would turn the odds into beta-binomial ratios in every
// block move and still need a draw of p for the trace; the Gibbs step keeps the moves as they
// are, and costs two gamma deviates.
void Sampler::drawLearnedPriors() {
  LearnedValues& v = state_.learned;
  if (settings_.oBlockBeta.learned) {
    v.oBlockP = drawBlockStart(settings_.oBlockBeta, settings_.L, state_.nblocks, random_);
  }
  if (settings_.omegaHyper.learned) {
    int K = 0;
    for (const OmegaBlock* b = &state_.omegaBlocks[0]; b != nullptr; b = b->next) {
      logValues_[K++] = std::log(b->model->omega);
    }
    drawHierarchical(settings_.omegaHyper, logValues_.element, K, &v.omegaM, &v.omegaS, random_);
  }
  if (settings_.omegaMixture.learned) {
    int K = 0;
    for (const OmegaBlock* b = &state_.omegaBlocks[0]; b != nullptr; b = b->next) {
      logValues_[K++] = std::log(b->model->omega);
    }
    drawMixture(settings_.omegaMixture, logValues_.element, K, classes_.element, &v.omegaMixture,
                random_);
  }
  if (settings_.rBlockBeta.learned && settings_.L > 1) {
    v.rBlockP = drawBlockStart(settings_.rBlockBeta, settings_.L - 1, state_.nrblocks, random_);
  }
  if (settings_.rhoHyper.learned && settings_.L > 1) {
    int K = 0;
    for (const RhoBlock* b = &state_.rhoBlocks[0]; b != nullptr; b = b->next) {
      logValues_[K++] = std::log(b->rho);
    }
    drawHierarchical(settings_.rhoHyper, logValues_.element, K, &v.rhoM, &v.rhoS, random_);
  }
}

void Sampler::selectAndRunMove(MoveRecord& record) {
  // An omega sweep takes the first L iterations of every omegaSweepEvery: at the k-th, the omega
  // of the block that holds codon k changes, with no selection deviate drawn. Which iterations
  // sweep depends on the iteration alone, never on the state (a schedule that counted blocks
  // would give states of many blocks fewer of the other moves), and a value move leaves the
  // blocks as they were, so every step keeps the posterior.
  if (settings_.omegaSweepEvery > 0) {
    const long long k = windows_.iterationsDone % settings_.omegaSweepEvery;
    if (k < settings_.L) {
      OmegaAxis axis(state_, *this, build_, settings_.L);
      changeBlockValue(axis, axis.chain.blockOf(static_cast<int>(k)), record);
      return;
    }
  }
  // The joint moves come last among the single moves: with probability 0 they take nothing
  // off the selection deviate, so the choice among the others is unchanged to the bit.
  static constexpr int kSelectionOrder[] = {
      CHANGE_MU,     CHANGE_KAPPA,  CHANGE_INDEL, CHANGE_OBLOCK,   EXTEND_OBLOCK,
      CHANGE_RBLOCK, EXTEND_RBLOCK, CHANGE_ORDER, CHANGE_MU_OMEGA, CHANGE_MU_OMEGA_TAPERED};
  const double* pr = settings_.prMOVE;
  for (;;) {
    double u = random_.uniform();
    for (int type : kSelectionOrder) {
      if (u <= pr[type]) {
        runMove(type, record);
        return;
      }
      u = u - pr[type];
    }
    if (omegaBlockPrior() != 1.0 &&
        offerSplitMerge(u, omegaSplitWeight(state_.nblocks), omegaMergeWeight(state_.nblocks),
                        pr[SPLIT_OBLOCK], &Sampler::splitOmegaBlock, &Sampler::mergeOmegaBlocks,
                        record)) {
      return;
    }
    if (rhoBlockPrior() != 1.0 &&
        offerSplitMerge(u, rhoSplitWeight(state_.nrblocks), rhoMergeWeight(state_.nrblocks),
                        pr[SPLIT_RBLOCK], &Sampler::splitRhoBlock, &Sampler::mergeRhoBlocks,
                        record)) {
      return;
    }
    // The inner-block moves come after every move of the classic runs, for the same reason as
    // the joint moves: with probability 0 they change no choice. Insertion and removal take
    // half of their share each, whatever the state.
    if (offerInsertRemove(u, pr[INSERT_OBLOCK], &Sampler::insertOmegaBlock,
                          &Sampler::removeOmegaBlock, record) ||
        offerInsertRemove(u, pr[INSERT_RBLOCK], &Sampler::insertRhoBlock, &Sampler::removeRhoBlock,
                          record)) {
      return;
    }
    warning("Veltrane::propose_move(): no move proposed");
  }
}

bool Sampler::offerSplitMerge(double& u, double b, double d, double share,
                              void (Sampler::*split)(MoveRecord&),
                              void (Sampler::*merge)(MoveRecord&), MoveRecord& record) {
  const double v = share / (b + d);
  if (u <= b * v) {
    (this->*split)(record);
    return true;
  }
  if (u - b * v <= d * v) {
    (this->*merge)(record);
    return true;
  }
  u = u - b * v - d * v;
  return false;
}

bool Sampler::offerInsertRemove(double& u, double share, void (Sampler::*insert)(MoveRecord&),
                                void (Sampler::*remove)(MoveRecord&), MoveRecord& record) {
  if (!(share > 0)) return false;
  const double half = 0.5 * share;
  if (u <= half) {
    (this->*insert)(record);
    return true;
  }
  if (u - half <= half) {
    (this->*remove)(record);
    return true;
  }
  u = u - share;
  return false;
}

void Sampler::runMove(int moveType, MoveRecord& record) {
  switch (moveType) {
    case CHANGE_MU:
      changeMu(record);
      break;
    case CHANGE_KAPPA:
      changeKappa(record);
      break;
    case CHANGE_INDEL:
      changeIndel(record);
      break;
    case CHANGE_OBLOCK:
      changeOmegaBlock(record);
      break;
    case EXTEND_OBLOCK:
      extendOmegaBlock(record);
      break;
    case CHANGE_RBLOCK:
      changeRhoBlock(record);
      break;
    case EXTEND_RBLOCK:
      extendRhoBlock(record);
      break;
    case CHANGE_ORDER:
      changeOrder(record);
      break;
    case CHANGE_MU_OMEGA:
      changeMuOmega(record);
      break;
    case CHANGE_MU_OMEGA_TAPERED:
      changeMuOmegaTapered(record);
      break;
    default:
      break;
  }
}

void Sampler::changeOmegaBlock(MoveRecord& record) {
  OmegaAxis axis(state_, *this, build_, settings_.L);
  changeBlock(axis, record);
}
void Sampler::extendOmegaBlock(MoveRecord& record) {
  OmegaAxis axis(state_, *this, build_, settings_.L);
  extendBlock(axis, record);
}
void Sampler::splitOmegaBlock(MoveRecord& record) {
  OmegaAxis axis(state_, *this, build_, settings_.L);
  splitBlock(axis, record);
}
void Sampler::mergeOmegaBlocks(MoveRecord& record) {
  OmegaAxis axis(state_, *this, build_, settings_.L);
  mergeBlocks(axis, record);
}
void Sampler::changeRhoBlock(MoveRecord& record) {
  RhoAxis axis(state_, *this, settings_.L);
  changeBlock(axis, record);
}
void Sampler::extendRhoBlock(MoveRecord& record) {
  RhoAxis axis(state_, *this, settings_.L);
  extendBlock(axis, record);
}
void Sampler::splitRhoBlock(MoveRecord& record) {
  RhoAxis axis(state_, *this, settings_.L);
  splitBlock(axis, record);
}
void Sampler::mergeRhoBlocks(MoveRecord& record) {
  RhoAxis axis(state_, *this, settings_.L);
  mergeBlocks(axis, record);
}

template <class Axis>
void Sampler::changeBlock(Axis& axis, MoveRecord& record) {
  changeBlockValue(axis, axis.chain.kth(static_cast<int>(random_.uniform() * axis.count)), record);
}

template <class Axis>
void Sampler::changeBlockValue(Axis& axis, typename Axis::Block* b, MoveRecord& record) {
  RecordWriter rec(record, Axis::changeType);
  const double x = axis.value(*b);
  const double y = x * std::exp(window(Axis::changeType) * (1.0 - 2.0 * random_.uniform()));
  if (!usableValue(y)) {
    rejectUnusable(rec, b->start, x, Axis::changeType);
    return;
  }
  axis.propose(*b, y, 0);
  const int first = b->start + Axis::offset;
  const int last = b->end;
  const Refreshed r = refresh_.local(first, last, axis.valueBound);
  rec.params(b->start, y);
  rec.likelihood(r.logLik);
  const double alpha = logRatioPriors_change(x, y, axis.prior.type, axis.prior.param) +
                       std::log(y) - std::log(x) + heated(r.logLik - state_.currentLikelihood);
  const bool accepted = decide(rec, alpha, Coin::AlwaysDraw, r, Changed::sites(first, last),
                               [&] { axis.restore(*b, x, 0); });
  windows_.note(Axis::changeType, accepted);
}

template <class Axis>
void Sampler::extendBlock(Axis& axis, MoveRecord& record) {
  using Block = typename Axis::Block;
  RecordWriter rec(record, Axis::extendType);
  Block* b = axis.chain.kth(static_cast<int>(random_.uniform() * axis.count));
  const int s = b->start;
  const int e = b->end;
  Block* p = b->prev;
  Block* n = b->next;
  const bool left = random_.uniform() < 0.5;
  int moved;  // the new start of the block right of the boundary
  int first;
  int last;
  if (left) {
    if (p == nullptr) {
      rec.params(s, kNoLeftExtension);
      rec.finish(false);
      return;
    }
    // In 64 bits: a saturated geometric count (a reach near the int range) cannot overflow.
    const long long reached = s - (1LL + random_.geometric(extendSuccess(Axis::extendType)));
    rec.param0(s);
    if (reached <= p->start) {
      rec.param1(kNoLeftExtension);
      rec.finish(false);
      return;
    }
    moved = static_cast<int>(reached);
    rec.param1(moved);
    axis.chain.extendLeft(b, moved);
    first = moved;
    last = s - 1;
  } else {
    if (n == nullptr) {
      rec.params(settings_.L, kNoRightExtension);
      rec.finish(false);
      return;
    }
    const long long reached = e + (1LL + random_.geometric(extendSuccess(Axis::extendType)));
    rec.param0(e + 1);
    if (reached >= n->end) {
      rec.param1(kNoRightExtension);
      rec.finish(false);
      return;
    }
    const int newEnd = static_cast<int>(reached);
    moved = newEnd + 1;
    rec.param1(moved);
    axis.chain.extendRight(b, newEnd);
    first = e + 1;
    last = newEnd;
  }
  first += Axis::offset;
  const Refreshed r = refresh_.local(first, last, axis.valueBound);
  rec.likelihood(r.logLik);
  const double alpha = heated(r.logLik - state_.currentLikelihood);
  decide(rec, alpha, Coin::AlwaysDraw, r, Changed::sites(first, last), [&] {
    if (left) {
      axis.chain.undoExtendLeft(b, moved);
    } else {
      axis.chain.undoExtendRight(b, e, n);
    }
  });
}

template <class Axis>
void Sampler::splitBlock(Axis& axis, MoveRecord& record) {
  using Block = typename Axis::Block;
  RecordWriter rec(record, Axis::splitType);
  const int units = axis.units;
  const int k = axis.count;
  int i;
  if (static_cast<double>(units - k) / (units - 1) < kSparseSplitShare) {
    i = axis.chain.freePlace(static_cast<int>(random_.uniform() * (units - k)));
  } else {
    do {
      i = static_cast<int>(random_.uniform() * (units - 1));
    } while (axis.chain.blockOf(i)->end == i);
  }
  Block* b = axis.chain.blockOf(i + 1);
  // Consistency check: a block cannot already start right after a free place.
  if (b == &axis.chain.slot(i + 1)) std::cout << "Major problem" << std::endl;
  rec.param0(i + 1);
  const double width = window(Axis::splitType);
  double z = 0;
  double u = random_.uniform();
  if (width != 1.0 && u > 0.0 && u < 1.0) u = widenedDraw(u, width, &z);
  rec.param1(u);
  if (u == 0.0 || u == 1.0) {
    rec.finish(false);
    return;
  }
  const double x = axis.value(*b);
  Block* nb = axis.chain.split(i);
  // The two values keep the length-weighted geometric mean: y1^f * y2^(1 - f) = x.
  const SplitValues y = splitValues(x, i + 1 - b->start, nb->end - b->start + 1, u);
  const double y1 = y.first;
  const double y2 = y.second;
  axis.propose(*b, y1, 0);
  axis.propose(*nb, y2, 1);
  const int first = b->start + Axis::offset;
  const int last = nb->end;
  const Refreshed rf = refresh_.local(first, last, settings_.L);
  rec.likelihood(rf.logLik);
  const Weights now = weightsAt(units, k, axis.blockPrior);
  const Weights after = weightsAt(units, k + 1, axis.blockPrior);
  const double ratio = (y1 + y2) * (y1 + y2) / x * (static_cast<double>(units - k) / k) *
                       ((now.split + now.merge) / now.split) *
                       (after.merge / (after.split + after.merge));
  double alpha =
      logRatioPriors_split(x, y1, y2, axis.prior.type, axis.prior.param, axis.blockPrior) +
      heated(rf.logLik - state_.currentLikelihood) + std::log(ratio);
  if (width != 1.0) alpha -= logWidenedDensity(z, width);
  const bool accepted = decide(rec, alpha, Coin::AlwaysDraw, rf, Changed::sites(first, last), [&] {
    axis.chain.undoSplit(b, nb);
    axis.restore(*b, x, 0);
    axis.restoreNew(*nb, 1);
  });
  if (accepted) axis.count = k + 1;
}

template <class Axis>
void Sampler::mergeBlocks(Axis& axis, MoveRecord& record) {
  using Block = typename Axis::Block;
  RecordWriter rec(record, Axis::mergeType);
  const int units = axis.units;
  const int k = axis.count;
  Block* b = axis.chain.kth(static_cast<int>(random_.uniform() * (k - 1)));
  Block* nb = b->next;
  rec.param0(nb->start);
  axis.chain.mergeWithNext(b);
  const double y1 = axis.value(*b);
  const double y2 = axis.value(*nb);
  const double x = mergedValue(y1, y2, nb->start - b->start, nb->end - b->start + 1);
  rec.param1(x);
  axis.propose(*b, x, 0);
  const int first = b->start + Axis::offset;
  const int last = nb->end;
  const Refreshed rf = refresh_.local(first, last, settings_.L);
  rec.likelihood(rf.logLik);
  const Weights now = weightsAt(units, k, axis.blockPrior);
  const Weights after = weightsAt(units, k - 1, axis.blockPrior);
  const double ratio =
      x / ((y1 + y2) * (y1 + y2)) * (static_cast<double>(k - 1) / (units - k + 1)) *
      ((now.split + now.merge) / now.merge) * (after.split / (after.split + after.merge));
  double alpha =
      logRatioPriors_merge(y1, y2, x, axis.prior.type, axis.prior.param, axis.blockPrior) +
      heated(rf.logLik - state_.currentLikelihood) + std::log(ratio);
  const double width = window(Axis::splitType);
  if (width != 1.0) alpha += logWidenedDensity(std::log(y1) - std::log(y2), width);
  const bool accepted = decide(rec, alpha, Coin::AlwaysDraw, rf, Changed::sites(first, last), [&] {
    axis.chain.undoMerge(b, nb);
    axis.restore(*b, y1, 0);
  });
  if (accepted) axis.count = k - 1;
}

// Inner blocks. A block value moves between block configurations of equal likelihood only by
// a split, which must give half the block the new value first: to give one or two codons inside
// a long block of low omega a high one, a chain passes through a state where a long stretch has
// it. The insertion makes the short block in one step.
//
// Insertion, from k blocks over `units` units: the first unit i of the new block is uniform on
// 1 .. units - 1 and its length m = 1 + G, G geometric of success probability
// kInsertLengthSuccess (mean length 1 / that); the block B of value x holding i must hold i + m
// too and start before i, else nothing is proposed. B keeps its first n1 = i - start units and
// value x1, the new block takes y, and the rest of B (n3 units) x3, with f = n1 / (n1 + n3),
//   x1 = x e^((1 - f) z1),  x3 = x e^(-f z1),  y = x e^(z2),
// z1 logistic of scale 1 (the ratio x1 / x3 of the classic split, whose length-weighted
// geometric mean x1^f x3^(1 - f) is x) and z2 logistic of scale kInsertValueScale.
// Removal, from k blocks: one of the k - 2 inner blocks (neither first nor last), uniform, is
// removed and its neighbours of values x1 and x3 become one block of value x1^f x3^(1 - f);
// the reverse insertion's z1 = ln(x1 / x3) and z2 = ln(y / x), y the removed block's value.
// With insertion and removal proposed with equal probability whatever the state, the log ratio
// of an insertion (k -> k + 2 blocks, k inner blocks after it) is
//   heated(l' - l) + 2 ln(p / (1 - p)) + ln pi(x1) + ln pi(y) + ln pi(x3) - ln pi(x)
//     + ln(x1 x3 y / x)                                        the Jacobian of (x, z1, z2)
//     + ln(1 / k) - ln(1 / (units - 1)) - ln g(m) - ln q1(z1) - ln q2(z2),
// p the block prior (one boundary more per new block), g the length's and q1, q2 the logistic
// densities; on the log scale (ln x, z1, z2) -> (ln x1, ln x3, ln y) has determinant -1, so the
// Jacobian in the values is x1 x3 y / x. A removal's log ratio is the negative of its reverse
// insertion's, plus its own heated likelihood change.
constexpr double kInsertLengthSuccess = 1.0 / 3.0;
constexpr double kInsertValueScale = 2.0;

template <class Axis>
double Sampler::logInsertRatio(const Axis& axis, double x, double x1, double y, double x3,
                               int length, int innerAfter) const {
  const int type = axis.prior.type;
  const double* par = axis.prior.param;
  // ln(p / (1 - p)) + ln pi(x1) + ln pi(x3) - ln pi(x), and ln(p / (1 - p)) + ln pi(y): a split
  // of a block of value y into two of y leaves the odds and one density of y.
  const double outer = logRatioPriors_split(x, x1, x3, type, par, axis.blockPrior);
  const double inner = logRatioPriors_split(y, y, y, type, par, axis.blockPrior);
  if (outer == kLogZeroDensity || inner == kLogZeroDensity) return kLogZeroDensity;
  const double z1 = std::log(x1) - std::log(x3);
  const double z2 = std::log(y) - std::log(x);
  const double logLength =
      std::log(kInsertLengthSuccess) + (length - 1) * std::log1p(-kInsertLengthSuccess);
  const double logQ2 = logLogisticDensity(z2 / kInsertValueScale) - std::log(kInsertValueScale);
  return outer + inner + std::log(x1) + std::log(x3) + std::log(y) - std::log(x) -
         std::log(static_cast<double>(innerAfter)) + std::log(static_cast<double>(axis.units - 1)) -
         logLength - logLogisticDensity(z1) - logQ2;
}

template <class Axis>
void Sampler::insertBlock(Axis& axis, MoveRecord& record) {
  using Block = typename Axis::Block;
  RecordWriter rec(record, Axis::insertType);
  rec.inserted(0, 0, 0);
  const int units = axis.units;
  const int k = axis.count;
  const int i = 1 + static_cast<int>(random_.uniform() * (units - 1));
  const int extra = random_.geometric(kInsertLengthSuccess);
  // The first unit of B's rest (a saturated geometric count leaves the units as well).
  const int third = extra < units - i ? i + 1 + extra : units;
  const int m = third - i;
  rec.params(i, third);
  Block* b = third < units ? axis.chain.blockOf(i) : nullptr;
  if (b == nullptr || b->start == i || b->end < third) {
    rec.finish(false);
    return;
  }
  const double u1 = random_.uniform();
  const double u2 = random_.uniform();
  if (!(u1 > 0.0 && u1 < 1.0 && u2 > 0.0 && u2 < 1.0)) {
    rec.finish(false);
    return;
  }
  const double z1 = std::log(u1) - std::log1p(-u1);
  const double z2 = kInsertValueScale * (std::log(u2) - std::log1p(-u2));
  const double x = axis.value(*b);
  const double f = static_cast<double>(i - b->start) / (i - b->start + b->end - third + 1);
  const double x1 = x * std::exp((1.0 - f) * z1);
  const double x3 = x * std::exp(-f * z1);
  const double y = x * std::exp(z2);
  rec.inserted(x1, y, x3);
  Block* middle = axis.chain.split(i - 1);
  Block* rest = axis.chain.split(third - 1);
  axis.propose(*b, x1, 0);
  axis.propose(*middle, y, 1);
  axis.propose(*rest, x3, 2);
  const int first = b->start + Axis::offset;
  const int last = rest->end;
  const Refreshed rf = refresh_.local(first, last, settings_.L);
  rec.likelihood(rf.logLik);
  const double alpha =
      heated(rf.logLik - state_.currentLikelihood) + logInsertRatio(axis, x, x1, y, x3, m, k);
  const bool accepted = decide(rec, alpha, Coin::AlwaysDraw, rf, Changed::sites(first, last), [&] {
    axis.chain.undoSplit(middle, rest);
    axis.chain.undoSplit(b, middle);
    axis.restore(*b, x, 0);
    axis.restoreNew(*middle, 1);
    axis.restoreNew(*rest, 2);
  });
  if (accepted) axis.count = k + 2;
}

template <class Axis>
void Sampler::removeBlock(Axis& axis, MoveRecord& record) {
  using Block = typename Axis::Block;
  RecordWriter rec(record, Axis::removeType);
  const int k = axis.count;
  if (k < 3) {
    rec.params(0, 0);
    rec.finish(false);
    return;
  }
  Block* b = axis.chain.kth(1 + static_cast<int>(random_.uniform() * (k - 2)));
  Block* p = b->prev;
  Block* n = b->next;
  const int start = p->start;
  const int n1 = b->start - start;
  const int length = n->start - b->start;
  const double x1 = axis.value(*p);
  const double y = axis.value(*b);
  const double x3 = axis.value(*n);
  const double x = mergedValue(x1, x3, n1, n1 + n->end - n->start + 1);
  rec.params(b->start, x);
  axis.chain.mergeWithNext(p);
  axis.chain.mergeWithNext(p);
  axis.propose(*p, x, 0);
  const int first = start + Axis::offset;
  const int last = n->end;
  const Refreshed rf = refresh_.local(first, last, settings_.L);
  rec.likelihood(rf.logLik);
  const double alpha = heated(rf.logLik - state_.currentLikelihood) -
                       logInsertRatio(axis, x, x1, y, x3, length, k - 2);
  const bool accepted = decide(rec, alpha, Coin::AlwaysDraw, rf, Changed::sites(first, last), [&] {
    axis.chain.undoMerge(p, n);
    axis.chain.undoMerge(p, b);
    axis.restore(*p, x1, 0);
  });
  if (accepted) axis.count = k - 2;
}

void Sampler::insertOmegaBlock(MoveRecord& record) {
  OmegaAxis axis(state_, *this, build_, settings_.L);
  insertBlock(axis, record);
}
void Sampler::removeOmegaBlock(MoveRecord& record) {
  OmegaAxis axis(state_, *this, build_, settings_.L);
  removeBlock(axis, record);
}
void Sampler::insertRhoBlock(MoveRecord& record) {
  RhoAxis axis(state_, *this, settings_.L);
  insertBlock(axis, record);
}
void Sampler::removeRhoBlock(MoveRecord& record) {
  RhoAxis axis(state_, *this, settings_.L);
  removeBlock(axis, record);
}

double Sampler::extendSuccess(int extendType) const {
  const double reach = window(extendType);
  return reach == 1.0 ? kExtendSuccess : 1.0 / reach;
}

void Sampler::changeMu(MoveRecord& record) { changeShared(true, record); }
void Sampler::changeKappa(MoveRecord& record) { changeShared(false, record); }

void Sampler::changeShared(bool isMu, MoveRecord& record) {
  const int moveType = isMu ? CHANGE_MU : CHANGE_KAPPA;
  RecordWriter rec(record, moveType);
  OmegaBlock* const firstBlock = &state_.omegaBlocks[0];
  const CodonModel& shared = *firstBlock->model;  // every block carries the same mu and kappa
  const double current = isMu ? shared.mu : shared.kappa;
  const double y = current * std::exp(window(moveType) * (1.0 - 2.0 * random_.uniform()));
  if (!usableValue(y)) {
    rejectUnusable(rec, current, 0, moveType);
    return;
  }
  rebuildEveryBlock(isMu ? y : shared.mu, isMu ? shared.kappa : y, nullptr);
  rec.param0(y);
  const Refreshed r = refresh_.global();
  rec.likelihood(r.logLik);
  const CodonModel& old = *state_.spareModels[0];
  const double x = isMu ? old.mu : old.kappa;
  const PriorSpec& prior = isMu ? settings_.mu : settings_.kappa;
  const double alpha = logRatioPriors_change(x, y, prior.type, prior.param) + std::log(y) +
                       heated(r.logLik - state_.currentLikelihood) - std::log(x);
  const bool accepted = decide(rec, alpha, Coin::DrawOnlyIfNegative, r, Changed::everySite(),
                               [&] { undoRebuildEveryBlock(); });
  windows_.note(moveType, accepted);
}

void Sampler::rebuildEveryBlock(double mu, double kappa, const double* newOmega) {
  // Block starts are distinct, so every block builds into a spare of its own; the builds do
  // not depend on one another, so they may run on several threads. A change of mu alone may
  // rescale the block's model instead (the rate matrix is linear in mu), where the settings
  // allow it.
  const bool rescale = newOmega == nullptr && settings_.rescaleForMu && build_.rescalesMu();
  int count = 0;
  for (OmegaBlock* b = &state_.omegaBlocks[0]; b != nullptr; b = b->next) {
    const CodonModel& m = *b->model;
    BuildJob& job = jobs_[count++];
    job.model = state_.spareModels[b->start];
    job.mu = mu;
    job.kappa = kappa;
    job.omega = newOmega != nullptr ? newOmega[b->start] : m.omega;
    job.rescaleFrom = rescale && kappa == m.kappa ? &m : nullptr;
  }
  build_.buildAll(jobs_.data(), count);
  for (OmegaBlock* b = &state_.omegaBlocks[0]; b != nullptr; b = b->next) {
    std::swap(b->model, state_.spareModels[b->start]);
  }
}

void Sampler::undoRebuildEveryBlock() {
  for (OmegaBlock* b = &state_.omegaBlocks[0]; b != nullptr; b = b->next) {
    std::swap(b->model, state_.spareModels[b->start]);
  }
}

void Sampler::changeMuOmega(MoveRecord& record) { changeMuOmegaJoint(false, record); }
void Sampler::changeMuOmegaTapered(MoveRecord& record) { changeMuOmegaJoint(true, record); }

// The joint move on the ridge of mu and omega: non-synonymous change depends on mu * omega,
// which the data pin far better than either.
//
// Plain form. With t = w (1 - 2U) and c = e^t, the proposal is the map
//   T_t : (mu, omega_1 .. omega_K) -> (mu c, omega_1 / c, .., omega_K / c),
// and T_{-t} is its inverse; t and -t are equally likely, so the reverse proposal of x' is
// drawn with the same density. The acceptance ratio of such a deterministic proposal with a
// symmetric auxiliary draw is  pi(x') / pi(x) * |det dT_t / dx|,  and the map is diagonal:
// d mu' / d mu = c, d omega'_b / d omega_b = 1 / c, so  ln |det| = ln c - K ln c = (1 - K) ln c.
// (With K = 0 this is the mu move's ln y - ln x.) The log of the acceptance ratio is then
//   ln p(mu') - ln p(mu) + sum_b [ln p(omega'_b) - ln p(omega_b)] + (1 - K) ln c + dlogL.
//
// Tapered form. Every omega inside its prior's bounds moves by the shift of OmegaTaper with the
// same t, which is again a bijection with T_{-t} its inverse, and the block's entry of the
// (diagonal) Jacobian is ln |d omega'_b / d omega_b| from OmegaTaper::shift; the mu entry is
// still ln c. Under the independent omega model many omegas sit at the lower bound of the
// prior, where dividing by c > 1 leaves the support and the plain move is rejected; the
// tapered move leaves them almost where they are and moves those in the middle of the range
// as the plain one does.
//
// Under a learned omega prior the plain form carries its m along: the map adds m -> m - t (a
// unit entry of the Jacobian, so ln |det| is still (1 - K) t), and T_{-t} is still its inverse.
// Every (ln omega_b - m) is then unchanged, and the chain moves m together with the values it
// is tied to instead of only by Gibbs steps given them. The prior terms are the log-normal
// densities of the values under m' and m and m's own normal prior Normal(m0, v0). A learned
// mixture moves both class means so (m_lo - t, m_hi - t): each value's mixture density keeps
// its normal parts, and the class means' priors restricted to their sides enter the ratio.
//
// A proposal outside a prior's support gets kLogZeroDensity from its prior ratio and is
// rejected, as in the other value moves. The record carries the proposed mu and c.
void Sampler::changeMuOmegaJoint(bool tapered, MoveRecord& record) {
  const int moveType = tapered ? CHANGE_MU_OMEGA_TAPERED : CHANGE_MU_OMEGA;
  RecordWriter rec(record, moveType);
  OmegaBlock* const firstBlock = &state_.omegaBlocks[0];
  const CodonModel& shared = *firstBlock->model;
  const double x = shared.mu;
  const double t = window(moveType) * (1.0 - 2.0 * random_.uniform());
  const double c = std::exp(t);
  const double y = x * c;
  const PriorSpec omegaPrior = this->omegaPrior();
  double logPriorRatio = logRatioPriors_change(x, y, settings_.mu.type, settings_.mu.param);
  double logJacobian = t;
  int k = 0;
  double proposedM = 0;  // the m a learned omega prior takes with the plain form
  MixtureValues proposedMixture = state_.learned.omegaMixture;  // and the mixture's class means
  if (tapered) {
    const OmegaTaper taper(omegaPrior.param[0], omegaPrior.param[1]);
    for (const OmegaBlock* b = firstBlock; b != nullptr; b = b->next) {
      const double omega = b->model->omega;
      double blockJacobian;
      const double proposed = taper.shift(omega, t, &blockJacobian);
      proposedOmega_[b->start] = proposed;
      logPriorRatio += logRatioPriors_change(omega, proposed, omegaPrior.type, omegaPrior.param);
      logJacobian += blockJacobian;
    }
  } else if (settings_.omegaHyper.learned) {
    const HierarchicalPrior& h = settings_.omegaHyper;
    const double m = state_.learned.omegaM;
    const double s = state_.learned.omegaS;
    proposedM = m - t;
    for (const OmegaBlock* b = firstBlock; b != nullptr; b = b->next) {
      const double omega = b->model->omega;
      const double proposed = omega / c;
      proposedOmega_[b->start] = proposed;
      logPriorRatio += logLogNormalKernel(proposed, proposedM, s) - logLogNormalKernel(omega, m, s);
      ++k;
    }
    logPriorRatio +=
        0.5 * ((m - h.m0) * (m - h.m0) - (proposedM - h.m0) * (proposedM - h.m0)) / h.v0;
    logJacobian = (1 - k) * t;
  } else if (settings_.omegaMixture.learned) {
    // Both class means shift with the values, so the values' mixture densities cancel but for
    // their 1 / omega factors (written out all the same) and the class means' priors remain,
    // zero when a mean crosses to the other side.
    const MixturePrior& h = settings_.omegaMixture;
    const MixtureValues& v = state_.learned.omegaMixture;
    proposedMixture.mLow = v.mLow - t;
    proposedMixture.mHigh = v.mHigh - t;
    const PriorSpec shifted{PRIOR_LOG_NORMAL_MIXTURE,
                            {proposedMixture.mLow, v.sLow, proposedMixture.mHigh, v.sHigh, v.w}};
    for (const OmegaBlock* b = firstBlock; b != nullptr; b = b->next) {
      const double omega = b->model->omega;
      const double proposed = omega / c;
      proposedOmega_[b->start] = proposed;
      logPriorRatio +=
          logMixtureDensity(proposed, shifted.param) - logMixtureDensity(omega, omegaPrior.param);
      ++k;
    }
    const double before = logClassMeansPrior(h, v.mLow, v.mHigh);
    const double after = logClassMeansPrior(h, proposedMixture.mLow, proposedMixture.mHigh);
    logPriorRatio = after == kLogZeroDensity ? kLogZeroDensity : logPriorRatio + after - before;
    logJacobian = (1 - k) * t;
  } else {
    for (const OmegaBlock* b = firstBlock; b != nullptr; b = b->next) {
      const double omega = b->model->omega;
      const double proposed = omega / c;
      proposedOmega_[b->start] = proposed;
      logPriorRatio += logRatioPriors_change(omega, proposed, omegaPrior.type, omegaPrior.param);
      ++k;
    }
    logJacobian = (1 - k) * t;
  }
  // Two priors outside their support would add up to minus infinity; one is enough to reject.
  if (logPriorRatio < kLogZeroDensity) logPriorRatio = kLogZeroDensity;
  bool usable = usableValue(y);
  for (const OmegaBlock* b = firstBlock; usable && b != nullptr; b = b->next) {
    usable = usableValue(proposedOmega_[b->start]);
  }
  if (!usable) {
    rejectUnusable(rec, x, 1, moveType);
    return;
  }
  rebuildEveryBlock(y, shared.kappa, proposedOmega_.element);
  rec.params(y, c);
  const Refreshed r = refresh_.global();
  rec.likelihood(r.logLik);
  const double alpha = logPriorRatio + logJacobian + heated(r.logLik - state_.currentLikelihood);
  const bool accepted = decide(rec, alpha, Coin::DrawOnlyIfNegative, r, Changed::everySite(),
                               [&] { undoRebuildEveryBlock(); });
  if (accepted && !tapered && settings_.omegaHyper.learned) state_.learned.omegaM = proposedM;
  if (accepted && !tapered && settings_.omegaMixture.learned) {
    state_.learned.omegaMixture = proposedMixture;
  }
  windows_.note(moveType, accepted);
}

void Sampler::changeIndel(MoveRecord& record) {
  // Without indels the move keeps its probability but does nothing, not even a draw.
  if (settings_.maxCodon == kSenseCodons) return;
  RecordWriter rec(record, CHANGE_INDEL);
  const double x = state_.phi;
  const double y = x * std::exp(window(CHANGE_INDEL) * (1.0 - 2.0 * random_.uniform()));
  if (!usableValue(y)) {
    rejectUnusable(rec, x, 0, CHANGE_INDEL);
    return;
  }
  state_.phi = y;
  // Only the indel-state emissions depend on phi: blocks take fresh indel caches and keep the
  // rest of their models.
  OmegaBlock* const firstBlock = &state_.omegaBlocks[0];
  for (OmegaBlock* b = firstBlock; b != nullptr; b = b->next) {
    CodonModel* spare = state_.spareModels[b->start];
    spare->cache62->reset();
    std::swap(b->model->cache62, spare->cache62);
  }
  rec.param0(y);
  const Refreshed r = refresh_.global();
  rec.likelihood(r.logLik);
  const double alpha = logRatioPriors_change(x, y, settings_.indel.type, settings_.indel.param) +
                       std::log(y) + heated(r.logLik - state_.currentLikelihood) - std::log(x);
  const bool accepted = decide(rec, alpha, Coin::DrawOnlyIfNegative, r, Changed::everySite(), [&] {
    state_.phi = x;
    for (OmegaBlock* b = firstBlock; b != nullptr; b = b->next) {
      std::swap(b->model->cache62, state_.spareModels[b->start]->cache62);
    }
  });
  windows_.note(CHANGE_INDEL, accepted);
}

void Sampler::changeOrder(MoveRecord& record) {
  RecordWriter rec(record, CHANGE_ORDER);
  const int n = settings_.n;
  const int i = static_cast<int>(random_.uniform() * n);
  int j = static_cast<int>(random_.uniform() * (n - 1));
  if (j == i) j = n - 1;  // j is uniform over the other n - 1 positions
  rec.params(i, j);
  Matrix<int>& orderings = state_.orderings;
  for (int o = 0; o < orderings.rows; ++o) std::swap(orderings[o][i], orderings[o][j]);
  const Refreshed r = refresh_.global();
  rec.likelihood(r.logLik);
  const double alpha = heated(r.logLik - state_.currentLikelihood);
  decide(rec, alpha, Coin::DrawOnlyIfNegative, r, Changed::everySite(), [&] {
    for (int o = 0; o < orderings.rows; ++o) std::swap(orderings[o][i], orderings[o][j]);
  });
}
