// Texts about the registered options.
#include "config/option_help.h"

#include <cstdio>
#include <vector>

#include "config/run_options.h"

namespace {

// Turns registered options into display text. The table builder copies the registry's entries,
// measures both column widths in a first pass and writes the rows in a second, taking the last
// column from optionValueText. That function reads through the destination pointer at the moment
// of the call, so the table shows defaults only while no reader has stored a value yet.
std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

template <class T, class F>
std::string list(const std::vector<T>& values, F format) {
  if (values.empty()) return "none";
  std::string text;
  for (std::size_t i = 0; i < values.size(); ++i) text += (i ? ", " : "") + format(values[i]);
  return text;
}

std::string padded(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

}  // namespace

std::string optionValueText(const OptionTarget& target) {
  const OptionDestination& d = target.destination;
  if (const auto* p = std::get_if<int*>(&d)) {
    // get_if returns a pointer to the stored pointer, hence the two dereferences; the unset marker
    // is tested first so that it never appears as a number.
    return **p == kOptionUnsetInt ? "none" : std::to_string(**p);
  }
  if (const auto* p = std::get_if<double*>(&d)) {
    return **p == kOptionUnsetDouble ? "none" : number(**p);
  }
  if (const auto* p = std::get_if<std::string*>(&d)) return (*p)->empty() ? "none" : **p;
  if (const auto* p = std::get_if<std::vector<int>*>(&d)) {
    return list(**p, [](int v) { return std::to_string(v); });
  }
  if (const auto* p = std::get_if<std::vector<double>*>(&d)) return list(**p, number);
  if (const auto* p = std::get_if<std::vector<std::string>*>(&d)) {
    return list(**p, [](const std::string& v) { return v; });
  }
  // Reached when the destination holds no pointer at all.
  return "none";
}

std::string optionTable(const OptionRegistry& registry) {
  const std::vector<OptionTarget> entries = registry.entries();
  // The starting widths are the lengths of the headings "option" and "type", so short labels
  // cannot squeeze the header. With a longest label of 23 characters the column becomes 25, two of
  // them the gap.
  std::size_t nameWidth = 6;
  std::size_t typeWidth = 4;
  for (const OptionTarget& e : entries) {
    if (e.name.size() > nameWidth) nameWidth = e.name.size();
    if (optionTypeName(e.type).size() > typeWidth) typeWidth = optionTypeName(e.type).size();
  }
  nameWidth += 2;
  typeWidth += 2;
  std::string table = "  " + padded("option", nameWidth) + padded("type", typeWidth) + "default\n";
  for (const OptionTarget& e : entries) {
    table += "  " + padded(e.name, nameWidth) + padded(optionTypeName(e.type), typeWidth) +
             optionValueText(e) + "\n";
  }
  return table;
}
