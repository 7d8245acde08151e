// Test support for the option readers: a small option set, its description, captured output.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "config/option_types.h"
#include "foundation/unset.h"

// Every type code once; initial values chosen so that any store shows in describe().
struct TestOptions {
  int niter = kUnsetInt;
  int thinning = kUnsetInt;
  double muStart = kUnsetDouble;
  std::string outfile = "default.txt";
  std::vector<int> fields{7};
  std::vector<double> omegaStart{7.0};
  std::vector<double> piExt{7.0};
  std::vector<std::string> names{"seven"};

  // Registers with the spelling a caller would use; the readers lower-case it.
  template <class Reader>
  void registerWith(Reader& reader) {
    reader.add_label("niter", TP_INT, &niter);
    reader.add_label("thinning", TP_INT, &thinning);
    reader.add_label("muStart", TP_DOUBLE, &muStart);
    reader.add_label("outfile", TP_STRING, &outfile);
    reader.add_label("fields", TP_VEC_INT, &fields);
    reader.add_label("omegaStart", TP_VEC_DOUBLE, &omegaStart);
    reader.add_label("PIEXT", TP_EXT_VEC_DOUBLE, &piExt);
    reader.add_label("names", TP_VEC_STRING, &names);
  }

  // The options that differ from their initial values, in a fixed order, e.g.
  // niter=500; outfile="run.txt"; fields=[0,1,5]
  std::string describe() const {
    const TestOptions initial;
    std::vector<std::string> parts;
    if (niter != initial.niter) parts.push_back("niter=" + std::to_string(niter));
    if (thinning != initial.thinning) parts.push_back("thinning=" + std::to_string(thinning));
    if (!(muStart == initial.muStart)) parts.push_back("muStart=" + number(muStart));
    if (outfile != initial.outfile) parts.push_back("outfile=\"" + outfile + "\"");
    if (fields != initial.fields) parts.push_back("fields=" + list(fields));
    if (omegaStart != initial.omegaStart) parts.push_back("omegaStart=" + list(omegaStart));
    if (piExt != initial.piExt) parts.push_back("piExt=" + list(piExt));
    if (names != initial.names) {
      std::string text = "names=[";
      for (size_t i = 0; i < names.size(); ++i) text += (i ? ",\"" : "\"") + names[i] + "\"";
      parts.push_back(text + "]");
    }
    std::string joined;
    for (size_t i = 0; i < parts.size(); ++i) joined += (i ? "; " : "") + parts[i];
    return joined;
  }

  static std::string number(double value) {
    std::ostringstream out;
    out << value;
    return out.str();
  }
  template <class T>
  static std::string list(const std::vector<T>& values) {
    std::string text = "[";
    for (size_t i = 0; i < values.size(); ++i) text += (i ? "," : "") + number(values[i]);
    return text + "]";
  }
};

// Everything a callable writes to standard output (printf and std::cout alike). A fatal report
// thrown under CaptureFatal ends the capture and passes through.
template <class F>
std::string capturedOutput(F&& body) {
  testing::internal::CaptureStdout();
  try {
    body();
  } catch (...) {
    testing::internal::GetCapturedStdout();
    throw;
  }
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

// A fresh directory under the system temporary directory, removed with its contents.
class ScratchDir {
 public:
  ScratchDir() {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = "vt_config_" + std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    path_ = std::filesystem::temp_directory_path() / name;
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() { std::filesystem::remove_all(path_); }

  // Writes `content` byte for byte and returns the file's full path.
  std::string write(const std::string& name, const std::string& content) const {
    const std::string full = (path_ / name).string();
    std::ofstream out(full, std::ios::binary);
    out << content;
    return full;
  }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Names a parameterised case after its `name` field.
template <class Case>
std::string caseName(const testing::TestParamInfo<Case>& param) {
  return param.param.name;
}
