// The FASTA reader when the file can be opened for its first passes but not for a later one.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "sequence/dna.h"
#include "tests/sequence/capture.h"
#include "tests/sequence/fasta_file.h"

namespace {

// While armed, the opening number `failAt` (1-based) of the file `failPath` fails as if the file
// had been removed. The reader opens its file once per pass.
const char* failPath = nullptr;
int failAt = 0;
int opensSeen = 0;

}  // namespace

// The C library's file opening, seen by the standard library's file streams of this test
// program; every other call passes through unchanged.
extern "C" FILE* fopen64(const char* path, const char* mode) {
  using Open = FILE* (*)(const char*, const char*);
  static const Open next = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "fopen64"));
  if (failPath != nullptr && std::strcmp(path, failPath) == 0 && ++opensSeen == failAt) {
    errno = ENOENT;
    return nullptr;
  }
  return next(path, mode);
}

namespace {

struct VanishCase {
  int failingOpen;
  const char* message;  // after the file name's substitution for the first pass
};

TEST(ReadFastaVanishingFile, EachPassReportsItsOwnFailure) {
  FastaFile file(">a\nACGTAC\n>b\nACGTAC\n");
  const VanishCase cases[] = {
      {1, "ERROR: DNA::readFASTA(): File @ not found\n"},
      {2, "ERROR: File not found\n"},
      {3, "ERROR: Cannot find sequences!\n"},
  };
  for (const VanishCase& c : cases) {
    SCOPED_TRACE(c.failingOpen);
    std::string expected = c.message;
    const std::size_t at = expected.find('@');
    if (at != std::string::npos) expected.replace(at, 1, file.path());
    DNA dna;
    failPath = file.path();
    failAt = c.failingOpen;
    opensSeen = 0;
    const Outcome outcome = runCaptured([&] { dna.readFASTA(file.path()); });
    failPath = nullptr;
    EXPECT_TRUE(outcome.failed);
    EXPECT_EQ(outcome.status, 13);
    EXPECT_EQ(outcome.output, expected);
  }
  // Unarmed, the same file reads normally.
  DNA dna;
  dna.readFASTA(file.path());
  EXPECT_EQ(dna.n, 2);
  EXPECT_EQ(dna.lseq, 6);
}

}  // namespace
