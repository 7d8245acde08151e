// Reading files whose length is bounded.
#include "foundation/bounded_input.h"

#include <sys/stat.h>

#include <fstream>

std::string specialFileKind(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode)) return "";
  if (S_ISDIR(info.st_mode)) return "a directory";
  if (S_ISFIFO(info.st_mode)) return "a pipe (FIFO)";
  if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) return "a device";
  return "not a regular file";
}

bool readBoundedFile(const std::string& path, std::size_t maxBytes, std::string* text,
                     std::string* why) {
  const std::string kind = specialFileKind(path);
  if (!kind.empty()) {
    *why = "is " + kind;
    return false;
  }
  std::ifstream in(path.c_str(), std::ios::binary);
  if (!in.is_open()) {
    *why = "cannot be opened";
    return false;
  }
  // The size the file system gives may be wrong (files of /proc): the reading counts as well.
  text->clear();
  char chunk[1 << 16];
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
    text->append(chunk, static_cast<std::size_t>(in.gcount()));
    if (text->size() > maxBytes) {
      text->clear();
      *why = "is longer than " + megabytesText(maxBytes);
      return false;
    }
  }
  return true;
}

bool getBoundedLine(std::istream& in, std::string& line, std::size_t maxBytes, bool* tooLong) {
  *tooLong = false;
  line.clear();
  bool any = false;
  char chunk[1 << 16];
  for (;;) {
    in.getline(chunk, sizeof chunk);
    const std::size_t got = static_cast<std::size_t>(in.gcount());
    if (got > 0) any = true;
    // The chunk filled up before the end of the line; or the count includes the newline.
    const bool filled = in.fail() && !in.eof() && !in.bad() && got == sizeof chunk - 1;
    const bool newline = !in.fail() && !in.eof();
    line.append(chunk, newline ? got - 1 : got);
    if (line.size() > maxBytes) {
      line.clear();
      *tooLong = true;
      return false;
    }
    if (!filled) return any && !in.bad();
    in.clear();
  }
}

std::string megabytesText(std::size_t bytes) { return std::to_string(bytes >> 20) + " MB"; }
