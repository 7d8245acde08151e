// Small text helpers of the readers of data files and traces: whole-text numbers and line ends.
#pragma once

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

inline bool startsWith(const std::string& s, const char* prefix) {
  return s.compare(0, std::strlen(prefix), prefix) == 0;
}

// Drops the '\r' of a line that ended "\r\n".
inline void stripReturn(std::string& line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
}

// Whole-text conversions; false when the text is not entirely one number.
inline bool parseDouble(const std::string& text, double* value) {
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
  char* end = nullptr;
  *value = std::strtod(text.c_str(), &end);
  return end == text.c_str() + text.size();
}

inline bool parseInteger(const std::string& text, long long* value) {
  double x;
  if (!parseDouble(text, &x) || x != std::floor(x) || std::fabs(x) > 9e15) return false;
  *value = static_cast<long long>(x);
  return true;
}
