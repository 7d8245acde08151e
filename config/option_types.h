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
using OptionDestination =
    std::variant<std::monostate, int*, double*, std::string*, std::vector<int>*,
                 std::vector<double>*, std::vector<std::string>*>;

struct OptionTarget {
  int type = TP_UNKNOWN;
  OptionDestination destination;
  std::string name;  // the label as registered (its documented spelling)
};

// Lower-case copy of a label or keyword (ASCII).
std::string toLower(std::string text);

// How a value text reads as a number of an option's type.
enum class NumberRead { Ok, NotANumber, OutOfRange };

// Reads the whole of `text` as a decimal whole number of type int: blanks (space, tab) may come
// before and after it; with `commentAllowed` a '#' after the number starts a comment that is
// ignored. "1e5", "100,000", "twenty" and "" are NotANumber; values beyond int are OutOfRange.
NumberRead readWholeNumber(const std::string& text, bool commentAllowed, int& value);

// The same for a real number (anything strtod reads, "inf" and "nan" included); a magnitude
// beyond the largest double is OutOfRange, an underflow reads as the nearest double.
NumberRead readRealNumber(const std::string& text, bool commentAllowed, double& value);

// The message of a value that did not read: `what` names the option (for example "niter" or
// "fields (element 2)"), `where` the place ("on line 5 of run.ini", "in argument 3").
std::string numberReadMessage(NumberRead result, int type, const std::string& text,
                              const std::string& what, const std::string& where);

// "int", "real", "text", "list of ints", "list of reals", "file of reals", "list of texts".
std::string optionTypeName(int type);
