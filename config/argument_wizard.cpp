// The command-line option reader.
#include "config/argument_wizard.h"

#include <cstdio>
#include <iostream>
#include <sstream>

#include "foundation/diagnostics.h"

namespace {

// Turns command-line arguments into values written straight through the pointers registered for
// their labels. read_arguments walks one shared cursor, position_: read_label consumes the option
// and splits off a value attached with '=', the registry gives the label's type, and that type
// picks the reader that consumes the values. attached_, attachedValue_ and labelPosition_ describe
// the current option and hold only until the next read_label. Labels have to be registered before
// reading, or their options are skipped with a warning.
constexpr char kOptionPrefix = '-';
constexpr char kValueSeparator = '=';
constexpr char kElementSeparator = ',';

// Empty pieces are kept, so n commas give n + 1 elements: "1,,2" becomes "1", "", "2", and the
// empty one reaches the number reader instead of vanishing.
std::vector<std::string> splitElements(const std::string& text) {
  std::vector<std::string> elements;
  std::string element;
  for (char c : text) {
    if (c == kElementSeparator) {
      elements.push_back(element);
      element.clear();
    } else {
      element += c;
    }
  }
  elements.push_back(element);
  return elements;
}

}  // namespace

ArgumentWizard::ArgumentWizard() : count_(0), position_(1), echo_(true) {}

void ArgumentWizard::add_label(const std::string& label, int type, OptionDestination dest) {
  if (!registry_.add(label, type, dest)) {
    error("ArgumentWizard::add_label(): destination of label \"" + label +
          "\" does not match type " + std::to_string(type));
  }
}

void ArgumentWizard::set_echo(bool echo) { echo_ = echo; }

void ArgumentWizard::read_arguments(int argc, char** argv) {
  count_ = argc;
  arguments_.assign(argv, argv + argc);
  position_ = 1;
  while (position_ < count_) {
    const std::string label = read_label();
    const OptionTarget target = registry_.find(label);
    switch (target.type) {
      case TP_INT:
      case TP_DOUBLE:
      case TP_STRING:
        function_get_single(label, target);
        break;
      case TP_VEC_INT:
      case TP_VEC_DOUBLE:
        function_get_vector(label, target);
        break;
      case TP_EXT_VEC_DOUBLE:
        // Neither this type nor the next has a command-line form. error() is fatal, so control
        // does not run on into the following case.
        error("ArgumentWizard:: TP_EXT_VEC_DOUBLE not available");
      case TP_VEC_STRING:
        error("ArgumentWizard:: TP_VEC_STRING not available");
      default:
        skip_unknown(label);
        break;
    }
  }
  if (echo_) std::cout << "Finished reading in control file.\n\n";
}

std::string ArgumentWizard::place(int position) {
  return "in argument " + std::to_string(position + 1);
}

// Looks at the first character alone, so "-5" counts as an option too and ends a list of separate
// arguments. The caller must have checked that position is below count_.
bool ArgumentWizard::is_option(int position) const {
  const std::string& argument = arguments_[position];
  return !argument.empty() && argument[0] == kOptionPrefix;
}

// Consumes one option and returns its label in lower case. The first '=' splits it: for "-Rho=0.5"
// the separator is at 4, so the label is the 3 characters after '-', "rho", and the attached value
// is "0.5".
std::string ArgumentWizard::read_label() {
  if (position_ >= count_) {
    error("Syntax error in ArgumentWizard::read_label: exceeded number of arguments");
  }
  const std::string& argument = arguments_[position_];
  // A second value after a single-valued option ends here: in "-n 3 4" the reader takes 3, and 4
  // is then found where an option is due.
  if (argument.empty() || argument[0] != kOptionPrefix) {
    error("Syntax error in ArgumentWizard::read_label: option must be prefixed with a '-' (\"" +
          printable(argument) + "\" " + place(position_) + ")");
  }
  labelPosition_ = position_;
  ++position_;
  const std::size_t separator = argument.find(kValueSeparator);
  attached_ = separator != std::string::npos;
  attachedValue_ = attached_ ? argument.substr(separator + 1) : std::string();
  return toLower(argument.substr(1, attached_ ? separator - 1 : std::string::npos));
}

