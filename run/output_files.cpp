// Output files of a run: same-file tests and a writability probe that leaves nothing behind.
#include "run/output_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "foundation/diagnostics.h"

namespace {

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

namespace {

// Who holds the lock on the file of `info`: the process the kernel's table of locks names, with
// its command line when it can be read.
std::string lockHolder(const struct stat& info) {
  char device[64];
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

bool OutputLocks::take(const std::string& path, bool create, std::string* holder) {
  bool created = create;
  int fd = create ? open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666) : -1;
  if (!create || (fd < 0 && errno == EEXIST)) {
    created = false;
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
  held_.push_back({fd, path, created});
  return true;
}

void OutputLocks::abandon() {
  for (const Held& h : held_) {
    if (h.created) std::remove(h.path.c_str());
    close(h.fd);
  }
  held_.clear();
}
