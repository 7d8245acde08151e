// The control-file reader.
#include "config/control_wizard.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>

#include "foundation/diagnostics.h"

namespace {

constexpr int kLineFeed = 10;
constexpr int kCarriageReturn = 13;
constexpr int kSpace = 32;
constexpr int kEndOfFileValue = -1;  // also what a byte 0xFF reads as
constexpr int kQuote = '"';

// "-1.#INF" stores this NaN (signalling-NaN bit pattern), not negative infinity.
constexpr std::uint64_t kMinusInfTokenBits = 0x7FF0000000000001ULL;

const char* const kPositiveInfinityToken = "1.#INF";
const char* const kQuietNanToken = "-1.#IND";
const char* const kMinusInfinityToken = "-1.#INF";
const char* const kExternalFileLabel = "Opening external file";

double specialOrAtof(const std::string& token) {
  if (token == kPositiveInfinityToken) return std::numeric_limits<double>::infinity();
  if (token == kQuietNanToken) return std::numeric_limits<double>::quiet_NaN();
  if (token == kMinusInfinityToken) {
    double value;
    std::memcpy(&value, &kMinusInfTokenBits, sizeof value);
    return value;
  }
  return std::atof(token.c_str());
}

}  // namespace

ControlWizard::ControlWizard()
    : lineEnd_{kLineFeed, kCarriageReturn},
      separator_{'='},
      blank_{kSpace, kLineFeed, kCarriageReturn, kEndOfFileValue},
      elementSeparator_{','},
      comment_{'#'},
      echo_(true) {}

void ControlWizard::add_label(const std::string& label, int type, OptionDestination dest) {
  if (!registry_.add(label, type, dest)) {
    controlWizardError("add_label(): destination of label \"" + label +
                       "\" does not match type " + std::to_string(type));
  }
}

void ControlWizard::set_echo(bool echo) { echo_ = echo; }

void ControlWizard::read_file(const std::string& filename) {
  std::ifstream in(filename.c_str());
  if (!in.is_open()) controlWizardError("File not found");
  read_stream(in);
  in.close();
}

void ControlWizard::read_stream(std::istream& in) {
  while (in) {
    std::string label;
    if (read_label(in, label)) read_value(in, label);
  }
  if (echo_) std::printf("Finished reading in control file.\n\n");
}

bool ControlWizard::next_char(std::istream& in, int& c) {
  const int raw = in.get();
  if (raw == std::char_traits<char>::eof()) return false;
  c = static_cast<signed char>(static_cast<unsigned char>(raw));
  return true;
}

bool ControlWizard::in_class(const std::vector<int>& characterClass, int c) {
  for (int member : characterClass) {
    if (member == c) return true;
  }
  return false;
}

bool ControlWizard::read_label(std::istream& in, std::string& label) {
  label.clear();
  int c;
  while (next_char(in, c)) {
    if (in_class(lineEnd_, c)) {
      if (!label.empty()) std::printf("Incomplete line \"%s\"\n", label.c_str());
      return false;
    }
    if (in_class(separator_, c)) {
      label = toLower(label);
      return true;
    }
    if (in_class(comment_, c)) {
      discard_line(in);
      return false;
    }
    if (in_class(blank_, c)) continue;
    label += static_cast<char>(c);
  }
  return false;
}

void ControlWizard::read_value(std::istream& in, const std::string& label) {
  const OptionTarget target = registry_.find(label);
  switch (target.type) {
    case TP_INT:
    case TP_DOUBLE:
      function_get_single(in, label, target);
      break;
    case TP_STRING:
      function_get_string(in, label, *std::get<std::string*>(target.destination));
      break;
    case TP_VEC_INT:
    case TP_VEC_DOUBLE:
    case TP_VEC_STRING:
      function_get_vector(in, label, target, target.type);
      break;
    case TP_EXT_VEC_DOUBLE:
      function_get_external_vector_double(in, label, target);
      break;
    default:
      if (echo_ && !label.empty()) std::printf("Label \"%s\" not recognised.\n", label.c_str());
      discard_line(in);
      break;
  }
}

