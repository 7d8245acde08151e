// Entry point: checks the command line (--help, --version and --template answered at once; an
// alignment alone runs the control file its template writes), then runs several chains when the
// options ask for them, or builds the main object and the generator and runs.
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <new>

#include "foundation/diagnostics.h"
#include "foundation/random.h"
#include "run/chains.h"
#include "run/command_line.h"
#include "run/veltrane.h"

namespace {

// An allocation the process cannot have (beyond an address-space limit the estimate did not
// foresee) ends the run with a message and the status of every fatal error, not an abort. Nothing
// here allocates.
[[noreturn]] void outOfMemory() {
  std::cout.flush();
  static const char kMessage[] =
      "ERROR: Veltrane: out of memory: the run needs more memory than this process may have "
      "(use fewer orderings or heated chains, or the fast likelihood)\n";
  (void)!write(STDOUT_FILENO, kMessage, sizeof kMessage - 1);
  _exit(13);
}

}  // namespace

int main(int argc, char** argv) {
  std::set_new_handler(outOfMemory);
  if (argc < 2) {
    error(
        "SYNTAX: veltrane CONTROL_FILE [-option value ...]\n"
        "veltrane --template ALIGNMENT > run.ini writes a control file; veltrane --help lists "
        "the options");
  }
  if (handleProgramWords(argc, argv)) return 0;
  // `veltrane ALIGNMENT`: the run of the control file its template writes.
  std::string written = controlFileOfAlignment(argc, argv);
  char* ownArgv[] = {argv[0], written.data(), nullptr};
  if (!written.empty()) {
    argc = 2;
    argv = ownArgv;
  }
  const ChainPlan plan = readChainPlan(argc - 1, argv + 1, argv[1]);
  if (plan.chains > 1) return runChains(plan, argc - 1, argv + 1, argv[1]);
  auto veltrane = std::make_unique<Veltrane>();
  veltrane->setControlText(&plan.controlText);
  auto random = std::make_unique<Random>();
  int status = veltrane->run(argc - 1, argv + 1, random.get(), argv[1]);
  // summary = PREFIX: the summary of the one chain, after its tuned iterations (or a tenth).
  if (status == 0 && !plan.summary.empty()) status = summarizeOneChain(*veltrane, plan.summary);
  random.reset();
  veltrane.reset();
  return status;
}
