// Test support: a two-state hidden Markov model with the dependency structure of the copying
// model (emissions from the block model, phi and the orderings; transitions from rho), whose
// arrays are kept between calls so that a stale value read by a pass shows in the result.
#pragma once

#include <cmath>
#include <vector>

#include "likelihood/likelihood_engine.h"
#include "model/codon_model.h"
#include "sampler/chain_state.h"

class ToyHmmEngine : public LikelihoodEngine {
 public:
  ToyHmmEngine(const ChainState& state, int L, std::vector<char> indelSite)
      : s_(state), L_(L), indel_(std::move(indelSite)), alpha_(L), beta_(L) {}

  void forward(int first, int last) override { forwardInto(alpha_, first, last); }
  void backward(int first, int last) override { backwardInto(beta_, first, last); }
  double logLikelihood(int site) override { return assemble(alpha_, beta_, site); }

  // The log-likelihood of the current state from fresh arrays.
  double fromScratch() {
    std::vector<Pair> a(L_), b(L_);
    forwardInto(a, 0, L_ - 1);
    backwardInto(b, 0, L_ - 1);
    return assemble(a, b, L_ - 1);
  }
  // True when the kept arrays match fresh ones below `firstStaleAlpha` and above `lastStaleBeta`.
  bool currentOutsideMarkers(int firstStaleAlpha, int lastStaleBeta) {
    std::vector<Pair> a(L_), b(L_);
    forwardInto(a, 0, L_ - 1);
    backwardInto(b, 0, L_ - 1);
    for (int k = 0; k < L_; ++k) {
      if (k < firstStaleAlpha && !same(a[k], alpha_[k])) return false;
      if (k > lastStaleBeta && !same(b[k], beta_[k])) return false;
    }
    return true;
  }

 private:
  struct Pair {
    double v[2] = {0, 0};
  };
  static bool same(const Pair& x, const Pair& y) {
    for (int h = 0; h < 2; ++h) {
      if (std::fabs(x.v[h] - y.v[h]) > 1e-12 * std::fabs(x.v[h])) return false;
    }
    return true;
  }

  double emission(int k, int h) const {
    const CodonModel& m = *s_.omegaBlockOf[k]->model;
    double order = 0;
    for (int o = 0; o < s_.orderings.rows; ++o) {
      for (int j = 0; j < s_.orderings.cols; ++j) {
        // Unstructured weights, so that no exchange of two positions leaves the likelihood
        // unchanged (a tie at alpha = 0 would let rounding decide whether a coin is drawn).
        const int q = s_.orderings[o][j] + 1;
        order += q * q * ((7 * o + 13 * j + 5 * k + 3 * h) % 11 + 1) / 11.0;
      }
    }
    double x = (0.3 + 0.1 * (k % 3) + h) * m.omega + m.mu * (1 + h) + 0.05 * m.kappa * (2 - h) +
               0.3 * order;
    if (indel_[k]) x += s_.phi * (1 + 2 * h);
    return 1.0 / (1.0 + x);
  }
  // Probability of staying in the same state across interval k.
  double stay(int k) const {
    const double g = std::exp(-s_.rhoBlockOf[k]->rho);
    return g + (1 - g) / 2;
  }

  void forwardInto(std::vector<Pair>& a, int first, int last) const {
    const int k1 = last < L_ - 1 ? last : L_ - 1;
    for (int k = first > 0 ? first : 0; k <= k1; ++k) {
      for (int h = 0; h < 2; ++h) {
        if (k == 0) {
          a[k].v[h] = 0.5 * emission(k, h);
        } else {
          const double st = stay(k - 1);
          a[k].v[h] = emission(k, h) * (a[k - 1].v[h] * st + a[k - 1].v[1 - h] * (1 - st));
        }
      }
    }
  }
  void backwardInto(std::vector<Pair>& b, int first, int last) const {
    const int k0 = first > 0 ? first : 0;
    for (int k = last < L_ - 1 ? last : L_ - 1; k >= k0; --k) {
      for (int h = 0; h < 2; ++h) {
        if (k == L_ - 1) {
          b[k].v[h] = emission(k, h);
        } else {
          const double st = stay(k);
          b[k].v[h] = emission(k, h) * (b[k + 1].v[h] * st + b[k + 1].v[1 - h] * (1 - st));
        }
      }
    }
  }
  double assemble(const std::vector<Pair>& a, const std::vector<Pair>& b, int site) const {
    double total = 0;
    if (site <= 0) {
      total = 0.5 * (b[0].v[0] + b[0].v[1]);
    } else if (site >= L_ - 1) {
      total = a[L_ - 1].v[0] + a[L_ - 1].v[1];
    } else {
      for (int h = 0; h < 2; ++h) total += a[site].v[h] * b[site].v[h] / emission(site, h);
    }
    return std::log(total);
  }

  const ChainState& s_;
  int L_;
  std::vector<char> indel_;
  std::vector<Pair> alpha_, beta_;
};
