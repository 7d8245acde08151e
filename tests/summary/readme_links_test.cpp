// Every local image and file link of the README names a file of the repository.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/summary/run_files.h"
#include "tests/support/run_binary.h"

namespace {

// Targets of Markdown links and images, reference definitions and HTML src/href attributes.
std::vector<std::string> linkTargets(const std::string& text) {
  // Targets come out grouped by pattern, not in the order of the text: inline links and images,
  // then reference definitions, then HTML attributes.
  std::vector<std::string> out;
  const std::regex patterns[] = {
      std::regex(R"(\]\(\s*<?([^)\s>]+)>?(?:\s+"[^"]*")?\s*\))"),
      std::regex(R"((?:^|\n)\s*\[[^\]]+\]:\s*(\S+))"),
      std::regex(R"((?:src|href)\s*=\s*"([^"]+)\")"),
  };
  for (const std::regex& pattern : patterns) {
    for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it) {
      // Each pattern has exactly one capturing group, the target. A new pattern must keep to that,
      // with (?:...) for other groups.
      out.push_back((*it)[1].str());
    }
  }
  return out;
}

bool isLocal(const std::string& target) {
  for (const char* scheme : {"http://", "https://", "mailto:", "#"}) {
    // rfind with position 0 can match only at the start, so this is a prefix test.
    if (target.rfind(scheme, 0) == 0) return false;
  }
  return true;
}

TEST(Readme, EveryLocalLinkResolves) {
  const std::string root = VT_SOURCE_DIR;
  const std::string readme = readFile(root + "/README.md");
  ASSERT_FALSE(readme.empty());
  // Fails outside a checkout, for example in an unpacked archive, and the check against .gitignore
  // is then left out.
  const bool gitCheckout = runCommand("git -C " + root + " rev-parse 2>/dev/null").status == 0;
  int local = 0;
  for (std::string target : linkTargets(readme)) {
    if (!isLocal(target)) continue;
    // Drops a section anchor, as in docs/a.md#part. Without a '#', find returns npos and substr
    // keeps the whole target.
    target = target.substr(0, target.find('#'));
    ++local;
    EXPECT_TRUE(std::filesystem::is_regular_file(root + "/" + target) ||
                std::filesystem::is_directory(root + "/" + target))
        << "README links to " << target << ", which is not in the repository";
    // In a git checkout the file must not be one that .gitignore keeps out of commits.
    if (gitCheckout) {
      // git check-ignore exits with 0 when the path is ignored, so any other status passes.
      EXPECT_NE(runCommand("git -C " + root + " check-ignore -q " + target).status, 0)
          << "README links to " << target << ", which .gitignore keeps out of the repository";
    }
  }
  EXPECT_GT(local, 0) << "no local link found: the pattern no longer matches the README";
}

TEST(Readme, LinkPatternsFindImagesFilesAndReferences) {
  const std::vector<std::string> found = linkTargets(
      "![a](docs/x.png) and [b](tools/y.py \"title\") [c](https://e.org) [d](#part)\n"
      "[ref]: examples/z.ini\n<img src=\"docs/w.png\">");
  // The reference definition comes after the four inline targets and the HTML image last,
  // following the order of the patterns.
  EXPECT_EQ(found, (std::vector<std::string>{"docs/x.png", "tools/y.py", "https://e.org", "#part",
                                             "examples/z.ini", "docs/w.png"}));
}

}  // namespace
