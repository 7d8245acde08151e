// The posterior summary of several chains, and the tables and report made from it.
#include "summary/posterior_summary.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "config/priors.h"
#include "foundation/posterior_stats.h"
#include "summary/chain_rebuild.h"
#include "summary/number_text.h"

namespace {

// Fills aboveOne in interval rows. MapRow gives that field no default, and shortNumber prints NaN
// as "NA".
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kStrongSelection = 0.95;
// Block starts at least this probable are listed as breakpoints.
constexpr double kLikelyBreakpoint = 0.5;
// Intervals whose posterior mean rho is at least this multiple of the map's mean are
// reported as a hot spot.
constexpr double kHotSpotFactor = 2;

// Summary of one column (site or interval) over all chains.
MapRow mapRow(const std::vector<ChainSamples>& chains, bool omega, int column,
              std::vector<float>& scratch, double level) {
  // One buffer serves every column. Clearing it keeps the capacity that summarize reserved for all
  // kept states, so refilling it does not allocate again.
  scratch.clear();
  double sum = 0;
  double above = 0;
  for (const ChainSamples& c : chains) {
    // Kept states lie one after another, each as a row of L omegas or L - 1 rhos. With L = 4, the
    // rho of interval index 1 in state 2 is at 2 * 3 + 1 = 7.
    const int width = omega ? c.L : c.L - 1;
    const std::vector<float>& values = omega ? c.omega : c.rho;
    for (long long k = 0; k < c.kept; ++k) scratch.push_back(values[k * width + column]);
    // The mean comes from the chain's own running sums, not from the floats in scratch. The sums
    // must therefore cover exactly the kept states pushed above, because their count is the
    // divisor.
    sum += omega ? c.omegaSum[column] : c.rhoSum[column];
    if (omega) above += c.omegaAboveOne[column];
  }
  // Chains are pooled state by state, so a longer chain weighs more: with 100 and 300 kept states
  // the second supplies three quarters of every mean and share.
  const double total = static_cast<double>(scratch.size());
  const QuantileSummary q = quantileSummary(scratch, level);
  // Sets only the first five fields. The others keep their NaN defaults until addCodonEvidence and
  // addClassProbabilities fill the ones that apply.
  return {sum / total, q.median, q.lower, q.upper, omega ? above / total : kNaN};
}

std::string mapTable(const std::vector<MapRow>& rows, const char* firstColumn, bool omega,
                     int chains, bool classes = false) {
  // The header and the row loop below test the same conditions in the same order. A column added
  // to one must be added to the other, or the values shift under the wrong titles.
  std::string out = std::string(firstColumn) + "\tmean\tmedian\tlower\tupper";
  if (omega) {
    out +=
        "\tP(omega>1)\tprior_P(omega>1)\tBF(omega>1)\tMCSE_P(omega>1)\tP(omega<1)"
        "\tprior_P(omega<1)\tBF(omega<1)";
  }
  // This column is written for both kinds of table, even when block starts are unknown; its cells
  // then read "NA".
  out += "\tP_block_start";
  if (omega && chains >= 2) out += "\tP_spread\tRhat_omega";
  if (classes) out += "\tP(class_above_1)";
  out += "\n";
  for (size_t i = 0; i < rows.size(); ++i) {
    const MapRow& r = rows[i];
    out += std::to_string(i + 1) + "\t" + shortNumber(r.mean) + "\t" + shortNumber(r.median) +
           "\t" + shortNumber(r.lower) + "\t" + shortNumber(r.upper);
    if (omega) {
      for (double x : {r.aboveOne, r.priorAbove, r.bfAbove, r.mcseAbove, r.belowOne, r.priorBelow,
                       r.bfBelow}) {
        out += "\t" + shortNumber(x);
      }
    }
    out += "\t" + shortNumber(r.blockStart);
    if (omega && chains >= 2) out += "\t" + shortNumber(r.spread) + "\t" + shortNumber(r.rhat);
    if (classes) out += "\t" + shortNumber(r.classAbove);
    out += "\n";
  }
  return out;
}

// Per codon: the evidence columns, the chains' agreement and the block starts.
void addCodonEvidence(const std::vector<ChainSamples>& chains, PosteriorSummary* s) {
  // Relies on summarize having already set the rows, the sample total, priorAbove and the learned
  // flags; everything here is derived from them and from the chains.
  const int L = chains[0].L;
  const bool fixedPrior = s->prior.known && s->prior.code == PRIOR_FIXED;
  // Block starts count only if every chain records them. The divisor is the number of states of
  // all chains, so a chain without counts would pull each share down.
  bool starts = true;
  for (const ChainSamples& c : chains) starts = starts && c.hasBlockStarts;
  std::vector<std::vector<double>> indicator(chains.size()), omega(chains.size());
  for (int site = 0; site < L; ++site) {
    MapRow& r = s->sites[site];
    double below = 0, startCount = 0;
    // Starting from the wrong ends of the probability range makes the first chain's share replace
    // both values.
    double low = 1, high = 0;
    for (size_t c = 0; c < chains.size(); ++c) {
      const ChainSamples& ch = chains[c];
      below += ch.omegaBelowOne[site];
      startCount += ch.omegaStartCount[site];
      const double p = ch.omegaAboveOne[site] / static_cast<double>(ch.kept);
      low = std::fmin(low, p);
      high = std::fmax(high, p);
      // The buffers are shared by all codons: after the first codon the resize changes nothing,
      // and the loop overwrites every element.
      indicator[c].resize(static_cast<size_t>(ch.kept));
      omega[c].resize(static_cast<size_t>(ch.kept));
      for (long long k = 0; k < ch.kept; ++k) {
        const double x = ch.omega[k * L + site];
        omega[c][k] = x;
        // The mean of this 0/1 series is P(omega > 1). Keeping one series per chain, in sampling
        // order, lets the standard error account for correlation between successive states.
        indicator[c][k] = x > 1 ? 1 : 0;
      }
    }
    const double total = static_cast<double>(s->samples);
    r.belowOne = below / total;
    r.mcseAbove = monteCarloStandardError(indicator);
    if (fixedPrior) {
      // A fixed omega is the same in every state, so the first state of the first chain stands for
      // all. A value of 1.5 gives prior probabilities 1 and 0; exactly 1 gives 0 for both.
      const double value = chains[0].omega[site];
      r.priorAbove = value > 1 ? 1 : 0;
      r.priorBelow = value < 1 ? 1 : 0;
    } else if (s->learnedPrior || (s->prior.known && !s->prior.hierarchical)) {
      r.priorAbove = s->priorAbove;
      r.priorBelow = 1 - s->priorAbove;
    }
    r.bfAbove = bayesFactor(r.aboveOne, r.priorAbove, s->samples);
    r.bfBelow = bayesFactor(r.belowOne, r.priorBelow, s->samples);
    if (starts) r.blockStart = startCount / total;
    if (chains.size() >= 2) {
      // Chains with shares 0.6, 0.75 and 0.9 give a spread of 0.3, which findingsReport lists
      // because it exceeds kChainDisagreement. With a single chain both fields stay NaN.
      r.spread = high - low;
      r.rhat = rankNormalizedSplitRhat(omega);
    }
  }
  for (size_t j = 0; j < s->intervals.size() && starts; ++j) {
    double startCount = 0;
    for (const ChainSamples& c : chains) startCount += c.rhoStartCount[j];
    s->intervals[j].blockStart = startCount / static_cast<double>(s->samples);
  }
}

// Phi(z), the standard normal distribution function.
double normalCdf(double z) { return 0.5 * std::erfc(-z / std::sqrt(2.0)); }

// The mixture's prior probability of omega > 1, (1 - w) Phi(m_lo / s_lo) + w Phi(m_hi / s_hi),
// and a codon's probability of the class above 1 given its omega x, at one kept state `k`.
double mixtureAboveOne(const ChainSamples& c, size_t k) {
  // omega > 1 means ln omega > 0, and a Normal(m, s^2) exceeds 0 with probability Phi(m / s). With
  // m_lo -1, s_lo 0.5, m_hi 0.5, s_hi 0.5 and w 0.1 this is 0.9 * 0.0228 + 0.1 * 0.8413, about
  // 0.105.
  const double w = c.scalars[kOmegaW][k];
  return (1 - w) * normalCdf(c.scalars[kOmegaMLo][k] / c.scalars[kOmegaSLo][k]) +
         w * normalCdf(c.scalars[kOmegaMHi][k] / c.scalars[kOmegaSHi][k]);
}

double classAboveOne(const ChainSamples& c, size_t k, double x) {
  // The array is positional: m_lo, s_lo, m_hi, s_hi, w. The omega is passed as its logarithm
  // because the mixture is defined on ln omega.
  const double par[] = {c.scalars[kOmegaMLo][k], c.scalars[kOmegaSLo][k], c.scalars[kOmegaMHi][k],
                        c.scalars[kOmegaSHi][k], c.scalars[kOmegaW][k]};
  return mixtureShareAbove(std::log(x), par);
}

// Under a learned mixture: each codon's posterior mean probability of the class above 1.
void addClassProbabilities(const std::vector<ChainSamples>& chains, PosteriorSummary* s) {
  // Each state's omega is judged by that same state's mixture, and the probabilities are averaged
  // afterwards. This carries the uncertainty in the mixture into the result, and needs index k to
  // mean the same state in the scalars and in omega.
  for (size_t site = 0; site < s->sites.size(); ++site) {
    double sum = 0;
    for (const ChainSamples& c : chains) {
      for (long long k = 0; k < c.kept; ++k) {
        sum += classAboveOne(c, static_cast<size_t>(k), c.omega[k * c.L + site]);
      }
    }
    s->sites[site].classAbove = sum / static_cast<double>(s->samples);
  }
}

std::string essText(double ess) {
  if (std::isnan(ess)) return "NA";
  // Rounds to the nearest whole number for display only. The warning in findingsReport compares
  // the unrounded value, so 199.6 prints as 200 and still counts as below 200.
  return std::to_string(static_cast<long long>(std::floor(ess + 0.5)));
}

std::string count(size_t n, const char* noun) {
  return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

std::string rhatText(double rhat) {
  if (std::isnan(rhat)) return "NA";
  char text[32];
  // A fixed four decimals keeps values close to the 1.01 limit distinguishable and the column
  // even.
  std::snprintf(text, sizeof text, "%.4f", rhat);
  return text;
}

std::string percent(double x) {
  char text[32];
  std::snprintf(text, sizeof text, "%g %%", 100 * x);
  return text;
}

// The member pointer lets one loop serve any column of MapRow. NaN fails the comparison, so a row
// with an undefined value is never flagged.
std::vector<bool> flags(const std::vector<MapRow>& rows, double MapRow::*field, double at) {
  std::vector<bool> out;
  for (const MapRow& r : rows) out.push_back(r.*field >= at);
  return out;
}

// The selection calls: the prior stated, Bayes factors at 10 and 100, P >= 0.95, each as
// runs with their mean omega, and the Monte Carlo error of the probabilities.
std::string selectionLines(const PosteriorSummary& s) {
  std::string out;
  const bool fixedPrior = s.prior.known && s.prior.code == PRIOR_FIXED;
  // The order of these tests matters. A learned mixture also sets learnedPrior, so it must come
  // first, and both learned cases must precede the hierarchical one, which is for runs whose
  // parameters were not found in every chain.
  if (s.learnedMixture) {
    out +=
        "  prior of omega: mixture of a class below 1 and a class above 1, learned with the "
        "data: P(omega > 1) = (1 - w) Phi(m_lo / s_lo) + w Phi(m_hi / s_hi) = " +
        shortNumber(s.priorAbove) +
        " (posterior mean); the Bayes factors below are against this learned prior, so they "
        "measure a codon's evidence beyond the level the whole gene sets\n";
  } else if (s.prior.mixture) {
    out +=
        "  prior of omega: mixture, learned with the data: summarise the traces for its classes "
        "and Bayes factors against it\n";
  } else if (s.learnedPrior) {
    out += "  prior of omega: hierarchical, learned with the data: P(omega > 1) = Phi(m / s) = " +
           shortNumber(s.priorAbove) +
           " (posterior mean over m and s); the Bayes factors below are against this learned "
           "prior, so they measure a codon's evidence beyond the level the whole gene sets, "
           "not against a vague prior fixed before any data\n";
  } else if (s.prior.hierarchical) {
    out +=
        "  prior of omega: hierarchical, learned with the data: summarise the traces for its m "
        "and s and Bayes factors against it\n";
  } else if (!s.prior.known) {
    out +=
        "  prior of omega: not known from a trace (summarise the data files for prior "
        "probabilities and Bayes factors)\n";
  } else if (fixedPrior) {
    out += "  prior of omega: fixed, so omega is known before any data (no Bayes factors)\n";
  } else if (std::isnan(s.priorAbove)) {
    out +=
        "  prior of omega: " + priorText(s.prior) + ", no prior probability (no Bayes factors)\n";
  } else {
    out += "  prior of omega: " + priorText(s.prior) +
           ", so P(omega > 1) = " + shortNumber(s.priorAbove) + " at every codon before any data\n";
  }
  // The prior must lie strictly between 0 and 1, which also rejects NaN. This keeps the prior odds
  // below finite and nonzero, so both caps can be computed.
  const bool bayes = (s.learnedPrior || (s.prior.known && !s.prior.hierarchical)) && !fixedPrior &&
                     s.priorAbove > 0 && s.priorAbove < 1;
  if (bayes) {
    out += "  codons with Bayes factor (omega > 1) >= 10: " +
           codonRuns(s, flags(s.sites, &MapRow::bfAbove, kStrongBayesFactor)) + "\n";
    out += "  codons with Bayes factor (omega > 1) >= 100: " +
           codonRuns(s, flags(s.sites, &MapRow::bfAbove, kVeryStrongBayesFactor)) + "\n";
  }
  out += "  codons with P(omega > 1) >= 0.95: " +
         codonRuns(s, flags(s.sites, &MapRow::aboveOne, kStrongSelection)) + "\n";
  if (s.learnedMixture) {
    out += "  codons in the class above 1 with P >= 0.95: " +
           codonRuns(s, flags(s.sites, &MapRow::classAbove, kStrongSelection)) + "\n";
  }
  if (bayes) {
    out += "  codons with Bayes factor (omega < 1) >= 100 (purifying selection): " +
           codonRuns(s, flags(s.sites, &MapRow::bfBelow, kVeryStrongBayesFactor)) + "\n";
    // With 1000 kept states and a prior probability of 0.2, the prior odds are 0.25, so the caps
    // are 1000 / 0.25 = 4000 for omega > 1 and 1000 * 0.25 = 250 for omega < 1.
    const double n = static_cast<double>(s.samples);
    const double priorOdds = s.priorAbove / (1 - s.priorAbove);
    out += "  Bayes factors are capped at " + shortNumber(n / priorOdds) + " (omega > 1) and " +
           shortNumber(n * priorOdds) + " (omega < 1): where all " + std::to_string(s.samples) +
           " kept states agree, the posterior odds count as " + std::to_string(s.samples) + ":1\n";
  }
  // A NaN candidate is replaced by whatever follows, and a later NaN never wins the comparison.
  // Errors NaN, 0.01, NaN, 0.02 end at codon 4; if all are NaN the candidate is still NaN and no
  // line is written.
  size_t worst = 0;
  for (size_t i = 0; i < s.sites.size(); ++i) {
    if (std::isnan(s.sites[worst].mcseAbove) || s.sites[i].mcseAbove > s.sites[worst].mcseAbove) {
      worst = i;
    }
  }
  if (!std::isnan(s.sites[worst].mcseAbove)) {
    out += "  largest Monte Carlo standard error of P(omega > 1): " +
           shortNumber(s.sites[worst].mcseAbove) + " (codon " + std::to_string(worst + 1) + ")\n";
  }
  // addCodonEvidence fills block starts for all codons or for none, so the first codon answers for
  // the whole gene.
  if (!std::isnan(s.sites[0].blockStart)) {
    std::vector<bool> starts = flags(s.sites, &MapRow::blockStart, kLikelyBreakpoint);
    starts[0] = false;  // a block always starts at the first codon
    bool everyCodon = s.sites.size() > 1;
    // Comparing with exactly 1 is sound here: the share is a count divided by the total, and equal
    // numbers divide to exactly 1. A one-codon gene is left out, since it is trivially one block.
    for (const MapRow& r : s.sites) everyCodon = everyCodon && r.blockStart == 1;
    if (everyCodon) {
      out += "  every codon is a block of its own (independent omega per codon)\n";
    } else {
      out += "  omega blocks start with P >= 0.5 at codons: " + ranges(starts) + "\n";
    }
  }
  return out;
}

// Returns a pointer into s.scalars, valid only while that vector is unchanged. It is null when
// some chain lacks the scalar, or when summarize dropped an indel rate that is 0 throughout.
const ScalarRow* scalarRow(const PosteriorSummary& s, int scalar) {
  for (const ScalarRow& r : s.scalars) {
    if (r.scalar == scalar) return &r;
  }
  return nullptr;
}

// The learned priors: each block-start probability with the mean block length it implies, and
// the m and s of the omega prior with the P(omega > 1) they imply.
std::string learnedPriorLines(const PosteriorSummary& s) {
  std::string out;
  const struct {
    int scalar;
    const char* what;
    const char* unit;
  } blocks[] = {{kOBlockP, "omega", "codons"}, {kRBlockP, "rho", "intervals"}};
  for (const auto& b : blocks) {
    const ScalarRow* r = scalarRow(s, b.scalar);
    if (r == nullptr) continue;
    // 1/p falls as p rises, so the bounds swap: p with median 0.1 and interval [0.05, 0.2] gives
    // length 10 [5, 20]. The median is inverted rather than the mean because quantiles carry over
    // through a monotone function and means do not.
    out += std::string("  ") + b.what + " block-start probability (learned) " +
           shortNumber(r->mean) + " [" + shortNumber(r->lower) + ", " + shortNumber(r->upper) +
           "]: mean block length 1/p " + shortNumber(1 / r->median) + " [" +
           shortNumber(1 / r->upper) + ", " + shortNumber(1 / r->lower) + "] " + b.unit + "\n";
  }
  const ScalarRow* m = scalarRow(s, kOmegaM);
  const ScalarRow* sd = scalarRow(s, kOmegaS);
  if (m != nullptr && sd != nullptr && s.learnedPrior) {
    out += "  omega prior (learned): ln omega ~ Normal(m, s^2) with m " + shortNumber(m->mean) +
           " [" + shortNumber(m->lower) + ", " + shortNumber(m->upper) + "] and s " +
           shortNumber(sd->mean) + " [" + shortNumber(sd->lower) + ", " + shortNumber(sd->upper) +
           "], so P(omega > 1) = Phi(m / s) = " + shortNumber(s.priorAbove) +
           " before a codon's own data\n";
  }
  if (s.learnedMixture) {
    const auto text = [&](int scalar) {
      const ScalarRow* r = scalarRow(s, scalar);
      return r == nullptr ? std::string("NA")
                          : shortNumber(r->mean) + " [" + shortNumber(r->lower) + ", " +
                                shortNumber(r->upper) + "]";
    };
    out +=
        "  omega prior (learned): ln omega ~ (1 - w) Normal(m_lo, s_lo^2) + w Normal(m_hi, "
        "s_hi^2) with m_lo " +
        text(kOmegaMLo) + ", s_lo " + text(kOmegaSLo) + ", m_hi " + text(kOmegaMHi) + ", s_hi " +
        text(kOmegaSHi) + " and w " + text(kOmegaW) +
        ", so P(omega > 1) = " + shortNumber(s.priorAbove) + " before a codon's own data\n";
  }
  // The heading is added only when some learned prior produced a line, so other runs get no empty
  // section.
  return out.empty()
             ? out
             : "Learned priors (posterior mean [" + percent(s.level) + " interval]):\n" + out;
}

}  // namespace

std::string codonRuns(const PosteriorSummary& s, const std::vector<bool>& flagged) {
  std::string out;
  const int n = static_cast<int>(flagged.size());
  // The index moves inside the body, past a whole run at a time. `flagged` must not be longer than
  // s.sites, whose means are read at the same positions.
  for (int i = 0; i < n;) {
    if (!flagged[i]) {
      ++i;
      continue;
    }
    int j = i;
    double sum = s.sites[i].mean;
    while (j + 1 < n && flagged[j + 1]) sum += s.sites[++j].mean;
    if (!out.empty()) out += ", ";
    out += std::to_string(i + 1);
    if (j > i) out += "-" + std::to_string(j + 1);
    // The first run finds no bracket in the text so far and carries the full label; later runs
    // show only the number. Codons 7 and 8 with means 2 and 4 give "7-8 (mean omega 3)" when they
    // come first.
    out += std::string(out.find('(') == std::string::npos ? " (mean omega " : " (") +
           shortNumber(sum / (j - i + 1)) + ")";
    i = j + 1;
  }
  return out.empty() ? "none" : out;
}

// Works in dependent stages: the prior probability, the sample total, the rows per codon and
// interval, the scalars, then the evidence that needs all but the scalars. At least one chain is
// required, since the first one supplies L.
PosteriorSummary summarize(const std::vector<ChainSamples>& chains, double level,
                           const OmegaPrior& prior) {
  PosteriorSummary s;
  s.chains = static_cast<int>(chains.size());
  s.level = level;
  s.prior = prior;
  if (prior.known && !prior.hierarchical) {
    s.priorAbove = priorProbabilityAboveOne(prior.code, prior.p0, prior.p1);
  }
  const int L = chains[0].L;
  // One chain without m or s is enough to rule out the learned prior, because its states could not
  // contribute to the average.
  bool learned = true;
  for (const ChainSamples& c : chains)
    learned = learned && c.present[kOmegaM] && c.present[kOmegaS];
  if (learned) {
    double sum = 0;
    long long n = 0;
    for (const ChainSamples& c : chains) {
      for (size_t i = 0; i < c.scalars[kOmegaM].size(); ++i) {
        // Phi is averaged over the states instead of being taken at the average m and s, since it
        // is not linear. Ratios 0 and 2 give (0.5 + 0.977) / 2 = 0.739, whereas Phi(1) would be
        // 0.841.
        sum += normalCdf(c.scalars[kOmegaM][i] / c.scalars[kOmegaS][i]);
        ++n;
      }
    }
    // Without any state the flag stays false and priorAbove is left alone, which avoids dividing 0
    // by 0.
    s.learnedPrior = n > 0;
    if (s.learnedPrior) s.priorAbove = sum / static_cast<double>(n);
  }
  bool mixture = true;
  for (const ChainSamples& c : chains) {
    // Relies on the mixture's scalars being numbered consecutively from kOmegaMLo to kOmegaW.
    for (int k = kOmegaMLo; k <= kOmegaW; ++k) mixture = mixture && c.present[k];
  }
  if (mixture) {
    double sum = 0;
    long long n = 0;
    for (const ChainSamples& c : chains) {
      for (size_t i = 0; i < c.scalars[kOmegaW].size(); ++i, ++n) sum += mixtureAboveOne(c, i);
    }
    // Sets both flags, so code that only asks for a learned prior also accepts the mixture. The
    // mixture's probability replaces any value set earlier from m and s.
    s.learnedPrior = s.learnedMixture = n > 0;
    if (s.learnedMixture) s.priorAbove = sum / static_cast<double>(n);
  }
  for (const ChainSamples& c : chains) {
    s.samples += c.kept;
    s.likelihoodApproximate = s.likelihoodApproximate || c.likelihoodApproximate;
  }
  std::vector<float> scratch;
  scratch.reserve(static_cast<size_t>(s.samples));
  for (int site = 0; site < L; ++site)
    s.sites.push_back(mapRow(chains, true, site, scratch, level));
  // L codons have L - 1 intervals between them, so a single codon leaves the list empty.
  for (int j = 0; j + 1 < L; ++j) s.intervals.push_back(mapRow(chains, false, j, scratch, level));
  for (int k = 0; k < kScalars; ++k) {
    bool everywhere = true;
    for (const ChainSamples& c : chains) everywhere = everywhere && c.present[k];
    if (!everywhere) continue;
    // Without indels the indel rate plays no part: a trace shows it as 0 throughout.
    bool zero = k == kPhi;
    // The flag starts true only for the indel rate, so no other scalar is dropped for being 0.
    for (const ChainSamples& c : chains) {
      for (double x : c.scalars[k]) zero = zero && x == 0;
    }
    if (zero) continue;
    // Two copies are needed: the pooled values give the mean, spread and quantiles, while ESS and
    // R-hat need the chains apart to compare them.
    std::vector<std::vector<double>> perChain;
    std::vector<double> pooled;
    for (const ChainSamples& c : chains) {
      perChain.push_back(c.scalars[k]);
      pooled.insert(pooled.end(), c.scalars[k].begin(), c.scalars[k].end());
    }
    ScalarRow row;
    row.scalar = k;
    row.mean = mean(pooled);
    row.sd = standardDeviation(pooled);
    const QuantileSummary q = quantileSummary(pooled, level);
    row.median = q.median;
    row.lower = q.lower;
    row.upper = q.upper;
    row.ess = bulkEffectiveSampleSize(perChain);
    row.rhat = rankNormalizedSplitRhat(perChain);
    s.scalars.push_back(row);
  }
  addCodonEvidence(chains, &s);
  if (s.learnedMixture) addClassProbabilities(chains, &s);
  for (const ChainSamples& c : chains) {
    // Chains without move counts are passed over, so the totals describe only the chains that
    // recorded them.
    if (!c.hasMoves) continue;
    s.hasMoves = true;
    for (int t = 0; t < kMoveTypes; ++t) {
      s.moves.proposals[t] += c.moves.proposals[t];
      s.moves.acceptances[t] += c.moves.acceptances[t];
    }
  }
  return s;
}

std::string sitesTable(const PosteriorSummary& s) {
  return mapTable(s.sites, "site", true, s.chains, s.learnedMixture);
}

std::string intervalsTable(const PosteriorSummary& s) {
  return mapTable(s.intervals, "interval", false, s.chains);
}

std::string scalarsTable(const PosteriorSummary& s) {
  std::string out = "parameter\tmean\tsd\tmedian\tlower\tupper\tESS";
  out += s.chains >= 2 ? "\tRhat\n" : "\n";
  for (const ScalarRow& r : s.scalars) {
    out += std::string(scalarName(r.scalar)) + "\t" + shortNumber(r.mean) + "\t" +
           shortNumber(r.sd) + "\t" + shortNumber(r.median) + "\t" + shortNumber(r.lower) + "\t" +
           shortNumber(r.upper) + "\t" + essText(r.ess);
    if (s.chains >= 2) out += "\t" + rhatText(r.rhat);
    out += "\n";
  }
  return out;
}

std::string movesTable(const PosteriorSummary& s) {
  std::string out = "move\tproposals\tacceptances\trate\n";
  for (int t = 0; t < kMoveTypes; ++t) {
    const long long proposed = s.moves.proposals[t];
    // A move type that was never proposed has no acceptance rate, so its row is left out instead
    // of dividing by 0.
    if (proposed == 0) continue;
    const long long accepted = s.moves.acceptances[t];
    out += std::string(moveTypeName(t)) + "\t" + std::to_string(proposed) + "\t" +
           std::to_string(accepted) + "\t" +
           shortNumber(static_cast<double>(accepted) / static_cast<double>(proposed)) + "\n";
  }
  return out;
}

std::string ranges(const std::vector<bool>& flagged) {
  std::string out;
  const int n = static_cast<int>(flagged.size());
  for (int i = 0; i < n;) {
    if (!flagged[i]) {
      ++i;
      continue;
    }
    // With indices 6, 7 and 8 flagged, j stops at 8, "7-9" is written and the scan resumes at 9. A
    // run reaching the last position is closed by the bound on j.
    int j = i;
    while (j + 1 < n && flagged[j + 1]) ++j;
    if (!out.empty()) out += ", ";
    out += std::to_string(i + 1);
    if (j > i) out += "-" + std::to_string(j + 1);
    i = j + 1;
  }
  return out.empty() ? "none" : out;
}

std::string codonsAbove(const PosteriorSummary& s, double threshold) {
  std::vector<bool> flagged;
  for (const MapRow& r : s.sites) flagged.push_back(r.aboveOne >= threshold);
  return ranges(flagged);
}

std::string findingsReport(const PosteriorSummary& s) {
  std::string out;
  out += "Selection (omega, " + count(s.sites.size(), "codon") + "):\n";
  // Needs at least one codon, because the first row seeds both extremes.
  double low = s.sites[0].mean, high = s.sites[0].mean;
  for (const MapRow& r : s.sites) {
    low = std::fmin(low, r.mean);
    high = std::fmax(high, r.mean);
  }
  out += "  posterior mean omega from " + shortNumber(low) + " to " + shortNumber(high) + "\n";
  out += selectionLines(s);

  out +=
      "Recombination (rho, the population-scaled recombination rate per interval between "
      "adjacent codons; " +
      count(s.intervals.size(), "interval") + "):\n";
  if (s.intervals.empty()) {
    out += "  none: a single codon\n";
  } else {
    double sum = 0;
    size_t top = 0;
    size_t bottom = 0;
    for (size_t j = 0; j < s.intervals.size(); ++j) {
      sum += s.intervals[j].mean;
      // Strict comparisons keep the first of equal intervals. Index j is the gap between codons j
      // + 1 and j + 2, which is how the lines below name it.
      if (s.intervals[j].mean > s.intervals[top].mean) top = j;
      if (s.intervals[j].mean < s.intervals[bottom].mean) bottom = j;
    }
    const double average = sum / static_cast<double>(s.intervals.size());
    out += "  mean rho along the sequence " + shortNumber(average) + " (lowest " +
           shortNumber(s.intervals[bottom].mean) + " between codons " + std::to_string(bottom + 1) +
           " and " + std::to_string(bottom + 2) + ")\n";
    out += "  highest " + shortNumber(s.intervals[top].mean) + " between codons " +
           std::to_string(top + 1) + " and " + std::to_string(top + 2) + "\n";
    std::vector<bool> hot;
    // The limit is relative to this gene's own average: interval means 1, 1, 1 and 5 average 2, so
    // the limit is 4 and only interval 4 is listed.
    for (const MapRow& r : s.intervals) hot.push_back(r.mean >= kHotSpotFactor * average);
    out += "  intervals with rho at least twice the mean: " + ranges(hot) + "\n";
    if (!std::isnan(s.intervals[0].blockStart)) {
      std::vector<bool> starts = flags(s.intervals, &MapRow::blockStart, kLikelyBreakpoint);
      starts[0] = false;  // a block always starts at the first interval
      out += "  rho blocks start with P >= 0.5 at intervals: " + ranges(starts) + "\n";
    }
  }

  out += "Scalars (posterior mean [" + percent(s.level) + " interval]):\n";
  for (const ScalarRow& r : s.scalars) {
    out += "  " + std::string(scalarName(r.scalar)) + " " + shortNumber(r.mean) + " [" +
           shortNumber(r.lower) + ", " + shortNumber(r.upper) + "]  ESS " + essText(r.ess);
    if (s.chains >= 2) out += "  R-hat " + rhatText(r.rhat);
    out += "\n";
  }
  out += learnedPriorLines(s);
  if (s.likelihoodApproximate) {
    out +=
        "Note: a trace is thinned, so at rows whose move was rejected the likelihood is that "
        "of the last accepted row before; summarise the data file for the exact value.\n";
  }

  std::string highRhat, lowEss;
  for (const ScalarRow& r : s.scalars) {
    // Both limits are strict, so an R-hat of exactly 1.01 or an ESS of exactly 200 gives no
    // warning. Undefined values, such as R-hat with one chain, are passed over.
    if (!std::isnan(r.rhat) && r.rhat > kHighRhat) {
      highRhat += std::string(highRhat.empty() ? "" : ", ") + scalarName(r.scalar);
    }
    if (!std::isnan(r.ess) && r.ess < kLowEss) {
      lowEss += std::string(lowEss.empty() ? "" : ", ") + scalarName(r.scalar);
    }
  }
  if (!highRhat.empty()) {
    out += "Warning: R-hat above 1.01 for " + highRhat +
           ": the chains disagree; run them longer or check for poor mixing.\n";
  }
  if (s.chains >= 2) {
    std::vector<bool> disagree;
    for (const MapRow& r : s.sites) disagree.push_back(r.spread > kChainDisagreement);
    const std::string where = ranges(disagree);
    // Depends on the exact word that ranges returns when nothing is flagged; changing it there
    // would make this warning appear with no codons to name.
    if (where != "none") {
      out += "Warning: the chains disagree by more than 0.2 in P(omega > 1) at codons " + where +
             ": calls there are not yet to be trusted; run the chains longer.\n";
    }
  }
  if (!lowEss.empty()) {
    out += "Warning: effective sample size below 200 for " + lowEss +
           ": the estimates are imprecise; run the chains longer.\n";
  }
  return out;
}
