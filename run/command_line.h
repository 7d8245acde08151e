// The program's own command-line words: --help, --version and --template.
#pragma once

#include <string>

// The usage lines, printed for --help and at the top of its text.
std::string usageText();

// Usage, how options are given, and the table of every registered option with its type and
// default (from the option registry, so every option appears).
std::string helpText();

// "veltrane VERSION".
std::string versionText();

// When argv[1] is --help or -h, --version, or --template ALIGNMENT, prints what it asks for on
// standard output and returns true (the program then ends with status 0); a --template without
// exactly one alignment is fatal. Returns false for anything else: a run.
bool handleProgramWords(int argc, char** argv);

// `veltrane ALIGNMENT`: when argv[1] is the only word and names a regular file that is a FASTA
// alignment (its first character that is no blank is '>'), writes the control file of its template
// as STEM.ini in the working folder (kept when it already holds exactly that text; fatal when it
// holds another) and returns that name, which the program then runs. Returns "" otherwise.
std::string controlFileOfAlignment(int argc, char** argv);
