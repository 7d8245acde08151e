// Per-state outputs of the summary tool: a log per chain for Tracer, coda and ArviZ, the
// thinned series of every chain that the figures draw, and the settings they need.
#pragma once

#include <string>
#include <vector>

#include "summary/chain_samples.h"
#include "summary/posterior_summary.h"

// The kept states of one chain: a header line "state", "likelihood" (of the current state),
// then the other scalars of the summary in table order; one row per kept state, led by its
// iteration. Tab-separated.
std::string stateLog(const ChainSamples& chain, const PosteriorSummary& s);

// Every series.step-th state of every chain, burn-in included: "chain", "iteration",
// "after_burnin" (0 in the burn-in, else 1), then "likelihood" and the other scalars of the
// summary.
std::string seriesTable(const std::vector<ChainSamples>& chains, const PosteriorSummary& s);

// "key<TAB>value" lines: level, chains, codons, the burn-in of each chain (burnin_1, ...), the
// prior probability of omega > 1 and the unit of rho, for the figures.
std::string settingsTable(const PosteriorSummary& s, const std::vector<long long>& burnins);

// The unit in which rho is given.
extern const char* const kRhoUnit;
