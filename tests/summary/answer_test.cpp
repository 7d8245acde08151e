// The answer of a run: which codons are called and which are not to be trusted, its console
// lines, its JSON document in the documented layout, and the self-contained HTML report.
#include "summary/answer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "config/priors.h"
#include "summary/html_report.h"

namespace {

using Json = nlohmann::ordered_json;

// Marks an undefined statistic. NaN equals nothing, itself included, and each ordered comparison
// with it is false, so such a value raises no flag in the rule and has to appear as null in the
// JSON.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Builds a codon row from the numbers the rule reads and derives the rest: the interval runs from
// half to twice the mean, and the two probabilities sum to 1. All six arguments are doubles, so
// swapping two of them still compiles.
MapRow site(double p, double bf, double mean, double mcse, double spread, double rhat) {
  MapRow r{};
  r.mean = mean;
  r.median = mean;
  r.lower = mean / 2;
  r.upper = mean * 2;
  r.aboveOne = p;
  r.belowOne = 1 - p;
  r.bfAbove = bf;
  r.bfBelow = std::isnan(bf) ? kNaN : 1 / bf;
  r.mcseAbove = mcse;
  r.spread = spread;
  r.rhat = rhat;
  return r;
}

// Six codons, each showing one case of the rule.
PosteriorSummary sixCodons() {
  PosteriorSummary s;
  s.chains = 4;
  s.samples = 4000;
  s.priorAbove = 0.5;
  s.prior.known = true;
  s.prior.code = PRIOR_INVERSE;
  s.prior.p0 = 0.01;
  s.prior.p1 = 100;
  // With priorAbove at 0.5 the prior odds are 1, so a Bayes factor is about p / (1 - p): 0.99 /
  // 0.01 = 99 and 0.97 / 0.03 = 32. Codon 3 departs from this on purpose: 0.96 would give 24, but
  // 8 lets it fail on the Bayes factor alone.
  s.sites = {
      site(0.99, 99, 5.0, 0.002, 0.01, 1.001),  // 1: called, settled
      site(0.97, 32, 3.0, 0.02, 0.02, 1.002),   // 2: called, but within two MCSE of 0.95
      site(0.96, 8, 2.0, 0.001, 0.01, 1.001),   // 3: P high enough, Bayes factor not
      site(0.30, 0.4, 0.8, 0.01, 0.25, 1.01),   // 4: chains apart
      site(0.10, 0.1, 0.2, 0.01, 0.05, 1.20),   // 5: omega R-hat high
      site(0.50, kNaN, 1.0, kNaN, kNaN, kNaN),  // 6: nothing known
  };
  MapRow interval{};
  interval.mean = 0.5;
  interval.median = 0.4;
  interval.lower = 0.1;
  interval.upper = 1.5;
  // Intervals lie between neighbouring codons, so six codons have five.
  s.intervals.assign(5, interval);
  ScalarRow mu{kMu, 0.1, 0.01, 0.1, 0.08, 0.12, 512, 1.002};
  ScalarRow rhatless{kKappa, 2.0, 0.5, 2.0, 1.0, 3.0, 40, kNaN};
  s.scalars = {mu, rhatless};
  return s;
}

TEST(Answer, CallsAndTrustFollowTheRule) {
  const PosteriorSummary s = sixCodons();
  const AnswerRule rule;
  const Answer a = answerOf(s, rule);
  EXPECT_EQ(a.called, (std::vector<bool>{true, true, false, false, false, false}));
  // Near means |P - 0.95| within 2 MCSE. Codon 2 is 0.02 away with a margin of 0.04, so it is
  // flagged; codon 3 is 0.01 away with a margin of only 0.002, so it is not.
  EXPECT_EQ(a.nearThreshold, (std::vector<bool>{false, true, false, false, false, false}));
  EXPECT_EQ(a.spread, (std::vector<bool>{false, false, false, true, false, false}));
  EXPECT_EQ(a.rhat, (std::vector<bool>{false, false, false, false, true, false}));
  // The union of the three flags above. It is independent of being called: codon 2 is both called
  // and untrusted.
  EXPECT_EQ(a.untrusted, (std::vector<bool>{false, true, false, true, true, false}));
  // The vectors count from 0, the text from 1. Neighbouring called codons merge into a range with
  // their average omega, (5 + 3) / 2 = 4. Untrusted codons are grouped by reason, which is why 2
  // comes after 4 and 5.
  EXPECT_EQ(answerText(s, a, rule),
            "Called (Bayes factor >= 10 and P(omega > 1) >= 0.95): codons 1-2 (mean omega 4)\n"
            "Not to trust yet: codons 4 (chains more than 0.1 apart in P(omega > 1)); 5 (omega "
            "R-hat above 1.05); 2 (P(omega > 1) within 2 MCSE of 0.95)\n");
  PosteriorSummary none = s;
  // P = 0.2 is far below 0.95 and the spread and R-hat are small, so both lists are empty and each
  // must say none.
  none.sites = {site(0.2, 0.25, 0.5, 0.01, 0.01, 1.0)};
  const Answer b = answerOf(none, rule);
  EXPECT_EQ(answerText(none, b, rule),
            "Called (Bayes factor >= 10 and P(omega > 1) >= 0.95): none\nNot to trust yet: none\n");
}

// The layout the user guide documents: every key, of its type, undefined numbers as null.
TEST(Answer, TheJsonDocumentHasTheDocumentedLayout) {
  const PosteriorSummary s = sixCodons();
  const AnswerRule rule;
  AnswerContext context;
  context.runs = {"a_chain1.txt", "a_chain2.txt"};
  context.burnins = {400, 400};
  context.verdict = "Verdict: converged after 5000 iterations";
  context.verdictKnown = true;
  context.converged = true;
  const Json doc = Json::parse(summaryJson(s, answerOf(s, rule), rule, context));
  std::vector<std::string> keys;
  for (auto it = doc.begin(); it != doc.end(); ++it) keys.push_back(it.key());
  // The comparison covers order as well as names: ordered_json keeps the keys as written, where
  // plain nlohmann::json would sort them.
  EXPECT_EQ(keys, (std::vector<std::string>{"format", "version", "settings", "verdict", "called",
                                            "untrusted", "codons", "intervals", "scalars"}));
  EXPECT_EQ(doc["format"], "veltrane summary 1");
  const Json& settings = doc["settings"];
  EXPECT_EQ(settings["runs"], Json(context.runs));
  EXPECT_EQ(settings["burnin"], Json({400, 400}));
  EXPECT_EQ(settings["chains"], 4);
  EXPECT_EQ(settings["samples"], 4000);
  EXPECT_TRUE(settings["omegaPrior"].is_string());
  EXPECT_EQ(settings["priorAboveOne"], 0.5);
  for (const char* k :
       {"minBayesFactor", "minProbability", "maxSpread", "maxCodonRhat", "mcseMargin"}) {
    EXPECT_TRUE(settings["rule"][k].is_number()) << k;
  }
  EXPECT_EQ(doc["verdict"]["text"], context.verdict);
  EXPECT_EQ(doc["verdict"]["converged"], true);
  EXPECT_EQ(doc["called"], Json({1, 2}));
  // Ascending codon numbers, unlike the console text, which groups them by reason.
  EXPECT_EQ(doc["untrusted"], Json({2, 4, 5}));
  ASSERT_EQ(doc["codons"].size(), 6u);
  const std::vector<std::string> codonKeys = {"codon",  "pAbove", "pBelow", "bfAbove", "bfBelow",
                                              "mean",   "median", "lower",  "upper",   "mcse",
                                              "spread", "rhat",   "called", "trusted"};
  for (const Json& c : doc["codons"]) {
    std::vector<std::string> got;
    for (auto it = c.begin(); it != c.end(); ++it) got.push_back(it.key());
    EXPECT_EQ(got, codonKeys);
  }
  EXPECT_EQ(doc["codons"][0]["codon"], 1);
  // Exact equality on a double: the writer must print enough digits for 0.99 to parse back to the
  // same value.
  EXPECT_EQ(doc["codons"][0]["pAbove"], 0.99);
  EXPECT_EQ(doc["codons"][1]["trusted"], false);
  // JSON has no NaN, so undefined numbers must be written as null for the document to parse.
  EXPECT_TRUE(doc["codons"][5]["bfAbove"].is_null());
  EXPECT_TRUE(doc["codons"][5]["rhat"].is_null());
  ASSERT_EQ(doc["intervals"].size(), 5u);
  EXPECT_EQ(doc["intervals"][4]["interval"], 5);
  EXPECT_EQ(doc["intervals"][4]["median"], 0.4);
  ASSERT_EQ(doc["scalars"].size(), 2u);
  EXPECT_EQ(doc["scalars"][0]["name"], "mu");
  EXPECT_EQ(doc["scalars"][0]["ess"], 512);
  EXPECT_TRUE(doc["scalars"][1]["rhat"].is_null());
  // No verdict given: its text is empty and "converged" is null.
  const Json bare = Json::parse(summaryJson(s, answerOf(s, rule), rule, AnswerContext()));
  EXPECT_TRUE(bare["verdict"]["converged"].is_null());
}

TEST(HtmlReport, SelfContainedWithItsTablesAndFigures) {
  const PosteriorSummary s = sixCodons();
  const AnswerRule rule;
  AnswerContext context;
  context.runs = {"<odd & name>.txt"};
  context.burnins = {10};
  context.verdict = "Verdict: not converged \"yet\"";
  // The XML declaration and doctype are not valid inside an HTML body, so everything before the
  // svg tag is cut and the rest is kept, down to the final newline.
  const std::string svg = inlineSvg(
      "<?xml version=\"1.0\"?>\n<!DOCTYPE svg PUBLIC \"x\" \"y\">\n<svg width=\"1\"></svg>\n");
  EXPECT_EQ(svg, "<svg width=\"1\"></svg>\n");
  EXPECT_EQ(inlineSvg("no figure"), "");
  const std::string with =
      htmlReport(s, answerOf(s, rule), rule, context, {{"omega", svg}}, "unused");
  EXPECT_NE(with.find("<svg width=\"1\"></svg>"), std::string::npos);
  EXPECT_NE(with.find("&lt;odd &amp; name&gt;.txt"), std::string::npos);
  EXPECT_NE(with.find("Verdict: not converged &quot;yet&quot;"), std::string::npos);
  // Codon 1 is called and not flagged, codon 4 flagged and not called, so the class expected for
  // each row is unambiguous.
  EXPECT_NE(with.find("<tr class=\"called\"><td>1</td>"), std::string::npos);
  EXPECT_NE(with.find("<tr class=\"untrusted\"><td>4</td>"), std::string::npos);
  // Plain substring searches over the whole page, so run names, verdict text and figures count
  // too: an svg with an xmlns web address would fail here.
  for (const char* external : {"src=", "href=", "http", "<script"}) {
    EXPECT_EQ(with.find(external), std::string::npos) << external;
  }
  // With no figures, the last argument takes their place as a paragraph; above, where a figure was
  // given, it was not needed.
  const std::string without =
      htmlReport(s, answerOf(s, rule), rule, context, {}, "draw them with: python3 x.py");
  EXPECT_NE(without.find("<p>draw them with: python3 x.py</p>"), std::string::npos);
  EXPECT_EQ(without.find("<svg"), std::string::npos);
}

}  // namespace
