// Test support: runs a piece of program code and returns what it printed and whether it failed.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/support/fatal_capture.h"

struct Outcome {
  std::string output;  // everything printed, the fatal report included
  bool failed = false;
  int status = 0;
};

template <class F>
Outcome runCaptured(F&& body) {
  Outcome outcome;
  CaptureFatal guard;
  testing::internal::CaptureStdout();
  try {
    body();
  } catch (const FatalReport& report) {
    outcome.failed = true;
    outcome.status = report.status;
  }
  outcome.output = testing::internal::GetCapturedStdout();
  return outcome;
}
