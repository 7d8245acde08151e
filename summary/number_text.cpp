// How the summary tool writes numbers: six significant digits, "NA" for an undefined value.
#include "summary/number_text.h"

#include <cmath>
#include <cstdio>

std::string shortNumber(double x) {
  if (std::isnan(x)) return "NA";
  char text[32];
  std::snprintf(text, sizeof text, "%g", x);
  return text;
}

std::string exactNumber(double x) {
  if (std::isnan(x)) return "NA";
  char text[40];
  std::snprintf(text, sizeof text, "%.16g", x);
  return text;
}

std::string valueWord(double x) {
  if (std::isnan(x)) return "nan";
  if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
  return shortNumber(x);
}
