// Reading with bounds: special files refused by kind, whole files and single lines cut off at
// their limits, and lines otherwise read as std::getline reads them.
#include "foundation/bounded_input.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Checks that bounded reads agree with plain ones until a limit is passed, and that a refusal
// comes with its reason. The helper drains a string through getBoundedLine until that returns
// false, so a test can compare the lines kept and the tooLong flag of one whole read. The file
// checks use real paths in a directory of their own.
std::vector<std::string> allLines(const std::string& text, std::size_t limit, bool* tooLong) {
  std::istringstream in(text);
  std::vector<std::string> out;
  std::string line;
  while (getBoundedLine(in, line, limit, tooLong)) out.push_back(line);
  return out;
}

TEST(BoundedInput, LinesAreThoseOfGetline) {
  const std::string chunkLong(70000, 'x');  // longer than one read chunk
  for (const std::string& text :
       {std::string(""), std::string("a"), std::string("a\n"), std::string("\n\nb\n"),
        std::string("a\r\nb"), "x\n" + chunkLong + "\ny", chunkLong + "\n",
        std::string(65535, 'y') + "\n" + std::string(65536, 'z')}) {
    std::istringstream in(text);
    std::vector<std::string> expected;
    std::string line;
    while (std::getline(in, line)) expected.push_back(line);
    // Starts true so that the check below passes only if reading clears the flag, even for the
    // empty text.
    bool tooLong = true;
    EXPECT_EQ(allLines(text, 1 << 20, &tooLong), expected) << text.size();
    EXPECT_FALSE(tooLong);
  }
}

TEST(BoundedInput, ALineBeyondTheLimitEndsTheReading) {
  bool tooLong = false;
  const std::vector<std::string> read =
      allLines("short\n" + std::string(200000, 'x') + "\nafter\n", 100000, &tooLong);
  // The 200000-character line passes the limit of 100000: no cut-off piece of it is returned, and
  // "after" is not reached.
  EXPECT_EQ(read, std::vector<std::string>{"short"});
  EXPECT_TRUE(tooLong);
}

TEST(BoundedInput, SpecialFilesAreNamedByKind) {
  const std::string dir = testing::TempDir() + "vt_bounded_input_" + std::to_string(getpid());
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  const std::string fifo = dir + "/pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string file = dir + "/file";
  std::ofstream(file) << "0123456789";
  EXPECT_EQ(specialFileKind(dir), "a directory");
  EXPECT_EQ(specialFileKind(fifo), "a pipe (FIFO)");
  EXPECT_EQ(specialFileKind("/dev/zero"), "a device");
  EXPECT_EQ(specialFileKind(file), "");
  EXPECT_EQ(specialFileKind(dir + "/none"), "");

  std::string text, why;
  EXPECT_TRUE(readBoundedFile(file, 10, &text, &why));
  EXPECT_EQ(text, "0123456789");
  // The ten bytes fit a limit of 10 but not one of 9, which the message gives as 0 MB.
  EXPECT_FALSE(readBoundedFile(file, 9, &text, &why));
  EXPECT_EQ(why, "is longer than 0 MB");
  EXPECT_FALSE(readBoundedFile("/dev/zero", 1 << 20, &text, &why));
  EXPECT_EQ(why, "is a device");
  // No writer has the FIFO open, so a plain blocking open for reading would hang here.
  EXPECT_FALSE(readBoundedFile(fifo, 1 << 20, &text, &why));
  EXPECT_EQ(why, "is a pipe (FIFO)");
  EXPECT_FALSE(readBoundedFile(dir + "/none", 1 << 20, &text, &why));
  EXPECT_EQ(why, "cannot be opened");
  // rmdir removes only an empty directory, so both entries go first.
  std::remove(fifo.c_str());
  std::remove(file.c_str());
  rmdir(dir.c_str());
}

}  // namespace
