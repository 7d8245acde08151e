// Texts about the registered options: each one's default as text and the option table of --help.
#pragma once

#include <string>

#include "config/option_registry.h"

// The value a destination holds, as text: reals to six significant digits (as the console
// prints them), lists comma-separated; "none" for an integer or real still holding the unset
// value, an empty text or an empty list.
std::string optionValueText(const OptionTarget& target);

// One line per registered option, in registration order: its label, its type and its default
// (the value its destination holds now), in aligned columns under a header line.
std::string optionTable(const OptionRegistry& registry);
