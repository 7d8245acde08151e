// Output files of a run: same-file tests and a writability probe that leaves nothing behind.
#include "run/output_files.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace {

// Answers questions about file names, asking the file system where it can and working on the text
// of the name where it cannot. sameFile() compares device and inode numbers when both names exist,
// otherwise the paths resolved() builds.
std::filesystem::path resolved(const std::string& name) {
  std::error_code ignored;
  const std::filesystem::path absolute = std::filesystem::absolute(name, ignored);
  const std::filesystem::path canonical = std::filesystem::weakly_canonical(absolute, ignored);
  return canonical.empty() ? absolute.lexically_normal() : canonical;
}

}  // namespace

bool sameFile(const std::string& a, const std::string& b) {
  struct stat sa;
  struct stat sb;
  if (stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0) {
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  }
  return resolved(a) == resolved(b);
}

std::string nameWithoutComment(const std::string& name) {
  std::string kept = name;
  // Starts at 1 because a '#' counts only after a blank: "out#1.txt" stays whole, while "out.txt #
  // main" becomes "out.txt".
  for (std::size_t p = 1; p < kept.size(); ++p) {
    if (kept[p] == '#' && (kept[p - 1] == ' ' || kept[p - 1] == '\t')) {
      kept.erase(p);
      break;
    }
  }
  const std::size_t last = kept.find_last_not_of(" \t");
  kept.erase(last == std::string::npos ? 0 : last + 1);
  return kept;
}

bool canWrite(const std::string& name) {
  struct stat info;
  // An existing file must not reach the branch below, which truncates and then removes.
  if (stat(name.c_str(), &info) == 0) {
    std::ofstream out(name.c_str(), std::ios::out | std::ios::app);
    return out.is_open();
  }
  bool writable = false;
  {
    std::ofstream out(name.c_str(), std::ios::out | std::ios::trunc);
    writable = out.is_open();
  }
  if (writable) std::remove(name.c_str());
  return writable;
}
