// Entry point: checks the command line (--help, --version and --template answered at once),
// builds the main object and the generator, runs.
#include <memory>

#include "foundation/diagnostics.h"
#include "foundation/random.h"
#include "run/command_line.h"
#include "run/veltrane.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    error(
        "SYNTAX: veltrane CONTROL_FILE [-option value ...]\n"
        "veltrane --template ALIGNMENT > run.ini writes a control file; veltrane --help lists "
        "the options");
  }
  if (handleProgramWords(argc, argv)) return 0;
  auto veltrane = std::make_unique<Veltrane>();
  auto random = std::make_unique<Random>();
  const int status = veltrane->run(argc - 1, argv + 1, random.get(), argv[1]);
  random.reset();
  veltrane.reset();
  return status;
}
