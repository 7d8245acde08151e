// The self-contained HTML report of a summary: the verdict, the answer, the figures as inline
// SVG, the tables and the settings, in one file with no external reference.
#pragma once

#include <string>
#include <vector>

#include "summary/answer.h"

struct ReportFigure {
  std::string title;
  std::string svg;  // an <svg> element as the plotting script writes it
};

// `figuresNote` is shown in place of the figures when there are none (what to run to draw them).
std::string htmlReport(const PosteriorSummary& s, const Answer& a, const AnswerRule& rule,
                       const AnswerContext& context, const std::vector<ReportFigure>& figures,
                       const std::string& figuresNote);

// `text` with &, <, > and " written as entities.
std::string htmlEscaped(const std::string& text);

// The <svg> element of an SVG file's text (what follows any XML declaration and doctype);
// empty when there is none.
std::string inlineSvg(const std::string& fileText);
