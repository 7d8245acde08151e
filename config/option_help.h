// Texts about the registered options: each one's default as text and the option table of --help.
#pragma once

#include <string>
#include <vector>

#include "config/option_registry.h"
#include "config/run_options.h"

// The value a destination holds, as text: reals to six significant digits (as the console
// prints them), lists comma-separated; "none" for an integer or real still holding the unset
// value, an empty text or an empty list.
std::string optionValueText(const OptionTarget& target);

// One line per registered option, in registration order: its label, its type and its default
// (the value its destination holds now), in aligned columns under a header line.
std::string optionTable(const OptionRegistry& registry);

// The option list of --help: under a header line, the options grouped by task (in the order of
// OptionGroup, registration order within a group), each a line of its label, its type in words
// and its default, then its meaning and accepted values, wrapped and indented.
std::string optionHelp(const std::vector<OptionEntry>& entries);

// The paragraph of --help OPTION: label, type, default and task, then the meaning, the accepted
// values and any further sentences, wrapped.
std::string optionParagraph(const OptionEntry& entry);

// The name of a task group as --help shows it.
const char* optionGroupName(OptionGroup group);
