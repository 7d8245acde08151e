// The program's own command-line words: --help, --version and --template.
#pragma once

#include <string>

// The usage lines, printed for --help and at the top of its text.
std::string usageText();

// Usage, how options are given, and every registered option grouped by task, with its type,
// default, meaning and accepted values (from the option table, so every option appears).
std::string helpText();

// The paragraph of one option (its label in any letter case). Fatal for an unknown option,
// naming the closest label.
std::string optionHelpText(const std::string& option);

// "veltrane VERSION".
std::string versionText();

// When argv[1] is --help or -h (perhaps followed by an option), --version, or --template ALIGNMENT,
// prints what it asks for on standard output and returns true (the program then ends with status
// 0); a --template without exactly one alignment is fatal. Returns false for anything else: a run.
bool handleProgramWords(int argc, char** argv);
