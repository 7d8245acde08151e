// Test support: turns the program's fatal reports into exceptions that carry the full text.
#pragma once

#include <stdexcept>
#include <string>

#include "foundation/diagnostics.h"

struct FatalReport : std::runtime_error {
  FatalReport(const std::string& text, int code) : std::runtime_error(text), status(code) {}
  int status;
};

[[noreturn]] inline void throwFatalReport(const std::string& text, int status) {
  throw FatalReport(text, status);
}

// Installs the throwing handler for the lifetime of the object.
struct CaptureFatal {
  CaptureFatal() { setFatalHandlerForTests(&throwFatalReport); }
  ~CaptureFatal() { setFatalHandlerForTests(nullptr); }
};