// Consumes the values along with the label; otherwise read_label would find the first of them
// where an option is due and stop the run.
void ArgumentWizard::skip_unknown(const std::string& label) {
  const std::string written = arguments_[labelPosition_].substr(
      0, attached_ ? arguments_[labelPosition_].find(kValueSeparator) : std::string::npos);
  std::vector<std::string> values;
  if (attached_) values.push_back(attachedValue_);
  while (position_ < count_ && !is_option(position_)) values.push_back(arguments_[position_++]);
  std::string message =
      "unknown option " + printable(written) + " " + place(labelPosition_) + " ignored";
  if (!values.empty()) {
    message += values.size() == 1 ? " with its value" : " with its values";
    for (const std::string& v : values) message += " " + printable(v);
  }
  const std::string near = registry_.closest(label);
  if (!near.empty()) message += "; did you mean -" + near + "?";
  double number = 0;
  // Given "-fields -1 0 5", the vector reader stops at "-1", which then arrives here as the
  // unknown label "1". A label that reads as a number is the sign of this.
  if (!attached_ && readRealNumber(label, false, number) == NumberRead::Ok) {
    message += "; a negative value in a list goes after '=', as in -fields=-1,0,5";
  }
  warning(message);
}

// Takes the next argument whatever it begins with, so "-shift -3" can store -3, unlike a vector,
// where a leading '-' ends the list.
void ArgumentWizard::function_get_single(const std::string& label, const OptionTarget& target) {
  if (!attached_ && position_ >= count_) {
    error("Syntax error in ArgumentWizard::function_get_single(): exceeded number of arguments");
  }
  const int valuePosition = attached_ ? labelPosition_ : position_;
  const std::string& argument = attached_ ? attachedValue_ : arguments_[position_];
  NumberRead result = NumberRead::Ok;
  if (target.type == TP_INT) {
    int& value = *std::get<int*>(target.destination);
    result = readWholeNumber(argument, false, value);
    if (result == NumberRead::Ok && echo_) std::cout << label << " = " << value << "\n";
  } else if (target.type == TP_DOUBLE) {
    double& value = *std::get<double*>(target.destination);
    result = readRealNumber(argument, false, value);
    if (result == NumberRead::Ok && echo_) std::cout << label << " = " << value << "\n";
  } else {
    std::string& value = *std::get<std::string*>(target.destination);
    value = argument;
    if (echo_) std::cout << label << " = " << value << "\n";
  }
  if (result != NumberRead::Ok) {
    error(
        numberReadMessage(result, target.type, argument, "-" + target.name, place(valuePosition)));
  }
  // An attached value was consumed with its label in read_label; moving again would skip the next
  // argument.
  if (!attached_) ++position_;
}

void ArgumentWizard::function_get_vector(const std::string& label, const OptionTarget& target) {
  if (attached_) {
    store_vector(label, target, splitElements(attachedValue_), -1);
    return;
  }
  if (position_ >= count_) {
    error("Syntax error in ArgumentWizard::function_get_vector(): exceeded number of arguments");
  }
  const int first = position_;
  std::vector<std::string> elements;
  while (position_ < count_ && !is_option(position_)) elements.push_back(arguments_[position_++]);
  store_vector(label, target, elements, first);
}

// `firstArgument` is the argument of the first element, or -1 when all come in the label's.
void ArgumentWizard::store_vector(const std::string& label, const OptionTarget& target,
                                  const std::vector<std::string>& elements, int firstArgument) {
  // Exactly one of the two pointers is set, since read_arguments sends only these two vector types
  // here; the else branch below relies on it.
  std::vector<int>* ints =
      target.type == TP_VEC_INT ? std::get<std::vector<int>*>(target.destination) : nullptr;
  std::vector<double>* doubles =
      target.type == TP_VEC_DOUBLE ? std::get<std::vector<double>*>(target.destination) : nullptr;
  if (ints != nullptr) ints->clear();
  if (doubles != nullptr) doubles->clear();
  if (echo_) std::cout << label << " = ";
  for (std::size_t e = 0; e < elements.size(); ++e) {
    const std::string& argument = elements[e];
    NumberRead result;
    if (ints != nullptr) {
      int value = 0;
      result = readWholeNumber(argument, false, value);
      if (result == NumberRead::Ok) ints->push_back(value);
    } else {
      double value = 0.0;
      result = readRealNumber(argument, false, value);
      if (result == NumberRead::Ok) doubles->push_back(value);
    }
    if (result != NumberRead::Ok) {
      // Separate elements have their own arguments: with the first at index 3, element 3 (e = 2)
      // is at index 5 and reported as argument 6. Attached ones share the label's argument.
      const int where = firstArgument < 0 ? labelPosition_ : firstArgument + static_cast<int>(e);
      error(numberReadMessage(result, target.type, argument,
                              "-" + target.name + " (element " + std::to_string(e + 1) + ")",
                              place(where)));
    }
    if (echo_) std::cout << argument << " ";
  }
  if (echo_) std::cout << "\n";
}
