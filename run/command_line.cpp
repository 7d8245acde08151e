// The program's own command-line words.
#include "run/command_line.h"

#include <iostream>
#include <string>
#include <vector>

#include "config/argument_wizard.h"
#include "config/control_wizard.h"
#include "config/option_help.h"
#include "config/run_options.h"
#include "foundation/diagnostics.h"
#include "foundation/version.h"
#include "run/control_template.h"

std::string usageText() {
  return "usage: veltrane CONTROL_FILE [-option value ...]\n"
         "       veltrane --template ALIGNMENT > CONTROL_FILE\n"
         "       veltrane --help [OPTION] | -h | --version\n";
}

namespace {

std::vector<OptionEntry> defaultEntries(RunOptions& defaults) {
  ControlWizard control;
  ArgumentWizard arguments;
  std::vector<OptionEntry> entries;
  registerOptions(control, arguments, defaults, &entries);
  return entries;
}

}  // namespace

std::string helpText() {
  RunOptions defaults;
  return usageText() +
         "\n"
         "Bayesian inference of omega (dN/dS) and rho along a protein-coding alignment.\n"
         "\n"
         "The control file holds lines \"option = value\" (lists comma-separated, '#'\n"
         "starts a comment line). Any option can follow on the command line as\n"
         "\"-option value\" (lists as several arguments, or \"-option=v1,v2\", which also\n"
         "takes negative numbers: -fields=-1,0,5); the command line wins. Labels are\n"
         "case-insensitive; \"none\" below means no default, and \"(required)\" marks what\n"
         "every run must set.\n"
         "\n"
         "  --template ALIGNMENT  write a control file for ALIGNMENT, ready to run\n"
         "  --help, -h            print this text\n"
         "  --help OPTION         explain one option\n"
         "  --version             print the version\n"
         "\n"
         "Options, by task:\n" +
         optionHelp(defaultEntries(defaults));
}

std::string optionHelpText(const std::string& option) {
  RunOptions defaults;
  const std::vector<OptionEntry> entries = defaultEntries(defaults);
  for (const OptionEntry& e : entries) {
    if (toLower(e.key) == toLower(option)) return optionParagraph(e);
  }
  ControlWizard control;
  ArgumentWizard arguments;
  registerOptions(control, arguments, defaults);
  const std::string near = control.registry().closest(option);
  error("veltrane --help: there is no option " + option +
        (near.empty() ? std::string() : "; did you mean " + near + "?") +
        " veltrane --help lists them all");
}

std::string versionText() { return std::string("veltrane ") + VELTRANE_VERSION + "\n"; }

bool handleProgramWords(int argc, char** argv) {
  if (argc < 2) return false;
  const std::string word = argv[1];
  if (word == "--help" || word == "-h") {
    if (argc > 3) error("SYNTAX: veltrane --help [OPTION]");
    std::cout << (argc == 3 ? optionHelpText(argv[2]) : helpText());
    return true;
  }
  if (word == "--version") {
    std::cout << versionText();
    return true;
  }
  if (word == "--template") {
    if (argc != 3) error("SYNTAX: veltrane --template ALIGNMENT");
    std::cout << controlTemplate(argv[2]);
    return true;
  }
  return false;
}
