// Per-state outputs of the summary tool: logs per chain, the figures' series and settings.
#include "summary/state_log.h"

#include "summary/number_text.h"

// The extern declaration in the header gives this constant external linkage; defined inside the
// unnamed namespace below, it would be a different object and other files could not link to it.
const char* const kRhoUnit =
    "population-scaled recombination rate per interval between adjacent codons";

namespace {

// The scalars of the summary, the likelihood first.
std::vector<int> logColumns(const PosteriorSummary& s) {
  // Header and rows of a table both loop over this one list, which keeps names and values aligned.
  // The other scalars keep the order of s.scalars.
  std::vector<int> out;
  for (const ScalarRow& r : s.scalars) {
    if (r.scalar == kLikelihood)
      out.insert(out.begin(), r.scalar);
    else
      out.push_back(r.scalar);
  }
  return out;
}

std::string value(int scalar, double x) {
  return scalar == kLikelihood ? exactNumber(x) : shortNumber(x);
}

}  // namespace

std::string stateLog(const ChainSamples& chain, const PosteriorSummary& s) {
  const std::vector<int> columns = logColumns(s);
  std::string out = "state";
  for (int k : columns) out += std::string("\t") + scalarName(k);
  out += "\n";
  // chain.iteration and every scalar column used are indexed in parallel, so each must hold at
  // least `kept` entries.
  for (long long i = 0; i < chain.kept; ++i) {
    out += std::to_string(chain.iteration[i]);
    for (int k : columns) out += "\t" + value(k, chain.scalars[k][i]);
    out += "\n";
  }
  return out;
}

std::string seriesTable(const std::vector<ChainSamples>& chains, const PosteriorSummary& s) {
  const std::vector<int> columns = logColumns(s);
  std::string out = "chain\titeration\tafter_burnin";
  for (int k : columns) out += std::string("\t") + scalarName(k);
  out += "\n";
  for (size_t c = 0; c < chains.size(); ++c) {
    const StateSeries& series = chains[c].series;
    // The row count comes from series.iteration alone; afterBurnin and the scalar columns must be
    // as long.
    for (size_t i = 0; i < series.iteration.size(); ++i) {
      out += std::to_string(c + 1) + "\t" + std::to_string(series.iteration[i]) + "\t" +
             (series.afterBurnin[i] ? "1" : "0");
      for (int k : columns) out += "\t" + value(k, series.scalars[k][i]);
      out += "\n";
    }
  }
  return out;
}

std::string settingsTable(const PosteriorSummary& s, const std::vector<long long>& burnins) {
  std::string out = "key\tvalue\n";
  out += "level\t" + shortNumber(s.level) + "\n";
  out += "chains\t" + std::to_string(s.chains) + "\n";
  out += "codons\t" + std::to_string(s.sites.size()) + "\n";
  for (size_t c = 0; c < burnins.size(); ++c) {
    // Chains are numbered from 1, as in the chain column of seriesTable, so `burnins` must follow
    // the order of the chains given there: burnins[0] becomes burnin_1 and belongs to chain 1.
    out += "burnin_" + std::to_string(c + 1) + "\t" + std::to_string(burnins[c]) + "\n";
  }
  out += "prior_P(omega>1)\t" + shortNumber(s.priorAbove) + "\n";
  out += "omega_prior\t" + priorText(s.prior) + "\n";
  out += std::string("rho_unit\t") + kRhoUnit + "\n";
  return out;
}
