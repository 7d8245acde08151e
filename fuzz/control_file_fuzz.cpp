// Fuzzing harness: the control-file reader with the run's option table.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "config/argument_wizard.h"
#include "config/control_wizard.h"
#include "config/run_options.h"
#include "fuzz/fuzz_support.h"

// Each input becomes the whole text of a control file, parsed from memory against fresh options;
// the start-up, done once per process, turns fatal reports into FuzzFatal, so a rejected file ends
// its input normally.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = (fuzzStartUp(), true);
  (void)ready;
  RunOptions options;
  ControlWizard control;
  ArgumentWizard arguments;
  registerOptions(control, arguments, options);
  control.set_echo(true);
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  try {
    control.read_stream(in);
  } catch (const FuzzFatal&) {
  }
  return 0;
}
