// Fuzzing harness: the command-line reader with the run's option table. The input is split at
// NUL bytes into the arguments after the control-file name.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "config/argument_wizard.h"
#include "config/control_wizard.h"
#include "config/run_options.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = (fuzzStartUp(), true);
  (void)ready;
  std::vector<std::string> words{"control.ini"};
  std::string word;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      words.push_back(word);
      word.clear();
    } else {
      word += static_cast<char>(data[i]);
    }
  }
  if (!word.empty()) words.push_back(word);
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(&w[0]);
  argv.push_back(nullptr);

  RunOptions options;
  ControlWizard control;
  ArgumentWizard arguments;
  registerOptions(control, arguments, options);
  arguments.set_echo(true);
  try {
    arguments.read_arguments(static_cast<int>(words.size()), argv.data());
  } catch (const FuzzFatal&) {
  }
  return 0;
}
