// How the summary tool writes numbers: six significant digits, "NA" for an undefined value.
#pragma once

#include <string>

// %g with six significant digits; "NA" for NaN.
std::string shortNumber(double x);
// %.16g, enough to read the same double back.
std::string exactNumber(double x);
// "nan", "inf", "-inf", or the number as shortNumber writes it: for messages.
std::string valueWord(double x);
