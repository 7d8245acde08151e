// The answer of a run: the codons called under positive selection, the codons whose call is
// not yet to be trusted, and the summary as one JSON document.
#pragma once

#include <string>
#include <vector>

#include "summary/posterior_summary.h"

// The rule of a call and of trust.
struct AnswerRule {
  double minBayesFactor = 10;    // a call: Bayes factor of omega > 1 at least this ...
  double minProbability = 0.95;  // ... and P(omega > 1) at least this
  double maxSpread = 0.1;        // not to trust: the chains' P(omega > 1) further apart
  double maxCodonRhat = 1.05;    // ... or the codon's omega R-hat above this
  double mcseMargin = 2;         // ... or P(omega > 1) within this many MCSE of the threshold
};

// Per codon: called, and not to be trusted yet with the reasons.
struct Answer {
  std::vector<bool> called;
  std::vector<bool> spread, rhat, nearThreshold;
  std::vector<bool> untrusted;  // any of the three
};

Answer answerOf(const PosteriorSummary& s, const AnswerRule& rule = AnswerRule());

// The console's answer: "Called (Bayes factor >= 10 and P(omega > 1) >= 0.95): codons ..."
// and "Not to trust yet: ..." (each line ending in a newline).
std::string answerText(const PosteriorSummary& s, const Answer& a, const AnswerRule& rule);

// What the JSON document holds besides the summary: the settings of the summary and of the
// run, and the verdict of its stop rule (empty: none).
struct AnswerContext {
  std::vector<std::string> runs;
  std::vector<long long> burnins;
  std::string verdict;
  bool converged = false;
  bool verdictKnown = false;
};

// The summary as JSON (layout in the user guide): settings, verdict, answer, per codon,
// per interval, scalars.
std::string summaryJson(const PosteriorSummary& s, const Answer& a, const AnswerRule& rule,
                        const AnswerContext& context);
