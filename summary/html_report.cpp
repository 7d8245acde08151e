// The self-contained HTML report of a summary.
#include "summary/html_report.h"

#include <cmath>

#include "foundation/version.h"
#include "summary/chain_samples.h"
#include "summary/number_text.h"
#include "summary/selection_evidence.h"

namespace {

// Assembles the report as one string, appended strictly in page order: verdict, answer, figures,
// tables of scalars, codons and intervals, and settings. Measured values pass through a formatter
// that shows a dash for NaN and infinity, and table lines are built by a helper that inserts its
// cells as they are. Escaping is therefore done where text enters the page, except for figures,
// whose SVG is embedded verbatim.
std::string cell(double x) { return std::isfinite(x) ? shortNumber(x) : std::string("&ndash;"); }

// Cells are taken as finished HTML, so callers escape free text first and can pass entities such
// as &gt; directly. The result must begin with exactly "<tr>", because htmlReport replaces those
// four characters to add a class.
std::string row(const std::vector<std::string>& cells, const char* tag = "td") {
  std::string out = "<tr>";
  for (const std::string& c : cells) out += std::string("<") + tag + ">" + c + "</" + tag + ">";
  return out + "</tr>\n";
}

// The class names here must match those that htmlReport writes: verdict, yes, no, called and
// untrusted.
const char* const kStyle =
    "body{font-family:sans-serif;margin:2em;max-width:70em;color:#222}"
    "table{border-collapse:collapse;margin:1em 0}"
    "td,th{border:1px solid #bbb;padding:2px 8px;text-align:right}"
    "th{background:#eee}"
    ".verdict{font-size:1.2em;padding:0.5em;border:2px solid #888}"
    ".yes{background:#e6f4e6}.no{background:#fbeaea}"
    "tr.called td{background:#fff3cd}tr.untrusted td{color:#a00}"
    "svg{max-width:100%;height:auto}";

}  // namespace

// Builds a new string in one pass, so the & of an inserted entity is not escaped again. Applying
// it twice does change the text: "<" becomes "&lt;" and then "&amp;lt;".
std::string htmlEscaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string inlineSvg(const std::string& fileText) {
  const std::size_t at = fileText.find("<svg");
  if (at == std::string::npos) return "";
  // Everything from the tag to the end of the text is kept, including whatever follows the closing
  // tag.
  return fileText.substr(at);
}

std::string htmlReport(const PosteriorSummary& s, const Answer& a, const AnswerRule& rule,
                       const AnswerContext& context, const std::vector<ReportFigure>& figures,
                       const std::string& figuresNote) {
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<title>veltrane summary</title>\n<style>" +
      std::string(kStyle) + "</style>\n</head>\n<body>\n";
  out += "<h1>veltrane summary</h1>\n";
  // VELTRANE_VERSION is joined to its neighbours by the preprocessor's adjacent-literal rule, so
  // it must remain a string literal.
  out += "<p>" + std::to_string(s.chains) + (s.chains == 1 ? " chain, " : " chains, ") +
         std::to_string(s.samples) + " kept states, " + std::to_string(s.sites.size()) +
         " codons; veltrane " VELTRANE_VERSION "</p>\n";
  if (!context.verdict.empty()) {
    // The leading space separates two class names, as in class="verdict yes". An unknown verdict
    // gets no second class and so no colour.
    const char* kind = !context.verdictKnown ? "" : context.converged ? " yes" : " no";
    out +=
        std::string("<p class=\"verdict") + kind + "\">" + htmlEscaped(context.verdict) + "</p>\n";
  }
  // The answer is plain text; <pre> keeps its line breaks.
  out += "<h2>Answer</h2>\n<pre>" + htmlEscaped(answerText(s, a, rule)) + "</pre>\n";

  out += "<h2>Figures</h2>\n";
  if (figures.empty()) {
    out += "<p>" + htmlEscaped(figuresNote) + "</p>\n";
  } else {
    for (const ReportFigure& f : figures) {
      out += "<figure>\n" + f.svg + "\n<figcaption>" + htmlEscaped(f.title) +
             "</figcaption>\n</figure>\n";
    }
  }

  out += "<h2>Scalars</h2>\n<table>\n";
  out += row({"parameter", "mean", "sd", "median", "lower", "upper", "ESS", "R-hat"}, "th");
  for (const ScalarRow& r : s.scalars) {
    out += row({scalarName(r.scalar), cell(r.mean), cell(r.sd), cell(r.median), cell(r.lower),
                cell(r.upper), cell(r.ess), cell(r.rhat)});
  }
  out += "</table>\n";

  out += "<h2>Codons</h2>\n<p>Called: Bayes factor of omega &gt; 1 at least " +
         shortNumber(rule.minBayesFactor) + " and P(omega &gt; 1) at least " +
         shortNumber(rule.minProbability) +
         " (highlighted); in red, the codons not to trust yet.</p>\n<table>\n";
  out += row({"codon", "P(omega &gt; 1)", "BF", "mean omega", "lower", "upper", "MCSE", "spread",
              "R-hat", "called", "trusted"},
             "th");
  // `called` and `untrusted` are indexed along with the sites and must have at least as many
  // entries. Codons are numbered from 1 on the page.
  for (std::size_t k = 0; k < s.sites.size(); ++k) {
    const MapRow& r = s.sites[k];
    std::string tr = a.untrusted[k] ? "<tr class=\"untrusted\">" : "";
    // Called wins over untrusted, so a codon that is both is highlighted and not red; its last
    // column still says "no".
    if (a.called[k]) tr = "<tr class=\"called\">";
    std::string line =
        row({std::to_string(k + 1), cell(r.aboveOne), cell(r.bfAbove), cell(r.mean), cell(r.lower),
             cell(r.upper), cell(r.mcseAbove), cell(r.spread), cell(r.rhat),
             a.called[k] ? "yes" : "no", a.untrusted[k] ? "no" : "yes"});
    // The 4 is the length of "<tr>" at the start of the line that row() returned.
    if (!tr.empty()) line.replace(0, 4, tr);
    out += line;
  }
  out += "</table>\n";

  out += "<h2>Intervals (rho)</h2>\n<table>\n";
  out += row({"interval", "mean", "median", "lower", "upper"}, "th");
  for (std::size_t j = 0; j < s.intervals.size(); ++j) {
    const MapRow& r = s.intervals[j];
    out += row({std::to_string(j + 1), cell(r.mean), cell(r.median), cell(r.lower), cell(r.upper)});
  }
  out += "</table>\n";

  out += "<h2>Settings</h2>\n<table>\n";
  for (std::size_t i = 0; i < context.runs.size(); ++i) {
    // There may be fewer burn-ins than runs; the runs without one show "?".
    out += row({"run " + std::to_string(i + 1), htmlEscaped(context.runs[i]),
                "burn-in " + (i < context.burnins.size() ? std::to_string(context.burnins[i])
                                                         : std::string("?"))});
  }
  // The empty third cell keeps these lines as wide as the run lines above.
  out += row({"omega prior", s.prior.known ? htmlEscaped(priorText(s.prior)) : "unknown", ""});
  out += row({"credible level", shortNumber(s.level), ""});
  out += "</table>\n</body>\n</html>\n";
  return out;
}
