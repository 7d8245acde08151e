// Output files of a run: same-file tests and a writability probe that leaves nothing behind.
#include "run/output_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "foundation/diagnostics.h"

namespace {

// Turns a name into an absolute path whose existing leading part has its symbolic links followed,
// so it also works for a file not yet created. An empty canonical path means that resolution
// failed; the purely textual normal form then stands in.
std::filesystem::path resolved(const std::string& name) {
  std::error_code ignored;
  const std::filesystem::path absolute = std::filesystem::absolute(name, ignored);
  const std::filesystem::path canonical = std::filesystem::weakly_canonical(absolute, ignored);
  return canonical.empty() ? absolute.lexically_normal() : canonical;
}

}  // namespace

// When both names exist, device and inode decide, so hard and symbolic links to one file count as
// the same. If either is missing there is no inode to compare, and the resolved paths are compared
// instead.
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
  // A '#' starts a comment only after a blank or tab, hence the start at 1: "out.txt # main" gives
  // "out.txt", while "run#2" and a leading '#' stay whole.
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
  if (stat(name.c_str(), &info) == 0) {
    // Append mode leaves the contents of an existing file untouched, where truncation would
    // destroy them.
    std::ofstream out(name.c_str(), std::ios::out | std::ios::app);
    return out.is_open();
  }
  bool writable = false;
  {
    // The inner scope closes the stream before the probe file is removed below.
    std::ofstream out(name.c_str(), std::ios::out | std::ios::trunc);
    writable = out.is_open();
  }
  if (writable) std::remove(name.c_str());
  return writable;
}

namespace {

// Who holds the lock on the file of `info`: the process the kernel's table of locks names, with
// its command line when it can be read.
std::string lockHolder(const struct stat& info) {
  char device[64];
  // Builds the key in the form of the table's device and inode column: major 8, minor 1, inode
  // 1234 gives "08:01:1234".
  std::snprintf(device, sizeof device, "%02x:%02x:%llu", major(info.st_dev), minor(info.st_dev),
                static_cast<unsigned long long>(info.st_ino));
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream fields(line);
    std::string number, kind, mode, access, pid, where;
    fields >> number >> kind;
    if (kind == "->") continue;  // a process waiting for the lock
    fields >> mode >> access >> pid >> where;
    if (kind != "FLOCK" || where != device) continue;
    std::string text = "process " + pid;
    std::ifstream commandLine("/proc/" + pid + "/cmdline", std::ios::binary);
    std::string command;
    std::getline(commandLine, command, '\n');
    while (!command.empty() && command.back() == '\0') command.pop_back();
    // The kernel separates the arguments with NUL bytes; blanks make them one readable line.
    for (char& c : command) {
      if (c == '\0') c = ' ';
    }
    if (!command.empty()) text += ": " + printable(command.substr(0, 200));
    return text;
  }
  return "another process";
}

}  // namespace

OutputLocks::~OutputLocks() {
  for (const Held& h : held_) close(h.fd);
}

// Returns false only when another open of the file holds the lock, and only then fills `holder`. A
// true result therefore does not prove that a lock was taken.
bool OutputLocks::take(const std::string& path, bool create, std::string* holder) {
  bool created = create;
  // O_EXCL makes `created` reliable: success means that this call made the file, which abandon()
  // may later delete. An existing file is opened below without truncation.
  int fd = create ? open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666) : -1;
  if (!create || (fd < 0 && errno == EEXIST)) {
    created = false;
    // O_NONBLOCK keeps the open from waiting for a reader if the path is a FIFO; the regular-file
    // test then turns such paths away.
    fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  }
  if (fd < 0) return true;  // not lockable: the writing itself reports the failure
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return true;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const bool busy = errno == EWOULDBLOCK;
    if (busy) *holder = lockHolder(info);
    close(fd);
    if (created) std::remove(path.c_str());
    return !busy;
  }
  // The descriptor stays open because closing it would release the lock.
  held_.push_back({fd, path, created});
  return true;
}

void OutputLocks::abandon() {
  // Unlike the destructor, which keeps the files, this removes those that take() created. Clearing
  // the list stops the destructor from closing the descriptors again.
  for (const Held& h : held_) {
    if (h.created) std::remove(h.path.c_str());
    close(h.fd);
  }
  held_.clear();
}

namespace {

bool isNumber(const std::string& token) {
  if (token.empty()) return false;
  char* end = nullptr;
  std::strtod(token.c_str(), &end);
  // The whole token must be consumed, so "1.5x" fails.
  return end == token.c_str() + token.size();
}

}  // namespace

// Checks the first `bytes` bytes and returns an empty string if they are acceptable, otherwise the
// place of the first problem. With `trace`, "a\tb\n1\t2\n" passes at 8 bytes; at 7 the unfinished
// "2" yields "byte 6".
std::string outputPrefixProblem(const std::string& path, long long bytes, bool trace) {
  std::ifstream in(path.c_str(), std::ios::binary);
  if (!in.is_open()) return "its end";
  std::streambuf& buffer = *in.rdbuf();
  std::string token;
  long long labels = 0;  // the trace's columns, from its first line
  long long fields = 0;  // tokens of the current line
  bool header = trace;
  for (long long at = 0; at < bytes; ++at) {
    const int c = buffer.sbumpc();
    if (c == std::char_traits<char>::eof()) return "its end";
    if (c == '\t' || c == '\n') {
      if (!token.empty()) {
        if (!header && !isNumber(token)) return "byte " + std::to_string(at - token.size());
        ++fields;
      } else if (c == '\t' || (fields > 0 && !header)) {
        return "byte " + std::to_string(at);  // an empty value
      }
      token.clear();
      if (c == '\n' && trace) {
        if (header) {
          labels = fields;
          // From here on tokens must be numbers, and each row needs as many fields as the first
          // line had.
          header = false;
        } else if (fields != labels) {
          return "byte " + std::to_string(at);
        }
        fields = 0;
      }
      continue;
    }
    // No number or label of a run is this long, and none holds these bytes.
    if (token.size() > 64 || c < ' ' || c > '~') return "byte " + std::to_string(at);
    token.push_back(static_cast<char>(c));
  }
  // A prefix ends at the end of a record or a row.
  return token.empty() ? "" : "byte " + std::to_string(bytes - token.size());
}
