// The control-file reader: lines of label = value stored into registered destinations.
#pragma once

#include <istream>
#include <string>
#include <vector>

#include "config/option_registry.h"
#include "config/option_types.h"

class ControlWizard {
 public:
  // No labels; echo on.
  ControlWizard();

  // Registers `label` (case-insensitive) with a type code and a destination of the matching
  // alternative, replacing an earlier registration. A destination that does not fit the type is
  // fatal.
  void add_label(const std::string& label, int type, OptionDestination dest);

  // When on, every stored value is reported on standard output.
  void set_echo(bool echo);

  // Reads the whole file, storing every recognised value. Fatal "File not found" (naming the
  // file) when the file cannot be opened, and fatal for a directory; fatal when an external
  // vector file cannot be opened and when a numeric value is not wholly a number of its type.
  // A UTF-8 byte-order mark at the start is skipped; tabs are blanks. An unknown label is warned
  // about with its line and the closest known label, and its line is skipped.
  void read_file(const std::string& filename);

  // The text of the file as read_file reads it, with its fatal reports; a control file is read
  // once, whatever it is (a pipe gives its text only once).
  static std::string file_text(const std::string& filename);

  // read_file on a stream that is already open; messages call it `source`.
  void read_stream(std::istream& in, const std::string& source = "the control file");

  // The registered labels.
  const OptionRegistry& registry() const { return registry_; }

  // The names of the external vector files read so far, in reading order.
  const std::vector<std::string>& externalFiles() const { return externalFiles_; }

 private:
  // Reads up to '=' (true, `label` as written, blanks dropped) or to the end of a line or the
  // file (false).
  bool read_label(std::istream& in, std::string& label);
  void read_value(std::istream& in, const std::string& label);

  void function_get_single(std::istream& in, const std::string& label, const OptionTarget& target);
  void function_get_string(std::istream& in, const std::string& label, std::string& value);
  void function_get_vector(std::istream& in, const std::string& label, const OptionTarget& target,
                           int type);
  void function_get_external_vector_double(std::istream& in, const std::string& label,
                                           const OptionTarget& target);

  // Next character as a signed 8-bit value; false at the end of the stream. Counts lines.
  bool next_char(std::istream& in, int& c);
  static bool in_class(const std::vector<int>& characterClass, int c);

  // Text to the line end, blanks kept; the line end is consumed.
  std::string read_line_text(std::istream& in);
  // The text of a string value (blanks kept, quotes honoured); the rest of the line is consumed.
  std::string read_string(std::istream& in);
  // Comma-separated elements to the line end or a '#', each without blanks at either end; at
  // least one element. With `dropBlanks` every blank is dropped (the list-of-texts form).
  std::vector<std::string> read_elements(std::istream& in, bool dropBlanks);
  // Discards everything up to and including the next line end.
  void discard_line(std::istream& in);
  // "on line N of SOURCE" for the current label.
  std::string place() const;
  // Warns about a line holding `text` but no '='.
  void incomplete_line(const std::string& text) const;

  std::vector<int> lineEnd_;
  std::vector<int> separator_;
  std::vector<int> blank_;
  std::vector<int> elementSeparator_;
  std::vector<int> comment_;
  OptionRegistry registry_;
  bool echo_;
  std::string source_;
  std::vector<std::string> externalFiles_;
  int line_ = 1;          // line of the next character
  bool afterCr_ = false;  // the last character was a carriage return
  int labelLine_ = 1;     // line of the label being read
};
