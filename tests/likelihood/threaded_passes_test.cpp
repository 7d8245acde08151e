// The passes and the assembly at a site on several threads: every value of the arrays, every
// ordering's log-likelihood and the total have the bits of the one-thread computation.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/random.h"
#include "foundation/thread_pool.h"
#include "likelihood/copying_hmm.h"
#include "tests/likelihood/tiny_alignment.h"

namespace {

std::uint64_t bitsOf(double v) {
  std::uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// 24 sequences x 18 sites, 3 orderings: every pass and every interior assembly is large enough
// to go to the pool. Few codons per site, so the copied sequences share emissions; two sites
// with indels; rho on both sides of f = 0.5 and omega blocks of several sites.
Design largeDesign(bool indels) {
  Random random;
  random.reseed(-41);
  const int n = 24, L = 18;
  const int codons[] = {3, 14, 22, 31, 47, 59};
  Design d;
  d.rows.assign(n, std::vector<int>(L));
  for (int s = 0; s < n; ++s) {
    for (int k = 0; k < L; ++k) d.rows[s][k] = codons[static_cast<int>(random.uniform() * 6)];
  }
  if (indels) {
    for (int s = 0; s < n; s += 3) d.rows[s][4] = kIndelState;
    d.rows[7][11] = kIndelState;
  }
  const int steps[] = {5, 7, 11};  // prime to n, so each gives a permutation
  for (int i = 0; i < 3; ++i) {
    std::vector<int> order(n);
    for (int p = 0; p < n; ++p) order[p] = (p * steps[i] + i) % n;
    d.orders.push_back(order);
  }
  for (int m = 0; m + 1 < L; ++m)
    d.rho.push_back(m % 4 == 0 ? 40.0 : 0.02 + 0.3 * random.uniform());
  for (int k = 0; k < L; ++k) d.omega.push_back(0.2 + 0.5 * (k / 5));
  return d;
}

void expectSameArrays(TinyAlignment& got, TinyAlignment& want) {
  int differing = 0;
  for (int i = 0; i < want.norders; ++i) {
    for (int j = 1; j < want.n; ++j) {
      for (int k = 0; k < want.L; ++k) {
        for (int l = 0; l <= j; ++l) {
          differing += bitsOf(got.hmm.alphaAt(i, j, k)[l]) != bitsOf(want.hmm.alphaAt(i, j, k)[l]);
          differing += bitsOf(got.hmm.betaAt(i, j, k)[l]) != bitsOf(want.hmm.betaAt(i, j, k)[l]);
        }
      }
    }
  }
  EXPECT_EQ(differing, 0);
}

void expectSameAssemblies(TinyAlignment& got, TinyAlignment& want) {
  for (int site : {-1, 0, 1, 7, want.L - 2, want.L - 1}) {
    SCOPED_TRACE("assembled at site " + std::to_string(site));
    EXPECT_EQ(bitsOf(got.hmm.logLikelihood(site)), bitsOf(want.hmm.logLikelihood(site)));
    for (int i = 0; i < want.norders; ++i) {
      EXPECT_EQ(bitsOf(got.hmm.orderLik()[i]), bitsOf(want.hmm.orderLik()[i]));
    }
  }
}

// Fast mode: the scaled values and the log scales of every pair.
void expectSameFastArrays(TinyAlignment& got, TinyAlignment& want) {
  const FastHmm& g = got.hmm.fast();
  const FastHmm& w = want.hmm.fast();
  int differing = 0;
  for (int i = 0; i < want.norders; ++i) {
    for (int j = 1; j < want.n; ++j) {
      for (int k = 0; k < want.L; ++k) {
        for (int l = 0; l < j; ++l) {
          differing += bitsOf(g.forwardAt(i, j, k)[l]) != bitsOf(w.forwardAt(i, j, k)[l]);
          differing += bitsOf(g.backwardAt(i, j, k)[l]) != bitsOf(w.backwardAt(i, j, k)[l]);
        }
        differing += bitsOf(g.forwardLogScale(i, j, k)) != bitsOf(w.forwardLogScale(i, j, k));
        differing += bitsOf(g.backwardLogScale(i, j, k)) != bitsOf(w.backwardLogScale(i, j, k));
      }
    }
  }
  EXPECT_EQ(differing, 0);
}

Design fastDesign(bool indels) {
  Design d = largeDesign(indels);
  d.mode = LikelihoodMode::Fast;
  return d;
}

TEST(ThreadedPasses, EveryThreadCountGivesTheBitsOfOneThread) {
  for (bool indels : {false, true}) {
    SCOPED_TRACE(indels ? "with indels" : "without indels");
    TinyAlignment one(largeDesign(indels));
    one.fullPasses();
    for (int threads : {1, 2, 3, 8}) {
      SCOPED_TRACE(std::to_string(threads) + " threads");
      ThreadPool pool(threads);
      Design d = largeDesign(indels);
      d.pool = &pool;
      TinyAlignment many(d);
      many.fullPasses();
      expectSameArrays(many, one);
      expectSameAssemblies(many, one);
    }
  }
}

// A local refresh on the pool after a change of one rho and one omega block continues from the
// arrays of the first state, as the sampler's refresh does.
TEST(ThreadedPasses, LocalRefreshesAfterAChangeKeepTheBits) {
  ThreadPool pool(3);
  Design d = largeDesign(true);
  TinyAlignment one(d);
  d.pool = &pool;
  TinyAlignment many(d);
  for (TinyAlignment* a : {&one, &many}) {
    a->fullPasses();
    a->rhoBlockOf[9]->rho = 0.7;
    a->hmm.forward(10, a->L - 1);
    a->hmm.backward(0, 9);
    ModelBuilder builder(a->sqrtPi.data());
    builder.build(*a->omegaBlockOf[12]->model, d.mu, d.kappa, 3.5);
    a->hmm.forward(10, 14);
    a->hmm.backward(10, 14);
  }
  expectSameArrays(many, one);
  expectSameAssemblies(many, one);
}

// Fast mode on the pool: the bits of one thread, the value of the serial linear-space assembly,
// and the exact value within 1e-9.
TEST(ThreadedPasses, FastModeOnEveryThreadCountGivesTheBitsOfOneThread) {
  for (bool indels : {false, true}) {
    SCOPED_TRACE(indels ? "with indels" : "without indels");
    TinyAlignment exact(largeDesign(indels));
    exact.fullPasses();
    TinyAlignment one(fastDesign(indels));
    one.fullPasses();
    for (int threads : {1, 2, 3, 8}) {
      SCOPED_TRACE(std::to_string(threads) + " threads");
      ThreadPool pool(threads);
      Design d = fastDesign(indels);
      d.pool = &pool;
      TinyAlignment many(d);
      many.fullPasses();
      expectSameFastArrays(many, one);
      expectSameAssemblies(many, one);
      Vector<double> serial(many.norders);
      for (int site : {0, 7, many.L - 1}) {
        SCOPED_TRACE("assembled at site " + std::to_string(site));
        const double value = many.hmm.logLikelihood(site);
        EXPECT_EQ(bitsOf(value), bitsOf(many.hmm.fast().logLikelihood(site, serial)));
        EXPECT_NEAR(value, exact.hmm.logLikelihood(site), 1e-9);
      }
    }
  }
}

TEST(ThreadedPasses, FastModeLocalRefreshesAfterAChangeKeepTheBits) {
  ThreadPool pool(3);
  Design d = fastDesign(true);
  TinyAlignment one(d);
  d.pool = &pool;
  TinyAlignment many(d);
  for (TinyAlignment* a : {&one, &many}) {
    a->fullPasses();
    a->rhoBlockOf[9]->rho = 0.7;
    a->hmm.forward(10, a->L - 1);
    a->hmm.backward(0, 9);
    ModelBuilder builder(a->sqrtPi.data());
    builder.build(*a->omegaBlockOf[12]->model, d.mu, d.kappa, 3.5);
    a->hmm.forward(10, 14);
    a->hmm.backward(10, 14);
  }
  expectSameFastArrays(many, one);
  expectSameAssemblies(many, one);
}

}  // namespace
