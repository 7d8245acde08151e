// The control-file reader.
#include "config/control_wizard.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>

#include "foundation/bounded_input.h"
#include "foundation/diagnostics.h"

namespace {

// A control file (or an external file of numbers) holds options, never megabytes of data.
constexpr std::size_t kLongestControlFile = std::size_t{64} << 20;
constexpr int kLineFeed = 10;
constexpr int kCarriageReturn = 13;
constexpr int kSpace = 32;
constexpr int kEndOfFileValue = -1;  // also what a byte 0xFF reads as
constexpr int kQuote = '"';

// "-1.#INF" stores this NaN (signalling-NaN bit pattern), not negative infinity.
constexpr std::uint64_t kMinusInfTokenBits = 0x7FF0000000000001ULL;

// All three tokens contain '#', which otherwise starts a comment, so function_get_single looks for
// them in the uncut line before it tries the ordinary number reader.
const char* const kPositiveInfinityToken = "1.#INF";
const char* const kQuietNanToken = "-1.#IND";
const char* const kMinusInfinityToken = "-1.#INF";
const char* const kExternalFileLabel = "Opening external file";

double specialOrAtof(const std::string& token) {
  if (token == kPositiveInfinityToken) return std::numeric_limits<double>::infinity();
  if (token == kQuietNanToken) return std::numeric_limits<double>::quiet_NaN();
  if (token == kMinusInfinityToken) {
    double value;
    // Copying the bytes sets the exact bit pattern; assigning the integer to the double would
    // convert its numeric value instead.
    std::memcpy(&value, &kMinusInfTokenBits, sizeof value);
    return value;
  }
  return std::atof(token.c_str());
}

// The special token `token` stands at the start of `text` (after blanks) and only blanks or a
// comment follow it.
bool startsWithToken(const std::string& text, const char* token) {
  const std::size_t first = text.find_first_not_of(" \t\xff");
  if (first == std::string::npos) return false;
  const std::size_t length = std::strlen(token);
  // compare() stops at the end of `text`, so a text shorter than the token simply fails to match.
  if (text.compare(first, length, token) != 0) return false;
  const std::size_t rest = text.find_first_not_of(" \t\xff", first + length);
  // "1.#INF  # note" passes, since the next non-blank is '#'; "1.#INF2" does not and goes on to
  // the ordinary number reader.
  return rest == std::string::npos || text[rest] == '#';
}

// Blanks at either end removed (a byte 0xFF counts as one, as it does everywhere in the file).
std::string trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t\xff");
  // A text of blanks alone has to leave here: substr() throws when its start is npos.
  if (first == std::string::npos) return std::string();
  // For two spaces, "a b" and a tab, first is 2 and the last non-blank is 4, so 4 - 2 + 1 = 3
  // characters remain; the inner blank stays.
  return text.substr(first, text.find_last_not_of(" \t\xff") - first + 1);
}

// A 0xFF byte reads as a blank; the number readers know only spaces and tabs.
std::string withoutFF(std::string text) {
  for (char& c : text) {
    if (c == '\xff') c = ' ';
  }
  return text;
}

const char kByteOrderMark[] = "\xef\xbb\xbf";
constexpr int kTab = 9;

}  // namespace

// The classes hold the signed values next_char() delivers, which is why -1 in blank_ matches a
// byte 0xFF. Line feed and carriage return are in both lineEnd_ and blank_, so a reader that must
// stop at a line end has to test lineEnd_ first.
ControlWizard::ControlWizard()
    : lineEnd_{kLineFeed, kCarriageReturn},
      separator_{'='},
      blank_{kSpace, kTab, kLineFeed, kCarriageReturn, kEndOfFileValue},
      elementSeparator_{','},
      comment_{'#'},
      echo_(true),
      source_("the control file") {}

void ControlWizard::add_label(const std::string& label, int type, OptionDestination dest) {
  if (!registry_.add(label, type, dest)) {
    controlWizardError("add_label(): destination of label \"" + label + "\" does not match type " +
                       std::to_string(type));
  }
}

void ControlWizard::set_echo(bool echo) { echo_ = echo; }

