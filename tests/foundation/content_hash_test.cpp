// The content hash: the published FNV-1a values, a text hashed in pieces as a whole, and an
// output file whose hash is that of the bytes on the disk, across its buffer and an append.
#include "foundation/content_hash.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

TEST(ContentHash, IsFnv1aAndGoesOnFromAPiece) {
  const struct {
    const char* text;
    std::uint64_t hash;
  } cases[] = {
      {"", 0xcbf29ce484222325ull}, {"a", 0xaf63dc4c8601ec8cull}, {"foobar", 0x85944171f73967e8ull}};
  for (const auto& c : cases) EXPECT_EQ(contentHash(c.text), c.hash) << c.text;
  const std::string text = "iter\tlikelihood\n1\t-123.5\n";
  EXPECT_EQ(contentHash(text.substr(7), contentHash(text.substr(0, 7))), contentHash(text));
}

std::string readAll(const std::string& path) {
  std::ifstream in(path.c_str(), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(HashedOutputFile, HashesTheBytesItWritesAcrossItsBufferAndAnAppend) {
  char pattern[] = "/tmp/veltrane-hash-XXXXXX";
  const int fd = mkstemp(pattern);
  ASSERT_GE(fd, 0);
  close(fd);
  const std::string path = pattern;
  std::ostringstream expected;
  expected.precision(17);
  HashedOutputFile out;
  out.precision(17);
  out.open(path, std::ios::out | std::ios::trunc);
  ASSERT_TRUE(out.is_open());
  // Formatted values, single characters and blocks longer than the buffer.
  for (int i = 0; i < 20000; ++i) {
    out << i << '\t' << i / 7.0 << '\n';
    expected << i << '\t' << i / 7.0 << '\n';
  }
  const std::string block(200000, 'x');
  out.write(block.data(), static_cast<std::streamsize>(block.size()));
  expected << block;
  EXPECT_EQ(out.hash(), contentHash(expected.str())) << "buffered bytes count";
  out.flush();
  EXPECT_EQ(readAll(path), expected.str());
  out.close();
  ASSERT_FALSE(out.fail());
  const std::int64_t bytes = static_cast<std::int64_t>(expected.str().size());
  std::uint64_t onDisk = 0;
  ASSERT_TRUE(fileContentHash(path, bytes, &onDisk));
  EXPECT_EQ(onDisk, contentHash(expected.str()));
  EXPECT_FALSE(fileContentHash(path, bytes + 1, &onDisk)) << "a file shorter than asked";

  // Appending goes on from the hash of what the file holds.
  HashedOutputFile more;
  more.open(path, std::ios::out | std::ios::app, onDisk);
  more << "end\n";
  more.close();
  EXPECT_EQ(readAll(path), expected.str() + "end\n");
  EXPECT_EQ(more.hash(), contentHash(expected.str() + "end\n"));
  std::remove(path.c_str());

  HashedOutputFile none;
  none.open("/no/such/folder/file", std::ios::out | std::ios::trunc);
  EXPECT_FALSE(none.is_open());
  EXPECT_TRUE(none.fail());
}

}  // namespace
