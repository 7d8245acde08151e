// Prior distributions of the model parameters: codes, names, parameter counts and draws.
#pragma once

#include <string>

class Random;

enum PriorType {
  PRIOR_NONE = 0,
  PRIOR_FIXED = 1,
  PRIOR_UNIFORM = 2,
  PRIOR_IMPROPER_UNIFORM = 3,
  PRIOR_EXPONENTIAL = 4,
  PRIOR_GAMMA = 5,
  PRIOR_EXPONENTIAL_RATIO = 6,
  PRIOR_INVERSE = 7,
  PRIOR_IMPROPER_INVERSE = 8,
  PRIOR_LOG_NORMAL = 9
};

// Converts `name` to lower case in place and returns its code (empty text 0). Otherwise fatal,
// naming the option (`parameter` + "Prior"), showing the name as given and listing the known
// names.
int priorCode(std::string& name, const std::string& parameter);

// The known prior names, in code order, separated by ", ".
std::string knownPriorNames();

// Number of parameters code 0..9 requires: 0, 1, 2, 0, 1, 2, 0, 2, 0, 2.
int priorParameterCount(int code);

// The option name of code 0..9 ("" for 0 and for codes outside the table).
const char* priorName(int code);

// Draws a starting value from the prior `code` with parameters p0, p1. Fatal
// "Veltrane::initialize(): cannot draw from the prior on <parameter>" for codes without a draw.
double drawFromPrior(int code, double p0, double p1, const std::string& parameter, Random& random);