std::string ControlWizard::file_text(const std::string& filename) {
  const std::string kind = specialFileKind(filename);
  if (!kind.empty())
    controlWizardError("File " + filename + " is " + kind + ", not a control file");
  // The probe only gives a file that cannot be opened its own message; the text is read by
  // readBoundedFile() below, under the size limit.
  std::ifstream probe(filename.c_str());
  if (!probe.is_open()) controlWizardError("File not found: " + filename);
  probe.close();
  std::string text, why;
  if (!readBoundedFile(filename, kLongestControlFile, &text, &why)) {
    controlWizardError("File " + filename + " " + why + ", not a control file");
  }
  return text;
}

void ControlWizard::read_file(const std::string& filename) {
  std::istringstream in(file_text(filename));
  read_stream(in, filename);
}

void ControlWizard::read_stream(std::istream& raw, const std::string& source) {
  std::string text((std::istreambuf_iterator<char>(raw)), std::istreambuf_iterator<char>());
  // Left in place, the three bytes would belong to no character class and become the start of the
  // first label.
  if (text.compare(0, 3, kByteOrderMark) == 0) text.erase(0, 3);
  std::istringstream in(text);
  source_ = source;
  // Position state is reset for each stream, so line numbers in messages count from the start of
  // this source.
  line_ = 1;
  afterCr_ = false;
  // Each turn handles one line: read_label() consumes a blank or comment line whole, and
  // read_value() consumes the rest of a line that has an '='. The loop ends once a read has run
  // into the end of the text and put the stream in a failed state.
  while (in) {
    std::string label;
    if (read_label(in, label)) read_value(in, label);
  }
  if (echo_) std::printf("Finished reading in control file.\n\n");
}

bool ControlWizard::next_char(std::istream& in, int& c) {
  const int raw = in.get();
  // The end must be tested on the raw value: after the cast below, a byte 0xFF is also -1.
  if (raw == std::char_traits<char>::eof()) return false;
  c = static_cast<signed char>(static_cast<unsigned char>(raw));
  if (c == kCarriageReturn) {
    ++line_;
    afterCr_ = true;
  } else {
    if (c == kLineFeed && !afterCr_) ++line_;
    afterCr_ = false;
  }
  return true;
}

bool ControlWizard::in_class(const std::vector<int>& characterClass, int c) {
  for (int member : characterClass) {
    if (member == c) return true;
  }
  return false;
}

std::string ControlWizard::place() const {
  // Uses the line where the label began, because line_ has usually moved on by the time a value
  // proves bad.
  return "on line " + std::to_string(labelLine_) + " of " + source_;
}

// Returns true only when an '=' was reached, leaving the stream just after it for the value.
// Blanks are dropped even inside a label, so "my label = 3" gives "mylabel".
bool ControlWizard::read_label(std::istream& in, std::string& label) {
  label.clear();
  labelLine_ = line_;
  int c;
  while (next_char(in, c)) {
    // Tested before blank_, which also holds the line ends; in the other order a label would run
    // on into the next line.
    if (in_class(lineEnd_, c)) {
      if (!label.empty()) incomplete_line(label);
      return false;
    }
    if (in_class(separator_, c)) return true;
    if (in_class(comment_, c)) {
      discard_line(in);
      return false;
    }
    if (in_class(blank_, c)) continue;
    label += static_cast<char>(c);
  }
  // Reached when the text ends without a line end, so an unfinished last line is still reported.
  if (!label.empty()) incomplete_line(label);
  return false;
}

void ControlWizard::incomplete_line(const std::string& text) const {
  warning("line " + std::to_string(labelLine_) + " of " + source_ +
          " has no '=' and is ignored: \"" + printable(text) + "\"");
}

void ControlWizard::read_value(std::istream& in, const std::string& written) {
  const std::string label = toLower(written);
  const OptionTarget target = registry_.find(label);
  switch (target.type) {
    case TP_INT:
    case TP_DOUBLE:
      function_get_single(in, label, target);
      break;
    case TP_STRING:
      function_get_string(in, label, *std::get<std::string*>(target.destination));
      break;
    case TP_VEC_INT:
    case TP_VEC_DOUBLE:
    case TP_VEC_STRING:
      function_get_vector(in, label, target, target.type);
      break;
    case TP_EXT_VEC_DOUBLE:
      function_get_external_vector_double(in, label, target);
      break;
    default:
      // A line such as "= 5" has an empty label and is passed over without a warning.
      if (!label.empty()) {
        const std::string near = registry_.closest(label);
        warning("unknown label " + printable(written) + " " + place() + " ignored" +
                (near.empty() ? std::string() : "; did you mean " + near + "?"));
      }
      // The value is still unread; without this it would be taken for the next label.
      discard_line(in);
      break;
  }
}

