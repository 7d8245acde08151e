// Lower-casing of labels and keywords; strict reading of numeric values.
#include "config/option_types.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "foundation/diagnostics.h"

namespace {

// Lower-cases labels, reads numbers strictly and words the messages for values that fail. Both
// number readers follow one path: skip leading blanks, check the first character, let the C
// library convert, then require that nothing but blanks or a permitted comment is left. They write
// the caller's value only on success, so a failed read leaves the earlier value in place.
bool isBlank(char c) { return c == ' ' || c == '\t'; }

// True when `rest` holds only blanks, or blanks and then a comment when one is allowed.
bool onlyBlanksOrComment(const char* rest, bool commentAllowed) {
  for (; *rest != '\0'; ++rest) {
    if (commentAllowed && *rest == '#') return true;
    if (!isBlank(*rest)) return false;
  }
  return true;
}

const char* skipBlanks(const char* p) {
  while (isBlank(*p)) ++p;
  return p;
}

}  // namespace

std::string toLower(std::string text) {
  for (char& c : text) {
    // Compares against the letter range directly, so the result does not depend on the locale and
    // bytes outside ASCII pass through unchanged.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

NumberRead readWholeNumber(const std::string& text, bool commentAllowed, int& value) {
  const char* start = skipBlanks(text.c_str());
  // strtol would skip other white space and accept nothing at all as 0.
  if (*start == '\0' ||
      !(std::isdigit(static_cast<unsigned char>(*start)) || *start == '-' || *start == '+')) {
    return NumberRead::NotANumber;
  }
  char* end = nullptr;
  // The C library sets errno on a range error but does not clear it on success, so an old ERANGE
  // would otherwise be taken for this call's result.
  errno = 0;
  const long parsed = std::strtol(start, &end, 10);
  // The leftover text is judged before the range. For "1e5" strtol stops at the 'e', and for
  // "99999999999x" the 'x' makes it NotANumber, not OutOfRange.
  if (end == start || !onlyBlanksOrComment(end, commentAllowed)) return NumberRead::NotANumber;
  // Both tests are needed because the width of long varies: where it is wider than int, 3000000000
  // parses without error and fails the comparison; where it is equally wide, strtol reports
  // ERANGE.
  if (errno == ERANGE || parsed < INT_MIN || parsed > INT_MAX) return NumberRead::OutOfRange;
  value = static_cast<int>(parsed);
  return NumberRead::Ok;
}

NumberRead readRealNumber(const std::string& text, bool commentAllowed, double& value) {
  const char* start = skipBlanks(text.c_str());
  // strtod skips line breaks and other white space itself, so these are refused here to leave
  // space and tab as the sole blanks.
  if (*start == '\0' || std::isspace(static_cast<unsigned char>(*start))) {
    return NumberRead::NotANumber;
  }
  char* end = nullptr;
  errno = 0;
  const double parsed = std::strtod(start, &end);
  if (end == start || !onlyBlanksOrComment(end, commentAllowed)) return NumberRead::NotANumber;
  // ERANGE can also signal underflow, so the result must be infinite as well: "1e999" is
  // OutOfRange, while "1e-999" is stored as the tiny or zero result. A literal "inf" sets no error
  // and is accepted.
  if (errno == ERANGE && std::isinf(parsed)) return NumberRead::OutOfRange;
  value = parsed;
  return NumberRead::Ok;
}

std::string numberReadMessage(NumberRead result, int type, const std::string& text,
                              const std::string& what, const std::string& where) {
  // List elements share the wording of the single type; other codes are described as real numbers.
  const bool whole = type == TP_INT || type == TP_VEC_INT;
  std::string message = "the value \"" + printable(text) + "\" of " + what + " " + where + " is ";
  if (result == NumberRead::OutOfRange) {
    return message + (whole ? "out of range (whole numbers from " + std::to_string(INT_MIN) +
                                  " to " + std::to_string(INT_MAX) + ")"
                            : std::string("out of range (beyond the largest real number)"));
  }
  return message + (whole ? "not a whole number" : "not a number");
}

std::string optionTypeName(int type) {
  switch (type) {
    case TP_INT:
      return "int";
    case TP_DOUBLE:
      return "real";
    case TP_STRING:
      return "text";
    case TP_VEC_INT:
      return "list of ints";
    case TP_VEC_DOUBLE:
      return "list of reals";
    case TP_EXT_VEC_DOUBLE:
      return "file of reals";
    case TP_VEC_STRING:
      return "list of texts";
    default:
      return "unknown";
  }
}
