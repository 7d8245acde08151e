// Support for the fuzzing harnesses: fatal reports become exceptions, inputs become files.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "foundation/diagnostics.h"

// A fatal report of the program: the expected end of a bad input, not a finding.
struct FuzzFatal : std::runtime_error {
  explicit FuzzFatal(const std::string& text) : std::runtime_error(text) {}
};

[[noreturn]] inline void throwFuzzFatal(const std::string& text, int) { throw FuzzFatal(text); }

// Installs the throwing fatal handler and silences the program's console (libFuzzer's own
// reports go to standard error).
inline void fuzzStartUp() {
  setFatalHandlerForTests(&throwFuzzFatal);
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
}

// A folder of this process for the files an input is written to.
inline const std::string& fuzzFolder() {
  static const std::string folder = [] {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/veltrane-fuzz-XXXXXX";
    if (mkdtemp(&pattern[0]) == nullptr) std::abort();
    return pattern;
  }();
  return folder;
}

// Writes `size` bytes to the file `name` in the process's folder and returns its path.
inline std::string fuzzFile(const std::string& name, const std::uint8_t* data, std::size_t size) {
  const std::string path = fuzzFolder() + "/" + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  if (std::fclose(f) != 0) std::abort();
  return path;
}

inline std::string fuzzFile(const std::string& name, const std::string& text) {
  return fuzzFile(name, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}