void ControlWizard::function_get_single(std::istream& in, const std::string& label,
                                        const OptionTarget& target) {
  const std::string token = read_token(in);
  if (target.type == TP_INT) {
    int& value = *std::get<int*>(target.destination);
    value = std::atoi(token.c_str());
    if (echo_) std::printf("%s = %d\n", label.c_str(), value);
  } else {
    double& value = *std::get<double*>(target.destination);
    value = specialOrAtof(token);
    if (echo_) std::printf("%s = %g\n", label.c_str(), value);
  }
}

void ControlWizard::function_get_string(std::istream& in, const std::string& label,
                                        std::string& value) {
  value = read_string(in);
  if (echo_) std::printf("%s = %s\n", label.c_str(), value.c_str());
}

void ControlWizard::function_get_vector(std::istream& in, const std::string& label,
                                        const OptionTarget& target, int type) {
  const std::vector<std::string> elements = read_elements(in);
  int stored = 0;
  if (type == TP_VEC_INT) {
    std::vector<int>& values = *std::get<std::vector<int>*>(target.destination);
    values.clear();
    for (const std::string& e : elements) values.push_back(std::atoi(e.c_str()));
    stored = static_cast<int>(values.size());
  } else if (type == TP_VEC_DOUBLE) {
    std::vector<double>& values = *std::get<std::vector<double>*>(target.destination);
    values.clear();
    for (const std::string& e : elements) values.push_back(std::atof(e.c_str()));
    stored = static_cast<int>(values.size());
  } else {
    std::vector<std::string>& values = *std::get<std::vector<std::string>*>(target.destination);
    values.clear();
    for (const std::string& e : elements) values.push_back(e);
    stored = static_cast<int>(values.size());
  }
  if (echo_) std::printf("%s read in %d elements\n", label.c_str(), stored);
}

void ControlWizard::function_get_external_vector_double(std::istream& in,
                                                        const std::string& label,
                                                        const OptionTarget& target) {
  std::string filename;
  function_get_string(in, kExternalFileLabel, filename);
  std::ifstream external(filename.c_str());
  if (!external.is_open()) {
    controlWizardError("function_get_external_vector_double():External file not found");
  }
  if (echo_) std::printf("\t");
  function_get_vector(external, label, target, TP_VEC_DOUBLE);
  external.close();
}

std::string ControlWizard::read_token(std::istream& in) const {
  std::string token;
  int c;
  while (next_char(in, c)) {
    if (in_class(lineEnd_, c)) break;
    if (in_class(blank_, c)) continue;
    token += static_cast<char>(c);
  }
  return token;
}

std::string ControlWizard::read_string(std::istream& in) const {
  std::string value;
  int c;
  // Leading blanks; a line end first means an empty value.
  for (;;) {
    if (!next_char(in, c) || in_class(lineEnd_, c)) return value;
    if (!in_class(blank_, c)) break;
  }
  if (c == kQuote) {
    while (next_char(in, c)) {
      if (in_class(lineEnd_, c)) return value;
      if (c == kQuote) {
        discard_line(in);
        return value;
      }
      value += static_cast<char>(c);
    }
    return value;
  }
  value += static_cast<char>(c);
  while (next_char(in, c)) {
    if (in_class(lineEnd_, c)) return value;
    if (c == kQuote) {
      discard_line(in);
      return value;
    }
    value += static_cast<char>(c);
  }
  return value;
}

std::vector<std::string> ControlWizard::read_elements(std::istream& in) const {
  std::vector<std::string> elements;
  bool last = false;
  while (!last) {
    std::string element;
    int c;
    last = true;
    while (next_char(in, c)) {
      if (in_class(elementSeparator_, c)) {
        last = false;
        break;
      }
      if (in_class(lineEnd_, c)) break;
      if (in_class(blank_, c)) continue;
      element += static_cast<char>(c);
    }
    elements.push_back(element);
  }
  return elements;
}

void ControlWizard::discard_line(std::istream& in) const {
  int c;
  while (next_char(in, c)) {
    if (in_class(lineEnd_, c)) return;
  }
}
