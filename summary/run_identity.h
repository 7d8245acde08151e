// Whether two runs are the same chain, and whether two FASTA names name the same file.
#pragma once

#include <string>

#include "summary/chain_samples.h"
#include "summary/run_input.h"

// True when the two runs hold the same chain: data files with the same header (apart from the
// timing lines memTime and compTime) and the same chain values, or traces with the same text.
// A file given twice is the same chain. Reads the files as far as their first difference.
bool sameChain(const RunHeader& a, const RunHeader& b);

// True when the series of a data file and of a trace are the states of one run: at every
// iteration both hold, mu and kappa agree to the precision of a trace, and at one of them at
// least the chain has moved mu or kappa from its start. Independent chains, even from one
// starting state, part at their first accepted move of mu or kappa.
bool sameRunStates(const StateSeries& a, const StateSeries& b);

// True when the two names, as given in data file headers, name the same file: equal after
// making them absolute (from the working directory) and normal, or, for files that exist,
// the same file however it is reached (links included).
bool sameFileName(const std::string& a, const std::string& b);
