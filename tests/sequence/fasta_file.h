// Test support: FASTA text written to a scratch file that lives as long as the object.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

// Writes the text on construction and removes the file on destruction, so path() is usable only
// while the object lives. The object must be created inside a running test, whose name goes into
// the file name.
class FastaFile {
 public:
  explicit FastaFile(const std::string& text) {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : name)
      if (c == '/') c = '_';
    // The process id separates test programs running in parallel, the counter separates objects
    // within one.
    path_ = testing::TempDir() + "vt_sequence_" + name + "_" + std::to_string(getpid()) + "_" +
            std::to_string(counter_++) + ".fasta";
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out << text;
  }
  ~FastaFile() { std::remove(path_.c_str()); }
  FastaFile(const FastaFile&) = delete;
  FastaFile& operator=(const FastaFile&) = delete;

  const char* path() const { return path_.c_str(); }

 private:
  static inline int counter_ = 0;
  std::string path_;
};