void ControlWizard::function_get_single(std::istream& in, const std::string& label,
                                        const OptionTarget& target) {
  const std::string text = read_line_text(in);
  const std::string shown = trimmed(text);
  NumberRead result;
  if (target.type == TP_INT) {
    // std::get throws if the variant holds another type; the check made in add_label() is what
    // lets the type code choose the alternative here.
    int& value = *std::get<int*>(target.destination);
    result = readWholeNumber(withoutFF(text), true, value);
    if (result == NumberRead::Ok && echo_) std::printf("%s = %d\n", label.c_str(), value);
  } else {
    double& value = *std::get<double*>(target.destination);
    result = NumberRead::Ok;
    if (startsWithToken(text, kPositiveInfinityToken)) {
      value = specialOrAtof(kPositiveInfinityToken);
    } else if (startsWithToken(text, kQuietNanToken)) {
      value = specialOrAtof(kQuietNanToken);
    } else if (startsWithToken(text, kMinusInfinityToken)) {
      value = specialOrAtof(kMinusInfinityToken);
    } else {
      result = readRealNumber(withoutFF(text), true, value);
    }
    if (result == NumberRead::Ok && echo_) std::printf("%s = %g\n", label.c_str(), value);
  }
  if (result != NumberRead::Ok) {
    error(numberReadMessage(result, target.type, shown, target.name, place()));
  }
}

void ControlWizard::function_get_string(std::istream& in, const std::string& label,
                                        std::string& value) {
  value = read_string(in);
  if (echo_) std::printf("%s = %s\n", label.c_str(), value.c_str());
}

void ControlWizard::function_get_vector(std::istream& in, const std::string& label,
                                        const OptionTarget& target, int type) {
  // String elements lose all their blanks and may contain '#'; number elements are trimmed and end
  // at a comment.
  const std::vector<std::string> elements = read_elements(in, type == TP_VEC_STRING);
  const std::string name = target.name.empty() ? label : target.name;
  auto what = [&](std::size_t e) { return name + " (element " + std::to_string(e + 1) + ")"; };
  int stored = 0;
  if (type == TP_VEC_INT) {
    std::vector<int>& values = *std::get<std::vector<int>*>(target.destination);
    // The list in the file replaces what the destination held, rather than adding to it.
    values.clear();
    for (std::size_t e = 0; e < elements.size(); ++e) {
      int value = 0;
      const NumberRead result = readWholeNumber(withoutFF(elements[e]), false, value);
      if (result != NumberRead::Ok) {
        error(numberReadMessage(result, type, elements[e], what(e), place()));
      }
      values.push_back(value);
    }
    stored = static_cast<int>(values.size());
  } else if (type == TP_VEC_DOUBLE) {
    std::vector<double>& values = *std::get<std::vector<double>*>(target.destination);
    values.clear();
    for (std::size_t e = 0; e < elements.size(); ++e) {
      double value = 0;
      const NumberRead result = readRealNumber(withoutFF(elements[e]), false, value);
      if (result != NumberRead::Ok) {
        error(numberReadMessage(result, TP_VEC_DOUBLE, elements[e], what(e), place()));
      }
      values.push_back(value);
    }
    stored = static_cast<int>(values.size());
  } else {
    std::vector<std::string>& values = *std::get<std::vector<std::string>*>(target.destination);
    values.clear();
    for (const std::string& e : elements) values.push_back(e);
    stored = static_cast<int>(values.size());
  }
  if (echo_) std::printf("%s read in %d elements\n", label.c_str(), stored);
}

