// The command-line option reader: "-label value..." arguments stored into registered destinations.
#pragma once

#include <string>
#include <vector>

#include "config/option_registry.h"
#include "config/option_types.h"

class ArgumentWizard {
 public:
  // No labels; echo on.
  ArgumentWizard();

  // Registers `label` (case-insensitive) with a type code and a destination of the matching
  // alternative, replacing an earlier registration. A destination that does not fit is fatal.
  void add_label(const std::string& label, int type, OptionDestination dest);

  // When on, every stored value is reported on standard output.
  void set_echo(bool echo);

  // Reads every option of argv[1..argc-1] (argv[0], the control-file name, is skipped). Each
  // option is '-' + label followed by its value, or by the values up to the next argument that
  // begins with '-' for a vector. Malformed input is fatal through error().
  void read_arguments(int argc, char** argv);

 private:
  std::string read_label();
  void function_get_single(const std::string& label, const OptionTarget& target);
  void function_get_vector(const std::string& label, const OptionTarget& target);

  int count_;
  std::vector<std::string> arguments_;
  int position_;
  OptionRegistry registry_;
  bool echo_;
};
