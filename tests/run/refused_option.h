// Test support: a control-file or command-line option that the real program must refuse at
// start-up, with the message it must end with and status 13.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/run/e2e_support.h"

// The fatal line of a refused option.
inline std::string initializeError(const std::string& message) {
  return "ERROR: Veltrane::initialize(): " + message + "\n";
}

struct RefusedOption {
  const char* name;
  std::string control;  // lines after the valid control file
  std::string args;     // command-line options
  std::string message;  // the last line of the output
};

inline void PrintTo(const RefusedOption& c, std::ostream* os) { *os << c.name; }

// Runs the small alignment with `c` in `dir` and checks the last line and the status; the caller
// may check the folder further.
inline void expectRefused(const RefusedOption& c, ScratchDir& dir) {
  dir.write("aln.fasta", smallAlignment());
  dir.write("run.ini", validControl(c.control));
  const CommandResult r = dir.run("run.ini " + c.args);
  ASSERT_GE(r.output.size(), c.message.size()) << r.output;
  EXPECT_EQ(r.output.substr(r.output.size() - c.message.size()), c.message) << r.output;
  EXPECT_EQ(r.status, 13);
}
