// Every move of the fast likelihood mode against an exact computation from scratch: on small
// alignments with codons read as missing (ragged ends, ambiguity codes and N), with indels and
// with neither, under the variable and the independent omega models, a chain with every move
// type switched on evaluates each proposal, and at that moment the proposed state's
// log-likelihood is computed again with codon models built anew from its parameters and
// log-space passes over the whole alignment. Whatever a fast model keeps beside its eigenvectors
// (emission caches, set sums of ambiguous states, rescaled eigenvalues) must give the value of
// a model built from its parameters by the same builder within 1e-9, and that of the exact
// mode's builder to the rounding of the decomposition.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "foundation/move_types.h"
#include "foundation/random.h"
#include "likelihood/copying_hmm.h"
#include "likelihood/hmm_wiring.h"
#include "likelihood/likelihood_engine.h"
#include "model/codon_model.h"
#include "run/veltrane.h"
#include "sampler/sampler.h"
#include "tests/run/e2e_support.h"
#include "tests/support/alignment_excerpts.h"

#ifndef VT_SOURCE_DIR
#error "VT_SOURCE_DIR must name the source tree"
#endif

namespace {

constexpr double kRelativeTolerance = 1e-9;
// Two eigen-decompositions of one rate matrix differ by rounding, and the emissions of codons two
// or three changes apart under a small mu or omega are sums over the eigenvalues that cancel to
// 1e-10 or less: there both modes carry an absolute error of about 1e-18, and the
// log-likelihoods of these small alignments agree to about 3e-6 relative at worst (a mu near
// the lower bound of its prior).
constexpr double kDecompositionTolerance = 1e-5;

// The log-likelihood of a chain state from scratch: every omega block's codon model built anew
// from its parameters (models are kept by their parameters and the indel rate, so a value met
// again is not built twice), passes over the whole alignment, assembled at the middle site. Either
// the exact mode's builder and log-space passes, or the fast mode's builder (decomposed by rows
// for mu = 1, keeping unit eigenvalues and emission weights) and linear-space passes, whose
// emissions are formed as a fast run forms them.
class FromScratch {
 public:
  FromScratch(const Veltrane& v, bool fastBuilds)
      : v_(v), builder_(v.alignment.sqrtPi.element), fastBuilds_(fastBuilds) {
    builder_.decomposeByRows(fastBuilds);
  }

  double operator()(const ChainState& state) {
    const int L = v_.alignment.L;
    if (models_.size() > 400) models_.clear();  // bounded memory over a long chain
    blocks_.assign(static_cast<std::size_t>(L), OmegaBlock());
    blockOf_.assign(static_cast<std::size_t>(L), nullptr);
    for (const OmegaBlock* b = &state.omegaBlocks[0]; b != nullptr; b = b->next) {
      OmegaBlock& copy = blocks_[static_cast<std::size_t>(b->start)];
      copy = *b;
      copy.model = modelFor(*b->model, state.phi);
      for (int s = b->start; s <= b->end; ++s) blockOf_[static_cast<std::size_t>(s)] = &copy;
    }
    HmmChain chain = hmmChainOf(state);
    chain.omegaBlockOf = blockOf_.data();
    HmmAlignment alignment =
        hmmAlignmentOf(v_.alignment.n, L, v_.alignment.haplotype, v_.alignment.indelSite.element,
                       v_.alignment.pi.element, v_.alignment.sqrtPi.element);
    alignment.ambiguous = &v_.alignment.ambiguousCodons;
    alignment.mode = fastBuilds_ ? LikelihoodMode::Fast : LikelihoodMode::Exact;
    CopyingHmm hmm;
    wireHmm(hmm, alignment, chain);
    hmm.forward(0, L - 1);
    hmm.backward(0, L - 1);
    return hmm.logLikelihood(L / 2);
  }

 private:
  // The emissions at indel sites depend on the indel rate too.
  CodonModel* modelFor(const CodonModel& m, double phi) {
    const auto key = std::make_tuple(m.mu, m.kappa, m.omega, phi);
    auto found = models_.find(key);
    if (found != models_.end()) return found->second.get();
    auto model = std::make_unique<CodonModel>(v_.alignment.n, v_.alignment.maxCodon == 62,
                                              v_.alignment.ambiguousCodons.count(), fastBuilds_);
    builder_.build(*model, m.mu, m.kappa, m.omega);
    return (models_[key] = std::move(model)).get();
  }

