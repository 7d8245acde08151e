// Test support for end-to-end runs of the real binary in a scratch folder.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/run_binary.h"

// A fresh folder under the system's temporary directory, removed afterwards.
class ScratchDir {
 public:
  ScratchDir() {
    char pattern[] = "/tmp/veltrane-e2e-XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~ScratchDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  void write(const std::string& name, const std::string& text) const {
    std::ofstream(file(name), std::ios::binary) << text;
  }
  std::string read(const std::string& name) const {
    std::ifstream in(file(name), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool exists(const std::string& name) const { return std::ifstream(file(name)).good(); }
  // Runs the program in this folder with the given arguments (already quoted as needed).
  CommandResult run(const std::string& args) const {
    return runCommand("cd '" + path_ + "' && '" VELTRANE_BINARY "' " + args + " 2>&1");
  }

 private:
  std::string path_;
};

// Three sequences of four codons, no gaps.
inline const char* smallAlignment() {
  return ">a\nATGAAACCCGGG\n>b\nATGAAGCCCGGA\n>c\nATGAAACCTGGG\n";
}

// A control file that passes every check, with `extra` lines appended (later lines win).
inline std::string validControl(const std::string& extra) {
  return "FASTA = aln.fasta\n"
         "OMEGA_MODEL = variable\noblock = 2\nRHO_MODEL = variable\nrblock = 2\n"
         "muPrior = inverse\nmuParam = 0.01, 10\nkappaPrior = inverse\nkappaParam = 0.1, 10\n"
         "omegaPrior = inverse\nomegaParam = 0.01, 10\nrhoPrior = inverse\nrhoParam = 0.01, 10\n"
         "norders = 1\norders = 0, 1, 2\nniter = 0\nthinning = 1\nseed = -3\ncoutput = false\n"
         "outfile = trace.txt\n" +
         extra;
}

// Lines of a text.
inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream s(text);
  std::string line;
  while (std::getline(s, line)) out.push_back(line);
  return out;
}
