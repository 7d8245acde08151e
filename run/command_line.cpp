// The program's own command-line words.
#include "run/command_line.h"

#include <sys/stat.h>

#include <cctype>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "config/argument_wizard.h"
#include "config/control_wizard.h"
#include "config/option_help.h"
#include "config/run_options.h"
#include "foundation/diagnostics.h"
#include "foundation/version.h"
#include "run/control_template.h"
#include "sequence/alignment_file.h"

// Ends with a newline because helpText() appends its own text directly; the extra newline there
// becomes a blank line.
std::string usageText() {
  return "usage: veltrane CONTROL_FILE [-option value ...]\n"
         "       veltrane --template ALIGNMENT > CONTROL_FILE\n"
         "       veltrane --help [OPTION] | -h | --version\n";
}

namespace {

// Registers the options into two wizards that live only for this call and keeps just the entries
// collected on the way. The caller owns `defaults`, and both callers keep it alive for as long as
// they use the entries.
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

// Compares names with case folded on both sides, and the first match gives the paragraph. After a
// miss the function has no return value to give, so it relies on error() not returning.
std::string optionHelpText(const std::string& option) {
  RunOptions defaults;
  const std::vector<OptionEntry> entries = defaultEntries(defaults);
  for (const OptionEntry& e : entries) {
    if (toLower(e.key) == toLower(option)) return optionParagraph(e);
  }
  // defaultEntries() discards its wizards, so the options are registered again here to fill a
  // registry that closest() can search.
  ControlWizard control;
  ArgumentWizard arguments;
  registerOptions(control, arguments, defaults);
  const std::string near = control.registry().closest(option);
  error("veltrane --help: there is no option " + option +
        (near.empty() ? std::string() : "; did you mean " + near + "?") +
        " veltrane --help lists them all");
}

std::string versionText() { return std::string("veltrane ") + VELTRANE_VERSION + "\n"; }

// Returns the name of a control file to run in place of the alignment, or an empty string when the
// single argument is not taken for an alignment. With any other number of arguments it touches no
// file.
std::string controlFileOfAlignment(int argc, char** argv) {
  if (argc != 2) return "";
  const std::string alignment = argv[1];
  // Only a regular file is looked into: a control file from a pipe gives its text only once.
  struct stat info {};
  // stat() follows symbolic links, so a link to a regular file passes; a path that cannot be
  // examined gives the empty string.
  if (stat(alignment.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return "";
  // A FASTA file begins with '>'; PHYLIP and NEXUS files are told by their content.
  if (alignmentFormat(alignment) == AlignmentFormat::Fasta) {
    std::ifstream in(alignment.c_str(), std::ios::binary);
    char c = 0;
    // Skips leading white space, leaving the first other character in `c`. An empty or blank file
    // ends the loop with the stream failed, which the next test turns away. The cast is needed
    // because isspace() is undefined for negative char values.
    while (in.get(c) && std::isspace(static_cast<unsigned char>(c))) {
    }
    if (!in || c != '>') return "";
  }
  const std::string text = controlTemplate(alignment);
  const std::string name = templateStem(alignment) + ".ini";
  std::ifstream existing(name.c_str(), std::ios::binary);
  if (existing.is_open()) {
    std::stringstream held;
    held << existing.rdbuf();
    // The comparison is byte for byte, so a control file edited by even one character stops the
    // program instead of being overwritten or run unnoticed. An identical one is reused without
    // being written again.
    if (held.str() != text) {
      error("Veltrane::template(): " + name +
            " exists and is not the control file the template writes for " + alignment +
            ": run it with veltrane " + name + ", or move it away");
    }
    std::cout << "Running " << name << ", the control file of " << alignment
              << " written earlier by the template" << std::endl;
    return name;
  }
  std::ofstream out(name.c_str(), std::ios::binary);
  out << text;
  // Closing before the test flushes the buffer, so a write that fails only then, as on a full
  // disk, is still reported.
  out.close();
  if (!out) error("Veltrane::template(): cannot write " + name);
  std::cout << "Wrote " << name << ", the control file of " << alignment
            << " from the template; running it (run it again with veltrane " << name << ")"
            << std::endl;
  return name;
}

// Returns true when the word was handled and its text printed, false when the arguments are left
// to the caller. Only the first argument is examined: "veltrane run.ini --help" gives false.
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
