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
  // begins with '-' for a vector; "-label=value" gives the value in the same argument (a list
  // then separated by commas, so "-fields=-1,0,5" gives negative elements). A number must be
  // the whole argument. An unknown label is warned about with its position and the closest known
  // label, and the arguments up to the next option go with it. Malformed input is fatal through
  // error().
  void read_arguments(int argc, char** argv);

  // The registered labels.
  const OptionRegistry& registry() const { return registry_; }

 private:
  std::string read_label();
  void function_get_single(const std::string& label, const OptionTarget& target);
  void function_get_vector(const std::string& label, const OptionTarget& target);
  void store_vector(const std::string& label, const OptionTarget& target,
                    const std::vector<std::string>& elements, int firstArgument);
  void skip_unknown(const std::string& label);
  bool is_option(int position) const;
  // "in argument N" (the control file is argument 1).
  static std::string place(int position);

  int count_;
  std::vector<std::string> arguments_;
  int position_;
  OptionRegistry registry_;
  bool echo_;
  bool attached_ = false;      // the label being read came as "-label=value"
  std::string attachedValue_;  // its value
  int labelPosition_ = 0;      // argument index of the label being read
};