void ControlWizard::function_get_external_vector_double(std::istream& in, const std::string& label,
                                                        const OptionTarget& target) {
  std::string filename;
  // The fixed label only changes the echo, which reads "Opening external file = " and the name.
  function_get_string(in, kExternalFileLabel, filename);
  const std::string kind = specialFileKind(filename);
  if (!kind.empty()) {
    controlWizardError("function_get_external_vector_double(): external file " + filename + " is " +
                       kind + "; it must be a regular file of numbers");
  }
  std::ifstream probe(filename.c_str());
  if (!probe.is_open()) {
    controlWizardError("function_get_external_vector_double():External file not found");
  }
  probe.close();
  std::string text, why;
  if (!readBoundedFile(filename, kLongestControlFile, &text, &why)) {
    controlWizardError("function_get_external_vector_double(): external file " + filename + " " +
                       why + "; it must be a regular file of numbers");
  }
  std::istringstream external(text);
  externalFiles_.push_back(filename);
  if (echo_) std::printf("\t");
  // The position in the control file is set aside so that messages about a bad element name the
  // external file, then put back so that later lines are numbered correctly.
  const std::string source = source_;
  const int line = line_;
  const bool afterCr = afterCr_;
  const int labelLine = labelLine_;
  source_ = filename;
  line_ = 1;
  labelLine_ = 1;
  afterCr_ = false;
  // Only the first line of the external file is used, since read_elements() stops at a line end.
  // The type is passed explicitly because target.type is still TP_EXT_VEC_DOUBLE.
  function_get_vector(external, label, target, TP_VEC_DOUBLE);
  source_ = source;
  line_ = line;
  labelLine_ = labelLine;
  afterCr_ = afterCr;
}

// A '#' is kept in the text: cutting there would break the special tokens.
std::string ControlWizard::read_line_text(std::istream& in) {
  std::string text;
  int c;
  while (next_char(in, c)) {
    if (in_class(lineEnd_, c)) break;
    text += static_cast<char>(c);
  }
  return text;
}

std::string ControlWizard::read_string(std::istream& in) {
  std::string value;
  int c;
  // Leading blanks; a line end first means an empty value.
  for (;;) {
    if (!next_char(in, c) || in_class(lineEnd_, c)) return value;
    if (!in_class(blank_, c)) break;
  }
  // Between quotes, blanks and '#' are kept. The closing quote ends the value and the rest of the
  // line is dropped; without one, the line end closes it.
  if (c == kQuote) {
    while (next_char(in, c)) {
      if (in_class(lineEnd_, c)) return value;
      if (c == kQuote) {
        discard_line(in);
        return value;
      }
      value += static_cast<char>(c);
    }
    return value;
  }
  // Unquoted, the value runs to the line end with any '#' and trailing blanks included, or up to a
  // quote: ab"cd gives ab.
  value += static_cast<char>(c);
  while (next_char(in, c)) {
    if (in_class(lineEnd_, c)) return value;
    if (c == kQuote) {
      discard_line(in);
      return value;
    }
    value += static_cast<char>(c);
  }
  return value;
}

std::vector<std::string> ControlWizard::read_elements(std::istream& in, bool dropBlanks) {
  std::vector<std::string> elements;
  bool last = false;
  while (!last) {
    std::string element;
    int c;
    // Only a separator clears this, so a line end, a comment or the end of the text finishes the
    // list. There is thus at least one element: an empty line gives one empty element, and "1,2,"
    // gives three, the last empty.
    last = true;
    while (next_char(in, c)) {
      if (in_class(elementSeparator_, c)) {
        last = false;
        break;
      }
      if (in_class(lineEnd_, c)) break;
      if (!dropBlanks && in_class(comment_, c)) {
        discard_line(in);
        break;
      }
      if (dropBlanks && in_class(blank_, c)) continue;
      element += static_cast<char>(c);
    }
    // Inner blanks survive in number elements, so "1 2" reaches the number reader as one element,
    // not as 12.
    elements.push_back(dropBlanks ? element : trimmed(element));
  }
  return elements;
}

// Consumes the line end as well, so it must not be called once that has been read, or the next
// line would be lost. After "\r\n" the line feed remains, and read_label() takes it as an empty
// line.
void ControlWizard::discard_line(std::istream& in) {
  int c;
  while (next_char(in, c)) {
    if (in_class(lineEnd_, c)) return;
  }
}
