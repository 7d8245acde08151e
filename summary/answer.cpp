// The answer of a run and its JSON document.
#include "summary/answer.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "foundation/version.h"
#include "summary/chain_samples.h"
#include "summary/number_text.h"
#include "summary/selection_evidence.h"

namespace {

using Json = nlohmann::ordered_json;

// A number, or null where it is undefined (JSON has no NaN or infinity).
Json number(double x) { return std::isfinite(x) ? Json(x) : Json(nullptr); }

// The posterior mean, median and central interval of a codon or an interval.
void putCentre(Json& j, const MapRow& r) {
  j["mean"] = number(r.mean);
  j["median"] = number(r.median);
  j["lower"] = number(r.lower);
  j["upper"] = number(r.upper);
}

}  // namespace

// Every vector of the answer gets one entry per site, in the order of s.sites, so index k means
// codon k + 1 in all of them. answerText() and summaryJson() rely on this.
Answer answerOf(const PosteriorSummary& s, const AnswerRule& rule) {
  Answer a;
  for (const MapRow& r : s.sites) {
    // Both conditions must hold and both bounds are inclusive: under the default rule a Bayes
    // factor of 10 with P = 0.95 is called, while 50 with P = 0.94 is not. A NaN on either side
    // compares false, so the codon is not called.
    const bool called = r.bfAbove >= rule.minBayesFactor && r.aboveOne >= rule.minProbability;
    // Strictly greater, so a spread of exactly maxSpread raises no flag. An undefined (NaN) spread
    // or R-hat compares false and raises none either.
    const bool spread = r.spread > rule.maxSpread;
    const bool rhat = r.rhat > rule.maxCodonRhat;
    // The distance counts on both sides of the threshold. With 0.95, a margin of 2 and an MCSE of
    // 0.01, P = 0.96 and P = 0.94 are both flagged (0.01 <= 0.02), although only the first can be
    // called.
    const bool near = std::fabs(r.aboveOne - rule.minProbability) <= rule.mcseMargin * r.mcseAbove;
    a.called.push_back(called);
    a.spread.push_back(spread);
    a.rhat.push_back(rhat);
    a.nearThreshold.push_back(near);
    // The call plays no part here: a codon may be called and untrusted at once, and an uncalled
    // one may be untrusted too.
    a.untrusted.push_back(spread || rhat || near);
  }
  return a;
}

std::string answerText(const PosteriorSummary& s, const Answer& a, const AnswerRule& rule) {
  std::string out = "Called (Bayes factor >= " + shortNumber(rule.minBayesFactor) +
                    " and P(omega > 1) >= " + shortNumber(rule.minProbability) + "): ";
  const std::string called = codonRuns(s, a.called);
  out += (called == "none" ? called : "codons " + called) + "\n";
  std::string reasons;
  // Adds one clause per reason that flags any codon. A codon flagged for two reasons is named in
  // both clauses, and `reasons` stays empty when nothing is flagged, which the last line prints as
  // "none".
  const auto reason = [&](const std::vector<bool>& flagged, const std::string& why) {
    const std::string where = ranges(flagged);
    if (where == "none") return;
    reasons += (reasons.empty() ? "" : "; ") + where + " (" + why + ")";
  };
  reason(a.spread, "chains more than " + shortNumber(rule.maxSpread) + " apart in P(omega > 1)");
  reason(a.rhat, "omega R-hat above " + shortNumber(rule.maxCodonRhat));
  reason(a.nearThreshold, "P(omega > 1) within " + shortNumber(rule.mcseMargin) + " MCSE of " +
                              shortNumber(rule.minProbability));
  out +=
      "Not to trust yet: " + (reasons.empty() ? std::string("none") : "codons " + reasons) + "\n";
  return out;
}

// The ordered JSON type keeps keys in insertion order, so the order of the assignments is the
// layout of the document. `a` must be the answer for this same `s`, since its vectors are indexed
// by the sites of `s` without a check.
std::string summaryJson(const PosteriorSummary& s, const Answer& a, const AnswerRule& rule,
                        const AnswerContext& context) {
  Json doc;
  doc["format"] = "veltrane summary 1";
  doc["version"] = VELTRANE_VERSION;
  Json settings;
  settings["runs"] = context.runs;
  settings["burnin"] = context.burnins;
  settings["chains"] = s.chains;
  settings["samples"] = s.samples;
  settings["level"] = s.level;
  settings["omegaPrior"] = s.prior.known ? Json(priorText(s.prior)) : Json(nullptr);
  settings["priorAboveOne"] = number(s.priorAbove);
  Json rules;
  rules["minBayesFactor"] = rule.minBayesFactor;
  rules["minProbability"] = rule.minProbability;
  rules["maxSpread"] = rule.maxSpread;
  rules["maxCodonRhat"] = rule.maxCodonRhat;
  rules["mcseMargin"] = rule.mcseMargin;
  settings["rule"] = rules;
  doc["settings"] = settings;
  Json verdict;
  verdict["text"] = context.verdict;
  // Null keeps the default `false` of an unknown verdict from being read as a run that did not
  // converge.
  verdict["converged"] = context.verdictKnown ? Json(context.converged) : Json(nullptr);
  doc["verdict"] = verdict;
  std::vector<int> called, untrusted;
  for (std::size_t k = 0; k < s.sites.size(); ++k) {
    // Codons are numbered from 1 in the document: site index 0 is written as 1.
    if (a.called[k]) called.push_back(static_cast<int>(k) + 1);
    if (a.untrusted[k]) untrusted.push_back(static_cast<int>(k) + 1);
  }
  doc["called"] = called;
  doc["untrusted"] = untrusted;
  // Created as an array so that an empty list is written as [] and not as null; the same holds for
  // the intervals and scalars below.
  Json codons = Json::array();
  for (std::size_t k = 0; k < s.sites.size(); ++k) {
    const MapRow& r = s.sites[k];
    Json c;
    c["codon"] = k + 1;
    c["pAbove"] = number(r.aboveOne);
    c["pBelow"] = number(r.belowOne);
    // An infinite Bayes factor passes the threshold of a call but is written as null here.
    c["bfAbove"] = number(r.bfAbove);
    c["bfBelow"] = number(r.bfBelow);
    putCentre(c, r);
    c["mcse"] = number(r.mcseAbove);
    c["spread"] = number(r.spread);
    c["rhat"] = number(r.rhat);
    c["called"] = static_cast<bool>(a.called[k]);
    c["trusted"] = !a.untrusted[k];
    codons.push_back(c);
  }
  doc["codons"] = codons;
  Json intervals = Json::array();
  for (std::size_t j = 0; j < s.intervals.size(); ++j) {
    const MapRow& r = s.intervals[j];
    Json i;
    i["interval"] = j + 1;
    putCentre(i, r);
    intervals.push_back(i);
  }
  doc["intervals"] = intervals;
  Json scalars = Json::array();
  for (const ScalarRow& r : s.scalars) {
    Json x;
    x["name"] = scalarName(r.scalar);
    x["mean"] = number(r.mean);
    x["sd"] = number(r.sd);
    x["median"] = number(r.median);
    x["lower"] = number(r.lower);
    x["upper"] = number(r.upper);
    x["ess"] = number(r.ess);
    x["rhat"] = number(r.rhat);
    scalars.push_back(x);
  }
  doc["scalars"] = scalars;
  // dump() throws when a string, such as a run name, is not valid UTF-8.
  return doc.dump(2) + "\n";
}
