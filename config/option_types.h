// Option type codes and typed destinations shared by the control-file and command-line readers.
#pragma once

#include <string>
#include <variant>
#include <vector>

enum OptionType {
  TP_UNKNOWN = 0,
  TP_INT = 1,
  TP_DOUBLE = 2,
  TP_STRING = 3,
  TP_VEC_INT = 4,
  TP_VEC_DOUBLE = 5,
  TP_EXT_VEC_DOUBLE = 6,
  TP_VEC_STRING = 7
};

// Where a value goes. The alternative must match the type code: int* for TP_INT, double* for
// TP_DOUBLE, std::string* for TP_STRING, std::vector<int>* for TP_VEC_INT,
// std::vector<double>* for TP_VEC_DOUBLE and TP_EXT_VEC_DOUBLE, std::vector<std::string>*
// for TP_VEC_STRING. A mismatch is a programming error and is fatal at registration.
using OptionDestination = std::variant<std::monostate, int*, double*, std::string*,
                                       std::vector<int>*, std::vector<double>*,
                                       std::vector<std::string>*>;

struct OptionTarget {
  int type = TP_UNKNOWN;
  OptionDestination destination;
};

// Lower-case copy of a label or keyword (ASCII).
std::string toLower(std::string text);
