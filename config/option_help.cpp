// Texts about the registered options.
#include "config/option_help.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <vector>

namespace {

// Turns registered options into plain text for help output. The value formatter visits the
// destination variant and reads what its pointer refers to at that moment, so a text shows true
// defaults only if it is built before option values are stored. The table, the grouped help and
// the single-option paragraph all go through that formatter. The two column layouts first measure
// all entries and then pad, while descriptions pass through a greedy word wrapper. Nothing here
// modifies an option.
std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// Joins the elements with ", " after passing them through `format`, so {1, 2, 3} gives "1, 2, 3".
// An empty list gives "none", so the default column is not left blank.
template <class T, class F>
std::string list(const std::vector<T>& values, F format) {
  if (values.empty()) return "none";
  std::string text;
  for (std::size_t i = 0; i < values.size(); ++i) text += (i ? ", " : "") + format(values[i]);
  return text;
}

// Pads on the right with blanks. A text already at or beyond `width` comes back whole, so callers
// must measure the widest cell first to keep the columns aligned.
std::string padded(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

}  // namespace

// The alternative held by the variant picks the format; the type code is not consulted. Pointers
// are dereferenced without a null test, so a pointer alternative must be non-null, which
// OptionRegistry::add checks for the known type codes.
std::string optionValueText(const OptionTarget& target) {
  const OptionDestination& d = target.destination;
  if (const auto* p = std::get_if<int*>(&d)) {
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
  // Reached when the destination holds no pointer at all (std::monostate).
  return "none";
}

std::string optionTable(const OptionRegistry& registry) {
  const std::vector<OptionTarget> entries = registry.entries();
  // The starting widths are the lengths of the headings "option" and "type", so the columns stay
  // wide enough for the header when all labels are short.
  std::size_t nameWidth = 6;
  std::size_t typeWidth = 4;
  for (const OptionTarget& e : entries) {
    if (e.name.size() > nameWidth) nameWidth = e.name.size();
    if (optionTypeName(e.type).size() > typeWidth) typeWidth = optionTypeName(e.type).size();
  }
  // Two blanks separate the columns: a longest label of 10 characters gives a column of 12.
  nameWidth += 2;
  typeWidth += 2;
  std::string table = "  " + padded("option", nameWidth) + padded("type", typeWidth) + "default\n";
  for (const OptionTarget& e : entries) {
    table += "  " + padded(e.name, nameWidth) + padded(optionTypeName(e.type), typeWidth) +
             optionValueText(e) + "\n";
  }
  return table;
}

namespace {

// The limit counts the indent as well as the words.
constexpr std::size_t kHelpWidth = 79;
constexpr std::size_t kMeaningIndent = 6;
// optionHelp prints by walking this array, so it fixes the order of the sections, and an entry
// whose group is absent from it would not be listed.
const OptionGroup kGroups[] = {OptionGroup::Input, OptionGroup::Model, OptionGroup::Priors,
                               OptionGroup::Start, OptionGroup::Run,   OptionGroup::LongRuns,
                               OptionGroup::Speed, OptionGroup::Moves, OptionGroup::Mixing};

// `text` in lines of at most kHelpWidth characters (a longer word stands alone), each
// preceded by `indent` blanks.
std::string wrapped(const std::string& text, std::size_t indent) {
  std::string out;
  std::string line;
  std::size_t p = 0;
  while (p < text.size()) {
    // For the last word find gives npos, which min turns into the text length; p then moves past
    // the end and the loop stops.
    const std::size_t end = std::min(text.find(' ', p), text.size());
    const std::string word = text.substr(p, end - p);
    p = end + 1;
    // Runs of blanks yield empty words; skipping them collapses the run to one blank.
    if (word.empty()) continue;
    // The 1 is the blank before the word. With indent 6 and a line of 66, a word of 6 reaches
    // exactly 79 and stays; a word of 7 would make 80 and starts a new line.
    if (!line.empty() && indent + line.size() + 1 + word.size() > kHelpWidth) {
      out += std::string(indent, ' ') + line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  if (!line.empty()) out += std::string(indent, ' ') + line + "\n";
  return out;
}

std::string defaultText(const OptionEntry& e) {
  return optionValueText(OptionTarget{e.type, e.destination, e.key});
}

// A type text in the documentation takes precedence over the generic name of the type code. The
// documentation fields are read as C strings, so an absent one must be "" and not null.
std::string shownType(const OptionEntry& e) {
  return *e.doc.type != '\0' ? e.doc.type : optionTypeName(e.type);
}

std::string meaningLine(const OptionEntry& e) {
  std::string text = *e.doc.meaning != '\0' ? e.doc.meaning : "(no description)";
  if (*e.doc.values != '\0') text += "; values: " + std::string(e.doc.values);
  return text;
}

}  // namespace

const char* optionGroupName(OptionGroup group) {
  switch (group) {
    case OptionGroup::Input:
      return "Input";
    case OptionGroup::Model:
      return "Model";
    case OptionGroup::Priors:
      return "Priors";
    case OptionGroup::Start:
      return "Starting values";
    case OptionGroup::Run:
      return "Run length and outputs";
    case OptionGroup::LongRuns:
      return "Long runs";
    case OptionGroup::Speed:
      return "Speed and checking";
    case OptionGroup::Moves:
      return "Move probabilities";
    case OptionGroup::Mixing:
      return "Mixing";
  }
  // Covers a value outside the listed enumerators. Leaving out a default label lets compilers warn
  // when a new enumerator has no case.
  return "Other";
}

std::string optionHelp(const std::vector<OptionEntry>& entries) {
  std::size_t nameWidth = 6;
  std::size_t typeWidth = 4;
  for (const OptionEntry& e : entries) {
    nameWidth = std::max(nameWidth, e.key.size());
    typeWidth = std::max(typeWidth, shownType(e).size());
  }
  nameWidth += 2;
  typeWidth += 2;
  std::string text = "  " + padded("option", nameWidth) + padded("type", typeWidth) + "default\n";
  for (OptionGroup group : kGroups) {
    // The heading is written before the entries are filtered, so a group without options still
    // shows its name.
    text += std::string("\n ") + optionGroupName(group) + "\n";
    for (const OptionEntry& e : entries) {
      if (e.doc.group != group) continue;
      text += "  " + padded(e.key, nameWidth) + padded(shownType(e), typeWidth) + defaultText(e) +
              "\n" + wrapped(meaningLine(e), kMeaningIndent);
    }
  }
  return text;
}

std::string optionParagraph(const OptionEntry& e) {
  std::string text = e.key + " (" + shownType(e) + ", default " + defaultText(e) + "; " +
                     optionGroupName(e.doc.group) + ")\n";
  std::string body = *e.doc.meaning != '\0' ? e.doc.meaning : "(no description)";
  // The fallback text keeps `body` non-empty, so body[0] is a real character. The cast matters
  // because toupper is undefined for negative char values.
  body[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(body[0])));
  // The full stop is added here, so the meaning is expected without one; the `more` text is
  // appended as it stands.
  body += ".";
  if (*e.doc.values != '\0') body += " Values: " + std::string(e.doc.values) + ".";
  if (*e.doc.more != '\0') body += " " + std::string(e.doc.more);
  text += wrapped(body, 2);
  text +=
      "  In the control file: " + e.key + " = VALUE; on the command line: -" + e.key + " VALUE.\n";
  return text;
}
