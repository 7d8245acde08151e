// The command-line option reader.
#include "config/argument_wizard.h"

#include <cstdio>
#include <iostream>
#include <sstream>

#include "foundation/diagnostics.h"

namespace {

constexpr char kOptionPrefix = '-';

// Stream extraction as the stream itself does it: leading blanks skipped, longest valid prefix.
template <class T>
bool extract(const std::string& text, T& value) {
  std::istringstream stream(text);
  stream >> value;
  return !stream.fail();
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
        error("ArgumentWizard:: TP_EXT_VEC_DOUBLE not available");
      default:
        // The value, if any, is not consumed: it is read as the next label.
        if (echo_ && !label.empty()) std::printf("Label \"%s\" not recognised.\n", label.c_str());
        break;
    }
  }
  if (echo_) std::cout << "Finished reading in control file.\n\n";
}

std::string ArgumentWizard::read_label() {
  if (position_ >= count_) {
    error("Syntax error in ArgumentWizard::read_label: exceeded number of arguments");
  }
  const std::string& argument = arguments_[position_];
  if (argument.empty() || argument[0] != kOptionPrefix) {
    error("Syntax error in ArgumentWizard::read_label: option must be prefixed with a '-'");
  }
  ++position_;
  return toLower(argument.substr(1));
}

void ArgumentWizard::function_get_single(const std::string& label, const OptionTarget& target) {
  if (position_ >= count_) {
    error("Syntax error in ArgumentWizard::function_get_single(): exceeded number of arguments");
  }
  const std::string& argument = arguments_[position_];
  bool parsed = true;
  if (target.type == TP_INT) {
    int& value = *std::get<int*>(target.destination);
    parsed = extract(argument, value);
    if (parsed && echo_) std::cout << label << " = " << value << "\n";
  } else if (target.type == TP_DOUBLE) {
    double& value = *std::get<double*>(target.destination);
    parsed = extract(argument, value);
    if (parsed && echo_) std::cout << label << " = " << value << "\n";
  } else {
    std::string& value = *std::get<std::string*>(target.destination);
    value = argument;
    if (echo_) std::cout << label << " = " << value << "\n";
  }
  if (!parsed) {
    error("Syntax error in ArgumentWizard::function_get_single(): value \"" + argument +
          "\" of option -" + label + " is not a number");
  }
  ++position_;
}

void ArgumentWizard::function_get_vector(const std::string& label, const OptionTarget& target) {
  if (position_ >= count_) {
    error("Syntax error in ArgumentWizard::function_get_vector(): exceeded number of arguments");
  }
  std::vector<int>* ints = target.type == TP_VEC_INT ? std::get<std::vector<int>*>(target.destination)
                                                     : nullptr;
  std::vector<double>* doubles =
      target.type == TP_VEC_DOUBLE ? std::get<std::vector<double>*>(target.destination) : nullptr;
  if (ints != nullptr) ints->clear();
  if (doubles != nullptr) doubles->clear();
  if (echo_) std::cout << label << " = ";
  while (position_ < count_ && !(arguments_[position_].size() > 0 &&
                                  arguments_[position_][0] == kOptionPrefix)) {
    const std::string& argument = arguments_[position_];
    if (ints != nullptr) {
      int value = 0;
      extract(argument, value);
      ints->push_back(value);
    } else {
      double value = 0.0;
      extract(argument, value);
      doubles->push_back(value);
    }
    if (echo_) std::cout << argument << " ";
    ++position_;
  }
  if (echo_) std::cout << "\n";
}