  const Veltrane& v_;
  ModelBuilder builder_;
  bool fastBuilds_;
  std::map<std::tuple<double, double, double, double>, std::unique_ptr<CodonModel>> models_;
  std::vector<OmegaBlock> blocks_;
  std::vector<OmegaBlock*> blockOf_;
};

// Passes through to the chain's own model; every assembly, which is the evaluation of a
// proposal, is handed to `check` with the value it gives.
class CheckingEngine final : public LikelihoodEngine {
 public:
  template <class Check>
  CheckingEngine(LikelihoodEngine& inner, Check check) : inner_(inner), check_(check) {}
  void forward(int first, int last) override { inner_.forward(first, last); }
  void backward(int first, int last) override { inner_.backward(first, last); }
  double logLikelihood(int site) override {
    const double value = inner_.logLikelihood(site);
    check_(value);
    return value;
  }

 private:
  LikelihoodEngine& inner_;
  std::function<void(double)> check_;
};

struct MovesCase {
  std::string name;
  std::string fasta;
  const char* reading;  // how codons are read
  const char* omega;    // the omega model's options
  double beta;          // the chain's power of the likelihood (a heated chain below 1)
  // The omega prior; the tapered joint move needs one with two bounds.
  const char* omegaPrior =
      "omegaPrior = inverse\nomegaParam = 0.05, 20\n"
      "CHANGE_MU_OMEGA_TAPERED = 0.07\n";
  int seed = -2727;
};

void PrintTo(const MovesCase& c, std::ostream* os) { *os << c.name; }

// Every move type (and inner omega blocks under the variable model), at probabilities that propose
// each of them dozens of times in 400 iterations.
const char kEveryMove[] =
    "CHANGE_OBLOCK = 0.08\nEXTEND_OBLOCK = 0.06\nSPLITMERGE_OBLOCK = 0.1\nCHANGE_MU = 0.1\n"
    "CHANGE_KAPPA = 0.06\nCHANGE_RBLOCK = 0.06\nEXTEND_RBLOCK = 0.05\nSPLITMERGE_RBLOCK = 0.08\n"
    "CHANGE_INDEL = 0.06\nCHANGE_ORDER = 0.06\nCHANGE_MU_OMEGA = 0.08\n"
    "INSERTREMOVE_RBLOCK = 0.07\n";

std::vector<MovesCase> movesCases() {
  const std::string raggedEnds = lysinExcerpt(110, 24);
  const std::string noGaps = lysinExcerpt(90, 24);
  std::ifstream indels(std::string(VT_SOURCE_DIR) +
                       "/tests/golden/data/hiv_gp120_indel_6x20.fasta");
  std::stringstream indelText;
  indelText << indels.rdbuf();
  const char* variable = "OMEGA_MODEL = variable\noblock = 4\nINSERTREMOVE_OBLOCK = 0.07\n";
  const char* independent = "OMEGA_MODEL = independent\nomegaSweepEvery = 60\n";
  std::vector<MovesCase> cases;
  for (const bool isVariable : {true, false}) {
    const char* omega = isVariable ? variable : independent;
    const double beta = isVariable ? 1.0 : 0.7;
    const std::string model = isVariable ? "variable omega" : "independent omega, heated";
    cases.push_back(
        {"ragged ends read as missing, ", raggedEnds, "terminalGaps = missing\n", omega, beta});
    cases.push_back({"ambiguity codes and N, ", withAmbiguityCodes(noGaps), "ambiguous = missing\n",
                     omega, beta});
    cases.push_back({"indels, ", indelText.str(), "", omega, beta});
    cases.push_back({"neither, ", noGaps, "", omega, beta});
    for (std::size_t c = cases.size() - 4; c < cases.size(); ++c) cases[c].name += model;
  }
  // Learned priors: the block-start probability and the two-component omega prior, drawn
  // between the moves, with the joint move shifting the class means.
  const char* learned =
      "OMEGA_MODEL = variable\noblockPrior = beta\noblockParam = 1, 1\n"
      "INSERTREMOVE_OBLOCK = 0.07\n";
  const char* mixture = "omegaPrior = mixture\nomegaParam = -1, 1, 2, 1, 1, 1, 2, 1, 1, 1\n";
  // Their seed starts mu away from the small values where the two modes' decompositions part
  // by up to 1e-4 a site (at -2727 mu starts at 0.058 here, and an ordering move then finds the
  // modes 8e-5 apart, relative).
  cases.push_back({"ragged ends read as missing, learned priors", raggedEnds,
                   "terminalGaps = missing\n", learned, 1.0, mixture, -2730});
  cases.push_back({"indels, learned priors", indelText.str(), "", learned, 1.0, mixture, -2730});
  return cases;
}

class FastMovesCheck : public ::testing::TestWithParam<MovesCase> {};

TEST_P(FastMovesCheck, EveryProposalHasTheLikelihoodOfItsStateBuiltFromScratch) {
  const MovesCase& c = GetParam();
  ScratchDir dir;
  dir.write("aln.fasta", c.fasta);
  const std::string control =
      std::string("FASTA = ") + dir.file("aln.fasta") + "\n" + c.omega + c.reading +
      "RHO_MODEL = variable\nrblock = 4\nmuPrior = inverse\nmuParam = 0.01, 10\n"
      "kappaPrior = inverse\nkappaParam = 0.5, 50\n" +
      c.omegaPrior +
      "rhoPrior = inverse\nrhoParam = 0.001, 100\nindelPrior = inverse\nindelParam = 0.001, 10\n" +
      kEveryMove + "tune = 100\nnorders = 3\nniter = 0\nseed = " + std::to_string(c.seed) +
      "\nlikelihood = fast\noutfile = " + dir.file("trace.txt") +
      "\nthinning = 10\noverwrite = true\ncoutput = false\n";
  const std::string path = dir.file("control.ini");
  std::ofstream(path) << control;
  Random random;
  Veltrane v;
  std::string argument0 = path;
  char* argv[] = {&argument0[0], nullptr};
  ::testing::internal::CaptureStdout();
  v.initialize(1, argv, path.c_str(), &random);
  ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(v.settings.fastLikelihood);

  FromScratch sameBuilds(v, true), exactBuilds(v, false);
  int iteration = 0, checked = 0;
  CheckingEngine engine(v.hmm, [&](double fast) {
    ++checked;
    const std::string where = "iteration " + std::to_string(iteration) + ", move " +
                              moveTypeName(v.currentRecord().moveType) + ": fast " +
                              std::to_string(fast);
    // The models the proposal holds are those its parameters give.
    const double rebuilt = sameBuilds(v.chain);
    ASSERT_LE(std::fabs(fast - rebuilt), kRelativeTolerance * std::fabs(rebuilt))
        << where << ", rebuilt " << rebuilt;
    // And the exact mode's value, to the rounding of two decompositions.
    const double exact = exactBuilds(v.chain);
    ASSERT_LE(std::fabs(fast - exact), kDecompositionTolerance * std::fabs(exact))
        << where << ", exact " << exact;
  });
  // The fast mode's own builder: decomposed by rows, unit eigenvalues, mu moves rescaled.
  ModelBuilder builder(v.alignment.sqrtPi.element);
  builder.decomposeByRows(true);
  Sampler sampler(v.chain, v.chainSettings(), engine, builder, random);
  sampler.setBeta(c.beta);
  int proposals[kMoveTypes] = {};
  for (iteration = 1; iteration <= 400; ++iteration) {
    MoveRecord& record = v.currentRecord();
    record = MoveRecord();
    sampler.propose_move(record);
    ++proposals[record.moveType];
    if (::testing::Test::HasFatalFailure()) return;
  }
  // Every move type the case allows was proposed (the indel rate only where there are indels;
  // omega block moves only for blocks).
  const bool variable = std::string(c.omega).find("variable") != std::string::npos;
  for (int type = CHANGE_OBLOCK; type < kMoveTypes; ++type) {
    if (type == kSwapRecord) continue;
    if (type == CHANGE_INDEL && v.alignment.maxCodon == kSenseCodons) continue;
    const bool omegaBlockMove = type == EXTEND_OBLOCK || type == SPLIT_OBLOCK ||
                                type == MERGE_OBLOCK || type == INSERT_OBLOCK ||
                                type == REMOVE_OBLOCK;
    if (omegaBlockMove && !variable) continue;
    if (type == CHANGE_MU_OMEGA_TAPERED && !std::strstr(c.omegaPrior, "TAPERED")) continue;
    EXPECT_GT(proposals[type], 0) << moveTypeName(type);
  }
  EXPECT_GT(checked, 300);  // proposals outside a prior's support are not evaluated
}

INSTANTIATE_TEST_SUITE_P(SmallAlignments, FastMovesCheck, ::testing::ValuesIn(movesCases()),
                         [](const ::testing::TestParamInfo<MovesCase>& p) {
                           std::string name = p.param.name;
                           for (char& ch : name) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

}  // namespace
